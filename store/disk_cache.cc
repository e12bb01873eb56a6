// DISK (blocks): the data file, the three block buffers and block I/O.
//
// Owns the open data file `Data`, the buffers B, B2, B3, the in-memory
// `Header`, the `LargestFree` table and `IoError`.  The buffers form a
// least-recently-used cache of three: B is the block being worked on, B2 the
// one used before it, B3 the least recently used.
//
// Invariants:
//  1. A buffer holds at most one image of a block: after WriteBlock no other
//     buffer holds the same number (WriteBlock, step 5).
//  2. A changed buffer is Unsaved until WriteBlock writes it; FlushBuffer
//     writes all three (every wait for a key, Exit, CloseDisk, backups).
//  3. LargestFree[n] is lfree/16 of block n as last seen in B, or 0xFF
//     when not known; it is never written to the file.
//  4. A read that comes up short gives zeros for the missing bytes and is
//     reported (DiskAssert "DISK" 1101), never stale bytes of another block.
//
//  5. A change is all or nothing between two commits (FlushBuffer, the
//     waits for a key and the close): every block write goes through the
//     journal first (store/journal.h), FlushBuffer commits, and a write that
//     fails is asked about: Retry writes again, Ignore abandons the change
//     (it is kept in memory until the next commit point and then rolled
//     back), Abort rolls it back at once and ends the program.
//
// State changes: ReadBlock (disk -> B), WriteBlock (B -> disk),
// GetNewBlock (free chain or end of file -> fresh B), AddBlockToFreeChain
// (empty B -> free chain); the change itself, from the first write to its
// commit or roll back, is store/disk_commit.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/disk_internal.h"
#include "store/journal.h"
#include "store/services.h"
#include "store/test_block.h"

// Consistency checks of this module (DiskAssert "DISK"):
//   234  WriteBlock: the block number is below TotalBlocks
//   330  AddBlockToFreeChain: lfree is 4084
//   331  AddBlockToFreeChain: the block is not block 0
//   357  CheckLenFree: saway >= sfree
//  1101  ReadBlock: the whole block could be read (short or failed read)
//  1102  ReadBlock: the block number is below TotalBlocks
//  1103  GetNewBlock: the free chain names a block inside the file
//  1104  GetNewBlock: the chained block is empty (else the chain is dropped)

static Block_type buffers[3];  // storage of the three buffers
Block_type* B = &buffers[0];
Block_type* B2 = &buffers[1];
Block_type* B3 = &buffers[2];
int Data = -1;
HeaderStruct Header;
uint8_t* LargestFree = nullptr;
uint16_t LargestFreeSize = 0;
boolean IoError = no;
unsigned long BlocksWritten = 0;

int DiskFullUnansweredRetries = 3;
uint16_t BlockLimit = kMostBlocks;
bool (*NoOneToAsk)() = nullptr;
const char* (*KeepWhatWasNotStored)() = nullptr;
boolean ChangeNotStored = no;
boolean RolledBackToNothing = no;
char NotStoredReason[160] = "";

namespace disk_module {
std::string data_name;
bool asking = false;
bool change_abandoned = false;
std::map<uint16_t, std::vector<uint8_t>> held_blocks;
}  // namespace disk_module
using namespace disk_module;

static void RecordLargestFree(const Block_type* b) {
  if (b->num != kNoBlock && b->num < LargestFreeSize) LargestFree[b->num] = lfree(b) / 16;
}

// Also forgets the block image: whenever the buffers are emptied, the file
// is as the disk holds it, or closed.
void disk_module::MarkAllBuffersEmpty() {
  ImageDrop();
  for (Block_type& b : buffers) {
    b.num = kNoBlock;
    b.Unsaved = no;
    b.data = b.own;
  }
  B = &buffers[0];
  B2 = &buffers[1];
  B3 = &buffers[2];
}

bool BufferLiesIn(const uint8_t* begin, const uint8_t* end) {
  for (const Block_type& b : buffers)
    if (b.data >= begin && b.data < end) return true;
  return false;
}

bool StoreMayWriteNow() { return Data >= 0 && !DataReadOnly && !change_abandoned && !asking; }

// Block 0 of a new data file, byte for byte.
void disk_module::BuildNewFileBlock(Block_type* b) {
  std::memset(b->data, 0, kBlockSize);
  SetBlockWord(b, kOffSfree, 12);
  SetBlockWord(b, kOffLfree, 4050);
  SetBlockWord(b, kOffSaway, kHeaderOffset);
  SetBlockWord(b, kOffShome, kHeaderOffset);
  SetBlockWord(b, kTableOffset, kHeaderOffset);  // oboff[0]: the header
  SetBlockWord(b, kTableOffset + 2, 0);          // terminator
  HeaderStruct h{};
  h.version = kFileVersion;
  h.TotalBlocks = 1;
  h.RootObject = handle{1, 0};
  h.menu_height = 12;
  EncodeHeader(&h, b->data + kHeaderOffset);
}

// A fresh block: one free object number and the terminator.
static void BuildFreshBlock(Block_type* b) {
  std::memset(b->data, 0, kBlockSize);
  SetBlockWord(b, kOffSfree, 12);
  SetBlockWord(b, kOffLfree, kEmptyLfree);
  SetBlockWord(b, kOffSaway, kBlockSize);
  SetBlockWord(b, kOffShome, kBlockSize);
  SetBlockWord(b, kTableOffset, kFreeEntry);
  SetBlockWord(b, kTableOffset + 2, 0);
}

void AdoptLargestFree(void* grown, unsigned entries) {
  LargestFree = static_cast<uint8_t*>(grown);
  for (unsigned i = LargestFreeSize; i < entries; i++) LargestFree[i] = 0xFF;
}

// LargestFree with `entries` slots, the new ones not known.  Returns false
// when no memory could be had (the old table stays).
static bool GrowLargestFree(unsigned entries) {
  void* grown = newrealloc(LargestFree, entries);
  if (!grown) return false;
  AdoptLargestFree(grown, entries);
  return true;
}

// A header that counts fewer blocks than the file holds (a damaged header)
// would hide the objects beyond the count and hand their blocks out again as
// new ones.  The file's length wins then, a started block included; the
// corrected count reaches the disk with the user's first change.  A count
// above the length (a cut-off file) stays: those blocks read as zeros with a
// report.
static void CountBlocksOfTheFile() {
  off_t length = DosFileLength(Data);
  if (length <= 0) return;
  off_t blocks = (length + kBlockSize - 1) / kBlockSize;
  if (blocks <= Header.TotalBlocks) return;
  handle kept = test_ob;
  test_ob = handle{0, Header.TotalBlocks};
  DiskAssert(0, "DISK", 1102);
  test_ob = kept;
  Header.TotalBlocks = blocks > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(blocks);
  SaveHeaderLater();
}

// A file cut inside block 0 has lost its header (the short read of block 0
// has been reported): its root is where every data file has it.
static void FindTheRootOfACutFile() {
  if (DosFileLength(Data) >= static_cast<off_t>(kBlockSize)) return;
  Header.RootObject = handle{1, 0};
  SaveHeaderLater();
}

boolean InitDisk(const char* filename) {
  // 1-3: empty buffers, the LargestFree table, the allocator's start values.
  MarkAllBuffersEmpty();
  std::free(LargestFree);
  LargestFree = nullptr;
  LargestFreeSize = 0;
  if (!GrowLargestFree(256)) Exit(2, "Out of memory");
  LargestFreeSize = 256;
  for (uint16_t& n : Nearby) n = kNoBlock;
  Nearby[0] = 0;
  RecoverObjectNums = yes;
  IoError = no;
  ForgetShownReports();

  // 4: open, or create when it does not exist, and lock; a change a crash
  // cut off is rolled back; refused when another program has the file or
  // it is no data file.
  boolean created;
  Data = OpenDataFile(filename, &created);
  BlocksWritten = 0;
  ReleaseOpeningWrites();
  ForgetAbandonedChange();
  data_name = filename;
  if (!RollBackJournal(filename, created)) {
    if (*JournalRefusal()) {
      errno = 0;  // the refusal says it all
      Exit(1, JournalRefusal());
    }
    ExitCouldNotOpen(filename);
  }
  // An empty file (a creation cut short) holds nothing to lose.
  if (!created && DosFileLength(Data) == 0) created = yes;
  if (!created) JudgeDataFile(Data, filename);

  if (created) {
    // 5: block 0 of a new file, written at the next flush or eviction.
    BuildNewFileBlock(B);
    B->num = 0;
    B->Unsaved = yes;
    DecodeHeader(B->data + kHeaderOffset, &Header);
  } else {
    // 6: the header from block 0.  TotalBlocks is not known yet, so the
    // read may not check against it.
    Header.TotalBlocks = 1;
    ReadBlock(0);
    DecodeHeader(B->data + kHeaderOffset, &Header);
    CountBlocksOfTheFile();
    FindTheRootOfACutFile();
  }

  // 7-8: a table entry per block.
  if (Header.TotalBlocks >= 256) {
    if (!GrowLargestFree(Header.TotalBlocks + 1u)) Exit(2, "Out of memory");
    LargestFreeSize = Header.TotalBlocks;
  }
  std::memset(LargestFree, 0xFF, LargestFreeSize);
  return created;
}

void SwapBlocks(Block_type** X, Block_type** Y) {
  Block_type* kept = *X;
  *X = *Y;
  *Y = kept;
}

// Fill B's data from block n on disk.  Missing bytes read as zeros.
static void ReadBlockFromDisk(uint16_t n) {
  B->data = B->own;  // it may have lain in the image, at another block's place
  auto held = held_blocks.find(n);
  if (held != held_blocks.end()) {
    std::memcpy(B->data, held->second.data(), kBlockSize);
    return;
  }
  if (KeepBlocksInMemory) {
    if (uint8_t* place = ImageBlock(n)) {
      B->data = place;  // worked on where it lies
      return;
    }
  }
  ssize_t got = DosReadAt(Data, B->data, kBlockSize, static_cast<off_t>(n) * kBlockSize);
  if (got < static_cast<ssize_t>(kBlockSize)) {
    size_t valid = got > 0 ? static_cast<size_t>(got) : 0;
    std::memset(B->data + valid, 0, kBlockSize - valid);
    handle kept = test_ob;
    test_ob = handle{0, n};
    DiskAssert(0, "DISK", 1101);
    test_ob = kept;
  }
}

void ReadBlock(uint16_t n) {
  // 1: remember how much room the block being left has.
  RecordLargestFree(B);
  // 2-4: a hit in B, B2 or B3; the order of use becomes n, old B, old B2.
  if (B->num == n) return;
  SwapBlocks(&B, &B2);
  if (B->num == n) return;
  SwapBlocks(&B, &B3);
  if (B->num == n) return;
  // 5: B now holds the least recently used block: write it if needed.
  if (B->Unsaved) WriteBlock();
  // 6: read n.
  if (n >= Header.TotalBlocks) {
    handle kept = test_ob;
    test_ob = handle{0, n};
    DiskAssert(0, "DISK", 1102);
    test_ob = kept;
  }
  ReadBlockFromDisk(n);
  B->Unsaved = no;
  B->num = n;
  RecordLargestFree(B);
}

// Empties B2 and B3 where they hold another image of B's block: that image
// is older, and its changes must never be written (an emptied buffer keeps
// no Unsaved mark, so nothing is ever written under no block number).
static void DropOlderImages() {
  for (Block_type* other : {B2, B3}) {
    if (other->num != B->num) continue;
    other->num = kNoBlock;
    other->Unsaved = no;
    other->data = other->own;
  }
}

static void HoldBlock(const Block_type* b) {
  held_blocks[b->num].assign(b->data, b->data + kBlockSize);
}

static void WriteBufferToDisk(Block_type* b) {
  if (KeepBlocksInMemory && !change_abandoned) {
    ImageStore(b->num, b->data);  // written at the commit
    b->data = ImageNewBlock(b->num);  // its place, held now
    return;
  }
  off_t where = static_cast<off_t>(b->num) * kBlockSize;
  for (int attempt = 1; !change_abandoned; attempt++) {
    if (JournalProtect(&b->num, 1) &&
        DosWriteAt(Data, b->data, kBlockSize, where) == static_cast<ssize_t>(kBlockSize)) {
      JournalWritten(b->num, b->data);
      return;
    }
    if (!TryAgainAfterFailure(attempt)) break;
  }
  HoldBlock(b);  // abandoned: the change goes on in memory only
}

void WriteBlock() {
  // 1-3: clean, self-test, the block is inside the file.
  B->Unsaved = no;
  if (BlockSelfTestOn) test();
  {
    handle kept = test_ob;
    test_ob = handle{0, B->num};
    DiskAssert(B->num < Header.TotalBlocks, "DISK", 234);
    test_ob = kept;
  }
  // 4: write, asking about a short write.  A file open for reading only
  // is never written.
  // A file open for reading only is never written: its changed blocks
  // stay in memory.
  if (DataReadOnly) HoldBlock(B);
  else WriteBufferToDisk(B);
  BlocksWritten++;
  // 5: drop any older image of the same block.
  DropOlderImages();
}

void SaveHeader() {
  ReadBlock(0);
  EncodeHeader(&Header, B->data + kHeaderOffset);
  B->Unsaved = yes;
  HeaderSavePending = no;
}

// Whether B holds a block as the free chain leaves it: nothing in it.
static bool LooksChained(const Block_type* b) {
  return sfree(b) == 12 && saway(b) == kBlockSize && shome(b) == kBlockSize &&
         oboff(b, 0) == kFreeEntry && oboff(b, 1) == 0;
}

// Takes the first block of the free chain into B, or returns false (the
// chain is dropped, with a report) when the link is damaged: a block outside
// the file, or one that is not empty, is never reused, so no live data can be
// overwritten by a bad link.
static bool TakeChainedBlock(uint16_t* n) {
  uint16_t first = Header.NextFreeBlock;
  test_ob = handle{0, first};
  bool inside = first != 0 && first < Header.TotalBlocks;
  DiskAssert(inside, "DISK", 1103);
  if (inside) {
    ReadBlock(first);
    bool empty = LooksChained(B);
    DiskAssert(empty, "DISK", 1104);
    if (empty) {
      *n = first;
      Header.NextFreeBlock = BlockWord(B, kOffChainLink);
      SaveHeader();
      return true;
    }
  }
  Header.NextFreeBlock = 0;  // the rest of the chain is the repair's business
  SaveHeader();
  return false;
}

uint16_t GetNewBlock() {
  uint16_t n = 0;
  if (Header.NextFreeBlock != 0 && TakeChainedBlock(&n)) {
    // 1: the first block of the free chain (taken above).
  } else {
    if (Header.TotalBlocks >= BlockLimit) {
      AbandonChangeOfAFullFile();
      return kNoBlock;
    }
    // 2: a new block at the end of the file.
    n = Header.TotalBlocks;
    Header.TotalBlocks += 1;
    SaveHeader();
    unsigned wanted = Header.TotalBlocks | 7u;
    if (wanted >= LargestFreeSize && GrowLargestFree(wanted + 1)) LargestFreeSize = wanted;
  }
  // 3: make room in B: it receives the least recently used buffer.
  SwapBlocks(&B2, &B3);
  SwapBlocks(&B, &B2);
  if (B->Unsaved) WriteBlock();
  // 4: a fresh block, unsaved; an image of the block as it was (taken from
  // the chain) is out of date.
  B->num = n;
  B->Unsaved = yes;
  B->data = KeepBlocksInMemory && !change_abandoned ? ImageNewBlock(n) : B->own;
  BuildFreshBlock(B);
  DropOlderImages();
  return n;
}

// Remove every occurrence of `block` from Nearby, closing the gaps.
static void DropFromNearby(uint16_t block) {
  int kept = 0;
  for (int i = 0; i < kNearbySize && Nearby[i] != kNoBlock; i++)
    if (Nearby[i] != block) Nearby[kept++] = Nearby[i];
  for (int i = kept; i < kNearbySize; i++) Nearby[i] = kNoBlock;
}

void AddBlockToFreeChain() {
  // 1: consistency.
  test_ob = handle{0, B->num};
  DiskAssert(lfree(B) == kEmptyLfree, "DISK", 330);
  DiskAssert(B->num != 0, "DISK", 331);
  if (B->num == 0) return;  // block 0 holds the header: never chained
  // 2-4: out of the neighbourhood, onto the chain, written at once.
  DropFromNearby(B->num);
  SetBlockWord(B, kOffChainLink, Header.NextFreeBlock);
  B->Unsaved = yes;
  WriteBlock();
  Header.NextFreeBlock = B->num;
  SaveHeader();
}

void ProtectBlocks(std::vector<uint16_t> blocks) {
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  if (!blocks.empty()) JournalProtect(blocks.data(), static_cast<int>(blocks.size()));
}

void ProtectFreeChain(size_t count) {
  std::vector<uint16_t> blocks;
  for (uint16_t b = Header.NextFreeBlock; b != 0 && b < Header.TotalBlocks && blocks.size() < count;) {
    blocks.push_back(b);
    ReadBlock(b);
    b = BlockWord(B, kOffChainLink);
  }
  if (!blocks.empty()) JournalProtect(blocks.data(), static_cast<int>(blocks.size()));
}

void CheckLenFree() {
  uint16_t free_start = sfree(B);
  uint16_t away_start = saway(B);
  DiskAssert(away_start >= free_start, "DISK", 357);
  unsigned k = 0;
  while (k < kMaxObjects && oboff(B, k) != kFreeEntry && oboff(B, k) != 0) k++;
  int gap = static_cast<int>(away_start) - static_cast<int>(free_start);
  int room;
  if (k < kMaxObjects && oboff(B, k) == kFreeEntry)
    room = gap;
  else if (k == kMaxObjects)
    room = 0;
  else
    room = gap - 2;
  if (room < 0) room = 0;
  StoreLenFree(static_cast<uint16_t>(room));
}

void StoreLenFree(uint16_t room) {
  SetBlockWord(B, kOffLfree, room);
  RecordLargestFree(B);
}

uint16_t TrueLenFree() {
  int gap = static_cast<int>(saway(B)) - static_cast<int>(sfree(B));
  return gap > 0 ? static_cast<uint16_t>(gap) : 0;
}

// Whether the open file `copy` is the data file itself (another name of it).
static bool IsTheDataFile(int copy) {
  struct stat mine, theirs;
  return fstat(Data, &mine) == 0 && fstat(copy, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
         mine.st_ino == theirs.st_ino;
}

void BackupDatafile(const char* filename) {
  FlushBuffer();
  // Emptied only once it is known not to be the data file: a copy onto the
  // file itself would wipe out what it is meant to keep.
  int copy = DosOpen(filename, O_WRONLY | O_CREAT, 0600);
  if (copy < 0) {
    DiskError();
    return;
  }
  if (IsTheDataFile(copy)) {
    DosClose(copy);
    IoError = yes;
    Error("Disk error: the backup would overwrite the data file itself", kHelpDiskError);
    return;
  }
  if (ftruncate(copy, 0) != 0) {
    int saved_errno = errno;
    DosClose(copy);
    errno = saved_errno;
    DiskError();
    return;
  }
  bool failed = false;
  for (unsigned j = 0; j < Header.TotalBlocks && !failed; j++) {
    ReadBlock(static_cast<uint16_t>(j));
    ssize_t put = DosWriteAt(copy, B->data, kBlockSize, static_cast<off_t>(j) * kBlockSize);
    failed = put != static_cast<ssize_t>(kBlockSize);
  }
  int saved_errno = errno;
  if (DosClose(copy) != 0) failed = true;
  else errno = saved_errno;
  if (failed) DiskError();
}

const char* DataFileName() { return data_name.c_str(); }

void ShowDataFileAs(const char* name) { data_name = name; }

void ReadStoreFromDisk() {
  ReadStoreAgain();
  unsigned wanted = Header.TotalBlocks | 7u;
  if (wanted >= LargestFreeSize && GrowLargestFree(wanted + 1)) LargestFreeSize = wanted;
}

void DiskError() {
  IoError = yes;
  char message[80];
  std::snprintf(message, sizeof message, "Disk error: %s", std::strerror(errno));
  Error(message, kHelpDiskError);
}

// DISK (opening): what happens to the data file before its first block is
// read into the cache.
//
// Owns the read-only state of the open file, the lock, the judgement of
// block 0 as a data file's, and the header save that waits for the user's
// first change.  Promises:
//  1. A program that cannot have the file to itself (another program holds
//     a conflicting lock) ends with status 1 and "Another program is using
//     NAME"; a file whose block 0 is no data file's ends with status 1 and
//     "NAME is not a ZUB data file".  A name of something that is no
//     regular file (a FIFO, a device, a socket, a directory, also through a
//     symbolic link) is refused before it is opened for good, with "NAME is
//     not a ZUB data file (a FIFO)": nothing waits on it, nothing is read
//     from it, no journal is made beside it.  Either way nothing has been
//     written.
//  2. A file that cannot be opened for writing is opened for reading:
//     DataReadOnly, and no block is ever written to it (unless the program
//     must write, OpenReadOnlyFiles = no: then it cannot be opened).
//  3. The lock is exclusive for a file opened for writing, shared for one
//     opened for reading, and lasts until the file is closed.
//  4. Corrections of the header that the opening makes (a block count, the
//     root's handle, the colour set) stay in memory: SaveHeaderLater.  They
//     reach the disk with the first block that does; a file opened and left
//     without a change stays byte for byte as it was.
//  5. A program that writes into a file with no user to ask (an import's
//     destination) can ask whether the opening found it sound
//     (OpenedDataFileIsSound): its length is the header's count of whole
//     blocks, every block has the shape the block self-test checks, the
//     root is an entry in use.  One that is not is left alone for the repair.
//  6. Blocks the opening itself changed (a root sub-menu made again) can be
//     held back (HoldOpeningWrites): a flush writes nothing while the
//     changed buffers are as the opening left them and nothing has been
//     written since; the first other change releases them all.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/services.h"
#include "store/test_block.h"

boolean DataReadOnly = no;
boolean RefuseForeignFiles = yes;
boolean OpenReadOnlyFiles = yes;
boolean HeaderSavePending = no;

// Block 0's words as a data file can hold them.
inline constexpr unsigned kOffRootObject = kHeaderOffset + 6;
inline constexpr unsigned kMinLowRegion = kTableOffset + 4;  // header entry, terminator
// The least of a file a program can judge: the block head and entry 0.
inline constexpr size_t kLeastJudged = kTableOffset + 2;

// Whether the word at `offset` lies in [low, high], or is not in the file.
static bool WordWithin(const uint8_t* block0, size_t valid, unsigned offset, unsigned low,
                       unsigned high) {
  if (offset + 2 > valid) return true;
  unsigned word = GetU16(block0 + offset);
  return word >= low && word <= high;
}

bool LooksLikeDataFile(const uint8_t* block0, size_t valid) {
  if (valid < kLeastJudged) return false;
  bool even_low_region = (GetU16(block0 + kOffSfree) & 1) == 0;
  return even_low_region && WordWithin(block0, valid, kOffSfree, kMinLowRegion, kHeaderOffset) &&
         WordWithin(block0, valid, kOffLfree, 0, kEmptyLfree) &&
         WordWithin(block0, valid, kOffSaway, kMinLowRegion, kHeaderOffset) &&
         WordWithin(block0, valid, kOffShome, kMinLowRegion, kHeaderOffset) &&
         WordWithin(block0, valid, kTableOffset, kHeaderOffset, kHeaderOffset) &&
         WordWithin(block0, valid, kOffRootObject, 1, kMaxObjects - 1);
}

// Whether the open file's block 0 is a data file's.
static bool LooksLikeDataFileOn(int fd) {
  uint8_t block0[kBlockSize];
  ssize_t got = DosReadAt(fd, block0, kBlockSize, 0);
  return got > 0 && LooksLikeDataFile(block0, static_cast<size_t>(got));
}

const char* NonRegularRefusal(const char* filename, const char* kind) {
  if (!kind) return nullptr;
  static char message[512];
  std::snprintf(message, sizeof message, "%s is not a ZUB data file (%s)", filename, kind);
  return message;
}

[[noreturn]] static void RefuseNonRegular(int fd, const char* filename, const char* kind) {
  if (fd >= 0) DosClose(fd);  // unread, unwritten
  errno = 0;                  // the reason is the whole message
  Exit(1, NonRegularRefusal(filename, kind));
}

void ExitCouldNotOpen(const char* filename) {
  int reason = errno;
  std::string text = "Couldn't open the data-file \"" + DosFullPath(filename) + "\"";
  errno = reason;
  Exit(1, text.c_str());
}

int OpenDataFile(const char* filename, boolean* created) {
  *created = no;
  DataReadOnly = no;
  HeaderSavePending = no;
  if (const char* kind = DosNonRegularKind(filename)) RefuseNonRegular(-1, filename, kind);
  // Without waiting: something put in the file's place since is refused
  // below, not waited on.
  int fd = DosOpen(filename, O_RDWR | O_NONBLOCK);
  if (fd < 0 && OpenReadOnlyFiles && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = DosOpen(filename, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) DataReadOnly = yes;
  } else if (fd < 0 && errno == ENOENT) {
    fd = DosOpen(filename, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
    if (fd >= 0) *created = yes;
  }
  if (fd < 0) ExitCouldNotOpen(filename);
  if (const char* kind = DosKindOfOpen(fd)) RefuseNonRegular(fd, filename, kind);
  ClaimDataFile(fd, filename, !DataReadOnly, false);
  return fd;
}

void JudgeDataFile(int fd, const char* filename) {
  if (!RefuseForeignFiles || LooksLikeDataFileOn(fd)) return;
  if (fd == Data) {
    Data = -1;  // nothing of it may be flushed on the way out
    JournalClose();
  }
  ClaimDataFile(fd, filename, !DataReadOnly, true);
}

const char* DataFileRefusal(int fd, const char* filename, bool exclusive, bool judge) {
  const char* format = nullptr;
  if (!DosLock(fd, exclusive)) format = "Another program is using %s";
  else if (judge && !LooksLikeDataFileOn(fd)) format = "%s is not a ZUB data file";
  if (!format) return nullptr;
  static char message[512];
  std::snprintf(message, sizeof message, format, filename);
  return message;
}

void ClaimDataFile(int fd, const char* filename, bool exclusive, bool judge) {
  const char* refusal = DataFileRefusal(fd, filename, exclusive, judge);
  if (!refusal) return;
  DosClose(fd);  // unwritten
  errno = 0;     // the reason is the whole message
  Exit(1, refusal);
}

// ---- the opening checks of a file written without a user to ask ----------

static void NoteUnsound(void* sound, int, uint16_t) { *static_cast<bool*>(sound) = false; }

// Whether the root the header names is an entry in use of its block,
// before the table's terminator.
static bool RootEntryInUse(const uint8_t* block) {
  uint16_t ob = Header.RootObject.ob;
  if (ob == 0 || ob >= kMaxObjects) return false;
  for (unsigned k = 0; k < ob; k++)
    if (GetU16(block + kTableOffset + 2u * k) == 0) return false;
  uint16_t offset = GetU16(block + kTableOffset + 2u * ob);
  return offset != kFreeEntry && offset != 0 && offset < kBlockSize;
}

bool OpenedDataFileIsSound() {
  if (Data < 0 || HeaderSavePending) return false;  // the opening corrected the header
  unsigned total = Header.TotalBlocks;
  if (total == 0 || DosFileLength(Data) != static_cast<off_t>(total) * kBlockSize) return false;
  if (Header.RootObject.block >= total) return false;
  constexpr unsigned kChunkBlocks = 64;
  std::vector<uint8_t> chunk(size_t{kChunkBlocks} * kBlockSize);
  bool sound = true;
  for (unsigned first = 0; first < total && sound; first += kChunkBlocks) {
    unsigned count = std::min(kChunkBlocks, total - first);
    size_t bytes = size_t{count} * kBlockSize;
    if (DosReadAt(Data, chunk.data(), bytes, static_cast<off_t>(first) * kBlockSize) !=
        static_cast<ssize_t>(bytes))
      return false;
    for (unsigned i = 0; i < count && sound; i++) {
      const uint8_t* block = chunk.data() + size_t{i} * kBlockSize;
      CheckBlockShape(block, static_cast<uint16_t>(first + i), NoteUnsound, &sound);
      if (first + i == Header.RootObject.block && !RootEntryInUse(block)) sound = false;
    }
  }
  return sound;
}

// ---- changes of the opening, held back ------------------------------------

namespace {

struct HeldBuffer {
  uint16_t num;
  uint8_t data[kBlockSize];
};
HeldBuffer held[3];              // the changed buffers as the opening left them
int held_count = 0;
bool holding = false;            // nothing written until they change
unsigned long written_when_held = 0;

bool AsHeld(const Block_type* b) {
  for (int i = 0; i < held_count; i++)
    if (held[i].num == b->num) return std::memcmp(held[i].data, b->data, kBlockSize) == 0;
  return false;
}

}  // namespace

void HoldOpeningWrites() {
  held_count = 0;
  for (const Block_type* b : {B, B2, B3})
    if (b->Unsaved && b->num != kNoBlock) {
      held[held_count].num = b->num;
      std::memcpy(held[held_count++].data, b->data, kBlockSize);
    }
  holding = held_count > 0;
  written_when_held = BlocksWritten;
}

void ReleaseOpeningWrites() { holding = false; }

bool OpeningWritesHeld() {
  if (!holding) return false;
  bool unchanged = BlocksWritten == written_when_held;
  for (const Block_type* b : {B, B2, B3})
    if (b->Unsaved && !AsHeld(b)) unchanged = false;
  if (!unchanged) holding = false;
  return holding;
}

void SaveHeaderLater() { HeaderSavePending = yes; }

void SaveHeaderUnasked() {
  if (HeaderSavePending || OpeningWritesHeld()) SaveHeaderLater();
  else SaveHeader();
}

void SaveHeaderIfChanging() {
  if (!HeaderSavePending) return;
  bool changing = BlocksWritten > 0 || B->Unsaved || B2->Unsaved || B3->Unsaved;
  if (!changing) return;
  HeaderSavePending = no;
  SaveHeader();
}

// UTILFIX: repair of a damaged data file in place (ZUB_UTIL /fix).
//
// This file owns the run: the file opened and locked, the copy kept of the
// damaged file, the working copy and its putting in place, the header, the
// findings and their counts, and the helpers all passes share.  The passes
// are util_fix_layout.cc (Pass 1), util_fix_away.cc (Pass 2),
// util_fix_text.cc (Pass 3) and util_fix_tree.cc (Pass 4).
//
// The repair trusts no byte of the file.  It works in four passes over all
// blocks, in ascending order, and reports every finding on the error output
// (Err) before mending it.  doc/repair.md lists every message and the
// choices made where the evidence is ambiguous.
//
// The recovery algorithm:
//  0. Open the file (it is never created) and take the exclusive lock that
//     ZUB1 and ZUB_UTIL hold while a data file is open: a file another
//     program has open is refused.  A file that is not a data file at all is
//     refused.  A copy of the damaged file is kept beside it (its name is
//     printed); when no copy can be made, the repair stops without a change.
//     A journal left behind is applied first (its commits redone, the
//     change cut off rolled back).  The file's length
//     decides the number of blocks; a started last block is completed with
//     zeros.  The passes work on a working copy beside the damaged file
//     ("NAME-fix"), through the block image, a few chunks of it in memory
//     at a time (see Fix): the damaged file is never written, and the
//     memory needed does not grow with the file.  The working copy starts
//     as the damaged file's blocks, not copied yet: a block no pass has
//     changed is read from the damaged file, and is copied over only at
//     the end, by the system (WriteWorkingCopy).
//  1. Pass 1 rebuilds each block's layout from evidence.  Every offset that
//     the table, the block head, the record heads and the byte patterns
//     name as the start of a record gets a score; the table entries whose
//     offsets score high enough stay, the others become free.  From the
//     entries that stay follow where the away headers end (sfree), where
//     the away and home areas start (saway, shome) and each record's size
//     (up to the next record), and lfree by the rule.  So every block
//     afterwards has the shape the block self-test checks.  The repair marks
//     (flag bits 0-2) of every record are cleared.
//  2. Pass 2 makes each away header and its away record name each other:
//     a header that leads nowhere, or to a record another header owns, is
//     deleted; an away record that no header names gets a new header in an
//     empty block and becomes an object of its own.  Types and sizes of the
//     pair are made equal.
//  3. Pass 3 checks contents: the large/small flag of each record (by how
//     much its bytes look like a table of handles or like text), the
//     component tables of large objects (a slot that names no component of
//     its own is dropped), and the text format of sub-menus and documents.
//     It rebuilds the free chain from the empty blocks, in ascending order.
//  4. Pass 4 makes sure the root sub-menu 1.0 exists, walks the tree from it
//     (mending back pointers, removing entries that lead nowhere, marking
//     second references as links), and collects every object that is not
//     reached into a new sub-menu "Unreachables" at the top of the root.
//  5. The working copy, written whole and synced, is renamed over the
//     damaged file (PutRepairedFileInPlace): all or nothing.  A run that
//     ends without writing leaves neither it nor the copy kept behind.
//     The items mended are named by their paths, the counts printed,
//     "--Done--" and a map of how full each block is.  The status is 0 for
//     a file that needed nothing but its marks and free chain, else
//     kStatusMended; 2 when the repair could not be written.
//
// A second run on a repaired file finds nothing and changes no byte.
#include "util/util_fix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "store/disk_alloc.h"
#include "store/journal.h"
#include "store/services.h"
#include "store/undo.h"
#include "util/util.h"

// ---- module state and findings ------------------------------------------------

unsigned FixChunkLimit = 4;
unsigned long FindingCount = 0;
unsigned long ItemsLost = 0;
unsigned long ItemsMoved = 0;
std::unordered_map<uint32_t, std::string> MendedItems;

void Found(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  ErrText(text);
  FindingCount++;
}

void MendedSilently() { FindingCount++; }

void NoteMended(handle h) {
  if (IsNullHandle(h) || h.block >= Header.TotalBlocks) return;
  MendedItems.emplace(ObjectKey(h), std::string());
}

handle UnreachableMenu = null_handle;
std::vector<handle> Unreachable;
char item_name[80];
std::vector<uint8_t> ComponentUsed;

// ---- shared helpers -------------------------------------------------------------

bool ValidType(uint8_t type) {
  uint8_t t = type & 0x7F;
  return t == sub_menu || t == document || t == address || t == batch_file;
}

uint16_t EntryOf(unsigned ob) {
  if (ob >= TableLength(B)) return kFreeEntry;
  return oboff(B, ob);
}

namespace {

// ---- the run -----------------------------------------------------------------

std::string backup_name;   // the copy of the damaged file kept beside it
bool journal_rolled_back;  // a journal left behind was rolled back first

// The exclusive lock of a program holding a data file open, taken both as
// a whole-file lock (flock) and as a record lock on all of it (fcntl), so
// that another program holding either kind is seen; false when one does.
bool LockDataFile(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0;
}

// Whether the head of a block image is in order, as in every data block.
bool HeadInOrder(const uint8_t* block) {
  uint16_t free_start = GetU16(block + kOffSfree), away = GetU16(block + kOffSaway);
  uint16_t home = GetU16(block + kOffShome);
  return free_start >= 12 && free_start % 2 == 0 && free_start <= away && away <= home &&
         home <= kBlockSize;
}

// Whether the file carries any mark of a data file: in block 0 the version
// word, the header entry or the root handle; or a block head in order in
// one of the first blocks (block 0 itself may be the damaged one).
bool LooksLikeDataFile(int fd, off_t length) {
  if (length <= 0) return false;
  uint8_t block[kBlockSize] = {};
  DosReadAt(fd, block, kBlockSize, 0);
  if (GetU16(block + kHeaderOffset) == kFileVersion || GetU16(block + kTableOffset) == kHeaderOffset ||
      (GetU16(block + kHeaderOffset + 6) == 1 && GetU16(block + kHeaderOffset + 8) == 0))
    return true;
  for (off_t at = 0; at < length && at < 16 * static_cast<off_t>(kBlockSize); at += kBlockSize) {
    std::memset(block, 0, kBlockSize);
    DosReadAt(fd, block, kBlockSize, at);
    if (HeadInOrder(block)) return true;
  }
  return false;
}

// Copies the whole file into a new file; false (and nothing left) on failure.
bool CopyFile(int from, off_t length, const std::string& to) {
  int copy = DosOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (copy < 0) return false;
  std::vector<uint8_t> chunk(1 << 20);
  bool ok = true;
  for (off_t at = 0; at < length && ok; at += static_cast<off_t>(chunk.size())) {
    size_t n = static_cast<size_t>(std::min<off_t>(length - at, static_cast<off_t>(chunk.size())));
    ok = DosReadAt(from, chunk.data(), n, at) == static_cast<ssize_t>(n) &&
         DosWriteAt(copy, chunk.data(), n, at) == static_cast<ssize_t>(n);
  }
  // Not synced: the damaged file itself is never written; the copy is for
  // the user to look at afterwards.
  ok = DosClose(copy) == 0 && ok;
  if (!ok) std::remove(DosPath(to.c_str()).c_str());
  return ok;
}

// The data file's own path, symbolic links followed ("" when it cannot be
// had): a name that is a link stays one, the file it leads to is repaired.
std::string ResolvedDataPath() {
  char* resolved = ::realpath(DosPath(zub_data_zub.c_str()).c_str(), nullptr);
  if (!resolved) return "";
  std::string path = resolved;
  std::free(resolved);
  return path;
}

// Keeps the damaged file under a second name: NAME.BAK beside it (NAME.B01
// ... NAME.B99 when that exists already).  The repaired file takes the
// original's place at the end, so the damaged one itself can be that copy:
// a second link to it, made at no cost.  A real copy is made where links
// are not to be had, and when `must_copy` (a journal left behind is about
// to be rolled back inside the file itself).
bool KeepCopy(int fd, off_t length, bool must_copy) {
  std::string stem = zub_data_zub.substr(0, zub_data_zub.size() >= 4 ? zub_data_zub.size() - 4 : zub_data_zub.size());
  std::string original = ResolvedDataPath();
  must_copy = must_copy || original.empty();
  for (int i = 0; i < 100; i++) {
    char ext[8];
    std::snprintf(ext, sizeof ext, i == 0 ? ".BAK" : ".B%02d", i);
    std::string name = stem + ext;
    if (DosExists(name.c_str())) continue;
    if (!must_copy && DosLink(original.c_str(), DosPath(name.c_str()).c_str()) == 0) {
      DosCommitDirectoryOf(DosPath(name.c_str()).c_str());  // kept before the rename
      backup_name = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (!CopyFile(fd, length, name)) return false;
    backup_name = name;
    return true;
  }
  return false;
}

void ResetStoreState() {
  for (Block_type* b : {B, B2, B3}) {
    b->num = kNoBlock;
    b->Unsaved = no;
    b->data = b->own;  // the image goes below
  }
  for (uint16_t& n : Nearby) n = kNoBlock;
  Nearby[0] = 0;
  RecoverObjectNums = yes;
  IoError = no;
  NewHeaderBlock = 0;
  UnreachableMenu = null_handle;
  Unreachable.clear();
  backup_name.clear();
  FindingCount = ItemsLost = ItemsMoved = 0;
  MendedItems.clear();
  ImageDrop();
}

// ---- the working copy ------------------------------------------------------

// The repair works on a copy of the damaged file beside it ("NAME-fix"),
// through the store's three buffers: each block is read when it is needed
// and written back when it leaves them, so the memory the run needs does
// not grow with the file.  The copy replaces the damaged file only when it
// is whole and synced (PutRepairedFileInPlace); it needs no journal.
std::string working_path;  // the copy's path while it is not the data file
int working_fd = -1;       // the copy, open for reading and writing
int damaged_fd = -1;       // the damaged file (its lock is held to the end)


// Removes the working copy and the copy kept of the damaged file, when a
// repair ends without writing: the file is as it was (but for a rolled-back
// change, as any opening makes it).
void RemoveWhatIsLeft() {
  if (!working_path.empty()) DosRemove(working_path.c_str());
  working_path.clear();
  if (!backup_name.empty()) std::remove(DosPath(backup_name.c_str()).c_str());
  backup_name.clear();
}

// A program end inside the store (Exit) while the repair runs leaves
// nothing behind either.
bool repair_running = false;
void RemoveWhatIsLeftAtExit() {
  if (!repair_running) return;
  repair_running = false;
  RemoveWhatIsLeft();
  std::fputs("The repair was not written; the file is as it was.\n", util_err);
  std::fflush(util_err);
}

void ReportUnwritten() {
  std::fprintf(util_err, "\nI couldn't write the repaired file beside \"%s\": %s. %s\n", zub_data_zub.c_str(),
               std::strerror(errno),
               journal_rolled_back ? "Only the unfinished change a program left was rolled back."
                                   : "Nothing was changed.");
  RemoveWhatIsLeft();
}

// Makes the working copy, empty (the passes fill it), with room for
// `length` bytes; false (errno set, nothing left) on failure.
bool MakeWorkingCopy(off_t length) {
  std::string path = ResolvedDataPath();
  if (path.empty()) return false;
  working_path = path + "-fix";
  DosRemove(working_path.c_str());  // left by a repair that was cut off
  working_fd = DosOpen(working_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (working_fd < 0) {
    working_path.clear();
    return false;
  }
  // Room for the whole file at once: written in a few stretches, it is
  // laid out in one piece and takes less of the system's work to write.
  DosReserve(working_fd, length, true);
  static bool registered = false;
  if (!registered) std::atexit(RemoveWhatIsLeftAtExit);
  registered = true;
  repair_running = true;
  return true;
}

// Everything the passes changed into the working copy, synced: the buffers
// into the image, the image's changed blocks into the file, then the
// blocks no pass changed straight from the damaged file.  False (errno
// set) when a write, the copy or the sync fails.
bool WriteWorkingCopy() {
  WriteBuffers();
  if (IoError) {  // a block the passes wrote did not reach the image
    errno = EIO;
    return false;
  }
  return ImageWriteDirty() && ImageCopyFromOrigin() && DosCommit(working_fd) == 0;
}

// Closes both files (the data file is the repaired one after a rename).
void CloseRepair() {
  repair_running = false;
  CloseDiskUnchanged();  // the working copy: everything is written
  ImageDrop();
  working_fd = -1;
  if (damaged_fd >= 0) DosClose(damaged_fd);
  damaged_fd = -1;
}

// Refuses the file or returns its open descriptor (-1 with *status set).
int OpenForRepair(int* status, off_t* length) {
  *status = 1;
  int fd = DosOpen(zub_data_zub.c_str(), O_RDWR);
  if (fd < 0) {
    std::fputs("I couldn't find that file!\n", util_err);
    return -1;
  }
  const char* refusal = nullptr;
  *length = DosFileLength(fd);
  if (!LockDataFile(fd))
    refusal = "is open in another program; close it there first";
  else if (!LooksLikeDataFile(fd, *length) ||
           (*length + kBlockSize - 1) / kBlockSize > 0xFFFF)
    refusal = "is not a data file";
  if (refusal) {
    std::fprintf(util_err, "\"%s\" %s. Nothing was changed.\n", zub_data_zub.c_str(), refusal);
    DosClose(fd);
    return -1;
  }
  *status = 0;
  return fd;
}

// The colour bytes of a new file on a colour screen, in their stored order.
constexpr uint8_t kDefaultColours[12] = {0x1E, 0x1C, 0x1C, 0x1B, 0x70, 0x3E,
                                         0x3C, 0x3C, 0x2E, 0x1F, 0x70, 0x30};

// A colour the screen can show: a background of 0-7 and a foreground
// that differs from it.
bool ReadableColour(uint8_t attr) { return (attr & 0x80) == 0 && (attr & 0x0F) != (attr >> 4); }

// The header's settings in their ranges, the version a file is made with,
// the unused word 0.  A damaged version word means the header was hit (or
// block 0 lost): then unreadable colours become the defaults too; with the
// version intact every colour is one the user may have chosen.
void RestoreHeaderSettings() {
  bool header_hit = Header.version != kFileVersion;
  if (header_hit) {
    Found("Version was %d, now is %d.", Header.version, kFileVersion);
    Header.version = kFileVersion;
    uint8_t* colours = &Header.editor;
    bool restored = false;
    for (int i = 0; i < 12; i++) {
      if (ReadableColour(colours[i])) continue;
      colours[i] = kDefaultColours[i];
      restored = true;
    }
    if (restored) Found("Colours that could not be shown are the defaults now.");
  }
  if (Header.dummy != 0) {
    Found("Unused header word was %d, now is 0.", Header.dummy);
    Header.dummy = 0;
  }
  if (Header.menu_height < 5 || Header.menu_height > 18) {
    Found("Menu height was %d, now is 12.", Header.menu_height);
    Header.menu_height = 12;
  }
  if (Header.saver_bias > 3) {
    Found("Screen saver was %d, now is 0.", Header.saver_bias);
    Header.saver_bias = 0;
  }
}

// Steps 3-6 of the start: the header, the block count, LargestFree.
void ReadHeaderAndCount(off_t length) {
  // The image has the started last block completed with zeros (ImageReadFrom).
  uint16_t blocks = static_cast<uint16_t>((length + kBlockSize - 1) / kBlockSize);
  Header.TotalBlocks = blocks;
  ReadBlock(0);
  uint16_t stored_count = GetU16(B->data + kHeaderOffset + 4);
  DecodeHeader(B->data + kHeaderOffset, &Header);
  Header.NextFreeBlock = 0;
  Header.TotalBlocks = blocks;
  if (stored_count != blocks) Found("NoOfBlocks was %d, now is %d.", stored_count, blocks);
  if (Header.RootObject.ob != 1 || Header.RootObject.block != 0) {
    Found("Invalid root object");
    Header.RootObject = handle{1, 0};
  }
  RestoreHeaderSettings();
  std::free(LargestFree);
  LargestFree = nullptr;
  LargestFreeSize = 0;
  AdoptLargestFree(newmalloc(blocks + 8u), blocks + 8u);
  LargestFreeSize = static_cast<uint16_t>(std::min(blocks + 8u, 0xFFFFu));
  ComponentUsed.assign(blocks, 0);
}

int InitFix() {
  ResetStoreState();
  int status;
  off_t length = 0;
  int fd = OpenForRepair(&status, &length);
  if (fd < 0) return status;
  std::fprintf(util_out, "\n\nStarting to clean \"%s\":\n", zub_data_zub.c_str());
  bool journal_left = DosExists(JournalName(zub_data_zub.c_str()).c_str());
  if (!KeepCopy(fd, length, journal_left)) {
    std::fprintf(util_err, "I couldn't keep a copy of \"%s\" beside it: %s. Nothing was changed.\n",
                 zub_data_zub.c_str(), std::strerror(errno));
    DosClose(fd);
    return 1;
  }
  std::fprintf(util_out, "The damaged file is kept as \"%s\".\n", backup_name.c_str());
  Data = fd;
  // A change a program left unfinished is rolled back first, as every
  // opening does: the repair starts from the last commit.
  journal_rolled_back = false;
  if (!RollBackJournal(zub_data_zub.c_str(), false)) {
    // It may have stopped part-way: the file may differ from the damaged
    // one, so the copy stays, and so does the journal (the next opening
    // rolls it back again).  A journal refused says why itself.
    if (*JournalRefusal())
      std::fprintf(util_err, "%s.\n", JournalRefusal());
    else
      std::fprintf(util_err,
                   "\nI couldn't roll back the unfinished change of \"%s\": %s. Its journal stays beside it, "
                   "and the file as it was is kept as \"%s\".\n",
                   zub_data_zub.c_str(), std::strerror(errno), backup_name.c_str());
    CloseDiskUnchanged();
    return 2;
  }
  journal_rolled_back = journal_left;
  length = DosFileLength(Data);
  if (!MakeWorkingCopy(length)) {
    ReportUnwritten();
    CloseRepair();
    return 2;
  }
  damaged_fd = Data;
  Data = working_fd;
  Header.TotalBlocks = static_cast<uint16_t>((length + kBlockSize - 1) / kBlockSize);
  // The working copy starts as the damaged file's blocks, read from there
  // as the passes need them; those no pass changes are copied at the end
  // (WriteWorkingCopy).  A started last block, or one that cannot be read,
  // is completed with zeros.
  ImageReadFrom(damaged_fd, Header.TotalBlocks);
  ReadHeaderAndCount(length);
  return 0;
}

// The repaired file takes the damaged one's place in one step: the
// working copy, written to as the passes go, is synced, given the damaged
// file's permissions, and renamed over it.  Until the rename the damaged
// file is untouched; after it the repaired one is complete.  So the repair
// is all or nothing without a journal, and the damaged file written over by
// nothing can be the copy kept (KeepCopy).
bool PutRepairedFileInPlace() {
  struct stat damaged;
  std::string path = ResolvedDataPath();
  if (!WriteWorkingCopy() || ::fstat(damaged_fd, &damaged) != 0 ||
      ::fchmod(working_fd, damaged.st_mode & 07777) != 0 || DosRename(working_path.c_str(), path.c_str()) != 0)
    return false;
  DosCommitDirectoryOf(working_path.c_str());
  working_path.clear();  // it is the data file now
  DosRemove(UndoFileName(path.c_str()).c_str());  // the history of another file: a new one starts
  return true;
}

}  // namespace

int Fix() {
  // The store's settings while the repair runs: the blocks in the image, a
  // few chunks of it in memory at a time; no journal.  The working copy
  // starts empty, so every chunk of the image lies beyond its committed end
  // and may be given up when the image is full (disk_image.cc, promise 5):
  // its changed blocks are written to the working copy, and the image reads
  // them back from there when a pass needs them again, the others from the
  // damaged file, the image's origin (promise 6).
  WholeTreeInMemory in_memory(FixChunkLimit);
  NoJournalNeeded no_journal;
  int status = InitFix();
  if (status != 0) return status;
  Pass1();
  Pass2();
  Pass3();
  Pass4();
  ReportItems();
  SaveHeader();
  if (!PutRepairedFileInPlace()) {
    ReportUnwritten();
    CloseRepair();
    return 2;
  }
  std::fputs("--Done--\n", util_out);
  Diagnostics();
  CloseRepair();
  return FindingCount > 0 ? kStatusMended : 0;
}

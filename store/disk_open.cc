// DISK (opening): what happens to the data file before its first block is
// read into the cache.
//
// Owns the read-only state of the open file, the lock, the judgement of
// block 0 as a data file's, and the header save that waits for the user's
// first change.  Promises:
//  1. A program that cannot have the file to itself (another program holds
//     a conflicting lock) ends with status 1 and "Another program is using
//     NAME"; a file whose block 0 is no data file's ends with status 1 and
//     "NAME is not a ZUB data file".  Either way nothing has been written.
//  2. A file that cannot be opened for writing is opened for reading:
//     DataReadOnly, and no block is ever written to it (unless the program
//     must write, OpenReadOnlyFiles = no: then it cannot be opened).
//  3. The lock is exclusive for a file opened for writing, shared for one
//     opened for reading, and lasts until the file is closed.
//  4. Corrections of the header that the opening makes (a block count, the
//     root's handle, the colour set) stay in memory: SaveHeaderLater.  They
//     reach the disk with the first block that does; a file opened and left
//     without a change stays byte for byte as it was.
//  5. Blocks the opening itself changed (a root sub-menu made again) can be
//     held back (HoldOpeningWrites): a flush writes nothing while the
//     changed buffers are as the opening left them and nothing has been
//     written since; the first other change releases them all.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/services.h"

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
  int fd = DosOpen(filename, O_RDWR);
  if (fd < 0 && OpenReadOnlyFiles && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = DosOpen(filename, O_RDONLY);
    if (fd >= 0) DataReadOnly = yes;
  } else if (fd < 0 && errno == ENOENT) {
    fd = DosOpen(filename, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) *created = yes;
  }
  if (fd < 0) ExitCouldNotOpen(filename);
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

void SaveHeaderIfChanging() {
  if (!HeaderSavePending) return;
  bool changing = BlocksWritten > 0 || B->Unsaved || B2->Unsaved || B3->Unsaved;
  if (!changing) return;
  HeaderSavePending = no;
  SaveHeader();
}

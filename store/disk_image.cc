// DISK (image): the blocks of the data file kept in memory between two
// commits, for a program that reads or writes a whole tree at once
// (ZUB_UTIL's export, import and repair).
//
// Owns, while KeepBlocksInMemory is set, an image of every block read or
// written since the file was opened, and which of them differ from the file
// (the dirty ones).
//
// Promises:
//  1. A block is read from the file at most once while it is held: the first
//     read of a block brings it and the blocks after it that are not held
//     yet, up to kRunBlocks, in one read (ImageRead).  A block the read could
//     not fill wholly is not held, so the caller reads it on its own and
//     reports the short read as without the image.
//  2. Writing a block changes only the image (ImageStore).  The file changes
//     when the store commits: ImageDirtyBlocks lists what is to be written,
//     in ascending order, for one journal sync, and ImageWriteDirty writes it
//     in ascending runs of consecutive blocks, one write call per run.  The
//     bytes that reach the file are the bytes the three buffers would have
//     written, each block once.
//     ImageWriteAll writes every block, changed or not, into another file:
//     the data file whole, as it would be after the commit.
//  3. The image is dropped whenever the file may differ from it (a rollback)
//     and at the close (ImageDrop).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"

boolean KeepBlocksInMemory = no;

static constexpr unsigned kRunBlocks = 256;  // blocks per read or write call (1 MB)

static std::vector<std::unique_ptr<uint8_t[]>> held;  // by block number; null = not held
static std::vector<bool> dirty;                       // by block number: differs from the file
static unsigned dirty_count = 0;
static std::vector<uint8_t> staging;                  // one run on its way to or from the file

static bool Held(unsigned n) { return n < held.size() && held[n]; }

static uint8_t* Slot(unsigned n) {
  if (n >= held.size()) {
    held.resize(n + 1);
    dirty.resize(n + 1, false);
  }
  if (!held[n]) held[n].reset(new uint8_t[kBlockSize]);
  return held[n].get();
}

// Reads block n and the following blocks not held yet (inside the counted
// blocks) in one call; keeps the blocks read wholly.
static void LoadRun(uint16_t n) {
  unsigned count = 1;
  while (count < kRunBlocks && n + count < Header.TotalBlocks && !Held(n + count)) count++;
  staging.resize(size_t{count} * kBlockSize);
  ssize_t got = DosReadAt(Data, staging.data(), staging.size(), static_cast<off_t>(n) * kBlockSize);
  unsigned whole = got > 0 ? static_cast<unsigned>(got / kBlockSize) : 0;
  for (unsigned k = 0; k < whole; k++)
    std::memcpy(Slot(n + k), staging.data() + size_t{k} * kBlockSize, kBlockSize);
}

bool ImageRead(uint16_t n, uint8_t* to) {
  if (!Held(n)) LoadRun(n);
  if (!Held(n)) return false;
  std::memcpy(to, held[n].get(), kBlockSize);
  return true;
}

void ImageStore(uint16_t n, const uint8_t* from) {
  std::memcpy(Slot(n), from, kBlockSize);
  if (!dirty[n]) dirty_count++;
  dirty[n] = true;
}

bool ImageHasChanges() { return dirty_count > 0; }

std::vector<uint16_t> ImageDirtyBlocks() {
  std::vector<uint16_t> blocks;
  blocks.reserve(dirty_count);
  for (unsigned n = 0; n < dirty.size(); n++)
    if (dirty[n]) blocks.push_back(static_cast<uint16_t>(n));
  return blocks;
}

// Writes the run of `count` dirty blocks from `first`; false on failure.
static bool WriteRun(unsigned first, unsigned count) {
  staging.resize(size_t{count} * kBlockSize);
  for (unsigned k = 0; k < count; k++)
    std::memcpy(staging.data() + size_t{k} * kBlockSize, held[first + k].get(), kBlockSize);
  if (DosWriteAt(Data, staging.data(), staging.size(), static_cast<off_t>(first) * kBlockSize) !=
      static_cast<ssize_t>(staging.size()))
    return false;
  for (unsigned k = 0; k < count; k++) dirty[first + k] = false;
  dirty_count -= count;
  return true;
}

bool ImageWriteDirty() {
  for (unsigned n = 0; n < dirty.size();) {
    if (!dirty[n]) {
      n++;
      continue;
    }
    unsigned count = 1;
    while (count < kRunBlocks && n + count < dirty.size() && dirty[n + count]) count++;
    if (!WriteRun(n, count)) return false;
    n += count;
  }
  return true;
}

bool ImageWriteAll(int fd, unsigned total_blocks) {
  std::vector<uint8_t> run;
  for (unsigned first = 0; first < total_blocks; first += kRunBlocks) {
    unsigned count = std::min(kRunBlocks, total_blocks - first);
    run.assign(size_t{count} * kBlockSize, 0);
    for (unsigned k = 0; k < count; k++)  // a block that cannot be read stays zeros
      ImageRead(static_cast<uint16_t>(first + k), run.data() + size_t{k} * kBlockSize);
    if (DosWriteAt(fd, run.data(), run.size(), static_cast<off_t>(first) * kBlockSize) !=
        static_cast<ssize_t>(run.size()))
      return false;
  }
  return true;
}

void ImageDrop() {
  held.clear();
  dirty.clear();
  dirty_count = 0;
  staging.clear();
  staging.shrink_to_fit();
}

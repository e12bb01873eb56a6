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
//     yet, up to the end of its chunk of 256 blocks, in one read straight
//     into the image (ImageBlock).  A block the read could not fill wholly
//     is not held, so the caller reads it on its own and reports the short
//     read as without the image.
//  2. A held block's place in the image stays where it is until the image is
//     dropped, so a buffer may work on the block there (Block_type::data).
//  3. Writing a block changes only the image (ImageStore).
//     The file changes when the store commits: ImageDirtyBlocks lists what
//     is to be written, in ascending order, for one journal sync, and
//     ImageWriteDirty writes it in ascending runs of consecutive blocks, one
//     write call per run, from the image itself.  The bytes that reach the
//     file are the bytes the three buffers would have written, each block
//     once.  ImageWriteAll writes every block, changed or not, into another
//     file: the data file whole, as it would be after the commit.
//  4. The image is dropped whenever the file may differ from it (a rollback)
//     and at the close (ImageDrop); no buffer points into it then.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dosfile.h"
#include "platform/dosmem.h"
#include "store/disk.h"
#include "store/services.h"

boolean KeepBlocksInMemory = no;

// The image is one piece of memory with room for every block a data file
// may have (65,535 blocks), block n at n * kBlockSize: the system gives it
// memory only as blocks are held, on huge pages where it has them, so
// holding a file of 50 MB faults 25 times rather than 12,800.  It is read
// and written in runs inside chunks of kRunBlocks consecutive blocks (1 MB),
// each in one call, in place.
static constexpr unsigned kRunBlocks = 256;
static constexpr size_t kImageBytes = size_t{65536} * kBlockSize;

enum BlockState : uint8_t { not_held = 0, held_clean = 1, held_dirty = 2 };

static uint8_t* image = nullptr;    // made with the first block held
static std::vector<uint8_t> state;  // by block number: a BlockState
static unsigned dirty_count = 0;

static bool Held(unsigned n) { return n < state.size() && state[n] != not_held; }
static bool Dirty(unsigned n) { return n < state.size() && state[n] == held_dirty; }

// Where block n lies in the image (the image made when needed).
static uint8_t* Slot(unsigned n) {
  if (n >= state.size()) state.resize(n + 1, not_held);
  if (!image) {
    image = static_cast<uint8_t*>(DosAllocateLarge(kImageBytes));
    if (!image) Exit(2, "Out of memory");  // nothing written yet: the file is as committed
  }
  return image + size_t{n} * kBlockSize;
}

// The blocks from n that are not held, up to the end of n's chunk and of
// the counted blocks (at least n itself).
static unsigned UnheldRun(unsigned n, unsigned limit) {
  unsigned end = std::min((n / kRunBlocks + 1) * kRunBlocks, limit);
  unsigned count = 1;
  while (n + count < end && !Held(n + count)) count++;
  return count;
}

// Reads block n and the following blocks not held yet in one call, in
// place; keeps the blocks read wholly.  Returns how many were.
static unsigned LoadRun(uint16_t n, unsigned limit) {
  unsigned count = UnheldRun(n, limit);
  Slot(n + count - 1u);  // the states reach the run's end
  uint8_t* into = Slot(n);
  ssize_t got = DosReadAt(Data, into, size_t{count} * kBlockSize, static_cast<off_t>(n) * kBlockSize);
  unsigned whole = got > 0 ? static_cast<unsigned>(got / kBlockSize) : 0;
  for (unsigned k = 0; k < whole; k++) state[n + k] = held_clean;
  return whole;
}

uint8_t* ImageBlock(uint16_t n) {
  if (!Held(n)) LoadRun(n, std::max<unsigned>(Header.TotalBlocks, n + 1u));
  return Held(n) ? Slot(n) : nullptr;
}

uint8_t* ImageNewBlock(uint16_t n) {
  uint8_t* place = Slot(n);
  if (state[n] == not_held) state[n] = held_clean;
  return place;
}

// Block n, whose bytes lie in its place already, differs from the file.
static void ImageMarkChanged(uint16_t n) {
  Slot(n);
  if (state[n] != held_dirty) dirty_count++;
  state[n] = held_dirty;
}

void ImageStore(uint16_t n, const uint8_t* from) {
  uint8_t* place = Slot(n);
  if (place != from) std::memcpy(place, from, kBlockSize);
  ImageMarkChanged(n);
}

bool ImageHasChanges() { return dirty_count > 0; }

std::vector<uint16_t> ImageDirtyBlocks() {
  std::vector<uint16_t> blocks;
  blocks.reserve(dirty_count);
  for (unsigned n = 0; n < state.size(); n++)
    if (state[n] == held_dirty) blocks.push_back(static_cast<uint16_t>(n));
  return blocks;
}

static bool WriteInPlace(int fd, unsigned first, unsigned count) {
  size_t bytes = size_t{count} * kBlockSize;
  return DosWriteAt(fd, Slot(first), bytes, static_cast<off_t>(first) * kBlockSize) ==
         static_cast<ssize_t>(bytes);
}

bool ImageWriteDirty() {
  for (unsigned n = 0; n < state.size();) {
    if (!Dirty(n)) {
      n++;
      continue;
    }
    unsigned end = (n / kRunBlocks + 1) * kRunBlocks, count = 1;
    while (n + count < end && Dirty(n + count)) count++;
    if (!WriteInPlace(Data, n, count)) return false;
    DosStartWriting(Data, static_cast<off_t>(n) * kBlockSize, static_cast<off_t>(count) * kBlockSize);
    for (unsigned k = 0; k < count; k++) state[n + k] = held_clean;
    dirty_count -= count;
    n += count;
  }
  return true;
}

bool ImageWriteAll(int fd, unsigned total_blocks) {
  for (unsigned first = 0; first < total_blocks; first += kRunBlocks) {
    unsigned count = std::min(kRunBlocks, total_blocks - first);
    for (unsigned k = 0; k < count;) {  // every block of the run held, or zeros
      unsigned n = first + k;
      if (Held(n) || LoadRun(static_cast<uint16_t>(n), first + count) > 0) {
        k++;
        continue;
      }
      std::memset(Slot(n), 0, kBlockSize);  // unreadable: written as zeros, still not held
      k++;
    }
    if (!WriteInPlace(fd, first, count)) return false;
    // The disk takes this run while the next one is written.
    DosStartWriting(fd, static_cast<off_t>(first) * kBlockSize, static_cast<off_t>(count) * kBlockSize);
  }
  return true;
}

void ImageDrop() {
  DosFreeLarge(image, kImageBytes);
  image = nullptr;
  state.clear();
  dirty_count = 0;
}

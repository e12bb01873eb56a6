// DISK (image): the blocks of the data file kept in memory between two
// commits, for a program that reads or writes a whole tree at once
// (ZUB_UTIL's export, import and repair).
//
// Owns, while KeepBlocksInMemory is set, an image of the blocks read or
// written since the file was opened, and which of them differ from the file
// (the dirty ones).
//
// Promises:
//  1. A block is read from the file at most once while it is held: the first
//     read of a block brings it and the blocks after it that are not held
//     yet, up to the end of its chunk of kChunkBlocks blocks, in one read
//     straight into the image (ImageBlock).  A block the read could not fill
//     wholly is not held, so the caller reads it on its own and reports the
//     short read as without the image.
//  2. A held block's place in the image stays where it is while a buffer
//     works on it there (Block_type::data), and until the image is dropped
//     or its chunk written out (5).
//  3. Writing a block changes only the image (ImageStore).
//     The file changes when the store commits: ImageDirtyBlocks lists what
//     is to be written, in ascending order, for one journal sync, and
//     ImageWriteDirty writes it in ascending runs of consecutive blocks, in
//     writes of at most 64 KB, from the image itself.  The bytes that reach the
//     file are the bytes the three buffers would have written.
//  4. The image is dropped whenever the file may differ from it (a rollback)
//     and at the close (ImageDrop); no buffer points into it then.
//  5. With ImageChunkLimit set, the image holds at most that many chunks
//     where it can: making one more first writes out the least recently used
//     chunk that lies wholly beyond the file as last committed and that no
//     buffer works on, and uses its memory again.  Such blocks need no
//     record in the journal, only its head, which holds the committed length
//     (a rollback cuts the file back to it), so the journal is started
//     before the first of them is written.  The chunk is written behind the
//     work (DosWriteBehind), one at a time, and its memory is used again
//     once that write is finished; so the image takes at most one chunk
//     more than the limit, however large the file.  Anything that reads,
//     writes or syncs the file waits for that write first.  A block written
//     out is read back from the file when it is needed again, in runs of at
//     most kReloadBlocks.  When no chunk can be written out, or the write
//     fails, the image grows instead (a chunk whose write failed is in
//     memory again as it was); the commit writes it and reports a failure.
//     A chunk none of whose blocks is changed needs no write: its memory is
//     used again at once.
//  6. With an origin (ImageReadFrom: another file, and how many blocks it
//     gives), the data file starts as a copy of it that is not made yet: a
//     block of the origin that was never written to the data file is read
//     from the origin (the same block there), in the same runs, and one the
//     origin cannot give wholly is completed with zeros and counts as
//     changed.  ImageCopyFromOrigin puts every block never written into the
//     data file, straight from the origin (DosCopyRange, no copy through
//     memory), after ImageWriteDirty: then the data file holds every block.
//     So a run that changes a few blocks of a large file reads each block
//     once and writes each once, as a copy would.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dosfile.h"
#include "platform/dosmem.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/services.h"

boolean KeepBlocksInMemory = no;
unsigned ImageChunkLimit = 0;

// The image is kept in chunks of kChunkBlocks consecutive blocks (2 MB, a
// huge page where the system has them), made when a block of theirs is first
// held: a run of blocks inside a chunk lies in one piece of memory, so it is
// read from and written to the file in place, with one call and no copy.
static constexpr unsigned kChunkBlocks = 512;
static constexpr size_t kChunkBytes = size_t{kChunkBlocks} * kBlockSize;
static constexpr unsigned kReloadBlocks = 16;
// The file takes a run in writes of at most 64 KB, as cp writes: the kernel
// gives each write a page-cache folio of its size, and a 2 MB one costs it
// far more to prepare than 32 of 64 KB (fresh, high-order memory; with 2 MB
// writes that took 40% of a large export's time).
static constexpr unsigned kWritePieceBlocks = 16;
static constexpr unsigned kNone = ~0u;

enum BlockState : uint8_t { not_held = 0, held_clean = 1, held_dirty = 2 };

struct Chunk {
  uint8_t* bytes = nullptr;   // its blocks, or null when not in memory
  unsigned long last_use = 0;  // when a block of it was last asked for
  bool written_out = false;    // its memory was given to another chunk
};

static std::vector<Chunk> chunks;          // by block number / kChunkBlocks
static std::vector<uint8_t*> spare_memory;  // of chunks written out, for the next
static unsigned chunks_in_memory = 0;
static unsigned long chunk_uses = 0;
static std::vector<uint8_t> state;  // by block number: a BlockState
static unsigned dirty_count = 0;
static unsigned first_new_block = kNone;  // the file's length in blocks at the last commit

// Promise 6: the origin, and per block of it whether its bytes still lie
// only there (never written to the data file).
static int origin_fd = -1;
static std::vector<bool> in_origin;

static bool InOrigin(unsigned n) { return n < in_origin.size() && in_origin[n]; }

static bool Held(unsigned n) { return n < state.size() && state[n] != not_held; }
static bool Dirty(unsigned n) { return n < state.size() && state[n] == held_dirty; }

// The first block beyond the file as last committed, learnt from the
// file's length before anything of this change is written; kNone when the
// length cannot be had.
static unsigned FirstNewBlock() {
  if (first_new_block == kNone) {
    off_t length = DosFileLength(Data);
    if (length >= 0) first_new_block = static_cast<unsigned>((length + kBlockSize - 1) / kBlockSize);
  }
  return first_new_block;
}

// The least recently used chunk in memory that lies wholly from block
// `first_new` on and that no buffer works on; kNone when there is none.
static unsigned OldestChunkToWriteOut(unsigned first_new) {
  unsigned oldest = kNone;
  for (unsigned c = (first_new + kChunkBlocks - 1) / kChunkBlocks; c < chunks.size(); c++) {
    const Chunk& chunk = chunks[c];
    if (!chunk.bytes || (oldest != kNone && chunk.last_use >= chunks[oldest].last_use)) continue;
    if (!BufferLiesIn(chunk.bytes, chunk.bytes + kChunkBytes)) oldest = c;
  }
  return oldest;
}

// The chunk being written out behind the work (DosWriteBehind): its memory,
// and what its blocks were, for a write that fails.
struct WriteOut {
  unsigned chunk = kNone;
  uint8_t* bytes = nullptr;
  bool was_written_out = false;
  std::vector<uint8_t> states;  // of its blocks
  unsigned dirty = 0;           // how many of them were dirty
  bool whole = false;           // every block held is written, not only the dirty ones
};
static WriteOut writing;

// The pieces of the dirty runs (with `every_held`, the runs of held blocks)
// among blocks from..to-1 of one chunk whose memory is `bytes`, in writes of
// at most kWritePieceBlocks.
static std::vector<DosWritePiece> PiecesToWrite(const uint8_t* bytes, unsigned from, unsigned to, bool every_held) {
  std::vector<DosWritePiece> pieces;
  unsigned chunk_first = from / kChunkBlocks * kChunkBlocks;
  for (unsigned n = from; n < to; n++) {
    if (every_held ? !Held(n) : !Dirty(n)) continue;
    const uint8_t* place = bytes + size_t{n - chunk_first} * kBlockSize;
    off_t where = static_cast<off_t>(n) * kBlockSize;
    DosWritePiece* last = pieces.empty() ? nullptr : &pieces.back();
    bool joins = last && last->where + static_cast<off_t>(last->length) == where &&
                 last->length < size_t{kWritePieceBlocks} * kBlockSize;
    if (joins)
      last->length += kBlockSize;
    else
      pieces.push_back({place, kBlockSize, where});
  }
  return pieces;
}

static unsigned LoadRun(uint16_t n, unsigned limit);

// With an origin, a chunk at least half of whose blocks changed goes to
// the file whole, in one stretch: its blocks not held are read in first.
// The disk takes a stretch with holes as a request per piece, which costs
// the system far more than the bytes (65,000 blocks written with a hole in
// every 14 took four times as long to start towards the disk); so the
// pieces of a chunk with few changes are written without being started:
// a later write of the chunk whole, or the copy of the blocks the origin
// still holds, fills the stretch and starts it.
static bool HeldWhole(unsigned first, unsigned end) {
  if (origin_fd < 0) return false;
  unsigned dirty = 0;
  for (unsigned n = first; n < end; n++) dirty += Dirty(n) ? 1u : 0u;
  if (2 * dirty < end - first) return false;
  for (unsigned n = first; n < end; n++)
    if (!Held(n)) LoadRun(static_cast<uint16_t>(n), end);
  return true;
}

// Waits for the chunk being written out: its memory becomes spare, or,
// when the write failed, the chunk is in memory again as it was (its
// blocks are written at the commit, which reports a failure then).
static bool FinishWriteOut() {
  if (!writing.bytes) return true;
  bool written = DosFinishWrites(Data);
  Chunk& chunk = chunks[writing.chunk];
  if (written) {
    spare_memory.push_back(writing.bytes);
    size_t first = size_t{writing.chunk} * kChunkBlocks;
    for (size_t k = 0; k < writing.states.size(); k++) {  // the data file holds them now
      bool written = writing.whole ? writing.states[k] != not_held : writing.states[k] == held_dirty;
      if (written && first + k < in_origin.size()) in_origin[first + k] = false;
    }
  } else {
    chunk.bytes = writing.bytes;
    chunk.written_out = writing.was_written_out;
    std::copy(writing.states.begin(), writing.states.end(), state.begin() + size_t{writing.chunk} * kChunkBlocks);
    dirty_count += writing.dirty;
    chunks_in_memory++;
  }
  writing.bytes = nullptr;
  writing.chunk = kNone;
  return written;
}

// Block n is about to be used: when its chunk is being written out, the
// write is finished first.
static void FinishWriteOutOf(unsigned n) {
  if (writing.bytes && n / kChunkBlocks == writing.chunk) FinishWriteOut();
}

// Starts writing out a chunk (promise 5), behind the work; its memory is
// spare once the write is finished.  False when none may be written now or
// the write before failed.
static bool WriteOutAChunk() {
  if (!StoreMayWriteNow() || !FinishWriteOut()) return false;
  unsigned first_new = FirstNewBlock();
  unsigned oldest = first_new == kNone ? kNone : OldestChunkToWriteOut(first_new);
  if (oldest == kNone) return false;
  unsigned first = oldest * kChunkBlocks;
  unsigned end = std::min<unsigned>(first + kChunkBlocks, static_cast<unsigned>(state.size()));
  // The journal's head holds the committed length before the file grows.
  if (!JournalProtect(nullptr, 0)) return false;
  Chunk& chunk = chunks[oldest];
  bool whole = HeldWhole(first, end);
  std::vector<DosWritePiece> pieces = PiecesToWrite(chunk.bytes, first, end, whole);
  if (pieces.empty()) {  // nothing changed: its blocks are in the file or the origin
    std::fill(state.begin() + first, state.begin() + end, not_held);
    spare_memory.push_back(chunk.bytes);
    chunk.bytes = nullptr;
    chunk.written_out = true;
    chunks_in_memory--;
    return true;
  }
  writing.chunk = oldest;
  writing.whole = whole;
  writing.bytes = chunk.bytes;
  writing.was_written_out = chunk.written_out;
  writing.states.assign(state.begin() + first, state.begin() + end);
  writing.dirty = static_cast<unsigned>(std::count(writing.states.begin(), writing.states.end(), held_dirty));
  dirty_count -= writing.dirty;
  std::fill(state.begin() + first, state.begin() + end, not_held);
  chunk.bytes = nullptr;
  chunk.written_out = true;
  chunks_in_memory--;
  DosWriteBehind(Data, pieces.data(), pieces.size(), whole || origin_fd < 0);
  return true;
}

static void GiveMemory(Chunk* chunk) {
  if (ImageChunkLimit > 0 && chunks_in_memory >= ImageChunkLimit && spare_memory.empty()) WriteOutAChunk();
  if (!spare_memory.empty()) {
    chunk->bytes = spare_memory.back();
    spare_memory.pop_back();
  } else {
    chunk->bytes = static_cast<uint8_t*>(DosAllocateLarge(kChunkBytes));
    // Nothing written over: the file is as committed, or longer, and its
    // journal cuts it back at the next open.
    if (!chunk->bytes) Exit(2, "Out of memory");
  }
  chunks_in_memory++;
}

// Where block n lies in the image (its chunk made when needed).
static uint8_t* Slot(unsigned n) {
  FinishWriteOutOf(n);
  if (n >= state.size()) state.resize(n + 1, not_held);
  unsigned c = n / kChunkBlocks;
  if (c >= chunks.size()) chunks.resize(c + 1);
  if (!chunks[c].bytes) GiveMemory(&chunks[c]);
  chunks[c].last_use = ++chunk_uses;
  return chunks[c].bytes + size_t{n % kChunkBlocks} * kBlockSize;
}

// The blocks from n that are not held, up to the end of n's chunk and of
// the counted blocks (at least n itself), all in the origin or all not.
static unsigned UnheldRun(unsigned n, unsigned limit) {
  unsigned c = n / kChunkBlocks;
  unsigned end = std::min((c + 1) * kChunkBlocks, limit);
  if (c < chunks.size() && chunks[c].written_out) end = std::min(end, n + kReloadBlocks);
  unsigned count = 1;
  while (n + count < end && !Held(n + count) && InOrigin(n + count) == InOrigin(n)) count++;
  return count;
}

// Reads block n and the following blocks not held yet in one call, in
// place; keeps the blocks read wholly.  Returns how many were.  A run of
// the origin is completed with zeros where the origin ends or fails, and
// those blocks count as changed (promise 6).
static unsigned LoadRun(uint16_t n, unsigned limit) {
  unsigned count = UnheldRun(n, limit);
  Slot(n + count - 1u);  // the states reach the run's end
  uint8_t* into = Slot(n);
  bool from_origin = InOrigin(n);
  size_t bytes = size_t{count} * kBlockSize;
  ssize_t got = DosReadAt(from_origin ? origin_fd : Data, into, bytes, static_cast<off_t>(n) * kBlockSize);
  size_t valid = got > 0 ? static_cast<size_t>(got) : 0;
  unsigned whole = static_cast<unsigned>(valid / kBlockSize);
  for (unsigned k = 0; k < whole; k++) state[n + k] = held_clean;
  if (!from_origin) return whole;
  std::memset(into + valid, 0, bytes - valid);
  for (unsigned k = whole; k < count; k++) {
    state[n + k] = held_dirty;
    dirty_count++;
  }
  return count;
}

uint8_t* ImageBlock(uint16_t n) {
  FinishWriteOutOf(n);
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

bool ImageHasChanges() {
  FinishWriteOut();
  return dirty_count > 0;
}

std::vector<uint16_t> ImageDirtyBlocks() {
  FinishWriteOut();
  std::vector<uint16_t> blocks;
  blocks.reserve(dirty_count);
  for (unsigned n = 0; n < state.size(); n++)
    if (state[n] == held_dirty) blocks.push_back(static_cast<uint16_t>(n));
  return blocks;
}

// Writes blocks first..first+count-1 of one chunk from their places, in
// pieces of kWritePieceBlocks.
static bool WriteInPlace(int fd, unsigned first, unsigned count) {
  const uint8_t* from = Slot(first);
  for (unsigned done = 0; done < count;) {
    unsigned blocks = std::min(kWritePieceBlocks, count - done);
    size_t bytes = size_t{blocks} * kBlockSize;
    off_t where = static_cast<off_t>(first + done) * kBlockSize;
    if (DosWriteAt(fd, from + size_t{done} * kBlockSize, bytes, where) != static_cast<ssize_t>(bytes)) return false;
    done += blocks;
  }
  return true;
}

// Whether block n goes to the file at the commit: it changed, or it is
// held and the file does not have it yet (it lies in the origin only;
// written from memory, it joins the changed blocks around it in one run).
static bool ToWrite(unsigned n) { return Dirty(n) || (Held(n) && InOrigin(n)); }

// Writes the blocks to be written among from..to-1, in ascending runs
// inside chunks.
static bool WriteDirtyRuns(unsigned from, unsigned to) {
  for (unsigned n = from; n < to;) {
    if (!ToWrite(n)) {
      n++;
      continue;
    }
    unsigned end = std::min((n / kChunkBlocks + 1) * kChunkBlocks, to), count = 1;
    while (n + count < end && ToWrite(n + count)) count++;
    if (!WriteInPlace(Data, n, count)) return false;
    // Their places stay as they are until the commit ends.
    for (unsigned k = 0; k < count; k++) {
      if (!Dirty(n + k)) continue;
      JournalWrittenInPlace(static_cast<uint16_t>(n + k), Slot(n + k));
      state[n + k] = held_clean;
      dirty_count--;
    }
    for (unsigned k = 0; k < count && n + k < in_origin.size(); k++) in_origin[n + k] = false;
    DosStartWriting(Data, static_cast<off_t>(n) * kBlockSize, static_cast<off_t>(count) * kBlockSize);
    n += count;
  }
  return true;
}

bool ImageWriteDirty() {
  FinishWriteOut();
  if (!WriteDirtyRuns(0, static_cast<unsigned>(state.size()))) return false;
  first_new_block = kNone;  // the length to be committed now is the file's
  return true;
}

void ImageReadFrom(int fd, unsigned blocks) {
  origin_fd = fd;
  in_origin.assign(blocks, true);
}

bool ImageCopyFromOrigin() {
  FinishWriteOut();
  unsigned blocks = static_cast<unsigned>(in_origin.size());
  for (unsigned first = 0; first < blocks; first += kChunkBlocks) {
    unsigned end = std::min(first + kChunkBlocks, blocks);
    bool copied = false;
    for (unsigned n = first; n < end;) {
      if (!in_origin[n]) {
        n++;
        continue;
      }
      unsigned count = 1;
      while (n + count < end && in_origin[n + count]) count++;
      off_t where = static_cast<off_t>(n) * kBlockSize;
      if (!DosCopyRange(origin_fd, Data, where, static_cast<off_t>(count) * kBlockSize)) return false;
      std::fill(in_origin.begin() + n, in_origin.begin() + n + count, false);
      copied = true;
      n += count;
    }
    // The chunk's stretch, pieces written before included, starts towards
    // the disk while the next one is copied.
    if (copied)
      DosStartWriting(Data, static_cast<off_t>(first) * kBlockSize, static_cast<off_t>(end - first) * kBlockSize);
  }
  return true;
}

void ImageDrop() {
  if (writing.bytes) {
    DosFinishWrites(Data);  // what it wrote no longer matters
    spare_memory.push_back(writing.bytes);
    writing.bytes = nullptr;
    writing.chunk = kNone;
  }
  for (Chunk& chunk : chunks) DosFreeLarge(chunk.bytes, kChunkBytes);
  for (uint8_t* memory : spare_memory) DosFreeLarge(memory, kChunkBytes);
  chunks.clear();
  spare_memory.clear();
  chunks_in_memory = 0;
  first_new_block = kNone;
  state.clear();
  dirty_count = 0;
  origin_fd = -1;
  in_origin.clear();
}

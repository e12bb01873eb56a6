// Test support: the whole-file check (see store/testing_check.h).
//
// Works on a private image of every block; reads the store's globals but
// calls none of its operations, and reports through no service, so any
// test binary can link it.
#include "store/testing_check.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "store/disk.h"
#include "store/test_block.h"

namespace {

// A whole file as blocks, and the problems found so far.
struct FileCheck {
  std::vector<std::vector<uint8_t>> blocks;  // each 4096 bytes
  std::vector<std::string> problems;         // one line each
};

// A text longer than 159 characters is cut to fit the buffer.
void Problem(FileCheck& fc, const char* format, int a = 0, int b = 0, int c = 0, int d = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  fc.problems.push_back(line);
}

uint16_t Word(const std::vector<uint8_t>& block, unsigned off) { return GetU16(&block[off]); }
uint16_t Entry(const std::vector<uint8_t>& block, unsigned k) {
  return Word(block, kTableOffset + 2 * k);
}
// Counts up to the first 0 word or kMaxObjects entries, whichever comes first; words after a 0 are
// not looked at, even if they hold offsets.
unsigned Entries(const std::vector<uint8_t>& block) {
  unsigned n = 0;
  while (n < kMaxObjects && Entry(block, n) != 0) n++;
  return n;
}

// What entry k of a block is, by where it points (extents checked apart).
enum Kind { kind_none, kind_home, kind_away_record, kind_away_header };
// The result also vouches for bounds, and callers read on its strength: a home or away record has
// its 4-byte head inside the block, an away record has 4 bytes before it for the back pointer, and
// an away header has all its 8 bytes inside. Free entries, the header of block 0 and offsets that
// fit no region give kind_none.
Kind KindOf(const std::vector<uint8_t>& block, unsigned block_num, unsigned k) {
  // Handles read from the file may carry any ob, so this test comes before Entry, which would
  // otherwise read past the table.
  if (k >= Entries(block)) return kind_none;
  unsigned e = Entry(block, k);
  if (e == kFreeEntry || (block_num == 0 && k == 0)) return kind_none;
  if (e >= Word(block, kOffShome)) return e + 4 <= kBlockSize ? kind_home : kind_none;
  // The back pointer takes the first 4 bytes of an away item: with saway 3900 the lowest possible
  // entry is 3904, and 3902 is no record.
  if (e >= Word(block, kOffSaway) + 4u) return e + 4 <= kBlockSize ? kind_away_record : kind_none;
  if (e < Word(block, kOffSfree) && e + 8 <= kBlockSize) return kind_away_header;
  return kind_none;
}

// CheckBlockShape takes a plain function pointer, so the list travels through context; the cast
// must name the same type that CheckShapes passes.
void CollectShapeReport(void* context, int check, uint16_t ob) {
  auto* found = static_cast<std::vector<std::pair<int, uint16_t>>*>(context);
  found->push_back({check, ob});
}

void CheckShapes(FileCheck& fc) {
  for (unsigned n = 0; n < fc.blocks.size(); n++) {
    std::vector<std::pair<int, uint16_t>> found;
    // The block number is needed because entry 0 is exempt from the checks in block 0 only.
    CheckBlockShape(fc.blocks[n].data(), static_cast<uint16_t>(n), CollectShapeReport, &found);
    for (auto [check, ob] : found)
      Problem(fc, "block %d: self-test TEST(%d) with %d.%d", static_cast<int>(n), check,
              static_cast<int>(n), static_cast<int16_t>(ob));
  }
}

void CheckHeader(FileCheck& fc) {
  const std::vector<uint8_t>& b0 = fc.blocks[0];
  HeaderStruct h;
  // Decoded from the fixed offset and not through entry 0, so a damaged entry 0 is reported below
  // without spoiling the other header checks.
  DecodeHeader(&b0[kHeaderOffset], &h);
  if (h.RootObject.ob != 1 || h.RootObject.block != 0)
    Problem(fc, "header: RootObject is %d.%d, not 0.1", h.RootObject.block, h.RootObject.ob);
  // For a file image the list length comes from the file; for the open store it comes from
  // Header.TotalBlocks, so there this compares block 0 with memory.
  if (h.TotalBlocks != fc.blocks.size())
    Problem(fc, "header: TotalBlocks %d but the file has %d blocks", h.TotalBlocks,
            static_cast<int>(fc.blocks.size()));
  if (Entry(b0, 0) != kHeaderOffset) Problem(fc, "block 0: entry 0 is %d, not 4064", Entry(b0, 0));
  if (Word(b0, kOffShome) > kHeaderOffset)
    Problem(fc, "block 0: shome %d runs into the header", Word(b0, kOffShome));
}

// One free entry and the closing word put the end of the table at 2 * 1 + 10 = 12, and the gap
// runs from there to 4096.
bool IsChainedShape(const std::vector<uint8_t>& b) {
  return Word(b, kOffSfree) == 12 && Word(b, kOffLfree) == kEmptyLfree &&
         Word(b, kOffSaway) == kBlockSize && Word(b, kOffShome) == kBlockSize &&
         Entry(b, 0) == kFreeEntry && Entry(b, 1) == 0;
}

// Follows the links from the header until a 0. With NextFreeBlock 5, a link to 3 in block 5 and a
// link of 0 in block 3, chained becomes {3, 5}. A link outside the file or a repeated block ends
// the walk, leaving the blocks met so far in the set.
void CheckFreeChain(FileCheck& fc, std::set<unsigned>* chained) {
  HeaderStruct h;
  DecodeHeader(&fc.blocks[0][kHeaderOffset], &h);
  for (unsigned n = h.NextFreeBlock; n != 0;) {
    if (n >= fc.blocks.size()) {
      Problem(fc, "free chain: link to block %d beyond the file", static_cast<int>(n));
      return;
    }
    // Each pass must add a new block, which is what ends the walk on a cyclic chain.
    if (!chained->insert(n).second) {
      Problem(fc, "free chain: block %d is chained twice (a cycle)", static_cast<int>(n));
      return;
    }
    // A wrong shape does not end the walk: the link is still followed, and the block stays in
    // chained, so CheckObjects will not examine its items.
    if (!IsChainedShape(fc.blocks[n]))
      Problem(fc, "free chain: block %d is not an empty block", static_cast<int>(n));
    n = Word(fc.blocks[n], kOffChainLink);
  }
}

// Type, flag and size at an item: a home record or away header at e, an
// away record's entry e (pointing at its type).
struct Head {
  uint8_t type, flag;
  uint16_t size;
};
Head HeadAt(const std::vector<uint8_t>& b, unsigned e) { return {b[e], b[e + 1], Word(b, e + 2)}; }

void CheckHead(FileCheck& fc, unsigned n, unsigned k, Head head) {
  if (head.size < 4) Problem(fc, "object %d.%d: size %d below 4", n, k, head.size);
  // 0x78 is 8 + 16 + 32 + 64, bits 3 to 6.
  if (head.flag & 0x78) Problem(fc, "object %d.%d: flag bits 3-6 set (0x%x)", n, k, head.flag);
}

// The away header at entry k of block n and the record it names.
void CheckAwayPair(FileCheck& fc, unsigned n, unsigned k) {
  const std::vector<uint8_t>& own = fc.blocks[n];
  unsigned e = Entry(own, k);
  handle away = GetHandle(&own[e + 4]);
  // The block number is tested first, since KindOf needs a block that exists; only a true away
  // record has a back pointer to read at ae - 4.
  if (away.block >= fc.blocks.size() ||
      KindOf(fc.blocks[away.block], away.block, away.ob) != kind_away_record) {
    Problem(fc, "object %d.%d: away header names %d.%d, no away record", n, k, away.block, away.ob);
    return;
  }
  const std::vector<uint8_t>& there = fc.blocks[away.block];
  unsigned ae = Entry(there, away.ob);
  handle back = GetHandle(&there[ae - 4]);
  if (back.block != n || back.ob != k)
    Problem(fc, "object %d.%d: its away record's back pointer is %d.%d", n, k, back.block, back.ob);
  Head header = HeadAt(own, e), record = HeadAt(there, ae);
  if (header.type != record.type || header.flag != record.flag || header.size != record.size)
    Problem(fc, "object %d.%d: away header and record differ in type, flag or size", n, k);
}

// The away record at entry k of block n: its back pointer leads to a header
// that names it.
void CheckBackPointer(FileCheck& fc, unsigned n, unsigned k) {
  // This is the view from the record's side, which CheckAwayPair cannot replace. If header 3.1
  // names 5.2 while record 5.4 also points back to 3.1, the header's pair agrees and only this
  // check reports 5.4.
  const std::vector<uint8_t>& b = fc.blocks[n];
  handle back = GetHandle(&b[Entry(b, k) - 4]);
  bool named = back.block < fc.blocks.size() &&
               KindOf(fc.blocks[back.block], back.block, back.ob) == kind_away_header;
  if (named) {
    handle names = GetHandle(&fc.blocks[back.block][Entry(fc.blocks[back.block], back.ob) + 4]);
    named = names.block == n && names.ob == k;
  }
  if (!named)
    Problem(fc, "away record %d.%d: back pointer %d.%d has no header naming it", n, k, back.block,
            back.ob);
}

// The slots of a large object's table: components, each used once.
void CheckLargeTable(FileCheck& fc, unsigned n, unsigned k, const uint8_t* data, Head head,
                     std::set<unsigned>* components) {
  if (head.size % 4 != 0) Problem(fc, "large object %d.%d: size %d not a multiple of 4", n, k, head.size);
  // Only whole slots are read: a size of 10 gives slots at 0 and 4, and the last 2 bytes are left
  // alone.
  for (unsigned s = 0; s + 4 <= head.size; s += 4) {
    handle c = GetHandle(data + s);
    if (c.block == 0) continue;  // an empty slot
    int slot = static_cast<int>(s / 4);
    if (c.ob != 0 || c.block >= fc.blocks.size() ||
        KindOf(fc.blocks[c.block], c.block, 0) != kind_home) {
      Problem(fc, "large object %d.%d: slot %d names %d.%d, no component", n, k, slot, c.block);
      continue;
    }
    Head ch = HeadAt(fc.blocks[c.block], Entry(fc.blocks[c.block], 0));
    if (ch.size != kMaxSmallData || ch.type != head.type || (ch.flag & kLargeFlag))
      Problem(fc, "large object %d.%d: slot %d, block %d is not a component of it", n, k, slot, c.block);
    // The set is shared by all tables of the file, so a block used by two different large objects
    // is found as well as one repeated within a table.
    if (!components->insert(c.block).second)
      Problem(fc, "large object %d.%d: component block %d used twice", n, k, c.block);
  }
}

void CheckObjects(FileCheck& fc, const std::set<unsigned>& chained) {
  std::set<unsigned> components;
  for (unsigned n = 0; n < fc.blocks.size(); n++) {
    const std::vector<uint8_t>& b = fc.blocks[n];
    // A chained block in the right shape holds no items, and one in the wrong shape has been
    // reported by CheckFreeChain.
    if (chained.count(n)) continue;
    unsigned entries = Entries(b);
    for (unsigned k = 0; k < entries; k++) {
      Kind kind = KindOf(b, n, k);
      if (kind == kind_none) continue;
      unsigned e = Entry(b, k);
      Head head = HeadAt(b, e);
      CheckHead(fc, n, k, head);
      if (kind == kind_away_header) {
        CheckAwayPair(fc, n, k);
        // The data of an away object lies with its record. Checking a large table from the header
        // too would count each component twice.
        continue;
      }
      if (kind == kind_away_record) CheckBackPointer(fc, n, k);
      // The whole table must lie inside the block before its slots are read; a record running past
      // the end is left to the shape checks.
      if ((head.flag & kLargeFlag) && e + 4 + head.size <= kBlockSize)
        CheckLargeTable(fc, n, k, &b[e + 4], head, &components);
    }
  }
}

std::vector<std::string> CheckBlocks(FileCheck& fc) {
  // The header and chain checks index block 0 directly, so they must not run on an empty list.
  if (fc.blocks.empty()) return {"file: no block 0"};
  CheckShapes(fc);
  CheckHeader(fc);
  std::set<unsigned> chained;
  CheckFreeChain(fc, &chained);
  if (chained.count(0)) Problem(fc, "free chain: block 0 is chained");
  CheckObjects(fc, chained);
  return fc.problems;
}

// The current image of block n of the open store.
std::vector<uint8_t> OpenStoreBlock(unsigned n) {
  // The buffers come first because a block changed in memory may not have been written yet, and
  // the file would then give an older image.
  for (const Block_type* b : {B, B2, B3})
    if (b->num == n) return std::vector<uint8_t>(b->data, b->data + kBlockSize);
  std::vector<uint8_t> bytes(kBlockSize, 0);
  ssize_t got = pread(Data, bytes.data(), kBlockSize, static_cast<off_t>(n) * kBlockSize);
  // A failed or short read leaves a block of zeros, not a partial one. It cannot pass unnoticed:
  // its sfree of 0 lies before the table's end at 10, which fails check 95.
  if (got != static_cast<ssize_t>(kBlockSize)) bytes.assign(kBlockSize, 0);
  return bytes;
}

}  // namespace

std::vector<std::string> CheckOpenStore() {
  FileCheck fc;
  // The number of blocks is taken from memory and must be at least 1, since block 0 is decoded
  // before CheckBlocks tests for an empty list.
  for (unsigned n = 0; n < Header.TotalBlocks; n++) fc.blocks.push_back(OpenStoreBlock(n));
  HeaderStruct stored;
  DecodeHeader(&fc.blocks[0][kHeaderOffset], &stored);
  if (stored.TotalBlocks != Header.TotalBlocks || stored.NextFreeBlock != Header.NextFreeBlock)
    Problem(fc, "header: block 0 says %d blocks, chain at %d; memory says %d, %d",
            stored.TotalBlocks, stored.NextFreeBlock, Header.TotalBlocks, Header.NextFreeBlock);
  return CheckBlocks(fc);
}

std::vector<std::string> CheckFileImage(const std::vector<uint8_t>& image) {
  FileCheck fc;
  if (image.size() % kBlockSize != 0)
    Problem(fc, "file: length %d is not a whole number of blocks", static_cast<int>(image.size()));
  // An incomplete last block is left out: 10000 bytes give blocks at 0 and 4096, and the last 1808
  // bytes are not examined.
  for (size_t off = 0; off + kBlockSize <= image.size(); off += kBlockSize)
    fc.blocks.emplace_back(image.begin() + static_cast<long>(off),
                           image.begin() + static_cast<long>(off + kBlockSize));
  return CheckBlocks(fc);
}

// A file that cannot be opened reads as an empty image and so gives the problem "file: no block
// 0".
std::vector<std::string> CheckDataFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CheckFileImage(image);
}

std::string ProblemsText(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

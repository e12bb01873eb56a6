// UTILFIX (Pass 3): the contents of records and the free chain.
//
// Every record that is not a component decides by its bytes whether it is a
// large object's table or a small object; a table keeps only the slots that
// name a component of its own (object 0, alone in its block, 4080 bytes, at
// home, claimed by no other table), packed to the front; the text of every
// sub-menu and document is brought into the form its readers expect.
// Finally the empty blocks are chained in ascending order.
//
// Promises: a text check never reads or writes outside the record it checks;
// a fix that concerns an earlier byte (a soft break before a component's
// end, the start of a cut-off menu entry) goes to the block that holds it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "store/disk_alloc.h"
#include "util/util.h"
#include "util/util_fix.h"

namespace {

enum PartLine : uint8_t { part_line = 0, part_name = 1, part_handle = 2, part_init = 3 };

// A place in the file: block and offset of one byte.
struct BytePlace {
  uint16_t block;
  uint16_t offset;
  bool set;
};

// The state of a text check, carried from component to component.
struct TextState {
  PartLine part_status;  // the part being read
  unsigned part_count;   // characters counted in it
  unsigned header_left;  // stream header bytes still to pass over
  BytePlace entry;       // first byte of the menu entry being read
  BytePlace soft_break;  // a 0xFF waiting for the 0x0A that must follow
};

constexpr unsigned kMaxNameChars = 76;    // longer stored names are cut
constexpr unsigned kLineLimit = 80;       // a document line reaching this is broken
constexpr unsigned kAddressLineLimit = 160;
constexpr unsigned kMaxTableSize = 64;    // 16 slots: the largest stream's table

void PutByteAt(BytePlace place, uint8_t value) {
  uint16_t current = B->num;
  ReadBlock(place.block);
  if (B->data[place.offset] != value) {
    B->data[place.offset] = value;
    B->Unsaved = yes;
  }
  ReadBlock(current);
}

void SetByte(unsigned off, uint8_t value) {
  if (B->data[off] == value) return;
  B->data[off] = value;
  B->Unsaved = yes;
}

// How much a byte looks like text: 2 for a letter or a blank, 1 for any
// other byte from 32 to 127, 0 otherwise.
struct CharTypes {
  uint8_t of[256];
  CharTypes() {
    for (unsigned c = 0; c < 256; c++)
      of[c] = static_cast<uint8_t>(((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') ? 2
                                   : (c >= 32 && c <= 127)                                        ? 1
                                                                                                   : 0);
  }
};
const CharTypes kCharTypes;
int CharPtype(uint8_t ch) { return kCharTypes.of[ch]; }

// The offset in B of the first byte `value` in [from, end), or end.  The
// checks look for the few bytes that matter with memchr rather than byte by
// byte: nearly every byte of a text is a plain character.
unsigned FirstByte(unsigned from, unsigned end, uint8_t value) {
  const void* p = std::memchr(B->data + from, value, end - from);
  return p ? static_cast<unsigned>(static_cast<const uint8_t*>(p) - B->data) : end;
}

// A sub-menu's bytes [off, off + len) of B.  True when the list's end was met.
bool CheckSubmenu(TextState& s, unsigned off, unsigned len, bool expect_terminator) {
  for (unsigned i = off; i < off + len; i++) {
    if (s.part_status == part_init) {
      s.part_status = part_handle;
      s.part_count = 0;
    }
    if (s.part_status == part_handle) {
      if (++s.part_count == 4) {
        s.part_status = part_name;
        s.part_count = 0;
      }
      continue;
    }
    if (s.part_count == 0) s.entry = BytePlace{B->num, static_cast<uint16_t>(i), true};
    uint8_t b = B->data[i];
    if (b == 0 && s.part_count > 0) {
      Found("Bad format in submenu %d.?? ", B->num);
      b = 0x0A;
    } else if (b == 0) {
      if (expect_terminator) return true;
      Found("Sub-menu termination error ");
      b = 0x0A;
    } else if (s.part_count >= kMaxNameChars) {
      b = 0x0A;
    }
    SetByte(i, b);
    if (b == 0x0A) {
      s.part_status = part_handle;
      s.part_count = 0;
    } else {
      s.part_count++;
    }
  }
  // An entry cut off by the end of the data: the list ends where it began.
  // (Data that ends right after an entry reads as the list's end already.)
  if (expect_terminator && s.entry.set && (s.part_status == part_handle || s.part_count > 0)) {
    Found("Submenu termination error ");
    PutByteAt(s.entry, 0);
  }
  return false;
}

// Where the plain text of a text's bytes in B stops at the latest: its
// first 0 and its first soft break at or after the byte being checked,
// each looked up again only once passed.  The check writes no 0 or 0xFF
// after the byte it is at, so a stop found stays one, or has become
// another byte, which only ends a plain stretch early.
struct PlainStops {
  bool found;     // looked up at least once
  unsigned zero;  // offset of the first 0 (the end when none)
  unsigned soft;  // offset of the first 0xFF (the end when none)
};

unsigned PlainEnd(PlainStops& stops, unsigned i, unsigned end) {
  if (!stops.found || stops.zero < i) stops.zero = FirstByte(i, end, 0);
  if (!stops.found || stops.soft < i) stops.soft = FirstByte(i, end, 0xFF);
  stops.found = true;
  return std::min(stops.zero, stops.soft);
}

// The plain lines of a text in B from byte i on, while no soft break waits
// and the stream header is behind: characters are counted, a line that
// reaches the limit is broken at the character that reaches it (as below),
// a line end starts the count again.  Returns the first byte that is
// neither (a 0 or a 0xFF), or end.
unsigned PassPlainLines(TextState& s, PlainStops& stops, unsigned i, unsigned end, unsigned limit) {
  unsigned plain_end = PlainEnd(stops, i, end);
  while (i < plain_end) {
    unsigned room = s.part_count < limit ? limit - s.part_count : 1;
    unsigned n = std::min(room, plain_end - i);
    unsigned line_end = FirstByte(i, i + n, 0x0A);
    if (line_end < i + n) {
      s.part_count = 0;
      i = line_end + 1;
    } else if (n == room) {
      i += n;
      Found("-");
      SetByte(i - 1, 0x0A);
      s.part_count = 0;
    } else {
      s.part_count += n;
      i += n;
    }
  }
  return i;
}

// A text's bytes [off, off + len) of B (documents, address cards, batch
// items).  True when its closing 0 was met.
bool CheckDocument(TextState& s, unsigned off, unsigned len, uint8_t type, bool expect_terminator) {
  unsigned limit = (type & 0x7F) == address ? kAddressLineLimit : kLineLimit;
  PlainStops stops{false, 0, 0};
  for (unsigned i = off; i < off + len; i++) {
    // The common case first: whole lines of characters.
    if (s.part_status != part_init && s.header_left == 0 && !s.soft_break.set) {
      i = PassPlainLines(s, stops, i, off + len, limit);
      if (i == off + len) break;
    }
    if (s.part_status == part_init) {
      s.part_status = part_line;
      s.part_count = 0;
      if (B->data[i] == 0x08) {
        s.header_left = 3;
        if (i + 1 < off + len) SetByte(i + 1, 2);  // the header's own length
      }
    }
    if (s.header_left > 0) {
      s.header_left--;
      continue;
    }
    uint8_t b = B->data[i];
    if (s.soft_break.set && b != 0x0A) PutByteAt(s.soft_break, ' ');
    s.soft_break.set = false;
    if (b == 0) {
      if (expect_terminator) return true;
      Found("<");
      b = 0x0A;
    }
    if (b != 0x0A && ++s.part_count >= limit) {
      Found("-");
      b = 0x0A;
    }
    if (b == 0x0A) s.part_count = 0;
    if (b == 0xFF) s.soft_break = BytePlace{B->num, static_cast<uint16_t>(i), true};
    SetByte(i, b);
  }
  if (expect_terminator) {
    if (s.soft_break.set) PutByteAt(s.soft_break, ' ');
    Found("/");
    if (len > 0) SetByte(off + len - 1, 0);
    // A soft break that the lost line end followed is a blank now.
    if (len > 1 && B->data[off + len - 2] == 0xFF) SetByte(off + len - 2, ' ');
  }
  return false;
}

bool CheckText(TextState& s, unsigned off, unsigned len, uint8_t type, bool expect_terminator) {
  if ((type & 0x7F) == sub_menu) return CheckSubmenu(s, off, len, expect_terminator);
  return CheckDocument(s, off, len, type, expect_terminator);
}

TextState NewText() { return TextState{part_init, 0, 0, {0, 0, false}, {0, 0, false}}; }

// Whether c can be a component of a table of this type; mends its type and
// clears its large flag.  B is left holding c's block.
bool ValidComponent(handle c, uint8_t type) {
  if (c.ob != 0 || c.block == 0 || c.block >= Header.TotalBlocks || ComponentUsed[c.block]) return false;
  ReadBlock(c.block);
  if (TableLength(B) != 1 || oboff(B, 0) == kFreeEntry || oboff(B, 0) < shome(B)) return false;
  unsigned e = oboff(B, 0);
  if (StoredSize(B, e) != kMaxSmallData) return false;
  SetByte(e, type);
  SetByte(e + 1, static_cast<uint8_t>(B->data[e + 1] & ~kLargeFlag));
  return true;
}

// The slots of the table at entry k of `block`: valid components packed
// to the front, their texts checked, each marked as reached component.
void CheckLargeTable(uint16_t block, unsigned k) {
  ReadBlock(block);
  unsigned v = oboff(B, k);
  uint8_t type = B->data[v];
  unsigned count = StoredSize(B, v) / 4;
  std::vector<handle> valid;
  for (unsigned l = 0; l < count; l++) {
    ReadBlock(block);
    handle c = GetHandle(B->data + oboff(B, k) + 4 + 4 * l);
    if (c.block == 0 && c.ob == 0) continue;  // an empty slot
    if (!ValidComponent(c, type)) {
      Found("Large Object component error: %d.%d ", c.block, c.ob);
      continue;
    }
    ComponentUsed[c.block] = 1;
    valid.push_back(c);
  }
  TextState s = NewText();
  for (size_t i = 0; i < valid.size(); i++) {
    ReadBlock(valid[i].block);
    unsigned e = oboff(B, 0);
    CheckText(s, e + 4, kMaxSmallData, type, i + 1 == valid.size());
    ReadBlock(valid[i].block);
    SetByte(oboff(B, 0) + 1, static_cast<uint8_t>(B->data[oboff(B, 0) + 1] | kMarkReached | kMarkComponent));
  }
  ReadBlock(block);
  v = oboff(B, k);
  for (unsigned l = 0; l < count; l++) {
    handle c = l < valid.size() ? valid[l] : null_handle;
    if (!SameHandle(GetHandle(B->data + v + 4 + 4 * l), c) || GetHandle(B->data + v + 4 + 4 * l).ob != c.ob) {
      PutHandle(B->data + v + 4 + 4 * l, c);
      B->Unsaved = yes;
    }
  }
  if (valid.empty()) {  // nothing left to stream: an empty small object
    SetByte(v + 1, static_cast<uint8_t>(B->data[v + 1] & ~kLargeFlag));
    std::memset(B->data + v + 4, 0, StoredSize(B, v));
  }
}

// The owner of the record at entry k of B: itself at home, or the object
// the back pointer of an away record names.
handle OwnerOf(unsigned k) {
  unsigned v = oboff(B, k);
  if (v >= shome(B)) return handle{static_cast<uint16_t>(k), B->num};
  return GetHandle(B->data + v - 4);
}

// Whether block n holds nothing but one 4080-byte record at home: what a
// component's block looks like.  B is left holding some block.
bool LooksLikeComponentBlock(uint16_t n) {
  if (n == 0 || n >= Header.TotalBlocks) return false;
  ReadBlock(n);
  unsigned e = oboff(B, 0);
  return TableLength(B) == 1 && e != kFreeEntry && e >= shome(B) && StoredSize(B, e) == kMaxSmallData;
}

// Whether the record at entry k of `block` is a table.  Besides the scores
// by flag, size and handle-like groups against the score by text, a record
// every slot of which is empty or names a block that holds a component
// (and at least one does) scores 20 more as a table: a table of two slots
// looks too little like handles otherwise.
bool TakenAsLarge(uint16_t block, unsigned k) {
  unsigned v = oboff(B, k);
  uint8_t flag = B->data[v + 1];
  unsigned size = StoredSize(B, v);
  const uint8_t* d = B->data + v + 4;  // read before any other block is
  // A table has a whole number of slots; a small object can only become
  // one with slots naming components (below), so at most 16.
  if (size % 4 != 0 || (!(flag & kLargeFlag) && size > kMaxTableSize)) return false;
  int large = ((flag & kLargeFlag) ? 10 : 0) + (size % 4 == 0 ? 5 : 0);
  bool names_a_block = false;
  for (unsigned i = 0; i + 4 <= size; i += 4) {
    if (GetU16(&d[i]) != 0 || GetU16(&d[i + 2]) >= Header.TotalBlocks) continue;
    large += 4;
    names_a_block = names_a_block || GetU16(&d[i + 2]) != 0;
  }
  int small = (flag & kLargeFlag) ? 0 : 15;
  for (unsigned i = 0; i < size; i++) small += CharPtype(d[i]);
  // A table names at least one block: zeros alone are no table.
  if (size % 4 != 0 || !names_a_block) return false;
  uint8_t slots[kMaxTableSize];
  bool all = size <= kMaxTableSize, any = false;
  if (all) std::memcpy(slots, d, size);
  for (unsigned i = 0; i + 4 <= size && all; i += 4) {
    handle c = GetHandle(&slots[i]);
    if (c.block == 0 && c.ob == 0) continue;
    all = c.ob == 0 && LooksLikeComponentBlock(c.block);
    any = true;
  }
  ReadBlock(block);
  bool components = all && any;
  if (components) large += 20;
  // A small object becomes a table only on that evidence: the text checks
  // change bytes of small objects, and a second repair must come to the
  // same verdict.
  if (!(flag & kLargeFlag) && !components) return false;
  return large > small;
}

void CheckRecordContents(uint16_t block, unsigned k);

// The record at entry k of block: its flag, its table or its text; the
// object it belongs to is noted as mended when anything was found.
void CheckRecord(uint16_t block, unsigned k) {
  unsigned long before = FindingCount;
  handle owner = OwnerOf(k);
  CheckRecordContents(block, k);
  if (FindingCount != before) NoteMended(owner);
}

void CheckRecordContents(uint16_t block, unsigned k) {
  unsigned v = oboff(B, k);
  uint8_t type = B->data[v], flag = B->data[v + 1];
  handle owner = OwnerOf(k);
  if (StoredSize(B, v) == kMaxSmallData) {  // a component (or a full small object)
    if (flag & kLargeFlag) {
      Found("Large/Small error ");
      SetObjectHead(owner, type, static_cast<uint8_t>(flag & ~kLargeFlag));
    }
    return;
  }
  bool large = TakenAsLarge(block, k);
  ReadBlock(block);
  v = oboff(B, k);
  uint8_t new_type = ValidType(type) ? type : static_cast<uint8_t>(document);
  uint8_t new_flag = large ? (flag | kLargeFlag) : (flag & ~kLargeFlag);
  if (large != ((flag & kLargeFlag) != 0)) Found("Large/Small error ");
  if (new_type != type) Found("Invalid type");
  if (new_type != type || new_flag != flag) SetObjectHead(owner, new_type, new_flag);
  ReadBlock(block);
  v = oboff(B, k);
  if (large) {
    CheckLargeTable(block, k);
  } else {
    TextState s = NewText();
    CheckText(s, v + 4, StoredSize(B, v), new_type, true);
  }
}

// Trailing free entries beyond one go from a table without away headers;
// all of them when no entry is in use (the block is then empty).
void TrimTable() {
  unsigned n = TableLength(B);
  if (sfree(B) != 10 + 2 * n) return;
  int last = -1;
  for (unsigned k = 0; k < n; k++)
    if (oboff(B, k) != kFreeEntry) last = static_cast<int>(k);
  unsigned keep = last < 0 ? 1 : std::min(n, static_cast<unsigned>(last) + 2);
  if (keep >= n || n == 0) return;
  MendedSilently();
  SetBlockWord(B, kTableOffset + 2 * keep, 0);
  SetBlockWord(B, kOffSfree, static_cast<uint16_t>(10 + 2 * keep));
  CheckLenFree();
  B->Unsaved = yes;
}

void Pass3Block(uint16_t block) {
  ReadBlock(block);
  TrimTable();
  if (BlockIsEmpty(B)) return;
  for (unsigned k = 0; k < kMaxObjects; k++) {
    ReadBlock(block);
    if (k >= TableLength(B)) break;
    uint16_t v = oboff(B, k);
    if (v == kFreeEntry || (block == 0 && k == 0) || v < sfree(B)) continue;
    CheckRecord(block, k);
  }
  NoteUnreached(block);
}

}  // namespace

std::vector<uint32_t> Unreached;

void NoteUnreached(uint16_t block) {
  ReadBlock(block);
  uint32_t mask = 0;
  unsigned n = TableLength(B);
  for (unsigned k = 0; k < n; k++) {
    uint16_t v = oboff(B, k);
    if (v == kFreeEntry || (block == 0 && k == 0) || (v >= sfree(B) && v < shome(B))) continue;
    if (v + 1u < kBlockSize && !(B->data[v + 1] & kMarkReached)) mask |= 1u << k;
  }
  if (block < Unreached.size()) Unreached[block] = mask;
}

bool BlockIsEmpty(const Block_type* b) {
  return b->num != 0 && sfree(b) == 12 && lfree(b) == kEmptyLfree && saway(b) == kBlockSize &&
         shome(b) == kBlockSize && oboff(b, 0) == kFreeEntry && oboff(b, 1) == 0;
}

bool StoreChangedBlocks = false;

void RebuildFreeChain(bool every_table) {
  ReadBlock(0);
  if (every_table) TrimTable();
  std::vector<uint16_t> empty;
  for (unsigned b = 1; b < Header.TotalBlocks; b++) {
    if (!every_table && b < LargestFreeSize && LargestFree[b] != 0xFF) continue;
    ReadBlock(static_cast<uint16_t>(b));
    TrimTable();
    if (BlockIsEmpty(B)) empty.push_back(static_cast<uint16_t>(b));
  }
  for (size_t i = 0; i < empty.size(); i++) {
    ReadBlock(empty[i]);
    uint16_t next = i + 1 < empty.size() ? empty[i + 1] : 0;
    if (BlockWord(B, kOffChainLink) != next) {
      SetBlockWord(B, kOffChainLink, next);
      B->Unsaved = yes;
    }
  }
  Header.NextFreeBlock = empty.empty() ? 0 : empty[0];
  SaveHeader();
}

void Pass3() {
  std::fputs("\n\nPass 3: ", util_out);
  // 1: the root is a sub-menu.
  unsigned root;
  if (LocateFixedRecord(handle{1, 0}, &root) && B->data[root] != sub_menu) {
    Found("Root was not sub-menu! ");
    SetObjectHead(handle{1, 0}, sub_menu, B->data[root + 1]);
  }
  ComponentUsed.assign(Header.TotalBlocks, 0);
  Unreached.assign(Header.TotalBlocks, 0);
  // 2-3: every block, then the chain of the empty ones.
  for (unsigned b = 0; b < Header.TotalBlocks; b++) Pass3Block(static_cast<uint16_t>(b));
  RebuildFreeChain();
  Err("\n");
}

// UTILFIX (Pass 1): the layout of every block, rebuilt from evidence.
//
// Owns the working values of the block being repaired, the one in B: its
// table as slots, the four words of its head as the evidence decides them,
// and how strongly the evidence says an item starts at each offset.  They
// live only while Pass1Block works on that block; WriteBack puts them into
// its head and table.  Pass1 runs Pass1Block on every block in ascending
// order and notes which blocks hold away items (HoldsAwayItems, for Pass 2).
//
// Promises: afterwards every block has the shape the block self-test checks
// (assertion UTILFIX 1), its records sized up to the next item, and its
// repair marks cleared; a block whose head and table agree with its
// contents changes in its flags at most.
#include <algorithm>
#include <cstring>

#include "store/disk_alloc.h"
#include "store/services.h"
#include "store/test_block.h"
#include "util/util.h"
#include "util/util_fix.h"

namespace {

// Consistency checks of this file (assertion "UTILFIX").
constexpr int kCheckRepairedShape = 1;  // a repaired block passes the block self-test

// ---- the working values of the block being repaired -------------------------

// What the evidence says of the block in B, from ReadTable until WriteBack
// puts it into the block's head and table; nothing outside Pass 1 reads them.
uint16_t free_offset, free_len, away_offset, home_offset;  // sfree, lfree, saway, shome
uint16_t header_offset;                                    // 10 + 2n: just past the table
int16_t start[kBlockSize];  // how strongly the evidence says an item starts here

// The table of the block being repaired.
struct Slot {
  uint16_t value;    // offset (working value)
  bool invalid;      // the stored value could not be an offset
  bool definite;     // the evidence supports it
  bool away;         // taken for an away record (value is its type byte)
};
Slot slot[kMaxObjects];
unsigned slots;           // entries before the terminator
bool table_extended;      // a damaged terminator was passed over

bool Usable(const Slot& s) { return !s.invalid && s.value != kFreeEntry; }

uint16_t WordAt(unsigned off) { return off + 1 < kBlockSize ? GetU16(B->data + off) : 0; }

void Score(unsigned off, int points) {
  if (off < kBlockSize) start[off] = static_cast<int16_t>(start[off] + points);
}

// Whether an away header could start at p: a table entry names it and it
// holds a type and a location inside the file.
bool LooksLikeHeader(unsigned p) {
  if (p + kAwayHeaderSize > AreaEnd(B->num)) return false;
  bool named = false;
  for (unsigned k = 0; k < slots; k++) named = named || (Usable(slot[k]) && slot[k].value == p);
  return named && ValidType(B->data[p]) && WordAt(p + 4) < kMaxObjects &&
         WordAt(p + 6) < Header.TotalBlocks;
}

// ---- Pass 1, steps 1-5: the table and the evidence -------------------------

void ReadTable() {
  uint16_t block = B->num;
  slots = 0;
  table_extended = false;
  // An entry lying where the lowest record an earlier entry names (one
  // with a valid type and a size that fits the block) leaves no room for it
  // and a terminator is the terminator itself, damaged: the table ends
  // there, and the record's bytes after it are not read as entries.
  unsigned lowest = kBlockSize;
  while (slots < kMaxObjects && oboff(B, slots) != 0) {
    if (12 + 2 * slots > lowest) break;
    uint16_t v = oboff(B, slots);
    if (v >= 12 && v <= 4090 && !(block == 0 && slots == 0) && ValidType(B->data[v]) &&
        WordAt(v + 2) >= 4 && v + 4u + WordAt(v + 2) <= AreaEnd(block))
      lowest = std::min<unsigned>(lowest, v);
    slot[slots] = Slot{v, false, false, false};
    slots++;
  }
  if (block == 0 && slots == 0) slots = 1;
  if (block == 0) slot[0] = Slot{kHeaderOffset, false, true, false};
  for (unsigned k = 0; k < slots; k++) {
    uint16_t v = slot[k].value;
    if (block == 0 && k == 0) continue;
    if (v == kFreeEntry) continue;
    if (v < 12) {
      slot[k].invalid = true;
      Found("Low offset in %d ", block);
    } else if (v > 4090) {
      slot[k].invalid = true;
      Found("High offset in %d ", block);
    }
  }
}

// sfree: the end of the run of things that look like away headers from
// just past the table, unless the head's own sfree lies on that run, or
// beyond it with only header-like entries in between (a header whose
// entry was lost leaves a hole in the run).
void ChooseFreeOffset() {
  header_offset = static_cast<uint16_t>(10 + 2 * slots);
  unsigned chain_end = header_offset;
  while (LooksLikeHeader(chain_end)) chain_end += kAwayHeaderSize;
  unsigned stored = sfree(B);
  free_offset = static_cast<uint16_t>(chain_end);
  bool on_grid = stored >= header_offset && stored <= AreaEnd(B->num) &&
                 (stored - header_offset) % kAwayHeaderSize == 0;
  if (!on_grid) return;
  bool only_headers = true;
  for (unsigned k = 0; k < slots; k++) {
    unsigned v = slot[k].value;
    if (Usable(slot[k]) && v >= chain_end && v < stored)
      only_headers = only_headers && (v - header_offset) % kAwayHeaderSize == 0 && LooksLikeHeader(v);
  }
  if (stored <= chain_end || only_headers) free_offset = static_cast<uint16_t>(stored);
}

// The bytes ValidType accepts, looked up for every offset of a block that
// is weighed.
struct TypeBytes {
  bool valid[256];
  TypeBytes() {
    for (unsigned c = 0; c < 256; c++) valid[c] = ValidType(static_cast<uint8_t>(c));
  }
};
const TypeBytes kTypeBytes;

// Whether the 4 bytes before a record at v can be an away record's back
// pointer: the handle of an object of another block (one the file may have
// lost at its end).
bool LooksLikeBackPointer(unsigned v) {
  handle back = GetHandle(B->data + v - 4);
  return back.ob < kMaxObjects && back.block != B->num && !IsNullHandle(back);
}

// Where the home area starts by the block's contents, whatever its head
// says: the offset from which on the records are at home (those below are
// away records).  The records (entries at or above sfree that do not run
// into the next entry's offset) in ascending order are split into the away
// records below and the home records above, the split where the most
// items end exactly where the next begins (an away record begins with its
// back pointer, 4 bytes before its entry) and the most away records have a
// back pointer that can be one; the head's saway and shome count where
// they agree.
unsigned HomeByContents() {
  unsigned all[kMaxObjects] = {}, count = 0;
  for (unsigned k = 0; k < slots; k++) {
    unsigned v = slot[k].value;
    if (Usable(slot[k]) && v >= free_offset && v >= 12 && v + 4 <= AreaEnd(B->num)) all[count++] = v;
  }
  std::sort(all, all + count);
  unsigned area_end = AreaEnd(B->num);
  unsigned value[kMaxObjects] = {}, n = 0;
  for (unsigned i = 0; i < count; i++)
    if (all[i] + 4u + WordAt(all[i] + 2) <= (i + 1 < count ? all[i + 1] : area_end)) value[n++] = all[i];
  if (n == 0) return home_offset;
  int best_score = 0;
  unsigned best = n + 1;
  for (unsigned split = 0; split <= n; split++) {
    if (split > 0 && value[split - 1] < free_offset + 4u) continue;  // no room for a back pointer
    int score = 0;
    for (unsigned i = 0; i < n; i++) {
      unsigned end = value[i] + 4u + WordAt(value[i] + 2);
      unsigned next = i + 1 == n ? area_end : (i + 1 < split ? value[i + 1] - 4 : value[i + 1]);
      if (end == next) score += 2;
      if (i < split) score += LooksLikeBackPointer(value[i]) ? 1 : -1;
    }
    // The head's saway and shome where this split puts the areas' starts.
    if (away_offset == (split > 0 ? value[0] - 4 : value[0])) score += 1;
    if (home_offset == (split < n ? value[split] : area_end)) score += 1;
    if (best > n || score > best_score) {
      best_score = score;
      best = split;
    }
  }
  if (best > n) return home_offset;
  return best == 0 ? 0 : value[best - 1] + 1;
}

// Steps 1-4: the scores of every offset of the block.
void ScoreBlock() {
  std::memset(start, 0, sizeof start);
  for (unsigned k = 0; k < slots; k++)
    if (Usable(slot[k])) Score(slot[k].value, 1);
  // 2: follow-on evidence.
  for (unsigned k = 0; k < slots; k++) {
    if (!Usable(slot[k])) continue;
    unsigned v = slot[k].value;
    if (v >= free_offset)
      Score(v + 4 + WordAt(v + 2), 2);
    else
      Score(v + kAwayHeaderSize, 2);
  }
  Score(away_offset, 2);
  Score(home_offset, 2);
  Score(header_offset, 2);
  // 3: pattern evidence (a size word must lie inside the block).
  const uint8_t* d = B->data;
  for (unsigned v = 8; v + 3 < kBlockSize; v++) {
    if (!kTypeBytes.valid[d[v]]) continue;
    unsigned size = d[v + 2] | (d[v + 3] << 8);
    if (size >= 4 && size < kBlockSize) start[v] = static_cast<int16_t>(start[v] + 2);
  }
  // 4: home or away, by where the contents say the home area starts.
  unsigned home = HomeByContents();
  for (unsigned k = 0; k < slots; k++) {
    if (!Usable(slot[k])) continue;
    unsigned v = slot[k].value;
    int home_or_away = (v >= home ? 2 : -2) + start[v] - start[v - 4];
    slot[k].away = false;
    if (home_or_away < 0) {
      slot[k].away = v >= free_offset;
      start[v] = static_cast<int16_t>(start[v] + start[v - 4]);
      start[v - 4] = 0;
    }
  }
  // 4a: a record that ends where another entry's item or the block ends
  // is itself supported (so one damaged size does not cost its neighbour).
  for (unsigned k = 0; k < slots; k++) {
    if (!Usable(slot[k]) || slot[k].value < free_offset) continue;
    unsigned end = slot[k].value + 4u + WordAt(slot[k].value + 2);
    bool meets = end == kBlockSize || end == AreaEnd(B->num);
    for (unsigned j = 0; j < slots && !meets; j++)
      meets = j != k && Usable(slot[j]) && (slot[j].value == end || slot[j].value == end + 4);
    if (meets) Score(slot[k].value, 2);
  }
}

// Step 5: a terminator with no evidence after it while the head says the
// table reaches further may be a damaged entry.  The table is extended over
// the following slots while each is free or names an offset with a score
// of at least 4, up to a 0; the old terminator slot becomes an invalid
// entry, which the selection may give to an item nobody names.
void PassDamagedTerminator() {
  if (start[header_offset] > 2 || header_offset == free_offset || slots >= kMaxObjects) return;
  unsigned t = slots + 1;
  bool any = false;
  for (; t < kMaxObjects; t++) {
    uint16_t w = oboff(B, t);
    if (w == 0) break;
    bool scored = w >= 12 && w <= 4090 && (start[w] >= 4 || start[w - 4] >= 4);
    if (w != kFreeEntry && !scored) return;
    any = any || w != kFreeEntry;
  }
  if (!any || t >= kMaxObjects) return;
  unsigned old_end = slots;
  for (unsigned k = slots; k < t; k++) slot[k] = Slot{oboff(B, k), false, false, false};
  slot[old_end] = Slot{0, true, false, false};
  slots = t;
  table_extended = true;
  B->Unsaved = yes;
  ChooseFreeOffset();
  ScoreBlock();
}

// ---- Pass 1, steps 6-7: which entries stay ----------------------------------

int MatchAt(unsigned p) {
  for (unsigned k = 0; k < slots; k++)
    if (Usable(slot[k]) && !slot[k].definite && slot[k].value == p) return static_cast<int>(k);
  for (unsigned k = 0; k < slots; k++) {
    if (slot[k].invalid && !slot[k].definite) {
      slot[k] = Slot{static_cast<uint16_t>(p), false, false, false};
      return static_cast<int>(k);
    }
  }
  return -1;
}

void SelectEntries() {
  if (B->num == 0)  // nothing starts inside the header
    for (unsigned p = kHeaderOffset - 7; p < kBlockSize; p++) start[p] = 0;
  // The offsets that can reach the lowest threshold, in ascending order
  // (scores only ever go down from here).
  static uint16_t candidates[kBlockSize];
  unsigned count = 0;
  for (unsigned p = header_offset; p <= 4088; p++)
    if (start[p] >= 5) candidates[count++] = static_cast<uint16_t>(p);
  for (int threshold = 10; threshold >= 5; threshold--) {
    for (unsigned i = 0; i < count; i++) {
      unsigned p = candidates[i];
      if (start[p] < threshold) continue;
      int k = MatchAt(p);
      start[p] = 0;
      if (k < 0) continue;
      slot[k].definite = true;
      for (unsigned q = p >= 7 ? p - 7 : 0; q <= p + 7 && q < kBlockSize; q++) start[q] = 0;
    }
  }
  for (unsigned k = 0; k < slots; k++) {
    if (B->num == 0 && k == 0) continue;
    if (slot[k].invalid || !slot[k].definite) slot[k] = Slot{kFreeEntry, false, false, false};
  }
}

// ---- Pass 1, steps 8-14: the layout -----------------------------------------

bool IsHeaderItem(unsigned k) { return B->num == 0 && k == 0; }
bool IsRecord(unsigned k) { return Usable(slot[k]) && slot[k].value >= free_offset; }
unsigned ItemStart(unsigned k) { return slot[k].away ? slot[k].value - 4u : slot[k].value; }

void Free(unsigned k) { slot[k] = Slot{kFreeEntry, false, false, false}; }

// Step 10: the away headers run from just past the table; an entry below
// sfree that is not on that run becomes free.
uint16_t ChainOfHeaders() {
  unsigned p = header_offset;
  for (;;) {
    bool found = false;
    for (unsigned k = 0; k < slots; k++)
      found = found || (Usable(slot[k]) && slot[k].value == p && p < free_offset);
    if (!found) break;
    p += kAwayHeaderSize;
  }
  for (unsigned k = 0; k < slots; k++)
    if (Usable(slot[k]) && slot[k].value < free_offset &&
        (slot[k].value >= p || (slot[k].value - header_offset) % kAwayHeaderSize != 0))
      Free(k);
  return static_cast<uint16_t>(p);
}

// Steps 8-9 and the areas by position: the highest entry taken for an away
// record marks the end of the away area; entries below it are away records,
// the others home records.  An away record whose back pointer would reach
// into the low region becomes free, and the areas are worked out again.
void ChooseAreas(uint16_t new_free) {
  for (bool again = true; again;) {
    again = false;
    int highest_away = -1;
    for (unsigned k = 0; k < slots; k++)
      if (IsRecord(k) && !IsHeaderItem(k) && slot[k].away)
        highest_away = std::max(highest_away, static_cast<int>(slot[k].value));
    unsigned home = kBlockSize;
    for (unsigned k = 0; k < slots; k++)
      if (IsRecord(k) && static_cast<int>(slot[k].value) > highest_away)
        home = std::min<unsigned>(home, slot[k].value);
    for (unsigned k = 0; k < slots; k++) {
      if (!IsRecord(k)) continue;
      slot[k].away = !IsHeaderItem(k) && slot[k].value < home;
      if (slot[k].away && slot[k].value < new_free + 4u) {
        Free(k);
        again = true;
      }
    }
  }
}

// Step 14: each record reaches up to the next item (or the block's end);
// one without room for its head and 4 data bytes, or whose size word is
// below 4, becomes free.
void SizeRecords() {
  unsigned order[kMaxObjects];
  unsigned count = 0;
  for (unsigned k = 0; k < slots; k++)
    if (IsRecord(k)) order[count++] = k;
  std::sort(order, order + count, [](unsigned a, unsigned b) { return ItemStart(a) > ItemStart(b); });
  unsigned next_start = kBlockSize;
  for (unsigned i = 0; i < count; i++) {
    unsigned k = order[i];
    if (IsHeaderItem(k)) {
      next_start = kHeaderOffset;
      continue;
    }
    unsigned v = slot[k].value;
    unsigned room = next_start > v ? next_start - v : 0;
    if (room < 8) {
      Free(k);
      continue;
    }
    uint16_t size = WordAt(v + 2);
    if (size < 4) {
      Found("Too small ");
      Free(k);
      continue;
    }
    if (size != room - 4) {
      Found("Size adjusted ");
      PutU16(B->data + v + 2, static_cast<uint16_t>(room - 4));
      NoteMended(slot[k].away ? GetHandle(B->data + v - 4) : handle{static_cast<uint16_t>(k), B->num});
    }
    next_start = ItemStart(k);
  }
}

// Trailing free entries beyond one are dropped (as deleting does), all of
// them when no entry is in use.  Returns the new length.
unsigned TrimmedLength(const uint16_t* value, unsigned n) {
  int last = -1;
  for (unsigned k = 0; k < n; k++)
    if (value[k] != kFreeEntry) last = static_cast<int>(k);
  if (last < 0) return 1;
  return std::min(n, static_cast<unsigned>(last) + 2);
}

uint16_t RuleOfLfree(unsigned gap, unsigned n, bool free_number) {
  if (free_number) return static_cast<uint16_t>(gap);
  if (n == kMaxObjects || gap < 2) return 0;
  return static_cast<uint16_t>(gap - 2);
}

// Steps 8-15: the areas, the sizes, the head and the table written back.
void LayOutBlock() {
  uint16_t block = B->num;
  uint16_t new_free = ChainOfHeaders();
  if (new_free != sfree(B)) Found("Free offset in %d ", block);
  free_offset = new_free;
  ChooseAreas(new_free);
  SizeRecords();
  unsigned low = AreaEnd(block), home = block == 0 ? kHeaderOffset : kBlockSize;
  for (unsigned k = 0; k < slots; k++) {
    if (!IsRecord(k)) continue;
    low = std::min(low, ItemStart(k));
    if (!slot[k].away) home = std::min<unsigned>(home, slot[k].value);
  }
  if (low != away_offset) Found("Away offset in %d ", block);
  if (home != home_offset) Found("Home offset in %d ", block);
  away_offset = static_cast<uint16_t>(low);
  home_offset = static_cast<uint16_t>(home);
  // 12: a shorter table when there are no away headers.
  bool shrunk = false;
  if (free_offset == header_offset) {
    uint16_t values[kMaxObjects];
    for (unsigned k = 0; k < slots; k++) values[k] = slot[k].value;
    unsigned n = TrimmedLength(values, slots);
    if (n < slots) {
      slots = n;
      free_offset = header_offset = static_cast<uint16_t>(10 + 2 * n);
      shrunk = true;
      Found("Optimising Ob-table");
    }
  }
  // 13: lfree.
  bool free_number = false;
  for (unsigned k = 0; k < slots; k++) free_number = free_number || slot[k].value == kFreeEntry;
  uint16_t rule = RuleOfLfree(away_offset - free_offset, slots, free_number);
  if (rule != free_len && !shrunk) Found("Len free in %d ", block);
  free_len = rule;
}

// Step 15: the head, the table with its terminator, the marks cleared
// (and flag bits 3-6, which are always 0).
void WriteBack() {
  SetBlockWord(B, kOffSfree, free_offset);
  SetBlockWord(B, kOffLfree, free_len);
  SetBlockWord(B, kOffSaway, away_offset);
  SetBlockWord(B, kOffShome, home_offset);
  for (unsigned k = 0; k <= slots && k <= kMaxObjects; k++) {
    uint16_t value = k < slots ? slot[k].value : 0;
    if (oboff(B, k) != value) {
      Found("Bad offset ");
      SetBlockWord(B, kTableOffset + 2 * k, value);
    }
  }
  for (unsigned k = 0; k < slots; k++)
    if (slot[k].value != kFreeEntry && !IsHeaderItem(k))
      B->data[slot[k].value + 1] = static_cast<uint8_t>(B->data[slot[k].value + 1] & kLargeFlag);
}

void ReportShape(void* failed, int, uint16_t) { *static_cast<bool*>(failed) = true; }

}  // namespace

namespace {

// Whether block B has the shape already: it passes the block self-test,
// every record has at least 4 data bytes and lies wholly in its area (an
// away record below shome: a damaged shome can cut one in two), block 0
// has its header at 4064 and nothing over it, and a table without away
// headers has no trailing free entries beyond one.  Such a block keeps its
// layout: weighing the evidence would find nothing in it.
bool AlreadySound() {
  bool failed = false;
  CheckBlockShape(B->data, B->num, ReportShape, &failed);
  unsigned n = TableLength(B);
  if (failed || n == 0) return false;
  if (B->num == 0 && (oboff(B, 0) != kHeaderOffset || shome(B) > kHeaderOffset)) return false;
  uint16_t values[kMaxObjects];
  for (unsigned k = 0; k < n; k++) values[k] = oboff(B, k);
  if (sfree(B) == 10 + 2 * n && TrimmedLength(values, n) != n) return false;
  for (unsigned k = 0; k < n; k++) {
    unsigned e = values[k];
    if (e == kFreeEntry || IsHeaderItem(k) || e < sfree(B)) continue;
    if (StoredSize(B, e) < 4 || e + 4u + StoredSize(B, e) > AreaEnd(B->num)) return false;
    if (ClassifyEntry(B, k) == entry_bad) return false;
  }
  return true;
}

// Clears the repair marks (and flag bits 3-6) of every item of B; true
// when a flag changed.
bool ClearMarks() {
  unsigned n = TableLength(B);
  bool changed = false;
  for (unsigned k = 0; k < n; k++) {
    unsigned e = oboff(B, k);
    if (e == kFreeEntry || IsHeaderItem(k)) continue;
    uint8_t cleared = static_cast<uint8_t>(B->data[e + 1] & kLargeFlag);
    changed = changed || cleared != B->data[e + 1];
    if (B->data[e + 1] & 0x78) MendedSilently();  // bits 3-6 are always 0
    B->data[e + 1] = cleared;
  }
  return changed;
}

}  // namespace

void Pass1Block() {
  // A sound block changes in its flags at most: no copy to compare with.
  if (AlreadySound()) {
    if (ClearMarks()) B->Unsaved = yes;
    return;
  }
  uint8_t before[kBlockSize];
  std::memcpy(before, B->data, kBlockSize);
  boolean was_unsaved = B->Unsaved;
  // 1-5: the table, the head's working values, the evidence.
  ReadTable();
  free_len = lfree(B);
  away_offset = saway(B);
  home_offset = shome(B);
  ChooseFreeOffset();
  ScoreBlock();
  PassDamagedTerminator();
  // 6-7, 8-15.
  SelectEntries();
  LayOutBlock();
  WriteBack();
  B->Unsaved = (was_unsaved || std::memcmp(before, B->data, kBlockSize) != 0) ? yes : no;
  bool failed = false;
  CheckBlockShape(B->data, B->num, ReportShape, &failed);
  assertion(!failed, "UTILFIX", kCheckRepairedShape);
}

std::vector<bool> HoldsAwayItems;

void Pass1() {
  std::fputs("\n\nPass 1: ", util_out);
  HoldsAwayItems.assign(Header.TotalBlocks, true);
  for (unsigned b = 0; b < Header.TotalBlocks; b++) {
    ReadBlock(static_cast<uint16_t>(b));
    Pass1Block();
    HoldsAwayItems[b] = sfree(B) != StartOfHeaders(B) || saway(B) != shome(B);
  }
  Err("\n");
}


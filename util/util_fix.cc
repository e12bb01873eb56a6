// UTILFIX: repair of a damaged data file in place (ZUB_UTIL /fix).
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
//     at a time (WorkOnTheCopy): the damaged file is never written, and the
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
#include "store/test_block.h"
#include "store/undo.h"
#include "util/util.h"

uint16_t NewHeaderBlock = 0;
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
  Err("%s", text);
  FindingCount++;
}

void MendedSilently() { FindingCount++; }

void NoteMended(handle h) {
  if (IsNullHandle(h) || h.block >= Header.TotalBlocks) return;
  MendedItems.emplace(ItemKey(h), std::string());
}
handle UnreachableMenu = null_handle;
std::vector<handle> Unreachable;
char item_name[80];
std::vector<uint8_t> ComponentUsed;

// Working values of Pass 1 for the block being repaired.
uint16_t free_offset, free_len, away_offset, home_offset;  // sfree, lfree, saway, shome
uint16_t header_offset;                                    // 10 + 2n
int16_t start[kBlockSize];  // how strongly the evidence says an item starts here

namespace {

// Consistency checks of this file (assertion "UTILFIX").
constexpr int kCheckRepairedShape = 1;  // a repaired block passes the block self-test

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

bool ValidType(uint8_t type) {
  uint8_t t = type & 0x7F;
  return t == sub_menu || t == document || t == address || t == batch_file;
}

uint16_t EntryOf(unsigned ob) {
  if (ob >= TableLength(B)) return kFreeEntry;
  return oboff(B, ob);
}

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

bool LocateFixedRecord(handle h, unsigned* offset) {
  h = Unlinked(h);
  if (h.block >= Header.TotalBlocks || h.ob >= kMaxObjects || IsNullHandle(h)) return false;
  ReadBlock(h.block);
  uint16_t e = EntryOf(h.ob);
  if (e == kFreeEntry) return false;
  if (e >= shome(B)) {
    *offset = e;
    return true;
  }
  if (e >= sfree(B)) return false;  // a record kept here for another block
  handle away = GetHandle(B->data + e + 4);
  if (away.block >= Header.TotalBlocks) return false;
  ReadBlock(away.block);
  e = EntryOf(away.ob);
  if (e == kFreeEntry || e < sfree(B) || e >= shome(B)) return false;
  *offset = e;
  return true;
}

void SetObjectHead(handle h, uint8_t type, uint8_t flag) {
  h = Unlinked(h);
  if (h.block >= Header.TotalBlocks) return;
  ReadBlock(h.block);
  uint16_t e = EntryOf(h.ob);
  if (e == kFreeEntry) return;
  if (B->data[e] != type || B->data[e + 1] != flag) {
    B->data[e] = type;
    B->data[e + 1] = flag;
    B->Unsaved = yes;
  }
  if (e >= sfree(B)) return;
  unsigned re;
  if (LocateFixedRecord(h, &re) && (B->data[re] != type || B->data[re + 1] != flag)) {
    B->data[re] = type;
    B->data[re + 1] = flag;
    B->Unsaved = yes;
  }
}

// ---- Pass 2 ----------------------------------------------------------------------

namespace {

// The other end of h: with should_be_header, the location an away header
// h names; otherwise the back pointer of the away record h.  Null when h
// is no such thing.  B holds the block it held before.
handle CheckOutHandle(handle h, bool should_be_header) {
  if (h.block >= Header.TotalBlocks || h.ob >= kMaxObjects || IsNullHandle(h)) return null_handle;
  uint16_t current = B->num;
  ReadBlock(h.block);
  handle result = null_handle;
  uint16_t e = EntryOf(h.ob);
  if (e != kFreeEntry && !(h.block == 0 && h.ob == 0)) {
    if (should_be_header && e < sfree(B))
      result = GetHandle(B->data + e + 4);
    else if (!should_be_header && e >= sfree(B) && e < shome(B))
      result = GetHandle(B->data + e - 4);
  }
  ReadBlock(current);
  return result;
}

void DeleteHeader(unsigned k) { ShuffleBlock(Sh_DeleteAwayHeader, static_cast<uint16_t>(k), 0); }

// The first empty block above `after` (0 when there is none).
uint16_t NextFreeBlock(uint16_t after) {
  for (unsigned b = after + 1u; b < Header.TotalBlocks; b++)
    if (b < LargestFreeSize && LargestFree[b] == 0xFF) return static_cast<uint16_t>(b);
  return 0;
}

bool HasHeaderRoom(uint16_t block) {
  ReadBlock(block);
  return RuleRoom(B) >= kAwayHeaderSize;
}

// The block for a new away header, in B: the one used last while it has
// room, else the next empty block, else block 0, else a new block at the
// end of the file.
void ChooseHeaderBlock() {
  if (NewHeaderBlock != 0 && HasHeaderRoom(NewHeaderBlock)) return;
  for (uint16_t b = NextFreeBlock(NewHeaderBlock); b != 0; b = NextFreeBlock(b)) {
    if (HasHeaderRoom(b)) {
      NewHeaderBlock = b;
      return;
    }
  }
  if (HasHeaderRoom(0)) return;
  NewHeaderBlock = GetNewBlock();
  if (NewHeaderBlock == kNoBlock) {  // the file holds all the blocks it may
    CloseDiskUnchanged();
    char message[200];
    std::snprintf(message, sizeof message, "The repair was not stored: %s", NotStoredReason);
    errno = 0;
    Exit(1, message);
  }
}

// A new away header for object h (its record kept elsewhere): its handle.
handle CreateHeaderFor(handle h, uint8_t type, uint8_t flag, uint16_t size) {
  uint16_t current = B->num;
  ChooseHeaderBlock();
  unsigned n = TableLength(B);
  unsigned k = 0;
  while (k < n && oboff(B, k) != kFreeEntry) k++;
  if (k == n) ShuffleBlock(Sh_MakeObjectNum, static_cast<uint16_t>(n), 0);
  SetBlockWord(B, kTableOffset + 2 * k, 1);  // taken while the header is made
  uint16_t off = ShuffleBlock(Sh_MakeAwayHeader, 0, 0);
  SetBlockWord(B, kTableOffset + 2 * k, off);
  B->data[off] = type;
  B->data[off + 1] = flag;
  PutU16(B->data + off + 2, size);
  PutHandle(B->data + off + 4, h);
  CheckLenFree();
  B->Unsaved = yes;
  handle made{static_cast<uint16_t>(k), B->num};
  ReadBlock(current);
  return made;
}

// Types of an away header at e (in B) and of its record at re in block rb.
void MatchTypes(unsigned k, unsigned e, handle record) {
  uint16_t own_block = B->num;
  ReadBlock(record.block);
  unsigned re = oboff(B, record.ob);
  uint8_t r = B->data[re], flag = B->data[re + 1];
  uint16_t size = StoredSize(B, re);
  ReadBlock(own_block);
  uint8_t t = B->data[e];
  bool bad = own_block == 0 && k == 1 && r != sub_menu;
  uint8_t new_r = r, new_t = t;
  if (ValidType(r) && !bad) {
    if (r != t) Found("Wrong type ");
    new_t = r;
  } else if (ValidType(t)) {
    Found("Mismatched types ");
    new_r = t;
  } else {
    Found("Invalid type");
    new_r = new_t = document;
  }
  if (new_t != t || new_r != r) NoteMended(handle{static_cast<uint16_t>(k), own_block});
  if (new_t != t || B->data[e + 1] != flag || StoredSize(B, e) != size) {
    if (StoredSize(B, e) != size) MendedSilently();
    B->data[e] = new_t;
    B->data[e + 1] = flag;
    PutU16(B->data + e + 2, size);
    B->Unsaved = yes;
  }
  if (new_r != r) {
    ReadBlock(record.block);
    B->data[oboff(B, record.ob)] = new_r;
    B->Unsaved = yes;
    ReadBlock(own_block);
  }
}

void CheckAwayHeader(unsigned k) {
  uint16_t block = B->num;
  handle own{static_cast<uint16_t>(k), block};
  unsigned e = oboff(B, k);
  handle fwd = GetHandle(B->data + e + 4);
  handle back = CheckOutHandle(fwd, false);
  if (IsNullHandle(back)) {
    Found("Away-header deleted in %d ", block);
    DeleteHeader(k);
    return;
  }
  if (!SameHandle(back, own) || back.ob != own.ob) {
    if (SameHandle(CheckOutHandle(back, true), fwd)) {
      Found("Away-header deleted in %d ", block);
      DeleteHeader(k);
      return;
    }
    ReadBlock(fwd.block);
    PutHandle(B->data + oboff(B, fwd.ob) - 4, own);
    NoteMended(own);
    MendedSilently();
    B->Unsaved = yes;
    ReadBlock(block);
  }
  MatchTypes(k, e, fwd);
}

void CheckAwayRecord(unsigned k) {
  uint16_t block = B->num;
  handle own{static_cast<uint16_t>(k), block};
  unsigned v = oboff(B, k);
  handle back = GetHandle(B->data + v - 4);
  handle fwd = CheckOutHandle(back, true);
  if (SameHandle(fwd, own) && fwd.ob == own.ob) return;
  Found("away ob %d.%d has back-ptr %d.%d --> %d.%d ", block, k, back.block, back.ob, fwd.block,
      fwd.ob);
  uint8_t type = ValidType(B->data[v]) ? B->data[v] : static_cast<uint8_t>(document);
  uint8_t flag = B->data[v + 1];
  if (type != B->data[v]) {
    B->data[v] = type;
    B->Unsaved = yes;
  }
  handle header = CreateHeaderFor(own, type, flag, StoredSize(B, v));
  ReadBlock(block);
  PutHandle(B->data + oboff(B, k) - 4, header);
  B->Unsaved = yes;
}

void Pass2Block(uint16_t block) {
  for (unsigned k = 0; k < kMaxObjects; k++) {
    ReadBlock(block);
    if (k >= TableLength(B)) break;
    uint16_t v = oboff(B, k);
    if (v == kFreeEntry || (block == 0 && k == 0)) continue;
    if (v < sfree(B))
      CheckAwayHeader(k);
    else if (v < shome(B))
      CheckAwayRecord(k);
  }
}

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

// The store's settings while the repair runs: the blocks in the image, a
// few chunks of it in memory at a time; no journal.  The working copy
// starts empty, so every chunk of the image lies beyond its committed end
// and may be given up when the image is full (disk_image.cc, promise 5):
// its changed blocks are written to the working copy, and the image reads
// them back from there when a pass needs them again, the others from the
// damaged file, the image's origin (promise 6).
struct WorkOnTheCopy {
  boolean kept_image = KeepBlocksInMemory;
  unsigned kept_limit = ImageChunkLimit;
  WorkOnTheCopy() {
    KeepBlocksInMemory = yes;
    ImageChunkLimit = FixChunkLimit;
    JournalNotNeeded(true);
  }
  ~WorkOnTheCopy() {
    KeepBlocksInMemory = kept_image;
    ImageChunkLimit = kept_limit;
    JournalNotNeeded(false);
  }
};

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
  for (Block_type* b : {B, B2, B3}) {
    if (b->num == kNoBlock || !b->Unsaved) continue;
    ReadBlock(b->num);
    WriteBlock();
  }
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

// Per block after Pass 1: it holds away headers or away records, the only
// things Pass 2 looks at (a block without them is not read again there).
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

void Pass2() {
  std::fputs("\n\nPass 2: ", util_out);
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    if (b >= HoldsAwayItems.size() || HoldsAwayItems[b]) Pass2Block(static_cast<uint16_t>(b));
  Err("\n");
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
  WorkOnTheCopy on_the_copy;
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

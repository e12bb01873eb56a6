// DISK (shuffling): every movement of bytes inside block B.
//
// Owns ShuffleBlock, the one primitive that moves bytes inside a block, with
// its ten services, GetObjectNum, which hands out table entries, and
// MakeNumberedRecord, the allocator's record and entry in one step.  See
// doc/data-file.md for the block picture.
//
// Promises:
//  1. A move never leaves the block buffer, never lands on the block head
//     and never covers live bytes: a service whose range or room does not
//     hold is reported and does nothing (result 0).
//  2. Every table entry that pointed into the moved range points at the same
//     bytes afterwards; entries 0 and 0xFFFF are never changed.
//  3. After every service lfree follows the lfree rule (CheckLenFree).
//  4. Deleting an object number drops trailing free numbers only while
//     RecoverObjectNums is set, and keeps a single trailing free one.
//
// Consistency checks (DiskAssert "DISK") of this file:
//   385  Sh_MakeObjectNum: the raw gap is not empty
//   386  Sh_MakeObjectNum: ob <= 32
//   397  Sh_MakeHome: lfree >= size
//   401  Sh_ExpandObject: raw gap >= size
//   420  Sh_MakeAway: lfree >= size
//   428  Sh_MakeAwayHeader: lfree >= 8
//   462  Sh_DeleteHome: the entry is a home record
//   472  Sh_DeleteAway: the entry lies below shome
//   489  ShuffleBlock: the service is one of the ten
//   493  ShuffleBlock: the range is ordered and ends inside the block
//   504  Sh_MakeObjectNum: ob <= 31
//   550  GetObjectNum, MakeNumberedRecord: the new entry's index is below 32
// and of our own (store/disk_alloc.h): 1110, 1111, 1113, 1114, 1115, 1120.
#include <cstring>

#include "store/disk.h"
#include "store/disk_alloc.h"
#include "store/services.h"

// ---- shared helpers -------------------------------------------------------

void ReportDisk(int check) { DiskAssert(0, "DISK", check); }

unsigned TableLength(const Block_type* b) {
  unsigned n = 0;
  while (n < kMaxObjects && oboff(b, n) != 0) n++;
  return n;
}

TableScan ScanTable(const Block_type* b) {
  TableScan table = {0, kMaxObjects};
  unsigned n = 0;
  for (; n < kMaxObjects; n++) {
    uint16_t entry = oboff(b, n);
    if (entry == 0) break;
    if (entry == kFreeEntry && table.first_free == kMaxObjects) table.first_free = n;
  }
  table.length = n;
  if (table.first_free > n) table.first_free = n;
  return table;
}

uint16_t RuleRoom(const Block_type* b, const TableScan& table) {
  int gap = static_cast<int>(saway(b)) - static_cast<int>(sfree(b));
  if (table.first_free < table.length) return gap > 0 ? static_cast<uint16_t>(gap) : 0;
  if (table.length == kMaxObjects || gap < 2) return 0;
  return static_cast<uint16_t>(gap - 2);
}

uint16_t RuleRoom(const Block_type* b) { return RuleRoom(b, ScanTable(b)); }

bool BlockHeadSound(const Block_type* b, unsigned entries) {
  bool sound = 10 + 2 * entries <= sfree(b) && sfree(b) <= saway(b) && saway(b) <= shome(b) &&
               shome(b) <= BlockEnd(b);
  if (!sound) ReportDisk(kCheckBlockHead);
  return sound;
}

bool BlockHeadSound(const Block_type* b) { return BlockHeadSound(b, TableLength(b)); }

EntryKind ClassifyEntry(const Block_type* b, unsigned ob) {
  if (ob >= TableLength(b)) return entry_bad;
  unsigned e = oboff(b, ob);
  if (e == kFreeEntry) return entry_free;
  if (e >= shome(b)) {
    if (e + 4 > BlockEnd(b) || e + 4 + StoredSize(b, e) > BlockEnd(b)) return entry_bad;
    return entry_home;
  }
  if (e >= saway(b)) {
    if (e < saway(b) + 4u || e + 4 > shome(b) || e + 4 + StoredSize(b, e) > shome(b))
      return entry_bad;
    return entry_away_record;
  }
  if (e >= StartOfHeaders(b) && e + kAwayHeaderSize <= sfree(b)) return entry_away_header;
  return entry_bad;
}

// ---- the move --------------------------------------------------------------

// Steps 1-3 of every service: check the range, move [start, stop) by delta
// and mark B changed.  False (and nothing moved) when the range or its
// destination is unsound.
static bool MoveBytes(unsigned start, unsigned stop, int delta) {
  bool ordered = stop >= start && stop <= kBlockSize;
  DiskAssert(ordered, "DISK", 493);
  if (!ordered) return false;
  long to_start = static_cast<long>(start) + delta;
  long to_stop = static_cast<long>(stop) + delta;
  if (to_start < static_cast<long>(kTableOffset) || to_stop > static_cast<long>(BlockEnd(B))) {
    ReportDisk(kCheckMoveOutside);
    return false;
  }
  if (stop > start) std::memmove(B->data + to_start, B->data + start, stop - start);
  B->Unsaved = yes;
  return true;
}

// Step 4: the entries among the first `entries` that pointed into the moved
// range [start, stop) follow their bytes.  An empty range holds no entry's
// bytes.
static void CarryEntries(unsigned start, unsigned stop, int delta, unsigned entries) {
  if (stop == start) return;
  for (unsigned k = 0; k < entries; k++) {
    unsigned v = oboff(B, k);
    if (v >= start && v < stop) PutU16(B->data + kTableOffset + 2 * k, static_cast<uint16_t>(v + delta));
  }
}

// Steps 1-4 for a move that may change the table itself (it counts the
// entries once the bytes have moved).
static bool MoveRange(unsigned start, unsigned stop, int delta) {
  if (!MoveBytes(start, stop, delta)) return false;
  CarryEntries(start, stop, delta, TableLength(B));
  return true;
}

// Steps 1-4 for a move that leaves the table's `entries` entries where they
// are and keeps their count: bytes past the terminator that stay past it, or
// the terminator and what follows it moved up for a new entry (the making
// services' moves), so the table need not be counted again.
static bool MoveKeepingTable(unsigned start, unsigned stop, int delta, unsigned entries) {
  if (!MoveBytes(start, stop, delta)) return false;
  CarryEntries(start, stop, delta, entries);
  return true;
}

// Whether the free gap has `bytes` bytes for a region to grow into.
static bool GapHolds(unsigned bytes) {
  bool holds = saway(B) >= sfree(B) && static_cast<unsigned>(saway(B) - sfree(B)) >= bytes;
  if (!holds) ReportDisk(kCheckMoveOutside);
  return holds;
}

static void SetEntry(unsigned k, uint16_t v) { SetBlockWord(B, kTableOffset + 2 * k, v); }

// ---- the services -----------------------------------------------------------

// The making services take the table's length (`entries`) as ShuffleBlock
// or the allocator counted it; none of their moves changes it.

static uint16_t MakeObjectNum(uint16_t ob, unsigned entries) {
  DiskAssert(saway(B) > sfree(B), "DISK", 385);
  DiskAssert(ob <= kMaxObjects, "DISK", 386);
  DiskAssert(ob <= kMaxObjects - 1, "DISK", 504);
  if (ob >= kMaxObjects) return 0;
  if (ob != entries) {  // a new entry only ever goes at the terminator
    ReportDisk(kCheckTableEnd);
    return 0;
  }
  if (!GapHolds(2) || !MoveKeepingTable(kTableOffset + 2 * ob, sfree(B), +2, entries)) return 0;
  SetEntry(ob, kFreeEntry);
  SetEntry(ob + 1u, 0);
  SetBlockWord(B, kOffSfree, static_cast<uint16_t>(sfree(B) + 2));
  return ob;
}

static uint16_t MakeHome(uint16_t size, unsigned entries) {
  DiskAssert(lfree(B) >= size, "DISK", 397);
  if (!GapHolds(size) || !MoveKeepingTable(saway(B), shome(B), -static_cast<int>(size), entries))
    return 0;
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) - size));
  SetBlockWord(B, kOffShome, static_cast<uint16_t>(shome(B) - size));
  return shome(B);
}

static uint16_t MakeAway(uint16_t size, unsigned entries) {
  DiskAssert(lfree(B) >= size, "DISK", 420);
  if (!GapHolds(size) || !MoveKeepingTable(saway(B), saway(B), -static_cast<int>(size), entries))
    return 0;
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) - size));
  return saway(B);
}

static uint16_t MakeAwayHeader(unsigned entries) {
  DiskAssert(lfree(B) >= kAwayHeaderSize, "DISK", 428);
  if (!GapHolds(kAwayHeaderSize) || !MoveKeepingTable(sfree(B), sfree(B), +8, entries)) return 0;
  uint16_t header = sfree(B);
  SetBlockWord(B, kOffSfree, static_cast<uint16_t>(header + kAwayHeaderSize));
  return header;
}

// The end of the record of entry ob when its data is ObjectSize bytes, or 0
// when the entry is not a record or that end lies outside its area.
static unsigned RecordEnd(uint16_t ob, bool* at_home) {
  EntryKind kind = ClassifyEntry(B, ob);
  if (kind != entry_home && kind != entry_away_record) {
    ReportDisk(kind == entry_bad ? kCheckExtent : kCheckEntry);
    return 0;
  }
  unsigned e = oboff(B, ob);
  unsigned end = e + 4 + ObjectSize;
  *at_home = kind == entry_home;
  if (end > (*at_home ? BlockEnd(B) : shome(B))) {
    ReportDisk(kCheckExtent);
    return 0;
  }
  return end;
}

static uint16_t ExpandObject(uint16_t ob, uint16_t size) {
  DiskAssert(TrueLenFree() >= size, "DISK", 401);
  bool at_home = false;
  unsigned end = RecordEnd(ob, &at_home);
  if (end == 0 || !GapHolds(size) || !MoveRange(saway(B), end, -static_cast<int>(size))) return 0;
  if (at_home) SetBlockWord(B, kOffShome, static_cast<uint16_t>(shome(B) - size));
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) - size));
  return oboff(B, ob);
}

static uint16_t ContractObject(uint16_t ob, uint16_t size) {
  bool at_home = false;
  unsigned end = RecordEnd(ob, &at_home);
  if (end == 0) return 0;
  if (size > ObjectSize) {  // more than the record's data
    ReportDisk(kCheckStoredSize);
    return 0;
  }
  if (!MoveRange(saway(B), end - size, +static_cast<int>(size))) return 0;
  if (at_home) SetBlockWord(B, kOffShome, static_cast<uint16_t>(shome(B) + size));
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) + size));
  return oboff(B, ob);
}

// Frees number ob and, with RecoverObjectNums set, drops the free numbers
// that trail the last one in use (keeping one).
static uint16_t DeleteObjectNum(uint16_t ob) {
  unsigned c = TableLength(B);  // index of the terminator, 32 if none
  if (ob >= c) {
    ReportDisk(kCheckEntry);
    return 0;
  }
  SetEntry(ob, kFreeEntry);
  B->Unsaved = yes;
  if (!RecoverObjectNums) return static_cast<uint16_t>(kTableOffset + 2 * ob);
  SetBlockWord(B, kOffLfree, TrueLenFree());
  unsigned u = 1;  // last entry in use, 1 when none is
  for (unsigned k = 0; k < c; k++)
    if (oboff(B, k) != kFreeEntry) u = k;
  if (u + 2 < c) {
    int delta = 2 * (static_cast<int>(u) + 1 - static_cast<int>(c));
    if (MoveRange(kTableOffset + 2 * c, sfree(B), delta))
      SetBlockWord(B, kOffSfree, static_cast<uint16_t>(sfree(B) + delta));
  }
  return static_cast<uint16_t>(kTableOffset + 2 * ob);
}

static uint16_t DeleteHome(uint16_t ob) {
  bool is_home = ob < TableLength(B) && oboff(B, ob) != kFreeEntry && oboff(B, ob) >= shome(B);
  DiskAssert(is_home, "DISK", 462);
  if (!is_home) return 0;
  if (ClassifyEntry(B, ob) != entry_home) {
    ReportDisk(kCheckExtent);
    return 0;
  }
  unsigned e = oboff(B, ob);
  int delta = 4 + StoredSize(B, e);
  DeleteObjectNum(ob);
  if (!MoveRange(saway(B), e, delta)) return 0;
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) + delta));
  SetBlockWord(B, kOffShome, static_cast<uint16_t>(shome(B) + delta));
  return 0;
}

static uint16_t DeleteAway(uint16_t ob) {
  bool below_home = ob < TableLength(B) && oboff(B, ob) < shome(B);
  DiskAssert(below_home, "DISK", 472);
  if (!below_home) return 0;
  if (ClassifyEntry(B, ob) != entry_away_record) {
    ReportDisk(kCheckExtent);
    return 0;
  }
  unsigned e = oboff(B, ob);
  if (StoredSize(B, e) != ObjectSize) {  // the bytes say how long the record is
    ReportDisk(kCheckStoredSize);
    ObjectSize = StoredSize(B, e);
  }
  int delta = ObjectSize + 8;
  DeleteObjectNum(ob);
  if (!MoveRange(saway(B), e - 4, delta)) return 0;
  SetBlockWord(B, kOffSaway, static_cast<uint16_t>(saway(B) + delta));
  return 0;
}

static uint16_t DeleteAwayHeader(uint16_t ob) {
  if (ClassifyEntry(B, ob) != entry_away_header) {
    ReportDisk(kCheckExtent);
    return 0;
  }
  unsigned e = oboff(B, ob);
  if (!MoveRange(e + kAwayHeaderSize, sfree(B), -static_cast<int>(kAwayHeaderSize))) return 0;
  SetBlockWord(B, kOffSfree, static_cast<uint16_t>(sfree(B) - kAwayHeaderSize));
  DeleteObjectNum(ob);
  return 0;
}

uint16_t ShuffleBlock(ShuffleCommand service, uint16_t ob, uint16_t size) {
  unsigned entries = TableLength(B);
  if (!BlockHeadSound(B, entries)) return 0;
  uint16_t result = 0;
  switch (service) {
    case Sh_MakeObjectNum: result = MakeObjectNum(ob, entries); break;
    case Sh_MakeHome: result = MakeHome(size, entries); break;
    case Sh_MakeAway: result = MakeAway(size, entries); break;
    case Sh_MakeAwayHeader: result = MakeAwayHeader(entries); break;
    case Sh_ExpandObject: result = ExpandObject(ob, size); break;
    case Sh_DeleteObjectNum: result = DeleteObjectNum(ob); break;
    case Sh_DeleteHome: result = DeleteHome(ob); break;
    case Sh_DeleteAway: result = DeleteAway(ob); break;
    case Sh_DeleteAwayHeader: result = DeleteAwayHeader(ob); break;
    case Sh_ContractObject: result = ContractObject(ob, size); break;
    default: DiskAssert(0, "DISK", 489); return 0;
  }
  // Step 5: lfree by the rule after every service.
  CheckLenFree();
  return result;
}

// The number for a record made at `offset`: the first free one, else a new
// one at the terminator; kFreeEntry (reported) when none can be had.
static uint16_t NumberRecord(uint16_t offset, const TableScan& table) {
  unsigned k = table.first_free;
  if (k == table.length) {
    DiskAssert(k < kMaxObjects, "DISK", 550);
    if (k >= kMaxObjects) return kFreeEntry;
    if (MakeObjectNum(static_cast<uint16_t>(k), table.length) != k || oboff(B, k) != kFreeEntry)
      return kFreeEntry;
  }
  SetEntry(k, offset);
  B->Unsaved = yes;
  return static_cast<uint16_t>(k);
}

// The table after number k was given to a new record: one longer when k was
// the terminator's place, else its next free number found.
static TableScan TableAfterNumbering(const TableScan& table, unsigned k) {
  if (k == table.length) return {table.length + 1, table.length + 1};
  TableScan after = {table.length, table.length};
  for (unsigned n = k + 1; n < table.length; n++)
    if (oboff(B, n) == kFreeEntry) {
      after.first_free = n;
      break;
    }
  return after;
}

uint16_t MakeNumberedRecord(boolean at_home, uint16_t size, const TableScan& table, uint16_t* ob) {
  *ob = kFreeEntry;
  uint16_t offset = at_home ? MakeHome(size, table.length) : MakeAway(size, table.length);
  if (offset != 0) *ob = NumberRecord(offset, table);
  if (*ob == kFreeEntry) {
    CheckLenFree();
    return 0;
  }
  // CheckLenFree's room, from the table as it is now known to be.
  DiskAssert(saway(B) >= sfree(B), "DISK", 357);
  StoreLenFree(RuleRoom(B, TableAfterNumbering(table, *ob)));
  return offset;
}

uint16_t GetObjectNum(uint16_t new_offset) {
  unsigned c = TableLength(B);
  for (unsigned k = 0; k < c; k++) {
    if (oboff(B, k) == kFreeEntry) {
      SetEntry(k, new_offset);
      CheckLenFree();
      B->Unsaved = yes;
      return static_cast<uint16_t>(k);
    }
  }
  DiskAssert(c < kMaxObjects, "DISK", 550);
  if (c >= kMaxObjects) return kFreeEntry;
  if (ShuffleBlock(Sh_MakeObjectNum, static_cast<uint16_t>(c), 0) != c || oboff(B, c) != kFreeEntry)
    return kFreeEntry;
  SetEntry(c, new_offset);
  CheckLenFree();
  B->Unsaved = yes;
  return static_cast<uint16_t>(c);
}

// DISK (objects): creating, opening, saving, resizing and deleting objects.
//
// Owns the neighbourhood list Nearby, LastHandle, RecoverObjectNums,
// ObjectSize and the search record best.  All byte movement inside a block is
// ShuffleBlock's (store/disk_shuffle.cc).
//
// Promises:
//  1. The handle of an object never changes for its life.  An object that
//     outgrows its block moves away (resize_object) and its own block keeps
//     an 8-byte away header; when room is freed there it comes home again
//     (BringObjectsBack).  An away header and its record's back pointer
//     always name each other, and the header's type, flag and size are the
//     record's.
//  2. A new object goes into a block of the neighbourhood list, or into a
//     new block, which then becomes the list's preferred block while it has
//     room (so that the objects of one change share their blocks); no
//     operation looks at blocks outside that list, so none scans the file
//     (allocate_disk_space).
//  3. A block whose last record goes and whose lfree becomes 4084 is put on
//     the free chain (deallocate_space).
//  4. Every entry, offset, size and block number read from the file is
//     checked before use; a bad one gives a consistency report and a safe
//     result (open_object returns null, the others leave the file as it is).
//
// State changes of an object: make_new_object (-> at home), resize_object
// (at home -> away, away -> elsewhere away), BringObjectsBack (away -> at
// home), delete_object (-> gone, number free).
//
// Consistency checks (DiskAssert "DISK") of this file:
//   273, 279  MakeNearbyUnique: the scan stays below element 20
//   573  open_object: the slot is below 32
//   587  open_object: an entry below shome is an away header
//   591  open_object: the away header's entry lies in the away block's away area
//   662  allocate_disk_space: the record needs at most 4084 bytes
//   668  allocate_disk_space: Nearby[0] is a block
//   695  allocate_disk_space: the chosen block's lfree is large enough
//   698  allocate_disk_space: a new home record lies at the new shome
//   707  allocate_disk_space: a new away record lies at the new saway
//   729  allocate_space_away: the new entry points 4 bytes past the record
//   788  save_object: the stored type of a home record is the copy's
//   795  save_object: the entry an away header leads to is not at home
//   828  resize_object: the new size is at most 4084
//   930  resize_object: a displaced record's own entry is an away header
//   937  resize_object: after the displacement lfree holds the growth
//   950  resize_object: a moved record's own entry is an away header
//   984  deallocate_space: the entry is a home or an away record
//  1024  BringObjectsBack: lfree holds the reserve
// and of our own (store/disk_alloc.h): 1111-1119.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/disk.h"
#include "store/disk_alloc.h"
#include "store/services.h"

uint16_t Nearby[kNearbySize] = {0, kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock,
                                kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock,
                                kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock, kNoBlock,
                                kNoBlock};
handle LastHandle = null_handle;
boolean RecoverObjectNums = yes;
uint16_t ObjectSize = 0;
BestCandidate best = {0, 0, 0, 0};
uint16_t AllocExclude = kNoBlock;
KeepFreeRule KeepFree = {kNoBlock, 0};

// A record of this many bytes (head and data) never fits a block.
static constexpr unsigned kMaxNeed = kMaxRecord;

// ---- checks on values from the file ----------------------------------------

// Whether block n exists; reports kCheckBlockNumber if not.
static bool BlockExists(unsigned n) {
  bool exists = n < Header.TotalBlocks;
  if (!exists) ReportDisk(kCheckBlockNumber);
  return exists;
}

// Reads block n into B when it exists and its head is sound.
static bool ReadSoundBlock(unsigned n) {
  if (!BlockExists(n)) return false;
  ReadBlock(static_cast<uint16_t>(n));
  return BlockHeadSound(B);
}

// The {ob, block} an away header at entry e names.
static handle AwayLocation(unsigned e) { return GetHandle(B->data + e + 4); }

// Writes type, flag and size into the record head (or away header) at e.
static void PutRecordHead(unsigned e, uint8_t type, uint8_t flag, uint16_t size) {
  B->data[e] = type;
  B->data[e + 1] = flag;
  PutU16(B->data + e + 2, size);
  B->Unsaved = yes;
}

// Follows an away header in B (entry kind already checked) to its record:
// reads the away block into B and returns the record's entry there, or -1
// when the header leads to no away record (reported).
static int FollowAwayHeader(unsigned e, handle* where) {
  handle away = AwayLocation(e);
  *where = away;
  if (!ReadSoundBlock(away.block)) return -1;
  if (ClassifyEntry(B, away.ob) != entry_away_record) {
    ReportDisk(kCheckExtent);
    return -1;
  }
  return oboff(B, away.ob);
}

// ---- the neighbourhood list ----------------------------------------------------

void MakeNearbyUnique(uint16_t block) {
  int kept = 0;
  bool seen = false;
  int i = 0;
  for (; i < kNearbySize && Nearby[i] != kNoBlock; i++) {
    if (Nearby[i] == block) {
      if (seen) continue;
      seen = true;
    }
    Nearby[kept++] = Nearby[i];
  }
  DiskAssert(i < kNearbySize, "DISK", 273);
  for (int k = kept; k < kNearbySize; k++) Nearby[k] = kNoBlock;
  DiskAssert(kept < kNearbySize, "DISK", 279);
  Nearby[kNearbySize - 1] = kNoBlock;
}

// open_object's maintenance: the block of an object just opened becomes
// element 1 unless it is element 0 or 1 already.
static void NoteNearby(uint16_t block) {
  if (Nearby[0] == block || Nearby[1] == block) return;
  for (int i = kNearbySize - 2; i >= 2; i--) Nearby[i] = Nearby[i - 1];
  Nearby[1] = block;
  Nearby[kNearbySize - 1] = kNoBlock;
  MakeNearbyUnique(block);
}

// ---- finding room -----------------------------------------------------------

boolean AtHome(uint16_t offset) { return offset >= shome(B) ? yes : no; }

static bool RoomKnown(uint16_t block) {
  return block < LargestFreeSize && LargestFree[block] != 0xFF;
}

// Step 1 of Try: whether block may take the record at all.
static bool MayTake(uint16_t block) { return block < Header.TotalBlocks && block != AllocExclude; }

// Steps 2-3 of Try for a block with `room` bytes free.
static bool TryRoom(uint16_t len, uint16_t block, unsigned room) {
  // 2: too small, or an empty block (those come from the free chain only).
  if (room < len || room >= kEmptyLfree) return false;
  // 3: best fit, the first of equal rooms stays.
  if (room < best.size) {
    best.size = static_cast<uint16_t>(room);
    best.block = block;
  }
  return true;
}

boolean Try(uint16_t len, uint16_t block) {
  // 1: the room, from LargestFree when known, else from the block itself.
  if (!MayTake(block)) return no;
  unsigned room;
  if (RoomKnown(block)) {
    room = 16u * LargestFree[block];
  } else {
    ReadBlock(block);
    room = lfree(B);
  }
  return TryRoom(len, block, room) ? yes : no;
}

// Pass 1 of step 4: Try on the blocks of Nearby[1..] whose room is known,
// with no read.  It runs for most new objects, so it is Try's steps in line,
// with the tables it reads and the best fit held in locals (a store into
// `best` could otherwise be taken to change them).  Whether a block's room
// was not known is told in *unknown_seen.
static bool TryKnownRooms(uint16_t need, bool* unknown_seen) {
  const uint8_t* rooms = LargestFree;
  const unsigned known = LargestFreeSize, total = Header.TotalBlocks, exclude = AllocExclude;
  unsigned best_size = best.size;
  uint16_t best_block = best.block;
  bool found = false;
  *unknown_seen = false;
  for (int i = 1; i < kNearbySize && Nearby[i] != kNoBlock; i++) {
    uint16_t block = Nearby[i];
    if (block >= known || rooms[block] == 0xFF) {
      *unknown_seen = true;
      continue;
    }
    unsigned room = 16u * rooms[block];
    if (block >= total || block == exclude || room < need || room >= kEmptyLfree) continue;
    found = true;
    if (room < best_size) {  // best fit, the first of equal rooms stays
      best_size = room;
      best_block = block;
    }
  }
  best.size = static_cast<uint16_t>(best_size);
  best.block = best_block;
  return found;
}

// Step 4 of allocate_disk_space: the best block of Nearby[1..], or a new one
// (*started).
static void SearchNearby(uint16_t need, bool* started) {
  best.size = 0xFFFF;
  bool unknown_seen;
  bool found = TryKnownRooms(need, &unknown_seen);
  if (!found && unknown_seen) {
    for (int i = 1; i < kNearbySize && Nearby[i] != kNoBlock; i++) {  // pass 2
      if (!RoomKnown(Nearby[i]) && Try(need, Nearby[i])) found = true;
      if (i > 10 && found) break;
    }
  }
  *started = !found;
  if (!found) best.block = GetNewBlock();
}

// A block started for a new object becomes the preferred block while it
// has room for another: the objects made after it go beside it, as the
// utility's placement stack has them, and the former preferred block stays
// the first neighbour.  Without it every object of a change that makes
// many (a copy, an import) would start a block of its own, since nothing
// else brings the new block into the list: the blocks opened meanwhile
// take elements 1 on, element 0 is left to the sub-menu entered last.
static void PreferStartedBlock(uint16_t block) {
  if (lfree(B) < 8) return;  // full already, as a component's block is
  for (int i = kNearbySize - 2; i >= 1; i--) Nearby[i] = Nearby[i - 1];
  Nearby[0] = block;
  Nearby[kNearbySize - 1] = kNoBlock;
  MakeNearbyUnique(block);
}

dpointer allocate_disk_space(uint16_t size, boolean AllocAtHome) {
  dpointer none;
  none.t = 0;
  // 1: the record's bytes, at least 8.  Nothing is made for a change that
  // will be rolled back (the file is full, or a write was given up).
  unsigned need = size + 4u;
  DiskAssert(need <= kMaxNeed, "DISK", 662);
  if (need > kMaxNeed || ChangeAbandoned()) return none;
  if (need < 8) need = 8;
  // 2-4: the neighbourhood, then a new block.
  best.size = 0xFFFF;
  DiskAssert(Nearby[0] != kNoBlock, "DISK", 668);
  bool started = false;
  if (Nearby[0] != kNoBlock && Try(static_cast<uint16_t>(need), Nearby[0])) {
    best.block = Nearby[0];
  } else {
    SearchNearby(static_cast<uint16_t>(need), &started);
  }
  // 5: the chosen block (none when the file is full).  Its table is read
  // once, here: nothing below changes B before the record is made.
  if (started && best.block == kNoBlock) return none;
  if (!BlockExists(best.block)) return none;
  ReadBlock(best.block);
  TableScan table = ScanTable(B);
  if (!BlockHeadSound(B, table.length)) return none;
  DiskAssert(lfree(B) >= need, "DISK", 695);
  if (RuleRoom(B, table) < need) {
    ReportDisk(kCheckNoRoom);
    return none;
  }
  // 6: the record and its entry (which leaves lfree by the rule: the away
  // record's entry moving 4 bytes on is neither free nor the terminator).
  uint16_t ob;
  uint16_t off = MakeNumberedRecord(AllocAtHome, static_cast<uint16_t>(need), table, &ob);
  if (AllocAtHome) {
    DiskAssert(off == 0 || off == shome(B), "DISK", 698);
    if (off == 0) return none;
    PutRecordHead(off, unallocated, 0, static_cast<uint16_t>(need - 4));
  } else {
    DiskAssert(off == 0 || off == saway(B), "DISK", 707);
    if (off == 0) return none;
    SetBlockWord(B, kTableOffset + 2 * ob, static_cast<uint16_t>(off + 4));
  }
  // 7: the new handle; a new block is preferred from now on.
  LastHandle = handle{ob, best.block};
  if (started) PreferStartedBlock(best.block);
  dpointer where;
  where.s.offset = off;
  where.s.block = best.block;
  return where;
}

dpointer allocate_space_away(uint16_t len, handle h) {
  dpointer where = allocate_disk_space(static_cast<uint16_t>(len + 4), no);
  if (where.t == 0) return where;
  unsigned off = where.s.offset;
  PutHandle(B->data + off, h);
  PutRecordHead(off + 4, unallocated, 0, len);
  DiskAssert(oboff(B, LastHandle.ob) == off + 4, "DISK", 729);
  return where;
}

// ---- copies -------------------------------------------------------------------

// A new copy of `size` data bytes for handle h, or null when no memory.
static mpointer NewCopy(handle h, unsigned size) {
  mpointer m = static_cast<mpointer>(newmalloc(size + 8));
  if (!m) return nullptr;
  m->h = h;
  m->type = unallocated;
  m->flag = 0;
  m->size = static_cast<uint16_t>(size);
  return m;
}

void free_object(mpointer m) { std::free(m); }

mpointer make_new_object(ItemType type, unsigned size) {
  size = std::max(size, 4u);
  if (size > kMaxSmallData) {  // no record can hold it
    DiskAssert(0, "DISK", 662);
    return nullptr;
  }
  mpointer m = NewCopy(null_handle, size);
  if (!m) return nullptr;
  dpointer where = allocate_disk_space(static_cast<uint16_t>(size), yes);
  if (where.t == 0) {
    free_object(m);
    return nullptr;
  }
  PutRecordHead(where.s.offset, type, 0, static_cast<uint16_t>(size));
  std::memset(B->data + where.s.offset + 4, 0, size);
  std::memset(m->data, 0, size);
  m->h = LastHandle;
  m->type = type;
  return m;
}

handle make_new_object_from(ItemType type, const void* data, unsigned size) {
  unsigned stored = std::max(size, 4u);
  if (stored > kMaxSmallData) {  // no record can hold it
    DiskAssert(0, "DISK", 662);
    return null_handle;
  }
  dpointer where = allocate_disk_space(static_cast<uint16_t>(stored), yes);
  if (where.t == 0) return null_handle;
  // B holds the block the record was made in.
  PutRecordHead(where.s.offset, type, 0, static_cast<uint16_t>(stored));
  uint8_t* record_data = B->data + where.s.offset + 4;
  if (size > 0) std::memcpy(record_data, data, size);
  std::memset(record_data + size, 0, stored - size);
  return LastHandle;
}

// The entry of h's record in its block, with the block in B: the home
// record, or the away record an away header leads to.  -1 (reported) when
// h names no object.  *own_header is the away header's entry, or -1.
static int LocateRecord(handle h, int* own_header) {
  *own_header = -1;
  if (!ReadSoundBlock(h.block)) return -1;
  EntryKind kind = ClassifyEntry(B, h.ob);
  if (kind == entry_home) return oboff(B, h.ob);
  if (kind == entry_away_header) {
    *own_header = oboff(B, h.ob);
    handle where;
    return FollowAwayHeader(oboff(B, h.ob), &where);
  }
  ReportDisk(kind == entry_away_record ? kCheckNotAnObject : kCheckEntry);
  return -1;
}

// Whether h can name an object at all (slot, block, not the header).
static bool HandleUsable(handle h) {
  if (SlotOf(h) >= kMaxObjects || h.block >= Header.TotalBlocks || IsNullHandle(h)) {
    ReportDisk(kCheckNotAnObject);
    return false;
  }
  return true;
}

// Steps 1-2 of open_object: the entry of h's record, with its block in B,
// or -1 (reported) when h names no object.
static int OpenRecord(handle h) {
  h = Unlinked(h);  // the link flag of sub-menu entries is not part of the slot
  // 1: the slot, then LastHandle and the neighbourhood.
  DiskAssert(h.ob < kMaxObjects, "DISK", 573);
  if (!HandleUsable(h)) return -1;
  LastHandle = h;
  NoteNearby(h.block);
  // 2: the record, at home or away.
  if (!ReadSoundBlock(h.block)) return -1;
  unsigned e = oboff(B, h.ob);
  if (h.ob < TableLength(B) && e != kFreeEntry && e < shome(B)) {
    DiskAssert(e < sfree(B), "DISK", 587);
    if (ClassifyEntry(B, h.ob) == entry_away_header) {
      handle away = AwayLocation(e);
      if (!ReadSoundBlock(away.block)) return -1;
      unsigned ae = away.ob < TableLength(B) ? oboff(B, away.ob) : 0;
      DiskAssert(ae >= saway(B) && ae < shome(B), "DISK", 591);
    }
  }
  int own_header;
  return LocateRecord(h, &own_header);
}

mpointer open_object(handle h) {
  int re = OpenRecord(h);
  if (re < 0) return nullptr;
  // 3-4: the copy.
  mpointer m = NewCopy(Unlinked(h), StoredSize(B, re));
  if (!m) return nullptr;
  m->type = B->data[re];
  m->flag = B->data[re + 1];
  std::memcpy(m->data, B->data + re + 4, m->size);
  return m;
}

boolean open_object_head(handle h, uint8_t* type, uint8_t* flag) {
  int re = OpenRecord(h);
  if (re < 0) return no;
  *type = B->data[re];
  *flag = B->data[re + 1];
  return yes;
}

boolean object_exists(handle h) {
  h = Unlinked(h);
  if (h.ob >= kMaxObjects || h.block >= Header.TotalBlocks || IsNullHandle(h)) return no;
  ReadBlock(h.block);
  if (!BlockHeadSound(B)) return no;
  EntryKind kind = ClassifyEntry(B, h.ob);
  return (kind == entry_home || kind == entry_away_header) ? yes : no;
}

// The head of handle h's record written as save_object writes it: the
// away header's too for an object kept away.  Returns the record's entry,
// with its block in B, or -1 (reported) when h names no object.
static int SaveRecordHead(handle h, uint8_t type, uint8_t flag) {
  if (!HandleUsable(h)) return -1;
  if (!ReadSoundBlock(h.block)) return -1;
  EntryKind kind = ClassifyEntry(B, h.ob);
  unsigned e = oboff(B, h.ob);
  if (kind == entry_home) {
    DiskAssert(B->data[e] == type, "DISK", 788);
  } else if (kind == entry_away_header) {
    // The header carries the record's type and flag too.
    B->data[e] = type;
    B->data[e + 1] = flag;
    B->Unsaved = yes;
    handle where = AwayLocation(e);
    if (!ReadSoundBlock(where.block)) return -1;
    unsigned ae = where.ob < TableLength(B) ? oboff(B, where.ob) : kFreeEntry;
    DiskAssert(ae < shome(B), "DISK", 795);
    if (ClassifyEntry(B, where.ob) != entry_away_record) {
      ReportDisk(kCheckExtent);
      return -1;
    }
    e = ae;
  } else {
    ReportDisk(kind == entry_away_record ? kCheckNotAnObject : kCheckEntry);
    return -1;
  }
  return static_cast<int>(e);
}

void save_object(mpointer m) {
  if (!m) return;
  int e = SaveRecordHead(m->h, m->type, m->flag);
  if (e < 0) return;
  uint16_t stored = StoredSize(B, e);
  if (stored != m->size) ReportDisk(kCheckStoredSize);  // the record keeps its own extent
  B->data[e] = m->type;
  B->data[e + 1] = m->flag;
  std::memcpy(B->data + e + 4, m->data, std::min(stored, m->size));
  B->Unsaved = yes;
}

void save_object_head(handle h, uint8_t type, uint8_t flag) {
  int e = SaveRecordHead(h, type, flag);
  if (e < 0) return;
  B->data[e] = type;
  B->data[e + 1] = flag;
  B->Unsaved = yes;
}

// ---- freeing room ------------------------------------------------------------

void deallocate_space(uint16_t block, uint16_t ob, uint16_t reserve) {
  if (!ReadSoundBlock(block)) return;
  unsigned e = ob < TableLength(B) ? oboff(B, ob) : kFreeEntry;
  if (e != kFreeEntry && e >= shome(B)) {
    ShuffleBlock(Sh_DeleteHome, ob, 0);
  } else if (e != kFreeEntry && e >= saway(B)) {
    ShuffleBlock(Sh_DeleteAway, ob, 0);
  } else {
    DiskAssert(0, "DISK", 984);
    return;
  }
  if (lfree(B) == kEmptyLfree)
    AddBlockToFreeChain();
  else
    BringObjectsBack(reserve);
}

void delete_object(handle h) {
  h = Unlinked(h);
  if (!HandleUsable(h) || !ReadSoundBlock(h.block)) return;
  EntryKind kind = ClassifyEntry(B, h.ob);
  if (kind == entry_home) {
    deallocate_space(h.block, h.ob, 0);
  } else if (kind == entry_away_header) {
    unsigned e = oboff(B, h.ob);
    ObjectSize = StoredSize(B, e);
    handle away = AwayLocation(e);
    ShuffleBlock(Sh_DeleteAwayHeader, h.ob, 0);
    if (BlockExists(away.block)) deallocate_space(away.block, away.ob, 0);
  } else {
    ReportDisk(kind == entry_away_record ? kCheckNotAnObject : kCheckEntry);
  }
}

// Step 2 of BringObjectsBack: the away header of B with the largest size s
// such that s + 4 <= limit, skipping the slots in `skip`; -1 when none.
static int LargestFittingHeader(unsigned limit, uint32_t skip) {
  int chosen = -1;
  unsigned chosen_size = 0;
  unsigned n = TableLength(B);
  for (unsigned k = 0; k < n; k++) {
    if ((skip >> k) & 1u || ClassifyEntry(B, k) != entry_away_header) continue;
    unsigned s = StoredSize(B, oboff(B, k));
    if (s + 4 <= limit && (chosen < 0 || s > chosen_size)) {
      chosen = static_cast<int>(k);
      chosen_size = s;
    }
  }
  return chosen;
}

// Steps 3-6 for one object: its record comes home into slot `slot` of B.
// False when it could not (the slot is then skipped).
static bool BringOneHome(uint16_t home_block, uint16_t slot, uint16_t reserve) {
  // 3: the object, read from its away record.
  handle kept = LastHandle;
  mpointer copy = open_object(handle{slot, home_block});
  LastHandle = kept;
  if (!copy) return false;
  ReadBlock(home_block);
  unsigned e = oboff(B, slot);
  handle away = AwayLocation(e);
  if (copy->size != StoredSize(B, e) || !BlockExists(away.block)) {
    ReportDisk(kCheckStoredSize);
    free_object(copy);
    return false;
  }
  // 4: the header goes, the record comes home in the same slot.
  boolean recover = RecoverObjectNums;
  RecoverObjectNums = no;
  ShuffleBlock(Sh_DeleteAwayHeader, slot, 0);
  RecoverObjectNums = recover;
  SetBlockWord(B, kTableOffset + 2 * slot, 1);  // taken: neither free nor terminator
  uint16_t off = ShuffleBlock(Sh_MakeHome, slot, static_cast<uint16_t>(copy->size + 4));
  if (off == 0) {  // cannot happen in a sound block: the header's bytes came back
    SetBlockWord(B, kTableOffset + 2 * slot, kFreeEntry);
    CheckLenFree();
    free_object(copy);
    return false;
  }
  SetBlockWord(B, kTableOffset + 2 * slot, off);
  PutRecordHead(off, copy->type, copy->flag, copy->size);
  // 5: its data goes home.
  save_object(copy);
  ObjectSize = copy->size;
  free_object(copy);
  // 6: the away record goes; its block may in turn bring objects home.
  deallocate_space(away.block, away.ob, away.block == home_block ? reserve : 0);
  return true;
}

void BringObjectsBack(uint16_t reserve) {
  uint16_t block = B->num;
  uint32_t skip = 0;  // slots that could not come home
  for (;;) {
    // 1: the room that may be used.
    if (KeepFree.block == block) reserve = std::max(reserve, KeepFree.bytes);
    DiskAssert(lfree(B) >= reserve, "DISK", 1024);
    if (lfree(B) < reserve || !BlockHeadSound(B)) return;
    unsigned limit = lfree(B) - reserve + kAwayHeaderSize;
    // 2: the largest object that fits.
    int slot = LargestFittingHeader(limit, skip);
    if (slot < 0) return;
    // 3-6, then 7: again from the top.
    if (!BringOneHome(block, static_cast<uint16_t>(slot), reserve)) skip |= 1u << slot;
    ReadBlock(block);
  }
}

// ---- resizing --------------------------------------------------------------------

boolean CanGrowAtHome(handle h, unsigned len) {
  h = Unlinked(h);
  if (h.ob >= kMaxObjects || h.block >= Header.TotalBlocks || IsNullHandle(h)) return no;
  if (len > kMaxSmallData) return no;
  ReadBlock(h.block);
  bool sound = StartOfHeaders(B) <= sfree(B) && sfree(B) <= saway(B) && saway(B) <= shome(B) &&
               shome(B) <= BlockEnd(B);
  if (!sound || ClassifyEntry(B, h.ob) != entry_home) return no;
  unsigned old = StoredSize(B, oboff(B, h.ob));
  if (len <= old) return yes;
  unsigned extra = len - old;
  if (TrueLenFree() >= extra) return yes;  // step 6: in place
  unsigned n = TableLength(B);             // step 8.3: an away record makes room
  for (unsigned k = 0; k < n; k++)
    if (ClassifyEntry(B, k) == entry_away_record && StoredSize(B, oboff(B, k)) >= extra) return yes;
  return no;
}

// Step 7: an away record that does not fit its away block moves to another.
// B holds the away block, `where` is the record's location.  The new record
// is made before the old one goes, so the object is never without one.
static bool MoveAwayRecord(mpointer m, handle where, uint16_t old, uint16_t len) {
  handle back = GetHandle(B->data + oboff(B, where.ob) - 4);
  if (!SameHandle(back, m->h)) ReportDisk(kCheckBackPointer);
  back = m->h;
  dpointer moved = allocate_space_away(len, back);
  if (moved.t == 0) return false;
  handle location = LastHandle;
  PutRecordHead(moved.s.offset + 4, m->type, m->flag, len);
  bool header = ReadSoundBlock(back.block) && ClassifyEntry(B, back.ob) == entry_away_header;
  DiskAssert(header, "DISK", 950);
  if (!header) return false;
  unsigned he = oboff(B, back.ob);
  PutRecordHead(he, m->type, m->flag, len);
  PutHandle(B->data + he + 4, location);
  ObjectSize = old;
  deallocate_space(where.block, where.ob, 0);
  return true;
}

// Step 8.1: the smallest away record of B whose size is at least extra.
static int SmallestAwayRecord(unsigned extra) {
  int chosen = -1;
  unsigned chosen_size = 0;
  unsigned n = TableLength(B);
  for (unsigned k = 0; k < n; k++) {
    if (ClassifyEntry(B, k) != entry_away_record) continue;
    unsigned s = StoredSize(B, oboff(B, k));
    if (s >= extra && (chosen < 0 || s < chosen_size)) {
      chosen = static_cast<int>(k);
      chosen_size = s;
    }
  }
  best.ob = chosen < 0 ? kFreeEntry : static_cast<uint16_t>(chosen);
  best.size = static_cast<uint16_t>(chosen_size);
  return chosen;
}

// Step 8.2: the object at home in B moves away; its slot keeps a header.
static bool MoveObjectAway(mpointer m, handle h, uint16_t len) {
  handle kept = LastHandle;
  dpointer moved = allocate_space_away(len, h);
  if (moved.t == 0) return false;
  handle location = LastHandle;
  PutRecordHead(moved.s.offset + 4, m->type, m->flag, len);
  ReadBlock(h.block);
  boolean recover = RecoverObjectNums;
  KeepFreeRule kept_rule = KeepFree;
  RecoverObjectNums = no;
  KeepFree = KeepFreeRule{h.block, kAwayHeaderSize};
  deallocate_space(h.block, h.ob, kAwayHeaderSize);
  KeepFree = kept_rule;
  RecoverObjectNums = recover;
  ReadBlock(h.block);
  SetBlockWord(B, kTableOffset + 2 * h.ob, 1);  // taken: neither free nor terminator
  uint16_t off = ShuffleBlock(Sh_MakeAwayHeader, 0, 0);
  SetBlockWord(B, kTableOffset + 2 * h.ob, off);
  if (off != 0) {
    PutRecordHead(off, m->type, m->flag, len);
    PutHandle(B->data + off + 4, location);
  }
  LastHandle = kept;
  CheckLenFree();
  return off != 0;
}

// Whether `own` is an away header that names `location`.
static bool HeaderNames(handle own, handle location) {
  if (own.ob >= kMaxObjects || own.block >= Header.TotalBlocks || IsNullHandle(own)) return false;
  ReadBlock(own.block);
  if (!BlockHeadSound(B) || ClassifyEntry(B, own.ob) != entry_away_header) return false;
  return SameHandle(AwayLocation(oboff(B, own.ob)), location);
}

// Step 8.3: the away record of entry x of B (block `block`) moves elsewhere
// so that the object being resized can grow by extra bytes in place.  The
// record's new place is made (never in this block) and filled before the
// old one goes.
static bool DisplaceAwayRecord(uint16_t block, uint16_t x, uint16_t extra) {
  unsigned xe = oboff(B, x);
  handle home = GetHandle(B->data + xe - 4);
  uint16_t xsize = StoredSize(B, xe);
  if (!HeaderNames(home, handle{x, block})) {
    ReportDisk(kCheckBackPointer);
    return false;
  }
  mpointer copy = open_object(home);
  if (!copy) return false;
  uint16_t kept_exclude = AllocExclude;
  AllocExclude = block;
  dpointer moved = allocate_space_away(xsize, home);
  AllocExclude = kept_exclude;
  if (moved.t == 0) {
    free_object(copy);
    return false;
  }
  handle location = LastHandle;
  PutRecordHead(moved.s.offset + 4, copy->type, copy->flag, xsize);
  bool header = ReadSoundBlock(home.block) && ClassifyEntry(B, home.ob) == entry_away_header;
  DiskAssert(header, "DISK", 930);
  if (header) {
    PutHandle(B->data + oboff(B, home.ob) + 4, location);
    B->Unsaved = yes;
    save_object(copy);
  }
  free_object(copy);
  if (!header) return false;
  // The old record goes; at least extra bytes stay free here.
  ObjectSize = xsize;
  KeepFreeRule kept_rule = KeepFree;
  KeepFree = KeepFreeRule{block, extra};
  deallocate_space(block, x, extra);
  KeepFree = kept_rule;
  ReadBlock(block);
  CheckLenFree();
  DiskAssert(lfree(B) >= extra, "DISK", 937);
  return lfree(B) >= extra;
}

// Steps 3-9 on disk; false when the object could not be given len bytes
// (it then keeps its old size on disk).
static bool ResizeStored(mpointer m, uint16_t old, uint16_t len) {
  // 3: the object's own entry.
  handle h = m->h;
  if (!HandleUsable(h) || !ReadSoundBlock(h.block)) return false;
  EntryKind kind = ClassifyEntry(B, h.ob);
  if (kind != entry_home && kind != entry_away_header) {
    ReportDisk(kind == entry_away_record ? kCheckNotAnObject : kCheckEntry);
    return false;
  }
  unsigned e = oboff(B, h.ob);
  if (StoredSize(B, e) != old) {
    ReportDisk(kCheckStoredSize);
    return false;
  }
  int extra = static_cast<int>(len) - static_cast<int>(old);
  bool away = kind == entry_away_header;
  // 4: an away object: its header takes the new size, the record is worked on.
  if (away) {
    handle where = AwayLocation(e);
    if (!BlockExists(where.block)) return false;
    ReadBlock(where.block);
    if (!BlockHeadSound(B) || ClassifyEntry(B, where.ob) != entry_away_record ||
        StoredSize(B, oboff(B, where.ob)) != old) {
      ReportDisk(kCheckExtent);
      return false;
    }
    if (extra > 0 && TrueLenFree() < extra) {
      // 7: it moves to another away block (header written there).
      return MoveAwayRecord(m, where, old, len);
    }
    ReadBlock(h.block);
    PutRecordHead(e, m->type, m->flag, len);
    h = where;
    ReadBlock(h.block);
    e = oboff(B, h.ob);
  }
  // 5: shrinking.
  if (extra < 0) {
    PutRecordHead(e, m->type, m->flag, len);
    ObjectSize = old;
    ShuffleBlock(Sh_ContractObject, h.ob, static_cast<uint16_t>(-extra));
    BringObjectsBack(0);
    return true;
  }
  // 6: growing in place.  8: making room first.
  if (TrueLenFree() < extra) {
    int x = SmallestAwayRecord(static_cast<unsigned>(extra));
    if (x < 0) return MoveObjectAway(m, h, len);  // 8.2
    uint16_t block = h.block;
    if (!DisplaceAwayRecord(block, static_cast<uint16_t>(x), static_cast<uint16_t>(extra)))
      return false;  // 8.3 failed
    ReadBlock(block);
  }
  // 9: expand.
  ObjectSize = old;
  uint16_t off = ShuffleBlock(Sh_ExpandObject, h.ob, static_cast<uint16_t>(extra));
  if (off == 0) return false;
  PutRecordHead(off, m->type, m->flag, len);
  return true;
}

mpointer resize_object(mpointer m, unsigned len) {
  if (!m) return m;
  // 1: nothing to do.
  len = std::max(len, 4u);
  uint16_t old = m->size;
  if (len == old) return m;
  // 2: the copy.
  DiskAssert(len <= kMaxRecord, "DISK", 828);
  if (len > kMaxSmallData) {
    if (len <= kMaxRecord) ReportDisk(kCheckTooLarge);
    return m;
  }
  mpointer grown = static_cast<mpointer>(newrealloc(m, len + 8));
  if (!grown) Exit(2, "Out of memory");
  m = grown;
  if (len > old) std::memset(m->data + old, 0, len - old);
  m->size = static_cast<uint16_t>(len);
  // 3-9: the stored record.
  if (!ResizeStored(m, old, static_cast<uint16_t>(len))) m->size = old;
  return m;
}

// UTILFIX (Pass 2): away headers and away records, and where a record lies.
//
// Owns the block that receives the away headers Pass 2 makes
// (NewHeaderBlock).  Pass 2 looks at the blocks Pass 1 found holding away
// items, in ascending order: an away header that leads nowhere, or to a
// record another header owns, is deleted; an away record no header names
// gets a new header (in an empty block, else block 0, else a new block at
// the end) and becomes an object of its own; the types and sizes of the
// pair are made equal.
//
// Promises: afterwards each away header and its away record name each
// other.  LocateFixedRecord and SetObjectHead, which the later passes use,
// find and set an object's record through its away header where it has one.
#include <cerrno>
#include <cstdio>

#include "store/disk_alloc.h"
#include "store/services.h"
#include "util/util.h"
#include "util/util_fix.h"

uint16_t NewHeaderBlock = 0;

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

}  // namespace

void Pass2() {
  std::fputs("\n\nPass 2: ", util_out);
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    if (b >= HoldsAwayItems.size() || HoldsAwayItems[b]) Pass2Block(static_cast<uint16_t>(b));
  Err("\n");
}


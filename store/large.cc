// FILE (streams): large objects, streamed across component objects.
//
// Owns the LargeObject stream states.  A stream of up to 4080 bytes is one
// small object; a longer one is a table object (flag bit 7) whose data are
// n = ceil(capacity / 4080) slots of 4 bytes, each the handle of a 4080-byte
// component object or empty (block 0).  Every component is object 0 of a
// block of its own, because its 4084-byte record only fits a fresh block.
//
// Promises:
//  1. Only the current component and the table are in memory.
//  2. A writing stream saves a component when it leaves it, and the
//     component and the table at LargeClose (GoToNextSmallObject,
//     LargeClose).
//  3. Reading past the capacity or an empty slot yields 0 bytes and sets
//     EndOfFile; bytes written past the capacity are discarded.
//  4. A rewrite never asks for a small record that could not be stored:
//     growing to more than 4076 bytes where the object's own block has no
//     room for it at home takes the large form (LargeRewrite).
//  5. Every slot is checked before it is used: a slot naming no existing
//     object (a block beyond TotalBlocks, a free or missing entry), or the
//     table itself, gives a consistency report and is never opened or
//     deleted.  A reader takes it as the end of the stream; a writer puts a
//     new component in its place.
//
// Consistency checks (DiskAssert, module "FILE", with test_ob):
//   600  LargeCreate: size < 61456
//   625  LargeCreate: the first component's handle equals LastHandle
//   638  LargeOpen: the stream state was allocated and m is not null
//   641  LargeOpen: the first non-empty slot names an existing component
//   669  LargeRewrite: size < 61456
//   670  LargeRewrite: m's ob < 32 and block <= TotalBlocks
//   734  LargeRewrite: a newly made first component's handle = LastHandle
//   736  LargeRewrite: a kept first component exists
//   787  GoToNextSmallObject: a newly made component's handle = LastHandle
//   790  GoToNextSmallObject: a non-empty slot names an existing component
//   880  LargeDelete / LargeRewrite: a component to delete exists
#include "store/large.h"

#include <cstdlib>
#include <cstring>

#include "store/disk.h"
#include "store/disk_alloc.h"
#include "store/services.h"
#include "store/stream_cursor.h"
#include "store/test_block.h"

namespace {

constexpr unsigned kSlotSize = 4;   // bytes of one table slot (a handle)

// Whether slot handle h may be used as a component of table: not empty,
// naming an existing object other than the table.  Empty slots are not
// reported; bad ones are, with check number `check`.
bool SlotUsable(handle h, handle table, int check) {
  if (h.block == 0) return false;  // an empty slot
  bool usable = object_exists(h) && !SameHandle(h, table);
  DiskAssert(usable, "FILE", check);
  return usable;
}

// Points mp and end_of_m over m's data; without m the stream is at its end.
void AimAtComponent(LargeObject* L) {
  if (L->m) {
    L->mp = L->m->data;
    L->end_of_m = L->m->data + L->m->size;
  } else {
    L->mp = L->end_of_m = nullptr;
    L->EndOfFile = yes;
  }
}

// Points tp and end_of_t over the slots of the table t.
void AimAtTable(LargeObject* L) {
  L->tp = L->t->data;
  L->end_of_t = L->t->data + (L->t->size / kSlotSize) * kSlotSize;
}

// A fresh stream state, or null when no memory.
LargeObject* NewStream(boolean can_write) {
  auto* L = static_cast<LargeObject*>(newmalloc(sizeof(LargeObject)));
  if (!L) return nullptr;
  std::memset(L, 0, sizeof *L);
  L->CanWrite = can_write;
  L->EndOfFile = no;
  return L;
}

// Makes a new component for the slot at tp and stores its handle there.
// Returns the component, or null when no memory.
mpointer MakeComponent(LargeObject* L, int check) {
  mpointer c = make_new_object(static_cast<ItemType>(L->t->type), kMaxSmallData);
  if (!c) return nullptr;
  PutHandle(L->tp, LastHandle);
  DiskAssert(SameHandle(c->h, LastHandle), "FILE", check);
  return c;
}

// Deletes the components named by the slots [from, to) of table t.
void DeleteComponents(mpointer t, unsigned from, unsigned to) {
  for (unsigned k = from; k < to; k++) {
    handle h = GetHandle(t->data + k * kSlotSize);
    if (SlotUsable(h, t->h, 880)) delete_object(h);
  }
}

}  // namespace

LargeObject* LargeCreate(ItemType type, unsigned size) {
  // 1. The capacity must stay below 61456 so that size + 4079 fits.
  DiskAssert(size < kLargeMaxSize, "FILE", 600);
  if (size >= kLargeMaxSize) size = kLargeMaxSize - 1;
  // 2. New stream state.
  LargeObject* L = NewStream(yes);
  if (!L) return nullptr;
  if (size <= kMaxSmallData) {
    // 3. A small object is its own stream.
    L->m = make_new_object(type, size);
    L->t = nullptr;
  } else {
    // 4. A table of n empty slots, and the first component.
    unsigned n = (size + kMaxSmallData - 1) / kMaxSmallData;
    L->t = make_new_object(type, kSlotSize * n);
    if (!L->t) {
      std::free(L);
      return nullptr;
    }
    L->t->flag |= kLargeFlag;
    std::memset(L->t->data, 0, L->t->size);
    AimAtTable(L);
    handle table = L->t->h;
    L->m = MakeComponent(L, 625);
    L->tp += kSlotSize;
    LastHandle = table;
  }
  if (!L->m && !L->t) {
    std::free(L);
    return nullptr;
  }
  AimAtComponent(L);
  return L;
}

LargeObject* LargeOpen(mpointer m) {
  if (m) test_ob = m->h;
  LargeObject* L = NewStream(no);
  DiskAssert(L != nullptr && m != nullptr, "FILE", 638);
  if (!L) {
    free_object(m);
    return nullptr;
  }
  if (!m) {
    // Nothing to read: a stream that is at its end from the start.
    L->EndOfFile = yes;
    return L;
  }
  if (m->flag & kLargeFlag) {
    L->t = m;
    AimAtTable(L);
    L->m = nullptr;
    if (L->tp < L->end_of_t) {
      handle first = GetHandle(L->tp);
      if (SlotUsable(first, L->t->h, 641)) L->m = open_object(first);
    }
    // Past the first slot; with no first component nothing more is read.
    L->tp = L->m ? L->tp + kSlotSize : L->end_of_t;
  } else {
    L->m = m;
    L->t = nullptr;
  }
  AimAtComponent(L);
  return L;
}

LargeObject* LargeOpenOfKind(handle h, ItemType kind) {
  if (!object_exists(h)) return nullptr;
  mpointer m = open_object(h);
  if (!m) return nullptr;
  if (obj_type(m) != kind) {
    free_object(m);
    return nullptr;
  }
  return LargeOpen(m);
}

LargeObject* LargeRewrite(mpointer m, unsigned size) {
  // 1. Note the handle; check the size and the handle.
  if (m) test_ob = m->h;
  DiskAssert(size < kLargeMaxSize, "FILE", 669);
  if (size >= kLargeMaxSize) size = kLargeMaxSize - 1;
  bool handle_ok = m && m->h.ob < kMaxObjects && m->h.block <= Header.TotalBlocks;
  DiskAssert(handle_ok, "FILE", 670);
  if (!handle_ok) {
    // Nothing to write into: every byte written is discarded.
    free_object(m);
    LargeObject* L = NewStream(yes);
    if (L) L->EndOfFile = yes;
    return L;
  }
  // 2. Old and new form.
  unsigned old = m->size;
  bool was_large = (m->flag & kLargeFlag) != 0;
  // A record of more than 4076 data bytes cannot be stored away, so an
  // object that must grow (or turn small) to 4077..4080 bytes stays small
  // only when its own block can give it the room at home.  Otherwise it
  // takes the large form: one slot, whose component gets a fresh block.
  bool now_large = size > kMaxSmallData;
  if (!now_large && size > kMaxAwayData && (was_large || size > old))
    now_large = !CanGrowAtHome(m->h, size);
  if (now_large) size = ((size + kMaxSmallData - 1) / kMaxSmallData) * kSlotSize;
  // 3. Change the form.
  if (!was_large && !now_large) {
    m = resize_object(m, size);
  } else if (was_large && !now_large) {
    DeleteComponents(m, 0, old / kSlotSize);
    m->flag &= static_cast<uint8_t>(~kLargeFlag);
    m = resize_object(m, size);
  } else if (!was_large && now_large) {
    m->flag |= kLargeFlag;
    m = resize_object(m, size);
    std::memset(m->data, 0, m->size);
  } else if (size > old) {
    m = resize_object(m, size);
    std::memset(m->data + (old / kSlotSize) * kSlotSize, 0,
                m->size - (old / kSlotSize) * kSlotSize);
  } else if (size < old) {
    DeleteComponents(m, size / kSlotSize, old / kSlotSize);
    m = resize_object(m, size);
  }
  // 4. New stream state over the new form.
  LargeObject* L = NewStream(yes);
  if (!L) {
    save_object(m);
    free_object(m);
    return nullptr;
  }
  if (now_large) {
    L->t = m;
    AimAtTable(L);
    L->m = nullptr;
    handle first = GetHandle(L->tp);
    if (SlotUsable(first, L->t->h, 736)) L->m = open_object(first);
    if (!L->m) L->m = MakeComponent(L, 734);
    L->tp += kSlotSize;
  } else {
    L->m = m;
    L->t = nullptr;
  }
  // 5. Components that stay are overwritten as the content is written.
  AimAtComponent(L);
  return L;
}

void GoToNextSmallObject(LargeObject* L) {
  // 1. The end of a small object or of the last slot is the end.
  if (L->t && L->tp < L->end_of_t) {
    // 2. Leave the current component.
    if (L->CanWrite && L->m) save_object(L->m);
    free_object(L->m);
    L->m = nullptr;
    // 3. Enter the component of the next slot.
    handle h = GetHandle(L->tp);
    if (SlotUsable(h, L->t->h, 790)) {
      L->m = open_object(h);
    } else if (L->CanWrite) {
      L->m = MakeComponent(L, 787);
    }
    AimAtComponent(L);
    if (L->m) {
      // 4. Advance past the slot.
      L->tp += kSlotSize;
      return;
    }
    L->tp = L->end_of_t;  // an empty or bad slot ends the stream for good
  }
  // 5. The end: reads give 0, writes are discarded.
  L->EndOfFile = yes;
}

int LargePutc(int ch, LargeObject* L) {
  if (L->mp >= L->end_of_m) GoToNextSmallObject(L);
  if (L->mp < L->end_of_m) *L->mp++ = static_cast<uint8_t>(ch);
  return ch;
}

void LargeWrite(LargeObject* L, const void* buf, unsigned count) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (count > 0) {
    if (L->mp >= L->end_of_m) {
      GoToNextSmallObject(L);
      if (L->mp >= L->end_of_m) return;  // past the capacity: discarded
    }
    unsigned room = static_cast<unsigned>(L->end_of_m - L->mp);
    unsigned n = count < room ? count : room;
    std::memcpy(L->mp, p, n);
    L->mp += n;
    p += n;
    count -= n;
  }
}

void LargePuts(const char* s, LargeObject* L) {
  LargeWrite(L, s, static_cast<unsigned>(std::strlen(s)));
}

// The reading side is the stream cursor's (store/stream_cursor.h), moving
// on with GoToNextSmallObject.
int8_t LargeGetch(LargeObject* L) { return CursorGetch(L, GoToNextSmallObject); }

void LargeRead(LargeObject* L, void* buf, unsigned count) { CursorRead(L, buf, count, GoToNextSmallObject); }

void LargeGets(char* buf, LargeObject* L) { CursorGets(buf, kStreamLine, L, GoToNextSmallObject); }

void LargeGetHeader(LargeObject* L, DocHeader* DH) { CursorGetHeader(L, DH, GoToNextSmallObject); }

void LargePutHeader(LargeObject* L, DocHeader* DH) {
  LargePutc(kStreamHeaderTag, L);
  DH->size = 2;
  LargePutc(static_cast<uint8_t>(DH->size), L);
  LargePutc(static_cast<uint8_t>(DH->width), L);
}

boolean LargeEof(LargeObject* L) { return L->EndOfFile; }

handle LargeHandle(LargeObject* L) {
  if (L->t) return L->t->h;
  if (L->m) return L->m->h;
  return null_handle;
}

uint16_t LargeSize(LargeObject* L) {
  if (L->t) {
    unsigned capacity = (L->t->size / kSlotSize) * kMaxSmallData;
    return static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity);
  }
  return L->m ? L->m->size : 0;
}

void LargeClose(LargeObject* L) {
  if (!L) return;
  LastHandle = LargeHandle(L);
  if (L->CanWrite) {
    if (L->m) save_object(L->m);
    if (L->t) save_object(L->t);
  }
  free_object(L->m);
  free_object(L->t);
  std::free(L);
}

void LargeDelete(mpointer m) {
  if (!m) return;
  if (m->flag & kLargeFlag) DeleteComponents(m, 0, m->size / kSlotSize);
  delete_object(m->h);
  free_object(m);
}

// UTIL (source reader): read access to a second data file while the object
// store owns the file being written.
//
// Owns the source file `Source`, its length in blocks and the three source
// buffers S, S2, S3.  The operations mirror the store's read side (store/
// disk.h, store/large.h) with these differences:
//  1. ReadSourceBlock rotates S, S2, S3 like ReadBlock but never writes and
//     keeps no LargestFree; the file is opened read-only.  Blocks come from
//     read-ahead windows of kWindowBlocks blocks, each read in one call,
//     the last kWindows used kept; a block a window could not hold wholly,
//     or one only SubjectType wants that no window holds and that lies
//     away from where the copy reads, is read on its own, as without the
//     windows.
//  2. open_subject updates neither Nearby nor LastHandle.
//  3. subject_exists and open_subject take the file length as the block
//     limit, and check every offset and size they read against the block
//     head before using it; a record that does not lie wholly inside its
//     area is reported ("Error! UTIL(n)") and treated as missing.
//  4. A stream over the source (SourceOpen) is read by the store's stream
//     cursor (store/stream_cursor.h), moving on with GoToNextSmallSubject:
//     it reads 0 bytes for ever once it meets its end, an empty slot or a
//     slot it cannot read; SourceNextByte and SourceReadText tell that end
//     apart from a stored 0.
//
// Consistency checks (assertion, module "UTIL"):
//   101  ReadSourceBlock: the block lies inside the source file
//   102  ReadSourceBlock: the whole block could be read
//   110  open_subject: the slot is below 32 and the block inside the file
//   111  open_subject: the block head is in order
//        (8 <= sfree <= saway <= shome <= end of the record area)
//   112  open_subject: the entry comes before the table's terminator and is
//        a home record or an away header
//   113  open_subject: a home record lies wholly inside the home area
//   114  open_subject: an away header lies inside the low region and names
//        a slot below 32 of a block inside the file
//   115  open_subject: the away record it names lies wholly inside the away
//        area of that block
//   120  SourceOpen: there is an object to read
//   121  GoToNextSmallSubject: a non-empty slot names a readable component
//        other than the table itself
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/services.h"
#include "store/stream_cursor.h"
#include "util/util.h"

static Block_type source_buffers[3];  // storage of S, S2, S3
Block_type* S = &source_buffers[0];
Block_type* S2 = &source_buffers[1];
Block_type* S3 = &source_buffers[2];
int Source = -1;
uint16_t SourceTotalBlocks = 0;

static constexpr unsigned kSlotSize = 4;     // one slot of a large table

// Read-ahead windows: each holds source blocks `first` onwards, the first
// `blocks` of them read whole, in one call.  The copy jumps between a
// sub-menu and its items, so a few windows are kept, the least recently
// used one read anew.  A block wanted only for an entry's type
// (SubjectType) that no window holds is read alone, into the buffer,
// unless it lies in the two windows' length from where the copy works on:
// a sub-menu's entries may lie all over the file, and a window read for
// each would be gone again long before the copy comes to the objects
// themselves, but those just after the sub-menu are what it copies next
// (so read alone, each would be read twice).
static constexpr unsigned kWindowBlocks = 64;
static constexpr unsigned kWindows = 8;
struct Window {
  uint16_t first = 0;
  unsigned blocks = 0;
  unsigned long last_use = 0;
  uint8_t bytes[kWindowBlocks * kBlockSize];
};
static Window windows[kWindows];
static unsigned long window_uses = 0;
static bool learning_type = false;  // SubjectType is reading
// The first block of the window the copy itself read from last (not
// SubjectType): the entries of the sub-menu it works on mostly lie in the
// blocks just after it, where it goes next.
static unsigned work_first = 0;
static constexpr unsigned kNearTheWork = 2 * kWindowBlocks;

// Whether SubjectType may read a window for block n: only close after where
// the copy works, so that the window is still kept when the copy comes to
// the objects in it.
static bool NearTheWork(uint16_t n) { return n >= work_first && n - work_first < kNearTheWork; }

static bool WindowHolds(const Window& w, uint16_t n) {
  return n >= w.first && static_cast<unsigned>(n - w.first) < w.blocks;
}

// A window about to be read anew: the source buffers whose bytes lie in it
// take a copy of their own, so what they hold stays as it was.
static void KeepBuffersOutOf(const Window& w) {
  for (Block_type& b : source_buffers) {
    if (b.data < w.bytes || b.data >= w.bytes + sizeof w.bytes) continue;
    std::memcpy(b.own, b.data, kBlockSize);
    b.data = b.own;
  }
}

// Block n as a window holds it; null when it is not there whole.
static const uint8_t* WindowBlock(uint16_t n) {
  Window* w = &windows[0];
  for (Window& candidate : windows) {
    if (WindowHolds(candidate, n)) {
      w = &candidate;
      break;
    }
    if (candidate.last_use < w->last_use) w = &candidate;
  }
  if (!WindowHolds(*w, n)) {
    if (learning_type && !NearTheWork(n)) return nullptr;
    KeepBuffersOutOf(*w);
    // On a boundary of kWindowBlocks: a walk that goes backwards reads each
    // block once too.
    uint16_t first = static_cast<uint16_t>(n - n % kWindowBlocks);
    unsigned count = std::min<unsigned>(kWindowBlocks, SourceTotalBlocks - first);
    ssize_t got = DosReadAt(Source, w->bytes, size_t{count} * kBlockSize, static_cast<off_t>(first) * kBlockSize);
    w->first = first;
    w->blocks = got > 0 ? static_cast<unsigned>(got) / kBlockSize : 0;
    if (w->blocks == 0) return nullptr;
  }
  w->last_use = ++window_uses;
  if (!learning_type) work_first = w->first;
  return w->bytes + size_t{static_cast<unsigned>(n - w->first)} * kBlockSize;
}

static void MarkSourceBuffersEmpty() {
  for (Window& w : windows) w.blocks = 0;
  work_first = 0;
  for (Block_type& b : source_buffers) {
    b.num = kNoBlock;
    b.Unsaved = no;
    b.data = b.own;
  }
  S = &source_buffers[0];
  S2 = &source_buffers[1];
  S3 = &source_buffers[2];
}

bool SourceRefused = false;

// A change a program left unfinished on the source (its journal lies
// beside it) is rolled back first, as every opening for writing does: read
// as it stands the file would be half old, half new.  False, with the
// reason told, when it cannot be.
static bool RollBackLeftChange(const char* source_name) {
  std::string journal = JournalName(source_name);
  if (access(journal.c_str(), F_OK) != 0) return true;
  int fd = DosOpen(source_name, O_RDWR);
  const char* refusal = fd < 0 ? nullptr : DataFileRefusal(fd, source_name, true, false);
  bool ok = fd >= 0 && !refusal && RollBackJournalOf(fd, source_name);
  int saved_errno = errno;
  if (fd >= 0) DosClose(fd);
  if (ok) return true;
  if (refusal) std::fprintf(util_err, "%s.\n", refusal);
  else if (*JournalRefusal()) std::fprintf(util_err, "%s.\n", JournalRefusal());
  else
    std::fprintf(util_err, "%s has an unfinished change (%s) that could not be rolled back: %s.\n",
                 source_name, journal.c_str(), std::strerror(saved_errno));
  return false;
}

bool OpenSource(const char* source_name) {
  MarkSourceBuffersEmpty();
  SourceRefused = false;
  if (!RollBackLeftChange(source_name)) {
    SourceRefused = true;
    return false;
  }
  // Never waits on a FIFO or a device: one is refused, unread.
  Source = DosOpen(source_name, O_RDONLY | O_NONBLOCK);
  if (Source < 0) return false;
  // Read by this program only; refused when it is no regular file, when
  // someone writes it or when it is no data file at all.
  const char* refusal = NonRegularRefusal(source_name, DosKindOfOpen(Source));
  if (!refusal) refusal = DataFileRefusal(Source, source_name, false, true);
  if (refusal) {
    std::fprintf(util_err, "%s.\n", refusal);
    SourceRefused = true;
    CloseSource();
    return false;
  }
  off_t length = DosFileLength(Source);
  off_t blocks = length > 0 ? length / kBlockSize : 0;
  SourceTotalBlocks = static_cast<uint16_t>(blocks > 0xFFFF ? 0xFFFF : blocks);
  return true;
}

void CloseSource() {
  if (Source >= 0) DosClose(Source);
  Source = -1;
  SourceTotalBlocks = 0;
  MarkSourceBuffersEmpty();
}

void CloseSourceDisk() {
  SaveHeader();
  FlushBuffer();
  CloseDisk();
  CloseSource();
}

void ReadSourceBlock(uint16_t n) {
  // The same three-buffer rotation as ReadBlock; nothing is ever written.
  if (S->num == n) return;
  std::swap(S, S2);
  if (S->num == n) return;
  std::swap(S, S3);
  if (S->num == n) return;
  S->num = n;
  S->Unsaved = no;
  S->data = S->own;
  ssize_t got = -1;
  bool inside = n < SourceTotalBlocks;
  assertion(inside, "UTIL", 101);
  if (inside) {
    if (const uint8_t* whole = WindowBlock(n)) {
      S->data = const_cast<uint8_t*>(whole);  // read where the window holds it, never written
      got = kBlockSize;
    } else {
      got = DosReadAt(Source, S->data, kBlockSize, static_cast<off_t>(n) * kBlockSize);
    }
  }
  if (got < static_cast<ssize_t>(kBlockSize)) {
    if (inside) assertion(0, "UTIL", 102);
    size_t valid = got > 0 ? static_cast<size_t>(got) : 0;
    std::memset(S->data + valid, 0, kBlockSize - valid);
  }
}

// ---- objects --------------------------------------------------------------

// End of the record area of block b: the header follows it in block 0.
static unsigned RecordAreaEnd(const Block_type* b) { return b->num == 0 ? kHeaderOffset : kBlockSize; }

// The region bounds of a source block as far as its head can be trusted.
struct SourceHead {
  unsigned sfree, saway, shome;
};

// Reads the head of block b.  In order (table <= sfree <= saway <= shome <=
// the record area's end) it is taken as it is.  One word that breaks the
// order while the other two keep it is put where its neighbours allow, as
// the repair reads such a block: a hit saway becomes sfree (the free gap
// is taken as none), a hit shome becomes saway (an away record kept here
// then reads as the home record it is laid out like), a hit sfree becomes
// saway.  Every record is still checked to lie inside the area it is
// found in.  False (reported once, UTIL 116) when no two words agree.
static bool ReadSourceHead(const Block_type* b, SourceHead* head) {
  unsigned end = RecordAreaEnd(b);
  unsigned f = sfree(b), a = saway(b), h = shome(b);
  auto within = [end](unsigned x) { return x >= kTableOffset && x <= end; };
  if (within(f) && within(a) && within(h) && f <= a && a <= h) {
    *head = {f, a, h};
    return true;
  }
  if (within(f) && within(h) && f <= h) {
    *head = {f, f, h};
  } else if (within(f) && within(a) && f <= a) {
    *head = {f, a, a};
  } else if (within(a) && within(h) && a <= h) {
    *head = {a, a, h};
  } else {
    assertion(0, "UTIL", 116);
    return false;
  }
  assertion(0, "UTIL", 117);  // read as far as it is sound
  return true;
}

// Whether entry ob of block b lies before the table's terminator.
static bool EntryBeforeTerminator(const Block_type* b, const SourceHead& head, unsigned ob) {
  // The entries up to ob lie below sfree when ob's own does.
  if (kTableOffset + 2 * ob + 2 > head.sfree) return false;
  for (unsigned k = 0; k <= ob; k++)
    if (oboff(b, k) == 0) return false;
  return true;
}

// Whether h may name an object of the source: a slot below 32 of a block
// inside the file.
static bool NamesSourceSlot(handle h) {
  return h.ob < kMaxObjects && h.block < SourceTotalBlocks && !IsNullHandle(h);
}

boolean subject_exists(handle h) {
  if (!NamesSourceSlot(h)) return no;
  ReadSourceBlock(h.block);
  SourceHead head;
  if (!ReadSourceHead(S, &head) || !EntryBeforeTerminator(S, head, h.ob)) return no;
  uint16_t e = oboff(S, h.ob);
  if (e == kFreeEntry) return no;
  return (e >= head.shome || e < head.sfree) ? yes : no;
}

// Reports check `check` of the reader; the record is treated as missing.
static const uint8_t* Rejected(int check) {
  assertion(0, "UTIL", check);
  return nullptr;
}

// An entry that names no record: reported only when the caller asked.
static const uint8_t* Missing(bool report, int check) { return report ? Rejected(check) : nullptr; }

// Type byte of the record of h in the current source buffer S, after
// following an away header; null when it does not check out.  A slot that
// names no record at all (subject_exists says no) is reported only when
// report_missing.
static const uint8_t* LocateSubjectRecord(handle h, bool report_missing) {
  ReadSourceBlock(h.block);
  SourceHead head;
  if (!ReadSourceHead(S, &head)) return Missing(report_missing, 111);
  uint16_t e = oboff(S, h.ob);
  bool listed = EntryBeforeTerminator(S, head, h.ob) && e != kFreeEntry;
  bool home = listed && e >= head.shome;
  bool away = listed && e < head.sfree;
  if (!home && !away) return Missing(report_missing, 112);
  if (home) {
    unsigned end = RecordAreaEnd(S);
    bool fits = e + 4u <= end && e + 4u + GetU16(S->data + e + 2) <= end;
    if (!fits) return Rejected(113);
    return S->data + e;
  }
  // An away header: 8 bytes in the low region, naming the away record.
  handle where = GetHandle(S->data + e + 4);
  bool header_ok = e >= kTableOffset + 2 && e + 8u <= head.sfree && where.ob < kMaxObjects &&
                   where.block < SourceTotalBlocks;
  if (!header_ok) return Rejected(114);
  ReadSourceBlock(where.block);
  uint16_t a = oboff(S, where.ob);
  SourceHead there;
  bool record_ok = ReadSourceHead(S, &there) && EntryBeforeTerminator(S, there, where.ob) &&
                   a != kFreeEntry && a >= there.saway + 4u && a + 4u <= there.shome &&
                   a + 4u + GetU16(S->data + a + 2) <= there.shome;
  if (!record_ok) return Rejected(115);
  return S->data + a;
}

ItemType SubjectType(handle h) {
  // What subject_exists would take as missing is unallocated without a
  // report; past that, the checks and reports are open_subject's.  The
  // type byte is read where it lies.
  if (!NamesSourceSlot(h)) return unallocated;
  learning_type = true;
  const uint8_t* record = LocateSubjectRecord(h, false);
  learning_type = false;
  return record ? static_cast<ItemType>(record[0]) : unallocated;
}

const uint8_t* SubjectRecord(handle h) {
  bool valid = h.ob < kMaxObjects && h.block < SourceTotalBlocks;
  assertion(valid, "UTIL", 110);
  if (!valid) return nullptr;
  return LocateSubjectRecord(h, true);
}

mpointer CopySubject(handle h, const uint8_t* record) {
  uint16_t size = GetU16(record + 2);
  unsigned room = size < 4 ? 4u : size;
  // Not zeroed first: the record's bytes fill the copy at once, and only
  // the room a copy always has beyond a shorter record is cleared.
  auto* m = static_cast<mpointer>(UnzeroedMalloc(room + 8u));
  m->h = h;
  m->type = record[0];
  m->flag = record[1];
  m->size = size;
  std::memcpy(m->data, record + 4, size);
  std::memset(m->data + size, 0, room - size);
  return m;
}

mpointer open_subject(handle h) {
  const uint8_t* record = SubjectRecord(h);
  return record ? CopySubject(h, record) : nullptr;
}

// ---- streams ----------------------------------------------------------------

static void AimAtSubject(LargeObject* L) {
  if (L->m) {
    L->mp = L->m->data;
    L->end_of_m = L->m->data + L->m->size;
  } else {
    L->mp = L->end_of_m = nullptr;
  }
}

LargeObject* SourceOpen(mpointer m) {
  auto* L = static_cast<LargeObject*>(newmalloc(sizeof(LargeObject)));
  std::memset(L, 0, sizeof *L);
  L->CanWrite = no;
  L->EndOfFile = no;
  assertion(m != nullptr, "UTIL", 120);
  if (!m) {
    L->EndOfFile = yes;
    return L;
  }
  if (m->flag & kLargeFlag) {
    L->t = m;
    L->tp = m->data;
    L->end_of_t = m->data + (m->size / kSlotSize) * kSlotSize;
    L->m = nullptr;
    AimAtSubject(L);
    GoToNextSmallSubject(L);  // the first component
  } else {
    L->m = m;
    AimAtSubject(L);
  }
  return L;
}

void GoToNextSmallSubject(LargeObject* L) {
  if (L->t && L->tp < L->end_of_t) {
    free_object(L->m);
    L->m = nullptr;
    handle h = GetHandle(L->tp);
    L->tp += kSlotSize;
    if (h.block != 0) {
      if (!SameHandle(h, L->t->h)) L->m = open_subject(h);
      assertion(L->m != nullptr, "UTIL", 121);
    }
    AimAtSubject(L);
    if (L->m) return;
    L->tp = L->end_of_t;  // an empty or bad slot ends the stream for good
  }
  L->EndOfFile = yes;
}

// The reading side is the stream cursor's (store/stream_cursor.h), moving
// on with GoToNextSmallSubject; what does not move on is the store's own.
int8_t SourceGetch(LargeObject* L) { return CursorGetch(L, GoToNextSmallSubject); }

void SourceRead(LargeObject* L, void* buf, unsigned count) { CursorRead(L, buf, count, GoToNextSmallSubject); }

bool SourceGets(char* buf, LargeObject* L) { return CursorGets(buf, kSourceLine, L, GoToNextSmallSubject); }

void SourceGetHeader(LargeObject* L, DocHeader* DH) { CursorGetHeader(L, DH, GoToNextSmallSubject); }

boolean SourceEof(LargeObject* L) { return LargeEof(L); }

handle SourceHandle(LargeObject* L) { return LargeHandle(L); }

uint16_t SourceSize(LargeObject* L) { return LargeSize(L); }

ItemType SourceType(LargeObject* L) {
  if (L->t) return static_cast<ItemType>(L->t->type);
  if (L->m) return static_cast<ItemType>(L->m->type);
  return unallocated;
}

void SourceClose(LargeObject* L) {
  if (!L) return;
  free_object(L->m);
  free_object(L->t);
  std::free(L);
}

int SourceNextByte(LargeObject* L) { return CursorNextByte(L, GoToNextSmallSubject); }

int SourceReadName(LargeObject* L, std::string* name, unsigned keep, unsigned* length) {
  return CursorReadName(L, name, keep, length, GoToNextSmallSubject);
}

int SourceReadText(LargeObject* L, std::string* out, size_t limit) {
  return CursorReadText(L, out, limit, GoToNextSmallSubject);
}

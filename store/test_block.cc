// TEST: the block self-test, run on buffer B before every block write.
//
// Owns test_ob and BlockSelfTestOn.  test() checks that B has the shape of a
// block: the regions in order, nothing starting inside the table, the free
// gap or another item, and lfree by the rule.  Each failed check is one
// DiskAssert report with module "TEST"; the block is never changed and the
// write goes ahead.  The checks read only inside the block image: a record
// head that would lie past its end is itself a failed check.
//
// Checks (DiskAssert "TEST", test_ob = block and entry or code):
//    77  no item starts inside a stretch, and none twice at its end
//        (test_ob.ob: the entry whose item starts there)
//    79  a stretch ends at the start of an item, or at sfree, shome, 4096
//    95  start of the away headers <= sfree <= saway <= shome
//        <= 4096                                              (code -3)
//    96  the home area starts with a record (an entry is shome),
//        unless it is empty (shome 4096); with 95 holding     (code -3)
//    97  the away area starts with an away record (4 bytes before
//        an entry is saway), unless it is empty (saway = shome);
//        with 95 holding                                      (code -3)
//   112  an entry does not point into the table                (entry)
//   119  a record lies in the away or home area                (entry)
//   128  a full table is followed by the 0 word                (code -4)
//   130  lfree is the gap when a free number exists            (code -4)
//   134  lfree is 0 for a full table or a gap below 2          (code -4)
//   135  lfree is the gap less 2 otherwise                     (code -4)
//   140  a record's head lies inside the block                 (entry)
#include "store/test_block.h"

#include "store/disk.h"
#include "store/services.h"

handle test_ob = {0, 0};
boolean BlockSelfTestOn = yes;

namespace {

// Codes of test_ob.ob for the checks that concern no single entry.
constexpr uint16_t kCodeFreeGap = static_cast<uint16_t>(-1);
constexpr uint16_t kCodeTable = static_cast<uint16_t>(-2);
constexpr uint16_t kCodeOrder = static_cast<uint16_t>(-3);
constexpr uint16_t kCodeEnd = static_cast<uint16_t>(-4);

// The block being checked and where its reports go.
struct ShapeTest {
  const uint8_t* data;     // the 4096 bytes
  unsigned entries;        // table entries before the terminator
  uint16_t code;           // test_ob.ob for the current check
  BlockCheckReport report; // receiver of failed checks
  void* context;           // passed to report
};

uint16_t Word(const ShapeTest& t, unsigned off) { return GetU16(t.data + off); }
uint16_t Entry(const ShapeTest& t, unsigned k) { return Word(t, kTableOffset + 2 * k); }

void Fail(const ShapeTest& t, int check, uint16_t ob) { t.report(t.context, check, ob); }
void Check(const ShapeTest& t, bool holds, int check) {
  if (!holds) Fail(t, check, t.code);
}

// Where the item of entry k starts: the entry, or 4 bytes before it for a
// record kept in the away area (its back pointer comes first).
unsigned ItemStart(const ShapeTest& t, unsigned k) {
  unsigned e = Entry(t, k);
  if (e >= Word(t, kOffSaway) && e < Word(t, kOffShome)) return e - 4;
  return e;
}

// b must be a boundary: confirmed once by an item starting there, or one of
// sfree, shome, 4096; no item may start after a and at or before b otherwise.
void FindOffsetIn(const ShapeTest& t, unsigned a, unsigned b) {
  bool confirmed = false;
  for (unsigned k = 0; k < t.entries; k++) {
    if (Entry(t, k) == kFreeEntry) continue;
    unsigned start = ItemStart(t, k);
    if (start == b && !confirmed) {
      confirmed = true;
    } else if (start > a && start <= b) {
      Fail(t, 77, static_cast<uint16_t>(k));
    }
  }
  if (!confirmed && b != Word(t, kOffSfree) && b != Word(t, kOffShome) && b != kBlockSize)
    Fail(t, 79, t.code);
}

void CheckEntries(ShapeTest& t, uint16_t block, unsigned start_of_header, bool* free_number) {
  for (unsigned k = 0; k < t.entries; k++) {
    t.code = static_cast<uint16_t>(k);
    unsigned e = Entry(t, k);
    if (e == kFreeEntry) {
      *free_number = true;
      continue;
    }
    if (block == 0 && k == 0) continue;  // the header
    Check(t, e >= start_of_header, 112);
    if (e < Word(t, kOffSfree)) {  // an away header
      if (e + 8 != Word(t, kOffSfree)) FindOffsetIn(t, e, e + 8);
      continue;
    }
    Check(t, e >= Word(t, kOffSaway), 119);
    if (e + 4 > kBlockSize) {
      Fail(t, 140, t.code);
      continue;
    }
    unsigned end = e + Word(t, e + 2) + 4;
    if (end != kBlockSize) FindOffsetIn(t, e, end);
  }
}

void CheckTableEndAndLfree(ShapeTest& t, bool free_number) {
  t.code = kCodeEnd;
  if (t.entries == kMaxObjects) Check(t, Word(t, kTableOffset + 2 * kMaxObjects) == 0, 128);
  int gap = static_cast<int>(Word(t, kOffSaway)) - static_cast<int>(Word(t, kOffSfree));
  int room = Word(t, kOffLfree);
  if (free_number)
    Check(t, room == gap, 130);
  else if (t.entries == kMaxObjects || gap == 0 || gap == 1)
    Check(t, room == 0, 134);
  else
    Check(t, room == gap - 2, 135);
}

// test()'s receiver: a DiskAssert naming the block and the entry or code.
void ReportThroughDiskAssert(void*, int check, uint16_t ob) {
  uint16_t kept = test_ob.ob;
  test_ob.ob = ob;
  DiskAssert(0, "TEST", check);
  test_ob.ob = kept;
}

ShapeTest ShapeTestOf(const uint8_t* data, BlockCheckReport report, void* context) {
  ShapeTest t{data, 0, kCodeOrder, report, context};
  while (t.entries < kMaxObjects && Entry(t, t.entries) != 0) t.entries++;
  return t;
}

}  // namespace

void CheckBlockShape(const uint8_t* data, uint16_t block, BlockCheckReport report, void* context) {
  ShapeTest t = ShapeTestOf(data, report, context);
  unsigned start_of_header = 2 * t.entries + 10;
  unsigned free_start = Word(t, kOffSfree), away = Word(t, kOffSaway), home = Word(t, kOffShome);
  // 1: the regions in order, and inside the block: a home area starting
  // past its end would let a record end out there, where it is "confirmed"
  // by shome.
  t.code = kCodeOrder;
  bool in_order = start_of_header <= free_start && free_start <= away && away <= home && home <= kBlockSize;
  Check(t, in_order, 95);
  // 1a: the areas start where their first records start: a shome or
  // saway moved inside the away area would let away records pass for home
  // records, with every stretch still ending at a boundary.
  bool home_starts = home == kBlockSize, away_starts = away == home;
  for (unsigned k = 0; k < t.entries; k++) {
    unsigned e = Entry(t, k);
    if (e == kFreeEntry) continue;
    home_starts = home_starts || e == home;
    away_starts = away_starts || (e >= 4 && e - 4 == away && e < home);
  }
  if (in_order) {  // else 95 says it already
    Check(t, home_starts, 96);
    Check(t, away_starts, 97);
  }
  // 2: nothing starts inside the table; the low region begins after it.
  t.code = kCodeTable;
  FindOffsetIn(t, 0, start_of_header);
  // 3: nothing starts in the free gap.
  t.code = kCodeFreeGap;
  FindOffsetIn(t, free_start, away);
  // 4: each item ends where the next begins.
  bool free_number = false;
  CheckEntries(t, block, start_of_header, &free_number);
  // 5: the terminator of a full table, and lfree.
  CheckTableEndAndLfree(t, free_number);
}

void test() {
  test_ob = handle{kCodeOrder, B->num};
  CheckBlockShape(B->data, B->num, ReportThroughDiskAssert, nullptr);
  test_ob.ob = kCodeEnd;
}

void FindOffset(uint16_t a, uint16_t b) {
  ShapeTest t = ShapeTestOf(B->data, ReportThroughDiskAssert, nullptr);
  t.code = test_ob.ob;
  FindOffsetIn(t, a, b);
}

// Tests of the streams over small and large objects: the stored form (table
// flag, slots, components each object 0 of a block of their own), the
// 4080/4081 boundary, capacity exactness, empty trailing slots, the four
// form changes of a rewrite, lines, headers, and damaged tables.
#include "store/large.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

// A recognisable byte for position i of a stream (never 0, never 0x0A, so
// that a misplaced byte shows).
uint8_t PatternByte(unsigned i, unsigned salt = 0) {
  return static_cast<uint8_t>(0x20 + (i * 7 + i / 4080 + salt) % 200);
}

std::vector<uint8_t> Pattern(unsigned n, unsigned salt = 0) {
  std::vector<uint8_t> v(n);
  for (unsigned i = 0; i < n; i++) v[i] = PatternByte(i, salt);
  return v;
}

class LargeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    name_ = ScratchFileName("large");
    ASSERT_EQ(InitDisk(name_.c_str()), yes);
  }
  void TearDown() override {
    if (Data >= 0) {
      // Whatever the test did, the file keeps the shape of a data file.
      if (!damaged_) {
        EXPECT_EQ(ProblemsText(CheckOpenStore()), "");
      }
      CloseDisk();
    }
    unlink(name_.c_str());
  }

  // The file as it is on disk now.
  std::vector<uint8_t> Flushed() {
    FlushBuffer();
    return ReadFileBytes(name_);
  }

  // Creates an object of the given capacity holding bytes (all of them,
  // then nothing more); returns its handle.
  handle Store(const std::vector<uint8_t>& bytes, unsigned capacity, ItemType type = document) {
    LargeObject* L = LargeCreate(type, capacity);
    EXPECT_NE(L, nullptr);
    LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
    LargeClose(L);
    return LastHandle;
  }

  // Reads count bytes of object h through a stream.
  std::vector<uint8_t> Load(handle h, unsigned count, boolean* eof_after = nullptr) {
    LargeObject* L = LargeOpen(open_object(h));
    std::vector<uint8_t> got(count);
    LargeRead(L, got.data(), count);
    if (eof_after) *eof_after = LargeEof(L);
    LargeClose(L);
    return got;
  }

  // The slot handles of a stored table.
  static std::vector<handle> Slots(const StoredRecord& table) {
    std::vector<handle> slots;
    for (size_t k = 0; k + 4 <= table.data.size(); k += 4) slots.push_back(GetHandle(&table.data[k]));
    return slots;
  }

  std::string name_;
  bool damaged_ = false;  // the test damages the file on purpose
};

// The stored form chosen for each requested capacity.
struct FormCase {
  unsigned size;        // asked of LargeCreate
  bool large;           // a table object results
  unsigned data_bytes;  // the object's data size (the table's for large)
  unsigned capacity;    // LargeSize
};

TEST_F(LargeTest, CreateChoosesSmallUpTo4080AndATableAbove) {
  const FormCase cases[] = {
      {0, false, 4, 4},         {3, false, 4, 4},          {100, false, 100, 100},
      {4080, false, 4080, 4080}, {4081, true, 8, 8160},     {8160, true, 8, 8160},
      {8161, true, 12, 12240},  {61455, true, 64, 65280},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    LargeObject* L = LargeCreate(document, c.size);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(LargeSize(L), c.capacity);
    handle h = LargeHandle(L);
    LargeClose(L);
    EXPECT_TRUE(SameHandle(LastHandle, h)) << "LastHandle names the object, not a component";
    StoredRecord r = ReadStoredRecord(Flushed(), h);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.type, document);
    EXPECT_EQ((r.flag & kLargeFlag) != 0, c.large);
    EXPECT_EQ(r.data.size(), c.data_bytes);
  }
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(LargeTest, ComponentsAreObjectZeroOfBlocksOfTheirOwn) {
  std::vector<uint8_t> content = Pattern(3 * 4080);
  handle h = Store(content, 3 * 4080);
  std::vector<uint8_t> file = Flushed();
  StoredRecord table = ReadStoredRecord(file, h);
  ASSERT_TRUE(table.found);
  ASSERT_EQ(table.data.size(), 12u);
  std::set<unsigned> blocks;
  std::vector<handle> slots = Slots(table);
  for (size_t k = 0; k < slots.size(); k++) {
    SCOPED_TRACE("slot " + std::to_string(k));
    handle c = slots[k];
    EXPECT_EQ(c.ob, 0);
    EXPECT_NE(c.block, 0);
    blocks.insert(c.block);
    StoredRecord comp = ReadStoredRecord(file, c);
    ASSERT_TRUE(comp.found);
    EXPECT_FALSE(comp.away);
    EXPECT_EQ(comp.type, document);
    EXPECT_EQ(comp.flag, 0);
    ASSERT_EQ(comp.data.size(), 4080u);
    // The record fills its block: home area from 12, lfree 0.
    EXPECT_EQ(StoredWord(file, c.block, kOffShome), 12);
    EXPECT_EQ(StoredWord(file, c.block, kOffLfree), 0);
    EXPECT_TRUE(std::equal(comp.data.begin(), comp.data.end(), content.begin() + k * 4080));
  }
  EXPECT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(LargeTest, WritingExactlyTheCapacityFillsEverySlotAndDiscardsTheRest) {
  for (unsigned capacity : {4080u, 4081u, 8160u, 12241u}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    LargeObject* L = LargeCreate(document, capacity);
    unsigned room = LargeSize(L);
    std::vector<uint8_t> content = Pattern(room, capacity);
    LargeWrite(L, content.data(), room);
    EXPECT_EQ(LargeEof(L), no) << "the last byte of the capacity is still inside";
    LargePutc('X', L);
    EXPECT_EQ(LargeEof(L), yes) << "a byte past the capacity is discarded";
    LargeClose(L);
    handle h = LastHandle;
    StoredRecord table = ReadStoredRecord(Flushed(), h);
    if (table.flag & kLargeFlag) {
      for (handle s : Slots(table)) EXPECT_NE(s.block, 0) << "every slot has its component";
    }
    boolean eof = no;
    EXPECT_EQ(Load(h, room, &eof), content);
    EXPECT_EQ(eof, no);
    LargeObject* R = LargeOpen(open_object(h));
    std::vector<uint8_t> skip(room);
    LargeRead(R, skip.data(), room);
    EXPECT_EQ(LargeGetch(R), 0) << "past the capacity reads 0";
    EXPECT_EQ(LargeEof(R), yes);
    LargeClose(R);
  }
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(LargeTest, ShortContentLeavesEmptyTrailingSlotsThatEndReading) {
  // Capacity of 5 components, content filling one and a bit.
  std::vector<uint8_t> content = Pattern(5000);
  content.push_back(0);
  handle h = Store(content, 20000);
  std::vector<uint8_t> file = Flushed();
  std::vector<handle> slots = Slots(ReadStoredRecord(file, h));
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_NE(slots[0].block, 0);
  EXPECT_NE(slots[1].block, 0);
  for (size_t k = 2; k < 5; k++) EXPECT_TRUE(IsNullHandle(slots[k])) << "slot " << k << " is empty";

  LargeObject* L = LargeOpen(open_object(h));
  std::vector<uint8_t> got(2 * 4080);
  LargeRead(L, got.data(), 2 * 4080);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), got.begin()));
  EXPECT_EQ(LargeEof(L), no);
  EXPECT_EQ(LargeGetch(L), 0) << "an empty slot ends the stream";
  EXPECT_EQ(LargeEof(L), yes);
  LargeClose(L);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(LargeTest, DeleteRemovesExactlyTheExistingComponentsAndTheTable) {
  std::vector<uint8_t> content = Pattern(5000);
  handle h = Store(content, 20000);
  std::vector<handle> slots = Slots(ReadStoredRecord(Flushed(), h));
  LargeDelete(open_object(h));
  EXPECT_EQ(object_exists(h), no);
  EXPECT_EQ(object_exists(slots[0]), no);
  EXPECT_EQ(object_exists(slots[1]), no);
  // Both component blocks went back to the free chain.
  std::vector<uint8_t> file = Flushed();
  HeaderStruct header = ReadStoredHeader(file);
  std::set<unsigned> chained;
  for (unsigned b = header.NextFreeBlock; b != 0 && chained.size() < 10;
       b = StoredWord(file, b, kOffChainLink))
    chained.insert(b);
  EXPECT_EQ(chained, (std::set<unsigned>{slots[0].block, slots[1].block}));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

// One form change of LargeRewrite: from a stored capacity to a new one.
struct RewriteCase {
  const char* name;
  unsigned from;  // capacity of the object before
  unsigned to;    // capacity asked of LargeRewrite
  unsigned slots_after;  // 0: small afterwards
};

TEST_F(LargeTest, RewriteChangesTheFormUnderTheSameHandle) {
  const RewriteCase cases[] = {
      {"small to smaller", 300, 100, 0},
      {"small to bigger", 100, 4076, 0},
      {"small to large", 2000, 9000, 3},
      {"large to small", 12240, 4076, 0},
      {"large grows", 8160, 16000, 4},
      {"large shrinks", 16320, 5000, 2},
      {"large same size", 8161, 12000, 3},
      // Past 4076 bytes a record cannot be stored away, so growing there
      // takes one slot with a component in a fresh block.
      {"small to 4080 bytes", 100, 4080, 1},
      {"large to 4077 bytes", 12240, 4077, 1},
      {"small of 4080 shrinks and stays small", 4080, 4077, 0},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    handle h = Store(Pattern(c.from, 1), c.from);
    std::vector<handle> old_slots;
    StoredRecord before = ReadStoredRecord(Flushed(), h);
    if (before.flag & kLargeFlag) old_slots = Slots(before);

    std::vector<uint8_t> content = Pattern(c.to, 2);
    LargeObject* L = LargeRewrite(open_object(h), c.to);
    ASSERT_NE(L, nullptr);
    EXPECT_TRUE(SameHandle(LargeHandle(L), h));
    LargeWrite(L, content.data(), c.to);
    LargeClose(L);
    EXPECT_TRUE(SameHandle(LastHandle, h));

    StoredRecord after = ReadStoredRecord(Flushed(), h);
    ASSERT_TRUE(after.found);
    EXPECT_EQ((after.flag & kLargeFlag) != 0, c.slots_after > 0);
    if (c.slots_after) {
      std::vector<handle> slots = Slots(after);
      EXPECT_EQ(slots.size(), c.slots_after);
      for (handle s : slots) EXPECT_EQ(object_exists(s), yes);
      // Components that stay are reused in place.
      for (size_t k = 0; k < old_slots.size() && k < slots.size(); k++)
        EXPECT_TRUE(SameHandle(old_slots[k], slots[k])) << "slot " << k;
      for (size_t k = slots.size(); k < old_slots.size(); k++)
        EXPECT_EQ(object_exists(old_slots[k]), no) << "dropped slot " << k << " was deleted";
    } else {
      EXPECT_EQ(after.data.size(), std::max(c.to, 4u));
      for (handle s : old_slots) EXPECT_EQ(object_exists(s), no) << "components deleted";
    }
    EXPECT_EQ(Load(h, c.to), content);
  }
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

// Past 4076 bytes a record can only be stored at home.  A small stream that
// grows there stays small when its own block has the room (as in a block of
// its own), and takes one slot only when it has not (as in block 0, whose
// header leaves no room for 4077 bytes).
TEST_F(LargeTest, GrowingTo4077To4080StaysSmallWhereTheOwnBlockHasRoom) {
  handle filler = Store(Pattern(3900, 9), 3900);  // block 0 is nearly full
  ASSERT_EQ(filler.block, 0);
  handle crowded = Store(Pattern(100, 1), 100);  // shares block 0's last room
  ASSERT_EQ(crowded.block, 0);
  handle alone = Store(Pattern(100, 2), 100);  // starts block 1
  ASSERT_EQ(alone.block, 1);

  struct GrowCase {
    handle h;
    unsigned to;
    bool large_after;
  };
  const GrowCase cases[] = {{alone, 4080, false}, {crowded, 4077, true}};
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.h.block) + "." + std::to_string(c.h.ob));
    std::vector<uint8_t> content = Pattern(c.to, 3);
    LargeObject* L = LargeRewrite(open_object(c.h), c.to);
    ASSERT_NE(L, nullptr);
    LargeWrite(L, content.data(), c.to);
    LargeClose(L);
    StoredRecord after = ReadStoredRecord(Flushed(), c.h);
    ASSERT_TRUE(after.found);
    EXPECT_FALSE(after.away);
    EXPECT_EQ((after.flag & kLargeFlag) != 0, c.large_after);
    EXPECT_EQ(after.data.size(), c.large_after ? 4u : c.to);
    EXPECT_EQ(Load(c.h, c.to), content);
  }
  // A record of 4084 bytes fills block 1 exactly.
  std::vector<uint8_t> file = Flushed();
  EXPECT_EQ(StoredWord(file, 1, kOffShome), kBlockSize - 4084);
  EXPECT_EQ(Load(filler, 3900), Pattern(3900, 9));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(LargeTest, GetsSplitsLinesAndLongLinesIntoPartsOf79) {
  std::string long_line(200, 'a');
  for (unsigned i = 0; i < long_line.size(); i++) long_line[i] = static_cast<char>('a' + i % 26);
  std::string text = "first\n\n" + long_line + "\nlast";
  LargeObject* W = LargeCreate(document, static_cast<unsigned>(text.size() + 1));
  LargePuts(text.c_str(), W);
  LargePutc(0, W);
  LargeClose(W);

  struct Expected {
    std::string line;
    boolean eof;
  };
  const Expected expected[] = {
      {"first", no},
      {"", no},  // an empty line is not the end
      {long_line.substr(0, 79), no},     // character 80 is dropped
      {long_line.substr(80, 79), no},    // character 160 is dropped
      {long_line.substr(160), no},       // the rest, with its 0x0A
      {"last", no},                      // ended by the closing 0
      {"", yes},
  };
  LargeObject* R = LargeOpen(open_object(LastHandle));
  char buf[80];
  for (const Expected& e : expected) {
    std::memset(buf, 0x55, sizeof buf);
    LargeGets(buf, R);
    EXPECT_EQ(std::string(buf), e.line);
    EXPECT_EQ(LargeEof(R), e.eof) << "after \"" << e.line << "\"";
  }
  LargeClose(R);
}

TEST_F(LargeTest, GetsCarriesALineAcrossComponents) {
  // A line that starts in the first component and ends in the second.
  std::string text(4075, 'x');
  text += "across\nnext";
  LargeObject* W = LargeCreate(document, static_cast<unsigned>(text.size() + 1));
  LargePuts(text.c_str(), W);
  LargePutc(0, W);
  LargeClose(W);
  LargeObject* R = LargeOpen(open_object(LastHandle));
  char buf[80];
  std::vector<uint8_t> skip(4075);
  LargeRead(R, skip.data(), 4075);
  LargeGets(buf, R);
  EXPECT_STREQ(buf, "across");
  LargeGets(buf, R);
  EXPECT_STREQ(buf, "next");
  LargeClose(R);
}

TEST_F(LargeTest, HeaderIsWrittenAndReadBackOrLeftAlone) {
  DocHeader dh{0, 60};
  LargeObject* W = LargeCreate(document, 16);
  LargePutHeader(W, &dh);
  LargePuts("Hi\n", W);
  LargePutc(0, W);
  LargeClose(W);
  handle with = LastHandle;
  StoredRecord r = ReadStoredRecord(Flushed(), with);
  ASSERT_GE(r.data.size(), 7u);
  EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 7),
            (std::vector<uint8_t>{0x08, 0x02, 60, 'H', 'i', 0x0A, 0x00}));

  LargeObject* R = LargeOpen(open_object(with));
  DocHeader got{9, 9};
  LargeGetHeader(R, &got);
  EXPECT_EQ(got.size, 0) << "size stays 0; only the width is read";
  EXPECT_EQ(got.width, 60);
  EXPECT_EQ(LargeGetch(R), 'H');
  LargeClose(R);

  handle without = Store({'H', 'i', 0}, 3);
  R = LargeOpen(open_object(without));
  got = {9, 9};
  LargeGetHeader(R, &got);
  EXPECT_EQ(got.size, 0);
  EXPECT_EQ(got.width, 0);
  EXPECT_EQ(LargeGetch(R), 'H') << "the first byte is not consumed";
  LargeClose(R);
}

TEST_F(LargeTest, HeaderWithAnOddLengthByteStaysInsideTheRecord) {
  // A damaged length (5, or negative) never writes past DH.
  struct Case {
    uint8_t length;
    int8_t width;
    char next;
  };
  const Case cases[] = {{5, 40, 'Z'}, {0x90, 0, 40}, {1, 0, 40}, {0, 0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    handle h = Store({0x08, c.length, 40, 1, 2, 3, 'Z', 0}, 8);
    LargeObject* R = LargeOpen(open_object(h));
    struct {
      DocHeader dh;
      uint8_t guard[4];
    } probe = {{0, 0}, {0xEE, 0xEE, 0xEE, 0xEE}};
    LargeGetHeader(R, &probe.dh);
    EXPECT_EQ(probe.dh.width, c.width);
    EXPECT_EQ(probe.guard[0], 0xEE);
    EXPECT_EQ(LargeGetch(R), c.next);
    LargeClose(R);
  }
}

TEST_F(LargeTest, SeveralReadersAtOnceEachKeepTheirPlace) {
  std::vector<uint8_t> content = Pattern(9000);
  handle h = Store(content, 9000);
  LargeObject* A = LargeOpen(open_object(h));
  LargeObject* B = LargeOpen(open_object(h));
  std::vector<uint8_t> a(9000), b(9000);
  for (unsigned i = 0; i < 9000; i++) {
    a[i] = static_cast<uint8_t>(LargeGetch(A));
    if (i % 3 == 0) b[i / 3] = static_cast<uint8_t>(LargeGetch(B));
  }
  EXPECT_EQ(a, content);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 3000, content.begin()));
  LargeClose(A);
  LargeClose(B);
}

TEST_F(LargeTest, StreamsSurviveClosingAndReopeningTheFile) {
  std::vector<uint8_t> content = Pattern(30000);
  handle h = Store(content, 30000);
  CloseDisk();
  ASSERT_EQ(InitDisk(name_.c_str()), no);
  EXPECT_EQ(Load(h, 30000), content);
}

TEST_F(LargeTest, CreateBeyondTheLimitIsReportedAndClamped) {
  LargeObject* L = LargeCreate(document, 61456);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].module, "FILE");
  EXPECT_EQ(g_reports[0].number, 600);
  EXPECT_EQ(LargeSize(L), 65280);
  LargeClose(L);
}

TEST_F(LargeTest, OpeningNothingGivesAStreamAtItsEnd) {
  LargeObject* L = LargeOpen(nullptr);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].number, 638);
  EXPECT_EQ(LargeEof(L), yes);
  char buf[80];
  LargeGets(buf, L);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(LargeEof(L), yes);
  EXPECT_EQ(LargeSize(L), 0);
  LargeClose(L);
  EXPECT_TRUE(IsNullHandle(LastHandle));
}

TEST_F(LargeTest, LargeOpenNotesTheHandleForReports) {
  handle h = Store(Pattern(100), 100);
  test_ob = {7, 7};
  LargeObject* L = LargeOpen(open_object(h));
  EXPECT_TRUE(SameHandle(test_ob, h));
  LargeClose(L);
}

// Damage to a stored table: the slot at `slot` of a 3-component object is
// overwritten with `bad`.
struct DamageCase {
  const char* name;
  unsigned slot;
  handle bad;  // {0xFFFF, 0} stands for "the table itself"
  int check;   // the report expected when reading reaches it
};

class LargeDamageTest : public LargeTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(LargeDamageTest, ADamagedSlotIsReportedAndEndsTheStream) {
  const DamageCase& c = GetParam();
  // Block 0 filled, so that the table lies in a block of its own (a slot
  // naming block 0 would only read as empty).
  mpointer filler = make_new_object(document, 4040);
  std::memset(filler->data, 'f', filler->size);
  save_object(filler);
  free_object(filler);
  std::vector<uint8_t> content = Pattern(3 * 4080);
  handle h = Store(content, 3 * 4080);
  ASSERT_NE(h.block, 0);
  handle bad = c.bad.ob == 0xFFFF ? h : c.bad;
  damaged_ = true;
  // Damage the table in the file, then read it as a fresh start would.
  std::vector<uint8_t> file = Flushed();
  CloseDisk();
  {
    uint16_t e = StoredWord(file, h.block, kTableOffset + 2 * h.ob);
    PutHandle(&file[size_t{h.block} * kBlockSize + e + 4 + 4 * c.slot], bad);
    WriteFileBytes(name_, file);
  }
  ASSERT_EQ(InitDisk(name_.c_str()), no);
  ResetTestServices();

  LargeObject* L = LargeOpen(open_object(h));
  std::vector<uint8_t> got(3 * 4080, 0xAA);
  LargeRead(L, got.data(), 3 * 4080);
  EXPECT_EQ(LargeEof(L), yes);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.slot * 4080, content.begin()))
      << "everything before the bad slot reads back";
  EXPECT_TRUE(std::all_of(got.begin() + c.slot * 4080, got.end(), [](uint8_t b) { return b == 0; }))
      << "from the bad slot on, the stream reads 0";
  LargeClose(L);
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].module, "FILE");
  EXPECT_EQ(g_reports[0].number, c.check);
  EXPECT_TRUE(SameHandle(g_reports[0].where, h)) << "the report names the object";

  // Deleting it deletes what exists and never the table twice.
  ResetTestServices();
  LargeDelete(open_object(h));
  EXPECT_EQ(object_exists(h), no);
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 880);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, LargeDamageTest,
    ::testing::Values(DamageCase{"first_slot_beyond_the_file", 0, {0, 900}, 641},
                      DamageCase{"middle_slot_beyond_the_file", 1, {0, 900}, 790},
                      DamageCase{"slot_naming_a_missing_object", 2, {5, 2}, 790},
                      DamageCase{"slot_with_a_slot_number_over_31", 1, {40, 1}, 790},
                      DamageCase{"slot_naming_the_table", 1, {0xFFFF, 0}, 790}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST_F(LargeTest, RewritingADamagedTableReplacesTheBadSlot) {
  handle h = Store(Pattern(3 * 4080), 3 * 4080);
  damaged_ = true;  // the old component of slot 1 is left over
  mpointer t = open_object(h);
  PutHandle(t->data + 4, handle{0, 900});  // slot 1 names no block of the file
  save_object(t);
  free_object(t);
  ResetTestServices();

  std::vector<uint8_t> content = Pattern(3 * 4080, 5);
  LargeObject* L = LargeRewrite(open_object(h), 3 * 4080);
  LargeWrite(L, content.data(), 3 * 4080);
  LargeClose(L);
  EXPECT_EQ(Load(h, 3 * 4080), content);
  std::vector<handle> slots = Slots(ReadStoredRecord(Flushed(), h));
  EXPECT_EQ(object_exists(slots[1]), yes) << "a new component took the bad slot's place";
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 790);
}

TEST_F(LargeTest, RewriteOfAHandleBeyondTheFileWritesNothing) {
  handle h = Store(Pattern(50), 50);
  mpointer m = open_object(h);
  m->h.block = 500;  // a copy whose handle names no block of the file
  std::vector<uint8_t> file_before = Flushed();
  LargeObject* L = LargeRewrite(m, 50);
  ASSERT_NE(L, nullptr);
  LargePuts("discarded", L);
  EXPECT_EQ(LargeEof(L), yes);
  LargeClose(L);
  EXPECT_EQ(Flushed(), file_before);
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 670);
}

// Random sequences of creating, rewriting (any size, any form change) and
// deleting streams, checked against a model of every object's content after
// each step, and again after the file is closed and reopened.
class LargeRandomTest : public LargeTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LargeRandomTest, StreamsKeepTheirContentThroughEveryFormChange) {
  std::mt19937 rng(GetParam());
  auto pick_size = [&rng]() -> unsigned {
    switch (rng() % 4) {
      case 0: return rng() % 100;
      case 1: return 4070 + rng() % 20;  // around the small/large boundary
      case 2: return rng() % 20000;
      default: return rng() % 61456;
    }
  };
  std::map<uint32_t, std::vector<uint8_t>> model;  // handle -> content
  auto key = [](handle h) { return (uint32_t{h.block} << 16) | h.ob; };
  auto check_all = [&]() {
    for (const auto& [k, content] : model) {
      handle h{static_cast<uint16_t>(k & 0xFFFF), static_cast<uint16_t>(k >> 16)};
      ASSERT_EQ(object_exists(h), yes);
      LargeObject* L = LargeOpen(open_object(h));
      ASSERT_GE(LargeSize(L), content.size());
      std::vector<uint8_t> got(content.size());
      LargeRead(L, got.data(), static_cast<unsigned>(got.size()));
      LargeClose(L);
      ASSERT_EQ(got, content) << "object " << h.block << "." << h.ob;
    }
  };
  for (int step = 0; step < 300; step++) {
    unsigned op = rng() % 3;
    if (op == 0 || model.size() < 3) {
      std::vector<uint8_t> content = Pattern(pick_size(), step);
      model[key(Store(content, static_cast<unsigned>(content.size())))] = content;
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      handle h{static_cast<uint16_t>(it->first & 0xFFFF), static_cast<uint16_t>(it->first >> 16)};
      if (op == 1) {
        std::vector<uint8_t> content = Pattern(pick_size(), step);
        LargeObject* L = LargeRewrite(open_object(h), static_cast<unsigned>(content.size()));
        LargeWrite(L, content.data(), static_cast<unsigned>(content.size()));
        LargeClose(L);
        it->second = content;
      } else {
        LargeDelete(open_object(h));
        model.erase(it);
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_all()) << "step " << step;
    ASSERT_TRUE(g_reports.empty()) << "step " << step << "\n" << ReportsText();
  }
  CloseDisk();
  ASSERT_EQ(InitDisk(name_.c_str()), no);
  check_all();
}

INSTANTIATE_TEST_SUITE_P(Seeds, LargeRandomTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace

// Tests of the block self-test: sound blocks pass, each kind of damage gives
// its check with the entry or code that names it, and the write goes ahead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_services.h"

namespace {

using Found = std::set<std::pair<int, int>>;  // (check, test_ob.ob as signed)

struct Block {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBlockSize, 0);
  void Set(unsigned off, uint16_t v) { PutU16(&bytes[off], v); }
  void Entry(unsigned k, uint16_t v) { Set(kTableOffset + 2 * k, v); }
};

void Collect(void* context, int check, uint16_t ob) {
  static_cast<Found*>(context)->insert({check, static_cast<int16_t>(ob)});
}

Found SelfTest(const Block& b, uint16_t num) {
  Found found;
  CheckBlockShape(b.bytes.data(), num, Collect, &found);
  return found;
}

// Block 1 with every kind of item, sound:
//   entry 0  home record at 3996, 96 bytes of data: ends at 4096
//   entry 1  away header at 18 (just past the terminator of 4 entries)
//   entry 2  away record at 3900..3996 (entry at its type byte, 3904)
//   entry 3  free
Block Sound() {
  Block b;
  b.Set(kOffSfree, 26);
  b.Set(kOffSaway, 3900);
  b.Set(kOffShome, 3996);
  b.Set(kOffLfree, 3900 - 26);  // a free number: the whole gap
  b.Entry(0, 3996);
  b.Entry(1, 18);
  b.Entry(2, 3904);
  b.Entry(3, kFreeEntry);
  b.Entry(4, 0);
  b.bytes[3996] = document;
  b.Set(3998, 96);
  b.bytes[18] = address;
  b.Set(20, 500);
  b.Set(22, 0);
  b.Set(24, 7);
  b.Set(3900, 2);  // back pointer 2.9
  b.Set(3902, 9);
  b.bytes[3904] = sub_menu;
  b.Set(3906, 88);
  return b;
}

// A fresh block (one free number) and a new file's block 0.
Block Fresh() {
  Block b;
  b.Set(kOffSfree, 12);
  b.Set(kOffLfree, kEmptyLfree);
  b.Set(kOffSaway, kBlockSize);
  b.Set(kOffShome, kBlockSize);
  b.Entry(0, kFreeEntry);
  return b;
}
Block NewFileBlockZero() {
  Block b;
  b.Set(kOffSfree, 12);
  b.Set(kOffLfree, 4050);
  b.Set(kOffSaway, 4064);
  b.Set(kOffShome, 4064);
  b.Entry(0, 4064);
  b.Set(4064, 0x0101);
  b.Set(4068, 1);
  b.Set(4070, 1);
  return b;
}

// A block whose table has 32 entries, each a 4-byte-data home record.
Block FullTable() {
  Block b;
  unsigned off = kBlockSize;
  for (unsigned k = 0; k < kMaxObjects; k++) {
    off -= 8;
    b.Entry(k, static_cast<uint16_t>(off));
    b.bytes[off] = document;
    b.Set(off + 2, 4);
  }
  b.Set(kOffSfree, 74);
  b.Set(kOffSaway, static_cast<uint16_t>(off));
  b.Set(kOffShome, static_cast<uint16_t>(off));
  b.Set(kOffLfree, 0);
  return b;
}

TEST(BlockSelfTest, SoundBlocksPassEveryCheck) {
  EXPECT_EQ(SelfTest(Sound(), 1), Found{});
  EXPECT_EQ(SelfTest(Fresh(), 5), Found{});
  EXPECT_EQ(SelfTest(NewFileBlockZero(), 0), Found{}) << "entry 0 of block 0 is the header";
  EXPECT_EQ(SelfTest(FullTable(), 3), Found{});
}

struct DamageCase {
  const char* what;
  std::function<Block()> build;
  Found expected;  // exactly these reports
};

// The case by its description (keeps test names and failure lines short).
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class BlockSelfTestDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BlockSelfTestDamage, ReportsTheCheckAndWhere) {
  EXPECT_EQ(SelfTest(GetParam().build(), 1), GetParam().expected);
}

const DamageCase kDamage[] = {
    {"two entries at one offset name the second",
     [] {
       Block b = Sound();
       b.Entry(3, 3996);
       b.Set(kOffLfree, 3900 - 26 - 2);  // no free number any more
       return b;
     },
     {{77, 3}}},
    {"a record running past the next item",
     [] {
       Block b = Sound();
       b.Set(3906, 100);  // the away record now ends at 4008
       return b;
     },
     {{77, 0}, {79, 2}}},
    {"a home record too short to reach the end",
     [] {
       Block b = Sound();
       b.Set(3998, 90);  // ends at 4090, which starts nothing
       return b;
     },
     {{79, 0}}},
    {"regions out of order",
     [] {
       Block b = Sound();
       b.Set(kOffShome, 3800);
       return b;
     },
     {{95, -3}, {79, -1}}},  // saway now starts nothing
    {"a home area starting past the block end and an away record ending there",
     [] {
       Block b = Fresh();  // entry 0 becomes an away record at 2592
       b.Set(kOffSfree, 12);
       b.Set(kOffSaway, 2588);
       b.Set(kOffShome, 9984);
       b.Set(kOffLfree, 2588 - 12 - 2);
       b.Entry(0, 2592);
       b.Entry(1, 0);
       b.bytes[2592] = document;
       b.Set(2594, 9984 - 2592 - 4);  // ends at shome
       return b;
     },
     {{95, -3}}},
    {"an entry into the table",
     [] {
       Block b = Sound();
       b.Entry(3, 14);
       b.Set(kOffLfree, 3900 - 26 - 2);
       return b;
     },
     {{77, 3}, {112, 3}, {79, 3}, {77, 1}}},
    {"a record in the free gap",
     [] {
       Block b = Sound();
       b.Entry(3, 1000);
       b.Set(1002, 20);
       b.Set(kOffLfree, 3900 - 26 - 2);
       return b;
     },
     {{77, 3}, {119, 3}, {79, 3}}},
    {"a record head past the block's end",
     [] {
       Block b = Sound();
       b.Entry(0, 4094);
       return b;
     },
     {{140, 0}, {96, -3}}},  // and nothing starts at shome any more
    {"a home area starting at the away record's back pointer",
     [] {
       Block b = Sound();
       b.Set(kOffShome, 3900);  // the away record passes for a home record
       b.Set(kOffSaway, 3900);
       return b;
     },
     {{96, -3}}},
    {"an away area starting below its first record",
     [] {
       Block b = Sound();
       b.Set(kOffSaway, 3880);
       b.Set(kOffLfree, 3880 - 26);
       return b;
     },
     {{79, -1}, {97, -3}}},
    {"a stale lfree with a free number",
     [] {
       Block b = Sound();
       b.Set(kOffLfree, 3000);
       return b;
     },
     {{130, -4}}},
    {"a stale lfree without a free number",
     [] {
       Block b = Fresh();
       b.Entry(0, 4088);
       b.bytes[4088] = document;
       b.Set(4090, 4);
       b.Set(kOffSaway, 4088);
       b.Set(kOffShome, 4088);
       b.Set(kOffLfree, 4076);  // should be 4088 - 12 - 2
       return b;
     },
     {{135, -4}}},
    {"a full table with room still needs lfree 0",
     [] {
       Block b = FullTable();
       b.Set(kOffLfree, 100);
       return b;
     },
     {{134, -4}}},
    {"a full table without its closing word",
     [] {
       Block b = FullTable();
       b.Set(72, 1234);
       return b;
     },
     {{128, -4}}},
};

INSTANTIATE_TEST_SUITE_P(Damage, BlockSelfTestDamage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
                           return name;
                         });

// Block 0 with the root sub-menu as entry 1: the 6-byte empty record just
// below the header.  Only entry 0, the header itself, is exempt from the
// checks; damage to the root's entry is reported like any other.
Block BlockZeroWithRoot() {
  Block b;
  b.Set(kOffSfree, 14);
  b.Set(kOffSaway, 4054);
  b.Set(kOffShome, 4054);
  b.Set(kOffLfree, 4054 - 14 - 2);
  b.Entry(0, 4064);
  b.Entry(1, 4054);
  b.bytes[4054] = sub_menu;
  b.Set(4056, 6);
  b.Set(4064, 0x0101);
  b.Set(4068, 1);
  b.Set(4070, 1);
  return b;
}

TEST(BlockSelfTest, DamageToTheRootsEntryOfBlockZeroIsReported) {
  EXPECT_EQ(SelfTest(BlockZeroWithRoot(), 0), Found{});
  struct Case {
    const char* what;
    uint16_t entry;  // entry 1 as damaged
    Found expected;
  };
  const Case cases[] = {
      {"into the table", 4, {{77, 1}, {79, 1}, {96, -3}, {112, 1}}},
      {"into the free gap", 2000, {{77, 1}, {79, 1}, {96, -3}, {119, 1}}},
  };
  for (const Case& c : cases) {
    Block b = BlockZeroWithRoot();
    b.Entry(1, c.entry);
    EXPECT_EQ(SelfTest(b, 0), c.expected) << c.what;
  }
}

// test() on B reports through DiskAssert as module TEST with the block and
// the entry; the write still puts the damaged block on disk.
TEST(BlockSelfTest, WriteReportsAndStillWrites) {
  ResetTestServices();
  BlockSelfTestOn = yes;
  std::string name = ::testing::TempDir() + "test_block_" + std::to_string(getpid()) + ".ZUB";
  unlink(name.c_str());
  ASSERT_EQ(InitDisk(name.c_str()), yes);
  ReadBlock(0);
  SetBlockWord(B, kOffLfree, 4000);  // stale
  B->Unsaved = yes;
  FlushBuffer();
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].module, "TEST");
  EXPECT_EQ(g_reports[0].number, 135);
  EXPECT_EQ(g_reports[0].where.block, 0);
  EXPECT_EQ(static_cast<int16_t>(g_reports[0].where.ob), -4);
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(f.size(), kBlockSize);
  EXPECT_EQ(GetU16(&f[kOffLfree]), 4000) << "the write went ahead";
  // Switched off, the test says nothing.
  g_reports.clear();
  BlockSelfTestOn = no;
  ReadBlock(0);
  B->Unsaved = yes;
  FlushBuffer();
  EXPECT_TRUE(g_reports.empty());
  BlockSelfTestOn = yes;
  CloseDisk();
  unlink(name.c_str());
}

TEST(BlockSelfTest, FindOffsetChecksOneStretchOfB) {
  ResetTestServices();
  Block b = Sound();
  std::copy(b.bytes.begin(), b.bytes.end(), B->data);
  B->num = 1;
  test_ob = handle{static_cast<uint16_t>(-1), 1};
  FindOffset(26, 3900);  // the free gap: sound
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
  FindOffset(26, 3950);  // ends inside the away record, which starts at 3900
  ASSERT_EQ(g_reports.size(), 2u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 77);
  EXPECT_EQ(g_reports[0].where.ob, 2) << "the entry whose item starts inside";
  EXPECT_EQ(g_reports[1].number, 79);
  EXPECT_EQ(static_cast<int16_t>(g_reports[1].where.ob), -1) << "the stretch's code";
  B->num = kNoBlock;
}

}  // namespace

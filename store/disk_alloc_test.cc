// Tests of object allocation, resizing and shuffling, read back from the
// bytes of the file: placement, number reuse and recovery, away headers and
// back pointers, displacement, moving away and coming home, the free chain,
// the 4080 boundary, and damaged blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/disk_alloc.h"
#include "store/services.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"

namespace {

std::vector<uint8_t> Pattern(unsigned size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (unsigned i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

class DiskAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    name_ = ::testing::TempDir() + "disk_alloc_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()) + ".ZUB";
    std::replace(name_.begin() + static_cast<long>(::testing::TempDir().size()), name_.end(), '/', '_');
    unlink(name_.c_str());
    ASSERT_EQ(InitDisk(name_.c_str()), yes);
  }
  void TearDown() override {
    if (Data >= 0) {
      if (check_at_end_) {
        EXPECT_EQ(ProblemsText(CheckOpenStore()), "") << "the file stays sound";
      }
      CloseDisk();
    }
    unlink(name_.c_str());
  }

  // A new object of `size` bytes holding Pattern(size, seed), saved.
  handle Make(unsigned size, unsigned seed = 1, ItemType type = document) {
    mpointer m = make_new_object(type, size);
    EXPECT_NE(m, nullptr);
    if (!m) return null_handle;
    std::vector<uint8_t> bytes = Pattern(m->size, seed);
    std::copy(bytes.begin(), bytes.end(), m->data);
    save_object(m);
    handle h = m->h;
    EXPECT_TRUE(SameHandle(h, LastHandle));
    free_object(m);
    return h;
  }
  // Resizes h to `size` bytes holding Pattern(size, seed), saved.
  void Resize(handle h, unsigned size, unsigned seed) {
    mpointer m = open_object(h);
    ASSERT_NE(m, nullptr);
    m = resize_object(m, size);
    std::vector<uint8_t> bytes = Pattern(m->size, seed);
    std::copy(bytes.begin(), bytes.end(), m->data);
    save_object(m);
    free_object(m);
  }
  std::vector<uint8_t> Load(handle h) {
    mpointer m = open_object(h);
    if (!m) return {};
    std::vector<uint8_t> bytes(m->data, m->data + m->size);
    free_object(m);
    return bytes;
  }
  // The bytes of the file after a flush.
  std::vector<uint8_t> File() {
    FlushBuffer();
    std::ifstream in(name_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static uint16_t W(const std::vector<uint8_t>& f, unsigned block, unsigned off) {
    return GetU16(&f[size_t{block} * kBlockSize + off]);
  }
  static uint16_t E(const std::vector<uint8_t>& f, unsigned block, unsigned k) {
    return W(f, block, kTableOffset + 2 * k);
  }
  // The table of a block as text: one letter per entry, '.' for a free
  // number, 'h' home record, 'a' away header, 'r' away record.
  static std::string Table(const std::vector<uint8_t>& f, unsigned block) {
    std::string t;
    for (unsigned k = 0; k < kMaxObjects && E(f, block, k) != 0; k++) {
      uint16_t e = E(f, block, k);
      if (e == kFreeEntry) t += '.';
      else if (e >= W(f, block, kOffShome)) t += 'h';
      else if (e < W(f, block, kOffSfree)) t += 'a';
      else t += 'r';
    }
    return t;
  }
  void ExpectNoReports() { EXPECT_TRUE(g_reports.empty()) << ReportsText(); }

  std::string name_;
  bool check_at_end_ = true;  // the file must be sound when the test ends
};

// ---- placement -----------------------------------------------------------------

TEST_F(DiskAllocTest, ObjectsFillBlockZeroExactlyThenStartBlockOne) {
  // Block 0 of a new file has lfree 4050: a 4046-byte object takes it all.
  handle whole = Make(4046);
  EXPECT_EQ(whole.block, 0);
  EXPECT_EQ(whole.ob, 1);
  handle next = Make(4);
  EXPECT_EQ(next.block, 1) << "nothing fits block 0 any more";
  EXPECT_EQ(next.ob, 0) << "the fresh block's free number";
  std::vector<uint8_t> f = File();
  ASSERT_EQ(f.size(), 2 * kBlockSize);
  EXPECT_EQ(W(f, 0, kOffSfree), 14);
  EXPECT_EQ(W(f, 0, kOffLfree), 0);
  EXPECT_EQ(W(f, 0, kOffSaway), 14);
  EXPECT_EQ(W(f, 0, kOffShome), 14);
  EXPECT_EQ(E(f, 0, 0), 4064);
  EXPECT_EQ(E(f, 0, 1), 14);
  EXPECT_EQ(f[14], document);
  EXPECT_EQ(f[15], 0);
  EXPECT_EQ(W(f, 0, 16), 4046);
  EXPECT_EQ(W(f, 0, 4068), 2) << "TotalBlocks";
  // Block 1: one 8-byte record at 4088.
  EXPECT_EQ(W(f, 1, kOffSfree), 12);
  EXPECT_EQ(W(f, 1, kOffShome), 4088);
  EXPECT_EQ(E(f, 1, 0), 4088);
  EXPECT_EQ(W(f, 1, kOffLfree), 4096 - 8 - 12 - 2);
  EXPECT_EQ(Load(whole), Pattern(4046, 1));
  ExpectNoReports();
}

// make_new_object_from is make_new_object and save_object of a copy that
// holds the bytes, in one step: the same handles and the same file, for
// sizes below 4, up to 4080 and the ones that start blocks.
TEST_F(DiskAllocTest, AnObjectMadeFromItsBytesIsTheOneMadeAndSaved) {
  const unsigned sizes[] = {0, 1, 3, 4, 5, 200, 4046, 600, 4080, 17, 3000, 2500, 1200, 4};
  auto run = [&](bool from_bytes) {
    CloseDisk();
    unlink(name_.c_str());
    EXPECT_EQ(InitDisk(name_.c_str()), yes);
    std::vector<handle> made;
    for (unsigned k = 0; k < std::size(sizes); k++) {
      std::vector<uint8_t> bytes = Pattern(sizes[k], k);
      if (from_bytes) {
        made.push_back(make_new_object_from(address, bytes.data(), sizes[k]));
      } else {
        mpointer m = make_new_object(address, sizes[k]);
        EXPECT_NE(m, nullptr);
        if (!m) return std::make_pair(made, std::vector<uint8_t>());
        std::copy(bytes.begin(), bytes.end(), m->data);
        save_object(m);
        made.push_back(m->h);
        free_object(m);
      }
      EXPECT_TRUE(SameHandle(made.back(), LastHandle));
    }
    return std::make_pair(made, File());
  };
  auto [saved_handles, saved_file] = run(false);
  auto [handles, file] = run(true);
  ASSERT_EQ(handles.size(), saved_handles.size());
  for (size_t k = 0; k < handles.size(); k++) EXPECT_TRUE(SameHandle(handles[k], saved_handles[k])) << k;
  EXPECT_EQ(file, saved_file);
  ExpectNoReports();
  std::vector<uint8_t> too_long(kMaxSmallData + 1, 'x');
  EXPECT_TRUE(IsNullHandle(make_new_object_from(document, too_long.data(), kMaxSmallData + 1)));
  EXPECT_EQ(File(), file) << "nothing made";
  g_reports.clear();
}

TEST_F(DiskAllocTest, OneByteTooManyGoesToANewBlock) {
  handle h = Make(4047);
  EXPECT_EQ(h.block, 1);
  EXPECT_EQ(Header.TotalBlocks, 2);
  ExpectNoReports();
}

TEST_F(DiskAllocTest, SizesBelowFourGiveFourDataBytes) {
  for (unsigned size : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(size);
    uint16_t shome_before = (ReadBlock(0), shome(B));
    handle h = Make(size);
    std::vector<uint8_t> f = File();
    EXPECT_EQ(W(f, 0, E(f, 0, h.ob) + 2), 4) << "stored size";
    EXPECT_EQ(shome_before - W(f, 0, kOffShome), 8) << "an 8-byte record";
    EXPECT_EQ(Load(h).size(), 4u);
  }
  ExpectNoReports();
}

TEST_F(DiskAllocTest, NewObjectsHaveZeroDataAndTheirType) {
  mpointer m = make_new_object(address, 10);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, address);
  EXPECT_EQ(m->flag, 0);
  EXPECT_EQ(m->size, 10);
  EXPECT_TRUE(std::all_of(m->data, m->data + 10, [](uint8_t b) { return b == 0; }));
  handle h = m->h;
  free_object(m);
  std::vector<uint8_t> f = File();
  EXPECT_EQ(f[E(f, 0, h.ob)], address);
  EXPECT_EQ(Load(h), std::vector<uint8_t>(10, 0));
}

TEST_F(DiskAllocTest, AFreedNumberIsReusedLowestFirst) {
  handle a = Make(10, 1), b = Make(10, 2), c = Make(10, 3), d = Make(10, 4);
  EXPECT_EQ(d.ob, 4);
  delete_object(c);
  delete_object(b);
  EXPECT_EQ(Table(File(), 0), "hh..h");
  handle e = Make(10, 5), g = Make(10, 6), next = Make(10, 7);
  EXPECT_EQ(e.ob, b.ob);
  EXPECT_EQ(g.ob, c.ob);
  EXPECT_EQ(next.ob, 5) << "then the table grows";
  EXPECT_EQ(Load(a), Pattern(10, 1));
  EXPECT_EQ(Load(d), Pattern(10, 4));
  EXPECT_EQ(Load(e), Pattern(10, 5));
  ExpectNoReports();
}

TEST_F(DiskAllocTest, TheSearchStaysInTheNeighbourhoodAndPrefersTheTightestFit) {
  Make(4046);                    // block 0 full
  handle one = Make(3000, 1);    // block 1: about 1080 free
  Nearby[0] = 0;
  Nearby[1] = kNoBlock;
  handle two = Make(1000, 2);    // block 1 is not in Nearby: a new block 2
  EXPECT_EQ(one.block, 1);
  EXPECT_EQ(two.block, 2) << "blocks outside the neighbourhood are never looked at";
  uint16_t list[] = {0, 2, 1, kNoBlock};
  std::copy(std::begin(list), std::end(list), Nearby);
  handle three = Make(500, 3);
  EXPECT_EQ(three.block, 1) << "block 1 has the smallest room that suffices";
  ExpectNoReports();
}

TEST_F(DiskAllocTest, ANeighbourWhoseRoomIsNotKnownIsLookedAtBeforeANewBlockIsTaken) {
  Make(4046);                  // block 0 full
  handle one = Make(3000, 1);  // block 1: about 1080 free
  ASSERT_EQ(one.block, 1);
  uint16_t list[] = {0, 1, kNoBlock};
  std::copy(std::begin(list), std::end(list), Nearby);
  LargestFree[1] = 0xFF;  // as for a block not looked at since the table grew
  handle two = Make(500, 2);
  EXPECT_EQ(two.block, 1) << "the block is read for its room, which suffices";
  EXPECT_EQ(Header.TotalBlocks, 2) << "no new block";
  EXPECT_EQ(LargestFree[1], lfree(B) / 16) << "its room is known from then on";
  EXPECT_EQ(Load(one), Pattern(3000, 1));
  ExpectNoReports();
}

// Objects made one after another where the neighbourhood has no room share
// the blocks they start, whatever is opened in between: a block started for
// one becomes the preferred block while it has room.
TEST_F(DiskAllocTest, ObjectsMadeOneAfterAnotherShareTheBlocksTheyStart) {
  handle full = Make(4046);  // block 0 full
  size_t stored = 0;
  std::vector<handle> made;
  for (unsigned k = 0; k < 200; k++) {
    unsigned size = 100 + (k * 397) % 900;
    made.push_back(Make(size, k));
    stored += size + 6;  // the record's head and its table entry
    free_object(open_object(full));             // as a copy reads its source
    free_object(open_object(made[k / 2]));
  }
  size_t used = (Header.TotalBlocks - 1u) * size_t{kBlockSize};
  EXPECT_LE(used, stored * 12 / 10) << Header.TotalBlocks << " blocks for " << stored << " bytes";
  for (unsigned k = 0; k < made.size(); k++) EXPECT_EQ(Load(made[k]), Pattern(100 + (k * 397) % 900, k));
  ExpectNoReports();
}

// A file that holds the most blocks it may: an object that needs a new
// block is not made, and no other either until the change is rolled back
// (it would be rolled back with it); then objects are made again.
TEST_F(DiskAllocTest, NoObjectIsMadeForAChangeTheFullFileCannotTake) {
  handle kept = Make(4046);  // block 0 full
  handle roomy = Make(100);  // block 1, with room
  FlushBuffer();
  std::vector<uint8_t> committed = File();
  BlockLimit = Header.TotalBlocks;
  Make(200);  // fits block 1
  EXPECT_EQ(make_new_object(document, 4000), nullptr) << "it would need a new block";
  EXPECT_TRUE(ChangeAbandoned());
  EXPECT_EQ(make_new_object(document, 8), nullptr) << "nothing more for this change";
  FlushBuffer();
  BlockLimit = kMostBlocks;
  EXPECT_EQ(ChangeNotStored, yes);
  ChangeNotStored = no;
  EXPECT_EQ(File(), committed) << "rolled back whole";
  EXPECT_EQ(Load(kept), Pattern(4046, 1));
  EXPECT_EQ(Load(roomy), Pattern(100, 1));
  Nearby[0] = roomy.block;
  EXPECT_EQ(Make(8).block, roomy.block) << "made again after the rollback";
  ExpectNoReports();
}

// ---- number recovery -------------------------------------------------------------

struct RecoveryCase {
  const char* before;  // 'A' 'B' in use, '.' free; B is deleted
  const char* after;   // the table left: 'h' in use, '.' free
};

class NumberRecoveryTest : public DiskAllocTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(NumberRecoveryTest, DeletingTheLastUsedNumberDropsTrailingFreeOnes) {
  const RecoveryCase& c = GetParam();
  std::string before = c.before;
  // Block 1 with that table: objects in every slot, then the free ones go.
  Make(4046);
  uint16_t list[] = {1, kNoBlock};
  std::vector<handle> slots;
  for (size_t k = 0; k < before.size(); k++) {
    if (k == 0) std::copy(std::begin(list), std::end(list), Nearby);
    slots.push_back(Make(8, static_cast<unsigned>(k)));
    if (k == 0) Nearby[0] = slots[0].block;
    ASSERT_EQ(slots[k].block, slots[0].block);
    ASSERT_EQ(slots[k].ob, k);
  }
  RecoverObjectNums = no;  // keep the table as built while freeing
  for (size_t k = 0; k < before.size(); k++)
    if (before[k] == '.') delete_object(slots[k]);
  RecoverObjectNums = yes;
  unsigned block = slots[0].block;
  std::string built = before;
  std::replace(built.begin(), built.end(), 'A', 'h');
  std::replace(built.begin(), built.end(), 'B', 'h');
  ASSERT_EQ(Table(File(), block), built);
  delete_object(slots[before.find('B')]);
  std::vector<uint8_t> f = File();
  EXPECT_EQ(Table(f, block), c.after);
  EXPECT_EQ(W(f, block, kOffSfree), 10 + 2 * std::string(c.after).size());
  ExpectNoReports();
}

INSTANTIATE_TEST_SUITE_P(Tables, NumberRecoveryTest,
                         ::testing::Values(RecoveryCase{"AB.", "h"}, RecoveryCase{"AB", "h."},
                                           RecoveryCase{"B..", "..."}, RecoveryCase{"B...", ".."}));

TEST_F(DiskAllocTest, TheLastObjectOfABlockPutsItOnTheFreeChain) {
  Make(4046);
  handle lone = Make(100);
  ASSERT_EQ(lone.block, 1);
  uint16_t list[] = {0, 1, kNoBlock};
  std::copy(std::begin(list), std::end(list), Nearby);
  delete_object(lone);
  EXPECT_EQ(Header.NextFreeBlock, 1);
  EXPECT_EQ(Nearby[1], kNoBlock) << "a chained block leaves the neighbourhood";
  std::vector<uint8_t> f = File();
  EXPECT_EQ(W(f, 0, 4066), 1) << "NextFreeBlock on disk";
  std::vector<uint8_t> chained(kBlockSize, 0);
  PutU16(&chained[0], 12);
  PutU16(&chained[2], 4084);
  PutU16(&chained[4], 4096);
  PutU16(&chained[6], 4096);
  PutU16(&chained[8], 0xFFFF);
  std::vector<uint8_t> block1(f.begin() + kBlockSize, f.begin() + 2 * kBlockSize);
  // The old record's bytes stay behind in the gap; the head and table are exact.
  EXPECT_TRUE(std::equal(chained.begin(), chained.begin() + 14, block1.begin()));
  // The next new block is the chained one.
  handle again = Make(2000);
  EXPECT_EQ(again.block, 1);
  EXPECT_EQ(Header.NextFreeBlock, 0);
  EXPECT_EQ(Header.TotalBlocks, 2);
  ExpectNoReports();
}

// ---- growing and shrinking -----------------------------------------------------------

TEST_F(DiskAllocTest, GrowingInPlaceMovesOnlyTheBytesBelowTheRecord) {
  handle a = Make(100, 1), b = Make(200, 2), c = Make(300, 3);
  std::vector<uint8_t> before = File();
  Resize(b, 250, 4);
  std::vector<uint8_t> f = File();
  EXPECT_EQ(E(f, 0, a.ob), E(before, 0, a.ob)) << "a record above does not move";
  EXPECT_EQ(E(f, 0, b.ob), E(before, 0, b.ob) - 50);
  EXPECT_EQ(E(f, 0, c.ob), E(before, 0, c.ob) - 50);
  EXPECT_EQ(W(f, 0, kOffShome), W(before, 0, kOffShome) - 50);
  EXPECT_EQ(W(f, 0, kOffLfree), W(before, 0, kOffLfree) - 50);
  EXPECT_EQ(Load(a), Pattern(100, 1));
  EXPECT_EQ(Load(b), Pattern(250, 4));
  EXPECT_EQ(Load(c), Pattern(300, 3));
  Resize(b, 20, 5);
  f = File();
  EXPECT_EQ(E(f, 0, b.ob), E(before, 0, b.ob) + 180);
  EXPECT_EQ(W(f, 0, kOffShome), W(before, 0, kOffShome) + 180);
  EXPECT_EQ(Load(b), Pattern(20, 5));
  EXPECT_EQ(Load(c), Pattern(300, 3));
  ExpectNoReports();
}

TEST_F(DiskAllocTest, ShrinkingKeepsTheFirstBytes) {
  handle h = Make(500, 9);
  mpointer m = open_object(h);
  m = resize_object(m, 100);
  EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + 100), Pattern(100, 9));
  save_object(m);
  free_object(m);
  EXPECT_EQ(Load(h), Pattern(100, 9));
}

// The bytes an object gains read 0, in the copy at once and in the file
// after it is saved and opened again, whether it grows in place or has to
// move away for it.
TEST_F(DiskAllocTest, GrownBytesReadZero) {
  struct Case {
    const char* what;
    unsigned neighbour;  // size of an object beside it in its block
  };
  const Case cases[] = {{"in place", 100}, {"moving away", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handle h = Make(1000, 1);
    Make(c.neighbour, 2);
    {
      // Freed memory full of ones, for the copy's new bytes to come from.
      std::vector<uint8_t> dirty(4096, 0xFF);
      void* p = newmalloc(4096);
      std::copy(dirty.begin(), dirty.end(), static_cast<uint8_t*>(p));
      std::free(p);
    }
    mpointer m = open_object(h);
    ASSERT_NE(m, nullptr);
    m = resize_object(m, 1200);
    ASSERT_EQ(m->size, 1200);
    EXPECT_EQ(std::vector<uint8_t>(m->data + 1000, m->data + 1200), std::vector<uint8_t>(200, 0));
    save_object(m);
    free_object(m);
    FlushBuffer();
    CloseDisk();
    ASSERT_EQ(InitDisk(name_.c_str()), no) << "opened again, not made anew";
    std::vector<uint8_t> stored = Load(h);
    ASSERT_EQ(stored.size(), 1200u);
    std::vector<uint8_t> kept = Pattern(1000, 1);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 1000), kept);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 1000, stored.end()), std::vector<uint8_t>(200, 0));
    delete_object(h);
  }
  ExpectNoReports();
}

// Coming home counts the 8 bytes its away header gives back: a record that
// fits only with them comes home, one byte more does not.
TEST_F(DiskAllocTest, AnAwayObjectComesHomeWhenItFitsCountingItsOwnHeader) {
  struct Case {
    int beyond;      // how far lfree + 8 falls short of the record's room
    bool comes_home;
  };
  const Case cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beyond);
    handle x = Make(1000, 1);
    handle w = Make(3000, 2);
    Resize(x, 1100, 3);  // away
    ReadBlock(0);
    ASSERT_LT(oboff(B, x.ob), sfree(B)) << "x is away";
    // The record needs 1100 + 4 bytes; the header gives back 8.
    unsigned room_now = lfree(B);
    unsigned wanted = 1100 + 4 - 8 - static_cast<unsigned>(c.beyond);
    ASSERT_LT(room_now, wanted);
    Resize(w, 3000 - (wanted - room_now), 4);
    ReadBlock(0);
    EXPECT_EQ(oboff(B, x.ob) >= shome(B), c.comes_home);
    EXPECT_EQ(Load(x), Pattern(1100, 3));
    EXPECT_EQ(Load(w), Pattern(3000 - (wanted - room_now), 4));
    delete_object(x);
    delete_object(w);
  }
  ExpectNoReports();
}

// A home object that fits nowhere in its block moves away, keeps its handle,
// and comes home once its block has room again.
TEST_F(DiskAllocTest, AnObjectMovesAwayAndComesHome) {
  handle x = Make(1000, 1);
  handle w = Make(3000, 2);
  ASSERT_EQ(x.block, 0);
  ASSERT_EQ(w.block, 0);
  Resize(x, 1100, 3);
  std::vector<uint8_t> f = File();
  // Its own block keeps an 8-byte away header naming the record.
  uint16_t e = E(f, 0, x.ob);
  EXPECT_LT(e, W(f, 0, kOffSfree));
  EXPECT_EQ(e, 16) << "the first away header follows the terminator of 3 entries";
  EXPECT_EQ(W(f, 0, kOffSfree), 24);
  EXPECT_EQ(f[e], document);
  EXPECT_EQ(W(f, 0, e + 2), 1100);
  handle away = GetHandle(&f[e + 4]);
  EXPECT_EQ(away.block, 1);
  // The away record: back pointer, then type, flag and size.
  uint16_t ae = E(f, away.block, away.ob);
  EXPECT_EQ(ae, W(f, away.block, kOffSaway) + 4);
  EXPECT_TRUE(SameHandle(GetHandle(&f[size_t{away.block} * kBlockSize + ae - 4]), x));
  EXPECT_EQ(W(f, away.block, ae + 2), 1100);
  // The old handle still works.
  EXPECT_EQ(object_exists(x), yes);
  EXPECT_EQ(Load(x), Pattern(1100, 3));
  mpointer m = open_object(x);
  EXPECT_TRUE(SameHandle(m->h, x)) << "the copy carries the own handle, not the away place";
  m->data[0] = 0xAB;
  save_object(m);
  free_object(m);
  EXPECT_EQ(Load(x)[0], 0xAB);
  EXPECT_EQ(Load(w), Pattern(3000, 2));
  // Shrinking its neighbour frees room at home: it comes back.
  Resize(w, 1000, 4);
  f = File();
  EXPECT_GE(E(f, 0, x.ob), W(f, 0, kOffShome)) << "home again";
  EXPECT_EQ(W(f, 0, kOffSfree), 16) << "the away header is gone";
  EXPECT_EQ(Header.NextFreeBlock, 1) << "its away block emptied and was chained";
  std::vector<uint8_t> expected = Pattern(1100, 3);
  expected[0] = 0xAB;
  EXPECT_EQ(Load(x), expected);
  ExpectNoReports();
}

// Block 1 holds X, a filler W and the away record of Y (own block 2), with
// a gap smaller than Y's record.
struct Displacement {
  handle x, w, y, z;
  unsigned gap;  // the free gap of block 1
};

class DisplacementTest : public DiskAllocTest {
 protected:
  Displacement Build() {
    Displacement d;
    Make(4046);                 // block 0 full
    d.x = Make(1000, 1);        // block 1
    Nearby[0] = 1;
    d.w = Make(2464, 2);        // block 1
    Nearby[0] = 0;
    d.z = Make(3800, 3);        // block 2
    Nearby[0] = 2;
    d.y = Make(100, 4);         // block 2
    EXPECT_EQ(d.x.block, 1);
    EXPECT_EQ(d.w.block, 1);
    EXPECT_EQ(d.y.block, 2);
    uint16_t list[] = {2, 1, kNoBlock};
    std::copy(std::begin(list), std::end(list), Nearby);
    Resize(d.y, 500, 5);        // Y moves away into block 1
    std::vector<uint8_t> f = File();
    EXPECT_EQ(GetHandle(&f[2 * kBlockSize + E(f, 2, d.y.ob) + 4]).block, 1);
    ReadBlock(1);
    d.gap = TrueLenFree();
    EXPECT_LT(d.gap, 450u);
    return d;
  }
};

// X grows by more than the gap: Y's record moves out and X grows in place.
TEST_F(DisplacementTest, GrowingDisplacesTheSmallestAwayRecordThatMakesRoom) {
  Displacement d = Build();
  std::vector<uint8_t> before = File();
  Resize(d.x, 1000 + d.gap + 50, 6);
  std::vector<uint8_t> f = File();
  EXPECT_EQ(Table(f, 1).find('r'), std::string::npos) << "no away record left in block 1";
  EXPECT_GE(E(f, 1, d.x.ob), W(f, 1, kOffShome)) << "X grew at home";
  handle y_now = GetHandle(&f[2 * kBlockSize + E(f, 2, d.y.ob) + 4]);
  EXPECT_NE(y_now.block, 1);
  EXPECT_EQ(E(f, 1, d.x.ob), E(before, 1, d.x.ob) - (d.gap + 50));
  EXPECT_EQ(E(f, 1, d.w.ob), E(before, 1, d.w.ob) - (d.gap + 50)) << "W lies below X";
  EXPECT_EQ(Load(d.x), Pattern(1000 + d.gap + 50, 6));
  EXPECT_EQ(Load(d.y), Pattern(500, 5));
  EXPECT_EQ(Load(d.w), Pattern(2464, 2));
  EXPECT_EQ(Load(d.z), Pattern(3800, 3));
  ExpectNoReports();
}

// Three away records in X's block, of 400, 500 and 600 bytes: X grows by
// 450, more than the gap.  The 400 would not make room; of the two that
// would, the smaller (500) moves out, the others stay.
TEST_F(DiskAllocTest, GrowingDisplacesTheSmallestOfSeveralAwayRecordsThatSuffice) {
  Make(4046);                  // block 0 full
  handle x = Make(1000, 1);    // block 1
  Nearby[0] = 0;
  handle z = Make(3700, 2);    // block 2, too full to take them back
  ASSERT_EQ(x.block, 1);
  ASSERT_EQ(z.block, 2);
  Nearby[0] = 2;
  handle y[3] = {Make(100, 3), Make(100, 4), Make(100, 5)};
  const unsigned grown[3] = {400, 500, 600};
  uint16_t list[] = {2, 1, kNoBlock};
  std::copy(std::begin(list), std::end(list), Nearby);
  std::vector<uint8_t> f;
  // The 600 first, so that it comes first in block 1's table: taking the
  // first record that would do is not enough.
  for (int i : {2, 0, 1}) {
    ASSERT_EQ(y[i].block, 2);
    Resize(y[i], grown[i], 6 + i);
  }
  f = File();
  ASSERT_EQ(Table(f, 1), "hrrr") << "X and the three away records";
  // A filler leaves X's block a gap well below 450.
  ReadBlock(1);
  unsigned gap = TrueLenFree();
  Nearby[0] = 1;
  handle w = Make(gap - 200, 9);
  ASSERT_EQ(w.block, 1);
  ReadBlock(1);
  ASSERT_LT(TrueLenFree(), 450u);
  Resize(x, 1450, 10);
  f = File();
  auto away_block = [&](int i) { return GetHandle(&f[2 * kBlockSize + E(f, 2, y[i].ob) + 4]).block; };
  EXPECT_EQ(away_block(0), 1) << "400 bytes would not have made the room";
  EXPECT_NE(away_block(1), 1) << "the smallest record that makes room moved";
  EXPECT_EQ(away_block(2), 1) << "the larger one stays";
  EXPECT_GE(E(f, 1, x.ob), W(f, 1, kOffShome)) << "X grew at home";
  EXPECT_EQ(Load(x), Pattern(1450, 10));
  for (int i = 0; i < 3; i++) EXPECT_EQ(Load(y[i]), Pattern(grown[i], 6 + i)) << i;
  EXPECT_EQ(Load(w), Pattern(gap - 200, 9));
  EXPECT_EQ(Load(z), Pattern(3700, 2));
  ExpectNoReports();
}

// No memory for the displaced object's copy: the growth is refused and
// every object keeps its bytes.
TEST_F(DisplacementTest, NoMemoryDuringADisplacementLosesNothing) {
  Displacement d = Build();
  mpointer m = open_object(d.x);
  g_fail_allocs_after = 1;  // the copy's realloc works, the next one fails
  m = resize_object(m, 1000 + d.gap + 50);
  g_fail_allocs_after = -1;
  EXPECT_EQ(m->size, 1000) << "refused";
  free_object(m);
  EXPECT_EQ(Load(d.x), Pattern(1000, 1));
  EXPECT_EQ(Load(d.y), Pattern(500, 5));
  EXPECT_EQ(Load(d.w), Pattern(2464, 2));
  ExpectNoReports();
}

// Type and flag changed in the copy reach the away record and its header.
TEST_F(DiskAllocTest, SavingAnAwayObjectKeepsItsHeaderInStep) {
  handle x = Make(1000, 1);
  Make(3000, 2);
  Resize(x, 1100, 3);  // away
  mpointer m = open_object(x);
  m->type = address;
  m->flag = 0x05;  // repair marks, kept as they are
  save_object(m);
  free_object(m);
  std::vector<uint8_t> f = File();
  uint16_t e = E(f, 0, x.ob);
  handle away = GetHandle(&f[e + 4]);
  size_t record = size_t{away.block} * kBlockSize + E(f, away.block, away.ob);
  EXPECT_EQ(f[e], address);
  EXPECT_EQ(f[e + 1], 0x05);
  EXPECT_EQ(f[record], address);
  EXPECT_EQ(f[record + 1], 0x05);
  m = open_object(x);
  EXPECT_EQ(m->type, address);
  EXPECT_EQ(m->flag, 0x05);
  free_object(m);
  ExpectNoReports();
}

TEST_F(DiskAllocTest, AnAwayRecordThatOutgrowsItsAwayBlockMovesOn) {
  handle x = Make(1000, 1);
  Make(3000, 2);
  Resize(x, 1100, 3);  // away into block 1
  ReadBlock(0);
  handle first = GetHandle(B->data + oboff(B, x.ob) + 4);
  // Fill block 1 so that the record cannot grow there.
  uint16_t list[] = {first.block, kNoBlock};
  std::copy(std::begin(list), std::end(list), Nearby);
  ReadBlock(first.block);
  unsigned filler_size = lfree(B) - 4 - 100;
  handle filler = Make(filler_size, 4);
  ASSERT_EQ(filler.block, first.block);
  Nearby[0] = 0;
  Resize(x, 2000, 5);
  ReadBlock(0);
  handle second = GetHandle(B->data + oboff(B, x.ob) + 4);
  EXPECT_NE(second.block, first.block);
  EXPECT_EQ(StoredSize(B, oboff(B, x.ob)), 2000) << "the header carries the new size";
  EXPECT_EQ(Load(x), Pattern(2000, 5));
  EXPECT_EQ(Load(filler), Pattern(filler_size, 4));
  ExpectNoReports();
}

// X and Y of block 1 both move away (4076 bytes, too big to come home while
// the other's header is there); deleting them chains their away blocks but
// not block 1, now empty with two free numbers.
TEST_F(DiskAllocTest, DeletingAwayObjectsChainsTheAwayBlocksOnly) {
  Make(4046);                   // block 0 full
  handle x = Make(100, 1);      // block 1
  Nearby[0] = 1;
  handle y = Make(100, 2);      // block 1
  Nearby[0] = 0;                // away records need new blocks
  Resize(x, 4076, 3);
  Resize(y, 4076, 4);
  std::vector<uint8_t> f = File();
  ASSERT_EQ(Table(f, 1), "aa");
  EXPECT_EQ(GetHandle(&f[kBlockSize + E(f, 1, x.ob) + 4]).block, 2);
  EXPECT_EQ(GetHandle(&f[kBlockSize + E(f, 1, y.ob) + 4]).block, 3);
  EXPECT_EQ(Load(x), Pattern(4076, 3));
  delete_object(x);
  EXPECT_EQ(Header.NextFreeBlock, 2);
  delete_object(y);
  f = File();
  EXPECT_EQ(Header.NextFreeBlock, 3);
  EXPECT_EQ(W(f, 3, kOffChainLink), 2);
  EXPECT_EQ(Table(f, 1), "..");
  EXPECT_EQ(W(f, 1, kOffLfree), 4082) << "empty, yet not by the lfree test";
  EXPECT_EQ(object_exists(x), no);
  EXPECT_EQ(object_exists(y), no);
  ExpectNoReports();
}

// ---- existence ----------------------------------------------------------------------

TEST_F(DiskAllocTest, ObjectExistsOnlyForRealObjects) {
  handle home = Make(1000, 1);
  handle gone = Make(10, 2);
  handle moved = Make(3000, 3);
  Make(10, 4);  // keeps the table from shrinking
  delete_object(gone);
  Resize(moved, 3100, 5);  // away into block 1
  ReadBlock(0);
  handle away = GetHandle(B->data + oboff(B, moved.ob) + 4);
  struct Case {
    const char* what;
    handle h;
    boolean exists;
  } cases[] = {
      {"the null handle (the header)", null_handle, no},
      {"a home record", home, yes},
      {"an away object by its own handle", moved, yes},
      {"a free slot", gone, no},
      {"a slot beyond the terminator", handle{20, 0}, no},
      {"a slot of 32 or more", handle{32, 0}, no},
      {"a block beyond the file", handle{0, 60}, no},
      {"the internal entry of an away record", away, no},
  };
  for (const Case& c : cases) EXPECT_EQ(object_exists(c.h), c.exists) << c.what;
  ExpectNoReports();
}

// ---- heads alone ---------------------------------------------------------------------

// What opening an object leaves behind besides the copy.
struct OpenTrace {
  bool opened;
  uint8_t type, flag;
  handle last;
  std::vector<uint16_t> nearby;
  std::vector<int> reports;
};

std::vector<int> ReportNumbers() {
  std::vector<int> numbers;
  for (const ConsistencyReport& r : g_reports) numbers.push_back(r.number);
  return numbers;
}

// Opens h both ways from the same store state: with open_object and with
// open_object_head.
std::pair<OpenTrace, OpenTrace> OpenBothWays(handle h) {
  std::vector<uint16_t> nearby(Nearby, Nearby + kNearbySize);
  handle last = LastHandle;
  auto trace = [&](bool opened, uint8_t type, uint8_t flag) {
    OpenTrace t{opened, type, flag, LastHandle, std::vector<uint16_t>(Nearby, Nearby + kNearbySize),
                ReportNumbers()};
    std::copy(nearby.begin(), nearby.end(), Nearby);
    LastHandle = last;
    g_reports.clear();
    return t;
  };
  mpointer m = open_object(h);
  OpenTrace whole = trace(m != nullptr, m ? m->type : 0, m ? m->flag : 0);
  free_object(m);
  uint8_t type = 0, flag = 0;
  bool opened = open_object_head(h, &type, &flag) == yes;
  return {whole, trace(opened, opened ? type : 0, opened ? flag : 0)};
}

void ExpectSameOpening(handle h, const std::string& what) {
  auto [whole, head] = OpenBothWays(h);
  EXPECT_EQ(head.opened, whole.opened) << what;
  EXPECT_EQ(head.type, whole.type) << what;
  EXPECT_EQ(head.flag, whole.flag) << what;
  EXPECT_TRUE(SameHandle(head.last, whole.last) && head.last.ob == whole.last.ob) << what;
  EXPECT_EQ(head.nearby, whole.nearby) << what;
  EXPECT_EQ(head.reports, whole.reports) << what;
}

// An object's head, opened or saved alone, is what opening or saving the
// whole object gives: for home and away objects, the link flag, and for
// handles that name nothing (with the same reports).
TEST_F(DiskAllocTest, AHeadOpensAndSavesAsTheWholeObjectDoes) {
  handle home = Make(1000, 1, address);
  handle moved = Make(3000, 3);
  Make(10, 4);
  Resize(moved, 3100, 5);  // away into block 1
  Make(200, 6);            // Nearby holds more than one block
  ReadBlock(0);
  handle away = GetHandle(B->data + oboff(B, moved.ob) + 4);
  const std::pair<const char*, handle> handles[] = {
      {"a home record", home},
      {"an away object", moved},
      {"a link to a home record", AsLink(home)},
      {"the internal entry of an away record", away},
      {"a slot beyond the terminator", handle{20, 0}},
      {"a slot of 32 or more", handle{40, 0}},
      {"a block beyond the file", handle{0, 60}},
  };
  for (const auto& [what, h] : handles) ExpectSameOpening(h, what);
  for (handle h : {home, moved}) {
    std::vector<uint8_t> before = File();
    mpointer m = open_object(h);
    save_object_head(h, m->type, 0x05);
    std::vector<uint8_t> by_head = File();
    save_object(m);  // the flag as it was
    EXPECT_EQ(File(), before);
    m->flag = 0x05;
    save_object(m);
    EXPECT_EQ(File(), by_head) << "object " << h.block << "." << h.ob;
    free_object(m);
  }
  ExpectNoReports();
}

// ---- the 4080 boundary -----------------------------------------------------------------

TEST_F(DiskAllocTest, A4080ByteObjectFillsAFreshBlockAlone) {
  handle h = Make(4080, 7);
  EXPECT_EQ(h.block, 1);
  EXPECT_EQ(h.ob, 0);
  std::vector<uint8_t> f = File();
  EXPECT_EQ(W(f, 1, kOffSfree), 12);
  EXPECT_EQ(W(f, 1, kOffLfree), 0);
  EXPECT_EQ(W(f, 1, kOffSaway), 12);
  EXPECT_EQ(W(f, 1, kOffShome), 12);
  EXPECT_EQ(E(f, 1, 0), 12);
  EXPECT_EQ(W(f, 1, 14), 4080);
  EXPECT_EQ(Load(h), Pattern(4080, 7));
  handle next = Make(4080, 8);
  EXPECT_EQ(next.block, 2) << "each one gets a block of its own";
  ExpectNoReports();
}

TEST_F(DiskAllocTest, MoreThan4080BytesIsRefusedAndChangesNothing) {
  EXPECT_EQ(make_new_object(document, 4081), nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].number, 662);
  g_reports.clear();
  handle h = Make(100, 1);
  std::vector<uint8_t> before = File();
  for (unsigned len : {4081u, 4084u, 5000u}) {
    SCOPED_TRACE(len);
    mpointer m = open_object(h);
    m = resize_object(m, len);
    EXPECT_EQ(m->size, 100) << "the copy keeps its size";
    free_object(m);
    EXPECT_EQ(g_reports.size(), 1u) << ReportsText();
    g_reports.clear();
  }
  EXPECT_EQ(File(), before);
}

TEST_F(DiskAllocTest, AnObjectAloneInItsBlockGrowsTo4080) {
  Make(4046);
  handle h = Make(10, 1);
  ASSERT_EQ(h.block, 1);
  Resize(h, 4080, 2);
  EXPECT_EQ(Load(h), Pattern(4080, 2));
  ReadBlock(1);
  EXPECT_EQ(lfree(B), 0);
  ExpectNoReports();
}

// Too big to be stored away (4076 is the most an away record holds) and too
// big for its busy block: refused, the object stays as it was.
TEST_F(DiskAllocTest, GrowingPastWhatAnAwayRecordHoldsIsRefused) {
  handle h = Make(10, 1);
  Make(100, 2);
  std::vector<uint8_t> before = File();
  mpointer m = open_object(h);
  m = resize_object(m, 4078);
  EXPECT_EQ(m->size, 10);
  free_object(m);
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 662);
  g_reports.clear();
  EXPECT_EQ(File(), before);
}

// ---- damaged blocks -------------------------------------------------------------------

struct DamageCase {
  const char* what;
  unsigned offset;  // where in block 0 the damage goes
  uint16_t value;   // the word written there
};

class DamagedBlockTest : public DiskAllocTest, public ::testing::WithParamInterface<DamageCase> {};

// Objects 1 (home), 2 (away) and 3 (home) in block 0; the away record in
// block 1.  One word of block 0 is damaged; every operation on every handle
// must report, stay inside its buffers and leave the file as it was, or
// work correctly.
TEST_P(DamagedBlockTest, OperationsOnADamagedBlockReportAndStayInside) {
  const DamageCase& c = GetParam();
  handle a = Make(100, 1), b = Make(3000, 2), d = Make(100, 3);
  Resize(b, 3900, 4);  // away
  ReadBlock(0);
  uint16_t at = static_cast<uint16_t>(c.offset);
  if (at == 0xFFFF) at = oboff(B, a.ob) + 2;  // a's size word
  PutU16(B->data + at, c.value);
  B->Unsaved = yes;
  BlockSelfTestOn = no;
  FlushBuffer();
  BlockSelfTestOn = yes;
  g_reports.clear();

  for (handle h : {a, b, d, handle{4, 0}, handle{31, 0}}) ExpectSameOpening(h, c.what);
  for (handle h : {a, b, d, handle{4, 0}, handle{31, 0}}) {
    object_exists(h);
    mpointer m = open_object(h);
    if (m) {
      save_object(m);
      m = resize_object(m, m->size + 40);
      save_object(m);
      m = resize_object(m, 4);
      free_object(m);
    }
    delete_object(h);
    mpointer n = make_new_object(document, 50);
    free_object(n);
  }
  EXPECT_FALSE(g_reports.empty()) << "the damage is reported";
  BlockSelfTestOn = no;  // the damage itself would be reported again
  check_at_end_ = false;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedBlockTest,
    ::testing::Values(DamageCase{"entry past the end", kTableOffset + 2, 0xFFF0},
                      DamageCase{"entry into the table", kTableOffset + 2, 9},
                      DamageCase{"entry into the gap", kTableOffset + 6, 600},
                      DamageCase{"size running past the block", 0xFFFF, 0xF000},
                      DamageCase{"shome past the end", kOffShome, 0xFF00},
                      DamageCase{"saway below sfree", kOffSaway, 4},
                      DamageCase{"sfree past saway", kOffSfree, 4000},
                      DamageCase{"a lying lfree", kOffLfree, 4000},
                      DamageCase{"terminator lost", kTableOffset + 8, 0x1234},
                      DamageCase{"away header naming a block beyond the file", 24, 0x7777},
                      DamageCase{"away header naming a slot beyond the table", 22, 30},
                      DamageCase{"away header naming block 0", 24, 0}),
    [](const ::testing::TestParamInfo<DamageCase>& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace

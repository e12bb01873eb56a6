// Opening damaged data files: a block count in the header that disagrees
// with the file's length must never make the store hand out, as a new block,
// a block that holds the user's objects, nor hide those objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

class DiskDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    name_ = ScratchFileName("disk_damage");
  }
  void TearDown() override {
    if (Data >= 0) CloseDisk();
    unlink(name_.c_str());
  }

  // A sound file whose blocks 1..blocks-1 each hold one full-block object
  // whose bytes all equal its block number; returns their handles.
  std::vector<handle> MakeFileOfFullBlocks(unsigned blocks) {
    InitDisk(name_.c_str());
    std::vector<handle> made;
    for (unsigned b = 1; b < blocks; b++) {
      mpointer m = make_new_object(document, kMaxSmallData);
      for (unsigned i = 0; i < kMaxSmallData; i++) m->data[i] = static_cast<uint8_t>(b);
      made.push_back(m->h);
      save_object(m);
      free_object(m);
    }
    CloseDisk();
    return made;
  }

  // The same file with the header's block count replaced.
  void SetStoredTotalBlocks(uint16_t total) {
    std::vector<uint8_t> file = ReadFileBytes(name_);
    PutU16(&file[kHeaderOffset + 4], total);
    WriteFileBytes(name_, file);
  }

  std::string name_;
};

// The header may say fewer blocks than the file has (a damaged header), even
// none at all.  The objects beyond the count stay readable, and new objects
// go after the last block of the file, never over one of them.
TEST_F(DiskDamageTest, AHeaderCountingTooFewBlocksNeitherHidesNorOverwritesTheRest) {
  for (uint16_t stored : {0, 1, 2}) {
    SCOPED_TRACE("TotalBlocks stored as " + std::to_string(stored));
    std::vector<handle> made = MakeFileOfFullBlocks(5);
    SetStoredTotalBlocks(stored);
    ResetTestServices();

    InitDisk(name_.c_str());
    EXPECT_FALSE(g_reports.empty()) << "the wrong count is reported";
    for (handle h : made) {
      ASSERT_EQ(object_exists(h), yes) << h.block << "." << h.ob;
      mpointer m = open_object(h);
      EXPECT_EQ(m->data[100], h.block);
      free_object(m);
    }
    mpointer fresh = make_new_object(document, kMaxSmallData);
    EXPECT_GE(fresh->h.block, 5u);
    save_object(fresh);
    free_object(fresh);
    CloseDisk();

    std::vector<uint8_t> file = ReadFileBytes(name_);
    for (handle h : made) {
      StoredRecord r = ReadStoredRecord(file, h);
      ASSERT_TRUE(r.found);
      EXPECT_EQ(r.data, std::vector<uint8_t>(kMaxSmallData, static_cast<uint8_t>(h.block)));
    }
    EXPECT_TRUE(CheckDataFile(name_.c_str()).empty()) << ProblemsText(CheckDataFile(name_.c_str()));
    unlink(name_.c_str());
  }
}

// A file cut inside a block, whose header counts only the whole blocks
// before the cut: the started block counts too, so that new objects go
// after it and never over the part of it that is still there.
TEST_F(DiskDamageTest, AStartedLastBlockIsCountedWhenTheHeaderCountsTooFew) {
  MakeFileOfFullBlocks(3);
  std::vector<uint8_t> file = ReadFileBytes(name_);
  file.resize(2 * kBlockSize + 100);
  WriteFileBytes(name_, file);
  SetStoredTotalBlocks(2);
  ResetTestServices();
  InitDisk(name_.c_str());
  EXPECT_EQ(Header.TotalBlocks, 3);
  mpointer fresh = make_new_object(document, kMaxSmallData);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->h.block, 3u) << "not over the started block 2";
  free_object(fresh);
}

}  // namespace

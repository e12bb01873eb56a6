// Tests of the block cache: the new file's bytes, the three-buffer rotation,
// eviction, the free chain, LargestFree sizing, short reads and writes, and
// backups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/test_block.h"
#include "store/testing_services.h"

namespace {

std::string TempName(const char* tag) {
  return ::testing::TempDir() + "disk_cache_" + tag + "_" + std::to_string(getpid()) + ".ZUB";
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `blocks` fresh blocks after block 0, header saying so.
std::vector<uint8_t> FileOfBlocks(unsigned blocks) {
  std::vector<uint8_t> f(blocks * kBlockSize, 0);
  PutU16(&f[0], 12);
  PutU16(&f[2], 4050);
  PutU16(&f[4], 4064);
  PutU16(&f[6], 4064);
  PutU16(&f[8], 4064);
  PutU16(&f[4064], 0x0101);
  PutU16(&f[4068], static_cast<uint16_t>(blocks));
  PutU16(&f[4070], 1);
  f[4095] = 12;
  for (unsigned b = 1; b < blocks; b++) {
    uint8_t* p = &f[b * kBlockSize];
    PutU16(p + 0, 12);
    PutU16(p + 2, 4084);
    PutU16(p + 4, 4096);
    PutU16(p + 6, 4096);
    PutU16(p + 8, 0xFFFF);
  }
  return f;
}

class DiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    SysCallsReset();
    BlockSelfTestOn = yes;
    DiskFullUnansweredRetries = 3;
    name_ = TempName(::testing::UnitTest::GetInstance()->current_test_info()->name());
    unlink(name_.c_str());
  }
  void TearDown() override {
    SysCallsReset();
    if (Data >= 0) CloseDisk();
    unlink(name_.c_str());
    unlink((name_ + ".bak").c_str());
  }
  std::string name_;
};

TEST_F(DiskCacheTest, NewFileIsExactlyTheNewFileBlockAfterTheFirstFlush) {
  EXPECT_EQ(InitDisk(name_.c_str()), yes);
  EXPECT_EQ(FileBytes(name_).size(), 0u) << "block 0 reaches the disk only at a flush";
  FlushBuffer();
  std::vector<uint8_t> expected(kBlockSize, 0);
  expected[0] = 12;
  PutU16(&expected[2], 4050);
  PutU16(&expected[4], 4064);
  PutU16(&expected[6], 4064);
  PutU16(&expected[8], 4064);
  PutU16(&expected[4064], 0x0101);
  PutU16(&expected[4068], 1);
  PutU16(&expected[4070], 1);
  expected[4095] = 12;
  EXPECT_EQ(FileBytes(name_), expected);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(DiskCacheTest, ReopeningReadsTheHeader) {
  InitDisk(name_.c_str());
  Header.menu_height = 17;
  Header.editor = 0x1E;
  SaveHeader();
  CloseDisk();
  EXPECT_EQ(InitDisk(name_.c_str()), no);
  EXPECT_EQ(Header.menu_height, 17);
  EXPECT_EQ(Header.editor, 0x1E);
  EXPECT_EQ(Header.TotalBlocks, 1);
  EXPECT_TRUE(SameHandle(Header.RootObject, handle{1, 0}));
}

TEST_F(DiskCacheTest, ReadRotatesThreeBuffersLeastRecentlyUsed) {
  WriteFile(name_, FileOfBlocks(5));
  InitDisk(name_.c_str());  // B = 0
  ReadBlock(1);
  ReadBlock(2);
  EXPECT_EQ(B->num, 2);
  EXPECT_EQ(B2->num, 1);
  EXPECT_EQ(B3->num, 0);
  ReadBlock(1);  // a hit in B2 swaps B and B2
  EXPECT_EQ(B->num, 1);
  EXPECT_EQ(B2->num, 2);
  EXPECT_EQ(B3->num, 0);
  ReadBlock(0);  // a hit in B3: order n, old B, old B2
  EXPECT_EQ(B->num, 0);
  EXPECT_EQ(B2->num, 1);
  EXPECT_EQ(B3->num, 2);
  ReadBlock(3);  // a miss evicts the least recently used (2)
  EXPECT_EQ(B->num, 3);
  EXPECT_EQ(B2->num, 0);
  EXPECT_EQ(B3->num, 1);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(DiskCacheTest, EvictionWritesAnUnsavedBlockFirst) {
  WriteFile(name_, FileOfBlocks(5));
  InitDisk(name_.c_str());
  ReadBlock(1);
  B->data[4095] = 0xAB;  // inside the free gap: the self-test does not mind
  B->Unsaved = yes;
  ReadBlock(2);
  ReadBlock(3);
  EXPECT_EQ(FileBytes(name_)[kBlockSize + 4095], 0) << "still only in the cache";
  ReadBlock(4);  // evicts 1
  EXPECT_EQ(FileBytes(name_)[kBlockSize + 4095], 0xAB);
}

TEST_F(DiskCacheTest, NewBlocksGrowTheFileAndComeBackFromTheFreeChain) {
  InitDisk(name_.c_str());
  EXPECT_EQ(GetNewBlock(), 1);
  EXPECT_EQ(Header.TotalBlocks, 2);
  EXPECT_EQ(B->num, 1);
  EXPECT_EQ(B->Unsaved, yes);
  EXPECT_EQ(lfree(B), kEmptyLfree);
  EXPECT_EQ(GetNewBlock(), 2);
  Nearby[0] = 0;
  Nearby[1] = 2;
  Nearby[2] = 1;
  Nearby[3] = kNoBlock;
  ReadBlock(2);
  AddBlockToFreeChain();
  EXPECT_EQ(Header.NextFreeBlock, 2);
  EXPECT_EQ(Nearby[1], 1) << "a chained block leaves the neighbourhood";
  EXPECT_EQ(Nearby[2], kNoBlock);
  ReadBlock(1);
  AddBlockToFreeChain();
  EXPECT_EQ(Header.NextFreeBlock, 1);
  FlushBuffer();
  std::vector<uint8_t> file = FileBytes(name_);
  ASSERT_EQ(file.size(), 3 * kBlockSize);
  EXPECT_EQ(GetU16(&file[kBlockSize + kOffChainLink]), 2) << "block 1 links to block 2";
  EXPECT_EQ(GetU16(&file[2 * kBlockSize + kOffChainLink]), 0) << "block 2 ends the chain";

  // Taking block 1 back: the chain moves on and block 1 is fresh again.
  EXPECT_EQ(GetNewBlock(), 1);
  EXPECT_EQ(Header.NextFreeBlock, 2);
  EXPECT_EQ(Header.TotalBlocks, 3);
  FlushBuffer();
  file = FileBytes(name_);
  EXPECT_EQ(GetU16(&file[kBlockSize + kOffChainLink]), 0) << "the old image never reaches the disk";
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

// A file that holds the most blocks it may gets no more: GetNewBlock
// gives none and leaves B as it was, the free chain still serves, and the
// change under way is rolled back whole at the next commit, with a reason
// that names the file and its size.
TEST_F(DiskCacheTest, AFileAtTheBlockLimitGivesNoNewBlockAndTheChangeIsRolledBack) {
  InitDisk(name_.c_str());
  for (int k = 0; k < 4; k++) GetNewBlock();
  FlushBuffer();
  std::vector<uint8_t> committed = FileBytes(name_);
  BlockLimit = 7;
  ChangeNotStored = no;
  EXPECT_EQ(GetNewBlock(), 5);
  ReadBlock(5);
  AddBlockToFreeChain();
  EXPECT_EQ(GetNewBlock(), 5) << "a chained block is no growth";
  EXPECT_EQ(GetNewBlock(), 6);
  EXPECT_FALSE(ChangeAbandoned());
  ReadBlock(3);
  B->data[100] = 0x55;
  B->Unsaved = yes;
  EXPECT_EQ(GetNewBlock(), kNoBlock);
  EXPECT_EQ(B->num, 3) << "B as it was";
  EXPECT_EQ(Header.TotalBlocks, 7);
  EXPECT_TRUE(ChangeAbandoned());
  EXPECT_TRUE(ChangeWillNotBeStored());
  EXPECT_STREQ(NotStoredReason, ("The data file is full: " + name_ + " holds 7 blocks").c_str());
  FlushBuffer();
  EXPECT_EQ(ChangeNotStored, yes);
  EXPECT_FALSE(ChangeAbandoned());
  EXPECT_EQ(FileBytes(name_), committed) << "the whole change is rolled back";
  EXPECT_EQ(Header.TotalBlocks, 5);
  // At the real limit, the count as people write it.
  ChangeNotStored = no;
  BlockLimit = kMostBlocks;
  Header.TotalBlocks = kMostBlocks;  // as a file of 268,431,360 bytes has it
  EXPECT_EQ(GetNewBlock(), kNoBlock);
  EXPECT_STREQ(NotStoredReason, ("The data file is full: " + name_ + " holds 65,535 blocks").c_str());
  FlushBuffer();
  EXPECT_EQ(Header.TotalBlocks, 5) << "the header as the disk holds it";
  EXPECT_EQ(FileBytes(name_), committed);
  ChangeNotStored = no;
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

// A chained block whose image in a buffer has unsaved changes (its link
// was just rewritten) and is then taken from the chain: the stale image is
// dropped with the fresh block, never written under no block number.
TEST_F(DiskCacheTest, TakingAChainedBlockWithUnsavedChangesWritesNothingElse) {
  std::vector<uint8_t> f = FileOfBlocks(4);
  PutU16(&f[kHeaderOffset + 2], 1);                 // the chain: 1, then 2
  PutU16(&f[kBlockSize + kOffChainLink], 2);
  WriteFile(name_, f);
  InitDisk(name_.c_str());
  ReadBlock(1);
  SetBlockWord(B, kOffChainLink, 3);  // the link rewritten, not yet saved
  B->Unsaved = yes;
  EXPECT_EQ(GetNewBlock(), 1);
  FlushBuffer();
  EXPECT_EQ(FileBytes(name_).size(), 4 * kBlockSize);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
  for (const Block_type* b : {B, B2, B3}) EXPECT_TRUE(b->num != kNoBlock || b->Unsaved == no);
}

TEST_F(DiskCacheTest, ADamagedFreeChainIsDroppedNotFollowed) {
  struct Case {
    uint16_t link;   // what the header's NextFreeBlock says
    int report;      // the check that catches it
  };
  for (Case c : {Case{9, 1103}, Case{1, 1104}}) {
    std::vector<uint8_t> f = FileOfBlocks(3);
    PutU16(&f[4066], c.link);
    // Block 1 holds a live record: a chain that names it must not reuse it.
    uint8_t* b1 = &f[kBlockSize];
    PutU16(b1 + 0, 12);
    PutU16(b1 + 2, 0);
    PutU16(b1 + 4, 4086);
    PutU16(b1 + 6, 4086);
    PutU16(b1 + 8, 4086);
    b1[4086] = 3;
    PutU16(b1 + 4088, 6);
    WriteFile(name_, f);
    ResetTestServices();
    InitDisk(name_.c_str());
    uint16_t n = GetNewBlock();
    EXPECT_EQ(n, 3) << "the file grows instead";
    EXPECT_EQ(Header.NextFreeBlock, 0);
    ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
    EXPECT_EQ(g_reports[0].number, c.report);
    FlushBuffer();
    EXPECT_EQ(FileBytes(name_)[kBlockSize + 4086], 3) << "the live block is untouched";
    CloseDisk();
  }
}

// The checks that guard a write beyond the file, a block whose free gap is
// inverted, and chaining a block that is not empty: each is reported with
// its number and the block, and the program goes on.
TEST_F(DiskCacheTest, ConsistencyChecksReportTheirNumberAndBlock) {
  WriteFile(name_, FileOfBlocks(3));
  InitDisk(name_.c_str());
  BlockSelfTestOn = no;  // the damage is made on purpose

  ReadBlock(1);
  B->num = 7;  // beyond TotalBlocks
  B->Unsaved = yes;
  WriteBlock();
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 234);
  EXPECT_EQ(g_reports[0].where.block, 7);

  ResetTestServices();
  ReadBlock(2);
  SetBlockWord(B, kOffSfree, 200);
  SetBlockWord(B, kOffSaway, 100);
  CheckLenFree();
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 357);
  EXPECT_EQ(lfree(B), 0) << "no room is claimed in an inverted gap";

  ResetTestServices();
  ReadBlock(1);
  SetBlockWord(B, kOffLfree, 100);  // not empty
  AddBlockToFreeChain();
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 330);
  B->Unsaved = no;
}

TEST_F(DiskCacheTest, BlockZeroIsNeverChained) {
  InitDisk(name_.c_str());
  ReadBlock(0);
  AddBlockToFreeChain();
  EXPECT_EQ(Header.NextFreeBlock, 0);
  ASSERT_FALSE(g_reports.empty());
  bool saw_331 = false;
  for (auto& r : g_reports) saw_331 |= r.number == 331;
  EXPECT_TRUE(saw_331);
}

TEST_F(DiskCacheTest, LargestFreeTableFollowsTheBlockCount) {
  struct Case {
    unsigned blocks;
    unsigned usable;
  };
  for (Case c : {Case{255, 256}, Case{256, 256}, Case{300, 300}}) {
    WriteFile(name_, FileOfBlocks(c.blocks));
    InitDisk(name_.c_str());
    EXPECT_EQ(LargestFreeSize, c.usable) << c.blocks << " blocks";
    for (unsigned i = 0; i < LargestFreeSize; i++) ASSERT_EQ(LargestFree[i], 0xFF);
    CloseDisk();
  }
}

TEST_F(DiskCacheTest, ShortReadGivesZerosAndAReport) {
  std::vector<uint8_t> f = FileOfBlocks(3);
  f.resize(2 * kBlockSize + 100);  // block 2 is cut short
  WriteFile(name_, f);
  InitDisk(name_.c_str());
  ReadBlock(2);
  for (unsigned i = 100; i < kBlockSize; i++) ASSERT_EQ(B->data[i], 0) << "offset " << i;
  EXPECT_EQ(B->data[0], 12) << "the bytes that were there are kept";
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 1101);
  EXPECT_EQ(g_reports[0].where.block, 2);
}

// A read that hands over part of a block and then fails (an I/O error in
// the middle of it): the part that arrived is kept, the rest reads as zeros,
// and the failure is reported.
int g_reads_before_failing = 0;
ssize_t PartThenFailingRead(int fd, void* buf, size_t n) {
  if (g_reads_before_failing-- > 0) return ::read(fd, buf, n < 100 ? n : 100);
  errno = EIO;
  return -1;
}

TEST_F(DiskCacheTest, AReadFailingAfterSomeBytesKeepsThem) {
  WriteFile(name_, FileOfBlocks(3));
  InitDisk(name_.c_str());
  std::vector<uint8_t> expected = FileOfBlocks(3);
  sys.read = PartThenFailingRead;
  g_reads_before_failing = 1;
  uint8_t part[kBlockSize];
  EXPECT_EQ(DosReadAt(Data, part, kBlockSize, 2 * kBlockSize), 100) << "the count that arrived";
  g_reads_before_failing = 1;
  ReadBlock(2);
  SysCallsReset();
  EXPECT_EQ(std::vector<uint8_t>(B->data, B->data + 100),
            std::vector<uint8_t>(expected.begin() + 2 * kBlockSize, expected.begin() + 2 * kBlockSize + 100));
  for (unsigned i = 100; i < kBlockSize; i++) ASSERT_EQ(B->data[i], 0) << "offset " << i;
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 1101);
}

// A write that comes up short a given number of times, then works.
int g_short_writes_left = 0;
ssize_t ShortWrite(int fd, const void* buf, size_t n) {
  if (g_short_writes_left > 0) {
    g_short_writes_left--;
    errno = ENOSPC;  // the disk is full
    return -1;
  }
  return ::write(fd, buf, n);
}

TEST_F(DiskCacheTest, ShortWriteAsksAndRetries) {
  InitDisk(name_.c_str());
  sys.write = ShortWrite;
  g_short_writes_left = 2;
  g_disk_full_answer = 0;  // Retry
  FlushBuffer();
  EXPECT_GE(g_get_enum_calls, 1);
  SysCallsReset();
  EXPECT_EQ(FileBytes(name_).size(), kBlockSize);
  EXPECT_EQ(ChangeNotStored, no);
  EXPECT_FALSE(JournalActive()) << "committed";
  CloseDisk();
  EXPECT_NE(access(JournalName(name_.c_str()).c_str(), F_OK), 0) << "closed: no journal";
}

// Ignore abandons the change: the file stays as at the last commit (here:
// empty, as created) and the program is told.
TEST_F(DiskCacheTest, ShortWriteIgnoredAbandonsTheChange) {
  InitDisk(name_.c_str());
  ChangeNotStored = no;
  sys.write = ShortWrite;
  g_short_writes_left = 100;
  g_disk_full_answer = 1;  // Ignore
  FlushBuffer();
  EXPECT_EQ(g_get_enum_calls, 1);
  EXPECT_EQ(ChangeNotStored, yes);
  EXPECT_NE(std::string(NotStoredReason).find("No space left on device"), std::string::npos)
      << NotStoredReason;
  SysCallsReset();
  EXPECT_EQ(FileBytes(name_).size(), 0u);
  ChangeNotStored = no;
}

// Abort, and a question no one answers (after a few tries), roll the change
// back and end with status 2 and a message naming the file and the reason.
TEST_F(DiskCacheTest, ShortWriteAbortAndUnansweredEndWithStatusTwo) {
  for (int answer : {2, -1}) {
    unlink(name_.c_str());
    ResetTestServices();
    InitDisk(name_.c_str());
    sys.write = ShortWrite;
    g_short_writes_left = 100;
    g_disk_full_answer = answer;
    try {
      FlushBuffer();
      FAIL() << "FlushBuffer returned";
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 2);
      EXPECT_NE(e.message.find(name_ + ": No space left on device"), std::string::npos) << e.message;
    }
    EXPECT_EQ(g_get_enum_calls, answer == 2 ? 1 : 3);
    SysCallsReset();
    EXPECT_EQ(Data, -1);
    EXPECT_EQ(FileBytes(name_).size(), 0u);
  }
}

// Where the user answers the question, Esc retries as often as it is given.
TEST_F(DiskCacheTest, EscRetriesAsOftenAsGivenWhereSomeoneAnswers) {
  InitDisk(name_.c_str());
  DiskFullUnansweredRetries = 0;
  sys.write = ShortWrite;
  g_short_writes_left = 10;
  g_disk_full_answer = -1;
  FlushBuffer();
  EXPECT_GE(g_get_enum_calls, 9);
  SysCallsReset();
  EXPECT_EQ(FileBytes(name_).size(), kBlockSize);
}

TEST_F(DiskCacheTest, ACreateThatFailsEndsWithStatusOne) {
  std::string dir_name = ::testing::TempDir() + "no_such_dir_" + std::to_string(getpid()) + "/X.ZUB";
  try {
    InitDisk(dir_name.c_str());
    FAIL() << "InitDisk returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "Couldn't open the data-file \"" + dir_name + "\"");
  }
}

TEST_F(DiskCacheTest, BackupOntoALongerFileHasExactlyTheBlocks) {
  WriteFile(name_, FileOfBlocks(3));
  std::string copy = name_ + ".bak";
  WriteFile(copy, std::vector<uint8_t>(10 * kBlockSize, 0x55));
  InitDisk(name_.c_str());
  ReadBlock(1);
  B->data[4000] = 0x77;
  B->Unsaved = yes;
  BackupDatafile(copy.c_str());
  EXPECT_EQ(IoError, no);
  std::vector<uint8_t> backup = FileBytes(copy);
  EXPECT_EQ(backup.size(), 3 * kBlockSize);
  EXPECT_EQ(backup, FileBytes(name_)) << "the backup includes the flushed change";
  EXPECT_EQ(backup[kBlockSize + 4000], 0x77);
}

// A backup named as the data file itself (the same name, or another path
// to it) is refused and the data file keeps every byte.
TEST_F(DiskCacheTest, BackupOntoTheDataFileItselfIsRefused) {
  WriteFile(name_, FileOfBlocks(3));
  std::vector<uint8_t> before = FileBytes(name_);
  std::string other_name = name_ + ".link";
  unlink(other_name.c_str());
  ASSERT_EQ(link(name_.c_str(), other_name.c_str()), 0);
  InitDisk(name_.c_str());
  for (const std::string& target : {name_, other_name}) {
    ResetTestServices();
    IoError = no;
    BackupDatafile(target.c_str());
    EXPECT_EQ(IoError, yes) << target;
    ASSERT_EQ(g_errors.size(), 1u) << target;
    EXPECT_EQ(g_errors[0].rfind("Disk error: ", 0), 0u) << g_errors[0];
    EXPECT_EQ(FileBytes(name_), before) << target;
  }
  ReadBlock(2);
  EXPECT_EQ(B->data[8], 0xFF) << "the cache still reads the file";
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
  unlink(other_name.c_str());
}

TEST_F(DiskCacheTest, BackupFailureIsReportedAsADiskError) {
  InitDisk(name_.c_str());
  std::string copy = ::testing::TempDir() + "missing_dir_" + std::to_string(getpid()) + "/B.ZUB";
  BackupDatafile(copy.c_str());
  EXPECT_EQ(IoError, yes);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("Disk error: ", 0), 0u) << g_errors[0];
}

TEST_F(DiskCacheTest, CheckLenFreeFollowsTheRule) {
  struct Case {
    std::vector<uint16_t> table;  // entries before the terminator
    uint16_t sfree_at, saway_at;
    uint16_t expected;
  };
  std::vector<Case> cases = {
      {{0xFFFF}, 12, 4096, 4084},             // fresh block
      {{4064}, 12, 4064, 4050},               // new file block 0
      {{4000, 0xFFFF}, 14, 4000, 3986},       // a free number: the whole gap
      {{4000}, 12, 13, 0},                    // gap of 1: no room for an entry
      {std::vector<uint16_t>(32, 4000), 74, 4000, 0},  // full table
  };
  InitDisk(name_.c_str());
  for (const Case& c : cases) {
    std::memset(B->data, 0, kBlockSize);
    for (size_t k = 0; k < c.table.size(); k++) SetBlockWord(B, kTableOffset + 2 * static_cast<unsigned>(k), c.table[k]);
    SetBlockWord(B, kOffSfree, c.sfree_at);
    SetBlockWord(B, kOffSaway, c.saway_at);
    CheckLenFree();
    EXPECT_EQ(lfree(B), c.expected) << "sfree " << c.sfree_at << " saway " << c.saway_at;
  }
  B->Unsaved = no;  // the scratch images must not reach the disk
}

}  // namespace

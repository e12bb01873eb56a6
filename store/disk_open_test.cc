// Opening a data file: a file that is no data file, or one another program
// has open, is refused without a byte changed; a damaged data file opened
// and closed without a change stays byte for byte as it was; a file that
// may only be read is opened for reading and never written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

class DiskOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    name_ = ScratchFileName("disk_open");
  }
  void TearDown() override {
    if (Data >= 0) CloseDisk();
    SysCallsReset();
    unlink(name_.c_str());
  }

  // A sound file of `blocks` blocks, blocks 1.. each full of one object.
  void MakeSoundFile(unsigned blocks) {
    InitDisk(name_.c_str());
    for (unsigned b = 1; b < blocks; b++) {
      mpointer m = make_new_object(document, kMaxSmallData);
      std::memset(m->data, 'a' + static_cast<int>(b), m->size);
      save_object(m);
      free_object(m);
    }
    CloseDisk();
  }

  // The message InitDisk ends with, or "" when it opened the file.
  std::string OpenAndGetRefusal() {
    try {
      InitDisk(name_.c_str());
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(Data, -1) << "a refused file is left closed";
      return e.message;
    }
    return "";
  }

  std::string name_;
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Block 0 of a new data file, changed at one word.
std::vector<uint8_t> NewFileWith(unsigned offset, uint16_t value) {
  std::vector<uint8_t> block(kBlockSize, 0);
  PutU16(&block[kOffSfree], 12);
  PutU16(&block[kOffLfree], 4050);
  PutU16(&block[kOffSaway], kHeaderOffset);
  PutU16(&block[kOffShome], kHeaderOffset);
  PutU16(&block[kTableOffset], kHeaderOffset);
  PutU16(&block[kHeaderOffset], kFileVersion);
  PutU16(&block[kHeaderOffset + 4], 1);
  PutU16(&block[kHeaderOffset + 6], 1);
  if (offset < kBlockSize) PutU16(&block[offset], value);
  return block;
}

TEST_F(DiskOpenTest, AFileThatIsNoDataFileIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a text file", Bytes("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:/bin/sh\n")},
      {"a few bytes", Bytes("hello")},
      {"a block of zeros", std::vector<uint8_t>(kBlockSize, 0)},
      {"a block of 0xFF", std::vector<uint8_t>(kBlockSize + 100, 0xFF)},
      {"entry 0 not at the header", NewFileWith(kTableOffset, 4000)},
      {"an odd low region", NewFileWith(kOffSfree, 13)},
      {"the home area past the header", NewFileWith(kOffShome, 4090)},
      {"a root in slot 0", NewFileWith(kHeaderOffset + 6, 0)},
      {"a root in slot 40", NewFileWith(kHeaderOffset + 6, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(name_, c.bytes);
    EXPECT_EQ(OpenAndGetRefusal(), name_ + " is not a ZUB data file");
    EXPECT_EQ(ReadFileBytes(name_), c.bytes) << "not one byte changed";
  }
}

TEST_F(DiskOpenTest, ABlockZeroInItsRangesOpens) {
  // The block count is the file length's business, and a file cut inside
  // block 0 is judged on what it still holds.
  std::vector<uint8_t> table_only = NewFileWith(kBlockSize, 0);
  table_only.resize(12);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a new file's block 0", NewFileWith(kBlockSize, 0)},
      {"a block count of 0", NewFileWith(kHeaderOffset + 4, 0)},
      {"cut after the table", table_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(name_, c.bytes);
    EXPECT_EQ(OpenAndGetRefusal(), "");
    CloseDisk();
    EXPECT_EQ(ReadFileBytes(name_), c.bytes) << "opened and closed: unchanged";
  }
}

TEST_F(DiskOpenTest, ADamagedFileOpenedAndClosedIsUnchangedUntilTheFirstChange) {
  MakeSoundFile(4);
  std::vector<uint8_t> sound = ReadFileBytes(name_);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a count below the length", sound},
      {"cut inside block 0", std::vector<uint8_t>(sound.begin(), sound.begin() + 3000)},
      {"cut inside block 2", std::vector<uint8_t>(sound.begin(), sound.begin() + 2 * 4096 + 100)},
  };
  PutU16(&cases[0].bytes[kHeaderOffset + 4], 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(name_, c.bytes);
    InitDisk(name_.c_str());
    EXPECT_FALSE(g_reports.empty()) << "the damage is reported";
    for (uint16_t b = 0; b < Header.TotalBlocks; b++) ReadBlock(b);
    FlushBuffer();
    CloseDisk();
    EXPECT_EQ(ReadFileBytes(name_), c.bytes) << "opening and closing wrote something";
  }
  // With a change the corrected count goes to disk with it.
  WriteFileBytes(name_, cases[0].bytes);
  InitDisk(name_.c_str());
  free_object(make_new_object(document, 10));
  CloseDisk();
  EXPECT_EQ(ReadStoredHeader(ReadFileBytes(name_)).TotalBlocks, 4);
  EXPECT_TRUE(CheckDataFile(name_.c_str()).empty()) << ProblemsText(CheckDataFile(name_.c_str()));
}

TEST_F(DiskOpenTest, AnEmptyFileIsMadeAsANewOne) {
  WriteFileBytes(name_, {});
  EXPECT_EQ(InitDisk(name_.c_str()), yes);
  CloseDisk();
  EXPECT_EQ(ReadFileBytes(name_).size(), kBlockSize);
  EXPECT_EQ(ReadStoredHeader(ReadFileBytes(name_)).TotalBlocks, 1);
}

// Runs `child` in a process of its own that holds the file open until the
// returned descriptor is closed; returns once the child has opened it.
struct Holder {
  pid_t pid;
  int release;  // closing it lets the child end
};
Holder HoldInAnotherProcess(const std::string& name, bool read_only) {
  int opened[2], release[2];
  EXPECT_EQ(pipe(opened), 0);
  EXPECT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(opened[0]);
    close(release[1]);
    int fd = ::open(name.c_str(), read_only ? O_RDONLY : O_RDWR);
    bool locked = fd >= 0 && DosLock(fd, !read_only);
    char c = locked ? 'y' : 'n';
    if (write(opened[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  close(opened[1]);
  close(release[0]);
  char c = 0;
  EXPECT_EQ(read(opened[0], &c, 1), 1);
  EXPECT_EQ(c, 'y') << "the other process has the lock";
  close(opened[0]);
  return {pid, release[1]};
}

void LetGo(Holder h) {
  close(h.release);
  int status = 0;
  waitpid(h.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DiskOpenTest, AFileAnotherProgramHasIsRefusedUntilItLetsGo) {
  MakeSoundFile(2);
  std::vector<uint8_t> before = ReadFileBytes(name_);
  for (bool other_reads_only : {false, true}) {
    SCOPED_TRACE(other_reads_only ? "the other only reads" : "the other writes");
    Holder other = HoldInAnotherProcess(name_, other_reads_only);
    EXPECT_EQ(OpenAndGetRefusal(), "Another program is using " + name_);
    EXPECT_EQ(ReadFileBytes(name_), before);
    LetGo(other);
    EXPECT_EQ(OpenAndGetRefusal(), "") << "free again once the other has closed it";
    CloseDisk();
  }
}

TEST_F(DiskOpenTest, ReadersShareAFileThatNoOneWrites) {
  MakeSoundFile(2);
  Holder reader = HoldInAnotherProcess(name_, true);
  int fd = ::open(name_.c_str(), O_RDONLY);
  EXPECT_TRUE(DosLock(fd, false)) << "a second reader";
  EXPECT_FALSE(DosLock(fd, true)) << "but no writer";
  close(fd);
  LetGo(reader);
}

TEST_F(DiskOpenTest, TheLockEndsWithTheExecOfAnotherProgram) {
  // The shell starts the utility in its own place; the utility must be able
  // to take the file then.  flock(1) stands in for it.
  const char* other = "/usr/bin/flock";
  if (access(other, X_OK) != 0) GTEST_SKIP() << "no " << other;
  MakeSoundFile(2);
  pid_t pid = fork();
  if (pid == 0) {
    InitDisk(name_.c_str());
    execl(other, "flock", "-n", "-x", name_.c_str(), "true", static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the program started in its place could not lock the file";
}

int RefuseWriting(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

TEST_F(DiskOpenTest, AFileThatMayOnlyBeReadOpensForReadingAndIsNeverWritten) {
  MakeSoundFile(3);
  std::vector<uint8_t> before = ReadFileBytes(name_);
  sys.open = RefuseWriting;
  EXPECT_EQ(InitDisk(name_.c_str()), no);
  EXPECT_EQ(DataReadOnly, yes);
  mpointer m = open_object(handle{0, 1});
  ASSERT_NE(m, nullptr) << "reading works";
  EXPECT_EQ(m->data[0], 'b');
  // Whatever the store is asked to change, nothing reaches the file.
  m->data[0] = 'X';
  save_object(m);
  free_object(m);
  free_object(make_new_object(document, 3000));
  CloseDisk();
  EXPECT_EQ(ReadFileBytes(name_), before);
  SysCallsReset();
  InitDisk(name_.c_str());
  EXPECT_EQ(DataReadOnly, no) << "a file that may be written is open for writing";
}

}  // namespace

// Tests of the shell's frame: the command line, the extension rule, the
// memory reserve with its messages, the disk-full question as ZUB1 asks it,
// and the fatal end once the terminal is taken.
#include "shell/zub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "platform/video.h"
#include "shell/menu/items.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/run_options.h"
#include "shell/editor/marking.h"
#include "shell/testing/testing_menu.h"
#include "store/disk.h"

namespace {

// Runs InitOptions on a command line given as words.
void Options(std::vector<std::string> words) {
  static std::vector<std::string> kept;
  static std::vector<char*> ptrs;
  kept = std::move(words);
  kept.insert(kept.begin(), "ZUB1");
  ptrs.clear();
  for (std::string& w : kept) ptrs.push_back(w.data());
  ptrs.push_back(nullptr);
  InitOptions(static_cast<int>(kept.size()), ptrs.data());
}

TEST(CommandLineTest, DataFileNames) {
  struct Case {
    const char* arg;
    const char* opened;  // null: "Illegal file extension"
  };
  const Case cases[] = {
      {"WORK", "WORK.ZUB"},
      {"work.zub", "work.zub"},
      {"Work.Zub", "Work.Zub"},
      {"C:\\A.B\\WORK", "C:\\A.B\\WORK.ZUB"},
      {"dir.x/WORK", "dir.x/WORK.ZUB"},
      {"WORK.TXT", nullptr},
      {"WORK.", nullptr},
      {"WORK.ZU", nullptr},
      {"WORK.ZUBB", nullptr},
  };
  for (const Case& c : cases) {
    char* name = DataFileName(c.arg);
    if (c.opened) {
      ASSERT_NE(name, nullptr) << c.arg;
      EXPECT_STREQ(name, c.opened);
    } else {
      EXPECT_EQ(name, nullptr) << c.arg;
    }
    std::free(name);
  }
}

TEST(CommandLineTest, NoArgumentsOpenTheDefaultFile) {
  Options({});
  EXPECT_STREQ(zub_data_zub, "ZUB.ZUB");
  EXPECT_EQ(MonitorType, mo_default);
  EXPECT_EQ(MouseInstalled, yes);
  EXPECT_EQ(MenuInstalled, no);
}

TEST(CommandLineTest, OptionsAndTheLastNameWin) {
  Options({"/menuZUB", "DEMO"});
  EXPECT_EQ(MenuInstalled, yes);
  EXPECT_STREQ(zub_data_zub, "DEMO.ZUB");
  EXPECT_EQ(MonitorType, mo_default);

  Options({"/mono"});
  EXPECT_EQ(MonitorType, mo_mono);
  EXPECT_EQ(MenuInstalled, no);

  Options({"/m", "/c"});
  EXPECT_EQ(MonitorType, mo_colour);

  Options({"-l", "/x", "/k", "ONE", "two.zub"});
  EXPECT_EQ(MonitorType, mo_lcd);
  EXPECT_EQ(MouseInstalled, no);
  EXPECT_STREQ(zub_data_zub, "two.zub");

  Options({"/home/me/WORK", "-menu/opt/zub/zub"});
  EXPECT_STREQ(zub_data_zub, "/home/me/WORK.ZUB") << "an absolute path is a name";
  EXPECT_EQ(MenuInstalled, yes) << "a dash option may carry a path";

  Options({"/Q", "-ME"});
  EXPECT_EQ(MonitorType, mo_compaq);
  EXPECT_EQ(MenuInstalled, yes);
}

TEST(CommandLineTest, StartWordNamesTheSubMenuAndTheLine) {
  Options({"-menu/opt/zub/zub", "-start3.5,7.2", "DEMO"});
  EXPECT_TRUE(SameHandle(StartAtMenu, handle{5, 3}));
  EXPECT_TRUE(SameHandle(StartAtItem, handle{2, 7}));
  EXPECT_STREQ(zub_data_zub, "DEMO.ZUB") << "the start word is no file name";
  Options({"DEMO"});
  EXPECT_TRUE(IsNullHandle(StartAtMenu)) << "a later start forgets it";
  Options({"-start3.5"});
  EXPECT_TRUE(IsNullHandle(StartAtMenu)) << "a malformed start word is ignored";
}

TEST(CommandLineTest, HelpAndVersionAnswerWithStatusZero) {
  for (const char* word : {"--help", "-h"})
    EXPECT_EXIT({
      std::freopen("/dev/null", "w", stdout);
      Options({"DEMO", word});
    }, ::testing::ExitedWithCode(0), "") << word;
  EXPECT_NE(std::strstr(kZubUsage, "Usage: ZUB1 [options] [DATAFILE]"), nullptr);
  EXPECT_EXIT({
    std::freopen("/dev/null", "w", stdout);
    Options({"--version"});
  }, ::testing::ExitedWithCode(0), "");
}

TEST(CommandLineTest, IllegalExtensionEndsWithStatusOne) {
  EXPECT_EXIT(Options({"WORK.TXT"}), ::testing::ExitedWithCode(1), "Illegal file extension");
}

// ---- the memory reserve -----------------------------------------------------------

// Allocations of exactly kShortSize bytes fail the next `failures_left`
// times; every other allocation (windows, help, the store) is left alone.
constexpr unsigned kShortSize = 12345;
int failures_left = 0;
void* ShortMalloc(size_t n) {
  if (n == kShortSize && failures_left > 0) {
    failures_left--;
    return nullptr;
  }
  return std::malloc(n);
}
void* ShortRealloc(void* p, size_t n) {
  if (n == kShortSize && failures_left > 0) {
    failures_left--;
    return nullptr;
  }
  return std::realloc(p, n);
}

class MemoryReserve : public ShellFileTest {
 protected:
  void SetUp() override {
    ShellFileTest::SetUp();
    std::free(reserve_memory);
    reserve_memory = std::malloc(kReserveSize);
    OutOfMemory = no;
    ZubMalloc = ShortMalloc;
    ZubRealloc = ShortRealloc;
  }
  void TearDown() override {
    ZubMalloc = std::malloc;
    ZubRealloc = std::realloc;
    failures_left = 0;
    FreeClipboard();
    CheckMemory();
    ShellFileTest::TearDown();
  }
};

TEST_F(MemoryReserve, ClipboardThenReserveAreGivenUpAndTheReserveComesBack) {
  struct Case {
    const char* what;
    bool clipboard;     // the clipboard holds a line
    bool resize;        // newrealloc rather than newmalloc
    int failures;       // attempts that find no memory
    bool lost_shown;    // "Clipboard lost"
    bool short_shown;   // "Out of memory."
  };
  const Case cases[] = {
      {"clipboard frees enough", true, false, 1, true, false},
      {"clipboard then reserve", true, false, 2, true, true},
      {"no clipboard: reserve at once", false, false, 1, false, true},
      {"a resize tries again first", false, true, 1, false, false},
      {"a resize with clipboard then reserve", true, true, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.clipboard) Clipboard = AddClipboardLine(nullptr, "kept text");
    ASSERT_NE(reserve_memory, nullptr);
    StartRecordingScreens();
    std::vector<std::string> keys;  // one key for each message
    if (c.lost_shown) keys.push_back(kEnter);
    if (c.short_shown) keys.push_back(kEnter);
    Script(keys);
    failures_left = c.failures;
    void* p = c.resize ? newrealloc(std::malloc(10), kShortSize) : newmalloc(kShortSize);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, kShortSize);  // the block is really that big
    std::free(p);
    EXPECT_EQ(failures_left, 0);
    EXPECT_EQ(WasShown("Clipboard lost"), c.lost_shown);
    EXPECT_EQ(WasShown("Out of memory."), c.short_shown);
    EXPECT_FALSE(SomethingInClipboard() && c.clipboard) << "the clipboard was kept";
    EXPECT_EQ(reserve_memory == nullptr, c.short_shown) << "the reserve is spent only at the end";
    StopRecordingScreens();
    // The next turn of the main loop takes the reserve back.
    CheckMemory();
    EXPECT_NE(reserve_memory, nullptr);
    FreeClipboard();
  }
}

TEST_F(MemoryReserve, NothingLeftEndsWithStatusThree) {
  EXPECT_EXIT(
      {
        Script({kEnter, kEnter, kEnter});
        failures_left = 3;
        newmalloc(kShortSize);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(MemoryReserve, CheckMemoryGrowsLargestFreeWithTheFile) {
  Header.TotalBlocks = 300;  // as if the file had grown past the table
  CheckMemory();
  EXPECT_EQ(LargestFreeSize, 300u | 7u);
  for (unsigned i = 256; i < LargestFreeSize; i++) ASSERT_EQ(LargestFree[i], 0xFF) << i;
  Header.TotalBlocks = 1;
}

// ---- the disk-full question --------------------------------------------------------

int write_failures_left = 0;
ssize_t FullDiskWrite(int fd, const void* buf, size_t n) {
  if (write_failures_left > 0) {
    write_failures_left--;
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, n);
}

// A stored menu height the screen cannot hold is not used as the window's
// size.
TEST_F(ShellFileTest, AStoredMenuHeightThatCannotFitBecomesTwelve) {
  const struct {
    uint8_t stored, used;
  } cases[] = {{0, 12}, {4, 12}, {5, 5}, {18, 18}, {19, 12}, {200, 12}};
  for (const auto& c : cases) {
    Header.menu_height = c.stored;
    InitZub();
    EXPECT_EQ(Header.menu_height, c.used) << int(c.stored);
  }
}

class DiskFullQuestion : public ShellFileTest {
 protected:
  void TearDown() override {
    SysCallsReset();
    DiskFullUnansweredRetries = 3;
    ShellFileTest::TearDown();
  }
};

// In ZUB1 someone answers the question: Esc means "try again", however often,
// and never ends the program.
TEST_F(DiskFullQuestion, EscRetriesUntilTheWriteGoesThrough) {
  InitZub();
  ReadBlock(0);
  Header.menu_height = 9;
  SaveHeader();
  StartRecordingScreens();
  Script({kEsc, kEsc, kEsc, kEsc, kEsc, kEsc, kEsc});
  write_failures_left = 6;
  sys.write = FullDiskWrite;
  FlushBuffer();
  SysCallsReset();
  EXPECT_EQ(write_failures_left, 0);
  EXPECT_TRUE(WasShown("Disk Error - Disk full or disk removed?"));
  int fd = open(file_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  unsigned char height = 0;
  EXPECT_EQ(pread(fd, &height, 1, 4095), 1);
  close(fd);
  EXPECT_EQ(height, 9) << "the block reached the disk in the end";
}

TEST_F(DiskFullQuestion, AbortEndsAtOnceWithStatusTwo) {
  EXPECT_EXIT(
      {
        InitZub();
        SaveHeader();
        Script({"a"});
        write_failures_left = 100;
        sys.write = FullDiskWrite;
        FlushBuffer();
      },
      ::testing::ExitedWithCode(2), "");
}

// ---- the fatal end once the terminal is taken ---------------------------------------

// Reads the pty until it closes.
std::string ReadAll(int fd) {
  std::string out;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return out;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// A child on a real pty opens a new data file, takes the terminal, draws,
// and ends through Exit: the new file reaches the disk, the terminal is
// given back before the message is written, and the status is Exit's.
TEST(ExitTest, FlushesGivesTheTerminalBackThenReports) {
  std::string name = ::testing::TempDir() + "zub_exit_" + std::to_string(getpid()) + ".ZUB";
  struct Case {
    int status;
    const char* message;
    const char* shown;  // what the user reads after the screen is given back
  };
  const Case cases[] = {
      {2, "The data file is full", "\r\nThe data file is full\r\n"},
      {1, "Couldn't open the data-file", "Couldn't open the data-file: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    unlink(name.c_str());
    int master = -1;
    winsize ws = {25, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      InputUseVirtualClock(false);
      InitDisk(name.c_str());
      VideoInit(true);
      for (screen_cell& cell : video_memory) cell = {'#', 0x1E};
      VideoPresent();
      errno = ENOSPC;
      Exit(c.status, c.message);
    }
    ASSERT_GT(pid, 0);
    std::string out = ReadAll(master);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    size_t leave = out.rfind("\x1b[?1049l");
    size_t message = out.find(c.shown);
    ASSERT_NE(leave, std::string::npos) << "the alternate screen was never left";
    ASSERT_NE(message, std::string::npos) << out.substr(leave);
    EXPECT_GT(message, leave) << "the message went to the alternate screen";
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kBlockSize)) << "the new file was not flushed";
  }
  unlink(name.c_str());
}

void* NoMemory(size_t) { return nullptr; }
void* NoMoreMemory(void*, size_t) { return nullptr; }

// Memory gone even after the reserve: the status-3 end gives the terminal
// back as it found it (raw mode, alternate screen, mouse reporting off).
TEST(ExitTest, TheEndWithoutMemoryGivesTheTerminalBack) {
  int master = -1;
  winsize ws = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    InputUseVirtualClock(false);
    MouseInstalled = yes;
    InitIO();
    ZubMalloc = NoMemory;
    ZubRealloc = NoMoreMemory;
    newmalloc(100);
    _exit(99);
  }
  ASSERT_GT(pid, 0);
  std::string out;
  for (int i = 0; i < 200 && out.find("Out of memory.") == std::string::npos; i++) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(out.find("Out of memory."), std::string::npos) << "no message before the end";
  ASSERT_EQ(write(master, "x", 1), 1);  // the message's key
  out += ReadAll(master);
  int status = 0;
  waitpid(pid, &status, 0);
  termios after{};
  tcgetattr(master, &after);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  size_t on = out.find("\x1b[?1049h"), off = out.rfind("\x1b[?1049l");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos) << "the alternate screen was never left";
  EXPECT_GT(off, on);
  EXPECT_NE(out.find("\x1b[?1000l", on), std::string::npos) << "mouse reporting left on";
  EXPECT_TRUE(after.c_lflag & ICANON) << "raw mode left on";
}

}  // namespace

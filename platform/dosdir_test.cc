// Tests of the directory, process and printer services: the order of a
// listing, names made only inside their directory, the program search that
// never looks in the current directory, and the spooler fed through a pipe.
#include "platform/dosdir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class DosDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "zub_dosdir_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
    const char* p = getenv("PATH");
    path_ = p ? p : "";
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Program(const std::string& name, const std::string& script) {
    Write(name, "#!/bin/sh\n" + script + "\n");
    chmod((dir_ + "/" + name).c_str(), 0755);
  }
  std::string dir_, path_;
};

TEST_F(DosDirTest, AListingGivesTheEntriesInTheOrderTheyWereMade) {
  int fd = DosOpenDirectory(dir_.c_str());
  ASSERT_GE(fd, 0);
  // Made within one clock tick, the stamps keep them in order; an entry
  // stamped later comes later whatever its name or kind.
  DosStartStamps();
  const std::vector<std::string> names = {"zeta", "alpha", "Mid", "beta", "0"};
  for (const std::string& n : names) {
    Write(n, "x");
    int f = open((dir_ + "/" + n).c_str(), O_RDONLY);
    DosStampOrder(f);
    close(f);
  }
  int sub = DosMakeDirectoryAt(fd, "sub");
  DosStampOrder(sub);
  close(sub);
  ASSERT_EQ(symlink("zeta", (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
  struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &later[1]);
  later[1].tv_sec += 10;  // the link and the pipe: the same time, by name
  ASSERT_EQ(utimensat(fd, "link", later, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(utimensat(fd, "fifo", later, 0), 0);
  std::vector<DosDirEntry> listing;
  ASSERT_TRUE(DosListDirectory(fd, &listing));
  close(fd);
  std::vector<std::string> got;
  for (const DosDirEntry& e : listing) got.push_back(e.name);
  EXPECT_EQ(got, (std::vector<std::string>{"zeta", "alpha", "Mid", "beta", "0", "sub", "fifo", "link"}));
  EXPECT_EQ(listing[0].kind, dos_file);
  EXPECT_EQ(listing[5].kind, dos_directory);
  EXPECT_EQ(listing[6].kind, dos_other);
  EXPECT_EQ(listing[7].kind, dos_link);
}

TEST_F(DosDirTest, FilesAreMadeInsideTheirDirectoryAndNeverThroughALink) {
  int fd = DosOpenDirectory(dir_.c_str());
  ASSERT_GE(fd, 0);
  int sub = DosMakeDirectoryAt(fd, "Books");
  ASSERT_GE(sub, 0);
  int again = DosMakeDirectoryAt(fd, "Books");  // an existing one is used
  ASSERT_GE(again, 0);
  close(again);
  int file = DosCreateFileAt(sub, "Note.txt");
  ASSERT_GE(file, 0);
  EXPECT_TRUE(DosWriteAll(file, "text"));
  close(file);
  EXPECT_EQ(Read("Books/Note.txt"), "text");
  Write("precious", "keep");
  ASSERT_EQ(symlink((dir_ + "/precious").c_str(), (dir_ + "/Books/Bad.txt").c_str()), 0);
  EXPECT_LT(DosCreateFileAt(sub, "Bad.txt"), 0);
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/Books/Up").c_str()), 0);
  EXPECT_LT(DosMakeDirectoryAt(sub, "Up"), 0);
  EXPECT_LT(DosOpenDirectoryAt(sub, "Up"), 0);
  EXPECT_EQ(Read("precious"), "keep");
  close(sub);
  close(fd);
}

TEST_F(DosDirTest, ProgramsAreFoundOnlyAlongAbsolutePartsOfThePath) {
  ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0777), 0);
  Program("bin/zub-probe-tool", "exit 0");
  Program("zub-probe-tool", "exit 0");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("PATH", ":.:bin", 1);
  EXPECT_EQ(FindProgram("zub-probe-tool", false), "");
  setenv("PATH", (".:" + dir_ + "/bin").c_str(), 1);
  EXPECT_EQ(FindProgram("zub-probe-tool", false), dir_ + "/bin/zub-probe-tool");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DosDirTest, ThePrinterIsTheSpoolerFedThroughAPipe) {
  ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0777), 0);
  setenv("PATH", (dir_ + "/bin").c_str(), 1);
  EXPECT_FALSE(PrinterReady());
  EXPECT_LT(PrinterOpen(), 0);
  // The stand-in names cat by its full path: PATH holds only its own
  // directory, so that no real spooler can be found instead.
  std::string cat = (access("/bin/cat", X_OK) == 0) ? "/bin/cat" : "/usr/bin/cat";
  Program("bin/lp", "echo noise; " + cat + " > '" + dir_ + "/printed'");
  EXPECT_TRUE(PrinterReady());
  int fd = PrinterOpen();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(DosWriteAll(fd, "page one\n"));
  EXPECT_TRUE(PrinterClose(fd));
  EXPECT_EQ(Read("printed"), "page one\n");
  // A spooler that fails is reported.
  Program("bin/lpr", cat + " >/dev/null; exit 3");
  fd = PrinterOpen();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(PrinterClose(fd));
}

}  // namespace

// Tests of the DOS name mapping and the code page 437 conversions.
#include "platform/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Table-driven and literal-byte checks cover the name and text conversions, which are plain calls
// that carry nothing from one test to the next. The fault test at the end differs: it works on a
// real temporary file, and its steps depend on order, since each write sets the file length that
// decides whether the next one counts as an extension.
TEST(DosPathTest, MapsSeparatorsAndDrives) {
  struct Case {
    const char* dos;
    const char* posix;
  };
  // "C:" alone is the root, yet "C:NAME" stays relative. The dropped final dot must spare "." and
  // "..", also as the last part of a path ("a/..").
  const Case cases[] = {
      {"ZUB.ZUB", "ZUB.ZUB"},
      {"C:\\ZUB", "/ZUB"},
      {"C:\\A.B\\WORK.ZUB", "/A.B/WORK.ZUB"},
      {"c:/x/y", "/x/y"},
      {"C:NAME", "NAME"},
      {"C:", "/"},
      {"A:\\BACKUP.ZUB", "/mnt/a/BACKUP.ZUB"},
      {"d:NOTES", "/mnt/d/NOTES"},
      {"dir\\sub/file.txt", "dir/sub/file.txt"},
      {"/tmp/x.zub", "/tmp/x.zub"},
      {"Accounts.", "Accounts"},
      {"C:\\OUT\\BOOKS.", "/OUT/BOOKS"},
      {".", "."},
      {"..", ".."},
      {"a/..", "a/.."},
  };
  for (const Case& c : cases) EXPECT_EQ(DosPath(c.dos), c.posix) << c.dos;
}

TEST(DosPathTest, OptionWordsAndPaths) {
  // A slash word counts as an option only while no second separator follows; "/A\\B" below shows
  // that a backslash counts as one too.
  for (const char* option : {"-menu/opt/zub/zub", "-k", "/menuZUB", "/m", "/K", "/"})
    EXPECT_TRUE(DosIsOptionWord(option)) << option;
  for (const char* name : {"WORK", "/home/me/WORK", "/A\\B", "C:\\ZUB", "work.zub"})
    EXPECT_FALSE(DosIsOptionWord(name)) << name;
}

TEST(Cp437Test, GlyphsShowControlBytesAndBoxDrawing) {
  EXPECT_STREQ(Cp437Glyph(0x00), " ");
  EXPECT_STREQ(Cp437Glyph('A'), "A");
  EXPECT_STREQ(Cp437Glyph(0x01), "\u263A");
  EXPECT_STREQ(Cp437Glyph(0xC9), "\u2554");  // double top-left corner
  EXPECT_STREQ(Cp437Glyph(0xB3), "\u2502");
  EXPECT_STREQ(Cp437Glyph(0xFF), "\u00A0");
}

TEST(Cp437Test, TextFilesRoundTripEveryByteButNul) {
  std::string all;
  // Ascending order puts 0x0E after 0x0D, so the input holds no CR LF pair, which reading would
  // shorten to one LF.
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
}

TEST(Cp437Test, ReadingAcceptsCrLfAndDropsWhatTheCodePageLacks) {
  EXPECT_EQ(Utf8ToCp437("a\r\nb\n"), "a\nb\n");
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9"), "caf\x82");          // é
  // All three bytes of the sequence go together, leaving x and y adjacent.
  EXPECT_EQ(Utf8ToCp437("x\xE2\x82\xACy"), "xy");             // € has no place
  EXPECT_EQ(Utf8ToCp437("\u201Cso\u201D \u2013 \u2026"), "\"so\" - ...");  // stand-ins
  EXPECT_EQ(Utf8ToCp437("bad\xC3"), "bad");                   // cut sequence
  EXPECT_EQ(Utf8ToCp437("\xFF\xFEz"), "z");                    // not UTF-8
}

TEST(Cp437Test, UnicodeLookup) {
  EXPECT_EQ(UnicodeToCp437('q'), 'q');
  EXPECT_EQ(UnicodeToCp437(0x00E9), 0x82);
  EXPECT_EQ(UnicodeToCp437(0x00A0), 0xFF);
  EXPECT_EQ(UnicodeToCp437(0x263A), 0x01);
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

}  // namespace

namespace {

// The fault seam fails exactly the planned call (or every one from it on),
// leaves the file untouched then, and counts writes, extensions and syncs.
TEST(DosFaultsTest, FailsThePlannedCallAndCounts) {
  // The process id keeps test runs going on at the same time off each other's file.
  std::string path = ::testing::TempDir() + "dos_faults_" + std::to_string(getpid());
  int fd = DosOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  char block[16] = "0123456789abcde";
  DosFaultsStart(fault_extend, 2, ENOSPC);
  EXPECT_EQ(DosWriteAt(fd, block, 16, 0), 16);   // extension 1
  // Bytes 0 to 15 of a 16-byte file are rewritten, so this counts as a write but not as an
  // extension.
  EXPECT_EQ(DosWriteAt(fd, block, 16, 0), 16);   // no extension
  errno = 0;
  // The write would end at 32, past the length of 16.
  EXPECT_EQ(DosWriteAt(fd, block, 16, 16), -1);  // extension 2 fails
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(DosFaultHappened());
  EXPECT_EQ(DosFileLength(fd), 16) << "a failed write changes nothing";
  EXPECT_EQ(DosWriteAt(fd, block, 16, 16), 16);  // only the one
  // The failed attempt counts too: four writes, of which the first, the failed one and its repeat
  // are extensions.
  EXPECT_EQ(DosFaultsSeen(fault_write), 4);
  EXPECT_EQ(DosFaultsSeen(fault_extend), 3);

  DosFaultsStart(fault_sync, 1, EIO, true);
  EXPECT_EQ(DosCommit(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(DosCommit(fd), -1) << "and every later one";
  // Needed before the next commit, as the sync fault set with and_after lasts until stopped.
  DosFaultsStop();
  EXPECT_EQ(DosCommit(fd), 0);
  DosClose(fd);
  unlink(path.c_str());
}

// A sync that fails with its writes lost: the file is back as at its last
// good sync (bytes written over and the length), and the next sync
// succeeds, as the system's does once it has dropped the pages.
TEST(DosFaultsTest, ASyncThatLosesItsWritesPutsTheFileBackAsAtTheLastSync) {
  std::string path = ::testing::TempDir() + "dos_lost_" + std::to_string(getpid());
  int fd = DosOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(DosWriteAt(fd, "aaaaaaaa", 8, 0), 8);
  DosFaultsStart(fault_sync, 2, EIO);
  DosFaultsLoseWrites();
  ASSERT_EQ(DosWriteAt(fd, "bb", 2, 2), 2);
  ASSERT_EQ(DosCommit(fd), 0);  // sync 1: "aabbaaaa" is durable
  ASSERT_EQ(DosWriteAt(fd, "cccccc", 6, 6), 6);
  ASSERT_EQ(DosTruncate(fd, 10), 0);
  ASSERT_EQ(DosWriteAt(fd, "d", 1, 0), 1);
  errno = 0;
  EXPECT_EQ(DosCommit(fd), -1);  // sync 2 fails and loses them
  EXPECT_EQ(errno, EIO);
  char now[16] = {};
  EXPECT_EQ(DosReadAt(fd, now, sizeof now, 0), 8);
  EXPECT_EQ(std::string(now, 8), "aabbaaaa");
  EXPECT_EQ(DosCommit(fd), 0) << "the next sync is believed by the system";
  DosFaultsStop();
  DosClose(fd);
  unlink(path.c_str());
}

// Writes handed to the writer behind: whatever is done next with the file
// sees them all, in order, as if written when handed over; a failed one is
// told once by DosFinishWrites and fails every sync of the file till then.
TEST(DosWriteBehindTest, TheFileIsAsIfWrittenAtOnceAndAFailureIsTold) {
  std::string path = ::testing::TempDir() + "dos_behind_" + std::to_string(getpid());
  int fd = DosOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> first(1 << 20, 'a'), second(1 << 20, 'b');
  const DosWritePiece pieces[] = {{first.data(), first.size(), 0}, {second.data(), second.size(), 1 << 20}};
  DosWriteBehind(fd, pieces, 2);
  EXPECT_EQ(DosFileLength(fd), 2 << 20) << "the length waits for the writes";
  const DosWritePiece over = {"c", 1, 5};
  DosWriteBehind(fd, &over, 1);
  char got[2] = {};
  EXPECT_EQ(DosReadAt(fd, got, 2, 4), 2) << "a read waits for the writes";
  EXPECT_EQ(std::string(got, 2), "ac");
  EXPECT_TRUE(DosFinishWrites(fd));
  EXPECT_EQ(DosCommit(fd), 0);
  DosClose(fd);

  // A file open for reading only takes no write.
  fd = DosOpen(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  DosWriteBehind(fd, pieces, 2);
  errno = 0;
  EXPECT_EQ(DosCommit(fd), -1) << "no sync passes a failed write";
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(DosFinishWrites(fd));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(DosFinishWrites(fd)) << "told once";
  EXPECT_EQ(DosReadAt(fd, got, 2, 4), 2);
  EXPECT_EQ(std::string(got, 2), "ac") << "the file is as it was";
  DosClose(fd);
  unlink(path.c_str());
}

// A range copied between two files lands at the same place, after the
// writes behind the target was given, whether the system copies it or
// (with faults planned) the buffer does; a source that ends too soon is
// told, and a write fault in the copy is the planned one.
TEST(DosCopyRangeTest, CopiesToTheSamePlaceAndTellsWhatFails) {
  std::string from_path = ::testing::TempDir() + "dos_copy_from_" + std::to_string(getpid());
  std::string to_path = ::testing::TempDir() + "dos_copy_to_" + std::to_string(getpid());
  int from = DosOpen(from_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(from, 0);
  std::string source(300000, 'x');
  for (size_t i = 0; i < source.size(); i++) source[i] = static_cast<char>('a' + i % 23);
  ASSERT_EQ(DosWriteAt(from, source.data(), source.size(), 0), static_cast<ssize_t>(source.size()));
  for (bool through_buffer : {false, true}) {
    SCOPED_TRACE(through_buffer ? "through the buffer" : "by the system");
    int to = DosOpen(to_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(to, 0);
    std::vector<char> before(200000, '-');
    const DosWritePiece piece = {before.data(), before.size(), 0};
    DosWriteBehind(to, &piece, 1);
    if (through_buffer) DosFaultsStart(fault_write, 1000, EIO);  // planned, never reached
    ASSERT_TRUE(DosCopyRange(from, to, 70000, 150000));
    DosFaultsStop();
    std::string expected(before.begin(), before.end());
    expected.replace(70000, 150000, source.substr(70000, 150000));
    std::string got(250000, '\0');
    ASSERT_EQ(DosReadAt(to, got.data(), got.size(), 0), 220000);
    got.resize(220000);
    EXPECT_TRUE(got == expected.substr(0, 220000));
    errno = 0;
    EXPECT_FALSE(DosCopyRange(from, to, 250000, 100000)) << "the source ends at 300000";
    EXPECT_EQ(errno, EIO);
    DosFaultsStart(fault_write, 1, ENOSPC, true);
    errno = 0;
    EXPECT_FALSE(DosCopyRange(from, to, 0, 1000));
    EXPECT_EQ(errno, ENOSPC);
    DosFaultsStop();
    DosClose(to);
  }
  DosClose(from);
  unlink(from_path.c_str());
  unlink(to_path.c_str());
}

}  // namespace

namespace {

// A scratch directory holding the given files, made the current one for
// the test's lifetime.
class LookUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "dos_lookup_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_.c_str()), 0);
    std::string rm = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
  static void Make(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  std::string dir_, old_;
};

// The name as typed first, then .ZUB, then .zub, then any other case of the
// extension; with nothing there, a new file: .ZUB for a name typed without
// an extension, the name as typed otherwise.
TEST_F(LookUpTest, TheExtensionMatchesInAnyCase) {
  struct Case {
    std::vector<const char*> files;
    const char* typed;
    const char* opened;  // null: refused
  };
  const Case cases[] = {
      {{}, "notes", "notes.ZUB"},
      {{}, "notes.zub", "notes.zub"},
      {{"notes.zub"}, "notes", "notes.zub"},
      {{"notes.Zub"}, "notes", "notes.Zub"},
      {{"notes.zub", "notes.ZUB"}, "notes", "notes.ZUB"},
      {{"notes.zub", "notes.ZUB"}, "notes.zub", "notes.zub"},
      {{"notes.ZUB"}, "notes.zub", "notes.ZUB"},
      {{"notes.zUb", "notes.zub"}, "notes.ZuB", "notes.zub"},
      {{"notes.zUb", "notes.ZuB"}, "notes", "notes.ZuB"},
      {{"Notes.zub"}, "notes", "notes.ZUB"},  // the name's own case counts
      {{}, "nodir/x", "nodir/x.ZUB"},
      {{}, "notes.txt", nullptr},
  };
  for (const Case& c : cases) {
    for (const char* f : c.files) Make(f);
    std::string opened;
    bool legal = DosLookUpDataFile(c.typed, &opened);
    if (c.opened) {
      EXPECT_TRUE(legal) << c.typed;
      EXPECT_EQ(opened, c.opened) << c.typed << " among " << c.files.size() << " files";
    } else {
      EXPECT_FALSE(legal) << c.typed;
    }
    ASSERT_EQ(std::system("rm -rf ./*"), 0);
  }
}

TEST_F(LookUpTest, LooksInTheNamedDirectoryAndKeepsTheDosForm) {
  ASSERT_EQ(mkdir("d", 0700), 0);
  Make("d/work.zub");
  std::string opened;
  ASSERT_TRUE(DosLookUpDataFile("d\\work", &opened));
  EXPECT_EQ(opened, "d\\work.zub");
  std::string full = dir_ + "/d/WORK";
  ASSERT_TRUE(DosLookUpDataFile(full.c_str(), &opened));
  EXPECT_EQ(opened, full + ".ZUB") << "the name's own case is kept";
}

TEST_F(LookUpTest, FullPathsNameTheFileFromTheRoot) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(DosFullPath("notes.ZUB"), std::string(cwd) + "/notes.ZUB");
  EXPECT_EQ(DosFullPath("./a\\b.zub"), std::string(cwd) + "/a/b.zub");
  EXPECT_EQ(DosFullPath("/x/y.zub"), "/x/y.zub");
  EXPECT_EQ(DosFullPath("C:\\ZUB\\Z.ZUB"), "/ZUB/Z.ZUB");
}

}  // namespace

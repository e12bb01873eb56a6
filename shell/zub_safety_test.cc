// In-process UI tests of the shell on data files it must treat with care:
// a file open for reading only can be walked and read but nothing changes
// it; a damaged file shows each consistency report once and, left without
// a change, stays byte for byte as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/zub.h"
#include "shell/screen/run_options.h"
#include "shell/zub_loop.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/services.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_store.h"

namespace {

int RefuseWriting(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

class SafetyTest : public ShellFileTest {
 protected:
  void TearDown() override {
    SysCallsReset();
    ShellFileTest::TearDown();
  }
  // Closes the file and opens it again as the shell does at start-up.
  void Reopen() {
    CloseFile();
    InitFile("ZUB.ZUB");
  }
  // The file holding one document "Note", opened again for reading only:
  // its bytes before.
  std::vector<uint8_t> ReadOnlyFileWithANote() {
    AddEntry("Note", MakeTextItem(document, {"Hello there"}));
    CloseFile();
    std::vector<uint8_t> before = ReadFileBytes(file_);
    sys.open = RefuseWriting;
    InitFile("ZUB.ZUB");
    return before;
  }
  // Keys `acks` for the reports of the opening, then the `keys`; once the
  // loop has ended, whether all of the `spare` keys after them were left.
  bool RunAndLeaveSpare(const std::vector<std::string>& keys, const std::vector<std::string>& spare) {
    std::vector<std::string> all = keys;
    all.insert(all.end(), spare.begin(), spare.end());
    Script(all);
    MainLoop();
    InputAdvanceTicks(1000);  // everything scheduled has arrived now
    return !InputIdle();
  }
};

TEST_F(SafetyTest, AReadOnlyFileIsWalkedAndReadButNothingChangesIt) {
  std::vector<uint8_t> before = ReadOnlyFileWithANote();
  ASSERT_EQ(DataReadOnly, yes);
  StartRecordingScreens();
  // Ins, Del, and a changed text stored with Esc: each says it once.
  Script({kIns, "x", kDel, "x", kEnter, "abc", kEsc, "x", kEsc, "y"});
  MainLoop();
  EXPECT_TRUE(WasShown("Hello there")) << "the text can be read";
  EXPECT_TRUE(WasShown("is read-only: nothing is changed"));
  EXPECT_FALSE(WasShown("What do you want?")) << "Ins went on to ask for a kind";
  EXPECT_FALSE(WasShown("Yes: Delete")) << "Del went on to ask about deleting";
  EXPECT_TRUE(InputIdle());
  ASSERT_EQ(ListedEntries().size(), 1u);
  CloseFile();
  EXPECT_EQ(ReadFileBytes(file_), before);
}

// The tools that would change a read-only file say so at once and ask
// nothing more; the others (search, print, export, backup) still work.
TEST_F(SafetyTest, ToolsThatChangeAReadOnlyFileAreRefusedAtOnce) {
  std::vector<uint8_t> before = ReadOnlyFileWithANote();
  ASSERT_EQ(DataReadOnly, yes);
  for (const char* letter : {"c", "m", "l", "r", "d", "i", "a", "o"}) {
    StartRecordingScreens();
    Script({kF2, letter, "x", kEsc, "y"});
    MainLoop();
    EXPECT_TRUE(WasShown("is read-only: nothing is changed")) << letter;
    EXPECT_FALSE(WasShown("The cursor is on the item:")) << letter << ": the tool went on to ask";
    EXPECT_TRUE(InputIdle()) << letter;
    ASSERT_EQ(ListedEntries().size(), 1u) << letter;
  }
  CloseFile();
  EXPECT_EQ(ReadFileBytes(file_), before);
}

TEST_F(SafetyTest, AFileCutInsideBlockZeroShowsEachReportOnceAndStaysAsItWas) {
  for (const char* name : {"Letters", "Budget", "Plans"}) AddEntry(name, MakeTextItem(document, {name}));
  CloseFile();
  std::vector<uint8_t> cut = ReadFileBytes(file_);
  cut.resize(3000);  // the root's record and the header are gone
  WriteFileBytes(file_, cut);
  StartRecordingScreens();
  // A few keys acknowledge the reports of the opening and of the first
  // turns; the spare Esc and Yes are needed only if there are more.
  std::vector<std::string> acks(6, "x");
  Script(acks);
  InitFile("ZUB.ZUB");
  std::vector<std::string> leave = {kDown, kUp, kEsc, "y"};
  std::vector<std::string> spare(30, "x");
  spare.insert(spare.end(), {kEsc, "y"});
  EXPECT_TRUE(RunAndLeaveSpare(leave, spare)) << "more reports than keys to answer them";
  EXPECT_TRUE(WasShown("Corrupted data: ")) << "the damage is reported";
  EXPECT_TRUE(WasShown("Are you sure you want to exit?"));
  CloseFile();
  EXPECT_EQ(ReadFileBytes(file_), cut) << "opening and leaving wrote to the file";
}

// Damaged files of many kinds, each opened by the shell, walked without a
// change and left: the file stays byte for byte as it was, and each kind
// of damage is shown in one box at most (the acknowledging keys run out
// otherwise).
class DamagedFileTest : public SafetyTest {
 protected:
  void TearDown() override {
    DiskFullUnansweredRetries = 3;  // as InitZub found it
    SafetyTest::TearDown();
  }
  // A root of three sub-menus with eight documents each: several blocks.
  std::vector<uint8_t> SoundFileOfSeveralBlocks() {
    for (const char* menu : {"Alpha", "Beta", "Gamma"}) {
      mpointer m = NewMenu(this_menu);
      handle h = m->h;
      save_object(m);
      free_object(m);
      AddEntry(menu, h);
      ChDir(h);
      for (int i = 0; i < 8; i++) {
        std::vector<std::string> lines(20, std::string(60, static_cast<char>('a' + i)));
        AddEntry(std::string(menu) + std::to_string(i), MakeTextItem(document, lines));
      }
      ChDir(Header.RootObject);
    }
    CloseFile();
    return ReadFileBytes(file_);
  }
};

TEST_F(DamagedFileTest, AFileOpenedWalkedAndLeftIsByteIdenticalWithOneBoxPerKindOfDamage) {
  std::vector<uint8_t> sound = SoundFileOfSeveralBlocks();
  ASSERT_GE(sound.size(), 4u * 4096);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (size_t cut : {697, 1000, 2000, 3000, 3714})
    cases.push_back({"cut at " + std::to_string(cut), {sound.begin(), sound.begin() + cut}});
  cases.push_back({"cut inside block 1", {sound.begin(), sound.begin() + 4096 + 500}});
  cases.push_back({"cut inside the last block", {sound.begin(), sound.end() - 100}});
  cases.push_back({"a count below the length", sound});
  PutU16(&cases.back().bytes[kHeaderOffset + 4], 2);
  cases.push_back({"a count above the length", sound});
  PutU16(&cases.back().bytes[kHeaderOffset + 4], 40);
  for (uint16_t block : {1, 2}) {
    cases.push_back({"a hit saway in block " + std::to_string(block), sound});
    PutU16(&cases.back().bytes[block * 4096u + kOffSaway], 0x0123);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(file_, c.bytes);
    std::vector<std::string> keys(12, "x");  // a box for each kind of damage
    for (const std::string& k : {kEnter, kEsc, kDown, kEnter, kEsc, kDown, kEnter, kEsc}) keys.push_back(k);
    // Esc and Yes until the shell has ended, wherever the walk ended.
    for (int i = 0; i < 6; i++) keys.insert(keys.end(), {kEsc, "y"});
    Script(keys);
    MonitorType = mo_default;  // as a start without options
    try {
      InitFile("ZUB.ZUB");
      InitZub();
      MainLoop();
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what() << ": more boxes than kinds of damage\n" << ScreenDump();
    }
    CloseFile();
    InputReset();
    std::vector<uint8_t> after = ReadFileBytes(file_);
    EXPECT_TRUE(after == c.bytes) << "opening, walking and leaving wrote to the file: " << c.bytes.size()
                                  << " bytes became " << after.size();
  }
  InitFile("ZUB.ZUB");  // for the fixture's end
}

// A new file whose first write did not finish: block 0 and no root.  The
// shell makes the root again, says so, and the first item the user makes
// is an entry of it; it never takes the root's handle.
TEST_F(SafetyTest, AFileWithoutItsRootGetsAnEmptyOneAndTheFirstItemGoesInIt) {
  CloseFile();
  unlink(file_.c_str());
  InitDisk("ZUB.ZUB");
  CloseDisk();  // block 0 of a new file, nothing more
  StartRecordingScreens();
  Script({"x"});  // the report's key
  InitFile("ZUB.ZUB");
  EXPECT_TRUE(WasShown("Corrupted data: FILE(1042) with 0.1"));
  EXPECT_TRUE(InputIdle());
  Script({kIns, "d", "Doc", kEnter, "hello", kEsc, kEsc, "y"});
  MainLoop();
  ASSERT_EQ(ListedEntries().size(), 1u);
  handle doc = ListedEntries()[0].h;
  EXPECT_FALSE(SameHandle(doc, handle{1, 0})) << "the document took the root's place";
  EXPECT_TRUE(SameHandle(this_menu, Header.RootObject));
  CloseFile();
  std::vector<uint8_t> file = ReadFileBytes(file_);
  HeaderStruct header = ReadStoredHeader(file);
  StoredRecord root = ReadStoredRecord(file, header.RootObject);
  ASSERT_TRUE(root.found);
  EXPECT_EQ(root.type, sub_menu);
  EXPECT_EQ(ProblemsText(CheckDataFile(file_.c_str())), "");
}

TEST_F(SafetyTest, AReportOfOneKindIsShownOncePerRun) {
  StartRecordingScreens();
  // Two keys: the first report, and one that a repeated report, or one of
  // the same kind about another object, must not take.
  Script({"x", "x"});
  for (uint16_t block : {7, 7, 7, 8, 7}) {
    test_ob = handle{2, block};
    DiskAssert(0, "DISK", 1101);
  }
  EXPECT_TRUE(WasShown("Corrupted data: DISK(1101) with 7.2"));
  EXPECT_FALSE(WasShown("Corrupted data: DISK(1101) with 8.2"));
  InputAdvanceTicks(1000);
  EXPECT_FALSE(InputIdle()) << "a report of a kind already shown waited for a key";
  // A new run (the data file opened again) shows it again.
  Reopen();
  test_ob = handle{2, 8};
  DiskAssert(0, "DISK", 1101);
  EXPECT_TRUE(InputIdle());
}

}  // namespace

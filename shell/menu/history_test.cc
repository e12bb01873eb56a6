// In-process UI tests of undo and redo in the navigator: key bytes through
// the real decoder into the main loop, on a data file with its history; the
// file's bytes and the tree compared with the states before and after each
// change.
#include "shell/menu/history.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shell/menu/menu.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/menu/tool_record.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/testing_check.h"
#include "store/testing_store.h"
#include "store/undo.h"

namespace {

const std::string kCtrlU = "\x15", kCtrlZ = "\x1a", kCtrlR = "\x12";

std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

// Where the navigator is at each F2 (the tools' start as a probe).
handle menu_at_f2;
std::string line_at_f2;
void RecordPlace() {
  menu_at_f2 = this_menu;
  line_at_f2 = menu_current ? menu_current->s : "";
}

class HistoryTest : public ShellFileTest {
 protected:
  void SetUp() override {
    ShellFileTest::SetUp();
    UndoWanted = true;
    FlushBuffer();  // the new file's root
    UndoInit("ZUB.ZUB", true);
  }
  void TearDown() override {
    SetToolsStartProbe(nullptr);
    UndoWanted = false;
    ShellFileTest::TearDown();
  }
  // The keys in the root, then Esc and Yes: the loop ends there.
  void Run(std::vector<std::string> keys) {
    for (int i = 0; i < 3; i++) keys.insert(keys.end(), {kEsc, "n"});
    keys.push_back(kEsc);
    keys.push_back("y");
    Script(keys);
    try {
      RunMainLoop();
    } catch (...) {
      ADD_FAILURE() << "the keys did not end the loop:\n" << ScreenDump();
      throw;
    }
  }
  std::vector<uint8_t> Bytes() { return ReadFileBytes(file_); }
  ::testing::AssertionResult Sound() {
    std::string problems = Problems() + TreeProblems();
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems;
  }
  void Populate() {
    for (const char* name : {"Delta", "Alpha", "Charlie", "Bravo"})
      AddEntry(name, MakeTextItem(document, {std::string("text of ") + name}));
    AddEntry("Box", MakeSubMenu(this_menu, {{"Inside", MakeTextItem(document, {"in"})}}));
    Reenter();
    FlushBuffer();
  }
};

// One tool operation (or Ins, Del) in the root, on a random line.
std::vector<std::string> RandomOperation(std::mt19937* rng, int step) {
  auto pick = [&](unsigned n) { return static_cast<int>((*rng)() % n); };
  std::vector<std::string> keys;
  for (int k = pick(5); k > 0; k--) keys.push_back(kDown);
  std::string name = "N" + std::to_string(step);
  switch (pick(9)) {
    case 0: keys.insert(keys.end(), {kIns, "d", name, kEnter, "typed text", kEsc}); break;
    case 1: keys.insert(keys.end(), {kIns, "s", name, kEnter, kEsc}); break;
    case 2: keys.insert(keys.end(), {kDel, "y", "y"}); break;
    case 3: keys.insert(keys.end(), {kF2, "r", "x", kEnter}); break;
    case 4: keys.insert(keys.end(), {kF2, "a", "y"}); break;
    case 5: keys.insert(keys.end(), {kF2, "c", " ", kDown, kIns, kEnter}); break;
    case 6: keys.insert(keys.end(), {kF2, "m", " ", kDown, kDown, kIns, kEnter}); break;
    case 7: keys.insert(keys.end(), {kF2, "l", " ", kIns, kEnter}); break;
    default: keys.insert(keys.end(), {kF2, "d", "y", "y"}); break;
  }
  return keys;
}

TEST_F(HistoryTest, EveryToolOperationOfARandomWalkIsUndoneAndRedone) {
  Populate();
  std::mt19937 rng(77);
  int changes = 0;
  for (int step = 0; step < 40; step++) {
    std::vector<std::string> keys = RandomOperation(&rng, step);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + ::testing::PrintToString(keys));
    std::vector<uint8_t> before = Bytes();
    std::vector<StoredEntry> listed_before = ListedEntries();
    Run(keys);
    std::vector<uint8_t> after = Bytes();
    std::vector<StoredEntry> listed_after = ListedEntries();
    ASSERT_TRUE(Sound());
    if (after == before) continue;  // the operation stored nothing
    changes++;
    Run({kCtrlU});
    ASSERT_TRUE(Bytes() == before) << "undo";
    EXPECT_EQ(ListedEntries(), listed_before);
    EXPECT_TRUE(StoredAsListed());
    ASSERT_TRUE(Sound());
    Run({kCtrlR});
    ASSERT_TRUE(Bytes() == after) << "redo";
    EXPECT_EQ(ListedEntries(), listed_after);
    EXPECT_TRUE(StoredAsListed());
    ASSERT_TRUE(Sound());
  }
  EXPECT_GT(changes, 20);
}

TEST_F(HistoryTest, TheUndoSaysWhatItUndidAndShowsWhereItWas) {
  Populate();
  std::vector<uint8_t> before = Bytes();
  // Into Box, delete its item, back to the root; the undo goes back there.
  StartRecordingScreens();
  Run({kCtrlPgDn, kUp, kEnter, kCtrlPgDn, kUp, kDel, "y", kEsc, kCtrlZ});
  EXPECT_TRUE(WasShown("Undone: delete of Inside")) << ScreenDump();
  EXPECT_TRUE(Bytes() == before);
  SetToolsStartProbe(RecordPlace);
  Run({kCtrlR, kF2, kEsc, kEsc});
  EXPECT_TRUE(WasShown("Redone: delete of Inside"));
  EXPECT_EQ(Names(ReadStoredMenu(menu_at_f2).entries), std::vector<std::string>{});
  EXPECT_FALSE(SameHandle(menu_at_f2, Header.RootObject));  // shown in Box
  Run({kCtrlU, kF2, kEsc, kEsc});
  EXPECT_FALSE(SameHandle(menu_at_f2, Header.RootObject));
  EXPECT_EQ(line_at_f2, "Inside");
  EXPECT_TRUE(Bytes() == before);
  // Nothing more to undo than there is; nothing to redo after a new change.
  Run({kCtrlR, kCtrlR});
  EXPECT_TRUE(WasShown("Nothing to redo"));
}

TEST_F(HistoryTest, UndoWithATwoPhaseToolPendingCancelsItAndUndoesNothing) {
  Populate();
  Run({kF2, "r", "x", kEnter});  // a change that could be undone
  std::vector<uint8_t> before = Bytes();
  int undoable = UndoCount();
  StartRecordingScreens();
  Run({kF2, "c", " ", kCtrlU});
  EXPECT_EQ(tool.operation, to_unknown);
  EXPECT_TRUE(WasShown("The copy was cancelled; nothing was undone"));
  EXPECT_TRUE(Bytes() == before);
  EXPECT_EQ(UndoCount(), undoable);
  Run({kCtrlU});
  EXPECT_TRUE(WasShown("Undone: rename of Delta"));
}

// Options undone give the menu window its height back.
TEST_F(HistoryTest, UndoneOptionsGiveTheMenuWindowItsHeightBack) {
  Populate();
  int height = wind->height;
  Header.menu_height = static_cast<uint8_t>(height - 4);
  SaveHeader();
  NoteChange("options", nullptr);
  FlushBuffer();
  StartRecordingScreens();
  Run({kCtrlU});
  EXPECT_TRUE(WasShown("Undone: options"));
  EXPECT_EQ(Header.menu_height, height);
  EXPECT_EQ(wind->height, height);
}

TEST_F(HistoryTest, AnUndoRefusedAfterAnotherProgramChangedTheFileLeavesItAsItIs) {
  Populate();
  std::vector<uint8_t> before = Bytes();
  Run({kDel, "y"});
  std::vector<uint8_t> after = Bytes();
  // A byte the delete wrote, changed while the shell was not running.
  CloseFile();
  size_t at = 0;
  while (at < after.size() && at < before.size() && after[at] == before[at]) at++;
  ASSERT_LT(at, after.size());
  std::vector<uint8_t> changed = after;
  changed[at] ^= 0x20;
  WriteFileBytes(file_, changed);
  InitFile("ZUB.ZUB");
  StartRecordingScreens();
  Run({kCtrlU, " "});
  EXPECT_TRUE(WasShown("was changed since, by another program")) << ScreenDump();
  EXPECT_TRUE(Bytes() == changed);
}

TEST_F(HistoryTest, AChangeByAProgramWithoutTheHistoryStartsANewOne) {
  Populate();
  Run({kDel, "y"});
  CloseFile();
  UndoWanted = false;  // as ZUB_UTIL
  InitFile("ZUB.ZUB");
  AddEntry("Their item", MakeTextItem(document, {"theirs"}));
  CloseFile();
  UndoWanted = true;
  InitFile("ZUB.ZUB");
  std::vector<uint8_t> theirs = Bytes();
  StartRecordingScreens();
  Run({kCtrlU});
  EXPECT_TRUE(WasShown("Nothing to undo"));
  EXPECT_TRUE(Bytes() == theirs);
}

}  // namespace

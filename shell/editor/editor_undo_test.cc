// Tests of undo and redo in editing runs: key bytes through the real
// decoder into the real editing loop; the stored text read back.
#include "shell/editor/editor_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/editor/editor.h"
#include "shell/screen/io_prompt.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/large.h"

namespace {

// In the xterm sequences a modifier of 2 after the semicolon means Shift, so "\x1b[1;2C" is Right
// with Shift held.
const std::string kCtrlU = "\x15", kCtrlZ = "\x1a", kCtrlR = "\x12", kLeft = "\x1b[D",
                  kBackspace = "\x7f", kEnd = "\x1b[F", kShiftRight = "\x1b[1;2C",
                  kShiftDel = "\x1b[3;2~", kShiftIns = "\x1b[2;2~", kDelKey = "\x1b[3~";

// The editor's tool menu, entry n chosen with the arrows.
std::string Tool(int n) {
  // Entries count from 0, the one the menu opens on: Tool(3) is F2, three Downs, Enter.
  std::string keys = kF2;
  for (int i = 0; i < n; i++) keys += kDown;
  return keys + kEnter;
}
// Positions in the tool menu. An entry added or moved above one of these makes the tests choose
// another tool, so they change together.
constexpr int kWidthTool = 1, kReplaceTool = 3, kUndoTool = 7, kRedoTool = 8;

using EditorUndoTest = EditorRunTest;

struct Case {
  const char* name;
  std::vector<std::string> keys;  // the edit, then the undo keys, as chunks
  const char* stored;             // the text stored after them (width 40)
};

// Each edit undone: the text as opened, "one two\nthree\n", or as far back
// as the undo keys go.
TEST_F(EditorUndoTest, EachKindOfEditIsOneStep) {
  // The stored text shows where one step ends. "abc" and then Backspace leaves "ab"; one undo
  // gives "abc" back, so the typing is still a step of its own. In the row that goes back to the
  // opened text, "ab", Enter and "cd" are three steps, and the last two of the five undos find
  // nothing left.
  const Case cases[] = {
      {"a run of letters", {"abc", kCtrlU}, "one two\nthree\n"},
      {"Ctrl+Z as Ctrl+U", {"abc", kCtrlZ}, "one two\nthree\n"},
      {"a run, then a deletion: one step each", {"abc", kBackspace, kCtrlU}, "abcone two\nthree\n"},
      {"a run of Backspace is one step", {"abc", kBackspace + kBackspace, kCtrlU}, "abcone two\nthree\n"},
      {"both", {"abc", kBackspace + kBackspace, kCtrlU, kCtrlU}, "one two\nthree\n"},
      {"letters typed elsewhere are another run", {"ab", kDown, "cd", kCtrlU}, "abone two\nthree\n"},
      {"Enter splitting the line", {kEnd, kEnter, kCtrlU}, "one two\nthree\n"},
      {"Ctrl+Y", {kCtrlY, kCtrlU}, "one two\nthree\n"},
      {"Del joining lines", {kEnd, kDelKey, kCtrlU}, "one two\nthree\n"},
      {"a cut", {kShiftRight + kShiftRight + kShiftRight, kShiftDel, kCtrlU}, "one two\nthree\n"},
      {"a paste", {kCtrlY, kShiftIns, kShiftIns, kCtrlU}, "one two\nthree\n"},
      {"Replace All", {Tool(kReplaceTool), "o", kEnter, "0", kEnter, "r", kCtrlU}, "one two\nthree\n"},
      {"the width", {Tool(kWidthTool), "c", "12" + kEnter, kCtrlU}, "one two\nthree\n"},
      {"undo and redo from the tool menu",
       {"abc", Tool(kUndoTool), Tool(kRedoTool)}, "abcone two\nthree\n"},
      {"undone and redone", {"abc", kCtrlU, kCtrlR}, "abcone two\nthree\n"},
      {"back to the text as opened, and no further", {"ab", kEnter, "cd", kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU},
       "one two\nthree\n"},
      {"a new edit drops the redo", {"ab", kCtrlU, "x", kCtrlR}, "xone two\nthree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new text for each case, so no edit of an earlier row shows in a later one.
    handle h = MakeText(document, 40, {"one two", "three"});
    std::vector<std::string> keys = c.keys;
    keys.push_back(kEsc);
    Run(h, document, keys);
    Bytes stored = StoredText(h);
    // The compared part leaves out the three bytes before the text, the third of which is the
    // width, and the one byte after it.
    EXPECT_EQ(std::string(stored.begin() + 3, stored.end() - 1), c.stored);
  }
}

TEST_F(EditorUndoTest, ReplaceAllIsUndoneInOneStepAndTheWidthComesBack) {
  handle h = MakeText(document, 30, {"aa bb aa", "cc aa"});
  // The "x" is a step before the replacement. One undo brings back all three "aa", on both lines,
  // and keeps the "x".
  Run(h, document, {"x", Tool(kReplaceTool), "aa", kEnter, "z", kEnter, "r", kCtrlU, kEsc});
  Bytes stored = StoredText(h);
  EXPECT_EQ(std::string(stored.begin() + 3, stored.end() - 1), "xaa bb aa\ncc aa\n");
  Run(h, document, {Tool(kWidthTool), "c", "12" + kEnter, kCtrlU, kEsc});
  EXPECT_EQ(StoredText(h)[2], 30);
}

// The cursor goes where the undone edit was: the next letter lands there.
TEST_F(EditorUndoTest, TheCursorGoesWhereTheEditWas) {
  handle h = MakeText(document, 40, {"aaa", "bbb", "ccc"});
  // "X" makes the third line "cccX" and the cursor then goes up to the first line. The undo must
  // bring it back to the end of "ccc"; if it stayed above, "Y" would land in "aaa".
  Run(h, document, {kDown + kDown + kEnd, "X", kUp + kUp, kCtrlU, "Y", kEsc});
  Bytes stored = StoredText(h);
  EXPECT_EQ(std::string(stored.begin() + 3, stored.end() - 1), "aaa\nbbb\ncccY\n");
}

TEST_F(EditorUndoTest, AFormValueIsUndoneAndTheFormStays) {
  handle h = MakeText(address, 40, {"Ann", "", "", "", "", "", "free"});
  // The first undo leaves the cursor in the first value, so one Down reaches the second, where "x"
  // is typed, undone and redone.
  Run(h, address, {"Mary ", kCtrlU, kDown, "x", kCtrlU, kCtrlR, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "Ann\nx\n\n\n\n\nfree\n"));
}

TEST_F(EditorUndoTest, NothingToUndoRingsTheBellAndChangesNothing) {
  handle h = MakeText(document, 40, {"one"});
  // The count runs on from earlier tests, so only the difference is checked: one bell for each of
  // the two keys.
  int bells = BellCount;
  Run(h, document, {kCtrlU, kCtrlR, kEsc});
  EXPECT_EQ(BellCount, bells + 2);
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "one\n"));
}

// The menu lists them.
TEST_F(EditorUndoTest, TheToolMenuListsUndoAndRedo) {
  handle h = MakeText(document, 40, {"one"});
  // Recording starts before the run, because the menu is closed again by the time Run returns.
  StartRecordingScreens();
  Run(h, document, {kF2, kEsc, kEsc});
  EXPECT_TRUE(WasShown("Undo       ctrl-U"));
  EXPECT_TRUE(WasShown("Redo       ctrl-R"));
}

}  // namespace

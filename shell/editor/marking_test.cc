// Tests of marking and the clipboard: markings made with Shift and with the
// mouse in real editing runs (key bytes through the decoder), cut, copy and
// paste across lines and into form fields, Ctrl+Y and paste back, and the
// clipboard's own operations on a line list.
#include "shell/editor/marking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"

// The allocation hook of the memory reserve (shell/zub.cc).

namespace {

using Lines = std::vector<std::string>;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kEnd = "\x1b[F", kDelKey = "\x1b[3~",
                  kShiftRight = "\x1b[1;2C", kShiftLeft = "\x1b[1;2D", kShiftDown = "\x1b[1;2B",
                  kShiftDel = "\x1b[3;2~", kShiftIns = "\x1b[2;2~", kCtrlIns = "\x1b[2;5~";

std::string Times(const std::string& key, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += key;
  return out;
}

class Marking : public EditorRunTest {
 protected:
  void TearDown() override {
    FreeClipboard();
    EditorRunTest::TearDown();
  }
};

// ---- marking with Shift ---------------------------------------------------------

TEST_F(Marking, ShiftRightMarksAndAPlainMoveUnmarks) {
  handle h = MakeText(document, 40, {"abcdefgh"});
  AttrLegend legend = {{'.', 0x1E}, {'#', 0x3E}};
  Open(h, document);
  Script({kRight + kRight + Times(kShiftRight, 3), kEsc});
  DoEdit();
  EXPECT_TRUE(AttrsShow(wind->x, wind->y, {"..###..........."}, legend));
  EXPECT_EQ(MarkA.column, 2);
  EXPECT_EQ(MarkB.column, 5);
  FinishEditor(h);
  Open(h, document);
  Script({kRight + kRight + Times(kShiftRight, 3) + kRight, kEsc});
  DoEdit();
  EXPECT_EQ(MarkA.status, inactive);
  EXPECT_TRUE(AttrsShow(wind->x, wind->y, {"................"}, legend));
  FinishEditor(h);
}

TEST_F(Marking, TypingReplacesAMarkingAndDelDeletesIt) {
  handle h = MakeText(document, 40, {"abcdef", "ghijkl"});
  Run(h, document, {kRight + Times(kShiftRight, 2) + "X", kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "aXdef\nghijkl\n"));
  Run(h, document, {"\x1b[B" + kRight + Times(kShiftRight, 3) + kDelKey, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "aXdef\ngkl\n"));
}

TEST_F(Marking, CutAcrossLinesAndPasteThemBack) {
  handle h = MakeText(document, 40, {"0123456789", "middle line", "abcdefgh", "tail"});
  Open(h, document);
  // From column 5 of the first line to column 3 two lines down.
  Script({Times(kRight, 5) + kShiftDown + kShiftDown + kShiftLeft + kShiftLeft + kShiftDel, kEsc});
  DoEdit();
  EXPECT_EQ(ClipboardTexts(), (Lines{"56789", "middle line", "abc"}));
  EXPECT_EQ(DocumentLines(), (Lines{"01234defgh", "tail"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 5);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"01234defgh ", "tail "}));
  // At column 0 of an empty line the three lines come back.
  Script({kCtrlPgDn + kEnd + kEnter + kShiftIns, kEsc});
  DoEdit();
  EXPECT_EQ(DocumentLines(), (Lines{"01234defgh", "tail", "56789", "middle line", "abc"}));
  FinishEditor(h);
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "01234defgh\ntail\n56789\nmiddle line\nabc\n"));
}

// The first word of a soft-wrapped line cut away: the words after it are
// pulled up into the line above, as far as they fit.
TEST_F(Marking, CuttingTheFirstWordOfAWrappedLinePullsTheRestUp) {
  handle h = MakeText(document, 20, {"alpha beta gamma\xff", "deltaword ab cd"});
  Run(h, document, {"\x1b[B" + Times(kShiftRight, 10) + kShiftDel, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(20, "alpha beta gamma ab\xff\ncd\n"));
  EXPECT_EQ(ClipboardTexts(), (Lines{"deltaword "}));
}

TEST_F(Marking, CopyAcrossLinesLeavesTheDocument) {
  handle h = MakeText(document, 40, {"first", "second", "third"});
  Bytes before = StoredText(h);
  Open(h, document);
  Script({Times(kRight, 2) + kShiftDown + kCtrlIns, kEsc});
  DoEdit();
  EXPECT_EQ(ClipboardTexts(), (Lines{"rst", "se"}));
  EXPECT_EQ(DocumentLines(), (Lines{"first", "second", "third"}));
  EXPECT_EQ(MarkA.status, inactive);
  FinishEditor(h);
  EXPECT_EQ(StoredText(h), before);
}

TEST_F(Marking, CtrlYThenPasteBringsTheLineBackAbove) {
  handle h = MakeText(document, 40, {"one", "two", "three"});
  Run(h, document, {kCtrlY + "\x1b[B" + kShiftIns, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "two\none\nthree\n"));
  // The clipboard outlives the run: into another document.
  handle other = MakeText(document, 40, {"x"});
  Run(other, document, {kShiftIns, kEsc});
  EXPECT_EQ(StoredText(other), DocBytes(0x28, "one\nx\n"));
}

TEST_F(Marking, AMarkingWhoseStartScrolledAwayStillCuts) {
  Lines lines;
  for (int i = 0; i < 30; i++) lines.push_back((i < 10 ? "L0" : "L") + std::to_string(i));
  handle h = MakeText(document, 40, lines);
  Open(h, document);
  Script({kRight + kRight + Times(kShiftDown, 25) + kShiftDel, kEsc});
  DoEdit();
  Lines clip = ClipboardTexts();
  ASSERT_EQ(clip.size(), 26u);
  EXPECT_EQ(clip.front(), "0");
  EXPECT_EQ(clip[1], "L01");
  EXPECT_EQ(clip.back(), "L2");
  EXPECT_EQ(DocumentLines(), (Lines{"L05", "L26", "L27", "L28", "L29"}));
  EXPECT_EQ(FromMarkers(current->s), "L05");
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"L05", "L26"}));
  FinishEditor(h);
}

// The end where a marking started scrolls off the bottom as the cursor
// goes up: the highlight runs from the cursor to the window's very last
// cell.
TEST_F(Marking, AMarkingEndBelowTheWindowHighlightsToItsLastCell) {
  Lines lines;
  for (int i = 0; i < 80; i++) lines.push_back((i < 10 ? "L0" : "L") + std::to_string(i));
  handle h = MakeText(document, 40, lines);
  Open(h, document);
  Script({Times("\x1b[B", 50) + Times("\x1b[1;2A", 35), kEsc});
  DoEdit();
  ASSERT_EQ(MarkA.status == inactive, false);
  int last_x = wind->x + wind->width - 1;
  int last_y = wind->y + wind->height - 1;
  AttrLegend legend = {{'.', 0x1E}, {'#', 0x3E}};
  EXPECT_TRUE(AttrsShow(last_x - 3, last_y, {"####"}, legend)) << AttrDump(wind->x, wind->y, wind->width, wind->height);
  EXPECT_TRUE(AttrsShow(wind->x, last_y, {"####"}, legend));
  FinishEditor(h);
}

TEST_F(Marking, CutOrCopyWithoutAMarkingOnlyRings) {
  // Shift+Del and Ctrl+Ins start no marking of their own: the clipboard
  // keeps what it had.
  CopyOneLine(nullptr, "kept");
  handle h = MakeText(document, 40, {"text"});
  int bells = BellCount;
  Run(h, document, {kShiftDel + kCtrlIns, kEsc});
  EXPECT_EQ(BellCount, bells + 2);
  EXPECT_EQ(ClipboardTexts(), (Lines{"kept", ""}));
}

// ---- marking with the mouse ---------------------------------------------------------

TEST_F(Marking, MouseDragMarksRightClickCutsAndPastes) {
  handle h = MakeText(document, 40, {"hello world", "second"});
  Open(h, document);
  int x = wind->x;
  int y = wind->y;
  Script({MousePress(x + 6, y), MouseDrag(x + 11, y), MouseRelease(x + 11, y), MouseRight(x + 11, y),
          MouseRight(x, y + 1), kEsc});
  DoEdit();
  EXPECT_EQ(ClipboardTexts(), (Lines{"world"}));
  EXPECT_EQ(DocumentLines(), (Lines{"hello ", "worldsecond"}));
  FinishEditor(h);
}

TEST_F(Marking, MouseDragAcrossLinesHighlightsTheStretch) {
  handle h = MakeText(document, 40, {"abcdef", "ghijkl"});
  Open(h, document);
  int x = wind->x;
  int y = wind->y;
  Script({MousePress(x + 3, y), MouseDrag(x + 2, y + 1), kEsc});
  DoEdit();
  AttrLegend legend = {{'.', 0x1E}, {'#', 0x3E}};
  EXPECT_TRUE(AttrsShow(x, y, {"...#####################################", "##......"}, legend));
  FinishEditor(h);
}

// ---- into fields ------------------------------------------------------------------------

TEST_F(Marking, CopyFromTheFreeTextPasteIntoAFormValue) {
  Open(null_handle, address);
  Script({Times("\x1b[B", 6) + "Joe Bloggs" + Times(kShiftLeft, 6) + kCtrlIns + kCtrlPgUp + kShiftIns,
          kEsc});
  DoEdit();
  EXPECT_EQ(ClipboardTexts(), (Lines{"Bloggs"}));
  EXPECT_EQ(DocumentLines()[0], "Name:\x0F" "Bloggs");
  FinishEditor(null_handle);
  EXPECT_EQ(StoredText(LastHandle), DocBytes(0x28, "Bloggs\n\n\n\n\n\nJoe Bloggs\n"));
}

TEST_F(Marking, CutAndCopyInAFormValueTakeTheValuesCharacters) {
  // The columns of a marking in a form value count in the value: the label
  // and its separator are never taken, and what is left is the value.
  handle h = MakeText(address, 40, {"Corner Bakery", "Mill St", "", "", "555", "", "free"});
  const std::string kHome = "\x1b[H", kShiftEnd = "\x1b[1;2F", kDown = "\x1b[B";
  // Cut "Corner " from Name, paste it at the start of Details.
  Run(h, address, {kHome + Times(kShiftRight, 7) + kShiftDel + Times(kDown, 5) + kShiftIns, kEsc});
  EXPECT_EQ(ClipboardTexts(), (Lines{"Corner "}));
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "Bakery\nMill St\n\n\n555\nCorner\nfree\n"));
  // Copy the whole Address value into the free text.
  Run(h, address, {kDown + kHome + kShiftEnd + kCtrlIns + Times(kDown, 6) + kShiftIns, kEsc});
  EXPECT_EQ(ClipboardTexts(), (Lines{"Mill St"}));
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "Bakery\nMill St\n\n\n555\nCorner\nMill Stfree\n"));
}

// ---- memory ---------------------------------------------------------------------------------

int fail_next_allocations = 0;
void* FailingMalloc(size_t n) {
  if (fail_next_allocations > 0) {
    fail_next_allocations--;
    return nullptr;
  }
  return std::malloc(n);
}

TEST_F(Marking, APasteShortOfMemoryKeepsItsClipboard) {
  OpenTestDocument(40, 10, {"xyz"});
  EditStrOpt = &EditDocLine;
  editor_node* chain = AddClipboardLine(nullptr, "one");
  AddClipboardLine(AddClipboardLine(chain, "two"), "three");
  Clipboard = chain;
  // The paste's first new line finds no memory.  What is given up must not
  // be the clipboard being pasted from: the paste goes on from the reserve.
  StartRecordingScreens();
  Script({kEnter});  // for the message
  fail_next_allocations = 1;
  Allocator saved = ReplaceAllocator(FailingMalloc);
  PasteText(current, 0);
  ReplaceAllocator(saved);
  EXPECT_TRUE(WasShown("Out of memory."));
  EXPECT_FALSE(WasShown("Clipboard lost"));
  EXPECT_EQ(DocumentLines(), (Lines{"one", "two", "threexyz"}));
  EXPECT_EQ(ClipboardTexts(), (Lines{"one", "two", "three"}));
  CloseTestDocument();
  RefillReserve();
}

// ---- the clipboard's operations on a line list --------------------------------------------

class ClipboardOps : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    EditStrOpt = &EditDocLine;
  }
  void TearDown() override {
    if (root) CloseTestDocument();
    Marking::TearDown();
  }
  void Clip(const Lines& texts) {
    FreeClipboard();
    editor_node* last = nullptr;
    for (const std::string& t : texts) {
      last = AddClipboardLine(last, ToMarkers(t).c_str());
      if (!Clipboard) Clipboard = last;
    }
  }
};

TEST_F(ClipboardOps, PasteTable) {
  struct {
    const char* name;
    int width;
    Lines doc;
    Lines clip;
    int column;
    Lines after;
  } cases[] = {
      {"pads a short line", 40, {"abcd"}, {"XY"}, 10, {"abcd      XY"}},
      {"into the middle", 40, {"abcdef"}, {"XY"}, 3, {"abcXYdef"}},
      {"whole line at column 0", 40, {"keep"}, {"line", ""}, 0, {"line", "keep"}},
      {"several lines split the line", 40, {"abcdef"}, {"1", "2", "3"}, 2, {"ab1", "2", "3cdef"}},
      // A piece that ended a soft-broken line: its marker becomes a blank.
      {"marker inside becomes a blank", 40, {"abcdef"}, {"word~"}, 3, {"abcword def"}},
      // Lines from a wider document are wrapped to this width.
      {"wider lines wrap",
       10,
       {""},
       {"aaaa bbbb cccc", "dd", ""},
       0,
       {"aaaa bbbb~", "cccc", "dd", ""}},
  };
  for (const auto& c : cases) {
    OpenTestDocument(c.width, 10, c.doc);
    Clip(c.clip);
    PasteText(current, c.column);
    EXPECT_EQ(DocumentLines(), c.after) << c.name;
    EXPECT_EQ(ClipboardTexts(), c.clip) << c.name << ": a paste keeps the clipboard";
    EXPECT_EQ(ListProblems(), "") << c.name;
    CloseTestDocument();
  }
}

TEST_F(ClipboardOps, PasteIntoAFormLineChangesOnlyTheValue) {
  OpenTestDocument(40, 10, {});
  FreeAllLines();
  editor_node* name = AppendFieldLine("Name:\x0F" "Ann");
  AppendFieldLine(std::string(30, '\xC4'));
  current = name;
  Clip({"Mrs "});
  PasteText(current, 0);
  EXPECT_EQ(DocumentLines()[0], "Name:\x0F" "Mrs Ann");
  // The divider takes nothing; neither does a form line take several lines.
  int bells = BellCount;
  current = LineAt(1);
  PasteText(current, 0);
  current = LineAt(0);
  Clip({"a", "b"});
  PasteText(current, 0);
  EXPECT_EQ(BellCount, bells + 2);
  EXPECT_EQ(DocumentLines(), (Lines{"Name:\x0F" "Mrs Ann", std::string(30, '\xC4')}));
}

TEST_F(ClipboardOps, PasteIntoTheFieldBufferStaysInside) {
  std::strcpy(buf, "abc");
  Clip({"XY~"});
  PasteText(nullptr, 1);
  EXPECT_STREQ(buf, "aXY bc");
  Clip({std::string(160, 'z')});
  PasteText(nullptr, 6);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(kEditBufSize - 1));
}

TEST_F(ClipboardOps, CopyOneLineAndTheQuestions) {
  EXPECT_FALSE(SomethingInClipboard());
  EXPECT_EQ(ClipboardLines(), 0);
  CopyOneLine(nullptr, "text");
  EXPECT_TRUE(SomethingInClipboard());
  EXPECT_EQ(ClipboardTexts(), (Lines{"text", ""}));
  editor_node* node = NewEditorNode("own node", yes);
  CopyOneLine(node, nullptr);
  EXPECT_EQ(Clipboard, node);
  EXPECT_EQ(node->FieldString, no);
  EXPECT_EQ(ClipboardLines(), 2);
  FreeClipboard();
  EXPECT_EQ(Clipboard, nullptr);
  int bells = BellCount;
  OpenTestDocument(40, 10, {"x"});
  PasteText(current, 0);
  EXPECT_EQ(BellCount, bells + 1);
  EXPECT_EQ(DocumentLines(), (Lines{"x"}));
}

TEST_F(ClipboardOps, MarkersAreOrderedByTheDocumentWhenBothLeftTheWindow) {
  Lines lines;
  for (int i = 0; i < 40; i++) lines.push_back("line" + std::to_string(i));
  OpenTestDocument(40, 5, lines, 30, 2);
  // Both ends far above the window: their places tie at the window's start.
  MarkA = marker_type{0, 0, LineAt(12), 2, above_top};
  MarkB = marker_type{0, 0, LineAt(3), 1, above_top};
  PrepareMarkers();
  EXPECT_EQ(Mark1.line, LineAt(3));
  EXPECT_EQ(Mark2.line, LineAt(12));
  // One line: the smaller column first, columns within the text.
  MarkA = marker_type{0, 0, LineAt(30), 9, in_screen};
  MarkB = marker_type{0, 0, LineAt(30), 2, in_screen};
  PrepareMarkers();
  EXPECT_EQ(Mark1.column, 2);
  EXPECT_EQ(Mark2.column, 6);  // "line30" has 6 characters
  MarkA.status = inactive;
  MarkB.status = inactive;
}

}  // namespace

// Tests of editing runs: key bytes go through the real decoder into the
// real editing loop on a scratch data file, and the stored bytes, the list
// and the 80x25 screen are read back.
#include "shell/editor/editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/editor/clipboard.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/screen/key_services.h"
#include "store/disk.h"
#include "store/large.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kBackspace = "\x7f", kHome = "\x1b[H",
                  kEnd = "\x1b[F", kShiftRight = "\x1b[1;2C", kShiftDown = "\x1b[1;2B",
                  kShiftDel = "\x1b[3;2~", kShiftIns = "\x1b[2;2~", kCtrlIns = "\x1b[2;5~";

// The new document's window: frame at column 20, row 10.
constexpr int kNewX = 22;
constexpr int kNewY = 11;

using EditorTest = EditorRunTest;

// ---- the stored form -------------------------------------------------------------

TEST_F(EditorTest, TypedDocumentStoresTheDocumentedBytes) {
  Run(null_handle, document, {"Hi" + kEnter + "there", kEsc});
  handle h = LastHandle;
  ASSERT_FALSE(IsNullHandle(h));
  EXPECT_EQ(StoredText(h), (Bytes{0x08, 0x02, 0x28, 0x48, 0x69, 0x0A, 0x74, 0x68, 0x65, 0x72,
                                  0x65, 0x0A, 0x00}));
  EXPECT_EQ(StoredSize(h), 13u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(EditorTest, NewDocumentOpensFortyByTenAndIsStoredUntouched) {
  Open(null_handle, document);
  EXPECT_EQ(wind->x, kNewX);
  EXPECT_EQ(wind->y, kNewY);
  EXPECT_EQ(wind->width, 40);
  EXPECT_EQ(wind->height, 10);
  EXPECT_EQ(InsideEditor, yes);
  EXPECT_TRUE(ScreenShows(0, 0, {"<F1>=Help,  <F2>=Tools,  <ESC>=Finish"}));
  Finish({kEsc}, null_handle);
  EXPECT_EQ(InsideEditor, no);
  EXPECT_EQ(StoredText(LastHandle), (Bytes{0x08, 0x02, 0x28, 0x0A, 0x00}));
}

TEST_F(EditorTest, WrappedLinesAreStoredWithTheirMarker) {
  // 45 characters typed into a 40-wide document: the last word wraps.
  std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii";
  Run(null_handle, document, {words, kEsc});
  EXPECT_EQ(StoredText(LastHandle),
            DocBytes(0x28, "aaaa bbbb cccc dddd eeee ffff gggg hhhh\xFF\n" "iiii\n"));
}

TEST_F(EditorTest, AddressCardShowsItsFormAndStoresTheValues) {
  Open(null_handle, address);
  EXPECT_TRUE(ScreenShows(kNewX, kNewY,
                          {"Name:                                   ",
                           "Address:", "       |", "       |", "Phone:", "Details:",
                           "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"}));
  EXPECT_EQ(DocumentLines().size(), 7u);  // the form and no free line
  // Name, then Enter through the fields; on the divider Enter makes the
  // first free line.
  Finish({"Ann" + kEnter + "Main St 1" + kEnter + kEnter + kEnter + "555" + kEnter + kEnter + "note",
          kEsc},
         null_handle);
  EXPECT_EQ(StoredText(LastHandle), DocBytes(0x28, "Ann\nMain St 1\n\n\n555\n\nnote\n"));
}

TEST_F(EditorTest, StoredAddressCardReadsBackIntoItsForm) {
  handle h = MakeText(address, 40, {"Bob", "Elm Rd", "", "", "123", "friend", "free text"});
  Open(h, address);
  EXPECT_EQ(DocumentLines(),
            (Lines{"Name:\x0F" "Bob", "Address:\x0F" "Elm Rd", "       |\x0F", "       |\x0F",
                   "Phone:\x0F" "123", "Details:\x0F" "friend", std::string(30, '\xC4'),
                   "free text"}));
  EXPECT_TRUE(ScreenShows(kNewX, kNewY, {"Name: Bob", "Address: Elm Rd"}));
  // Enter on the divider with free text below only passes over it.
  Finish({kDown + kDown + kDown + kDown + kDown + kEnter + "more ", kEsc}, h);
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "Bob\nElm Rd\n\n\n123\nfriend\n"
                                            "more free text\n"));
}

// A value may hold as many characters as the document is wide; typing on
// in a full value rings the bell and changes nothing, wherever the cursor
// is, and the value keeps every character in the order typed.
TEST_F(EditorTest, AFullFormValueRefusesMoreCharactersAndKeepsItsText) {
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string kept = typed.substr(0, 40);
  const std::string kIns = "\x1b[2~";
  struct {
    const char* what;
    std::string keys;
  } cases[] = {
      {"at the end", typed},
      {"in the middle", typed.substr(0, 40) + kHome + kRight + kRight + "12345"},
      {"overwriting past the end", kIns + typed},
  };
  for (const auto& c : cases) {
    Open(null_handle, address);
    int bells = BellCount;
    Finish({c.keys, kDown + "x", kEsc}, null_handle);
    EXPECT_EQ(StoredText(LastHandle), DocBytes(0x28, kept + "\nx\n\n\n\n\n")) << c.what;
    EXPECT_GT(BellCount, bells) << c.what;
    EXPECT_EQ(Problems(), "");
  }
}

TEST_F(EditorTest, ALongFormValueIsShownFromItsStartOnceTheCursorLeavesIt) {
  const std::string typed = "Bartholomew Fitzgerald-Montgomery the third";  // wider than the field
  Open(null_handle, address);
  Script({typed, kDown, kEsc});
  DoEdit();
  std::string name_row;
  for (int x = 0; x < wind->width; x++) name_row += static_cast<char>(video_memory[wind->y * kScreenCols + wind->x + x].ch);
  EXPECT_EQ(name_row.substr(0, 18), "Name: Bartholomew ") << name_row;
  FinishEditor(null_handle);
}

TEST_F(EditorTest, ACardWithFewerStoredLinesGetsEmptyValues) {
  handle h = MakeText(address, 40, {"Only"});
  Open(h, address);
  Lines lines = DocumentLines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Name:\x0F" "Only");
  EXPECT_EQ(lines[5], "Details:\x0F");
  Finish({kEsc}, h);
}

// ---- opening -----------------------------------------------------------------------

TEST_F(EditorTest, WidthRulesOnOpening) {
  struct {
    int stored_width;
    Lines lines;
    int opens_at;
    int header_width;
  } cases[] = {
      {15, {"short"}, 76, 15},
      {30, {std::string(50, 'x'), "y"}, 50, 50},
      {40, {std::string(79, 'z')}, 40, 40},  // longer than 76: left as it is
      {0, {"no header width"}, 76, 15},
  };
  for (const auto& c : cases) {
    handle h = MakeText(document, c.stored_width, c.lines);
    Open(h, document);
    EXPECT_EQ(wind->width, c.opens_at) << c.stored_width;
    EXPECT_EQ(DocumentHeader.width, c.header_width) << c.stored_width;
    EXPECT_LE(wind->x - 2 + wind->width + 4, 80);
    Finish({kEsc}, h);
  }
}

TEST_F(EditorTest, EscWithoutChangesStoresNothing) {
  handle h = MakeText(document, 40, {"keep me", "as I am"});
  Bytes before = StoredText(h);
  Run(h, document, {kDown + kRight + kUp, kEsc});
  EXPECT_EQ(StoredText(h), before);
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(SameHandle(LastHandle, h));
}

TEST_F(EditorTest, RevertDiscardsTheChanges) {
  handle h = MakeText(document, 40, {"original"});
  Bytes before = StoredText(h);
  Open(h, document);
  Script({"typed", kEsc});
  DoEdit();
  EXPECT_EQ(Modified, yes);
  ch = ch_revert;
  FinishEditor(h);
  EXPECT_EQ(StoredText(h), before);
  EXPECT_EQ(ch, ' ');
}

// ---- keys of the editing loop --------------------------------------------------------

TEST_F(EditorTest, BackspaceAtTheStartOfTheFirstLineDoesNothing) {
  handle h = MakeText(document, 40, {"abc", "def"});
  Run(h, document, {kBackspace + kBackspace, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "abc\ndef\n"));
}

TEST_F(EditorTest, BackspaceAtColumnZeroJoinsWithTheLineAbove) {
  handle h = MakeText(document, 40, {"abc", "def"});
  Run(h, document, {kDown + kBackspace + "X", kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "abcXdef\n"));
}

TEST_F(EditorTest, EnterSplitsInInsertModeAndOnlyMovesInOverwrite) {
  handle h = MakeText(document, 40, {"abcdef", "next"});
  Run(h, document, {kRight + kRight + kRight + kEnter + "X", kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "abc\nXdef\nnext\n"));
  const std::string kIns = "\x1b[2~";
  Run(h, document, {kIns + kRight + kEnter + "Y", kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "abc\nYdef\nnext\n"));
}

TEST_F(EditorTest, CtrlYRemovesALineAndEmptiesTheLast) {
  handle h = MakeText(document, 40, {"one", "two"});
  Run(h, document, {kCtrlY, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "two\n"));
  EXPECT_EQ(ClipboardTexts(), (Lines{"one", ""}));
  Run(h, document, {kCtrlY, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "\n"));
  EXPECT_EQ(ClipboardTexts(), (Lines{"two", ""}));
}

TEST_F(EditorTest, DelOnAFinalMarkerGluesTheWordsAndRewraps) {
  handle h = MakeText(document, 20, {"aaaa bbbb cccc dddd~", "eeee", "x"});
  // End stops on the marker; Del there joins without the blank.
  Run(h, document, {kEnd + "\x1b[3~", kEsc});
  EXPECT_EQ(StoredText(h),
            DocBytes(0x14, "aaaa bbbb cccc\xFF\nddddeeee\nx\n"));
}

TEST_F(EditorTest, CtrlNOnAFormLineMakesNoLineInsideTheForm) {
  handle h = MakeText(address, 40, {"Ann", "", "", "", "", "", "free"});
  const std::string kCtrlN = "\x0e";
  Run(h, address, {kCtrlN + kDown + kCtrlN + "x", kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(0x28, "Ann\nx\n\n\n\n\nfree\n"));
}

TEST_F(EditorTest, ScrollingKeepsTheCursorOffTheLastRow) {
  Lines many;
  for (int i = 0; i < 40; i++) many.push_back("line " + std::to_string(i));
  handle h = MakeText(document, 40, many);
  Open(h, document);
  int height = wind->height;
  EXPECT_EQ(height, 22);
  Script({std::string() + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown +
              kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown +
              kDown + kDown + kDown + kDown + kDown,
          kEsc});
  DoEdit();
  EXPECT_EQ(CurrentIndex(), 25);
  EXPECT_EQ(Cursor.y, height - 2);
  // The window shows lines 25 - (h - 2) .. on.
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"line 5 ", "line 6 "}));
  EXPECT_TRUE(ScreenShows(wind->x, wind->y + height - 1, {"line 26"}));
  Script({kCtrlPgDn, kEsc});
  DoEdit();
  EXPECT_EQ(CurrentIndex(), 39);
  EXPECT_EQ(Cursor.y, height / 2);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y + Cursor.y, {"line 39"}));
  Script({kCtrlPgDn + kPgUp, kEsc});
  DoEdit();
  EXPECT_EQ(CurrentIndex(), 39 - (height - 1));
  Script({kCtrlPgDn + kCtrlPgUp, kEsc});
  DoEdit();
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"line 0 "}));
  FinishEditor(h);
}

TEST_F(EditorTest, CtrlDownAndCtrlUpScrollTheWindowByALine) {
  Lines many;
  for (int i = 0; i < 40; i++) many.push_back("line " + std::to_string(i));
  handle h = MakeText(document, 40, many);
  Open(h, document);
  Script({kCtrlDown + kCtrlDown + kCtrlDown + kCtrlUp, kEsc});
  DoEdit();
  EXPECT_EQ(CurrentIndex(), 3);
  EXPECT_EQ(Cursor.y, 1);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"line 2 ", "line 3 "}));
  FinishEditor(h);
}

TEST_F(EditorTest, MoveToShowsTheLineWhereverItIs) {
  Lines many;
  for (int i = 0; i < 60; i++) many.push_back("line " + std::to_string(i));
  handle h = MakeText(document, 40, many);
  Open(h, document);
  int height = wind->height;
  MoveTo(LineAt(5));  // on the screen: only the cursor moves
  EXPECT_EQ(Cursor.y, 5);
  MoveTo(LineAt(30));  // within the next window's lines: shown on row h - 2
  EXPECT_EQ(Cursor.y, height - 2);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y + height - 2, {"line 30"}));
  MoveTo(LineAt(59));  // far away: two lines above it
  EXPECT_EQ(Cursor.y, 2);
  EXPECT_TRUE(ScreenShows(wind->x, wind->y, {"line 57", "line 58", "line 59"}));
  EXPECT_EQ(CurrentIndex(), 59);
  Script({kEsc});
  DoEdit();
  FinishEditor(h);
}

TEST_F(EditorTest, MouseClickPutsTheCursorOnTheLineAndBelowTheEndMakesOne) {
  handle h = MakeText(document, 40, {"first line", "second line"});
  Open(h, document);
  int x = wind->x;
  int y = wind->y;
  Script({MouseClick(x + 3, y + 1) + "Z", MouseClick(x + 5, y + 4) + "new", kEsc});
  DoEdit();
  FinishEditor(h);
  EXPECT_EQ(StoredText(h),
            DocBytes(0x28, "first line\nsecZond line\nnew\n"));
}

// ---- size limit -----------------------------------------------------------------------

TEST_F(EditorTest, ATooBigDocumentIsCutAndTheRestIsInTheClipboard) {
  // 800 lines of 76 characters: 61,600 bytes and more stored.
  Open(null_handle, document);
  editor_node* last = AssignString(root, std::string(76, 'a').c_str());
  for (int i = 1; i < 820; i++) {
    std::string line = std::string(70, 'b') + std::to_string(100000 + i);
    last = NewLineAfter(last, line.c_str());
  }
  Script({kEsc, kEnter});  // the message waits for a key
  StartRecordingScreens();
  DoEdit();
  FinishEditor(null_handle);
  EXPECT_TRUE(WasShown("The file is too big. Remainder saved in Clipboard"));
  handle h = LastHandle;
  Bytes stored = StoredText(h);
  EXPECT_LE(stored.size(), kMaxStoredText);
  EXPECT_GT(stored.size(), kMaxStoredText - 78);
  EXPECT_EQ(stored.back(), 0);
  // Every line is in the file or in the clipboard, in order, once.
  int stored_lines = 0;
  for (uint8_t b : stored) stored_lines += b == '\n';
  Lines clip = ClipboardTexts();
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(clip.back(), "");  // whole lines
  EXPECT_EQ(stored_lines + static_cast<int>(clip.size()) - 1, 820);
  EXPECT_EQ(clip.front(), std::string(70, 'b') + std::to_string(100000 + stored_lines));
  EXPECT_EQ(Problems(), "");
}

// A text whose stored form is exactly the largest allowed is stored whole;
// one byte more and its last line goes to the clipboard.
TEST_F(EditorTest, ATextOfExactlyTheLargestStoredSizeIsStoredUncut) {
  struct Case {
    unsigned last_line;  // length of the last line
    bool cut;
  };
  // Header and closing 0 take 4 bytes, 798 lines of 76 take 77 each: a
  // last line of 4 characters (5 bytes) ends at 61455.
  for (Case c : {Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.last_line);
    FreeClipboard();
    Open(null_handle, document);
    editor_node* last = AssignString(root, std::string(76, 'a').c_str());
    for (int i = 1; i < 798; i++) last = NewLineAfter(last, std::string(76, 'a').c_str());
    NewLineAfter(last, std::string(c.last_line, 'z').c_str());
    Script({kEsc, kEnter});  // a message would wait for a key
    DoEdit();
    FinishEditor(null_handle);
    Bytes stored = StoredText(LastHandle);
    if (c.cut) {
      EXPECT_LT(stored.size(), kMaxStoredText);
      EXPECT_EQ(ClipboardTexts(), (Lines{std::string(c.last_line, 'z'), ""}));
    } else {
      EXPECT_EQ(stored.size(), kMaxStoredText);
      EXPECT_TRUE(ClipboardTexts().empty());
    }
    EXPECT_EQ(Problems(), "");
  }
}

// ---- width -------------------------------------------------------------------------------

TEST_F(EditorTest, ResizeWindowReflowsAndKeepsTheCurrentLine) {
  handle h = MakeText(document, 40, {"aaaa bbbb cccc dddd eeee ffff gggg hhhh~", "iiii jjjj", "end"});
  Open(h, document);
  Script({kDown + kDown, kEsc});
  DoEdit();
  editor_node* was = current;
  ResizeWindow(20);
  EXPECT_EQ(wind->width, 20);
  EXPECT_EQ(wind->height, 10);
  EXPECT_EQ(DocumentLines(),
            (Lines{"aaaa bbbb cccc dddd~", "eeee ffff gggg hhhh~", "iiii jjjj", "end"}));
  EXPECT_EQ(current, was);
  ResizeWindow(76);
  EXPECT_EQ(DocumentLines(), (Lines{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", "end"}));
  EXPECT_EQ(FromMarkers(current->s), "end");
  Script({kEsc});
  DoEdit();
  FinishEditor(h);
  Bytes stored = StoredText(h);
  EXPECT_EQ(stored[2], 76);
}

// ---- property: the real editing loop keeps every character ---------------------

// The document's text as the user typed it: the marker of a break at a
// blank is that blank again, a word cut is nothing, and paragraphs end
// with '\n'.
std::string TypedText() {
  std::string out;
  for (editor_node* l = root; l; l = l->next) {
    std::string s = l->s;
    if (EndsWithWordCut(l)) {
      s.pop_back();
    } else if (EndsWithSoftBreak(l)) {
      s.back() = ' ';
    } else if (l->next) {
      s += '\n';
    }
    out += s;
  }
  return out;
}

// Lines longer than the width (a final marker aside) and markers anywhere
// but at the end of a line.
std::string LineProblems(int width) {
  std::string problems;
  for (editor_node* l = root; l; l = l->next) {
    int n = static_cast<int>(std::strlen(l->s));
    if (n > width + (EndsWithSoftBreak(l) ? 1 : 0)) problems += "too long: " + FromMarkers(l->s) + "; ";
    const char* marker = std::strpbrk(l->s, "\xFF\x1F");
    if (marker && marker[1] != '\0') problems += "inner marker: " + FromMarkers(l->s) + "; ";
  }
  return problems;
}

class EditingLoopProperty : public EditorRunTest, public ::testing::WithParamInterface<int> {};

// Random words typed at the end and at the start of the document, Enter at
// either end, Backspace and Del taking words off again: every key goes
// through the decoder, the field editor and the editing loop, so the
// field editor's wrap and pull-up reports, the loop's answers and the
// marker handling all take part.  Some words are longer than the width,
// so wraps cut them; the text must still be exactly what the keys imply,
// with no blank put into a word or taken out of the text.  At the end the
// stored text reads back to the same lines.
TEST_P(EditingLoopProperty, KeepsEveryCharacterAndReadsBack) {
  const int widths[] = {10, 13, 20, 31, 40, 57, 76};
  int width = widths[GetParam()];
  int longest_word = width < 20 ? 5 : 9;
  std::mt19937 rng(777u + static_cast<unsigned>(GetParam()));
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto word = [&] {
    std::string w;
    int n = 1 + pick(longest_word);
    if (pick(8) == 0) n = width + 1 + pick(width + 10);  // longer than the width
    for (int i = 0; i < n; i++) w += static_cast<char>('a' + pick(26));
    return w;
  };
  handle h = MakeText(document, 40, {""});
  Open(h, document);
  ResizeWindow(width);
  std::string model;
  const std::string kToEnd = kCtrlPgDn + kEnd, kToStart = kCtrlPgUp + kHome;
  for (int step = 0; step < 600; step++) {
    std::string keys;
    std::string what;
    int op = pick(100);
    if (op < 35) {
      // a word at the end
      std::string w = word();
      std::string typed = (model.empty() || model.back() == '\n') ? w : " " + w;
      keys = kToEnd + typed;
      model += typed;
      what = "append '" + typed + "'";
    } else if (op < 55) {
      // a word at the start
      std::string w = word();
      std::string typed = (model.empty() || model.front() == '\n') ? w : w + " ";
      keys = kToStart + typed;
      model.insert(0, typed);
      what = "prepend '" + typed + "'";
    } else if (op < 62) {
      keys = kToEnd + kEnter;
      if (!model.empty() && model.back() == ' ') continue;
      model += '\n';
      what = "enter at the end";
    } else if (op < 67) {
      keys = kToStart + kEnter;
      model.insert(0, "\n");
      what = "enter at the start";
    } else if (op < 85) {
      // Backspace: the last word and the blank before it, or a paragraph end
      if (model.empty()) continue;
      size_t cut = model.size() - 1;
      if (model.back() != '\n') {
        cut = model.find_last_of(" \n");
        cut = cut == std::string::npos ? 0 : (model[cut] == ' ' ? cut : cut + 1);
      }
      keys = kToEnd;
      for (size_t i = cut; i < model.size(); i++) keys += kBackspace;
      model.erase(cut);
      what = "backspace to " + std::to_string(cut);
    } else {
      // Del: the first word and the blank after it, or an empty first paragraph
      if (model.empty()) continue;
      size_t n = 1;
      if (model.front() != '\n') {
        n = model.find_first_of(" \n");
        if (n == std::string::npos) n = model.size();
        if (n < model.size() && model[n] == ' ') n++;
      }
      keys = kToStart;
      const std::string kDelKey = "\x1b[3~";
      for (size_t i = 0; i < n; i++) keys += kDelKey;
      model.erase(0, n);
      what = "del " + std::to_string(n);
    }
    Script({keys, kEsc});
    DoEdit();
    ASSERT_EQ(ListProblems(), "") << what << " at step " << step;
    ASSERT_EQ(TypedText(), model) << what << " at step " << step;
    ASSERT_EQ(LineProblems(width), "") << what << " at step " << step;
  }
  Lines before = DocumentLines();
  FinishEditor(h);
  Open(h, document);
  EXPECT_EQ(DocumentLines(), before);
  Finish({kEsc}, h);
}

INSTANTIATE_TEST_SUITE_P(Widths, EditingLoopProperty, ::testing::Range(0, 7));

// Random keys of every kind the editing loop knows, mouse reports among
// them, in a document and in an address card: nothing may break the list,
// leave a line too long or a marker inside a line, change a form line's
// label, or store a text that reads back differently.
class EditingLoopKeys : public EditorRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditingLoopKeys, AnyKeysKeepTheListSoundAndStoreWhatIsShown) {
  ItemType type = GetParam() % 2 == 0 ? document : address;
  std::mt19937 rng(4242u + static_cast<unsigned>(GetParam()));
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> keys = {
      "a", "b", "xyz", " ", " ", "word ", kEnter, "\t", kBackspace, "\x1b[3~", kLeft, kRight,
      kUp, kDown, kHome, kEnd, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn, kCtrlUp, kCtrlDown,
      "\x1b[1;5D", "\x1b[1;5C", kCtrlY, "\x0e", "\x14", "\x1b[2~", kShiftRight, kShiftDown,
      "\x1b[1;2D", "\x1b[1;2A", kShiftDel, kShiftIns, kCtrlIns};
  handle h = MakeText(type, 20, {""});
  for (int round = 0; round < 6; round++) {
    Open(h, type);
    int width = wind->width;
    std::vector<std::string> chunks;
    for (int i = 0; i < 150; i++) {
      int k = pick(static_cast<int>(keys.size()) + 4);
      if (k < static_cast<int>(keys.size())) {
        chunks.push_back(keys[static_cast<size_t>(k)]);
        continue;
      }
      int x = wind->x + pick(wind->width + 2) - 1;
      int y = wind->y + pick(wind->height + 2) - 1;
      switch (k - static_cast<int>(keys.size())) {
        case 0: chunks.push_back(MouseClick(x, y)); break;
        case 1: chunks.push_back(MousePress(x, y) + MouseDrag(x + 3, y + 1)); break;
        case 2: chunks.push_back(MouseRelease(x, y)); break;
        default: chunks.push_back(MouseRight(x, y)); break;
      }
    }
    chunks.push_back(kEsc);
    Script(chunks);
    DoEdit();
    ASSERT_EQ(ListProblems(), "") << "round " << round;
    std::string problems;
    int labels = 0;
    for (editor_node* l = root; l; l = l->next) {
      if (l->FieldString) {
        labels++;
        continue;
      }
      int n = static_cast<int>(std::strlen(l->s));
      if (n > width + (EndsWithSoftBreak(l) ? 1 : 0)) problems += "too long: " + FromMarkers(l->s) + "; ";
      const char* marker = std::strchr(l->s, '\xFF');
      if (marker && marker[1] != '\0') problems += "inner marker: " + FromMarkers(l->s) + "; ";
    }
    EXPECT_EQ(problems, "") << "round " << round;
    if (type == address) {
      ASSERT_EQ(labels, 7) << "round " << round;
      Lines lines = DocumentLines();
      EXPECT_EQ(lines[0].substr(0, 6), "Name:\x0F");
      EXPECT_EQ(lines[6], std::string(30, '\xC4'));
    }
    Lines shown = DocumentLines();
    Modified = yes;
    FinishEditor(h);
    Open(h, type);
    EXPECT_EQ(DocumentLines(), shown) << "round " << round;
    Finish({kEsc}, h);
    EXPECT_EQ(Problems(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditingLoopKeys, ::testing::Range(0, 6));

}  // namespace

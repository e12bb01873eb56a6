// The field editor: key bytes go through the real terminal decoder into
// EditString; the returned text, the response, the cursor and the cells of
// the field are checked.
#include "shell/screen/editor_field.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/input.h"
#include "shell/screen/field_services.h"
#include "shell/screen/help_services.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"

namespace {

// Key bytes as a terminal sends them.
const std::string kEnter = "\r", kEsc = "\x1b", kTab = "\t", kBackspace = "\x7f";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kLeft = "\x1b[D", kRight = "\x1b[C";
const std::string kUp = "\x1b[A", kDel = "\x1b[3~", kIns = "\x1b[2~";
const std::string kCtrlLeft = "\x1b[1;5D", kCtrlRight = "\x1b[1;5C";
const std::string kCtrlT = "\x14", kCtrlY = "\x19", kF1 = "\x1bOP", kF2 = "\x1bOQ";
const std::string kShiftRight = "\x1b[1;2C";
const std::string kCtrlHome = "\x1b[1;5H", kCtrlEnd = "\x1b[1;5F", kAltQ = "\x1bq";

const AttrLegend kLegend = {{'w', 0x1C}, {'s', 0x3C}, {'e', 0x1E}, {'.', 0x07}};

// The inner area of the test window starts at screen column 2, row 3.
constexpr int kLeftCol = 2, kTopRow = 3;

struct Result {
  std::string text;
  int response;
  int cursor;
};

class FieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    OpenWindow(0, 2, 40, 3);
  }

  // A prompt field on window row 1 over 30 columns.
  static EditStringOptions Prompt(int max_width = 79, bool insert = true) {
    EditStringOptions o{};
    o.attr = 0x3C;
    o.field_x = 0;
    o.field_y = 1;
    o.field_width = 30;
    o.max_width = static_cast<int16_t>(max_width);
    o.ReportTabs = no;
    o.InsertMode = insert ? yes : no;
    o.status = ln_alone;
    return o;
  }
  // A document line of width `width` on window row 0.
  static EditStringOptions DocLine(int width = 20) {
    EditStringOptions o{};
    o.attr = 0x1E;
    o.field_y = 0;
    o.field_width = static_cast<int16_t>(width);
    o.max_width = static_cast<int16_t>(width);
    o.ReportTabs = no;
    o.InsertMode = yes;
    o.status = ln_editor;
    return o;
  }

  Result Edit(const std::string& initial, EditStringOptions& opt, const std::string& keys,
              int start_x) {
    opt.start_x = static_cast<int16_t>(start_x);
    Keys(keys);
    char* out = EditString(initial.c_str(), &opt);
    return Result{out, opt.response, Cursor.x};
  }
};

struct Case {
  const char* what;
  const char* initial;
  int start_x;
  bool document;  // a document line of width 20, else a prompt (max 79)
  bool insert;
  int max_width;  // 0: 79 for a prompt, 20 for a document line
  std::string keys;
  const char* text;  // returned
  int response;
  int cursor;
};

const Case kCases[] = {
    {"empty text padded to start_x, Enter trims", "", 5, false, true, 0, kEnter, "", 13, 5},
    {"negative start counts as 0", "ab", -3, false, true, 0, "x" + kEnter, "xab", 13, 1},
    {"Backspace in overwrite only moves", "abc", 3, false, false, 0, kBackspace + kBackspace + kEnter,
     "abc", 13, 1},
    {"Backspace in insert deletes", "abc", 3, false, true, 0, kBackspace + kEnter, "ab", 13, 2},
    {"Backspace at 0 is ignored in a prompt", "ab", 0, false, true, 0, kBackspace + kEnter, "ab", 13, 0},
    {"Right past the end appends blanks, Enter drops them", "ab", 2, false, true, 0,
     kRight + kRight + kEnter, "ab", 13, 4},
    {"Right stops one short of max_width in a prompt; typing there appends", "", 3, false, true, 5,
     kRight + kRight + "x" + kEnter, "    x", 13, 5},
    {"Tab from 5 inserts three blanks", "abcdefgh", 5, false, true, 0, kTab + kEnter, "abcde   fgh", 13, 8},
    {"Tab in overwrite moves and pads", "ab", 1, false, false, 0, kTab + "x" + kEnter, "ab  x", 13, 5},
    {"Home on blanks goes to 0", "    ", 4, false, true, 0, kHome + kEnter, "", 13, 0},
    {"Home goes to the first non-blank", "  ab", 4, false, true, 0, kHome + kEnter, "  ab", 13, 2},
    {"End goes back over trailing blanks", "abc  ", 0, false, true, 0, kEnd + kEnter, "abc", 13, 3},
    {"End stops on a final soft break", "word\xFF", 0, true, true, 0, kEnd + kEnter, "word\xFF", 13, 4},
    {"Ctrl+Right goes to the next word start", "abc, def", 0, false, true, 0,
     kCtrlRight + kCtrlRight + "X" + kEnter, "abc, Xdef", 13, 6},
    {"Ctrl+Left walks back over word starts", "abc, def", 8, false, true, 0,
     kCtrlLeft + "1" + kCtrlLeft + kCtrlLeft + kCtrlLeft + "2" + kEnter, "2abc, 1def", 13, 1},
    {"Ctrl+T deletes up to the next word", "abc def", 0, false, true, 0, kCtrlT + kEnter, "def", 13, 0},
    {"Ctrl+T on a final soft break in a document returns", "ab\xFF", 2, true, true, 0, kCtrlT, "ab", 20,
     2},
    {"Ctrl+Y in a prompt empties it", "hello", 3, false, true, 0, kCtrlY + "ab" + kEnter, "ab", 13, 2},
    {"Ctrl+Y in a document line is returned", "hello ", 2, true, true, 0, kCtrlY, "hello", 25, 2},
    {"Del at the end of a document line is returned", "abc", 3, true, true, 0, kDel, "abc", 211, 3},
    {"Del on a final soft break is returned", "ab\xFF", 2, true, true, 0, kDel, "ab\xFF", 211, 2},
    {"Del at the end of a prompt does nothing", "abc", 3, false, true, 0, kDel + kEnter, "abc", 13, 3},
    {"Del over trailing blanks cuts them", "ab   ", 2, false, true, 0, kDel + "x" + kEnter, "abx", 13, 3},
    {"Up is ignored in a prompt", "ab", 1, false, true, 0, kUp + "x" + kEnter, "axb", 13, 2},
    {"Up ends a document line", "ab ", 1, true, true, 0, kUp, "ab", 200, 1},
    {"F2 ends the editing", "ab ", 1, false, true, 0, kF2, "ab", 188, 1},
    {"Esc ends the editing, trimmed", "ab  ", 0, false, true, 0, kEsc, "ab", 27, 0},
    {"Typing after a soft break turns it into a blank", "ab\xFF", 3, true, true, 0, "c" + kEnter, "ab c",
     13, 4},
    {"A full prompt takes no more characters and only Enter ends it", "abcde", 5, false, true, 5,
     "X" + kEnter, "abcde", 13, 5},
    {"A full prompt in the middle takes nothing either", "abcde", 2, false, true, 5, "XY" + kEnter,
     "abcde", 13, 2},
    {"Insert typed up to max_width keeps the order", "", 0, false, true, 5, "abcde" + kEnter, "abcde",
     13, 5},
    {"The five-column prompt in overwrite takes five characters", "", 0, false, false, 5,
     "123456" + kEnter, "12345", 13, 5},
    {"Overwrite inside a full prompt replaces the character under the cursor", "abcde", 1, false,
     false, 5, "X" + kEnter, "aXcde", 13, 2},
    {"A full document line reports for wrapping", "abcdefghijklmnopqrst", 20, true, true, 0,
     std::string("u"), "abcdefghijklmnopqrstu", 65, 21},
    {"A trailing blank is given up before wrapping", "abcdefghijklmnopqrs ", 0, true, true, 0,
     "X" + kEnter, "Xabcdefghijklmnopqrs", 13, 1},
    {"Ins toggles to overwrite", "abc", 0, false, true, 0, kIns + "XY" + kEnter, "XYc", 13, 2},
    // Extended keys whose codes equal characters (247, 245, 144) type nothing;
    // the characters themselves, typed, still arrive.
    {"Ctrl+Home, Ctrl+End and Alt+Q type nothing", "ab", 1, true, true, 0,
     kCtrlHome + kCtrlEnd + kAltQ + kEnter, "ab", 13, 1},
    {"The character 247 typed as such is text", "ab", 1, false, true, 0, "\xE2\x89\x88" + kEnter,
     "a\xF7" "b", 13, 2},
};

TEST_F(FieldTest, KeysOfTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EditStringOptions opt = c.document ? DocLine() : Prompt();
    if (c.max_width) opt.max_width = static_cast<int16_t>(c.max_width);
    opt.InsertMode = c.insert ? yes : no;
    WordAbove = 0;
    WordBelow = 1000;
    Result r = Edit(c.initial, opt, c.keys, c.start_x);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.response, c.response);
    EXPECT_EQ(r.cursor, c.cursor);
    EXPECT_EQ(ch & 0xFF, c.response);
    EXPECT_TRUE(InputIdle()) << "keys left unread";
    InputReset();
  }
}

TEST_F(FieldTest, InsModeStaysInTheRecordAndShapesTheCursor) {
  EditStringOptions opt = Prompt();
  Edit("", opt, kIns + kEnter, 0);
  EXPECT_EQ(opt.InsertMode, no);
  Edit("", opt, kIns + kEnter, 0);
  EXPECT_EQ(opt.InsertMode, yes);
}

TEST_F(FieldTest, PromptPaintsItsAreaAndShowsTheText) {
  EditStringOptions opt = Prompt();
  Keys("hi" + kEnter);
  EditString("", &opt);
  EXPECT_TRUE(ScreenShows(kLeftCol, kTopRow + 1, {"hi  "}));
  EXPECT_TRUE(AttrsShow(kLeftCol, kTopRow + 1, {std::string(30, 's') + "wwwwwwwwww"}, kLegend));
  // With an input area: from two columns left of the field over
  // max(init_width, length + 4) cells, growing with the text.
  opt = Prompt();
  opt.field_x = 4;
  opt.init_width = 6;
  ClearWindow(0x1C);
  Keys("abcdef" + kEnter);
  EditString("", &opt);
  EXPECT_TRUE(AttrsShow(kLeftCol + 2, kTopRow + 1, {"ssssssssssw"}, kLegend));
}

TEST_F(FieldTest, LongPromptScrollsAndTheCursorStaysInTheField) {
  EditStringOptions opt = Prompt();
  opt.field_width = 10;
  Keys("abcdefghijklmno");
  Keys(kEnter);
  char* out = EditString("", &opt);
  EXPECT_STREQ(out, "abcdefghijklmno");
  // After the last character: offset 6, the blank at the field's last column.
  EXPECT_TRUE(ScreenShows(kLeftCol, kTopRow + 1, {"ghijklmno "}));
  EXPECT_EQ(CursorCol(), kLeftCol + 9);
  EXPECT_EQ(CursorRow(), kTopRow + 1);
}

TEST_F(FieldTest, FieldWidthZeroReachesTheWindowEdge) {
  EditStringOptions opt = Prompt();
  opt.field_x = 5;
  opt.field_width = 0;
  Edit("", opt, kEnter, 0);
  EXPECT_EQ(opt.field_width, 35);
}

TEST_F(FieldTest, ReportTabsEndsTheEditing) {
  EditStringOptions opt = Prompt();
  opt.ReportTabs = yes;
  Result r = Edit("ab ", opt, kTab, 1);
  EXPECT_EQ(r.response, 9);
  EXPECT_EQ(r.text, "ab");
}

TEST_F(FieldTest, F1InAPromptCallsHelpAndGoesOn) {
  EditStringOptions opt = Prompt();
  // F1 opens the help menu; P there leaves the help window on screen.
  Result r = Edit("ab", opt, kF1 + "P" + "c" + kEnter, 2);
  EXPECT_EQ(helpp.status, 1);
  EXPECT_NE(helpp.w.width, 0);
  EXPECT_EQ(r.text, "abc");
  Help(he_off);
  // In a form value F1 goes back to the editing loop.
  opt.status = ln_field;
  r = Edit("ab", opt, kF1, 2);
  EXPECT_EQ(r.response, 187);
}

TEST_F(FieldTest, ReflowReports) {
  // The first word fits at the end of the line above: reported at once.
  EditStringOptions opt = DocLine();
  WordAbove = 5;
  WordBelow = 1000;
  Result r = Edit("abc def", opt, "", 0);
  EXPECT_EQ(r.response, ch_word_up);
  EXPECT_TRUE(InputIdle());
  // A deletion leaves room for the next line's first word.
  WordAbove = 0;
  WordBelow = 3;
  r = Edit("ab cdefghijklmnop\xFF", opt, kDel, 0);
  EXPECT_EQ(r.response, ch_words_in);
  EXPECT_EQ(r.text, "b cdefghijklmnop\xFF");
  // Outside documents the hints are switched off on entry.
  EditStringOptions prompt = Prompt();
  WordAbove = 5;
  WordBelow = 1;
  r = Edit("ab\xFF", prompt, kDel + kEnter, 0);
  EXPECT_EQ(r.response, 13);
  EXPECT_EQ(WordAbove, 0);
  EXPECT_EQ(WordBelow, 1000);
}

TEST_F(FieldTest, ShiftStartsAMarkingAtTheOldCursor) {
  // A document line returns on Up without clearing the marking.
  EditStringOptions doc = DocLine();
  Keys(kShiftRight + kShiftRight + kUp);
  EditString("abcdef", &doc);
  EXPECT_NE(MarkA.status, inactive);
  EXPECT_EQ(MarkA.column, 0);
  EXPECT_EQ(MarkB.column, 2);
  // The marked stretch shows in the marking colour on the field's own.
  EXPECT_TRUE(AttrsShow(kLeftCol, kTopRow, {"mmeeee"}, {{'m', 0x3E}, {'e', 0x1E}}));
  EXPECT_TRUE(ScreenShows(kLeftCol, kTopRow, {"abcdef"}));
}

TEST_F(FieldTest, ClickInAScrolledPromptAndRightOfTheText) {
  EditStringOptions opt = Prompt();
  opt.field_width = 10;
  // Scroll to offset 6, click on field column 2 (index 8), type there.
  Keys("abcdefghijklmno");
  Keys(MouseClick(kLeftCol + 2, kTopRow + 1) + "Z" + kEnter);
  char* out = EditString("", &opt);
  EXPECT_STREQ(out, "abcdefghZijklmno");
  // A click right of the end pads with blanks up to it.  (The clicks come
  // after the field has started: it first waits for the buttons to be up.)
  opt.field_width = 30;
  InputScheduleFeed(TickCount() + 2, (MouseClick(kLeftCol + 6, kTopRow + 1) + "c" + kEnter).c_str());
  out = EditString("ab", &opt);
  EXPECT_STREQ(out, "ab    c");
  // A click on another row ends the editing for the caller.
  InputScheduleFeed(TickCount() + 2, MouseClick(kLeftCol + 1, kTopRow).c_str());
  Result r = Edit("ab", opt, "", 0);
  EXPECT_EQ(r.response, 138);
}

// Cut, copy and paste inside a prompt, through the keys: the marked stretch
// goes to the clipboard, a paste inserts it at the cursor (which stays
// before the pasted text), and a paste that would make the text longer than
// max_width is cut there.
TEST_F(FieldTest, ClipboardKeysInAPrompt) {
  const std::string kCtrlC = "\x03", kCtrlX = "\x18", kCtrlV = "\x16";
  struct ClipCase {
    const char* what;
    const char* initial;
    int max_width;
    std::string keys;
    const char* text;
    int cursor;
  };
  const std::string mark3 = kShiftRight + kShiftRight + kShiftRight;
  const ClipCase cases[] = {
      {"copy then paste at the end", "abcdef", 79, mark3 + kCtrlC + kEnd + kCtrlV + kEnter,
       "abcdefabc", 6},
      {"cut then paste after the first", "abcdef", 79, mark3 + kCtrlX + kHome + kRight + kCtrlV + kEnter,
       "dabcef", 1},
      {"Ins with a marking copies", "abcdef", 79, mark3 + kIns + kEnd + kCtrlV + kEnter, "abcdefabc",
       6},
      {"a paste past max_width is cut", "abcdef", 8, mark3 + kCtrlC + kEnd + kCtrlV + kEnter,
       "abcdefab", 6},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyClipboard();
    EditStringOptions opt = Prompt(c.max_width);
    Result r = Edit(c.initial, opt, c.keys, 0);
    EXPECT_EQ(r.text, c.text);
    EXPECT_LE(static_cast<int>(r.text.size()), c.max_width);
    EXPECT_EQ(r.cursor, c.cursor);
    EXPECT_TRUE(InputIdle()) << "keys left unread";
    EXPECT_EQ(MarkA.status, inactive);  // a prompt leaves no marking behind
    InputReset();
  }
  // Cut without a marking sounds the bell and changes nothing.
  int bells = BellCount;
  EditStringOptions opt = Prompt();
  Result r = Edit("abc", opt, kCtrlX + kEnter, 1);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(BellCount, bells + 1);
}

TEST(Words, StartOfWordAndNextWord) {
  const char* text = "abc, def";
  const bool starts[] = {true, false, false, true, false, true, false, false};
  for (int i = 0; i < 8; i++) EXPECT_EQ(StartOfWord(text, i) == yes, starts[i]) << i;
  EXPECT_EQ(NextWord(text, 0), 3);
  EXPECT_EQ(NextWord(text, 3), 5);
  EXPECT_EQ(NextWord(text, 5), 8);
  EXPECT_EQ(NextWord(text, 8), 8);  // at the end: itself
  const char marked[] = "ab cd\xFF";
  EXPECT_EQ(NextWord(marked, 3), 5);  // stops on the marker
  EXPECT_EQ(NextWord(marked, 5), 5);
  // Signs after signs do not start words; bytes from 128 count as signs.
  EXPECT_EQ(StartOfWord("a.,", 2), no);
  EXPECT_EQ(StartOfWord("a \x82", 2), yes);
  EXPECT_EQ(StartOfWord("\x82" "b", 1), yes);
}

}  // namespace

// Tests of the document line model: word wrap, pulling words back up,
// joining, splitting and deleting lines, keeping pointers right across
// reallocation, and drawing lines into the window.  '~' in the texts is the
// soft-break marker.
#include "shell/editor/editor_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/editor/clipboard.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "shell/testing/testing_editor.h"
#include "store/disk.h"

namespace {

using Lines = std::vector<std::string>;

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// current and both marking ends on this line.
editor_node* PointEverythingAt(editor_node* line) {
  current = line;
  MarkA.line = line;
  MarkB.line = line;
  return line;
}

class EditorLines : public ::testing::Test {
 protected:
  void SetUp() override {
    Header.editor = 0x1E;
    Header.fieldname = 0x1F;
  }
  void TearDown() override {
    if (root) CloseTestDocument();
  }
  // Types the text into current at the cursor as the field editor and the
  // editing loop do: insert, give the line the text, wrap when too long.
  void Type(const std::string& text) {
    for (char c : text) {
      std::string s = current->s;
      size_t x = static_cast<size_t>(Cursor.x);
      if (x > s.size()) s.append(x - s.size(), ' ');
      if (x == s.size() && x > 0 && s[x - 1] == static_cast<char>(kWordCut)) {
        Cursor.x--;  // typed after a word cut: into the word, before the cut
        x--;
      }
      if (x == s.size() && x > 0 && s[x - 1] == static_cast<char>(kSoftBreak)) s[x - 1] = ' ';
      s.insert(x, 1, c);
      AssignString(current, s.c_str());
      Cursor.x++;
      ch = static_cast<unsigned char>(c);
      if (static_cast<int>(s.size()) > EditDocLine.max_width) {
        ch = ch_line_full;
        AdjustLine(current, Cursor.y);
      }
    }
  }
};

// ---- word wrap -------------------------------------------------------------

// A document before and after one operation on its first line.
struct LinesCase {
  const char* name;
  int width;
  Lines before;
  Lines after;
};

std::string CaseName(const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; }

class WrapTable : public EditorLines, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(WrapTable, AdjustLineBreaksAsExpected) {
  const LinesCase& c = GetParam();
  OpenTestDocument(c.width, 10, c.before);
  AdjustLine(root, 0);
  EXPECT_EQ(DocumentLines(), c.after);
  EXPECT_EQ(ListProblems(), "");
}

const std::string k35 = Repeat('a', 35);
const std::string k40 = Repeat('b', 40);

INSTANTIATE_TEST_SUITE_P(
    Wrap, WrapTable,
    ::testing::Values(
        // 41 characters, last blank the 36th: 35 characters and the marker
        // stay, the five after the blank make a new line.
        LinesCase{"EndOfParagraph", 40, {k35 + " cdefg", "next"}, {k35 + "~", "cdefg", "next"}},
        // Soft-broken: the five go in front of the next line, followed by a
        // blank.
        LinesCase{"SoftBroken", 40, {k35 + " cdefg~", "next"}, {k35 + "~", "cdefg next"}},
        // A word longer than the width is cut with the word-cut marker,
        // which stands for no blank.
        LinesCase{"LongWordCutAtWidth", 40, {Repeat('w', 45)}, {Repeat('w', 40) + "^", "wwwww"}},
        LinesCase{"WidthPlusCutStays", 10, {Repeat('w', 10) + "^", "x"}, {Repeat('w', 10) + "^", "x"}},
        // A word that grew past a cut pushes its last letter on into the
        // next piece, with no blank; a soft-broken line's overflow would
        // get one.
        LinesCase{"CutWordGrows", 10, {Repeat('w', 11) + "^", "xx yy"}, {Repeat('w', 10) + "^", "wxx yy"}},
        LinesCase{"WordOfThreeWidths", 10, {Repeat('q', 25) + " z"},
                  {Repeat('q', 10) + "^", Repeat('q', 10) + "^", "qqqqq z"}},
        LinesCase{"WidthPlusMarkerStays", 40, {k40 + "~", "x"}, {k40 + "~", "x"}},
        LinesCase{"ExactWidthStays", 40, {k40}, {k40}},
        // The overflow pushes the next line over the width in turn.
        LinesCase{"Cascade",
                 10,
                 {"aaaa bbbb cc~", "dddd eeee~", "ff"},
                 {"aaaa bbbb~", "cc dddd~", "eeee ff"}},
        // A blank at index W breaks there.
        LinesCase{"BlankAtWidth", 10, {"aaaaaaaaaa bb"}, {"aaaaaaaaaa~", "bb"}},
        // A line more than twice too long becomes several lines.
        LinesCase{"VeryLongLine",
                 10,
                 {"one two three four five six"},
                 {"one two~", "three four~", "five six"}},
        // No blank within the search window (W-8 .. W for W = 20): hard cut.
        LinesCase{"BlankOutsideSearchWindow",
                 20,
                 {"ab " + Repeat('c', 19)},
                 {"ab " + Repeat('c', 17) + "^", "cc"}}),
    CaseName);

TEST_F(EditorLines, TypingPastTheWidthCarriesTheCursorWithTheWord) {
  OpenTestDocument(20, 10, {"the quick brown fox"});
  Cursor.x = 19;
  Type("es");  // "foxes" no longer fits
  EXPECT_EQ(DocumentLines(), (Lines{"the quick brown~", "foxes"}));
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(Cursor.x, 5);
  EXPECT_EQ(Cursor.y, 1);
  EXPECT_EQ(Modified, yes);
}

TEST_F(EditorLines, TypingLeftOfTheBreakKeepsTheCursorOnTheLine) {
  OpenTestDocument(20, 10, {"the quick brown foxy"});
  Cursor.x = 3;
  Type("m");  // "them quick brown foxy": 21 characters
  EXPECT_EQ(DocumentLines(), (Lines{"them quick brown~", "foxy"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 4);
  EXPECT_EQ(Cursor.y, 0);
}

TEST_F(EditorLines, TypingAtTheStartOfAParagraphReflowsItWhole) {
  OpenTestDocument(12, 10, {"aaa bbb ccc~", "ddd eee fff~", "ggg"});
  Type("xxxx ");
  EXPECT_EQ(DocumentLines(), (Lines{"xxxx aaa bbb~", "ccc ddd eee~", "fff ggg"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 5);
}

// ---- pulling words up ---------------------------------------------------------

class PullTable : public EditorLines, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(PullTable, AdjustLineInPullsAsExpected) {
  const LinesCase& c = GetParam();
  OpenTestDocument(c.width, 10, c.before, static_cast<int>(c.before.size()) - 1);
  AdjustLineIn(root, 0);
  EXPECT_EQ(DocumentLines(), c.after);
  EXPECT_EQ(ListProblems(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pull, PullTable,
    ::testing::Values(
        // The first word fits: it moves up, the marker moves to its end.
        LinesCase{"FirstWordMovesUp", 12, {"aaaa~", "bbb ccccccc~", "x"}, {"aaaa bbb~", "ccccccc x"}},
        // The next line fits whole: joined with a blank, then the line after.
        LinesCase{"WholeLineJoins", 20, {"aaaa~", "bbb~", "ccc"}, {"aaaa bbb ccc"}},
        // The word does not fit: nothing happens.
        LinesCase{"NoRoom", 10, {"aaaaaaa~", "bbbbb"}, {"aaaaaaa~", "bbbbb"}},
        // A hard line end does not pull.
        LinesCase{"HardEndDoesNotPull", 20, {"aaaa", "bbb"}, {"aaaa", "bbb"}},
        // The document's last line only loses its marker.
        LinesCase{"LastLineLosesMarker", 20, {"aaaa~"}, {"aaaa"}},
        // The whole next line moves up with its own final marker; the
        // emptied line goes and the words below are pulled on.
        LinesCase{"NextLineWithItsMarker",
                 10,
                 {"aaaa~", "b ccc~", "dd"},
                 {"aaaa b ccc~", "dd"}},
        // Words move up down the whole paragraph.
        LinesCase{"DownTheParagraph", 10, {"aa~", "bbb cc dd~", "ee"}, {"aa bbb cc~", "dd ee"}},
        // After a word cut the rest of the word moves up as far as the
        // room goes, the cut with it, and never a blank.
        LinesCase{"CutWordFillsTheRoom", 10, {"aaaaaaa^", "aaaaaaa zz"}, {"aaaaaaaaaa^", "aaaa zz"}},
        LinesCase{"CutWordEndsInReach", 10, {"aaaaaaa^", "aa zz bb"}, {"aaaaaaaaa~", "zz bb"}},
        LinesCase{"CutWordJoinsWhole", 10, {"aaaa^", "aaa"}, {"aaaaaaa"}},
        LinesCase{"LastLineLosesItsCut", 10, {"aaaa^"}, {"aaaa"}}),
    CaseName);

TEST_F(EditorLines, DeletingAtTheEndOfASoftLinePullsTheNextWordUp) {
  // The cursor is on the first line; after two characters are deleted
  // there the first word of the next line fits.
  OpenTestDocument(12, 10, {"aaaa bbbbbb~", "cc ddddddddd"});
  AssignString(root, ToMarkers("aaaa bbbb~").c_str());
  Cursor.x = 9;
  AdjustLineIn(current, Cursor.y);
  EXPECT_EQ(DocumentLines(), (Lines{"aaaa bbbb cc~", "ddddddddd"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 9);
}

TEST_F(EditorLines, CursorOnTheNextLineMovesUpWithItsWord) {
  OpenTestDocument(12, 10, {"aaaa~", "bbb ccccccc"}, 1, 1);
  Cursor.x = 2;  // inside "bbb"
  AdjustLineIn(root, 0);
  EXPECT_EQ(DocumentLines(), (Lines{"aaaa bbb~", "ccccccc"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.y, 0);
  EXPECT_EQ(Cursor.x, 7);  // still inside "bbb"
}

TEST_F(EditorLines, CursorOnAJoinedLineKeepsItsCharacter) {
  OpenTestDocument(20, 10, {"top", "aaaa~", "bbb"}, 2, 2);
  Cursor.x = 1;
  AdjustLineIn(LineAt(1), 1);
  EXPECT_EQ(DocumentLines(), (Lines{"top", "aaaa bbb"}));
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(Cursor.x, 6);
  EXPECT_EQ(Cursor.y, 1);
}

TEST_F(EditorLines, AfterAHardCutTheCursorStaysBehindItsCharacter) {
  // No blank in reach: the word-cut marker is an added character, not a
  // blank turned into one, so the cursor's column on the next line counts
  // from the cut.
  OpenTestDocument(10, 10, {Repeat('a', 10)});
  Cursor.x = 10;
  Type("b");
  EXPECT_EQ(DocumentLines(), (Lines{Repeat('a', 10) + "^", "b"}));
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(Cursor.x, 1);
}

TEST_F(EditorLines, PullingUpTheLastBlankOfAParagraphKeepsItsEnd) {
  // The trailing blank of a paragraph's last line becomes the marker as it
  // moves up; the emptied line stays, so the next paragraph does not run
  // on into this one.
  OpenTestDocument(10, 10, {"ku~", "ebxhr q ", "next"}, 2, 2);
  AdjustLineIn(root, 0);
  EXPECT_EQ(DocumentLines(), (Lines{"ku ebxhr q~", "", "next"}));
}

TEST_F(EditorLines, ACursorLeftAtTheStartOfTheRestStaysOnThatLine) {
  // The word before the cursor moved up; the cursor stays at the start of
  // what remains below rather than after the marker above (typing there
  // would end the paragraph).
  OpenTestDocument(12, 10, {"aaaa~", "bbb ccccccc"}, 1, 1);
  Cursor.x = 4;
  AdjustLineIn(root, 0);
  EXPECT_EQ(DocumentLines(), (Lines{"aaaa bbb~", "ccccccc"}));
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(Cursor.x, 0);
  EXPECT_EQ(Cursor.y, 1);
}

TEST_F(EditorLines, HeldLineFollowsItsNode) {
  OpenTestDocument(20, 10, {"aaaa~", "bbb", "c"});
  HeldLine = root;
  AdjustLineIn(root, kOffScreenRow);  // joined: a new node
  EXPECT_EQ(HeldLine, root);
  EXPECT_EQ(FromMarkers(HeldLine->s), "aaaa bbb");
  HeldLine = nullptr;
}

// ---- joining, splitting, deleting --------------------------------------------

TEST_F(EditorLines, JoiningWithDelGluesTheWordsOtherwiseABlank) {
  struct {
    int key;
    const char* joined;
  } cases[] = {{key_del, "abcdef"}, {key_backspace, "abcdef"}, {ch_words_in, "abc def"}};
  for (const auto& c : cases) {
    OpenTestDocument(20, 10, {"abc~", "def", "end"});
    ch = static_cast<int16_t>(c.key);
    editor_node* joined = ConcatenateLines(root, 0);
    EXPECT_EQ(FromMarkers(joined->s), c.joined) << "key " << c.key;
    EXPECT_EQ(DocumentLines(), (Lines{c.joined, "end"}));
    EXPECT_EQ(current, joined);
    EXPECT_EQ(ListProblems(), "");
    CloseTestDocument();
  }
}

TEST_F(EditorLines, ConcatenateRewrapsTheJoinedLine) {
  OpenTestDocument(10, 10, {"aaaa bbbb", "cccc dddd"});
  ch = key_del;
  ConcatenateLines(root, 0);
  // The blank at index 4 lies outside the search window (10 - 5 .. 10):
  // a hard cut at the width.
  EXPECT_EQ(DocumentLines(), (Lines{"aaaa bbbbc^", "ccc dddd"}));
}

TEST_F(EditorLines, ConcatenateLeavesLastAndFieldLinesAlone) {
  OpenTestDocument(20, 10, {"only"});
  EXPECT_EQ(ConcatenateLines(root, 0), root);
  editor_node* field = AppendFieldLine("Name:\x0Fvalue");
  AppendFieldLine("more");
  EXPECT_EQ(ConcatenateLines(field, 1), field);
  EXPECT_EQ(DocumentLines().size(), 3u);
}

TEST_F(EditorLines, InsertLineSplitsAtThePosition) {
  OpenTestDocument(20, 10, {"hello world~", "next"});
  InsertLine(5);
  EXPECT_EQ(DocumentLines(), (Lines{"hello", " world~", "next"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Modified, yes);
}

TEST_F(EditorLines, DeleteLastCurrentLineEmptiesItAndClipsIt) {
  OpenTestDocument(20, 10, {"first", "last"}, 1, 1);
  DeleteLine(current, yes);
  EXPECT_EQ(DocumentLines(), (Lines{"first", ""}));
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(ClipboardTexts(), (Lines{"last", ""}));
}

TEST_F(EditorLines, DeleteLineMovesEveryPointerToTheSuccessor) {
  OpenTestDocument(20, 10, {"a", "b", "c"});
  editor_node* b = PointEverythingAt(LineAt(1));
  DeleteLine(b, yes);
  EXPECT_EQ(DocumentLines(), (Lines{"a", "c"}));
  EXPECT_EQ(current, LineAt(1));
  EXPECT_EQ(MarkA.line, LineAt(1));
  EXPECT_EQ(MarkB.line, LineAt(1));
  EXPECT_EQ(ClipboardTexts(), (Lines{"b", ""}));
  // The first line: root moves on.
  current = root;
  DeleteLine(root, no);
  EXPECT_EQ(DocumentLines(), (Lines{"c"}));
  EXPECT_EQ(FromMarkers(root->s), "c");
  EXPECT_EQ(ListProblems(), "");
}

TEST_F(EditorLines, DeleteLastLineNotCurrentGoesToThePredecessor) {
  OpenTestDocument(20, 10, {"a", "b"});
  MarkA.line = LineAt(1);
  DeleteLine(LineAt(1), no);
  EXPECT_EQ(DocumentLines(), (Lines{"a"}));
  EXPECT_EQ(MarkA.line, root);
  MarkA.line = nullptr;
}

TEST_F(EditorLines, AssignStringKeepsEveryPointerToAMovedNode) {
  OpenTestDocument(20, 10, {"a", "b", "c"});
  editor_node* b = PointEverythingAt(LineAt(1));
  // Grow it by a lot so the allocation has to move.
  std::string big = Repeat('x', 150);
  editor_node* moved = AssignString(b, big.c_str());
  EXPECT_EQ(current, moved);
  EXPECT_EQ(MarkA.line, moved);
  EXPECT_EQ(MarkB.line, moved);
  EXPECT_EQ(root->next, moved);
  EXPECT_EQ(moved->next->last, moved);
  EXPECT_EQ(std::string(moved->s), big);
  // Its own text, shifted, as the new text.
  moved = AssignString(moved, moved->s + 140);
  EXPECT_EQ(std::string(moved->s), Repeat('x', 10));
  EXPECT_EQ(ListProblems(), "");
  MarkA.line = nullptr;
  MarkB.line = nullptr;
}

TEST_F(EditorLines, AssignStringSameLengthMarksOnlyARealChange) {
  OpenTestDocument(20, 10, {"abc"});
  AssignString(root, "abc");
  EXPECT_EQ(Modified, no);
  AssignString(root, "abd");
  EXPECT_EQ(Modified, yes);
  EXPECT_STREQ(root->s, "abd");
}

// ---- measures -------------------------------------------------------------------

TEST_F(EditorLines, WordLengthAndSpaceHints) {
  EXPECT_EQ(GetWordLength("hello world"), 5);
  EXPECT_EQ(GetWordLength(""), 0);
  EXPECT_EQ(GetWordLength(" x"), 0);
  EXPECT_EQ(GetWordLength(ToMarkers("ab~").c_str()), 3);
  EXPECT_EQ(GetWordLength(Repeat('a', 15).c_str()), 15);
  EXPECT_EQ(GetWordLength(Repeat('a', 16).c_str()), 1000);

  OpenTestDocument(20, 10, {"aaaa bbb~", "cc dd", "last~"});
  EXPECT_EQ(GetSpaceBelow(LineAt(0)), 3);     // "cc" + 1
  EXPECT_EQ(GetSpaceBelow(LineAt(1)), 1000);  // hard end
  EXPECT_EQ(GetSpaceBelow(LineAt(2)), 1000);  // last line
  EXPECT_EQ(GetSpaceAbove(LineAt(0)), 0);     // no line above
  EXPECT_EQ(GetSpaceAbove(LineAt(1)), 11);    // 20 - 9, marker counted
  EXPECT_EQ(GetSpaceAbove(LineAt(2)), 0);     // above ends its paragraph
}

TEST_F(EditorLines, FieldNameLength) {
  OpenTestDocument(30, 10, {"plain"});
  EXPECT_EQ(FieldNameLength(root), 0);
  EXPECT_EQ(FieldNameLength(AppendFieldLine("Name:\x0Fvalue")), 6);
  EXPECT_EQ(FieldNameLength(AppendFieldLine(Repeat('\xC4', 30))), 31);
}

// ---- drawing -------------------------------------------------------------------

TEST_F(EditorLines, PrintFieldStringColoursLabelAndValue) {
  OpenTestDocument(20, 4, {"x"});
  PrintFieldString(0, 1, "Ab:\x0Fvv\x0Ez");
  const screen_cell* row = &screen[(wind->y + 1) * 80 + wind->x];
  // The separator shows as a blank in the text colour, 0x0E as a blank
  // that switches back to the label colour.
  const std::string expect_ch = "Ab: vv z" + Repeat(' ', 12);
  const int expect_attr[8] = {0x1F, 0x1F, 0x1F, 0x1E, 0x1E, 0x1E, 0x1F, 0x1F};
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(row[i].ch, static_cast<uint8_t>(expect_ch[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(row[i].attr, i < 8 ? expect_attr[i] : 0x1E) << i;
  }
  // Nothing beyond the window's right edge.
  EXPECT_NE(row[20].attr, 0x1E);
}

TEST_F(EditorLines, ReprintDrawsFromTheTopLineAndClearsBelow) {
  OpenTestDocument(10, 4, {"one", "two", "three"}, 2, 3);
  // Cursor.y 3 but only two lines above: the first line comes to row 0.
  Reprint(nullptr);
  EXPECT_EQ(Cursor.y, 2);
  const char* rows[] = {"one", "two", "three", ""};
  for (int r = 0; r < 4; r++) {
    std::string got;
    for (int c = 0; c < 10; c++) got += static_cast<char>(screen[(wind->y + r) * 80 + wind->x + c].ch);
    EXPECT_EQ(got, (rows[r] + std::string(10 - std::strlen(rows[r]), ' '))) << "row " << r;
    EXPECT_EQ(screen[(wind->y + r) * 80 + wind->x + 9].attr, 0x1E);
  }
}

// ---- property: random editing never changes the text by itself ---------------

// The text a line stands for: a soft break is the blank it was broken at,
// a word cut stands for nothing.
std::string LineText(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n && s[i]; i++) {
    if (s[i] == static_cast<char>(kSoftBreak)) out += ' ';
    else if (s[i] != static_cast<char>(kWordCut)) out += s[i];
  }
  return out;
}

// The document read back: its paragraphs with the soft breaks joined.
std::vector<std::string> Paragraphs() {
  std::vector<std::string> out(1);
  for (editor_node* l = root; l; l = l->next) {
    out.back() += LineText(l->s, static_cast<int>(std::strlen(l->s)));
    if (!EndsWithSoftBreak(l) && l->next) out.emplace_back();
  }
  return out;
}

// Where a place in a line lies in that text: paragraph, offset.
std::pair<int, int> PlaceOf(const editor_node* line, int x) {
  int para = 0;
  int offset = 0;
  for (editor_node* l = root; l; l = l->next) {
    if (l == line) return {para, offset + static_cast<int>(LineText(l->s, x).size())};
    offset += static_cast<int>(LineText(l->s, static_cast<int>(std::strlen(l->s))).size());
    if (!EndsWithSoftBreak(l) && l->next) {
      para++;
      offset = 0;
    }
  }
  return {-1, -1};
}

std::pair<int, int> CursorPlace() { return PlaceOf(current, Cursor.x); }

std::string LengthProblems(int width) {
  std::string problems;
  for (editor_node* l = root; l; l = l->next) {
    int n = static_cast<int>(std::strlen(l->s));
    bool soft = EndsWithSoftBreak(l);
    if (n > width + (soft ? 1 : 0)) problems += "too long: '" + FromMarkers(l->s) + "'; ";
    for (int i = 0; i + 1 < n; i++) {
      if (l->s[i] == static_cast<char>(kSoftBreak) || l->s[i] == static_cast<char>(kWordCut))
        problems += "inner marker: '" + FromMarkers(l->s) + "'; ";
    }
  }
  return problems;
}

// The list with the cursor, for failure messages.
std::string Describe() {
  std::string out;
  for (editor_node* l = root; l; l = l->next) {
    out += (l == current ? "> '" : "  '") + FromMarkers(l->s) + "'";
    if (l == current) out += " x=" + std::to_string(Cursor.x) + " y=" + std::to_string(Cursor.y);
    out += "\n";
  }
  return out;
}

class RandomEditing : public EditorLines, public ::testing::WithParamInterface<int> {
 protected:
  std::mt19937 rng{12345u + static_cast<unsigned>(GetParam())};
  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // The editing loop's answer to the word-up report of the field editor.
  void WordUpReports() {
    for (int guard = 0; guard < 50 && current->last; guard++) {
      int above = GetSpaceAbove(current);
      if (!(above > 0 && Cursor.x <= above + 1 && GetWordLength(current->s) <= above)) return;
      AdjustLineIn(current->last, Cursor.y - 1);
    }
  }
};

// Random typing (words longer than the width among them), deleting,
// splitting, joining and moving: the text read back with the soft breaks
// joined is always exactly what the keys made of it.  No blank appears,
// vanishes or moves through wrapping.
TEST_P(RandomEditing, TheTextIsAlwaysWhatWasTyped) {
  int width = 10 + GetParam() * 11 % 67;  // widths spread over 10 .. 76
  OpenTestDocument(width, 20, {""});
  std::vector<std::string> model = {""};
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  auto text_at = [&](std::pair<int, int> place) -> std::string& {
    return model[static_cast<size_t>(place.first)];
  };
  for (int step = 0; step < 3000; step++) {
    auto place = CursorPlace();
    ASSERT_GE(place.first, 0);
    std::string before = Describe();
    int op = Pick(100);
    std::string what;
    if (op < 55) {
      // type a letter or a blank; now and then a word longer than the width
      std::string typed(1, Pick(5) == 0 ? ' ' : letters[static_cast<size_t>(Pick(26))]);
      if (Pick(12) == 0) {
        typed.clear();
        int length = width + 1 + Pick(width + 10);
        for (int i = 0; i < length; i++) typed += letters[static_cast<size_t>(Pick(26))];
      }
      what = "type '" + typed + "'";
      for (char c : typed) {
        auto at = CursorPlace();
        Type(std::string(1, c));
        text_at(at).insert(static_cast<size_t>(at.second), 1, c);
        auto after = CursorPlace();
        ASSERT_EQ(after, std::make_pair(at.first, at.second + 1))
            << what << " at step " << step << "\nbefore:\n" << before << "after:\n" << Describe();
      }
    } else if (op < 70) {
      // Del: one character, or at the end of the line what the editing
      // loop does there
      what = "del";
      std::string s = current->s;
      int n = static_cast<int>(s.size());
      bool at_end = Cursor.x >= n || (Cursor.x == n - 1 && EndsWithSoftBreak(current));
      if (at_end) {
        ch = key_del;
        bool joins_paragraphs = !EndsWithSoftBreak(current) && current->next;
        auto end = PlaceOf(current, n);
        auto marker = PlaceOf(current, n - 1);
        if (DeleteAfterWordCut()) {
          text_at(end).erase(static_cast<size_t>(end.second), 1);  // the next piece's first
        } else if (current->next) {
          if (EndsWithSoftBreak(current)) {
            text_at(marker).erase(static_cast<size_t>(marker.second), 1);  // its blank
          } else if (joins_paragraphs) {
            model[static_cast<size_t>(end.first)] += model[static_cast<size_t>(end.first) + 1];
            model.erase(model.begin() + end.first + 1);
          }
          ConcatenateLines(current, Cursor.y);
        }
      } else {
        s.erase(static_cast<size_t>(Cursor.x), 1);
        current = AssignString(current, s.c_str());
        text_at(place).erase(static_cast<size_t>(place.second), 1);
        if (EndsWithSoftBreak(current) &&
            width - static_cast<int>(std::strlen(current->s)) + 1 >= GetSpaceBelow(current)) {
          ch = ch_words_in;
          AdjustLineIn(current, Cursor.y);
        }
      }
    } else if (op < 78) {
      // Enter: split at the cursor, pull words into the new line
      what = "enter";
      int n = static_cast<int>(std::strlen(current->s));
      ch = key_enter;
      InsertLine(Cursor.x < n ? Cursor.x : n);
      AdjustLineIn(current->next, Cursor.y + 1);
      current = current->next;
      Cursor.x = 0;
      Cursor.y++;
      std::string& p = text_at(place);
      std::string tail = p.substr(static_cast<size_t>(place.second));
      p.erase(static_cast<size_t>(place.second));
      model.insert(model.begin() + place.first + 1, tail);
    } else if (op < 83) {
      // Backspace at column 0: what the editing loop does with the line above
      what = "backspace";
      if (current->last) {
        bool joins_paragraphs = !EndsWithSoftBreak(current->last);
        current = current->last;
        Cursor.y--;
        int n = static_cast<int>(std::strlen(current->s));
        Cursor.x = static_cast<int16_t>(EndsWithSoftBreak(current) ? n - 1 : n);
        ch = key_backspace;
        auto gone = PlaceOf(current, Cursor.x);  // the soft break's blank
        auto last_letter = PlaceOf(current, Cursor.x - 1);
        if (RubOutBeforeWordCut()) {
          text_at(last_letter).erase(static_cast<size_t>(last_letter.second), 1);
        } else {
          if (EndsWithSoftBreak(current) && !EndsWithWordCut(current)) {
            text_at(gone).erase(static_cast<size_t>(gone.second), 1);
          } else if (joins_paragraphs && place.first > 0) {
            // the cursor was at the start of paragraph `place.first`
            model[static_cast<size_t>(place.first) - 1] += model[static_cast<size_t>(place.first)];
            model.erase(model.begin() + place.first);
          }
          ConcatenateLines(current, Cursor.y);
        }
      }
    } else {
      // move the cursor somewhere else
      what = "move";
      int lines = static_cast<int>(DocumentLines().size());
      int target = Pick(lines);
      current = LineAt(target);
      int n = static_cast<int>(std::strlen(current->s));
      Cursor.x = static_cast<int16_t>(Pick(n + 1));
      if (EndsWithSoftBreak(current) && Cursor.x == n) Cursor.x--;
      Cursor.y = static_cast<int16_t>(Pick(19));
    }
    if (Cursor.y < 0) Cursor.y = 0;
    if (Cursor.y > 18) Cursor.y = 18;
    WordUpReports();
    ASSERT_EQ(ListProblems(), "") << what << " at step " << step;
    ASSERT_EQ(Paragraphs(), model) << what << " at step " << step << "\nbefore:\n"
                                   << before << "after:\n" << Describe();
    ASSERT_EQ(LengthProblems(width), "") << what << " at step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, RandomEditing, ::testing::Range(0, 8));

}  // namespace

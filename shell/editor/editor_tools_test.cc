// The editor's own tools: the F2 menu, search and replace in a document,
// change width and revert, on a scratch data file with keys through the
// real decoder.
#include "shell/editor/editor_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/screen/key_services.h"
#include "store/disk.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kRight = "\x1b[C", kShiftRight = "\x1b[1;2C", kEnd = "\x1b[F";

// The tool menu's entry n chosen with the arrows.
std::string Choose(int n) {
  std::string keys = kF2;
  for (int i = 0; i < n; i++) keys += kDown;
  return keys + kEnter;
}
const int kMainTools = 0, kWidth = 1, kSearch = 2, kReplace = 3, kCut = 4, kCopy = 5, kPaste = 6,
          kRevert = 9;

class EditorToolsTest : public EditorRunTest {
 protected:
  // A stored document and an editing run opened on it.
  handle OpenDoc(int width, const Lines& lines) {
    handle h = MakeText(document, width, lines);
    Open(h, document);
    return h;
  }
  // The lines stored for h, in the readable notation.
  Lines StoredLines(handle h) {
    Bytes b = StoredText(h);
    Lines out;
    std::string line;
    for (size_t i = 3; i < b.size() && b[i] != 0; i++) {
      if (b[i] == '\n') {
        out.push_back(FromMarkers(line));
        line.clear();
      } else {
        line += static_cast<char>(b[i]);
      }
    }
    return out;
  }
  // The attributes of n cells of window row y from column x.
  ::testing::AssertionResult Found(int x, int y, int n) {
    return AttrsShow(wind->x + x, wind->y + y, {std::string(static_cast<size_t>(n), 'f')},
                     {{'f', Header.found}});
  }
};

// ---- search ------------------------------------------------------------------------

TEST_F(EditorToolsTest, SearchFindsTheNextOccurrenceAndGoesRound) {
  OpenDoc(40, {"one tax here", "none", "tax again"});
  std::strcpy(search_term, "tax");
  EditorSearch();
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 4);
  EXPECT_TRUE(Found(4, 0, 3));
  EXPECT_EQ(SearchTermFound, 2);
  EditorSearch();
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_EQ(Cursor.x, 0);
  EXPECT_TRUE(Found(0, 2, 3));
  EditorSearch();  // round to the first line again
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 4);
  Finish({kEsc}, null_handle);
}

TEST_F(EditorToolsTest, AnOnlyOccurrenceIsFoundAgainAndOneBeforeTheCursorAfterTheRound) {
  OpenDoc(40, {"tax first", "nothing"});
  std::strcpy(search_term, "tax");
  Cursor.x = 5;  // past the only occurrence
  EditorSearch();
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 0);
  EditorSearch();  // the same one again
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 0);
  Finish({kEsc}, null_handle);
}

TEST_F(EditorToolsTest, SearchInAFormFindsTheValueNotTheLabel) {
  handle card = MakeText(address, 40, {"Ann", "Phone Road", "", "", "555", "", "free text"});
  Open(card, address);
  std::strcpy(search_term, "phone");
  EditorSearch();
  EXPECT_EQ(CurrentIndex(), 1);  // the Address value, not the Phone label
  EXPECT_EQ(Cursor.x, 0);
  EXPECT_TRUE(Found(9, 1, 5));
  Finish({kEsc}, card);
}

TEST_F(EditorToolsTest, AWordFoundNowhereSaysSoAndTheCursorStays) {
  OpenDoc(40, {"alpha", "beta"});
  std::strcpy(search_term, "gamma");
  Cursor.x = 2;
  StartRecordingScreens();
  Script({"x"});
  EditorSearch();
  EXPECT_TRUE(WasShown("I couldn't find a single occurrence of it!"));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Cursor.x, 2);
  Finish({kEsc}, null_handle);
}

// F4 asks for a new term, F3 and Ctrl+L go on; Enter then splits the line
// at the occurrence, which shows where the cursor was.
TEST_F(EditorToolsTest, F4F3AndCtrlLFindInTheEditor) {
  handle h = MakeText(document, 40, {"a beta b beta c beta"});
  Run(h, document, {kF4, "beta", kEnter, kF3, kCtrlL, kEnter, kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"a beta b beta c ", "beta"}));
}

TEST_F(EditorToolsTest, SearchFromTheToolMenu) {
  handle h = MakeText(document, 40, {"one two three"});
  Run(h, document, {Choose(kSearch), "two", kEnter, kEnter, kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"one ", "two three"}));
}

// ---- replace -------------------------------------------------------------------------

struct ReplaceCase {
  const char* name;
  Lines before;
  std::string moves;  // keys before the tool menu
  std::string term, by;
  std::vector<std::string> answers;
  Lines after;
};

class ReplaceTest : public EditorToolsTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesAsAnswered) {
  const ReplaceCase& c = GetParam();
  handle h = MakeText(document, 40, c.before);
  std::vector<std::string> keys = {c.moves + Choose(kReplace), c.term, kEnter, c.by, kEnter};
  for (const std::string& a : c.answers) keys.push_back(a);
  keys.push_back(kEsc);
  Run(h, document, keys);
  EXPECT_EQ(StoredLines(h), c.after);
  EXPECT_EQ(Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"ReplaceAllAsksOnce", {"cat and cat", "a cat"}, "", "cat", "dog", {"y", "r"},
                    {"dog and dog", "a dog"}},
        ReplaceCase{"NoYesNo", {"cat cat cat"}, "", "cat", "dog", {"n", "y", "n"}, {"cat dog cat"}},
        ReplaceCase{"EscStopsAtOnce", {"cat cat cat"}, "", "cat", "dog", {"y", kEsc},
                    {"dog cat cat"}},
        // A replacement holding the term is never replaced again.
        ReplaceCase{"ReplacementHoldingTheTerm", {"tax one tax", "two tax"}, "", "tax", "taxes",
                    {"r"}, {"taxes one taxes", "two taxes"}},
        // Started in the middle of a line: the round ends where it began.
        ReplaceCase{"FromTheMiddleOfALine", {"tax tax tax", "tax"}, kRight + kRight + kRight + kRight +
                    kRight, "tax", "taxes", {"r"}, {"taxes taxes taxes", "taxes"}},
        ReplaceCase{"SeparatorsMatchAnyRun", {"new-york and new york"}, "", "new york", "NY",
                    {"r"}, {"NY and NY"}}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

TEST_F(EditorToolsTest, ReplacingByALongerWordRewrapsTheParagraph) {
  handle h = MakeText(document, 20, {"aaa bbb ccc ddd~", "eee fff"});  // W = 20
  Run(h, document, {Choose(kReplace), "bbb", kEnter, "bbbbbbbbbbbb", kEnter, "r", kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"aaa bbbbbbbbbbbb ccc~", "ddd eee fff"}));
}

TEST_F(EditorToolsTest, ReplacingByAShorterWordPullsWordsUp) {
  handle h = MakeText(document, 20, {"aaa bbbbbbbbbbbb~", "ccc ddd eee fff"});
  Run(h, document, {Choose(kReplace), "bbbbbbbbbbbb", kEnter, "b", kEnter, "r", kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"aaa b ccc ddd eee~", "fff"}));
}

// In a form only values change; a value that would outgrow the width is
// left as it is, with the bell.
TEST_F(EditorToolsTest, ReplaceInAFormChangesValuesWithinTheWidth) {
  // The form's divider makes the card 30 wide.
  handle card = MakeText(address, 20, {"Ann", "Ann Road", "", "", "", "", "Ann again"});
  int bells = BellCount;
  Run(card, address, {Choose(kReplace), "Ann", kEnter, "Annabel", kEnter, "r", kEsc});
  EXPECT_EQ(StoredLines(card), (Lines{"Annabel", "Annabel Road", "", "", "", "", "Annabel again"}));
  EXPECT_EQ(BellCount, bells);
  std::string clear;  // the prompt's fields start with the last terms
  for (int i = 0; i < 10; i++) clear += kDel;
  Run(card, address,
      {Choose(kReplace), clear + "Annabel Road", kEnter, clear + std::string(31, 'x'), kEnter, "r", kEsc});
  EXPECT_EQ(StoredLines(card), (Lines{"Annabel", "Annabel Road", "", "", "", "", "Annabel again"}));
  EXPECT_EQ(BellCount, bells + 1);
  // A value that exactly fills the width is taken.
  std::string wide_clear;
  for (int i = 0; i < 40; i++) wide_clear += kDel;
  Run(card, address,
      {Choose(kReplace), wide_clear + "Annabel Road", kEnter, wide_clear + std::string(30, 'x'), kEnter, "r",
       kEsc});
  EXPECT_EQ(StoredLines(card), (Lines{"Annabel", std::string(30, 'x'), "", "", "", "", "Annabel again"}));
  EXPECT_EQ(BellCount, bells + 1);
}

TEST_F(EditorToolsTest, ReplaceFindingNothingSaysSo) {
  handle h = MakeText(document, 40, {"alpha"});
  StartRecordingScreens();
  Run(h, document, {Choose(kReplace), "zeta", kEnter, "x", kEnter, "x", kEsc});
  EXPECT_TRUE(WasShown("I couldn't find a single occurrence of it!"));
  EXPECT_EQ(StoredText(h), DocBytes(40, "alpha\n"));
}

// ---- width ------------------------------------------------------------------------------

struct WidthCase {
  std::string keys;  // after the tool menu's Change width
  int width, height;
};

class WidthTest : public EditorToolsTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthTest, ChangeWidth) {
  OpenDoc(76, {"some words to wrap around in the window"});
  Script({kDown, kEnter, GetParam().keys});
  EditorTools();
  EXPECT_EQ(wind->width, GetParam().width);
  EXPECT_EQ(wind->height, GetParam().height);
  EXPECT_EQ(EditDocLine.max_width, GetParam().width);
  Finish({kEsc}, null_handle);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WidthTest,
                         ::testing::Values(WidthCase{"s", 40, 20}, WidthCase{"b", 76, 22},
                                           WidthCase{"c10" + kEnter, 10, 5},
                                           // unchanged: the window it opened in
                                           WidthCase{"c9" + kDel + kEnter, 76, 19},
                                           WidthCase{"c77" + kEnter, 76, 19},
                                           WidthCase{"cab" + kEnter, 76, 19},
                                           WidthCase{kEsc, 76, 19}));

TEST_F(EditorToolsTest, ChangeWidthRewrapsAndIsStored) {
  handle h = MakeText(document, 76, {"one two three four five six seven"});
  Run(h, document, {Choose(kWidth), "c", "15" + kEnter, kEsc});
  EXPECT_EQ(StoredText(h), DocBytes(15, "one two three\xFF\nfour five six\xFF\nseven\n"));
}

// ---- revert, the clipboard, the main tools --------------------------------------------------

TEST_F(EditorToolsTest, RevertGivesBackTheStoredTextByteForByte) {
  handle h = MakeText(document, 30, {"first line~", "second", "", "third"});
  Bytes before = StoredText(h);
  Run(h, document, {"typed here" + kEnter + kEnter, kCtrlY, Choose(kRevert), "y"});
  EXPECT_EQ(StoredText(h), before);
  EXPECT_EQ(InsideEditor, no);
}

TEST_F(EditorToolsTest, RevertAnsweredNoGoesOnEditing) {
  handle h = MakeText(document, 30, {"text"});
  Run(h, document, {Choose(kRevert), "n", "more ", kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"more text"}));
}

TEST_F(EditorToolsTest, CopyAndPasteFromTheMenu) {
  handle h = MakeText(document, 40, {"abcdef"});
  Run(h, document,
      {kShiftRight + kShiftRight + kShiftRight, Choose(kCopy), kEnd, Choose(kPaste), kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"abcdefabc"}));
}

TEST_F(EditorToolsTest, CutFromTheMenu) {
  handle h = MakeText(document, 40, {"abcdef"});
  Run(h, document, {kShiftRight + kShiftRight, Choose(kCut), kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"cdef"}));
  EXPECT_EQ(ClipboardTexts(), (Lines{"ab"}));
}

TEST_F(EditorToolsTest, CutCopyAndPasteWithNothingToTakeDoNothing) {
  FreeClipboard();
  handle h = MakeText(document, 40, {"abc"});
  int bells = BellCount;
  Run(h, document, {Choose(kCut), Choose(kCopy), Choose(kPaste), kEsc});
  EXPECT_EQ(BellCount, bells);
  EXPECT_EQ(StoredText(h), DocBytes(40, "abc\n"));
}

TEST_F(EditorToolsTest, TheMainToolsEntryEndsTheRunAndStoresTheText) {
  handle h = MakeText(document, 40, {"abc"});
  StartRecordingScreens();
  Run(h, document, {"x", Choose(kMainTools), kEsc});
  EXPECT_EQ(InsideEditor, no);
  EXPECT_EQ(StoredLines(h), (Lines{"xabc"}));
  EXPECT_TRUE(WasShown("Hit <F1> for Help")) << "the Tools pull-down";
}

TEST_F(EditorToolsTest, EscLeavesTheMenuAndTheRunGoesOn) {
  handle h = MakeText(document, 40, {"abc"});
  Run(h, document, {kF2, kEsc, "z", kEsc});
  EXPECT_EQ(StoredLines(h), (Lines{"zabc"}));
}


// ---- random documents -----------------------------------------------------------------------
//
// Paragraphs of short random words, wrapped to a random width, and Replace
// All of a random part of a word by a random text (which may hold the part
// again).  Words stay shorter than the wrap's search for a blank (12 or
// more at these widths), so that every break is at a blank.  Afterwards every paragraph reads as the original with each
// occurrence replaced once, left to right, and every line is wrapped: at
// most W characters, or W and the marker, the marker only at a line's end,
// and a paragraph's last line without it.

std::string ReplacedEverywhere(const std::string& text, const std::string& term,
                               const std::string& by) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t found = text.find(term, at);
    if (found == std::string::npos) break;
    out += text.substr(at, found - at) + by;
    at = found + term.size();
  }
  return out + text.substr(at);
}

// Greedy wrap of one paragraph, with '~' for the marker.
Lines Wrapped(const std::string& paragraph, int width) {
  Lines lines;
  std::string rest = paragraph;
  while (static_cast<int>(rest.size()) > width) {
    size_t cut = rest.rfind(' ', static_cast<size_t>(width));
    lines.push_back(rest.substr(0, cut) + "~");
    rest = rest.substr(cut + 1);
  }
  lines.push_back(rest);
  return lines;
}

class RandomReplace : public EditorToolsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomReplace, KeepsTheWrapAndReplacesEachOccurrenceOnce) {
  std::mt19937 random(GetParam());
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto word = [&](const char* letters, int len) {
    std::string w;
    for (int i = 0; i < len; i++) w += letters[pick(static_cast<int>(std::strlen(letters)))];
    return w;
  };
  int width = 20 + pick(57);
  std::vector<std::string> paragraphs;
  Lines lines;
  for (int p = 0, n = 1 + pick(6); p < n; p++) {
    std::string text;
    for (int w = 0, words = pick(40); w < words; w++) text += (w ? " " : "") + word("abc", 1 + pick(6));
    paragraphs.push_back(text);
    for (const std::string& l : Wrapped(text, width)) lines.push_back(l);
  }
  std::string term = word("abc", 1 + pick(3));
  std::string by = word("abcxyz", 1 + pick(static_cast<int>(term.size()) + 1));
  handle h = MakeText(document, width, lines);
  std::string clear;
  for (int i = 0; i < 10; i++) clear += kDel;
  Run(h, document, {Choose(kReplace), clear + term, kEnter, clear + by, kEnter, "r", kEsc});
  Lines stored = StoredLines(h);
  // The paragraphs, read back.
  std::vector<std::string> read;
  std::string text;
  bool open = false;
  for (const std::string& l : stored) {
    bool soft = !l.empty() && l.back() == '~';
    std::string body = soft ? l.substr(0, l.size() - 1) : l;
    EXPECT_EQ(body.find('~'), std::string::npos) << "a marker inside: " << l;
    EXPECT_LE(static_cast<int>(body.size()), width) << "too long for " << width << ": " << l;
    text += body;
    open = soft;
    if (soft) {
      text += ' ';
    } else {
      read.push_back(text);
      text.clear();
    }
  }
  EXPECT_FALSE(open) << "the last line ends with the marker";
  ASSERT_EQ(read.size(), paragraphs.size()) << "term " << term << " by " << by;
  for (size_t p = 0; p < paragraphs.size(); p++)
    EXPECT_EQ(read[p], ReplacedEverywhere(paragraphs[p], term, by))
        << "width " << width << ", " << term << " by " << by << ", paragraph " << p;
  EXPECT_EQ(Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomReplace, ::testing::Range(1u, 61u));

}  // namespace

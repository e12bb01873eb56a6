// Tests of the help viewer: reading odd help files, drawing pages, links
// and form feeds, browsing with keys and the mouse, the help menu and the
// modes.  Key bytes go through the real decoder; the help file is a small
// fixture of the test's own unless a test says otherwise.
#include "shell/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shell/help_table.h"
#include "shell/io_keys.h"
#include "shell/io_prompt.h"
#include "shell/io_screen.h"
#include "shell/testing_menu.h"
#include "shell/testing_ui.h"
#include "store/disk.h"

namespace {

constexpr int kInnerX = kHelpFrameX + 2;  // the help window's inner area
constexpr int kInnerY = kHelpFrameY + 1;
constexpr int kBarRow = kInnerY + 7;      // the row Enter acts on

// What the dialogues showed when they waited (help browsing included).
std::vector<std::string> waits;
void RecordWait() {
  if (helpp.status == 2 && helpp.w.width != 0)
    waits.push_back("browse:" + std::string(HelpText(HelpY)));
  else
    waits.push_back(ScreenDump());
}

// The help window's inner row r as text (40 columns, trailing blanks cut).
std::string HelpRowText(int r) {
  std::string row = ScreenRow(kInnerY + r);
  // Glyphs are UTF-8: take the columns one by one.
  std::string out;
  int col = 0;
  for (size_t i = 0; i < row.size();) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (col >= kInnerX && col < kInnerX + kHelpWidth) out += row.substr(i, n);
    i += n;
    col++;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class HelpTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    waits.clear();
    DialogueWaitHook = RecordWait;
    char name[] = "/tmp/zub-help-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = name;
    HelpFileOverride = file_.c_str();
  }
  void TearDown() override {
    DialogueWaitHook = nullptr;
    HelpFileOverride = nullptr;
    HelpFailLineAllocs = 0;
    std::remove(file_.c_str());
    UiTest::TearDown();
  }
  void Write(const std::string& bytes) {
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  // A whole file: line k reads "line k", except the lines given.
  void WriteNumbered(const std::vector<std::pair<int, std::string>>& special = {}) {
    std::vector<std::string> lines;
    for (int k = 0; k < kHelpFileLines; k++) lines.push_back("line " + std::to_string(k));
    for (const auto& [k, text] : special) lines[static_cast<size_t>(k)] = text;
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\n";
    Write(bytes);
  }
  std::string file_;
};

TEST_F(HelpTest, ContextIsOnlyRecordedWhileOffAndFollowedWhileShown) {
  WriteNumbered();
  HelpContext(100);
  EXPECT_EQ(helpp.context, 100);
  EXPECT_EQ(helpp.w.width, 0);
  EXPECT_EQ(HelpY, 0);
  Help(he_overtheshoulder);
  EXPECT_EQ(HelpRowText(0), "line 100");
  HelpContext(200);  // the window follows at once
  EXPECT_EQ(HelpY, 200);
  EXPECT_EQ(HelpRowText(0), "line 200");
  EXPECT_EQ(HelpRowText(11), "line 211");
  Help(he_off);
  HelpContext(300);
  EXPECT_EQ(HelpY, 200);
  EXPECT_EQ(helpp.w.width, 0);
}

TEST_F(HelpTest, FormFeedEndsThePageAndUpSkipsBackOverIt) {
  WriteNumbered({{304, ""}, {305, ""}, {306, "\f"}});
  HelpContext(300);
  Help(he_overtheshoulder);
  EXPECT_EQ(HelpRowText(3), "line 303");
  for (int r = 4; r < 12; r++) EXPECT_EQ(HelpRowText(r), "") << r;
  // From the page end itself everything is blank.
  HelpY = 306;
  ReprintHelp();
  for (int r = 0; r < 12; r++) EXPECT_EQ(HelpRowText(r), "") << r;
  // Up from the next page lands on the last text line before the page end.
  HelpY = 307;
  HelpMove(-1);
  EXPECT_EQ(HelpY, 303);
  // Down goes line by line, over the page end too.
  HelpMove(4);
  EXPECT_EQ(HelpY, 307);
  Help(he_off);
}

TEST_F(HelpTest, EnterFollowsALinkOnTheBarRowElseMovesDown) {
  WriteNumbered();  // line 8 is a link to 17 in the program's table
  Keys(kEnter + kF1);
  DoHelp(1);
  EXPECT_EQ(HelpY, 17);
  EXPECT_EQ(HelpRowText(0), "line 17");
  Keys(kEnter + kF1);
  DoHelp(17);  // line 24 is no link
  EXPECT_EQ(HelpY, 18);
  CloseHelp();
}

TEST_F(HelpTest, BarRowAndLinkMarksWhileBrowsing) {
  WriteNumbered();
  helpp.status = 2;
  HelpY = 1;  // rows 7 to 11 show the links on lines 8 to 12
  ReprintHelp();
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + kInnerX].attr, Header.menu_selected);
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + kInnerX + 39].ch, 0x10);
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + kInnerX + 39].attr, Header.menu_selected);
  int below = (kBarRow + 1) * kScreenCols + kInnerX;
  EXPECT_EQ(video_memory[below].attr, Header.help);
  EXPECT_EQ(video_memory[below + 39].ch, 0x10);
  EXPECT_EQ(video_memory[below + 39].attr, Header.fieldname);
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + 78].ch, 0x11);  // links are shown
  // Over the shoulder the bar row is not highlighted; without links
  // the marker beside it goes.
  helpp.status = 1;
  HelpY = 300;
  ReprintHelp();
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + kInnerX].attr, Header.help);
  EXPECT_EQ(video_memory[kBarRow * kScreenCols + 78].ch, ' ');
  Help(he_off);
}

TEST_F(HelpTest, KeysMoveWithinTheFileAndTheLastLineReachesTheBarRow) {
  WriteNumbered();
  Keys(kPgDn + kPgDn + kDown + kF1);
  DoHelp(1380);
  EXPECT_EQ(HelpY, kHelpFileLines - 1 - HelpLine);
  EXPECT_EQ(HelpRowText(7), "line 1395");
  Keys(kPgUp + kUp + kCtrlUp + kF1);
  DoHelp(15);
  EXPECT_EQ(HelpY, 3);
  Keys(kPgUp + kF1);
  DoHelp(3);
  EXPECT_EQ(HelpY, 0);
  CloseHelp();
}

TEST_F(HelpTest, MouseClickFollowsLinksOrGoesOnDragMovesRightClickGoesToTheStart) {
  WriteNumbered();
  const int x = kInnerX + 1;
  struct Case {
    const char* what;
    int start;
    std::vector<std::string> events;  // each a moment of its own
    int expected;
  };
  const Case cases[] = {
      {"click on a link row", 1, {MouseClick(kInnerX + 5, kInnerY + 7)}, 17},
      {"click on another row", 17, {MouseClick(kInnerX + 5, kInnerY + 2)}, 20},
      {"click on the frame's right side", 17, {MouseClick(kInnerX + 41, kInnerY)}, 20},
      {"press on a link row", 1, {MousePress(x, kInnerY + 8), MouseRelease(x, kInnerY + 8)}, 72},
      {"drag up three rows", 300,
       {MousePress(x, kInnerY + 6), MouseDrag(x, kInnerY + 5), MouseDrag(x, kInnerY + 3),
        MouseRelease(x, kInnerY + 3)},
       303},
      {"drag down", 300, {MousePress(x, kInnerY + 2), MouseDrag(x, kInnerY + 4), MouseRelease(x, kInnerY + 4)},
       298},
      {"right click", 500, {MouseRight(kInnerX + 3, kInnerY + 3)}, 0},
  };
  helpp.status = 2;  // mouse events count as the help window's while browsing
  for (const Case& c : cases) {
    std::vector<std::string> script = c.events;
    script.push_back(kF1);
    Script(script);
    DoHelp(c.start);
    EXPECT_EQ(HelpY, c.expected) << c.what;
  }
  CloseHelp();
}

TEST_F(HelpTest, MouseOutsideLeavesTheWindowOverTheShoulder) {
  WriteNumbered();
  HelpContext(300);
  Help(he_overtheshoulder);
  // A click in the window starts browsing; a click outside ends it.
  Keys(MouseClick(kInnerX + 2, kInnerY + 2) + MouseClick(5, 5));
  ASSERT_EQ(GetKey(), key_mouse_click);
  ASSERT_EQ(mouse.place, mo_help);
  Help(he_mouse);
  EXPECT_EQ(helpp.status, 1);
  EXPECT_NE(helpp.w.width, 0);
  EXPECT_EQ(HelpY, 300);
  EXPECT_EQ(waits, (std::vector<std::string>{"browse:line 300"}));
  Help(he_off);
}

TEST_F(HelpTest, EscWhileBrowsingTurnsHelpOffAlsoWithPermanentHelpOn) {
  WriteNumbered();
  HelpContext(300);
  Help(he_overtheshoulder);
  Keys(kDown + kEsc);
  Help(he_mouse);
  EXPECT_EQ(helpp.status, 0);
  EXPECT_EQ(helpp.w.width, 0);
}

TEST_F(HelpTest, HelpMenuChoicesAndF1Twice) {
  WriteNumbered();
  HelpContext(300);
  // F1 in the menu is "S)Help with this situation"; F1 while browsing
  // gives the menu again; C there shows the contents; Esc leaves help.
  Script({kF1, kF1, "c", kEsc});
  Help(he_auto);
  std::vector<std::string> browsed;
  for (const std::string& w : waits)
    if (w.rfind("browse:", 0) == 0) browsed.push_back(w);
  EXPECT_EQ(browsed, (std::vector<std::string>{"browse:line 300", "browse:line 1"}));
  EXPECT_EQ(helpp.status, 0);
  EXPECT_EQ(helpp.w.width, 0);
  EXPECT_EQ(helpp.context, 300);  // the situation's context is back
  EXPECT_EQ(wi_idx, 0);
}

TEST_F(HelpTest, PermanentHelpSwitchesOnAndOff) {
  WriteNumbered();
  HelpContext(300);
  Keys("p");
  Help(he_auto);
  EXPECT_EQ(helpp.status, 1);
  EXPECT_EQ(HelpRowText(0), "line 300");
  // The menu now offers to switch it off, and the window previews the
  // alternative under the bar meanwhile.
  Keys(kDown);
  Keys("p");
  Help(he_auto);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_NE(waits[1].find("P)ermanent Help Off"), std::string::npos) << waits[1];
  EXPECT_NE(waits[2].find("line 17"), std::string::npos) << waits[2];
  EXPECT_EQ(helpp.status, 0);
  EXPECT_EQ(helpp.w.width, 0);
}

TEST_F(HelpTest, MissingFileIsReportedOnceAndPagesStayEmpty) {
  HelpFileOverride = "/nonexistent/ZUB.HLP";
  Keys("x");
  HelpContext(300);
  Help(he_overtheshoulder);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("I couldn't find the help file:"), std::string::npos) << waits[0];
  EXPECT_NE(waits[0].find("ZUB.HLP"), std::string::npos);
  EXPECT_NE(helpp.w.width, 0);
  for (int r = 0; r < 12; r++) EXPECT_EQ(HelpRowText(r), "") << r;
  Help(he_off);
  // No second message; browsing empty pages follows no link and faults not.
  helpp.status = 2;
  Keys(kEnter + kPgDn + MouseClick(kInnerX + 1, kInnerY + 7) + kF1);
  DoHelp(1);
  int messages = 0;
  for (const std::string& w : waits) messages += w.find("I couldn't find") != std::string::npos;
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(HelpY, 1 + 1 + 10 + 3);
  CloseHelp();
}

TEST_F(HelpTest, MemoryRunningOutWhileReadingLeavesEmptyLines) {
  WriteNumbered();
  HelpFailLineAllocs = 1;
  Keys("x");
  HelpContext(300);
  Help(he_overtheshoulder);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("Not enough memory for Help."), std::string::npos) << waits[0];
  EXPECT_EQ(HelpLinesRead(), 0);
  EXPECT_EQ(HelpRowText(0), "");
  Help(he_off);
}

TEST_F(HelpTest, OddFilesAreReadWithoutFault) {
  struct Case {
    const char* what;
    std::string bytes;
    int lines;                                     // lines read
    std::vector<std::pair<int, std::string>> text;  // help line: its text (CP437)
  };
  const std::string l78(78, 'a'), l79(79, 'b'), l100(100, 'c');
  const std::vector<Case> cases = {
      {"empty", "", 0, {{0, ""}, {5, ""}}},
      {"three lines, no newline at the end", "one\ntwo\nthree", 3, {{2, "three"}, {3, ""}}},
      {"CR LF line ends", "one\r\ntwo\r\n", 2, {{0, "one"}, {1, "two"}}},
      {"78 characters are one line", l78 + "\nnext\n", 2, {{0, l78}, {1, "next"}}},
      {"79 characters leave an empty rest", l79 + "\nnext\n", 3,
       {{0, l79}, {1, ""}, {2, "next"}}},
      {"100 characters are two lines", l100 + "\nnext\n", 3,
       {{0, std::string(79, 'c')}, {1, std::string(21, 'c')}, {2, "next"}}},
      {"no place in code page 437, and no UTF-8", "\xE2\x82\xAC" "uro\n\xFF\xFEz\n", 2,
       {{0, "uro"}, {1, "z"}}},
      {"letters of code page 437", "caf\xC3\xA9\n", 1, {{0, "caf\x82"}}},
      {"a NUL byte", std::string("ab\0cd\n", 6), 1, {{0, "ab"}}},
      {"more lines than the table holds", std::string(3000, '\n'), kHelpFileLines + 1,
       {{1395, ""}}},
  };
  for (const Case& c : cases) {
    InitHelp();
    Write(c.bytes);
    helpp.status = 1;
    HelpY = 0;
    ReprintHelp();
    EXPECT_EQ(HelpLinesRead(), c.lines) << c.what;
    for (const auto& [n, text] : c.text) EXPECT_EQ(std::string(HelpText(n)), text) << c.what << " " << n;
    // Every position of the window draws and scrolls without fault.
    for (HelpY = -12; HelpY < kHelpFileLines + 12; HelpY += 5) ReprintHelp();
    HelpY = 0;
    HelpMove(2000);
    EXPECT_EQ(HelpY, kHelpFileLines - 1 - HelpLine) << c.what;
    HelpMove(-2000);
    EXPECT_EQ(HelpY, 0) << c.what;
    Help(he_off);
  }
  EXPECT_EQ(waits.size(), 0u);
}

TEST_F(HelpTest, LinksNeedTheLineInTheFile) {
  Write("one\ntwo\n");
  helpp.status = 1;
  ReprintHelp();
  EXPECT_EQ(HelpLinkOf(8), -1);  // a link of the table, but the file is short
  EXPECT_EQ(HelpLinkOf(1), -1);
  Keys(kEnter + kF1);
  DoHelp(1);
  EXPECT_EQ(HelpY, 2);
  Help(he_off);
  InitHelp();
  WriteNumbered();
  ReprintHelp();
  for (const HelpLinkEntry& e : kHelpLinkTable) EXPECT_EQ(HelpLinkOf(e.line), e.target);
  EXPECT_EQ(HelpLinkOf(7), -1);
  EXPECT_EQ(HelpLinkOf(-1), -1);
  EXPECT_EQ(HelpLinkOf(kHelpFileLines), -1);
  CloseHelp();
}

TEST_F(HelpTest, OpeningTheWindowTwiceIsReported) {
  WriteNumbered();
  OpenHelp();
  ASSERT_NE(helpp.w.width, 0);
  // The report waits for a key on the console; give it one.
  Keys("x");
  OpenHelp();
  EXPECT_NE(helpp.w.width, 0);
  CloseHelp();
  EXPECT_EQ(helpp.w.width, 0);
}

// The help file the build makes, as the program finds it beside itself.
class BuiltHelpFileTest : public UiTest {};

TEST_F(BuiltHelpFileTest, ItIsFoundBesideTheProgramAndHoldsEveryTopic) {
  ASSERT_EQ(HelpFileOverride, nullptr);
  HelpContext(1);
  Help(he_overtheshoulder);
  EXPECT_EQ(HelpLinesRead(), kHelpFileLines);
  EXPECT_EQ(HelpRowText(0), "CONTENTS OF HELP");
  for (const HelpContextEntry& c : kHelpContextTable) {
    std::string first = HelpText(c.line);
    EXPECT_FALSE(first.empty()) << c.line << " " << c.where;
    EXPECT_NE(static_cast<unsigned char>(first[0]), 0x0C) << c.line;
  }
  // Each topic ends with its page end before the next one starts.
  EXPECT_EQ(std::string(HelpText(16)), "\f");
  EXPECT_EQ(std::string(HelpText(1395)), "\f");
  Help(he_off);
}

}  // namespace

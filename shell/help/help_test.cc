// Tests of the help viewer: reading odd help files, drawing pages, links
// and form feeds, browsing with keys and the mouse, the help menu and the
// modes.  Key bytes go through the real decoder; the help file is a small
// fixture of the test's own unless a test says otherwise.
#include "shell/help/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/services.h"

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

TEST_F(HelpTest, RandomFilesAndRandomBrowsingNeverFault) {
  std::mt19937 rng(1396);
  const std::vector<std::string> keys = {kUp, kDown, kPgUp, kPgDn, kEnter, kCtrlUp, kCtrlDown,
                                         "x", MouseClick(kInnerX + 3, kInnerY + 7),
                                         MouseRight(kInnerX + 1, kInnerY + 1)};
  for (int round = 0; round < 30; round++) {
    // Lines of random length and bytes, with page ends and blank lines.
    std::string bytes;
    int lines = static_cast<int>(rng() % 1600);
    for (int k = 0; k < lines; k++) {
      int kind = static_cast<int>(rng() % 10);
      if (kind == 0) bytes += "\f";
      if (kind > 1)
        for (int n = static_cast<int>(rng() % 120); n > 0; n--) bytes += static_cast<char>(rng() % 256);
      bytes += "\n";
    }
    InitHelp();
    Write(bytes);
    helpp.status = 2;
    std::string script;
    for (int n = 0; n < 40; n++) script += keys[rng() % keys.size()];
    Keys(script + kF1);
    DoHelp(static_cast<int>(rng() % kHelpFileLines));
    EXPECT_GE(HelpY, 0) << round;
    EXPECT_LE(HelpY, kHelpFileLines) << round;
    EXPECT_LE(HelpLinesRead(), kHelpFileLines + 1) << round;
    EXPECT_TRUE(InputIdle()) << round;
    Help(he_off);
  }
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

// A window overlaps the help window when it reaches into the help
// window's frame: touching the column or row just before the frame is not
// enough, touching the frame's first column or row is.
TEST_F(HelpTest, AWindowOverlapsFromTheFramesFirstColumnAndRow) {
  WriteNumbered();
  EXPECT_FALSE(HelpOverlap(0, 0, 80, 25)) << "no help on screen";
  OpenHelp();
  ASSERT_NE(helpp.w.width, 0);
  struct Case {
    int x, y, width, height;
    bool overlaps;
  };
  const Case cases[] = {
      {0, 0, kHelpFrameX, 25, false},      // ends just left of the frame
      {0, 0, kHelpFrameX + 1, 25, true},   // takes the frame's first column
      {0, 0, 80, kHelpFrameY, false},      // ends just above the frame
      {0, 0, 80, kHelpFrameY + 1, true},   // takes the frame's first row
      {70, 20, 5, 3, true},                // inside
  };
  for (const Case& c : cases)
    EXPECT_EQ(HelpOverlap(c.x, c.y, c.width, c.height) == yes, c.overlaps)
        << c.x << "," << c.y << " " << c.width << "x" << c.height;
  CloseHelp();
}

TEST_F(HelpTest, AFileThatCannotBeReadCountsAsMissing) {
  WriteNumbered();
  sys.read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  Keys("x");
  Help(he_overtheshoulder);
  SysCallsReset();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("I couldn't find the help file:"), std::string::npos) << waits[0];
  EXPECT_EQ(HelpLinesRead(), 0);
  Help(he_off);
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

TEST_F(BuiltHelpFileTest, AFolderOfThatNameInTheCurrentDirectoryIsPassedOver) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char dir[] = "/tmp/zub-help-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  ASSERT_EQ(mkdir(kHelpFileName, 0700), 0);
  HelpContext(1);
  Help(he_overtheshoulder);
  EXPECT_EQ(HelpLinesRead(), kHelpFileLines);
  Help(he_off);
  rmdir(kHelpFileName);
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
}

// ---- F1 in each situation that sets a context ----------------------------------

// The first row of the help window at each wait while browsing.
std::vector<std::string> browsed_first_rows;
void RecordBrowsedRow() {
  if (helpp.status == 2 && helpp.w.width != 0) browsed_first_rows.push_back(HelpRowText(0));
}

// Chunks of keys as the program gets them, a few ticks apart; kIdle stands
// for the time after which the screen saver starts.
const std::string kIdle = "<idle>";
void ScriptWithIdle(const std::vector<std::string>& chunks) {
  uint32_t at = TickCount();
  for (const std::string& c : chunks) {
    at += c == kIdle ? kSaverIdleTicks + 50 : 4;
    if (c != kIdle) InputScheduleFeed(at, c.c_str());
  }
}

class HelpSituationTest : public ShellFileTest {
 public:
  // For the cases' preparations.
  using ShellFileTest::AddEntry;
  using ShellFileTest::MakeTextItem;
  using ShellFileTest::Reenter;

 protected:
  void SetUp() override {
    ShellFileTest::SetUp();
    browsed_first_rows.clear();
    DialogueWaitHook = RecordBrowsedRow;
  }
  void TearDown() override {
    DialogueWaitHook = nullptr;
    ShellFileTest::TearDown();
  }
};

// F1 and S: help with this situation; then Esc leaves help.
const std::vector<std::string> kHelpHere = {kF1, "s", kEsc};
const std::vector<std::string> kLeaveRoot = {kEsc, "y"};
const std::string kTab = "\t";

std::vector<std::string> Keys3(std::vector<std::string> before, const std::vector<std::string>& help,
                               const std::vector<std::string>& after) {
  before.insert(before.end(), help.begin(), help.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

TEST_F(HelpSituationTest, F1ShowsTheTopicOfEachSituation) {
  struct Case {
    const char* situation;
    std::function<void(HelpSituationTest*)> prepare;  // items and files it needs
    std::vector<std::string> keys;                     // the whole run, ending the loop
    const char* first_line;                            // of the topic shown
    std::function<void()> run = RunMainLoop;
  };
  auto with_document = [](HelpSituationTest* t) {
    t->AddEntry("Letter", t->MakeTextItem(document, {"Dear Sir,"}));
    t->Reenter();
  };
  const std::vector<Case> cases = {
      {"an empty first menu", nullptr, Keys3({}, kHelpHere, kLeaveRoot), "WELCOME TO ZUB"},
      {"walking the menus", with_document, Keys3({}, kHelpHere, kLeaveRoot), "WALKING THE MENUS"},
      {"the kind question, on Document", nullptr, Keys3({kIns}, kHelpHere, {kEsc, kEsc, "y"}),
       "A DOCUMENT"},
      {"the kind question, on Sub-menu", nullptr, Keys3({kIns, kTab}, kHelpHere, {kEsc, kEsc, "y"}),
       "WHAT KIND OF ITEM?  SUB-MENU"},
      {"the kind question, on Address", nullptr,
       Keys3({kIns, kTab + kTab}, kHelpHere, {kEsc, kEsc, "y"}), "AN ADDRESS CARD"},
      {"the kind question, on Program", nullptr,
       Keys3({kIns, kTab + kTab + kTab}, kHelpHere, {kEsc, kEsc, "y"}), "A PROGRAM"},
      {"naming a new item", nullptr, Keys3({kIns, "d"}, kHelpHere, {kEnter, kEsc, "y"}),
       "THE NAME OF THE NEW ITEM"},
      {"inside a new sub-menu", nullptr,
       Keys3({kIns, "s", "Sub", kEnter}, kHelpHere, {kEsc, kEsc, "y"}), "A NEW, EMPTY SUB-MENU"},
      {"the editor", with_document, Keys3({kEnter}, kHelpHere, {kEsc, kEsc, "y"}), "THE EDITOR"},
      {"an address card", [](HelpSituationTest* t) {
         t->AddEntry("Smith", t->MakeTextItem(address, {"J. Smith", "", "", "", "", ""}));
         t->Reenter();
       },
       Keys3({kEnter}, kHelpHere, {kEsc, kEsc, "y"}), "THE EDITOR"},
      {"F6 on an item that is no program", with_document,
       Keys3({kF6}, kHelpHere, {"x", kEsc, "y"}), "PROGRAMS: COMMANDS TO RUN"},
      {"an entry whose item is gone", [](HelpSituationTest* t) {
         handle gone = t->MakeTextItem(document, {"a"});
         t->AddEntry("Gone", gone);
         delete_object(gone);
         t->Reenter();
       },
       Keys3({kEnter}, kHelpHere, {"n", kEsc, "y"}), "THAT OBJECT HAS BEEN DELETED"},
      {"deleting a sub-menu that holds items", nullptr,
       Keys3({kIns, "s", "Sub", kEnter, kIns, "d", "Doc", kEnter, "text", kEsc, kEsc, kDel, "y"},
             kHelpHere, {kEsc, kEsc, "y"}),
       "THE SUB-MENU IS NOT EMPTY"},
      {"a disk error", [](HelpSituationTest* t) {
         t->AddEntry("Run", t->MakeTextItem(batch_file, {"echo hi"}));
         t->Reenter();
         mkdir("BATCH.BAT", 0700);  // the batch file cannot be written
         StartedByTheLauncher();    // it is written only for the launcher
       },
       Keys3({kEnter}, kHelpHere, {"x", kEsc, "y"}), "DISK ERROR"},
      {"the screen saver", nullptr, {kIdle, kF1, kEsc, kEsc, "y"}, "THE SCREEN SAVER"},
      {"corrupted data", nullptr, Keys3({}, kHelpHere, {"x"}), "CORRUPTED DATA",
       [] { DiskAssert(0, "TEST", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    TearDown();
    SetUp();
    if (c.prepare) c.prepare(this);
    ScriptWithIdle(c.keys);
    c.run();
    ASSERT_FALSE(browsed_first_rows.empty()) << "help was never browsed";
    EXPECT_EQ(browsed_first_rows.front(), c.first_line);
    EXPECT_EQ(helpp.status, 0);
    EXPECT_TRUE(InputIdle());
  }
}

TEST_F(HelpSituationTest, PermanentHelpFollowsTheSituationAsTheUserWorks) {
  // Each wait of a dialogue with the help window's first row.
  static std::vector<std::string> shown;
  shown.clear();
  DialogueWaitHook = [] {
    if (helpp.w.width != 0) shown.push_back(HelpRowText(0));
  };
  AddEntry("Letter", MakeTextItem(document, {"Dear Sir,"}));
  Reenter();
  // P: permanent help on; Ins: the kind question (on Document, then on
  // Sub-menu); Esc back; F1 P: off again.
  ScriptWithIdle({kF1, "p", kIns, kTab, kEsc, kF1, "p", kEsc, "y"});
  RunMainLoop();
  auto saw = [&](const std::string& text) {
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  };
  EXPECT_TRUE(saw("A DOCUMENT"));
  EXPECT_TRUE(saw("WHAT KIND OF ITEM?  SUB-MENU"));
  EXPECT_TRUE(saw("WALKING THE MENUS"));
  EXPECT_EQ(helpp.status, 0);
  EXPECT_EQ(helpp.w.width, 0);
}

}  // namespace

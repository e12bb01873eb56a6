// Choice lists, questions and messages: key bytes through the real decoder
// into the dialogues; the answer, the help context, the prompt line and the
// screen of the open dialogue (caught just before it waits) are checked.
#include "shell/screen/io_prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/input.h"
#include "shell/screen/help_services.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/services.h"
#include "store/test_block.h"

namespace {

const std::string kEnter = "\r", kEsc = "\x1b", kUp = "\x1b[A", kDown = "\x1b[B";
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kF1 = "\x1bOP", kCtrlY = "\x19";

const AttrLegend kLegend = {{'w', 0x1C}, {'s', 0x3C}, {'f', 0x1F}, {'p', 0x70}, {'.', 0x07}};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Screens of the dialogue, caught each time it waits for a key.
std::vector<std::vector<screen_cell>> caught;
void Catch() { caught.push_back(SaveCells()); }

class PromptTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    caught.clear();
    DialogueWaitHook = Catch;
  }
  void TearDown() override {
    DialogueWaitHook = nullptr;
    UiTest::TearDown();
  }
  // Put a caught screen back, to look at it with the screen helpers.
  static void Show(size_t i) {
    ASSERT_LT(i, caught.size());
    std::memcpy(video_memory, caught[i].data(), sizeof(screen_cell) * caught[i].size());
  }
};

TEST_F(PromptTest, RetryIgnoreAbortLiesOnOneRowWithHotLetters) {
  struct Case {
    std::string keys;
    int answer;
  };
  const Case cases[] = {
      {"i", 1}, {"A", 2}, {"r", 0},                       // unique letters choose at once
      {kUp + kDown + kEnter, 0},                          // Up and Down do nothing
      {kLeft + kEnter, 2},                                // Left from Retry wraps to Abort
      {kRight + " " + "\t" + kEnter, 0},                  // three steps forward around
      {kEsc, -1},
      {"x" + kEnter, 0},                                  // no match: nothing happens
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(GetEnum("Disk error", "Retry/Ignore/Abort", 0), c.answer) << c.keys;
    EXPECT_TRUE(InputIdle());
  }
  Show(0);
  // Window at (23, 6), inner width max(10, 18 + 2*3 + 1) = 25.
  EXPECT_TRUE(ScreenShows(23, 6, {"█" + Repeat("▀", 27) + "█", "█ Disk error" + std::string(16, ' ') + "█",
                                 "█  Retry   Ignore   Abort   █", "█" + Repeat("▄", 27) + "█"}));
  EXPECT_TRUE(AttrsShow(25, 7, {"ffffffffffw"}, kLegend));
  EXPECT_TRUE(AttrsShow(25, 8, {"sssssssw"}, kLegend));  // the bar on Retry
  EXPECT_TRUE(ScreenShows(0, 0, {"Use <UP>/<DOWN>/<LEFT>/<RIGHT> + <ENTER>, or the mouse, or the letter"}));
  // Afterwards the window is gone and the prompt line is the one before.
  EXPECT_EQ(current_ps, &blank_prompt);
}

TEST_F(PromptTest, ALongAlternativeIsShownWhole) {
  // "/Bring its items here" is 21 characters with its "/": all of it shows.
  Keys(kEsc);
  EXPECT_EQ(GetEnum("The directory is not empty. Shall we:", "Leave it/Bring its items here", 1362, 1362), -1);
  Show(0);
  EXPECT_TRUE(ScreenShows(25, 8, {" Leave it   Bring its items here "}));
}

TEST_F(PromptTest, SharedLetterMovesTheBarAndEnterChooses) {
  OpenWindow(10, 5, 20, 4);
  enum_item items[] = {{"Save", 0, 0}, {"Select", 0, 0}, {"Quit", 0, 0}, {"", 0, 0}};
  GetEnumOptions opt = {1, 0, 0};
  Keys("s" + kEnter);  // Save -> Select
  EXPECT_EQ(GetEnumerated(&opt, items), 1);
  Keys("ss" + kEnter);  // Save -> Select -> Save
  EXPECT_EQ(GetEnumerated(&opt, items), 0);
  Keys("q");
  EXPECT_EQ(GetEnumerated(&opt, items), 2);
}

TEST_F(PromptTest, DownAndUpGoByRowsAndWrap) {
  OpenWindow(10, 5, 30, 4);
  enum_item items[] = {{"A1", 0, 0}, {"/A2", 0, 0}, {"B1", 0, 0}, {"/B2", 0, 0},
                       {"\nC1", 0, 0}, {"", 0, 0}};
  GetEnumOptions opt = {1, 0, 1};  // starts on A2
  struct Case {
    std::string keys;
    int answer;
  };
  const Case cases[] = {{kDown + kEnter, 2}, {kDown + kDown + kEnter, 4},
                        {kDown + kDown + kDown + kEnter, 0}, {kUp + kEnter, 0},
                        {kUp + kUp + kEnter, 4},
                        {kRight + kRight + kEnter, 3}};
  for (const Case& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(GetEnumerated(&opt, items), c.answer) << c.keys;
  }
  // C1 stands one row lower than its place because of its newline.
  EXPECT_TRUE(ScreenShows(13, 6, {"A1   A2", "B1   B2", "       ", "C1"}));
}

TEST_F(PromptTest, F1ChoosesAFirstAlternativeWithThatKeyElseCallsHelp) {
  OpenWindow(10, 5, 30, 4);
  enum_item help_menu[] = {{"S)ituation", static_cast<uint8_t>(key_f1), 0}, {"B)asic", ' ', 0},
                           {"", 0, 0}};
  GetEnumOptions opt = {1, 0, 1};
  Keys(kF1);
  EXPECT_EQ(GetEnumerated(&opt, help_menu), 0);
  enum_item plain[] = {{"One", 0, 0}, {"Two", 0, 0}, {"", 0, 0}};
  // F1 opens the help menu, whose P leaves the help window on screen.
  Keys(kF1 + "P" + kEnter);
  EXPECT_EQ(GetEnumerated(&opt, plain), 1);
  EXPECT_EQ(helpp.status, 1);
  Help(he_off);
}

// A character typed beyond ASCII chooses by its letter only: c cedilla
// (0x87, the mouse press's code) and the sign 0xBB (F1's code) neither
// cancel nor choose the F1 alternative; an accented first letter answers
// in either case.
TEST_F(PromptTest, CharactersBeyondAsciiAreLettersNotKeys) {
  OpenWindow(10, 5, 30, 4);
  enum_item help_menu[] = {{"S)ituation", static_cast<uint8_t>(key_f1), 0},
                           {"\x8E" "rger", 0, 0}, {"Basic", 0, 0}, {"", 0, 0}};
  GetEnumOptions opt = {1, 0, 1};
  Keys("\u00E7\u2557\u00E4");  // c cedilla, the sign 0xBB, a umlaut
  EXPECT_EQ(GetEnumerated(&opt, help_menu), 1);
  EXPECT_EQ(helpp.status, 0);  // no help window either
  EXPECT_TRUE(InputIdle());
}

TEST_F(PromptTest, ChosenAlternativesHelpContextIsInForce) {
  Keys("p");
  EXPECT_EQ(GetItemType(), batch_file);
  EXPECT_EQ(helpp.context, 1304);
  Keys("d");
  EXPECT_EQ(GetItemType(), document);
  EXPECT_EQ(helpp.context, 1283);
  Keys(kEsc);
  EXPECT_EQ(GetItemType(), unallocated);
}

TEST_F(PromptTest, MouseOnAnAlternativeChoosesElsewhereCancels) {
  OpenWindow(10, 5, 30, 3);  // inner area from column 12, row 6
  enum_item items[] = {{"One", 0, 0}, {"/Two", 0, 0}, {"/Six", 0, 0}, {"", 0, 0}};
  GetEnumOptions opt = {1, 1, 0};  // bars at columns 12, 18, 24 of row 7
  struct Case {
    std::string mouse;
    int answer;
  };
  const Case cases[] = {
      {MouseClick(25, 7), 2},
      {MouseClick(23, 7), 1},   // the bar's last cell counts (bar x + len)
      {MousePress(13, 7) + MouseRelease(13, 7), 0},
      {MouseClick(35, 8), -1},  // a blank part of the window
      {MouseClick(70, 20), -1},  // outside
  };
  for (const Case& c : cases) {
    InputScheduleFeed(TickCount() + 2, c.mouse.c_str());
    EXPECT_EQ(GetEnumerated(&opt, items), c.answer);
  }
  InputScheduleFeed(TickCount() + 2, MouseClick(25, 7).c_str());
  GetEnumerated(&opt, items);
  EXPECT_TRUE(AttrsShow(23, 7, {"wsssssw"}, kLegend));  // the chosen bar stays coloured
}

TEST_F(PromptTest, ErrorWindowSitsClearOfHelpAndRestoresTheContext) {
  HelpContext(77);
  for (const bool help_on : {false, true}) {
    caught.clear();
    if (help_on) Help(he_overtheshoulder);
    Keys("x");
    Error("Disk full", 1047);
    Show(0);
    int row = help_on ? 7 : 15;
    // Inner width 13 at column 38 - 13/2 = 32; the text, then " ( )".
    EXPECT_TRUE(ScreenShows(32, row, {"█" + Repeat("▀", 15) + "█", "█ Disk full ( ) █"}));
    EXPECT_EQ(helpp.context, 77);
    EXPECT_TRUE(InputIdle());
  }
  Help(he_off);
}

TEST_F(PromptTest, Error3HeightFollowsTheLastNonEmptyLine) {
  struct Case {
    const char* b;
    const char* c;
    int height;
  };
  const Case cases[] = {{"", "", 3}, {"two", "", 4}, {"", "three", 5}};
  for (const Case& c : cases) {
    caught.clear();
    Keys("x");
    Error3("one", c.b, c.c);
    Show(0);
    int last = 4 + c.height - 1;  // inner rows start at row 4
    EXPECT_TRUE(ScreenShows(22, last, {"Hit a key: ( )     (<F1> = Help)"})) << c.height;
    EXPECT_TRUE(ScreenShows(20, last + 1, {"█▄▄▄"})) << c.height;
  }
}

TEST_F(PromptTest, WaitForKeypressShowsHelpOnF1AndSwallowsTheKey) {
  Keys(kF1 + "P" + "q");
  WaitForKeypress(0, 0);
  EXPECT_EQ(helpp.status, 1);  // the help menu's P was taken there
  EXPECT_TRUE(InputIdle());
  Help(he_off);
}

TEST_F(PromptTest, ReplaceQuestionStoresBothTermsAndAnEmptyTermCancels) {
  std::strcpy(search_term, "old");
  std::strcpy(replace_term, "rep");
  ReplaceStatus = replace_all;
  Keys(kCtrlY + kEnter);  // an empty search term counts as Esc
  InputReplace();
  EXPECT_EQ(EditSearchOpt.response, key_esc);
  EXPECT_STREQ(search_term, "old");
  EXPECT_STREQ(replace_term, "rep");
  EXPECT_EQ(ReplaceStatus, do_replace);
  EXPECT_EQ(helpp.context, 417);
  Keys(kCtrlY + "cat" + kEnter + kCtrlY + "dog" + kEnter);
  InputReplace();
  EXPECT_STREQ(search_term, "cat");
  EXPECT_STREQ(replace_term, "dog");
  EXPECT_EQ(wi_idx, 0);
}

TEST_F(PromptTest, SearchQuestionKeepsTheTermOnEsc) {
  std::strcpy(search_term, "old");
  Keys("new" + kEsc);
  InputSearch();
  EXPECT_STREQ(search_term, "old");
  Keys("new" + kEnter);
  InputSearch();
  EXPECT_STREQ(search_term, "newold");
  EXPECT_EQ(helpp.context, 518);
  EXPECT_EQ(wi_idx, 0);
}

TEST_F(PromptTest, SureWantToDeleteOnlyYesDeletes) {
  struct Case {
    std::string keys;
    boolean answer;
  };
  const Case cases[] = {{"y", yes}, {"n", no}, {kEsc, no}, {kRight + kEnter, no}, {kEnter, yes}};
  for (const Case& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(SureWantToDelete("Letters"), c.answer) << c.keys;
  }
  Show(0);
  EXPECT_TRUE(ScreenShows(25, 7, {"Are you sure you want to", "delete Letters?", " Yes: Delete   No: Keep it"}));
  EXPECT_TRUE(AttrsShow(25, 8, {"fffffffwwwwwwww"}, kLegend));
}

// A click on the prompt line's text beside its key groups ("Use ") says
// nothing about the dialogue; it must not act where the click before it
// was, here on "Yes: Delete".
TEST_F(PromptTest, ClickOnThePromptTextBesideTheKeysDoesNotAnswer) {
  InputScheduleFeed(TickCount() + 2, MouseClick(27, 9).c_str());
  ASSERT_EQ(SureWantToDelete("Letters"), yes);
  ASSERT_EQ(mouse.place, mo_window);
  for (int col : {0, 2}) {
    SCOPED_TRACE(col);
    InputScheduleFeed(TickCount() + 2, (MouseClick(col, 0) + "n").c_str());
    EXPECT_EQ(SureWantToDelete("Letters"), no);
  }
}

// A message nobody answers in a test (here an unexpected consistency
// report) ends that test with the screen that asked, by an exception the
// test framework catches: the tests after it still run.
TEST_F(UiTest, AnUnansweredReportEndsOnlyItsOwnTest) {
  test_ob = handle{3, 7};
  EXPECT_THROW(DiskAssert(0, "TEST", 77), std::runtime_error);
}

}  // namespace

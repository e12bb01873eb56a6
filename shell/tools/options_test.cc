// In-process UI tests of the options screen and the colour picker: key
// bytes through the real decoder, the 80x25 video memory read back, and the
// header read back from the data file after it is closed and opened again.
#include "shell/tools/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/file_menu.h"

namespace {

const std::string kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kCtrlA = "\x01", kCtrlF = "\x06";

// The options window's inner origin, and the picker's.
constexpr int kOptX = 12, kOptY = 4;
constexpr int kPickX = 33, kPickY = 6;

class OptionsTest : public ShellFileTest {
 protected:
  // The screens shown each time a choice list waits for a key.
  static std::vector<std::vector<screen_cell>>* waits;
  std::vector<std::vector<screen_cell>> shown;
  void SetUp() override {
    ShellFileTest::SetUp();
    waits = &shown;
    DialogueWaitHook = [] { waits->push_back(SaveCells()); };
  }
  void TearDown() override {
    DialogueWaitHook = nullptr;
    ShellFileTest::TearDown();
  }
  // Runs the options screen on the keys; the caller ends them with Esc.
  void RunOptions(const std::vector<std::string>& keys) {
    Script(keys);
    Options();
  }
  // The data file closed and opened again, as by a new start.
  void OnScreen(const std::vector<screen_cell>& cells) {
    for (size_t i = 0; i < cells.size(); i++) screen[i] = cells[i];
  }
  void Restart() {
    CloseFile();
    InitFile("ZUB.ZUB");
  }
};
std::vector<std::vector<screen_cell>>* OptionsTest::waits = nullptr;

TEST_F(OptionsTest, ScreenShowsTheLabelsAndTheFourteenSettings) {
  RunOptions({kEsc});
  ASSERT_EQ(shown.size(), 1u);
  OnScreen(shown[0]);
  EXPECT_TRUE(ScreenShows(kOptX, kOptY,
                          {"Select something", "to change:", "", "Colours:",
                           "  Editor       Selected Text",
                           "  Menu         Selected Item",
                           "  Windows      Selected Altern.",
                           "  Help         Found Text",
                           "  Field Name   Prompt",
                           "  Pulldown Menu   Pulldown Selected",
                           "",
                           "Other options:",
                           "  Menu Window Height",
                           "  Screen Saver Type",
                           "",
                           "Hit <ESC> when finished"}))
      << ScreenDump();
  // Labels in fieldname, the bar on "Editor" in the choice colour.
  EXPECT_TRUE(AttrsShow(kOptX, kOptY, {"ffffffffffffffff"}, {{'f', Header.fieldname}}));
  EXPECT_TRUE(AttrsShow(kOptX + 1, kOptY + 4, {"bbbbbbbbbbbbw"},
                        {{'b', Header.enum_selected}, {'w', Header.window}}));
}

TEST_F(OptionsTest, PickerArrowsWrapAndEnterReturnsTheCandidate) {
  struct Case {
    uint8_t attr;
    std::vector<std::string> keys;
    uint8_t want;
  };
  const Case cases[] = {
      {0x0E, {kUp, kEnter}, 0x7E},            // background 0 up to 7
      {0x7E, {kDown, kEnter}, 0x0E},          // background 7 down to 0
      {0x1F, {kRight, kEnter}, 0x10},         // foreground 15 right to 0
      {0x10, {kLeft, kEnter}, 0x1F},          // foreground 0 left to 15
      {0x9E, {kEnter}, 0x1E},                 // a blink bit is no background
      {0x1E, {kRight, kDown, kEsc}, 0x1E},    // Esc keeps the colour
      {0x1E, {"x", kF3, kEnter}, 0x1E},       // other keys do nothing
  };
  for (const Case& c : cases) {
    Script(c.keys);
    EXPECT_EQ(ChooseAttribute(c.attr, "/Test"), c.want) << std::hex << int(c.attr);
    EXPECT_EQ(wi_idx, 1);
  }
}

TEST_F(OptionsTest, PickerShowsTheTableTheCandidateAndItsCode) {
  Script({kRight, kEnter});
  EXPECT_EQ(ChooseAttribute(0x1C, "/Selected Item"), 0x1D);
  ASSERT_EQ(shown.size(), 2u);
  OnScreen(shown[1]);  // after Right: foreground 13 on background 1
  // Eight rows of sixteen squares, each in its own colour; the candidate
  // marked with a star in white on its background.
  for (int b = 0; b < 8; b++) {
    std::string row, attrs;
    AttrLegend legend;
    for (int f = 0; f < 16; f++) {
      bool star = b == 1 && f == 13;
      row += star ? "*" : "\u25A0";
      char key = static_cast<char>('A' + f);
      attrs += key;
      legend[key] = static_cast<uint8_t>(star ? b * 16 + 15 : b * 16 + f);
    }
    EXPECT_TRUE(ScreenShows(kPickX, kPickY + b, {row})) << ScreenDump();
    EXPECT_TRUE(AttrsShow(kPickX, kPickY + b, {attrs}, legend)) << b;
  }
  // The code in grey, the name without its slash in the candidate colour.
  EXPECT_TRUE(ScreenShows(kPickX, kPickY + 8, {"0x1D Selected It"}));
  EXPECT_TRUE(AttrsShow(kPickX, kPickY + 8, {"gggg?ccccccccccc"},
                        {{'g', 0x07}, {'c', 0x1D}}));
  EXPECT_EQ(CursorCol(), kPickX + 13);
  EXPECT_EQ(CursorRow(), kPickY + 1);
}

TEST_F(OptionsTest, PickerClickOnTheTableChoosesThatCell) {
  // The cell of foreground 5, background 3, then a click outside (ignored).
  Script({MouseClick(kPickX + 5, kPickY + 3)});
  EXPECT_EQ(ChooseAttribute(0x1E, "Menu"), 0x35);
  Script({MouseClick(kPickX + 20, kPickY + 3), MouseClick(kPickX + 2, kPickY + 8), kEnter});
  EXPECT_EQ(ChooseAttribute(0x1E, "Menu"), 0x1E);
  // Just right of the last column and just below the last row are outside.
  Script({MouseClick(kPickX + 16, kPickY + 3), MouseClick(kPickX + 4, kPickY + 8), kEnter});
  EXPECT_EQ(ChooseAttribute(0x1E, "Menu"), 0x1E);
  // The last column and the last row are inside.
  Script({MouseClick(kPickX + 15, kPickY + 7)});
  EXPECT_EQ(ChooseAttribute(0x1E, "Menu"), 0x7F);
}

TEST_F(OptionsTest, PickerCodeShowsEveryHexDigit) {
  struct Case {
    uint8_t attr;
    const char* code;
  };
  const Case cases[] = {{0x09, "0x09"}, {0x1A, "0x1A"}, {0x7F, "0x7F"}, {0x50, "0x50"}};
  for (const Case& c : cases) {
    shown.clear();
    Script({kEsc});
    ChooseAttribute(c.attr, "/X");
    ASSERT_EQ(shown.size(), 1u);
    OnScreen(shown[0]);
    EXPECT_TRUE(ScreenShows(kPickX, kPickY + 8, {c.code})) << ScreenDump();
  }
}

TEST_F(OptionsTest, ColourChangeShowsAtOnceAndSurvivesARestart) {
  uint8_t old_window = Header.window;  // 0x1C in the colour set
  // Down twice to "Windows", the picker, one colour right, Enter; then the
  // list again, Esc.
  RunOptions({kDown, kDown, kEnter, kRight, kEnter, kEsc});
  uint8_t want = static_cast<uint8_t>((old_window & 0xF0) | ((old_window + 1) & 0x0F));
  EXPECT_EQ(Header.window, want);
  // A wait per key: the list three times, the picker twice, the list.
  ASSERT_EQ(shown.size(), 6u);
  // The second round: the frame and the list in the new colour, the bar on
  // the alternative just changed.
  OnScreen(shown[5]);
  EXPECT_TRUE(AttrsShow(kOptX - 2, kOptY - 1, {"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
                        {{'w', want}}))
      << AttrDump(kOptX - 2, kOptY - 1, 45, 1);
  EXPECT_TRUE(AttrsShow(kOptX + 1, kOptY + 6, {"bbbbbbbbbbbbw"},
                        {{'b', Header.enum_selected}, {'w', want}}));
  Restart();
  EXPECT_EQ(Header.window, want);
}

TEST_F(OptionsTest, ControlKeysChooseTheSettingOfTheirNumber) {
  uint8_t selected = Header.menu_selected;  // setting 6
  uint8_t menu = Header.menu;               // setting 1
  RunOptions({kCtrlF, kRight, kEnter, kCtrlA, kDown, kEnter, kEsc});
  EXPECT_EQ(Header.menu_selected, (selected & 0xF0) | ((selected + 1) & 0x0F));
  EXPECT_EQ(Header.menu, (((menu >> 4) + 1) % 8) << 4 | (menu & 0x0F));
}

TEST(MenuHeightText, OnlyNumbersFromFiveToEighteenStand) {
  struct Case {
    const char* text;
    int height;
  };
  const Case cases[] = {{"18", 18}, {"5", 5}, {" 7 ", 7}, {"4", 12}, {"19", 12}, {"0", 12},
                        {"261", 12}, {"", 12}, {"abc", 12}, {"8x", 12}, {"-6", 12}};
  for (const Case& c : cases) EXPECT_EQ(MenuHeightFromText(c.text), c.height) << c.text;
}

TEST_F(OptionsTest, MenuHeightTypedInItsFieldIsStoredOrRefused) {
  struct Case {
    std::string typed;
    int height;
  };
  const Case cases[] = {{"18", 18}, {"4", 12}, {"19", 12}, {"7", 7}, {"", 12}};
  const std::string kDel = "\x1b[3~";
  for (const Case& c : cases) {
    Header.menu_height = 9;
    // Ctrl+L chooses the height at once; the field holds "9".
    RunOptions({"\x0c", kDel + c.typed, kEnter, kEsc});
    EXPECT_EQ(Header.menu_height, c.height) << c.typed;
  }
  // Esc in the field keeps the height.
  Header.menu_height = 9;
  RunOptions({"\x0c", kDel + "15", kEsc, kEsc});
  EXPECT_EQ(Header.menu_height, 9);
  Header.menu_height = 16;
  RunOptions({"\x0c", kEnter, kEsc});
  EXPECT_EQ(Header.menu_height, 16) << "the field starts with the current height";
  Restart();
  EXPECT_EQ(Header.menu_height, 16);
}

TEST_F(OptionsTest, SaverKindIsChosenFromItsListAndEscKeepsIt) {
  // Up from "Editor" wraps to "Screen Saver Type".
  RunOptions({kUp, kEnter, "4", kEsc});
  EXPECT_EQ(Header.saver_bias, 3);
  ASSERT_GE(shown.size(), 3u);
  OnScreen(shown[2]);  // the list twice (before and after Up), the saver list
  EXPECT_TRUE(ScreenShows(25, 7, {"Bias the screen-saver toward:",
                                  " Black   Dark Colours   All Colours   (Saver Off)"}))
      << ScreenDump();
  RunOptions({kUp, kEnter, kEsc, kEsc});
  EXPECT_EQ(Header.saver_bias, 3);
  RunOptions({kUp, kEnter, kLeft, kLeft, kEnter, kEsc});
  EXPECT_EQ(Header.saver_bias, 1);
  Restart();
  EXPECT_EQ(Header.saver_bias, 1);
  // The first choice can be picked as well as the others.
  RunOptions({kUp, kEnter, "1", kEsc});
  EXPECT_EQ(Header.saver_bias, 0);
}

TEST_F(OptionsTest, DoOptionsOpensTheMenuWindowAgainWithTheNewHeight) {
  const std::string kDel = "\x1b[3~";
  Script({"\x0c", kDel + kDel + "8", kEnter, kEsc});
  DoOptions();
  EXPECT_EQ(Header.menu_height, 8);
  EXPECT_EQ(wi_idx, 1);
  EXPECT_EQ(wind->x, kMenuInnerX);
  EXPECT_EQ(wind->y, kMenuInnerY);
  EXPECT_EQ(wind->width, kMenuWidth);
  EXPECT_EQ(wind->height, 8);
  // The frame's bottom row under row 8; below it the screen's own blank.
  EXPECT_TRUE(ScreenShows(kMenuInnerX - 2, kMenuInnerY + 8, {"\u2588\u2584\u2584\u2584"}))
      << ScreenDump();
  EXPECT_TRUE(ScreenShows(kMenuInnerX - 2, kMenuInnerY + 9, {"    "})) << ScreenDump();
  EXPECT_TRUE(ScreenShows(kMenuInnerX + 8, kMenuInnerY, {"ESC = Leave Zub"})) << ScreenDump();
}

}  // namespace

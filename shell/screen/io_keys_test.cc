// GetKey in process: key bytes as terminals send them go through the real
// decoder into GetKey; mouse reports and the virtual clock drive clicks,
// presses, drags and the screen saver.
#include "shell/screen/io_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/help_services.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_ui.h"
#include "shell/screen/key_services.h"
#include "store/disk.h"

namespace {

class GetKeyTest : public UiTest {};

struct CodeCase {
  const char* name;   // the key
  const char* bytes;  // what the terminal sends
  int code;           // what GetKey returns
};

const CodeCase kCodeCases[] = {
    {"Up", "\x1b[A", key_up},
    {"Down keypad", "\x1bOB", key_down},
    {"Left", "\x1b[D", key_left},
    {"Right", "\x1b[C", key_right},
    {"Home", "\x1b[1~", key_home},
    {"End", "\x1b[4~", key_end},
    {"PgUp", "\x1b[5~", key_pgup},
    {"PgDn", "\x1b[6~", key_pgdn},
    {"Ins", "\x1b[2~", key_ins},
    {"Del", "\x1b[3~", key_del},
    {"Shift+Ins", "\x1b[2;2~", key_shift_ins},
    {"Shift+Del", "\x1b[3;2~", key_shift_del},
    {"F1", "\x1bOP", key_f1},
    {"F2", "\x1bOQ", key_f2},
    {"F6", "\x1b[17~", key_f6},
    {"F10", "\x1b[21~", 196},
    {"Shift+F1 collides with Shift+Ins", "\x1b[1;2P", 212},
    {"Shift+F2 collides with Shift+Del", "\x1b[1;2Q", 213},
    {"Ctrl+Up", "\x1b[1;5A", key_ctrl_up},
    {"Ctrl+Down", "\x1b[1;5B", key_ctrl_down},
    {"Ctrl+Left", "\x1b[1;5D", key_ctrl_left},
    {"Ctrl+Right", "\x1b[1;5C", key_ctrl_right},
    {"Ctrl+Home", "\x1b[1;5H", key_ctrl_home},
    {"Ctrl+End", "\x1b[1;5F", key_ctrl_end},
    {"Ctrl+PgUp", "\x1b[5;5~", key_ctrl_pgup},
    {"Ctrl+PgDn", "\x1b[6;5~", key_ctrl_pgdn},
    {"Ctrl+Ins", "\x1b[2;5~", key_ctrl_ins},
    {"Shift+Tab", "\x1b[Z", key_shift_tab},
    {"Alt+W collides with Ctrl+Down's low byte", "\x1bw", 145},
    {"Alt+E collides with Ctrl+Ins", "\x1b" "e", 146},
    {"Tab", "\t", key_tab},
    {"Enter", "\r", key_enter},
    {"Ctrl+J is Ctrl+Enter", "\n", key_ctrl_enter},
    {"Backspace", "\x7f", key_backspace},
    {"Ctrl+H", "\x08", key_backspace},
    {"Ctrl+Y", "\x19", 25},
    {"letter", "a", 'a'},
    {"e acute", "\xc3\xa9", 130},
    {"alpha typed is the character, not an extended key", "\xce\xb1", 224},
};

TEST_F(GetKeyTest, EveryKeyGivesItsCode) {
  for (const CodeCase& k : kCodeCases) {
    SCOPED_TRACE(k.name);
    Keys(k.bytes);
    EXPECT_EQ(GetKey(), k.code);
    EXPECT_TRUE(InputIdle());
  }
}

TEST_F(GetKeyTest, CtrlUpAndDownAreNegativeWithTheScanCodeInTheLowByte) {
  Keys("\x1b[1;5A\x1b[1;5B");
  int up = GetKey(), down = GetKey();
  EXPECT_LT(up, 0);
  EXPECT_EQ(up & 0xFF, 141);
  EXPECT_LT(down, 0);
  EXPECT_EQ(down & 0xFF, 145);
}

TEST_F(GetKeyTest, LoneEscIsReturnedOnceItsDelayPasses) {
  Keys("\x1b");
  EXPECT_EQ(GetKey(), key_esc);
}

TEST_F(GetKeyTest, KeyCodeComputation) {
  EXPECT_EQ(KeyCodeOf(0x48, 0xE0), key_up);
  EXPECT_EQ(KeyCodeOf(0x48, 0x00), key_up);  // the old keyboard's Up
  EXPECT_EQ(KeyCodeOf(0x8D, 0xE0), 0x8D - 256);
  EXPECT_EQ(KeyCodeOf(0x84, 0xE0), 132);
  EXPECT_EQ(KeyCodeOf(0x92, 0xE0), 146);
  EXPECT_EQ(KeyCodeOf(0xA0, 0x00), 0xA0 - 256);
  EXPECT_EQ(KeyCodeOf(0x1E, 'a'), 'a');
  EXPECT_EQ(KeyCodeOf(0x00, 0xE0), 0xE0);
}

struct ShiftCase {
  const char* name;
  const char* bytes;  // a run of keys
  uint16_t shifted;   // Shifted after the last
};

const ShiftCase kShiftCases[] = {
    {"Shift newly held", "\x1b[1;2B", 2},
    {"Shift still held", "\x1b[1;2B\x1b[1;2B", 3},
    {"Shift released since the last key", "\x1b[1;2B\x1b[B", 1},
    {"no Shift at all", "\x1b[B\x1b[B", 0},
    {"a character never sets it", "\x1b[1;2BA", 1},
    {"Ctrl+Shift+Right marks like Shift", "\x1b[1;6C", 2},
    {"Shift+Tab holds Shift", "\x1b[Z", 2},
};

TEST_F(GetKeyTest, ShiftedKeepsTwoKeysOfShiftHistory) {
  for (const ShiftCase& c : kShiftCases) {
    SCOPED_TRACE(c.name);
    Shifted = 0;
    Keys(c.bytes);
    while (!InputIdle()) GetKey();
    EXPECT_EQ(Shifted, c.shifted);
  }
}

TEST_F(GetKeyTest, PlainInsAndDelStayPlain) {
  Keys("\x1b[2~\x1b[3~");
  EXPECT_EQ(GetKey(), key_ins);
  EXPECT_EQ(GetKey(), key_del);
  EXPECT_EQ(Shifted, 0);
}

// ---- mouse ---------------------------------------------------------------

TEST_F(GetKeyTest, QuickClickInTheWindowIsAClickWithItsPosition) {
  Keys(MouseClick(10, 5));
  EXPECT_EQ(GetKey(), key_mouse_click);
  EXPECT_EQ(mouse.place, mo_window);
  EXPECT_EQ(mouse.x, 10);
  EXPECT_EQ(mouse.y, 4);  // the base window starts at row 1
}

// Only a press changes the Shift history; a click leaves it as the key
// before left it, so a marking made with Shift goes on after a click.
TEST_F(GetKeyTest, AClickLeavesTheShiftHistoryAsItWas) {
  for (uint16_t before : {0, 1, 2, 3}) {
    Shifted = before;
    Keys(MouseClick(10, 5));
    EXPECT_EQ(GetKey(), key_mouse_click);
    EXPECT_EQ(Shifted, before);
  }
}

TEST_F(GetKeyTest, HeldFourTicksIsAPressThenDragsThenARelease) {
  Keys(MousePress(20, 10));
  uint32_t start = TickCount();
  EXPECT_EQ(GetKey(), key_mouse_press);
  EXPECT_GE(TickCount() - start, 4u);
  EXPECT_EQ(Shifted, 2);
  EXPECT_EQ(mouse.x, 20);
  Keys(MouseDrag(22, 11));
  EXPECT_EQ(GetKey(), key_mouse_drag);
  EXPECT_EQ(Shifted, 3);
  EXPECT_EQ(mouse.x, 22);
  EXPECT_EQ(mouse.y, 10);
  Keys(MouseRelease(22, 11));
  EXPECT_EQ(GetKey(), key_mouse_release);
  EXPECT_EQ(Shifted, 3);
}

TEST_F(GetKeyTest, PressThenMoveIsAPressAtThePressPosition) {
  Keys(MousePress(30, 8) + MouseDrag(33, 8));
  EXPECT_EQ(GetKey(), key_mouse_press);
  EXPECT_EQ(mouse.x, 30);
  EXPECT_EQ(GetKey(), key_mouse_drag);
  EXPECT_EQ(mouse.x, 33);
}

TEST_F(GetKeyTest, ReleaseAfterTheFirstTicksIsStillAClick) {
  Keys(MousePress(5, 5));
  InputScheduleFeed(TickCount() + 2, MouseRelease(5, 5).c_str());
  EXPECT_EQ(GetKey(), key_mouse_click);
}

TEST_F(GetKeyTest, RightButtonGivesRightAndItsReleaseIsIgnored) {
  Keys(MouseRight(12, 6) + "z");
  EXPECT_EQ(GetKey(), key_mouse_right);
  EXPECT_EQ(mouse.place, mo_window);
  EXPECT_EQ(GetKey(), 'z');
}

TEST_F(GetKeyTest, KeyTypedBeforeAClickComesFirst) {
  Keys("q" + MouseClick(3, 3));
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_EQ(GetKey(), key_mouse_click);
}

TEST_F(GetKeyTest, MiddleButtonIsIgnored) {
  Keys("\x1b[<1;5;5M\x1b[<1;5;5m" "k");
  EXPECT_EQ(GetKey(), 'k');
}

TEST_F(GetKeyTest, WithoutAMouseClicksAreIgnoredAndKeysArrive) {
  UiTearDown();
  UiSetUp(false);
  Keys(MouseClick(3, 3) + "k");
  EXPECT_EQ(GetKey(), 'k');
}

prompt_struct arrows_prompt = {"Use <UP>/<DOWN>/<LEFT>/<RIGHT> + <ENTER> or <F1>",
                               {key_up, key_down, key_left, key_right, key_enter, key_f1}};

struct GroupCase {
  int col;   // clicked column of the prompt line
  int code;  // GetKey's answer
};

TEST_F(GetKeyTest, ClickOnAPromptKeyGroupGivesItsKey) {
  prompt(&arrows_prompt);
  const GroupCase cases[] = {
      {5, key_up},     {8, key_up},  // "/" outside brackets still belongs to UP
      {9, key_down},   {12, key_down}, {16, key_left}, {23, key_right},
      {31, key_right},  // the "+" after RIGHT
      {33, key_enter},  // the "<" itself
      {34, key_enter}, {44, key_f1},  {60, key_f1},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.col);
    Keys(MouseClick(c.col, 0));
    EXPECT_EQ(GetKey(), c.code);
    EXPECT_EQ(mouse.place, mo_topline);
  }
}

TEST_F(GetKeyTest, SlashInsideBracketsStartsAGroup) {
  prompt_struct ps = {"<Y/N/Esc>", {'y', 'n', key_esc}};
  prompt(&ps);
  Keys(MouseClick(3, 0) + MouseClick(6, 0));
  EXPECT_EQ(GetKey(), 'n');
  EXPECT_EQ(GetKey(), key_esc);
}

TEST_F(GetKeyTest, ClickBesideTheGroupsNeverRepeatsTheLastGroupsKey) {
  prompt_struct ps = {"  <A> <B> <C>", {'a'}};
  prompt(&ps);
  Keys(MouseClick(3, 0));
  EXPECT_EQ(GetKey(), 'a');
  Keys(MouseClick(0, 0) + "x");  // left of every group
  EXPECT_EQ(GetKey(), 'x');
  Keys(MouseClick(11, 0) + "y");  // a group with no key
  EXPECT_EQ(GetKey(), 'y');
}

// Beside every group of the prompt line, place and position stay from the
// event before, so nothing is handed on that would act there: clicks,
// presses, drags, releases and the right button are all dropped, and the
// Shift history is left alone.
TEST_F(GetKeyTest, MouseEventsBesideEveryGroupAreDroppedAndKeepTheLastPlace) {
  prompt(&arrows_prompt);
  const std::string beside[] = {
      MouseClick(1, 0),
      MousePress(2, 0) + MouseDrag(3, 0) + MouseRelease(3, 0),
      MouseRight(1, 0),
  };
  for (const std::string& events : beside) {
    Keys(MouseClick(7, 9));
    ASSERT_EQ(GetKey(), key_mouse_click);
    Keys("\x1b[1;2A");  // Shift+Up: Shifted 2
    ASSERT_EQ(GetKey(), key_up);
    InputScheduleFeed(TickCount() + 2, events.c_str());
    InputScheduleFeed(TickCount() + 12, "z");
    EXPECT_EQ(GetKey(), 'z');
    EXPECT_EQ(mouse.place, mo_window);
    EXPECT_EQ(mouse.x, 7);
    EXPECT_EQ(mouse.y, 8);
    EXPECT_EQ(Shifted, 1);  // only the key moved the history on
  }
}

TEST_F(GetKeyTest, FrameLeftColumnIsOutsideRightColumnIsInside) {
  OpenWindow(10, 5, 20, 6);
  const int x = wind->x, y = wind->y, w = wind->width, h = wind->height;
  ASSERT_EQ(x, 12);  // frame column, blank column, then the inner area
  struct {
    int col, row;
    MousePlace place;
    int x, y;
  } cases[] = {
      {x - 2, y + 1, mo_outside, 0, 0},   // frame's left column
      {x - 1, y + 1, mo_window, -1, 1},   // the blank column inside it
      {x + w + 1, y + 1, mo_window, w + 1, 1},  // frame's right column
      {x + w + 2, y + 1, mo_outside, 0, 0},
      {x + 3, y - 1, mo_outside, 0, 0},   // frame's top row
      {x + 3, y + h, mo_window, 3, h},    // frame's bottom row
      {x + 3, y + h + 1, mo_outside, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.col << " row " << c.row);
    Keys(MouseClick(c.col, c.row));
    EXPECT_EQ(GetKey(), key_mouse_click);
    EXPECT_EQ(mouse.place, c.place);
    if (c.place == mo_window) {
      EXPECT_EQ(mouse.x, c.x);
      EXPECT_EQ(mouse.y, c.y);
    }
  }
  CloseWindow();
}

TEST_F(GetKeyTest, ClickInTheHelpWindowIsRelativeToIt) {
  HelpContext(100);
  Help(he_overtheshoulder);
  ASSERT_NE(helpp.w.width, 0);
  Keys(MouseClick(helpp.w.x + 3, helpp.w.y + 2) + MouseClick(helpp.w.x - 2, helpp.w.y - 1));
  EXPECT_EQ(GetKey(), key_mouse_click);
  EXPECT_EQ(mouse.place, mo_help);
  EXPECT_EQ(mouse.x, 3);
  EXPECT_EQ(mouse.y, 2);
  EXPECT_EQ(GetKey(), key_mouse_click);
  EXPECT_EQ(mouse.place, mo_help);
  EXPECT_EQ(mouse.x, -2);
  Help(he_off);
}

TEST_F(GetKeyTest, WaitForButtonClearReturnsOnTheRelease) {
  Keys(MousePress(4, 4));
  gmouse(mouse_read);
  InputScheduleFeed(TickCount() + 20, MouseRelease(4, 4).c_str());
  WaitForButtonClear();
  EXPECT_GE(TickCount(), 20u);
  EXPECT_EQ(mouse.buttons & 7, 0);
}

TEST_F(GetKeyTest, PauseWaitsMoreThanNTicks) {
  uint32_t start = TickCount();
  pause(90);
  EXPECT_EQ(TickCount() - start, 91u);
}

// ---- screen saver ----------------------------------------------------------

class SaverTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InsideEditor = no;
    Header.saver_bias = 0;
    FillPattern(7);
    before = SaveCells();
    VideoCaptureOutput(&frames);
  }
  void TearDown() override {
    VideoCaptureOutput(nullptr);
    InsideEditor = no;
    UiTest::TearDown();
  }
  // Whether the terminal was shown the saver's full blocks.
  bool SaverDrew() const { return frames.find("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88") != std::string::npos; }
  std::vector<screen_cell> before;
  std::string frames;
};

TEST_F(SaverTest, StartsAfterFiveIdleMinutesSwallowsTheKeyAndRestoresTheScreen) {
  InputScheduleFeed(kSaverIdleTicks + 100, "x");
  InputScheduleFeed(kSaverIdleTicks + 200, "y");
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_TRUE(SaverDrew());
  EXPECT_TRUE(CellsEqual(before));
}

TEST_F(SaverTest, KeyBeforeTheIdleLimitArrivesAndNothingIsDrawn) {
  InputScheduleFeed(kSaverIdleTicks - 10, "x");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(SaverDrew());
}

// Waiting for a key, nothing is due before the saver: the wait sleeps that
// long in one go instead of waking at every tick.
TEST_F(SaverTest, AnIdleWaitSleepsUntilTheSaverIsDue) {
  for (bool with_mouse : {true, false}) {
    mouse.Installed = with_mouse ? yes : no;
    uint32_t waits = InputWaits();
    InputScheduleFeed(TickCount() + kSaverIdleTicks - 10, "x");
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_LE(InputWaits() - waits, 2u) << "woken before anything was due; mouse " << with_mouse;
    EXPECT_FALSE(SaverDrew());
  }
}

// A key that came in one burst behind mouse reports is read at once: the
// long sleep of an idle wait never starts while input waits decoded.
TEST_F(SaverTest, AKeyBehindMouseReportsIsNotKeptWaiting) {
  mouse.Installed = yes;
  Keys(MouseRight(10, 8) + "\x1b[<2;11;9m" + "z");
  uint32_t start = TickCount();
  EXPECT_EQ(GetKey(), key_mouse_right);
  EXPECT_EQ(GetKey(), 'z');
  EXPECT_LT(TickCount() - start, 10u);
  EXPECT_FALSE(SaverDrew());
}

TEST_F(SaverTest, InsideTheEditorItWaitsThirtyMinutes) {
  InsideEditor = yes;
  InputScheduleFeed(kSaverIdleTicks + 100, "x");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(SaverDrew());
  InputScheduleFeed(TickCount() + kSaverIdleTicksEditor + 50, "a");
  InputScheduleFeed(TickCount() + kSaverIdleTicksEditor + 60, "b");
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_TRUE(SaverDrew());
}

TEST_F(SaverTest, BiasThreeNeverDraws) {
  Header.saver_bias = 3;
  InputScheduleFeed(3 * kSaverIdleTicks, "x");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(SaverDrew());
}

TEST_F(SaverTest, EveryDiffusingBiasDrawsAndRestores) {
  for (uint8_t bias : {0, 1, 2}) {
    SCOPED_TRACE(bias);
    Header.saver_bias = bias;
    frames.clear();
    uint32_t now = TickCount();
    InputScheduleFeed(now + kSaverIdleTicks + 300, "x");
    InputScheduleFeed(now + kSaverIdleTicks + 400, "y");
    EXPECT_EQ(GetKey(), 'y');
    EXPECT_TRUE(SaverDrew());
    EXPECT_TRUE(CellsEqual(before));
  }
}

TEST_F(SaverTest, PatternIsFullBlocksInManyColoursOnBlack) {
  InputScheduleFeed(kSaverIdleTicks + 2, "x");
  InputScheduleFeed(kSaverIdleTicks + 3, "y");
  EXPECT_EQ(GetKey(), 'y');
  // The colours in force wherever a full block is drawn, as a terminal
  // keeps them from one SGR to the next.
  std::set<int> foregrounds;
  int fg = 37, bg = 40;
  const std::string kBlock = "\xe2\x96\x88";
  for (size_t i = 0; i < frames.size();) {
    if (frames.compare(i, 2, "\x1b[") == 0) {
      size_t end = frames.find_first_of("ABCDHJKSTXmhlqr", i + 2);
      if (end == std::string::npos) break;
      if (frames[end] == 'm') {
        std::string params = frames.substr(i + 2, end - i - 2);
        for (size_t at = 0; at <= params.size();) {
          size_t semi = params.find(';', at);
          int p = std::atoi(params.substr(at, semi - at).c_str());
          if (p == 0) fg = 37, bg = 40;
          else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg = p;
          else if (p >= 40 && p <= 47) bg = p;
          if (semi == std::string::npos) break;
          at = semi + 1;
        }
      }
      i = end + 1;
    } else if (frames.compare(i, kBlock.size(), kBlock) == 0) {
      if (bg == 40) foregrounds.insert(fg);
      i += kBlock.size();
    } else {
      i++;
    }
  }
  EXPECT_GE(foregrounds.size(), 8u);
}

TEST_F(SaverTest, F1EndsTheSaverAndOpensItsHelpTopic) {
  // F1 ends the saver and browses its topic; Esc then leaves help.
  InputScheduleFeed(kSaverIdleTicks + 100, "\x1bOP");
  InputScheduleFeed(kSaverIdleTicks + 200, "\x1b");
  InputScheduleFeed(kSaverIdleTicks + 300, "y");
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_EQ(helpp.context, kHelpSaver);
  EXPECT_EQ(HelpTopLine(), kHelpSaver);
  EXPECT_EQ(helpp.status, 0);
}

TEST_F(SaverTest, MouseClickEndsTheSaverAndIsSwallowed) {
  InputScheduleFeed(kSaverIdleTicks + 100, MouseClick(40, 12).c_str());
  InputScheduleFeed(kSaverIdleTicks + 200, "y");
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_TRUE(SaverDrew());
  EXPECT_TRUE(CellsEqual(before));
}

// Without a mouse GetKey waits in its keyboard loop alone; the saver starts
// there too, swallows the key that ends it and gives the screen back.
TEST_F(SaverTest, KeyboardLoopWithoutAMouseRunsTheSaverToo) {
  VideoCaptureOutput(nullptr);
  UiTearDown();
  UiSetUp(false);
  ASSERT_EQ(mouse.Installed, no);
  Header.saver_bias = 1;
  FillPattern(5);
  std::vector<screen_cell> shown = SaveCells();
  frames.clear();
  VideoCaptureOutput(&frames);
  uint32_t now = TickCount();
  InputScheduleFeed(now + kSaverIdleTicks - 1, "a");
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_FALSE(SaverDrew());
  now = TickCount();
  InputScheduleFeed(now + kSaverIdleTicks + 50, "b");
  InputScheduleFeed(now + kSaverIdleTicks + 60, "c");
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_TRUE(SaverDrew());
  EXPECT_TRUE(CellsEqual(shown));
}

TEST_F(SaverTest, IdleTimerStartsAfreshAfterTheSaver) {
  // Were the timer not renewed, the saver would start again at once and
  // swallow 'y'.
  InputScheduleFeed(kSaverIdleTicks + 100, "x");
  InputScheduleFeed(kSaverIdleTicks + 150, "y");
  InputScheduleFeed(kSaverIdleTicks + 200, "z");
  EXPECT_EQ(GetKey(), 'y');
}

}  // namespace

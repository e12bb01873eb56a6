// Screen, attributes and windows: the window stack gives back every cell it
// covered, refuses a tenth window, keeps the help window on top and sends
// output under it into its background; the print family clips and colours
// as its callers rely on.
#include "shell/screen/io_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/input.h"
#include "shell/screen/help_services.h"
#include "shell/screen/io_prompt.h"
#include "shell/testing/testing_ui.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"

namespace {

const AttrLegend kLegend = {{'.', 0x07}, {'w', 0x1C}, {'p', 0x70}, {'h', 0x1B},
                            {'s', 0x3C}, {'f', 0x1F}, {'e', 0x1E}, {'x', 0x4F}};

using ScreenTest = UiTest;

TEST_F(ScreenTest, StartUpClearsScreenAndShowsBanner) {
  EXPECT_TRUE(AttrsShow(0, 0, {std::string(80, '.')}, kLegend));
  EXPECT_TRUE(ScreenShows(0, 0, {std::string(80, ' ')}));
  EXPECT_TRUE(ScreenShows(59, 24, {"ZUB1  Version 1.1"}));
  EXPECT_EQ(video_memory[24 * 80 + 59].attr, 14);
  EXPECT_EQ(wi_idx, 0);
  EXPECT_EQ(wind->x, 0);
  EXPECT_EQ(wind->y, 1);
  EXPECT_EQ(wind->width, 80);
  EXPECT_EQ(wind->height, 24);
  EXPECT_EQ(EditNameOpt.max_width, 59);
  EXPECT_EQ(EditNameOpt.init_width, 20);
  EXPECT_EQ(EditSearchOpt.field_y, 1);
  EXPECT_EQ(EditSearchOpt.field_width, 32);
}

TEST_F(ScreenTest, WindowFrameAndPulldownFrame) {
  OpenWindow(10, 3, 4, 2);
  EXPECT_TRUE(ScreenShows(10, 3, {"█▀▀▀▀▀▀█", "█      █", "█      █", "█▄▄▄▄▄▄█"}));
  EXPECT_TRUE(AttrsShow(10, 3, {"wwwwwwww", "wwwwwwww", "wwwwwwww", "wwwwwwww"}, kLegend));
  EXPECT_EQ(wind->x, 12);
  EXPECT_EQ(wind->y, 4);
  EXPECT_EQ(wind->width, 4);
  EXPECT_EQ(wind->height, 2);
  OpenPulldown(30, 3, 3, 1);
  EXPECT_TRUE(ScreenShows(30, 3, {"╔═════╗", "║     ║", "╚═════╝"}));
  EXPECT_TRUE(AttrsShow(30, 3, {"ppppppp"}, kLegend));
  EXPECT_EQ(wind->pulldown, yes);
}

// Every cell under every frame comes back exactly, at every depth, with
// windows overlapping each other and the screen's edges.
TEST_F(ScreenTest, OpenCloseRestoresEveryCellAtEveryDepth) {
  FillPattern(3);
  struct Rect {
    int x, y, w, h;
    bool pulldown;
  };
  const Rect rects[9] = {{0, 0, 76, 23, false}, {5, 2, 30, 10, true},  {20, 5, 40, 8, false},
                         {60, 10, 30, 5, false}, {70, 20, 12, 6, true}, {1, 1, 1, 1, false},
                         {-3, 15, 10, 3, false}, {30, 22, 10, 4, true}, {10, 8, 50, 3, false}};
  std::vector<std::vector<screen_cell>> before;
  for (const Rect& r : rects) {
    before.push_back(SaveCells());
    if (r.pulldown)
      OpenPulldown(r.x, r.y, r.w, r.h);
    else
      OpenWindow(r.x, r.y, r.w, r.h);
    print_attr(0, 0, "some text that runs past the right edge of the window", 0x4F);
    ClearWindow(0x1E);
  }
  EXPECT_EQ(wi_idx, 9);
  for (int depth = 8; depth >= 0; depth--) {
    CloseWindow();
    EXPECT_EQ(wi_idx, depth);
    EXPECT_TRUE(CellsEqual(before[static_cast<size_t>(depth)])) << "after closing depth " << depth + 1;
  }
}

TEST_F(ScreenTest, TenthWindowIsRefusedWithReportAndNothingChanges) {
  for (int i = 0; i < 9; i++) OpenWindow(2 * i, i + 1, 10, 3);  // clear of the prompt line
  std::vector<screen_cell> full = SaveCells();
  window_node top = wind_stack[9];
  for (const bool pulldown : {false, true}) {
    Keys("x");  // the key the report waits for
    ::testing::internal::CaptureStderr();
    if (pulldown)
      OpenPulldown(40, 10, 10, 3);
    else
      OpenWindow(40, 10, 10, 3);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(pulldown ? "Error!  IO(805)" : "Error!  IO(741)"), std::string::npos)
        << report;
    // Whatever the caller of the refused window draws goes nowhere, and
    // its close pops nothing of the windows below.
    char title[] = "A title";
    TitleWindow(title);
    EXPECT_STREQ(title, "A title");
    ClearWindow(0x4F);
    print_and_clear(0, 0, "text of the refused window", 0x4F);
    print_ch(0, 1, 'Z', 0x4F);
    Highlight(0, 0, 0x4F, 5);
    ScrollWindow(scroll_up_del, 0);
    EXPECT_TRUE(CellsEqual(full));
    CloseWindow();
    EXPECT_EQ(wi_idx, 9);
    EXPECT_EQ(wind, &wind_stack[9]);
    EXPECT_EQ(std::memcmp(wind, &top, sizeof top), 0);
    EXPECT_TRUE(CellsEqual(full));
  }
  // A dialogue at the full stack: refused, answered, and the stack is as
  // it was.
  Keys("x" + std::string("\x1b"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetEnum("Disk error", "Retry/Ignore/Abort", 0), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(wi_idx, 9);
  EXPECT_EQ(wind, &wind_stack[9]);
  EXPECT_TRUE(CellsEqual(full));
  // The stack still works: closing all gives back the blank start screen.
  for (int i = 0; i < 9; i++) CloseWindow();
  EXPECT_EQ(wi_idx, 0);
  EXPECT_TRUE(ScreenShows(0, 5, {std::string(80, ' ')}));
}

TEST_F(ScreenTest, WindowWithoutMemoryUsesFrameRectangleAndRestoresNothing) {
  FillPattern(1);
  std::vector<screen_cell> before = SaveCells();
  IoFailWindowAllocs = 1;
  OpenWindow(10, 5, 6, 2);
  EXPECT_EQ(wi_idx, 1);
  EXPECT_TRUE(CellsEqual(before));  // nothing copied, nothing drawn
  EXPECT_EQ(wind->x, 10);
  EXPECT_EQ(wind->y, 5);
  EXPECT_EQ(wind->width, 10);
  EXPECT_EQ(wind->height, 4);
  print_attr(0, 0, "abc", 0x4F);
  EXPECT_TRUE(ScreenShows(10, 5, {"abc"}));
  OutOfMemory = yes;
  CloseWindow();
  EXPECT_EQ(wi_idx, 0);
  EXPECT_EQ(OutOfMemory, no);
  EXPECT_TRUE(ScreenShows(10, 5, {"abc"}));  // nothing was saved to give back
}

TEST_F(ScreenTest, WritesAreClippedAtTheWindowEdge) {
  FillPattern(2);
  OpenWindow(10, 5, 5, 2);
  std::vector<screen_cell> inside = SaveCells();
  print_attr(2, 0, "abcdefgh", 0x4F);
  print_ch(5, 1, 'Z', 0x4F);   // one past the row: nothing
  print_ch(-5, 1, 'Z', 0x4F);  // left of the screen: nothing
  EXPECT_TRUE(ScreenShows(12, 6, {"  abc", "     "}));
  EXPECT_EQ(video_memory[6 * 80 + 17].ch, inside[6 * 80 + 17].ch);  // the frame's blank column
  print_more("xyz", 0x4F);  // the row is full: nothing
  EXPECT_EQ(video_memory[6 * 80 + 17].ch, inside[6 * 80 + 17].ch);
  print_attr(0, 1, "ab", 0x1E);
  print_more("cd", 0x4F);
  EXPECT_TRUE(ScreenShows(12, 7, {"abcd "}));
  EXPECT_TRUE(AttrsShow(12, 7, {"eexxw"}, kLegend));
}

TEST_F(ScreenTest, PrintEditstringPaintsTheInputArea) {
  OpenWindow(0, 2, 40, 3);
  struct Case {
    int init_width;
    const char* attrs;  // the first 24 cells
  };
  const Case cases[] = {
      {0, "eeeeeeeeeeeeeeeeeeeeeeee"},   // the whole row in attr1
      {20, "eeeeeeeeeeeeeeeeeeeexxxx"},  // text and blanks to 20 in attr1
      {3, "eeeeeexxxxxxxxxxxxxxxxxx"},   // one blank after the text in attr1
  };
  for (const Case& c : cases) {
    ClearWindow(0x07);
    print_editstring(0, 1, "hello", 0x1E, 0x4F, c.init_width);
    EXPECT_TRUE(ScreenShows(2, 4, {"hello                   "})) << c.init_width;
    EXPECT_TRUE(AttrsShow(2, 4, {c.attrs}, kLegend)) << c.init_width;
    if (c.init_width == 0) {
      EXPECT_TRUE(AttrsShow(2, 4, {std::string(40, 'e')}, kLegend));
    }
  }
}

TEST_F(ScreenTest, HighlightRecoloursOnly) {
  OpenWindow(0, 2, 10, 2);
  print_attr(0, 0, "abcdefghij", 0x1E);
  Highlight(7, 0, 0x4F, 20);
  EXPECT_TRUE(ScreenShows(2, 3, {"abcdefghij"}));
  EXPECT_TRUE(AttrsShow(2, 3, {"eeeeeeexxxw"}, kLegend));
}

TEST_F(ScreenTest, HighlightSelectedLeavesFieldNamesAlone) {
  OpenWindow(0, 2, 6, 2);
  ClearWindow(Header.editor);
  print_attr(0, 1, "Na", Header.fieldname);
  HighlightSelected(3, 9, 0, 12, 0x4F, Header.editor);
  EXPECT_TRUE(AttrsShow(2, 3, {"eeexxx", "ffxeee"}, kLegend));
  // When the label colour equals the text colour, labels are recoloured too.
  Header.fieldname = Header.editor;
  HighlightSelected(0, 12, 0, 12, 0x4F, Header.editor);
  EXPECT_TRUE(AttrsShow(2, 3, {"xxxxxx", "xxxxxx"}, kLegend));
}

TEST_F(ScreenTest, PromptLineColours) {
  prompt_struct text = {"Use <ESC>", {27}};
  prompt(&text);
  EXPECT_EQ(current_ps, &text);
  EXPECT_TRUE(ScreenShows(0, 0, {"Use <ESC> "}));
  EXPECT_TRUE(AttrsShow(0, 0, {std::string(80, 'p')}, kLegend));
  prompt(&blank_prompt);
  EXPECT_TRUE(ScreenShows(0, 0, {std::string(80, ' ')}));
  EXPECT_TRUE(AttrsShow(0, 0, {std::string(80, '.')}, kLegend));
}

TEST_F(ScreenTest, TitleWindowCentresOrLeadsAndCutsTheCallersString) {
  OpenWindow(0, 2, 12, 1);
  char title[] = "Tools";
  TitleWindow(title);
  EXPECT_TRUE(ScreenShows(0, 2, {"█▀▀▀▀ Tools ▀▀▀█"}));
  OpenPulldown(20, 2, 12, 1);
  TitleWindow(title);
  EXPECT_TRUE(ScreenShows(20, 2, {"╔═══ Tools ════╗"}));
  char longer[] = "A title far too long";
  TitleWindow(longer);
  EXPECT_STREQ(longer, "A title fa");
  char empty[] = "";
  TitleWindow(empty);
  EXPECT_TRUE(ScreenShows(20, 2, {"╔══════════════╗"}));
}

TEST_F(ScreenTest, ScrollServicesMoveRowsAndBlankCharacters) {
  OpenWindow(0, 2, 3, 4);
  auto fill = [] {
    const char* rows[4] = {"aaa", "bbb", "ccc", "ddd"};
    for (int r = 0; r < 4; r++) print_attr(0, r, rows[r], 0x10 + r);
  };
  struct Case {
    scroll_service service;
    int from;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {scroll_up_ins, 2, {"bbb", "ccc", "   ", "ddd"}},
      {scroll_down_ins, 1, {"aaa", "   ", "bbb", "ccc"}},
      {scroll_up_del, 1, {"aaa", "ccc", "ddd", "   "}},
      {scroll_down_del, 2, {"   ", "aaa", "bbb", "ddd"}},
  };
  for (const Case& c : cases) {
    fill();
    ScrollWindow(c.service, c.from);
    EXPECT_TRUE(ScreenShows(2, 3, c.rows)) << "service " << c.service;
  }
  // Attributes move with the characters; the blanked row keeps its own.
  fill();
  ScrollWindow(scroll_up_del, 0);
  EXPECT_EQ(video_memory[3 * 80 + 2].attr, 0x11);
  EXPECT_EQ(video_memory[6 * 80 + 2].attr, 0x13);
}

TEST_F(ScreenTest, CursorIsRelativeToTheTopWindowAndShapeFollowsMode) {
  OpenWindow(10, 5, 20, 5);
  SetCursorPos(3, 2);
  EXPECT_EQ(CursorCol(), 15);
  EXPECT_EQ(CursorRow(), 8);
  CloseIO();  // shutdown puts the cursor at column 0, row 3
  EXPECT_EQ(CursorCol(), 0);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_TRUE(ScreenShows(0, 24, {std::string(80, ' ')}));
}

// ---- the help window ------------------------------------------------------------

class HelpWindowTest : public UiTest {
 protected:
  void ShowHelp() {
    HelpContext(1);
    Help(he_overtheshoulder);
    ASSERT_NE(helpp.w.width, 0);
  }
};

TEST_F(HelpWindowTest, WindowUnderHelpKeepsHelpOnTopAndTextShowsWhenHelpGoes) {
  ReadHelpFile();  // reading it shows a note on the prompt line
  FillPattern(5);
  std::vector<screen_cell> start = SaveCells();
  ShowHelp();
  std::vector<screen_cell> with_help = SaveCells();
  // A window reaching into the help window's corner.
  OpenWindow(30, 8, 20, 6);  // frame columns 30..53, rows 8..15
  EXPECT_EQ(helpp.w.width, 40);
  EXPECT_TRUE(ScreenShows(36, 11, {"█▀▀▀"}));  // the help frame is on top again
  print_attr(0, 0, "top line", 0x4F);          // row 9: above the help window
  print_attr(0, 4, "ABCDEFGHIJKLMNOPQRST", 0x4F);  // row 13: under it from column 36
  EXPECT_TRUE(ScreenShows(32, 13, {"ABCD█ "}));
  EXPECT_EQ(video_memory[13 * 80 + 38].attr, Header.help);
  // Switching help off uncovers the text in the right cells.
  Help(he_off);
  EXPECT_EQ(helpp.w.width, 0);
  EXPECT_TRUE(ScreenShows(32, 13, {"ABCDEFGHIJKLMNOPQRST"}));
  EXPECT_TRUE(AttrsShow(32, 13, {"xxxxxxxxxxxxxxxxxxxx"}, kLegend));
  EXPECT_TRUE(ScreenShows(32, 9, {"top line"}));
  CloseWindow();
  EXPECT_TRUE(CellsEqual(start));
}

TEST_F(HelpWindowTest, ClosingAWindowUnderHelpRestoresBothLayers) {
  FillPattern(6);
  ShowHelp();
  std::vector<screen_cell> with_help = SaveCells();
  for (int depth = 0; depth < 3; depth++) OpenWindow(20 + 4 * depth, 6 + 2 * depth, 30, 8);
  ScrollWindow(scroll_up_del, 0);
  for (int depth = 0; depth < 3; depth++) CloseWindow();
  EXPECT_TRUE(CellsEqual(with_help));
  Help(he_off);
}

TEST_F(HelpWindowTest, HelpAtFullStackIsTakenDownSafely) {
  ShowHelp();
  for (int i = 0; i < 9; i++) OpenWindow(2 * i, i, 40, 12);  // all reach into help
  EXPECT_EQ(wi_idx, 9);
  EXPECT_NE(helpp.w.width, 0);
  for (int i = 0; i < 9; i++) CloseWindow();
  EXPECT_EQ(wi_idx, 0);
  Help(he_off);
  EXPECT_TRUE(ScreenShows(0, 12, {std::string(80, ' ')}));
}

TEST_F(HelpWindowTest, CursorUnderHelpSwitchesHelpOff) {
  ShowHelp();
  SetCursorPos(36, 9);  // absolute column 36, row 10: clear of it
  EXPECT_EQ(helpp.status, 1);
  SetCursorPos(37, 10);  // column 37, row 11: the frame's blank column
  EXPECT_EQ(helpp.status, 0);
  EXPECT_EQ(helpp.w.width, 0);
}

TEST_F(ScreenTest, InitialiseAttributesByMonitorType) {
  struct Case {
    MonitorEnum type;
    uint8_t editor, pull_selected;
  };
  const Case cases[] = {{mo_colour, 0x1E, 0x30},
                        {mo_compaq, 0x1E, 0x30},
                        {mo_mono, 0x07, 0x0F},
                        {mo_lcd, 0x07, 0x0F}};
  for (const Case& c : cases) {
    Header.editor = 0x55;
    Header.pull_selected = 0x55;
    Header.saver_bias = 2;
    MonitorType = c.type;
    InitialiseAttributes();
    EXPECT_EQ(Header.editor, c.editor) << c.type;
    EXPECT_EQ(Header.pull_selected, c.pull_selected) << c.type;
    EXPECT_EQ(Header.saver_bias, 0) << c.type;
  }
  // mo_default keeps the file's colours and saver setting.
  Header.editor = 0x55;
  Header.saver_bias = 2;
  MonitorType = mo_default;
  InitialiseAttributes();
  EXPECT_EQ(Header.editor, 0x55);
  EXPECT_EQ(Header.saver_bias, 2);
}

}  // namespace

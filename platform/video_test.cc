// The presenter: frames hold only what changed, colours and glyphs are
// the terminal's, the cursor follows the program.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each presenter test changes `video_memory`, the cursor or an output setting, calls VideoPresent
// and checks the bytes it wrote into a string. The fixture starts from a blank screen and takes
// the first, full frame itself, so what Frame() returns afterwards is only what the test's own
// change caused. The video state is global, so SetUp sets all that the tests depend on and
// TearDown detaches the string. The last two tests need no frames: one reads the screen as text,
// the other sets environment variables and asks for the monitor kind.
void FillScreen(uint8_t ch, uint8_t attr) {
  for (screen_cell& c : video_memory) c = {ch, attr};
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillScreen(' ', 0x07);
    VideoUseMonochromeOutput(false);
    VideoUseBackColourErase(false);
    VideoSetCursor(0, 0);
    VideoSetCursorShape(true);
    VideoCaptureOutput(&out);
    VideoPresent();  // the first frame draws everything
    out.clear();
  }
  void TearDown() override { VideoCaptureOutput(nullptr); }
  std::string Frame() {
    out.clear();
    VideoPresent();
    return out;
  }
  std::string out;
};

TEST_F(PresenterTest, FirstFrameClearsAndDrawsEveryCell) {
  std::string all;
  VideoCaptureOutput(&all);
  video_memory[24 * 80 + 79] = {'Z', 0x07};
  VideoPresent();
  EXPECT_NE(all.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(all.find("\x1b[H"), std::string::npos) << "the home move, its ones left out";
  size_t moves = 0;
  for (size_t i = 0; (i = all.find('H', i)) != std::string::npos; i++) moves++;
  EXPECT_LE(moves, 26u) << "one move per row and the cursor";
  EXPECT_NE(all.find('Z'), std::string::npos);
  EXPECT_GT(all.size(), 2000u);
}

TEST_F(PresenterTest, OneChangedCellIsAFrameOfAFewDozenBytes) {
  video_memory[10 * 80 + 40] = {'A', 0x1E};
  std::string f = Frame();
  EXPECT_LT(f.size(), 64u) << f;
  EXPECT_NE(f.find("\x1b[11;41H"), std::string::npos);
  EXPECT_NE(f.find("\x1b[93;44mA"), std::string::npos) << f;
}

TEST_F(PresenterTest, NothingChangedWritesNothing) {
  EXPECT_EQ(Frame(), "");
}

TEST_F(PresenterTest, AdjacentChangesShareOneMoveAndOneAttribute) {
  for (int c = 5; c < 10; c++) video_memory[3 * 80 + c] = {'x', 0x4F};
  std::string f = Frame();
  size_t moves = 0, sgrs = 0;
  for (size_t i = 0; (i = f.find('H', i)) != std::string::npos; i++) moves++;
  for (size_t i = 0; (i = f.find('m', i)) != std::string::npos; i++) sgrs++;
  EXPECT_NE(f.find("\x1b[97;41mxxxxx"), std::string::npos) << f;
  EXPECT_EQ(sgrs, 1u);
  EXPECT_LE(moves, 2u);  // to the run, and the cursor back home
}

TEST_F(PresenterTest, CgaColoursMapToAnsiColours) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x1C, "\x1b[0;91;44m"},    // light red on blue
      {0x30, "\x1b[0;30;46m"},    // black on cyan
      {0x62, "\x1b[0;32;43m"},    // green on brown
      {0x8D, "\x1b[0;5;95;40m"},  // blinking light magenta
      {0x7B, "\x1b[0;96;47m"},    // light cyan on grey
      {0x07, "\x1b[0;37;40m"},    // light grey on black
  };
  for (auto& k : cases) {
    video_memory[0] = {'#', k.attr};
    VideoInvalidate();  // from a reset, the whole attribute
    std::string f = Frame();
    EXPECT_NE(f.find(std::string(k.sgr) + "#"), std::string::npos) << int(k.attr) << ": " << f;
  }
}

// From a known attribute only what changes is sent; blink going off needs
// a reset, since blink is no colour.
TEST_F(PresenterTest, AnAttributeChangeSendsOnlyWhatChanges) {
  struct {
    uint8_t attr;
    const char* sgr;
  } steps[] = {
      {0x1C, "\x1b[91;44m"},      // from light grey on black: both
      {0x1E, "\x1b[93m"},         // the foreground only
      {0x3E, "\x1b[46m"},         // the background only
      {0xBE, "\x1b[0;5;93;46m"},  // blink on
      {0xB0, "\x1b[30m"},         // blink stays
      {0x30, "\x1b[0;30;46m"},    // blink off
  };
  video_memory[0] = {'<', 0x07};
  Frame();
  for (auto& k : steps) {
    video_memory[1] = {'#', k.attr};
    std::string f = Frame();
    EXPECT_NE(f.find(std::string(k.sgr) + "#"), std::string::npos) << int(k.attr) << ": " << f;
  }
}

TEST_F(PresenterTest, MonochromeTerminalGetsReverseBoldAndUnderline) {
  VideoUseMonochromeOutput(true);
  // Takes whatever the switch of output mode causes to be sent, so the frames below show only cell
  // 0.
  Frame();
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {{0x70, "\x1b[0;7m"}, {0x0F, "\x1b[0;1m"}, {0x01, "\x1b[0;4m"}, {0x07, "\x1b[0m"}};
  for (auto& k : cases) {
    video_memory[0] = {'#', k.attr};
    std::string f = Frame();
    EXPECT_NE(f.find(std::string(k.sgr) + "#"), std::string::npos) << int(k.attr) << ": " << f;
  }
}

TEST_F(PresenterTest, Cp437CharactersGoOutAsUtf8Glyphs) {
  video_memory[1] = {0xDB, 0x07};  // full block
  video_memory[2] = {0xC9, 0x07};  // double corner
  video_memory[3] = {0x00, 0x07};  // NUL shows as a blank: unchanged cell
  video_memory[4] = {0x10, 0x07};  // right-pointing triangle
  std::string f = Frame();
  // Cells 1 and 2 are neighbours with the same attribute, so their glyphs must touch. The triangle
  // is looked for separately, since the unchanged cell 3 lies between.
  EXPECT_NE(f.find("\xe2\x96\x88\xe2\x95\x94"), std::string::npos) << f;
  EXPECT_NE(f.find("\xe2\x96\xba"), std::string::npos) << f;
}

TEST_F(PresenterTest, CursorMovesAndChangesShape) {
  VideoSetCursor(12, 4);
  std::string f = Frame();
  EXPECT_NE(f.find("\x1b[5;13H"), std::string::npos);
  // SetUp chose the insert shape, so this is a real change and must send the block; going back
  // must send the underline.
  VideoSetCursorShape(false);
  f = Frame();
  EXPECT_NE(f.find("\x1b[2 q"), std::string::npos);
  VideoSetCursorShape(true);
  f = Frame();
  EXPECT_NE(f.find("\x1b[4 q"), std::string::npos);
}

TEST_F(PresenterTest, CursorOffTheScreenIsHidden) {
  VideoSetCursor(0, 25);
  EXPECT_NE(Frame().find("\x1b[?25l"), std::string::npos);
  VideoSetCursor(3, 3);
  EXPECT_NE(Frame().find("\x1b[?25h"), std::string::npos);
}

// A terminal smaller than the screen shows what fits; a cursor outside that
// part is hidden, never moved to where the terminal would clamp it.
TEST_F(PresenterTest, CursorOutsideASmallTerminalIsHidden) {
  VideoCaptureOutput(&out, 60, 20);
  VideoSetCursor(3, 3);
  std::string f = Frame();
  EXPECT_NE(f.find("\x1b[4;4H"), std::string::npos) << "inside: shown there";
  // With 60 x 20, columns 0-59 and rows 0-19 are visible. The first position fails by its column
  // alone, the second by its row alone.
  for (auto [col, row] : {std::pair{65, 3}, std::pair{3, 22}}) {
    VideoSetCursor(col, row);
    f = Frame();
    EXPECT_NE(f.find("\x1b[?25l"), std::string::npos) << col << "," << row;
    EXPECT_EQ(f.find("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"),
              std::string::npos)
        << "not moved there: " << col << "," << row;
    // Back inside, so that the cursor is visible again and the next case has to send the hide
    // sequence anew.
    VideoSetCursor(3, 3);
    Frame();
  }
}

// A row blanked in one colour: erased where erasing shows that colour (EL
// where the row ends at the terminal's edge, ECH where the terminal is
// wider), written blank by blank everywhere else.
TEST_F(PresenterTest, ALongRunOfBlanksIsErasedOnlyWhereThatIsExact) {
  struct {
    const char* name;
    int cols;
    bool bce, mono;
    const char* erase;  // the erase expected, or null: none at all
  } cases[] = {
      {"back-colour erase", 80, true, false, "\x1b[K"},
      {"wider terminal", 100, true, false, "\x1b[70X"},
      {"without back-colour erase", 80, false, false, nullptr},
      {"monochrome", 80, true, true, nullptr},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    FillScreen('x', 0x07);
    VideoUseMonochromeOutput(k.mono);
    VideoUseBackColourErase(k.bce);
    VideoCaptureOutput(&out, k.cols, 25);
    Frame();
    for (int c = 10; c < 80; c++) video_memory[5 * 80 + c] = {' ', 0x17};
    std::string f = Frame();
    if (k.erase) {
      EXPECT_NE(f.find(k.erase), std::string::npos) << f;
      EXPECT_LT(f.size(), 30u) << f;
    } else {
      EXPECT_EQ(f.find_first_of("XK"), std::string::npos) << f;
      EXPECT_NE(f.find(std::string(70, ' ')), std::string::npos) << f;
    }
  }
  VideoUseBackColourErase(false);
}

// A window's row drawn anew over other cells: its blanks on both sides of
// the text are one erase, the text and the frame written over it.
TEST_F(PresenterTest, BlanksAroundTextAreOneErase) {
  VideoUseBackColourErase(true);
  FillScreen('x', 0x07);
  Frame();
  std::string text = "Travel Travel 157";
  for (int c = 10; c < 70; c++) video_memory[3 * 80 + c] = {' ', 0x1C};
  video_memory[3 * 80 + 10] = video_memory[3 * 80 + 69] = {0xDB, 0x1C};
  for (size_t i = 0; i < text.size(); i++) video_memory[3 * 80 + 20 + i] = {static_cast<uint8_t>(text[i]), 0x1C};
  std::string f = Frame();
  EXPECT_NE(f.find("\xe2\x96\x88\x1b[58X\x1b[9C" + text + "\x1b[32C\xe2\x96\x88"), std::string::npos) << f;
  VideoUseBackColourErase(false);
}

// In colour a blank shows its background only: a new foreground or blink on
// blanks is nothing to draw.
TEST_F(PresenterTest, ABlankWhoseForegroundAloneChangesIsNotDrawn) {
  for (int c = 0; c < 10; c++) video_memory[c] = {' ', 0x8E};
  video_memory[10] = {0x00, 0x0F};  // NUL shows as a blank too
  EXPECT_EQ(Frame(), "");
  VideoUseMonochromeOutput(true);  // where an attribute may underline a blank
  Frame();
  video_memory[0] = {' ', 0x01};
  EXPECT_NE(Frame().find("\x1b[0;4m "), std::string::npos);
}

TEST_F(PresenterTest, InvalidateRedrawsEverything) {
  VideoInvalidate();
  EXPECT_GT(Frame().size(), 2000u);
}

// Where erasing is exact, a full redraw erases each row once (over the
// character it then writes) and writes no blank.
TEST_F(PresenterTest, AFullRedrawErasesEachRunOfBlanksOnce) {
  VideoUseBackColourErase(true);
  FillScreen(' ', 0x17);
  for (int r = 0; r < 25; r++) video_memory[r * 80 + 40] = {'|', 0x17};
  VideoInvalidate();
  std::string f = Frame();
  size_t erases = 0;
  for (char ch : f) erases += ch == 'X' || ch == 'K';
  EXPECT_EQ(erases, 25u) << f;
  EXPECT_EQ(f.find("  "), std::string::npos) << f;
  EXPECT_LT(f.size(), 400u) << f;
  VideoUseBackColourErase(false);
}

TEST(VideoDumpTest, DumpShowsTwentyFiveLinesOfGlyphs) {
  FillScreen(' ', 0x07);
  video_memory[0] = {'H', 7};
  video_memory[1] = {'i', 7};
  video_memory[80 + 79] = {0xDB, 7};
  std::string text = VideoDumpText();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 25u);
  EXPECT_EQ(text.substr(0, 2), "Hi");
  // The first 79 cells of the second line are blanks of one byte each, so the last cell starts at
  // byte 79. Its glyph takes three bytes and the newline one, hence the length 4.
  size_t second = text.find('\n') + 1;
  EXPECT_EQ(text.substr(second + 79, 4), "\xe2\x96\x88\n");
}

// Monochrome when the terminal cannot show colour; erasing relied on for
// the terminal families known to erase in the background colour only.
TEST(MonitorKindTest, MonochromeAndErasingFollowTheTerminal) {
  struct {
    const char* term;      // TERM, null for unset
    const char* no_color;  // NO_COLOR, null for unset
    bool mono, erases;
  } cases[] = {
      {"tmux-256color", nullptr, false, true}, {"xterm", nullptr, false, true},
      {"xterm", "1", true, true},              {"xterm", "", false, true},
      {nullptr, nullptr, true, false},         {"dumb", nullptr, true, false},
      {"vt100", nullptr, true, false},         {"xterm-mono", nullptr, true, true},
      {"xterm-256color", nullptr, false, true}, {"linux", nullptr, false, true},
      {"rxvt-unicode", nullptr, false, true},  {"vte-256color", nullptr, false, true},
      {"screen", nullptr, false, false},       {"screen-256color", nullptr, false, false},
      {"xtermish", nullptr, false, false},
  };
  const char* old_term = getenv("TERM");
  std::string saved_term = old_term ? old_term : "";
  for (auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    if (c.term) setenv("TERM", c.term, 1);
    else unsetenv("TERM");
    if (c.no_color) setenv("NO_COLOR", c.no_color, 1);
    else unsetenv("NO_COLOR");
    EXPECT_EQ(VideoIsMonochrome(), c.mono);
    EXPECT_EQ(VideoTerminalErasesInColour(), c.erases);
  }
  unsetenv("NO_COLOR");
  if (old_term) setenv("TERM", saved_term.c_str(), 1);
  else unsetenv("TERM");
}

}  // namespace

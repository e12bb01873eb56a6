// The presenter against a small terminal emulator: whatever the frames
// hold (moves, colours, glyphs, scroll regions and scrolls), the emulated
// terminal ends up showing exactly the video memory, through random
// window scrolls, edits and redraws.  And a window scrolled by a line
// costs a small frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/video.h"

namespace {

constexpr int kCgaOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // its own inverse

struct Cell {
  std::string glyph = " ";
  int attr = 0x07;
};

// Understands what the presenter sends, and nothing else: anything
// unexpected fails the test.
class Emulator {
 public:
  Emulator() : cells_(kScreenRows * kScreenCols) {}
  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        i = Escape(bytes, i);
      } else {
        size_t len = GlyphLength(static_cast<unsigned char>(bytes[i]));
        Put(bytes.substr(i, len));
        i += len;
      }
    }
  }
  // Cells that differ from the video memory, as text; empty when none.
  std::string Differences() const {
    std::string out;
    for (int r = 0; r < kScreenRows; r++)
      for (int c = 0; c < kScreenCols; c++) {
        const screen_cell& want = video_memory[r * kScreenCols + c];
        const Cell& have = cells_[r * kScreenCols + c];
        if (have.glyph != Cp437Glyph(want.ch) || have.attr != want.attr)
          out += "(" + std::to_string(c) + "," + std::to_string(r) + ") ";
      }
    return out;
  }
  int scrolls = 0;  // scroll commands seen

 private:
  static size_t GlyphLength(unsigned char b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2; }
  void Put(const std::string& glyph) {
    ASSERT_LT(col_, kScreenCols) << "a glyph written past the right edge";
    cells_[row_ * kScreenCols + col_] = {glyph, attr_};
    col_++;
  }
  size_t Escape(const std::string& b, size_t i) {
    EXPECT_EQ(b[i + 1], '[') << "only CSI sequences are expected";
    size_t j = i + 2;
    bool private_mode = b[j] == '?';
    if (private_mode) j++;
    std::vector<int> params;
    std::string num;
    bool any = false;
    for (; j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == ' '); j++) {
      if (b[j] == ';') {
        params.push_back(num.empty() ? 0 : std::stoi(num));
        num.clear();
      } else if (b[j] != ' ') {
        num += b[j];
      }
      any = true;
    }
    if (any) params.push_back(num.empty() ? 0 : std::stoi(num));
    char final = b[j];
    if (private_mode || final == 'q') return j + 1;  // cursor shape and visibility
    switch (final) {
      case 'H':
        row_ = params.size() > 0 ? params[0] - 1 : 0;
        col_ = params.size() > 1 ? params[1] - 1 : 0;
        break;
      case 'J':
        for (Cell& c : cells_) c = Cell{" ", attr_};
        break;
      case 'm':
        Sgr(params);
        break;
      case 'r':
        top_ = params.size() > 0 ? params[0] - 1 : 0;
        bottom_ = params.size() > 1 ? params[1] - 1 : kScreenRows - 1;
        row_ = col_ = 0;
        break;
      case 'S':
        Scroll(+1);
        break;
      case 'T':
        Scroll(-1);
        break;
      default:
        ADD_FAILURE() << "unexpected CSI final " << final;
    }
    return j + 1;
  }
  // As a terminal does: each parameter changes what is in force, 0 (or no
  // parameter) resets it.
  void Sgr(std::vector<int> params) {
    if (params.empty()) params.push_back(0);
    int fg = attr_ & 0x0F, bg = (attr_ >> 4) & 0x07, blink = attr_ & 0x80;
    for (int p : params) {
      if (p == 0) fg = 7, bg = 0, blink = 0;
      else if (p == 5) blink = 0x80;
      else if (p == 25) blink = 0;
      else if (p >= 30 && p <= 37) fg = kCgaOfAnsi[p - 30];
      else if (p >= 90 && p <= 97) fg = 8 + kCgaOfAnsi[p - 90];
      else if (p >= 40 && p <= 47) bg = kCgaOfAnsi[p - 40];
    }
    attr_ = blink | (bg << 4) | fg;
  }
  // The region's rows move up (s = 1) or down (s = -1); the row that
  // comes free is filled with something the presenter must not rely on.
  void Scroll(int s) {
    scrolls++;
    if (s > 0) {
      for (int r = top_; r < bottom_; r++)
        for (int c = 0; c < kScreenCols; c++) cells_[r * kScreenCols + c] = cells_[(r + 1) * kScreenCols + c];
    } else {
      for (int r = bottom_; r > top_; r--)
        for (int c = 0; c < kScreenCols; c++) cells_[r * kScreenCols + c] = cells_[(r - 1) * kScreenCols + c];
    }
    int freed = s > 0 ? bottom_ : top_;
    for (int c = 0; c < kScreenCols; c++) cells_[freed * kScreenCols + c] = Cell{"?", 0x4F};
  }
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0, attr_ = 0x07, top_ = 0, bottom_ = kScreenRows - 1;
};

// A framed window at (x, y) of w x h inner cells holding lines of text.
struct Window {
  int x, y, w, h;
};

void DrawFrame(const Window& win, uint8_t attr) {
  for (int r = win.y - 1; r <= win.y + win.h; r++)
    for (int c = win.x - 1; c <= win.x + win.w; c++) {
      bool edge = r == win.y - 1 || r == win.y + win.h || c == win.x - 1 || c == win.x + win.w;
      video_memory[r * kScreenCols + c] = {static_cast<uint8_t>(edge ? 0xDB : ' '), attr};
    }
}

// Line n of a list: names that differ from line to line, as a menu's do.
std::string LineText(int n) {
  static const char* const kWords[] = {"Letters", "Tax", "Garden", "Recipes", "Old", "Music",
                                       "Work", "Notes", "Programs", "Friends", "Bills", "Travel"};
  unsigned h = static_cast<unsigned>(n) * 2654435761u;
  std::string text;
  for (int w = 0; w < 3; w++, h >>= 7) text += std::string(kWords[h % 12]) + (w < 2 ? " " : "");
  return text + " " + std::to_string(n);
}

void DrawLines(const Window& win, int first, int bar, uint8_t attr, uint8_t bar_attr) {
  for (int r = 0; r < win.h; r++) {
    std::string text = LineText(first + r);
    for (int c = 0; c < win.w; c++) {
      uint8_t ch = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
      video_memory[(win.y + r) * kScreenCols + win.x + c] = {ch, first + r == bar ? bar_attr : attr};
    }
  }
}

class PresenterEmulation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (screen_cell& c : video_memory) c = {0xB1, 0x17};
    VideoUseMonochromeOutput(false);
    VideoCaptureOutput(&out_);
  }
  void TearDown() override { VideoCaptureOutput(nullptr); }
  // Presents a frame into the emulator; its size in bytes.
  size_t Present() {
    out_.clear();
    VideoPresent();
    emu_.Feed(out_);
    return out_.size();
  }
  std::string out_;
  Emulator emu_;
};

TEST_F(PresenterEmulation, AScrolledMenuCostsASmallFrameAndShowsExactly) {
  Window win{12, 6, 56, 12};
  DrawFrame(win, 0x1F);
  DrawLines(win, 0, 3, 0x1E, 0x3E);
  Present();
  ASSERT_EQ(emu_.Differences(), "");
  // Down with the bar on the last row: the list moves up a line.
  size_t full = 0;
  for (int first = 1; first < 30; first++) {
    DrawLines(win, first, first + win.h - 1, 0x1E, 0x3E);
    size_t bytes = Present();
    ASSERT_EQ(emu_.Differences(), "") << "after scrolling to " << first;
    full = std::max(full, bytes);
  }
  EXPECT_GT(emu_.scrolls, 0) << "the terminal shifted the rows";
  EXPECT_LT(full, 330u) << "a scroll by a line is a small frame (redrawing its rows took 567)";
  std::printf("largest scroll frame: %zu bytes\n", full);
}

TEST_F(PresenterEmulation, RandomScrollsEditsAndRedrawsEndShowingTheVideoMemory) {
  std::mt19937 rng(20261220);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Present();
  for (int step = 0; step < 400; step++) {
    SCOPED_TRACE(step);
    int kind = pick(0, 9);
    if (kind < 5) {
      // A window whose lines scroll by one, or by several.
      Window win{pick(1, 30), pick(1, 10), pick(5, 45), pick(2, 12)};
      static int first = 0;
      DrawFrame(win, static_cast<uint8_t>(pick(0, 255)));
      first += pick(0, 3) == 0 ? pick(-5, 5) : (pick(0, 1) ? 1 : -1);
      DrawLines(win, first < 0 ? 0 : first, pick(0, 40), static_cast<uint8_t>(pick(0, 255)), 0x3E);
    } else if (kind < 8) {
      for (int n = pick(1, 50); n > 0; n--)
        video_memory[pick(0, kScreenRows * kScreenCols - 1)] = {static_cast<uint8_t>(pick(0, 255)),
                                                                static_cast<uint8_t>(pick(0, 255))};
    } else if (kind == 8) {
      // The whole screen moves a row, as a full-width scroll would.
      int s = pick(0, 1) ? 1 : -1;
      std::vector<screen_cell> copy(video_memory, video_memory + kScreenRows * kScreenCols);
      for (int r = 0; r < kScreenRows; r++)
        for (int c = 0; c < kScreenCols; c++) {
          int from = r + s;
          if (from >= 0 && from < kScreenRows) video_memory[r * kScreenCols + c] = copy[from * kScreenCols + c];
        }
    } else {
      VideoInvalidate();
    }
    Present();
    ASSERT_EQ(emu_.Differences(), "");
  }
  EXPECT_GT(emu_.scrolls, 10);
}

}  // namespace

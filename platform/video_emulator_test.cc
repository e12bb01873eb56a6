// The presenter against a small terminal emulator: whatever the frames
// hold (moves absolute and relative, colours, glyphs, erasures, scroll
// regions and scrolls), the emulated terminal ends up showing what the
// video memory holds, through random window scrolls, edits and redraws, on
// terminals with and without back-colour erase and of several sizes.  And
// a window scrolled by a line costs a small frame.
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
constexpr int kDefault = -1;  // the terminal's own colours: no CGA colour

struct Cell {
  std::string glyph = " ";
  int attr = kDefault;  // CGA attribute, or kDefault
};

// Understands what the presenter sends, and nothing else: anything
// unexpected fails the test.  Erasing (ED, ECH, EL, the row a scroll frees)
// leaves blanks in the background in force with back-colour erase, else in
// the default colours; the foreground of an erased blank is the default one
// (a blank shows none, so any will do).
class Emulator {
 public:
  Emulator(int cols, int rows, bool bce, bool su = true)
      : cols_(cols), rows_(rows), bce_(bce), su_(su), cells_(cols * rows) {
    bottom_ = rows - 1;
  }
  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        i = Escape(bytes, i);
      } else if (bytes[i] == '\r') {
        col_ = 0;
        i++;
      } else if (bytes[i] == '\b') {
        EXPECT_LT(col_, cols_) << "a backspace from the pending-wrap place";
        col_ = std::max(col_ - 1, 0);
        i++;
      } else if (bytes[i] == '\n') {
        EXPECT_LT(col_, cols_) << "a line feed from the pending-wrap place";
        if (row_ == bottom_) Scroll(+1);
        else if (row_ < rows_ - 1) row_++;
        i++;
      } else {
        size_t len = GlyphLength(static_cast<unsigned char>(bytes[i]));
        Put(bytes.substr(i, len));
        i += len;
      }
    }
  }
  // Cells that look different from the video memory, and cells beyond it
  // (on a larger terminal) that show anything but the default blank, as
  // text; empty when none.
  std::string Differences() const {
    std::string out;
    for (int r = 0; r < rows_; r++)
      for (int c = 0; c < cols_; c++) {
        const Cell& have = cells_[r * cols_ + c];
        bool right;
        if (r < kScreenRows && c < kScreenCols) {
          const screen_cell& want = video_memory[r * kScreenCols + c];
          std::string glyph = Cp437Glyph(want.ch);
          if (glyph == " " && have.glyph == " ") right = have.attr != kDefault && ((have.attr ^ want.attr) & 0x70) == 0;
          else right = have.glyph == glyph && have.attr == want.attr;
        } else {
          right = have.glyph == " " && have.attr == kDefault;
        }
        if (!right) out += "(" + std::to_string(c) + "," + std::to_string(r) + ") ";
      }
    return out;
  }
  int scrolls = 0;  // scroll commands seen
  int region_sets = 0;  // scroll regions set (DECSTBM with margins, not the reset)
  int erasures = 0;  // ECH and EL seen

 private:
  static size_t GlyphLength(unsigned char b) { return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2; }
  void Put(const std::string& glyph) {
    ASSERT_LT(col_, cols_) << "a glyph written past the right edge";
    int attr = fg_ == kDefault || bg_ == kDefault ? kDefault : blink_ | (bg_ << 4) | fg_;
    cells_[row_ * cols_ + col_] = {glyph, attr};
    col_++;  // at cols_: the pending-wrap place
  }
  Cell Erased() const { return Cell{" ", bce_ && bg_ != kDefault ? (bg_ << 4) | 0x07 : kDefault}; }
  void EraseCells(int row, int from, int to) {
    for (int c = from; c < to && c < cols_; c++) cells_[row * cols_ + c] = Erased();
  }
  size_t Escape(const std::string& b, size_t i) {
    if (b[i + 1] == 'M') {  // reverse index: up a row, at the top margin a scroll down
      if (row_ == top_) Scroll(-1);
      else if (row_ > 0) row_--;
      return i + 2;
    }
    EXPECT_EQ(b[i + 1], '[') << "only CSI sequences and reverse index are expected";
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
    int n = params.empty() || params[0] == 0 ? 1 : params[0];
    bool relative = final == 'A' || final == 'B' || final == 'C' || final == 'D' || final == 'X' || final == 'K';
    if (relative) {
      EXPECT_LT(col_, cols_) << "CSI " << final << " from the pending-wrap place";
    }
    switch (final) {
      case 'H':
        row_ = params.size() > 0 && params[0] > 0 ? params[0] - 1 : 0;  // 0 or none: 1
        col_ = params.size() > 1 && params[1] > 0 ? params[1] - 1 : 0;
        EXPECT_TRUE(row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_) << "a move off the terminal";
        break;
      case 'A':  // stops at the top margin when it starts below it
        row_ = std::max(row_ - n, row_ >= top_ ? top_ : 0);
        break;
      case 'B':  // stops at the bottom margin when it starts above it
        row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_ - 1);
        break;
      case 'C':
        col_ = std::min(col_ + n, cols_ - 1);
        break;
      case 'D':
        col_ = std::max(col_ - n, 0);
        break;
      case 'X':
        erasures++;
        EraseCells(row_, col_, col_ + n);
        break;
      case 'K':
        erasures++;
        EXPECT_TRUE(params.empty() || params[0] == 0) << "only EL to the line's end is expected";
        EraseCells(row_, col_, cols_);
        break;
      case 'J':
        for (Cell& c : cells_) c = Erased();
        break;
      case 'm':
        Sgr(params);
        break;
      case 'r':
        region_sets += params.empty() ? 0 : 1;
        top_ = params.size() > 0 ? params[0] - 1 : 0;
        bottom_ = params.size() > 1 ? params[1] - 1 : rows_ - 1;
        row_ = col_ = 0;
        break;
      case 'S':
      case 'T':
        EXPECT_TRUE(su_) << "SU or SD to a terminal that knows neither (it would ignore them)";
        if (su_) Scroll(final == 'S' ? +1 : -1);
        break;
      default:
        ADD_FAILURE() << "unexpected CSI final " << final;
    }
    return j + 1;
  }
  // As a terminal does: each parameter changes what is in force, 0 (or no
  // parameter) resets it to the default colours.
  void Sgr(std::vector<int> params) {
    if (params.empty()) params.push_back(0);
    for (int p : params) {
      if (p == 0) fg_ = bg_ = kDefault, blink_ = 0;
      else if (p == 5) blink_ = 0x80;
      else if (p == 25) blink_ = 0;
      else if (p >= 30 && p <= 37) fg_ = kCgaOfAnsi[p - 30];
      else if (p >= 90 && p <= 97) fg_ = 8 + kCgaOfAnsi[p - 90];
      else if (p >= 40 && p <= 47) bg_ = kCgaOfAnsi[p - 40];
      else ADD_FAILURE() << "unexpected SGR " << p;
    }
  }
  // The region's rows move up (s = 1) or down (s = -1), across the whole
  // width; the row that comes free is erased.
  void Scroll(int s) {
    scrolls++;
    if (s > 0) {
      for (int r = top_; r < bottom_; r++)
        for (int c = 0; c < cols_; c++) cells_[r * cols_ + c] = cells_[(r + 1) * cols_ + c];
    } else {
      for (int r = bottom_; r > top_; r--)
        for (int c = 0; c < cols_; c++) cells_[r * cols_ + c] = cells_[(r - 1) * cols_ + c];
    }
    EraseCells(s > 0 ? bottom_ : top_, 0, cols_);
  }
  int cols_, rows_;
  bool bce_, su_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0, fg_ = kDefault, bg_ = kDefault, blink_ = 0, top_ = 0, bottom_;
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

// A terminal of the given size, with back-colour erase or without, and
// knowing SU and SD or (as the Linux console) not.
struct Terminal {
  const char* name;
  int cols, rows;
  bool bce;
  bool su = true;
};
void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class PresenterEmulation : public ::testing::TestWithParam<Terminal> {
 protected:
  PresenterEmulation() : emu_(GetParam().cols, GetParam().rows, GetParam().bce, GetParam().su) {}
  void SetUp() override {
    for (screen_cell& c : video_memory) c = {0xB1, 0x17};
    VideoUseMonochromeOutput(false);
    VideoUseBackColourErase(GetParam().bce);
    VideoUseScrollUpDown(GetParam().su);
    VideoCaptureOutput(&out_, GetParam().cols, GetParam().rows);
  }
  void TearDown() override {
    VideoCaptureOutput(nullptr);
    VideoUseBackColourErase(false);
    VideoUseScrollUpDown(true);
  }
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

// Down through a long menu, the list moving up a line each time: on a
// patterned background with the bar on the window's last row, and on a
// blank one with the bar two rows above the end (as the shell's menus).
// Every step shows exactly; the largest frame stays small.  The first
// presenter, redrawing the rows, took 567 bytes, the one that shifted the
// band saving most cells 330, choosing the band by bytes 248 and 277 (195
// and 162 erasing); the bounds sit a little above what keeping the scroll
// region set between frames takes.
TEST_P(PresenterEmulation, AScrolledMenuCostsASmallFrameAndShowsExactly) {
  struct {
    const char* name;
    uint8_t background;  // CP437 character outside the window, in 0x07 or 0x17
    int bar_from_end;    // rows between the bar and the window's end
    size_t bound_plain, bound_erasing;
  } cases[] = {
      {"patterned background, bar at the end", 0xB1, 0, 255, 200},
      {"blank background, bar two rows up", ' ', 2, 285, 175},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (screen_cell& c : video_memory) c = {k.background, static_cast<uint8_t>(k.background == ' ' ? 0x07 : 0x17)};
    Window win{12, 6, 56, 12};
    DrawFrame(win, 0x1F);
    DrawLines(win, 0, 3, 0x1E, 0x3E);
    VideoInvalidate();
    Present();
    ASSERT_EQ(emu_.Differences(), "");
    int scrolls_before = emu_.scrolls, steady_sets = 0;
    size_t largest = 0;
    for (int first = 1; first < 30; first++) {
      DrawLines(win, first, first + win.h - 1 - k.bar_from_end, 0x1E, 0x3E);
      size_t bytes = Present();
      ASSERT_EQ(emu_.Differences(), "") << "after scrolling to " << first;
      largest = std::max(largest, bytes);
      if (first == 2) steady_sets = emu_.region_sets;  // the bar has reached its row
    }
    if (GetParam().cols != kScreenCols || GetParam().rows != kScreenRows) continue;
    EXPECT_GT(emu_.scrolls, scrolls_before) << "the terminal shifted the rows";
    EXPECT_EQ(emu_.region_sets, steady_sets) << "the region stays set: each further scroll is one SU";
    EXPECT_LT(largest, GetParam().bce ? k.bound_erasing : k.bound_plain);
    std::printf("%s, %s: largest scroll frame %zu bytes\n", GetParam().name, k.name, largest);
  }
}

TEST_P(PresenterEmulation, RandomScrollsEditsAndRedrawsEndShowingTheVideoMemory) {
  std::mt19937 rng(20261220);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto any_attr = [&]() { return static_cast<uint8_t>(pick(0, 255)); };
  Present();
  int first = 0;
  for (int step = 0; step < 400; step++) {
    SCOPED_TRACE(step);
    int kind = pick(0, 10);
    if (kind < 5) {
      // A window whose lines scroll by one, or by several.
      Window win{pick(1, 30), pick(1, 10), pick(5, 45), pick(2, 12)};
      DrawFrame(win, any_attr());
      first += pick(0, 3) == 0 ? pick(-5, 5) : (pick(0, 1) ? 1 : -1);
      DrawLines(win, first < 0 ? 0 : first, pick(0, 40), any_attr(), 0x3E);
    } else if (kind < 7) {
      for (int n = pick(1, 50); n > 0; n--)
        video_memory[pick(0, kScreenRows * kScreenCols - 1)] = {static_cast<uint8_t>(pick(0, 255)), any_attr()};
    } else if (kind == 7) {
      // A stretch of blanks (spaces or NULs) in one attribute, or a blank's
      // colours changed: a foreground alone changes nothing shown.
      int at = pick(0, kScreenRows * kScreenCols - 1), len = pick(1, 90);
      uint8_t attr = any_attr();
      for (int i = at; i < at + len && i < kScreenRows * kScreenCols; i++)
        video_memory[i] = {static_cast<uint8_t>(pick(0, 1) ? ' ' : 0), pick(0, 3) ? attr : any_attr()};
    } else if (kind == 8) {
      // The whole screen moves a row, as a full-width scroll would.
      int s = pick(0, 1) ? 1 : -1;
      std::vector<screen_cell> copy(video_memory, video_memory + kScreenRows * kScreenCols);
      for (int r = 0; r < kScreenRows; r++)
        for (int c = 0; c < kScreenCols; c++) {
          int from = r + s;
          if (from >= 0 && from < kScreenRows) video_memory[r * kScreenCols + c] = copy[from * kScreenCols + c];
        }
    } else if (kind == 9) {
      VideoSetCursor(pick(0, kScreenCols), pick(0, kScreenRows));
    } else {
      VideoInvalidate();
    }
    Present();
    ASSERT_EQ(emu_.Differences(), "");
  }
  EXPECT_GT(emu_.scrolls, 10);
  if (GetParam().bce) EXPECT_GT(emu_.erasures, 10);
  else EXPECT_EQ(emu_.erasures, 0) << "nothing erased where erasing is not exact";
}

INSTANTIATE_TEST_SUITE_P(Terminals, PresenterEmulation,
                         ::testing::Values(Terminal{"Erasing80x25", 80, 25, true},
                                           Terminal{"Plain80x25", 80, 25, false},
                                           Terminal{"Erasing100x30", 100, 30, true},
                                           Terminal{"Plain100x30", 100, 30, false},
                                           Terminal{"Erasing60x20", 60, 20, true},
                                           Terminal{"Plain60x20", 60, 20, false},
                                           Terminal{"Console80x25", 80, 25, true, false},
                                           Terminal{"ConsolePlain80x25", 80, 25, false, false}),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return std::string(info.param.name); });

}  // namespace

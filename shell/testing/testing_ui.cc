// Test support for in-process UI tests; see testing_ui.h.
#include "shell/testing/testing_ui.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/editor/clipboard.h"
#include "shell/help/help.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/tools/tools.h"
#include "shell/screen/helpers.h"
#include "shell/zub.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"

namespace {

// The colour set of a colour monitor, in the header's stored order.
const uint8_t kColours[12] = {0x1E, 0x1C, 0x1C, 0x1B, 0x70, 0x3E,
                              0x3C, 0x3C, 0x2E, 0x1F, 0x70, 0x30};

// Builds a mouse report in the terminal's SGR form, which counts cells from 1: button 0 at column
// 4, row 2 with 'M' gives ESC [<0;5;3M. A final 'M' means press or motion, 'm' release.
std::string Sgr(int button, int col, int row, char final_byte) {
  char text[40];
  std::snprintf(text, sizeof text, "\x1b[<%d;%d;%d%c", button, col + 1, row + 1, final_byte);
  return text;
}

// Video memory is one array, row after row. Nothing is checked here, so x and y must already lie
// on the screen.
const screen_cell& Cell(int x, int y) { return video_memory[y * kScreenCols + x]; }

// Split a UTF-8 row into its characters, each as UTF-8.
std::vector<std::string> Utf8Chars(const std::string& row) {
  std::vector<std::string> out;
  for (size_t i = 0; i < row.size();) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    // The lead byte's high bits give the character's length: 0xE2 >> 4 is 14, so three bytes. The
    // input must be valid UTF-8, since a stray continuation byte would count as a lead byte of
    // four.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    out.push_back(row.substr(i, n));
    i += n;
  }
  return out;
}

std::string Glyph(unsigned char c) { return Cp437Glyph(c); }

// A scratch data file for a test that did not open one, so that header
// saves and the flush of every wait for a key have a file to work on.
std::string scratch_file;  // its name while UiSetUp owns it, else empty

// Does nothing when a data file is already open. scratch_file then stays empty, which tells
// CloseScratchDataFile that the open file belongs to the test.
void OpenScratchDataFile() {
  if (Data >= 0) return;
  char name[] = "/tmp/zub-ui-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return;
  close(fd);
  unlink(name);  // InitDisk creates it as a new data file
  scratch_file = std::string(name) + ".ZUB";
  InitDisk(scratch_file.c_str());
}

void CloseScratchDataFile() {
  if (scratch_file.empty()) return;
  // The test may have closed the data file itself, so the store is closed only if still open; the
  // file is removed either way.
  if (Data >= 0) CloseDisk();
  unlink(scratch_file.c_str());
  scratch_file.clear();
}

// A question that nobody answers in a test (an unexpected message or
// consistency report waiting for its key) ends that test alone instead of
// the whole test program.  (By then the screen saver shows: the screen is
// no help in the message.)
[[noreturn]] void ThrowStarved() {
  throw std::runtime_error("the program waits for a key that never comes");
}

}  // namespace

void UiSetUp(bool with_mouse) {
  InputReset();
  InputUseVirtualClock(true);
  InputStarvedHook = ThrowStarved;
  MouseInstalled = with_mouse ? yes : no;
  OpenScratchDataFile();
  // Treats the twelve bytes from Header.editor on as one array, so the header's colour fields must
  // stay adjacent single bytes in the order of kColours.
  uint8_t* colours = &Header.editor;
  for (int i = 0; i < 12; i++) colours[i] = kColours[i];
  Header.saver_bias = 0;
  InitHelp();
  InitIO();
  tool.filename[0] = 0;  // as the start-up's InitTools leaves it
  MarkA.status = inactive;
  MarkB.status = inactive;
  Shifted = 0;
  SearchTermFound = 0;
  search_term[0] = 0;
  replace_term[0] = 0;
  BellCount = 0;
}

// The scratch file goes last, after help, the windows and the screen have been closed. An
// allocator put in by ReplaceAllocator is not restored here; the test must put it back.
void UiTearDown() {
  CloseHelp();
  helpp.status = 0;
  while (wi_idx > 0) CloseWindow();
  CloseIO();
  InputReset();
  CloseScratchDataFile();
}

void ReadHelpFile() { CheckHelpFile(); }
int HelpTopLine() { return HelpY; }
void EmptyClipboard() { FreeClipboard(); }

Allocator ReplaceAllocator(Allocator allocator) {
  Allocator before = ZubMalloc;
  ZubMalloc = allocator;
  return before;
}
void RefillReserve() { CheckMemory(); }

// The length is passed along, so the bytes may include a zero.
void Keys(const std::string& bytes) { InputFeed(bytes.data(), bytes.size()); }

std::string MousePress(int col, int row) { return Sgr(0, col, row, 'M'); }
// Code 32 is the motion flag added to button 0: the left button held while the mouse moves.
std::string MouseDrag(int col, int row) { return Sgr(32, col, row, 'M'); }
std::string MouseRelease(int col, int row) { return Sgr(0, col, row, 'm'); }
std::string MouseRight(int col, int row) { return Sgr(2, col, row, 'M') + Sgr(2, col, row, 'm'); }
std::string MouseClick(int col, int row) { return MousePress(col, row) + MouseRelease(col, row); }

// The result has 80 characters but can have more bytes, because glyphs outside ASCII take several;
// a byte offset in it is not a screen column.
std::string ScreenRow(int row) {
  std::string out;
  for (int x = 0; x < kScreenCols; x++) out += Glyph(Cell(x, row).ch);
  return out;
}

std::string ScreenDump() {
  std::ostringstream out;
  for (int y = 0; y < kScreenRows; y++) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", y);
    out << label << ScreenRow(y) << "|\n";
  }
  return out.str();
}

std::string AttrDump(int x, int y, int w, int h) {
  std::ostringstream out;
  // The rectangle is cut off at the right and bottom edges only; x and y must not be negative.
  for (int r = y; r < y + h && r < kScreenRows; r++) {
    for (int c = x; c < x + w && c < kScreenCols; c++) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", Cell(c, r).attr);
      out << hex;
    }
    out << "\n";
  }
  return out.str();
}

::testing::AssertionResult ScreenShows(int x, int y, const std::vector<std::string>& rows) {
  // Failing rows are gathered before reporting, so that one failure shows them all; an empty text
  // at the end means that every row matched.
  std::ostringstream problems;
  for (size_t r = 0; r < rows.size(); r++) {
    std::vector<std::string> want = Utf8Chars(rows[r]);
    std::string got;
    // A row below the screen fails even when its expected text is empty.
    bool same = y + static_cast<int>(r) < kScreenRows;
    for (size_t c = 0; c < want.size() && same; c++) {
      int col = x + static_cast<int>(c);
      if (col >= kScreenCols) {
        same = false;
        break;
      }
      std::string g = Glyph(Cell(col, y + static_cast<int>(r)).ch);
      got += g;
      if (g != want[c]) same = false;
    }
    if (!same) {
      int row = y + static_cast<int>(r);
      std::string shown;
      // The row is read again from its first column because the comparison above stops at the
      // first difference.
      for (size_t c = 0; c < want.size() && x + static_cast<int>(c) < kScreenCols && row < kScreenRows; c++)
        shown += Glyph(Cell(x + static_cast<int>(c), row).ch);
      problems << "row " << row << " from column " << x << ":\n  expected |" << rows[r]
               << "|\n  actual   |" << shown << "|\n";
    }
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems.str() << "screen:\n" << ScreenDump();
}

::testing::AssertionResult AttrsShow(int x, int y, const std::vector<std::string>& rows,
                                     const AttrLegend& legend) {
  std::ostringstream problems;
  for (size_t r = 0; r < rows.size(); r++) {
    int row = y + static_cast<int>(r);
    std::string actual;
    bool same = row < kScreenRows;
    // A wrong attribute does not end this loop, so the picture in the message covers the whole row
    // up to the screen's edge.
    for (size_t c = 0; c < rows[r].size(); c++) {
      int col = x + static_cast<int>(c);
      if (col >= kScreenCols || row >= kScreenRows) {
        same = false;
        break;
      }
      uint8_t attr = Cell(col, row).attr;
      char shown = '#';
      // When several legend characters stand for the same attribute, the last one in character
      // order is shown.
      for (const auto& [key, value] : legend)
        if (value == attr) shown = key;
      actual += shown;
      char want = rows[r][c];
      if (want == '?') continue;
      auto it = legend.find(want);
      // A wanted character that the legend lacks fails the row, so a typing error in a picture
      // cannot pass. '?' has been skipped before this and needs no legend entry.
      if (it == legend.end() || it->second != attr) same = false;
    }
    if (!same)
      problems << "attributes of row " << row << " from column " << x << ":\n  expected |"
               << rows[r] << "|\n  actual   |" << actual << "|  ('#' = not in the legend)\n";
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  int width = 0;
  // Rows may differ in length; the hex dump is as wide as the longest.
  for (const auto& r : rows) width = std::max(width, static_cast<int>(r.size()));
  return ::testing::AssertionFailure() << problems.str() << "hex:\n"
                                       << AttrDump(x, y, width, static_cast<int>(rows.size()))
                                       << "screen:\n" << ScreenDump();
}

std::vector<screen_cell> SaveCells() {
  return std::vector<screen_cell>(video_memory, video_memory + kScreenRows * kScreenCols);
}

::testing::AssertionResult CellsEqual(const std::vector<screen_cell>& expected) {
  std::ostringstream problems;
  int shown = 0, wrong = 0;
  // expected must hold a full screen of cells, as SaveCells returns it; its size is not checked.
  for (int i = 0; i < kScreenRows * kScreenCols; i++) {
    const screen_cell& got = video_memory[i];
    const screen_cell& want = expected[static_cast<size_t>(i)];
    if (got.ch == want.ch && got.attr == want.attr) continue;
    wrong++;
    // Only the first twelve differences are listed, while wrong goes on counting all of them.
    if (shown++ < 12) {
      char line[96];
      std::snprintf(line, sizeof line, "  (%d,%d): expected %02X/%02X, actual %02X/%02X\n",
                    i % kScreenCols, i / kScreenCols, want.ch, want.attr, got.ch, got.attr);
      problems << line;
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " cells differ (column,row: char/attr):\n"
                                       << problems.str() << "screen:\n" << ScreenDump();
}

void FillPattern(int seed) {
  for (int i = 0; i < kScreenRows * kScreenCols; i++) {
    // Characters repeat every 90 cells. Attributes change every 7 cells and come round again after
    // 1792, so cells with equal attributes lie less than 7 or from 1786 to 1798 apart. No multiple
    // of 90 falls there, so no pair repeats within the 2000 cells.
    video_memory[i].ch = static_cast<uint8_t>(33 + (i + seed) % 90);
    video_memory[i].attr = static_cast<uint8_t>((i / 7 + seed * 13) % 256);
  }
}

int CursorCol() {
  int col, row;
  VideoGetCursor(&col, &row);
  return col;
}

int CursorRow() {
  int col, row;
  VideoGetCursor(&col, &row);
  return row;
}

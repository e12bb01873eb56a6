// Video: the video memory and the presenter that shows it on the terminal.
//
// The presenter keeps a shadow of what the terminal shows.  VideoPresent
// compares the video memory with the shadow and builds one frame of only
// the changed cells: an absolute cursor move where a run of changes starts,
// an SGR attribute where it differs from the one in force, and each
// character's UTF-8 glyph; then the cursor (position, visibility, shape).
// Rows that a scrolled window shifted by one are shifted by the terminal
// itself (a scroll region) before the rest is drawn, and short runs of
// unchanged cells are written over when that is shorter than a move.
// The frame goes out in one write.  A resize (or a return from a stop)
// clears the terminal and forgets the shadow, so the next frame draws every
// cell that fits: a terminal smaller than 80x25 shows the top-left part.
// Without a terminal nothing is written, unless a test gave a capture sink.
#include "platform/video.h"

#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "platform/terminal.h"

screen_cell video_memory[kScreenRows * kScreenCols];
void (*VideoBeforeFatalExit)() = nullptr;

namespace {

constexpr int kCells = kScreenRows * kScreenCols;
constexpr int kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // CGA colour -> ANSI colour

screen_cell shadow[kCells];     // what the terminal shows now
bool shadow_valid = false;      // false: the terminal shows nothing we know
bool row_unknown[kScreenRows];  // true: a shift left this row's cells unknown
int shown_attr = -1;            // SGR attribute in force, -1 unknown
int shown_col = -1;             // where the terminal's cursor is, -1 unknown
int shown_row = -1;
int shown_visible = -1;         // cursor shown (1), hidden (0), unknown (-1)
int shown_shape = -1;           // cursor shape sent: 1 underline, 0 block, -1 none
int cursor_col = 0;             // the hardware cursor the program asked for
int cursor_row = 0;
bool cursor_insert = true;      // shape: insert (underline) or overwrite (block)
bool monochrome_output = false; // attributes as bold/underline/reverse only
std::string* capture = nullptr; // test sink for frames, or null
int term_cols = kScreenCols;    // size of the terminal drawn on
int term_rows = kScreenRows;
int capture_cols = kScreenCols; // the size a captured "terminal" has (tests)
int capture_rows = kScreenRows;

void AppendNumber(std::string* out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) *out += buf[--len];
}

void AppendMove(std::string* out, int col, int row) {
  *out += "\x1b[";
  AppendNumber(out, row + 1);
  *out += ';';
  AppendNumber(out, col + 1);
  *out += 'H';
}

int ForegroundSgr(int attr) {
  int fg = attr & 0x0F;
  return ((fg & 8) ? 90 : 30) + kAnsiOfCga[fg & 7];
}
int BackgroundSgr(int attr) { return 40 + kAnsiOfCga[(attr >> 4) & 0x07]; }

// SGR of a CGA attribute in colour: from a known attribute without blink
// (or with blink kept), only the colours that change; else everything,
// after a reset.
void AppendColourSgr(std::string* out, int attr) {
  bool same_blink = shown_attr >= 0 && (shown_attr & 0x80) == (attr & 0x80);
  bool fg_changes = !same_blink || ForegroundSgr(shown_attr) != ForegroundSgr(attr);
  bool bg_changes = !same_blink || BackgroundSgr(shown_attr) != BackgroundSgr(attr);
  *out += "\x1b[";
  if (!same_blink) *out += (attr & 0x80) ? "0;5;" : "0;";
  if (fg_changes) AppendNumber(out, ForegroundSgr(attr));
  if (fg_changes && bg_changes) *out += ';';
  if (bg_changes) AppendNumber(out, BackgroundSgr(attr));
  *out += 'm';
}

// SGR of an attribute on a monochrome terminal: what a monochrome display
// makes of it (reverse for a lit background, bold for bright, underline
// for foreground 1, nothing shown for black on black).
void AppendMonoSgr(std::string* out, int attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  *out += "\x1b[0";
  if (attr & 0x80) *out += ";5";
  if (fg & 8) *out += ";1";
  if (bg != 0) *out += ";7";
  else if (fg == 0) *out += ";8";
  else if ((fg & 7) == 1) *out += ";4";
  *out += 'm';
}

void AppendAttr(std::string* out, int attr) {
  if (attr == shown_attr) return;
  if (monochrome_output) AppendMonoSgr(out, attr);
  else AppendColourSgr(out, attr);
  shown_attr = attr;
}

bool Outputting() { return capture != nullptr || TerminalTaken(); }

void ForgetTerminal() {
  shadow_valid = false;
  std::memset(row_unknown, 0, sizeof row_unknown);
  shown_attr = -1;
  shown_col = shown_row = -1;
  shown_visible = -1;
  shown_shape = -1;
}

// After a resize: the new size, a cleared terminal, everything to draw.
void StartOver(std::string* frame) {
  if (capture != nullptr) {
    term_cols = capture_cols;
    term_rows = capture_rows;
  } else {
    TerminalSize(&term_cols, &term_rows);
  }
  ForgetTerminal();
  *frame += "\x1b[0m\x1b[2J";
}

// ---- shifting rows ----------------------------------------------------------
//
// When a window scrolls by a line, most of its rows show what the row above
// or below showed.  Rather than draw them all again, the presenter lets the
// terminal shift the rows of a band (a scroll region and one scroll), then
// draws what is left.  The terminal shifts whole rows, so the band is
// chosen by what its rows hold across the whole width: the cells outside a
// window move too and must then be right or be drawn.  The row a shift
// exposes is drawn in full, whatever the terminal filled it with.

constexpr int kShiftWorthCells = 24;  // fewer cells saved: not worth a shift

bool CellsEqual(const screen_cell& a, const screen_cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

// Cells of row r that would be right after the shift by s (row r showing
// what row r + s shows now) less those right as things are.
int ShiftGain(int r, int s, int cols) {
  int gain = 0;
  const screen_cell* want = &video_memory[r * kScreenCols];
  const screen_cell* moved = &shadow[(r + s) * kScreenCols];
  const screen_cell* here = &shadow[r * kScreenCols];
  for (int c = 0; c < cols; c++) gain += CellsEqual(want[c], moved[c]) - CellsEqual(want[c], here[c]);
  return gain;
}

struct Band {
  int first, last;  // rows that take the shifted content
  int gain;         // cells saved
};

// The run of rows whose shift by s saves most (largest sum of gains).
Band BestBand(int s, int rows, int cols) {
  Band best{0, -1, 0};
  int lo = s > 0 ? 0 : 1, hi = s > 0 ? rows - 2 : rows - 1;
  int sum = 0, start = lo;
  for (int r = lo; r <= hi; r++) {
    if (sum <= 0) {
      sum = 0;
      start = r;
    }
    sum += ShiftGain(r, s, cols);
    if (sum > best.gain) best = {start, r, sum};
  }
  return best;
}


// Let the terminal shift band b by s, and the shadow with it.
void AppendShift(std::string* frame, const Band& b, int s) {
  int top = s > 0 ? b.first : b.first - 1;  // the scroll region
  int bottom = s > 0 ? b.last + 1 : b.last;
  *frame += "\x1b[";
  AppendNumber(frame, top + 1);
  *frame += ';';
  AppendNumber(frame, bottom + 1);
  *frame += s > 0 ? "r\x1b[S\x1b[r" : "r\x1b[T\x1b[r";
  if (s > 0) {
    for (int r = b.first; r <= b.last; r++) {
      std::memcpy(&shadow[r * kScreenCols], &shadow[(r + 1) * kScreenCols], sizeof(screen_cell) * kScreenCols);
      row_unknown[r] = row_unknown[r + 1];
    }
  } else {
    for (int r = b.last; r >= b.first; r--) {
      std::memcpy(&shadow[r * kScreenCols], &shadow[(r - 1) * kScreenCols], sizeof(screen_cell) * kScreenCols);
      row_unknown[r] = row_unknown[r - 1];
    }
  }
  row_unknown[s > 0 ? bottom : top] = true;
  shown_col = shown_row = -1;  // setting the region sent the cursor home
}

// Rows whose cells differ from what the terminal shows.
int ChangedRows(int rows) {
  int n = 0;
  for (int r = 0; r < rows; r++)
    n += std::memcmp(&video_memory[r * kScreenCols], &shadow[r * kScreenCols], sizeof(screen_cell) * kScreenCols) != 0;
  return n;
}

void AppendShifts(std::string* frame, int rows, int cols) {
  // A shift pays only where several rows changed.
  if (!shadow_valid || ChangedRows(rows) < 3) return;
  Band up = BestBand(1, rows, cols), down = BestBand(-1, rows, cols);
  bool use_up = up.gain >= down.gain;
  const Band& b = use_up ? up : down;
  if (b.gain < kShiftWorthCells) return;
  AppendShift(frame, b, use_up ? 1 : -1);
}

// ---- the changed cells ---------------------------------------------------------

constexpr int kLongestGapWritten = 6;  // unchanged cells written over to save a move
constexpr size_t kHideCursorBytes = 512;  // longer frames hide the cursor while drawn

// Bytes a move to (c, r) takes.
int MoveCost(int c, int r) { return 4 + (r + 1 >= 10) + (c + 1 >= 10) + (c + 1 >= 100); }

// Whether writing the unchanged cells from the cursor up to column c of
// row r (all in the attribute in force) is shorter than moving there.
bool GapCheaperThanMove(int c, int r) {
  if (r != shown_row || shown_col < 0 || c <= shown_col || c - shown_col > kLongestGapWritten) return false;
  int bytes = 0;
  for (int g = shown_col; g < c; g++) {
    const screen_cell& cell = video_memory[r * kScreenCols + g];
    if (cell.attr != shown_attr || row_unknown[r]) return false;
    bytes += static_cast<int>(std::strlen(Cp437Glyph(cell.ch)));
  }
  return bytes < MoveCost(c, r);
}

void AppendGap(std::string* frame, int c, int r) {
  for (int g = shown_col; g < c; g++) *frame += Cp437Glyph(video_memory[r * kScreenCols + g].ch);
}

// The changed cells, in reading order.
void AppendCells(std::string* frame) {
  int rows = term_rows < kScreenRows ? term_rows : kScreenRows;
  int cols = term_cols < kScreenCols ? term_cols : kScreenCols;
  AppendShifts(frame, rows, cols);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      const screen_cell& want = video_memory[r * kScreenCols + c];
      screen_cell& have = shadow[r * kScreenCols + c];
      if (shadow_valid && !row_unknown[r] && CellsEqual(want, have)) continue;
      if (c != shown_col || r != shown_row) {
        if (GapCheaperThanMove(c, r)) AppendGap(frame, c, r);
        else AppendMove(frame, c, r);
      }
      AppendAttr(frame, want.attr);
      *frame += Cp437Glyph(want.ch);
      have = want;
      shown_col = c + 1;
      shown_row = r;
      if (shown_col >= term_cols) shown_col = -1;  // wrap state unknown at the edge
    }
    row_unknown[r] = false;
  }
  shadow_valid = true;
}

void AppendCursor(std::string* frame) {
  bool visible = cursor_col >= 0 && cursor_col < kScreenCols && cursor_row >= 0 &&
                 cursor_row < kScreenRows && cursor_col < term_cols && cursor_row < term_rows;
  int shape = cursor_insert ? 1 : 0;
  if (visible && shape != shown_shape) {
    *frame += shape ? "\x1b[4 q" : "\x1b[2 q";
    shown_shape = shape;
  }
  if (visible && (cursor_col != shown_col || cursor_row != shown_row)) {
    AppendMove(frame, cursor_col, cursor_row);
    shown_col = cursor_col;
    shown_row = cursor_row;
  }
  if ((visible ? 1 : 0) != shown_visible) {
    *frame += visible ? "\x1b[?25h" : "\x1b[?25l";
    shown_visible = visible ? 1 : 0;
  }
}

bool ForceMonochrome() {
  const char* no_colour = getenv("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') return true;
  const char* term = getenv("TERM");
  if (term == nullptr || term[0] == '\0') return true;
  static const char* const kMonoTerms[] = {"dumb", "vt52", "vt100", "vt102", "vt220", "vt320"};
  for (const char* t : kMonoTerms)
    if (strcmp(term, t) == 0) return true;
  size_t len = strlen(term);
  return len > 5 && strcmp(term + len - 5, "-mono") == 0;  // xterm-mono and kin
}

}  // namespace

void VideoInit(bool want_mouse) {
  InputSetMousePresent(want_mouse);
  monochrome_output = ForceMonochrome();
  ForgetTerminal();
  // A test on the virtual clock never takes the terminal it may run in.
  if (!InputClockIsVirtual()) TerminalTake(want_mouse);
}

void VideoClose() {
  TerminalRestore();
  ForgetTerminal();
}

void VideoPresent() {
  TerminalCheckSignals();
  if (!Outputting()) return;
  std::string frame, cells;
  if (TerminalTakeRedraw() || !shadow_valid) StartOver(&frame);
  AppendCells(&cells);
  // A long frame may reach the screen in pieces: the cursor is hidden
  // meanwhile, so that it does not dance over it.  A short one (a key's
  // worth) arrives whole, and hiding would only double its cost.
  if (cells.size() > kHideCursorBytes && shown_visible != 0) {
    frame += "\x1b[?25l";
    shown_visible = 0;
  }
  frame += cells;
  AppendCursor(&frame);
  if (frame.empty()) return;
  if (capture != nullptr) *capture += frame;
  else TerminalWrite(frame.data(), frame.size());
}

void VideoSetCursor(int col, int row) {
  cursor_col = col;
  cursor_row = row;
}

void VideoGetCursor(int* col, int* row) {
  *col = cursor_col;
  *row = cursor_row;
}

void VideoSetCursorShape(bool insert_mode) { cursor_insert = insert_mode; }

bool VideoIsMonochrome() { return ForceMonochrome(); }

void VideoCaptureOutput(std::string* sink, int cols, int rows) {
  capture = sink;
  capture_cols = cols;
  capture_rows = rows;
  ForgetTerminal();
}

void VideoInvalidate() { ForgetTerminal(); }

void VideoUseMonochromeOutput(bool on) {
  monochrome_output = on;
  ForgetTerminal();
}

std::string VideoDumpText() {
  std::string text;
  for (int r = 0; r < kScreenRows; r++) {
    for (int c = 0; c < kScreenCols; c++) text += Cp437Glyph(video_memory[r * kScreenCols + c].ch);
    text += '\n';
  }
  return text;
}

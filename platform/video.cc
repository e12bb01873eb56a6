// Video: the video memory and the presenter that shows it on the terminal.
//
// The presenter keeps a shadow of what the terminal shows.  VideoPresent
// compares the video memory with the shadow and builds one frame of only
// the cells that look different: a cursor move where a run of changes
// starts (absolute, or relative where that is shorter: CUF, CUB, CR,
// backspaces, line feeds, CUD, CUU, reverse index), an SGR attribute where
// the one in force would not show the cell right, and each character's
// UTF-8 glyph; then the cursor (position, visibility, shape).  In colour a
// blank shows its background only, so blanks of the same background look
// the same whatever their foreground or blink.  Rows that a scrolled
// window shifted by one are shifted by the terminal itself (a scroll
// region) before the rest is drawn, the band chosen by the bytes it saves;
// short runs of unchanged cells are written over when that is shorter than
// a move.
//
// The scroll region stays set after a shift, so that the next shift of the
// same band is one SU or SD (3 bytes; on a terminal that knows neither, the
// Linux console among them, a move to the margin and a line feed or
// reverse index); vertical relative moves then never
// cross a margin (the margins stop CUU and CUD, and a line feed or reverse
// index there would scroll), CUP is unaffected (origin mode stays off).  A
// new start resets the region, and so does the terminal module on every
// way out (its restoring sequence begins with DECSTBM's reset).
//
// Erasing.  ECH and EL blank cells in the background in force, and the row
// a scroll frees is filled so, only on terminals with back-colour erase;
// elsewhere erased cells take the terminal's own default colours, which
// are no CGA colour.  The presenter relies on it deliberately only where
// TERM names a family known to have it (xterm and its kin, tmux, the
// Linux console, rxvt, VTE, ...; not screen, which by default has not) and
// only in colour (a monochrome attribute may reverse or underline, which
// erasing does not carry).  There a long run of blanks is erased instead
// of written, EL only where the run ends at the terminal's last column,
// and a freed row is known to hold blanks of the attribute set before the
// scroll.  On a terminal wider than 80 columns a scroll is made in the
// default colours, since the freed row reaches beyond the screen.
// Everywhere else nothing erased is relied on: a freed row is drawn in full.
//
// The frame goes out in one write.  A resize (or a return from a stop)
// clears the terminal and forgets the shadow, so the next frame draws every
// cell that fits: a terminal smaller than 80x25 shows the top-left part.
// Without a terminal nothing is written, unless a test gave a capture sink.
#include "platform/video.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
struct Pen {
  int attr;      // SGR attribute in force, -1 unknown
  int col, row;  // where the terminal's cursor is, -1 unknown
};
Pen pen = {-1, -1, -1};
// The scroll region the terminal has: rows region_top..region_bottom, or
// the whole terminal when region_bottom < 0.  A shift leaves its region set,
// so that the next shift of the same band is a single scroll; a new start
// (and the terminal's own restoring on every way out) resets it.
int region_top = 0;
int region_bottom = -1;
int shown_visible = -1;         // cursor shown (1), hidden (0), unknown (-1)
int shown_shape = -1;           // cursor shape sent: 1 underline, 0 block, -1 none
int cursor_col = 0;             // the hardware cursor the program asked for
int cursor_row = 0;
bool cursor_insert = true;      // shape: insert (underline) or overwrite (block)
bool monochrome_output = false; // attributes as bold/underline/reverse only
bool back_colour_erase = false; // erased cells take the background in force
bool scrolls_by_su = false;     // the terminal knows SU and SD (else index, reverse index)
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

// CUP, leaving out what is 1: the column, the row before it, or both.
void AppendMove(std::string* out, int col, int row) {
  *out += "\x1b[";
  if (row > 0) AppendNumber(out, row + 1);
  if (col > 0) {
    *out += ';';
    AppendNumber(out, col + 1);
  }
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
void AppendColourSgr(std::string* out, int from, int attr) {
  bool same_blink = from >= 0 && (from & 0x80) == (attr & 0x80);
  bool fg_changes = !same_blink || ForegroundSgr(from) != ForegroundSgr(attr);
  bool bg_changes = !same_blink || BackgroundSgr(from) != BackgroundSgr(attr);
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

void AppendAttr(std::string* out, Pen* p, int attr) {
  if (attr == p->attr) return;
  if (monochrome_output) AppendMonoSgr(out, attr);
  else AppendColourSgr(out, p->attr, attr);
  p->attr = attr;
}

bool Outputting() { return capture != nullptr || TerminalTaken(); }

void ForgetTerminal() {
  shadow_valid = false;
  std::memset(row_unknown, 0, sizeof row_unknown);
  pen = {-1, -1, -1};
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
  if (region_bottom >= 0) *frame += "\x1b[r";
  region_bottom = -1;
  *frame += "\x1b[0m\x1b[2J";
}

// ---- how cells look ---------------------------------------------------------------

bool IsBlank(uint8_t ch) {
  static const std::array<bool, 256> blank = [] {
    std::array<bool, 256> is{};
    for (int c = 0; c < 256; c++) {
      const char* glyph = Cp437Glyph(static_cast<unsigned char>(c));
      is[c] = glyph[0] == ' ' && glyph[1] == '\0';
    }
    return is;
  }();
  return blank[ch];
}

// Whether the terminal shows cell a as it shows cell b.  In colour a blank
// shows its background only (foreground and blink paint nothing on it); on
// a monochrome terminal an attribute may underline or reverse a blank, so
// there only the same attribute looks the same.
bool LooksSame(const screen_cell& a, const screen_cell& b) {
  if (a.ch == b.ch && a.attr == b.attr) return true;
  return !monochrome_output && IsBlank(a.ch) && IsBlank(b.ch) && ((a.attr ^ b.attr) & 0x70) == 0;
}

// Whether the pen writes cell `want` as it should look without a new SGR.
bool PenFits(const Pen& p, const screen_cell& want) {
  return p.attr >= 0 && LooksSame(want, {want.ch, static_cast<uint8_t>(p.attr)});
}

// Whether erasing (ECH, EL, the row a scroll frees) leaves blanks that show
// the background in force: on a terminal with back-colour erase, in colour.
bool ErasingExact() { return back_colour_erase && !monochrome_output; }

// ---- moving the cursor ------------------------------------------------------------

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// CSI n F, the count left out when it is 1.
void AppendCsi(std::string* out, int n, char final) {
  *out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  *out += final;
}
int CsiBytes(int n) { return 3 + (n != 1 ? Digits(n) : 0); }

// Along a row, from column `from` to `to`: CUF right; left the shortest of
// backspaces, CR (and CUF), CUB.
void AppendColumnMove(std::string* out, int from, int to) {
  int left = from - to;
  if (left < 0) {
    AppendCsi(out, -left, 'C');
  } else if (left > 0) {
    int by_return = to == 0 ? 1 : 1 + CsiBytes(to);
    if (left <= by_return && left <= CsiBytes(left)) {
      out->append(static_cast<size_t>(left), '\b');
    } else if (by_return < CsiBytes(left)) {
      *out += '\r';
      if (to > 0) AppendCsi(out, to, 'C');
    } else {
      AppendCsi(out, left, 'D');
    }
  }
}

// Whether the cursor may go from row `from` to row `to` by line feeds, CUD,
// CUU or reverse index: the scroll region's margins stop those (and a line
// feed at the bottom margin, a reverse index at the top one, scroll it).
bool RowMoveRelativeOk(int from, int to) {
  if (region_bottom < 0) return true;  // the whole terminal: row `to` is on it
  if (to > from) return !(from <= region_bottom && to > region_bottom);
  return !(from >= region_top && to < region_top);
}

// The shortest way from the pen to (c, r): an absolute move, or one from
// where the pen is (line feeds or CUD down, reverse index or CUU up, where
// the scroll region lets them; then along the row).
void AppendMoveTo(std::string* out, Pen* p, int c, int r) {
  if (p->col == c && p->row == r) return;
  std::string best;
  AppendMove(&best, c, r);
  if (p->col >= 0 && p->row >= 0 && RowMoveRelativeOk(p->row, r)) {
    std::string relative;
    int down = r - p->row;
    if (down > 0 && down <= 3) relative.assign(static_cast<size_t>(down), '\n');
    else if (down > 0) AppendCsi(&relative, down, 'B');
    else if (down == -1) relative = "\x1bM";
    else if (down < 0) AppendCsi(&relative, -down, 'A');
    AppendColumnMove(&relative, p->col, c);
    if (relative.size() < best.size()) best = relative;
  }
  *out += best;
  p->col = c;
  p->row = r;
}

// ---- drawing a row ------------------------------------------------------------------

constexpr int kLongestGapWritten = 6;  // unchanged cells written over to save a move

// Whether writing the cells from the pen up to column c of row r again
// (they look right, and do so in the attribute in force) is shorter than
// moving there.
bool GapCheaperThanMove(const Pen& p, int c, int r) {
  if (r != p.row || p.col < 0 || c <= p.col || c - p.col > kLongestGapWritten) return false;
  int bytes = 0;
  for (int g = p.col; g < c; g++) {
    const screen_cell& cell = video_memory[r * kScreenCols + g];
    if (!PenFits(p, cell)) return false;
    bytes += static_cast<int>(std::strlen(Cp437Glyph(cell.ch)));
  }
  return bytes < CsiBytes(c - p.col);
}

void AppendGap(std::string* out, Pen* p, int c, int r) {
  for (int g = p->col; g < c; g++) *out += Cp437Glyph(video_memory[r * kScreenCols + g].ch);
  p->col = c;
}

constexpr int kErasedAcrossIsland = 6;  // fewer blanks beyond changed cells: not erased with the run

// The attribute that shows a blank of `want`'s background with the fewest
// SGR bytes from the pen: the pen's own with that background.
int BlankAttr(const Pen& p, const screen_cell& want) {
  return p.attr >= 0 ? (p.attr & 0x8F) | (want.attr & 0x70) : want.attr;
}

// At the changed blank in column c of row r: erases the run of blanks of its
// background that starts there (ECH; EL when the erase ends at the
// terminal's last column) when that is shorter than writing them, counting
// the move the cursor then needs to the next change (an erase does not move
// it).  The erase reaches on over changed cells that are drawn anyway to a
// further long run of such blanks.  Returns whether it erased; what the
// erased cells show is noted in `have` and `shown`.
bool AppendErase(std::string* out, Pen* p, int r, int c, screen_cell* have, bool* shown, int cols) {
  const screen_cell* want = &video_memory[r * kScreenCols];
  auto changed = [&](int e) { return !shown[e] || !LooksSame(want[e], have[e]); };
  auto blank_here = [&](int e) { return LooksSame(want[e], want[c]); };
  int end = c, last = c;
  for (; end < cols && blank_here(end); end++)
    if (changed(end)) last = end;
  int next = end;  // the next change after the run, or cols
  while (next < cols && !changed(next)) next++;
  int written = last - c + 1;
  bool to_edge = end == cols && cols == term_cols;
  int erase_bytes = to_edge ? 3 : CsiBytes(written);
  if (!to_edge && next < cols) erase_bytes += CsiBytes(next - c) - (next == last + 1 ? 0 : CsiBytes(next - last - 1));
  if (erase_bytes >= written) return false;
  // On past changed cells (and short runs of such blanks among them) to
  // each further long run of such blanks.
  int run_start = -1, run_last = -1, run_changed = 0;
  for (int e = end; e <= cols && !to_edge; e++) {
    if (e < cols && blank_here(e)) {
      if (run_start < 0) run_start = e, run_changed = 0;
      if (changed(e)) run_last = e, run_changed++;
      continue;
    }
    if (run_start >= 0 && run_changed >= kErasedAcrossIsland) {
      last = run_last;
      end = e;
    }
    run_start = -1;
    if (e == cols || !changed(e)) break;
  }
  to_edge = end == cols && cols == term_cols;
  AppendMoveTo(out, p, c, r);
  if (!PenFits(*p, want[c])) AppendAttr(out, p, BlankAttr(*p, want[c]));
  if (to_edge) *out += "\x1b[K";
  else AppendCsi(out, last - c + 1, 'X');
  for (int e = c; e < (to_edge ? cols : last + 1); e++) {
    have[e] = blank_here(e) ? want[e] : screen_cell{' ', static_cast<uint8_t>(p->attr)};
    shown[e] = true;
  }
  return true;
}

// Draws the cells of row r that the terminal does not show as they should
// look (`have`: the row as the terminal shows it, or unknown), and notes
// them in `have`.
void AppendRow(std::string* out, Pen* p, int r, screen_cell* have, bool known, int cols) {
  const screen_cell* want = &video_memory[r * kScreenCols];
  bool shown[kScreenCols];  // have[c] is what the terminal shows
  std::fill(shown, shown + cols, known);
  for (int c = 0; c < cols; c++) {
    if (shown[c] && LooksSame(want[c], have[c])) continue;
    if (ErasingExact() && IsBlank(want[c].ch) && AppendErase(out, p, r, c, have, shown, cols)) continue;
    if (GapCheaperThanMove(*p, c, r)) AppendGap(out, p, c, r);
    else AppendMoveTo(out, p, c, r);
    if (!PenFits(*p, want[c])) AppendAttr(out, p, want[c].attr);
    *out += Cp437Glyph(want[c].ch);
    have[c] = want[c];
    shown[c] = true;
    p->col = c + 1;
    if (p->col >= term_cols) p->col = p->row = -1;  // wrap state unknown at the edge
  }
}

// Bytes row r takes drawn over `have` from a pen holding `attr` at a place
// not yet known.
int RowCost(int r, const screen_cell* have, bool known, int attr, int cols) {
  if (known && std::memcmp(have, &video_memory[r * kScreenCols], sizeof(screen_cell) * cols) == 0) return 0;
  screen_cell copy[kScreenCols];
  std::memcpy(copy, have, sizeof copy);
  Pen p{attr, -1, -1};
  std::string scratch;
  AppendRow(&scratch, &p, r, copy, known, cols);
  return static_cast<int>(scratch.size());
}

// ---- shifting rows ----------------------------------------------------------
//
// When a window scrolls by a line, most of its rows show what the row above
// or below showed.  Rather than draw them all again, the presenter lets the
// terminal shift the rows of a band (a scroll region and one scroll), then
// draws what is left.  The terminal shifts whole rows, so the cells outside
// a window move too and must then be right or be drawn.  The band is the
// one that makes the frame shortest: each row is costed in bytes drawn as
// it is, drawn over the row the shift brings, and (the row the shift frees)
// drawn over what the terminal fills it with.  That fill is known only
// where erasing is exact, and then the attribute set before the scroll may
// choose it; elsewhere the freed row is drawn in full.

// What a scroll fills the freed row with is the background in force, on a
// terminal no wider than the screen (wider, it also paints the cells beyond
// column 80, so the scroll is made in the default colours).
bool FreedRowKnown() { return ErasingExact() && term_cols <= kScreenCols; }

struct Shift {
  int s;            // 1: rows take what the row below shows, -1: the row above
  int first, last;  // the rows that take shifted content
  int fill_attr;    // attribute set before the scroll, -1: none
  int saved;        // bytes the shift saves
};

int SgrBytes(int from, int to) {
  Pen p{from, -1, -1};
  std::string scratch;
  AppendAttr(&scratch, &p, to);
  return static_cast<int>(scratch.size());
}

// Bytes row r takes once a scroll freed it, with the attribute best set
// before the scroll and what setting it costs.  Tried: the one in force,
// and it with the background of the row's first blank, of its last, and of
// its commonest.
int FreedRowCost(int r, int cols, int* fill_attr) {
  *fill_attr = -1;
  if (!FreedRowKnown()) return RowCost(r, &shadow[r * kScreenCols], false, pen.attr, cols);
  const screen_cell* want = &video_memory[r * kScreenCols];
  int blanks_of[8] = {};
  for (int c = 0; c < cols; c++) blanks_of[(want[c].attr >> 4) & 7] += IsBlank(want[c].ch);
  int common = 0;
  for (int bg = 1; bg < 8; bg++)
    if (blanks_of[bg] > blanks_of[common]) common = bg;
  int candidates[4] = {pen.attr, -1, -1, -1};
  for (int c = 0; c < cols; c++) {
    if (!IsBlank(want[c].ch)) continue;
    int attr = BlankAttr(pen, want[c]);
    if (candidates[1] < 0) candidates[1] = attr;
    candidates[2] = attr;
    if (candidates[3] < 0 && ((want[c].attr >> 4) & 7) == common) candidates[3] = attr;
  }
  int best = RowCost(r, &shadow[r * kScreenCols], false, pen.attr, cols);  // no known fill
  for (int i = 0; i < 4; i++) {
    int attr = candidates[i];
    if (attr < 0 || std::find(candidates, candidates + i, attr) != candidates + i) continue;
    screen_cell fill[kScreenCols];
    for (screen_cell& cell : fill) cell = {' ', static_cast<uint8_t>(attr)};
    // The other rows are costed from the attribute in force: changing it
    // for the scroll likely costs changing it back for them.
    int sgr = attr == pen.attr ? 0 : SgrBytes(pen.attr, attr) + (pen.attr >= 0 ? SgrBytes(attr, pen.attr) : 0);
    int cost = sgr + RowCost(r, fill, true, attr, cols);
    if (cost < best) {
      best = cost;
      *fill_attr = attr;
    }
  }
  return best;
}

// Bytes of a shift by s: ESC [ top ; bottom r (unless that region is set
// already), then ESC [ S (or T), or else about a move to the margin and a
// line feed (or reverse index).
int ShiftBytes(int s, int top, int bottom) {
  bool region_set = region_bottom == bottom && region_top == top;
  int scroll = scrolls_by_su ? 3 : 3 + Digits((s > 0 ? bottom : top) + 1) + (s > 0 ? 1 : 2);
  return scroll + (region_set ? 0 : 4 + Digits(top + 1) + Digits(bottom + 1));
}

// The scroll itself, the region being set: SU or SD where the terminal
// knows them (the cursor stays where it is); elsewhere, as every VT100
// does, a line feed at the bottom margin or a reverse index at the top one
// (the cursor goes there, keeping its column).
void AppendScroll(std::string* frame, int s) {
  if (scrolls_by_su) {
    *frame += s > 0 ? "\x1b[S" : "\x1b[T";
    return;
  }
  int col = pen.col >= 0 && pen.col < kScreenCols ? pen.col : 0;
  AppendMoveTo(frame, &pen, col, s > 0 ? region_bottom : region_top);
  *frame += s > 0 ? "\n" : "\x1bM";
}

// Rows whose cells differ from what the terminal shows.
int ChangedRows(int rows) {
  int n = 0;
  for (int r = 0; r < rows; r++)
    n += std::memcmp(&video_memory[r * kScreenCols], &shadow[r * kScreenCols], sizeof(screen_cell) * kScreenCols) != 0;
  return n;
}

// The shift that saves most bytes (saved 0: none saves any).
Shift BestShift(int rows, int cols) {
  int plain[kScreenRows], freed[kScreenRows], fill[kScreenRows];
  bool freed_known[kScreenRows] = {};  // freed[] and fill[] are costed only when a band may need them
  for (int r = 0; r < rows; r++) plain[r] = RowCost(r, &shadow[r * kScreenCols], !row_unknown[r], pen.attr, cols);
  int wide_reset = term_cols > kScreenCols ? 4 : 0;  // "\x1b[0m" before the scroll
  Shift best{1, 0, -1, -1, 0};
  for (int s : {1, -1}) {
    int moved[kScreenRows] = {};  // row r over what row r + s shows, less row r as it is
    for (int r = 0; r < rows; r++) {
      int from = r + s;
      if (from >= 0 && from < rows)
        moved[r] = RowCost(r, &shadow[from * kScreenCols], !row_unknown[from], pen.attr, cols) - plain[r];
    }
    for (int first = s > 0 ? 0 : 1; first < rows; first++) {
      int sum = 0;
      for (int last = first; last < (s > 0 ? rows - 1 : rows); last++) {
        sum += moved[last];
        int top = s > 0 ? first : first - 1, bottom = s > 0 ? last + 1 : last;
        int freed_row = s > 0 ? bottom : top;
        int others = sum + ShiftBytes(s, top, bottom) + wide_reset;
        if (-(others - plain[freed_row]) <= best.saved) continue;  // not even with a free freed row
        if (!freed_known[freed_row]) {
          freed[freed_row] = FreedRowCost(freed_row, cols, &fill[freed_row]) - plain[freed_row];
          freed_known[freed_row] = true;
        }
        int saved = -(others + freed[freed_row]);
        if (saved > best.saved) best = {s, first, last, fill[freed_row], saved};
      }
    }
  }
  return best;
}

// Let the terminal shift the band, and the shadow with it.
void AppendShift(std::string* frame, const Shift& b) {
  if (term_cols > kScreenCols) {
    *frame += "\x1b[0m";
    pen.attr = -1;
  } else if (b.fill_attr >= 0) {
    AppendAttr(frame, &pen, b.fill_attr);
  }
  int top = b.s > 0 ? b.first : b.first - 1;  // the scroll region
  int bottom = b.s > 0 ? b.last + 1 : b.last;
  if (region_top != top || region_bottom != bottom) {
    *frame += "\x1b[";
    AppendNumber(frame, top + 1);
    *frame += ';';
    AppendNumber(frame, bottom + 1);
    *frame += 'r';
    region_top = top;
    region_bottom = bottom;
    pen.col = pen.row = 0;  // setting the region sent the cursor home
  }
  AppendScroll(frame, b.s);
  if (b.s > 0) {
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
  int freed = b.s > 0 ? bottom : top;
  row_unknown[freed] = !FreedRowKnown() || pen.attr < 0;
  for (int c = 0; c < kScreenCols; c++) shadow[freed * kScreenCols + c] = {' ', static_cast<uint8_t>(pen.attr)};
}

void AppendShifts(std::string* frame, int rows, int cols) {
  // A shift pays only where several rows changed.
  if (!shadow_valid || ChangedRows(rows) < 3) return;
  Shift best = BestShift(rows, cols);
  if (best.saved > 0) AppendShift(frame, best);
}

// ---- the frame ------------------------------------------------------------------

constexpr size_t kHideCursorBytes = 512;  // longer frames hide the cursor while drawn

bool CursorVisible() {
  return cursor_col >= 0 && cursor_col < kScreenCols && cursor_row >= 0 && cursor_row < kScreenRows &&
         cursor_col < term_cols && cursor_row < term_rows;
}

// The changed cells of every row, in reading order but for row `last`
// (unless -1), which comes at the end.
void AppendRows(std::string* out, int rows, int cols, int last) {
  for (int r = 0; r < rows; r++)
    if (r != last) AppendRow(out, &pen, r, &shadow[r * kScreenCols], shadow_valid && !row_unknown[r], cols);
  if (last >= 0) AppendRow(out, &pen, last, &shadow[last * kScreenCols], shadow_valid && !row_unknown[last], cols);
}

// Bytes of the move from the pen to the cursor.
int CursorMoveBytes() {
  Pen p = pen;
  std::string scratch;
  AppendMoveTo(&scratch, &p, cursor_col, cursor_row);
  return static_cast<int>(scratch.size());
}

// Whether row r may need drawing: the terminal shows other cells, or ones
// not known.
bool RowMayChange(int r, int cols) {
  return !shadow_valid || row_unknown[r] ||
         std::memcmp(&video_memory[r * kScreenCols], &shadow[r * kScreenCols], sizeof(screen_cell) * cols) != 0;
}

// Whether drawing the cursor's row last may give another frame: it changes,
// and so does a row below it.
bool CursorRowLastMayPay(int rows, int cols) {
  if (!shadow_valid || !CursorVisible() || !RowMayChange(cursor_row, cols)) return false;
  for (int r = cursor_row + 1; r < rows; r++)
    if (RowMayChange(r, cols)) return true;
  return false;
}

// The changed cells, in reading order; or with the cursor's row last, where
// that and the cursor's move after it take fewer bytes (a key's frame that
// redraws the row the cursor is on and rows below it).
void AppendCells(std::string* frame) {
  int rows = term_rows < kScreenRows ? term_rows : kScreenRows;
  int cols = term_cols < kScreenCols ? term_cols : kScreenCols;
  AppendShifts(frame, rows, cols);
  if (!CursorRowLastMayPay(rows, cols)) {
    AppendRows(frame, rows, cols, -1);
  } else {
    static screen_cell before[kCells], in_order_shadow[kCells];
    std::memcpy(before, shadow, sizeof shadow);
    Pen pen_before = pen;
    std::string in_order, cursor_last;
    AppendRows(&in_order, rows, cols, -1);
    int in_order_bytes = static_cast<int>(in_order.size()) + CursorMoveBytes();
    std::memcpy(in_order_shadow, shadow, sizeof shadow);
    Pen pen_in_order = pen;
    std::memcpy(shadow, before, sizeof shadow);
    pen = pen_before;
    AppendRows(&cursor_last, rows, cols, cursor_row);
    if (in_order_bytes <= static_cast<int>(cursor_last.size()) + CursorMoveBytes()) {
      std::memcpy(shadow, in_order_shadow, sizeof shadow);
      pen = pen_in_order;
      *frame += in_order;
    } else {
      *frame += cursor_last;
    }
  }
  std::memset(row_unknown, 0, sizeof row_unknown);
  shadow_valid = true;
}

void AppendCursor(std::string* frame) {
  bool visible = CursorVisible();
  int shape = cursor_insert ? 1 : 0;
  if (visible && shape != shown_shape) {
    *frame += shape ? "\x1b[4 q" : "\x1b[2 q";
    shown_shape = shape;
  }
  if (visible) AppendMoveTo(frame, &pen, cursor_col, cursor_row);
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

// Whether TERM names one of the families: the name itself, or the name
// and a dash and a variant (xterm-256color).
bool TermIsOf(std::initializer_list<const char*> families) {
  const char* term = getenv("TERM");
  if (term == nullptr) return false;
  for (const char* family : families) {
    size_t len = strlen(family);
    if (strncmp(term, family, len) == 0 && (term[len] == '\0' || term[len] == '-')) return true;
  }
  return false;
}

// Terminals known to erase in the background in force (back-colour erase),
// by TERM's family: xterm and those that present themselves as it, tmux,
// the Linux console, rxvt, VTE and a few others.  GNU screen erases in the
// default colours unless told otherwise, and tmux once called itself
// screen: screen is not among them.  Where a terminal is not known, no
// erasure is relied on.
bool TermHasBackColourErase() {
  return TermIsOf({"xterm", "tmux", "linux", "rxvt", "vte", "gnome", "alacritty", "foot", "kitty"});
}

// Terminals known to scroll a region by SU and SD (CSI S, CSI T): xterm
// and its kin, tmux, GNU screen, rxvt, VTE and a few others; not the Linux
// console, which knows neither.  Where a terminal is not known, a line
// feed at the bottom margin (or a reverse index at the top one) scrolls,
// as on any VT100.
bool TermScrollsBySu() {
  return TermIsOf({"xterm", "tmux", "screen", "rxvt", "vte", "gnome", "alacritty", "foot", "kitty"});
}

}  // namespace

void VideoInit(bool want_mouse) {
  InputSetMousePresent(want_mouse);
  monochrome_output = ForceMonochrome();
  back_colour_erase = TermHasBackColourErase();
  scrolls_by_su = TermScrollsBySu();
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

bool VideoTerminalErasesInColour() { return TermHasBackColourErase(); }

void VideoUseBackColourErase(bool on) {
  back_colour_erase = on;
  ForgetTerminal();
}

void VideoUseScrollUpDown(bool on) {
  scrolls_by_su = on;
  ForgetTerminal();
}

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

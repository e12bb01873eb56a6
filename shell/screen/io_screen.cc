// IO, screen side: video memory, attributes, the write position and its
// redirection under the help window, the print family, the prompt line, the
// cursor and the window stack.  See io_screen.h for what it promises.
//
// Consistency reports of this file ("IO", line):
//   741  OpenWindow with the stack full
//   805  OpenPulldown with the stack full
//   868  CloseWindow with only the base window left (nothing is popped)
#include "shell/screen/io_screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/help_services.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"
#include "store/file_menu.h"

screen_cell* screen = video_memory;
window_node wind_stack[kWindowStackSize];
int wi_idx = 0;
window_node* wind = &wind_stack[0];
screen_cell* scr = video_memory;
screen_cell* scr_end = video_memory;
int IoFailWindowAllocs = 0;

// Row (relative to the topmost window) of the segment being written, kept
// for print_more and increment_scr.
static int scr_row = 0;
// Whether scr currently points into the help window's saved background.
static bool scr_in_help = false;
// Windows refused because the stack was full and not yet closed by their
// callers.  While there are any, `wind` is `refused_window`, an area of no
// cells, so the refused window's output goes nowhere, and each CloseWindow
// of such a caller pops nothing: the windows below keep their places.
static int refused_windows = 0;
static window_node refused_window = {};

// ---- attributes ------------------------------------------------------------

// The colour bytes of the header in their stored order.
static const uint8_t kColourDefaults[12] = {0x1E, 0x1C, 0x1C, 0x1B, 0x70, 0x3E,
                                            0x3C, 0x3C, 0x2E, 0x1F, 0x70, 0x30};
static const uint8_t kMonoDefaults[12] = {0x07, 0x07, 0x07, 0x07, 0x70, 0x70,
                                          0x70, 0x70, 0x70, 0x0F, 0x70, 0x0F};

int DetectMonitorType() { return VideoIsMonochrome() ? mo_mono : mo_colour; }

void InitialiseAttributes() {
  if (SetAttributes()) SaveHeaderUnasked();
}

bool SetAttributes() {
  if (MonitorType == mo_detect) MonitorType = static_cast<MonitorEnum>(DetectMonitorType());
  const uint8_t* column;
  switch (MonitorType) {
    case mo_colour:
    case mo_compaq:
      column = kColourDefaults;
      break;
    case mo_mono:
    case mo_lcd:
      column = kMonoDefaults;
      break;
    default:  // mo_default: keep what the data file holds
      return false;
  }
  uint8_t* colours = &Header.editor;  // the twelve bytes are contiguous
  for (int i = 0; i < 12; i++) colours[i] = column[i];
  Header.saver_bias = 0;
  return true;
}

// ---- the help window's area -------------------------------------------------

// The help window is on screen with a saved background to write into.
static bool HelpShown() {
  return helpp.status != 0 && helpp.w.width != 0 && helpp.w.data != nullptr;
}
static int HelpLeft() { return helpp.w.x - 2; }
static int HelpTop() { return helpp.w.y - 1; }
static int HelpFrameWidth() { return helpp.w.width + 4; }
static int HelpFrameHeight() { return helpp.w.height + 2; }
static bool InHelpArea(int col, int row) {
  return col >= HelpLeft() && col < HelpLeft() + HelpFrameWidth() && row >= HelpTop() &&
         row < HelpTop() + HelpFrameHeight();
}
static screen_cell* HelpCell(int col, int row) {
  return helpp.w.data + (row - HelpTop()) * HelpFrameWidth() + (col - HelpLeft());
}

// ---- write position ---------------------------------------------------------

void initialise_scr(int x, int y) {
  int col = wind->x + x;
  int row = wind->y + y;
  int end = wind->x + wind->width;
  if (end > kScreenCols) end = kScreenCols;
  scr_row = y;
  scr_in_help = false;
  if (row < 0 || row >= kScreenRows || col < 0 || col >= end) {
    scr = scr_end = screen;  // nothing of this row can be written
    return;
  }
  if (HelpShown() && InHelpArea(col, row)) {
    int help_end = HelpLeft() + HelpFrameWidth();
    scr = HelpCell(col, row);
    scr_end = HelpCell(end < help_end ? end : help_end, row);
    scr_in_help = true;
    return;
  }
  scr = screen + row * kScreenCols + col;
  scr_end = screen + row * kScreenCols + end;
}

void increment_scr(int y) {
  (void)y;  // the row is known from the write position itself
  scr++;
  if (scr_in_help || !HelpShown() || scr >= scr_end) return;
  long offset = scr - screen;
  int col = static_cast<int>(offset % kScreenCols);
  int row = static_cast<int>(offset / kScreenCols);
  if (col == HelpLeft() && InHelpArea(col, row)) {
    int end = col + static_cast<int>(scr_end - scr);
    int help_end = HelpLeft() + HelpFrameWidth();
    scr = HelpCell(col, row);
    scr_end = HelpCell(end < help_end ? end : help_end, row);
    scr_in_help = true;
  }
}

// ---- print family ------------------------------------------------------------

static const char* EmptyIfNull(const char* s) { return s ? s : ""; }

void ClearWindow(int attr) {
  for (int row = 0; row < wind->height; row++) {
    initialise_scr(0, row);
    while (scr < scr_end) {
      scr->ch = ' ';
      scr->attr = static_cast<uint8_t>(attr);
      increment_scr(row);
    }
  }
}

void print(int x, int y, const char* s) {
  s = EmptyIfNull(s);
  initialise_scr(x, y);
  while (*s && scr < scr_end) {
    scr->ch = static_cast<uint8_t>(*s++);
    increment_scr(y);
  }
}

void print_attr(int x, int y, const char* s, int attr) {
  initialise_scr(x, y);
  print_more(s, attr);
}

void print_more(const char* s, int attr) {
  s = EmptyIfNull(s);
  while (*s && scr < scr_end) {
    scr->ch = static_cast<uint8_t>(*s++);
    scr->attr = static_cast<uint8_t>(attr);
    increment_scr(scr_row);
  }
}

// Blanks in attr from the write position, at most `count` cells (negative:
// to the end of the row).
static void BlankOn(int attr, int count) {
  while (scr < scr_end && count != 0) {
    scr->ch = ' ';
    scr->attr = static_cast<uint8_t>(attr);
    increment_scr(scr_row);
    if (count > 0) count--;
  }
}

void print_and_clear(int x, int y, const char* s, int attr) {
  print_attr(x, y, s, attr);
  BlankOn(attr, -1);
}

void print_ch(int x, int y, int ch, int attr) {
  initialise_scr(x, y);
  if (scr < scr_end) {
    scr->ch = static_cast<uint8_t>(ch);
    scr->attr = static_cast<uint8_t>(attr);
  }
}

void print_editstring(int x, int y, const char* s, int attr1, int attr2, int init_width) {
  s = EmptyIfNull(s);
  int len = static_cast<int>(std::strlen(s));
  print_attr(x, y, s, attr1);
  // The limit in window columns: the window width without an input area,
  // else the larger of the area and one past the end of the text, both
  // counted from where the field starts.
  int limit = wind->width;
  if (init_width != 0) limit = x + max(init_width, len + 1);
  int col = x + len;
  BlankOn(attr1, limit > col ? limit - col : 0);
  BlankOn(attr2, -1);
}

void Highlight(int x, int y, int attr, int len) {
  initialise_scr(x, y);
  while (len-- > 0 && scr < scr_end) {
    scr->attr = static_cast<uint8_t>(attr);
    increment_scr(y);
  }
}

void HighlightSelected(int Start, int Stop, int FrameStart, int FrameStop, int attr, int back) {
  int width = wind->width;
  if (width <= 0) return;
  bool keep_labels = Header.fieldname != Header.editor;
  if (FrameStart < 0) FrameStart = 0;
  if (FrameStop > width * wind->height) FrameStop = width * wind->height;
  for (int i = FrameStart; i < FrameStop; i++) {
    initialise_scr(i % width, i / width);
    if (scr >= scr_end) continue;
    if (keep_labels && scr->attr == Header.fieldname) continue;
    scr->attr = static_cast<uint8_t>(Start <= i && i < Stop ? attr : back);
  }
}

// ---- prompt line --------------------------------------------------------------

void prompt(prompt_struct* ps) {
  current_ps = ps;
  const char* text = ps ? EmptyIfNull(ps->mess) : "";
  uint8_t attr = text[0] ? Header.prompt : 7;
  for (int col = 0; col < kScreenCols; col++) {
    screen[col].ch = *text ? static_cast<uint8_t>(*text++) : ' ';
    screen[col].attr = attr;
  }
}

// ---- cursor ----------------------------------------------------------------------

void SetCursorType(boolean InsertMode) { VideoSetCursorShape(InsertMode != no); }

void SetCursorPos(int x, int y) {
  int col = wind->x + x;
  int row = wind->y + y;
  VideoSetCursor(col, row);
  if (helpp.status != 0 && helpp.w.width != 0 && col >= helpp.w.x - 1 && row >= helpp.w.y - 1)
    Help(he_off);
}

// ---- windows ------------------------------------------------------------------------

// Copy the frame rectangle of `w` (frame corner at x, y; size cols x rows)
// between the screen and `data`; cells outside the screen are skipped.
static void CopyRect(int x, int y, int cols, int rows, screen_cell* data, bool to_screen) {
  for (int r = 0; r < rows; r++) {
    int row = y + r;
    if (row < 0 || row >= kScreenRows) continue;
    for (int c = 0; c < cols; c++) {
      int col = x + c;
      if (col < 0 || col >= kScreenCols) continue;
      screen_cell* cell = screen + row * kScreenCols + col;
      if (to_screen)
        *cell = data[r * cols + c];
      else
        data[r * cols + c] = *cell;
    }
  }
}

// One cell of the screen, if it is on it.
static void PutScreen(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 0 || col >= kScreenCols || row < 0 || row >= kScreenRows) return;
  screen[row * kScreenCols + col] = screen_cell{ch, attr};
}

// The frame characters of one kind of window.
struct FrameStyle {
  uint8_t left, right, top, bottom;                 // sides
  uint8_t top_left, top_right, bottom_left, bottom_right;  // corners
};
static const FrameStyle kWindowFrame = {0xDB, 0xDB, 0xDF, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB};
static const FrameStyle kPulldownFrame = {0xBA, 0xBA, 0xCD, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC};

static void DrawFrame(int x, int y, int cols, int rows, const FrameStyle& f, uint8_t attr) {
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      uint8_t ch = ' ';
      bool top = r == 0, bottom = r == rows - 1, left = c == 0, right = c == cols - 1;
      if (top && left) ch = f.top_left;
      else if (top && right) ch = f.top_right;
      else if (bottom && left) ch = f.bottom_left;
      else if (bottom && right) ch = f.bottom_right;
      else if (left) ch = f.left;
      else if (right) ch = f.right;
      else if (top) ch = f.top;
      else if (bottom) ch = f.bottom;
      PutScreen(x + c, y + r, ch, attr);
    }
  }
}

static screen_cell* AllocateRect(int cols, int rows) {
  if (IoFailWindowAllocs > 0) {
    IoFailWindowAllocs--;
    return nullptr;
  }
  if (cols <= 0 || rows <= 0) return nullptr;
  return static_cast<screen_cell*>(
      std::malloc(static_cast<size_t>(cols) * static_cast<size_t>(rows) * sizeof(screen_cell)));
}

// Frame a window into `w`: save the cells under its frame rectangle, draw
// the frame, make `w` describe the inner area.  Without memory for the
// saved cells `w` keeps the frame rectangle and nothing is copied or drawn;
// the answer is then false.
static bool FrameWindow(window_node* w, int x, int y, int width, int height, boolean pulldown) {
  int cols = width + 4;
  int rows = height + 2;
  *w = window_node{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(cols),
                   static_cast<int16_t>(rows), no, nullptr};
  w->data = AllocateRect(cols, rows);
  if (!w->data) return false;
  CopyRect(x, y, cols, rows, w->data, false);
  if (pulldown)
    DrawFrame(x, y, cols, rows, kPulldownFrame, Header.pulldown);
  else
    DrawFrame(x, y, cols, rows, kWindowFrame, Header.window);
  w->x = static_cast<int16_t>(x + 2);
  w->y = static_cast<int16_t>(y + 1);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  w->pulldown = pulldown;
  return true;
}

// Steps of opening a window or a pull-down (they differ in frame, colour,
// the pulldown flag and the line of the full-stack report).
static void PushWindow(int x, int y, int width, int height, boolean pulldown, int report_line) {
  // 1. Room on the stack.
  if (wi_idx >= kWindowStackSize - 1) {
    assertion(0, "IO", report_line);
    refused_windows++;
    refused_window = window_node{};
    wind = &refused_window;
    return;
  }
  // 2. Take the help window down if the frame rectangle reaches into it.
  bool help_taken_down = false;
  if (HelpOverlap(x, y, width + 4, height + 2)) {
    CloseHelp();
    help_taken_down = true;
  }
  // 3. The entry, framed; without memory the help window stays down.
  wi_idx++;
  wind = &wind_stack[wi_idx];
  if (!FrameWindow(wind, x, y, width, height, pulldown)) return;
  // 4. The help window on top again.
  if (help_taken_down) ReprintHelp();
}

void OpenFreeWindow(window_node* w, int x, int y, int width, int height) {
  if (!FrameWindow(w, x, y, width, height, no)) {
    std::free(w->data);
    *w = window_node{};
  }
}

void OpenWindow(int x, int y, int width, int height) { PushWindow(x, y, width, height, no, 741); }

void OpenPulldown(int x, int y, int width, int height) {
  PushWindow(x, y, width, height, yes, 805);
}

void TitleWindow(char* s) {
  if (refused_windows > 0) return;  // no frame to write into; the title stays
  int width = wind->width;
  int len = static_cast<int>(std::strlen(s));
  if (len > width - 2) {
    len = width - 2 > 0 ? width - 2 : 0;
    s[len] = 0;  // the caller's string is shortened in place
  }
  uint8_t fill = wind->pulldown ? 0xCD : 0xDF;
  int lead = wind->pulldown ? 2 : (width - len) / 2;
  initialise_scr(0, -1);
  auto put = [](uint8_t c) {
    if (scr < scr_end) {
      scr->ch = c;
      increment_scr(-1);
    }
  };
  if (len > 0) {
    for (int i = 0; i < lead; i++) put(fill);
    put(' ');
    for (int i = 0; i < len; i++) put(static_cast<uint8_t>(s[i]));
    put(' ');
  }
  while (scr < scr_end) put(fill);
}

// Copy inner row `from` of the topmost window onto inner row `to`.
static void CopyInnerRow(int from, int to) {
  int row_from = wind->y + from, row_to = wind->y + to;
  if (row_from < 0 || row_from >= kScreenRows || row_to < 0 || row_to >= kScreenRows) return;
  for (int c = 0; c < wind->width; c++) {
    int col = wind->x + c;
    if (col < 0 || col >= kScreenCols) continue;
    screen[row_to * kScreenCols + col] = screen[row_from * kScreenCols + col];
  }
}

// Blank the characters (not the attributes) of inner row r.
static void BlankInnerRow(int r) {
  int row = wind->y + r;
  if (row < 0 || row >= kScreenRows) return;
  for (int c = 0; c < wind->width; c++) {
    int col = wind->x + c;
    if (col >= 0 && col < kScreenCols) screen[row * kScreenCols + col].ch = ' ';
  }
}

void ScrollWindow(scroll_service service, int from) {
  int h = wind->height;
  if (from < 0 || from >= h) return;
  bool help_taken_down = false;
  if (HelpOverlap(wind->x - 2, wind->y - 1, wind->width + 4, wind->height + 2)) {
    CloseHelp();
    help_taken_down = true;
  }
  switch (service) {
    case scroll_up_ins:  // rows 1..from up, row 0 lost
      for (int r = 0; r < from; r++) CopyInnerRow(r + 1, r);
      BlankInnerRow(from);
      break;
    case scroll_down_ins:  // rows from..h-2 down, row h-1 lost
      for (int r = h - 1; r > from; r--) CopyInnerRow(r - 1, r);
      BlankInnerRow(from);
      break;
    case scroll_up_del:  // rows from+1..h-1 up, row from lost
      for (int r = from; r < h - 1; r++) CopyInnerRow(r + 1, r);
      BlankInnerRow(h - 1);
      break;
    case scroll_down_del:  // rows 0..from-1 down, row from lost
      for (int r = from; r > 0; r--) CopyInnerRow(r - 1, r);
      BlankInnerRow(0);
      break;
  }
  if (help_taken_down) ReprintHelp();
}

void CloseWindow() {
  if (refused_windows > 0) {  // the close of a window that was never opened
    if (--refused_windows == 0) wind = &wind_stack[wi_idx];
    OutOfMemory = no;
    return;
  }
  if (wi_idx <= 0) {
    assertion(0, "IO", 868);
    return;
  }
  bool help_taken_down = false;
  if (HelpOverlap(wind->x - 2, wind->y - 1, wind->width + 4, wind->height + 2)) {
    CloseHelp();
    help_taken_down = true;
  }
  if (wind->data) {
    CopyRect(wind->x - 2, wind->y - 1, wind->width + 4, wind->height + 2, wind->data, true);
    std::free(wind->data);
  }
  *wind = window_node{};
  wi_idx--;
  wind = &wind_stack[wi_idx];
  if (help_taken_down) ReprintHelp();
  OutOfMemory = no;
}

void RestoreWindowRect(window_node* w) {
  if (!w->data) return;
  CopyRect(w->x - 2, w->y - 1, w->width + 4, w->height + 2, w->data, true);
  std::free(w->data);
  w->data = nullptr;
}

// ---- start and end ------------------------------------------------------------------

// The start-up banner: a small logo and the program's name and version.
static const char* const kBannerLogo[3] = {
    "\xDF\xDF\xDB\xDB \xDB\xDB\xDF\xDC",
    "\xDC\xDF \xDB \xDB\xDB\xDF\xDC",
    "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF ",
};
static const char kBannerTitle[] = "ZUB1  Version 1.1";

static void ResetEditOptions(EditStringOptions* o, int field_y, int init_width, int max_width,
                             int field_width) {
  o->start_x = 0;
  o->field_x = 0;
  o->field_y = static_cast<int16_t>(field_y);
  o->init_width = static_cast<int16_t>(init_width);
  o->max_width = static_cast<int16_t>(max_width);
  o->field_width = static_cast<int16_t>(field_width);
  o->ReportTabs = yes;
  o->InsertMode = yes;
  o->status = ln_alone;
}

void InitIO() {
  // 1. The screen.
  VideoInit(MouseInstalled != no);
  screen = video_memory;
  // 2. The keyboard services are the terminal decoder's; nothing to choose.
  //    A typed character with no form here rings the bell.
  KbdNoFormHook = Bell;
  // 3. The base window.
  for (window_node& w : wind_stack) w = window_node{};
  refused_windows = 0;
  wi_idx = 0;
  wind = &wind_stack[0];
  *wind = window_node{0, 1, kScreenCols, kScreenRows - 1, no, nullptr};
  // 4. The input-field records, where we came from.
  ResetEditOptions(&EditNameOpt, 0, 20, 59, 59);
  ResetEditOptions(&EditSearchOpt, 1, 0, 79, 32);
  ComingFrom = null_handle;
  // 5. The mouse.
  mouse.Installed = MouseInstalled;
  if (mouse.Installed) gmouse(mouse_reset);
  mouse.buttons = 0;
  // 6. Clear screen, empty prompt.
  ClearWindow(7);
  prompt(&blank_prompt);
  // 7. The banner.
  for (int i = 0; i < 3; i++) print_attr(70, 20 + i, kBannerLogo[i], 14);
  print_attr(59, 23, kBannerTitle, 14);
}

void CloseIO() {
  prompt(&prompt_blank);
  window_node* top = wind;
  wind = &wind_stack[0];
  ClearWindow(7);
  SetCursorPos(0, 2);
  wind = top;
  VideoClose();
}

// IO, screen side: the 80x25 text screen, colour attributes and windows.
//
// Owns the write position (`scr`, `scr_end`), the window stack
// (`wind_stack`, `wi_idx`, `wind`) and the prompt line of row 0.
// Promises:
//  1. Every character the shell shows is written into the video memory
//     (`screen`, i.e. video_memory of platform/video.h) as a screen_cell.
//  2. Windows nest strictly: each OpenWindow/OpenPulldown saves the frame
//     rectangle it covers and the matching CloseWindow gives back every cell
//     of it, characters and attributes, exactly.
//  3. The help window stays on top: output through the write position that
//     falls under it goes into its saved background; window operations take
//     it down and put it back around themselves.
//  4. Writes are clipped at the right edge of the topmost window's inner
//     area, never wrapped.
// The stack holds the base window and at most nine windows above it; a
// tenth is refused with the assertion report ("IO" 741 / 805) and nothing
// on the screen or the stack changes: the refused window's output goes
// nowhere and its CloseWindow pops nothing.
#ifndef ZUB_SHELL_IO_SCREEN_H
#define ZUB_SHELL_IO_SCREEN_H

#include <cstdint>

#include "platform/video.h"
#include "shell/screen/io_prompt.h"
#include "store/format.h"

// One open window.  While open, x/y/width/height describe the inner area in
// absolute screen coordinates; the frame rectangle is (x-2, y-1) with size
// (width+4) x (height+2).
struct window_node {
  int16_t x;            // absolute column of the inner area
  int16_t y;            // absolute row of the inner area
  int16_t width;        // inner width in cells
  int16_t height;       // inner height in cells
  boolean pulldown;     // framed as a pull-down (double lines)
  screen_cell* data;    // the cells under the frame rectangle, row by row;
                        // null for the base window and when memory ran out
};

inline constexpr int kWindowStackSize = 10;

// How ScrollWindow moves the rows of the topmost window.
enum scroll_service {
  scroll_up_ins = 0,    // rows 1..from up by one, row from blanked
  scroll_down_ins = 1,  // rows from..h-2 down by one, row from blanked
  scroll_up_del = 2,    // rows from+1..h-1 up by one, row h-1 blanked
  scroll_down_del = 3,  // rows 0..from-1 down by one, row 0 blanked
};

extern screen_cell* screen;                     // the video memory
extern window_node wind_stack[kWindowStackSize];  // entry 0 = base window
extern int wi_idx;                              // index of the topmost window
extern window_node* wind;                       // the topmost window
extern screen_cell* scr;      // next cell the print routines write
extern screen_cell* scr_end;  // end (exclusive) of the writable row part

// Module life.
void InitIO();
void CloseIO();
int DetectMonitorType();
void InitialiseAttributes();
// The colour set of MonitorType into Header, not saved; false for
// mo_default (nothing changed).
bool SetAttributes();

// Write position.
void initialise_scr(int x, int y);
void increment_scr(int y);

// Print family (relative to the topmost window's inner area).
void ClearWindow(int attr);
void print(int x, int y, const char* s);
void print_attr(int x, int y, const char* s, int attr);
void print_and_clear(int x, int y, const char* s, int attr);
void print_ch(int x, int y, int ch, int attr);
void print_more(const char* s, int attr);
void print_editstring(int x, int y, const char* s, int attr1, int attr2, int init_width);
void Highlight(int x, int y, int attr, int len);
void HighlightSelected(int Start, int Stop, int FrameStart, int FrameStop, int attr, int back);

// The prompt line of row 0 (writes the screen directly).
void prompt(prompt_struct* ps);

// Cursor.
void SetCursorType(boolean InsertMode);
void SetCursorPos(int x, int y);

// Windows.
void OpenWindow(int x, int y, int width, int height);
void OpenPulldown(int x, int y, int width, int height);
void TitleWindow(char* s);
void ScrollWindow(scroll_service service, int from);
void CloseWindow();

// Open a framed window whose record is kept by the caller, not on the stack
// (the help window): nothing is pushed, so it works at any stack depth.
// Without memory *w is left all zero (width 0).
void OpenFreeWindow(window_node* w, int x, int y, int width, int height);
// Give back the cells a window entry saved and free them (the help window
// uses it when it is taken down off the stack).
void RestoreWindowRect(window_node* w);

// ---- for tests ---------------------------------------------------------
// The next this many saved-rectangle allocations fail, as when memory is
// exhausted.
extern int IoFailWindowAllocs;

#endif  // ZUB_SHELL_IO_SCREEN_H

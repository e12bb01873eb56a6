// Video: the 80x25 text video memory and its terminal presenter.
//
// Owns `video_memory` (what the screen module writes, code page 437 and CGA
// attributes, exactly as on the original machine), the cursor position and
// shape, and the terminal: alternate screen, raw mode, and their restoration
// on every way out (normal end, Exit, SIGTERM/SIGHUP, crash signals, exec).
// VideoPresent draws only the cells that changed since the last frame, in
// one write.  Without a terminal (tests) presenting writes nowhere, or into
// a capture buffer a test asked for.
#ifndef ZUB_PLATFORM_VIDEO_H
#define ZUB_PLATFORM_VIDEO_H

#include <cstdint>
#include <string>

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

struct screen_cell {
  uint8_t ch;    // code page 437 character
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// The video memory: cell (column c, row r) is video_memory[r * 80 + c].
extern screen_cell video_memory[kScreenRows * kScreenCols];

// Take the terminal (when stdout is one): raw mode, alternate screen, mouse
// reporting when `want_mouse`, signal handlers that restore it.
void VideoInit(bool want_mouse);
// Give the terminal back exactly as it was.  Safe to call more than once and
// from a signal handler.
void VideoClose();
// Draw the changed cells and the cursor.  Called before every wait for input.
void VideoPresent();
// Hardware cursor: absolute column and row; shape insert = underline,
// overwrite = block; hidden when off screen.
void VideoSetCursor(int col, int row);
void VideoGetCursor(int* col, int* row);
void VideoSetCursorShape(bool insert_mode);
// Monitor kind: true when the terminal cannot show colour.
bool VideoIsMonochrome();

// Called by the terminal's exit paths before the terminal is restored, so the
// data file can be flushed (set by the shell at start-up; may be null).
extern void (*VideoBeforeFatalExit)();

// ---- for tests ----------------------------------------------------------
// Route presenter output into a string instead of the terminal, which then
// counts as cols x rows in size.
void VideoCaptureOutput(std::string* sink, int cols = kScreenCols, int rows = kScreenRows);
// Forget what the terminal shows, so the next frame draws everything.
void VideoInvalidate();
// Attributes as a monochrome terminal shows them (bold, underline, reverse)
// instead of colours; VideoInit decides it from the environment.
void VideoUseMonochromeOutput(bool on);
// Whether erasing (ECH, EL, the row a scroll frees) gives blanks in the
// background in force, as VideoInit decides from TERM (back-colour erase);
// the second sets it for a test.
bool VideoTerminalErasesInColour();
void VideoUseBackColourErase(bool on);
// For a test: whether the terminal scrolls a region by SU and SD, as
// VideoInit decides from TERM (else by line feed and reverse index).
void VideoUseScrollUpDown(bool on);
// The screen as UTF-8 text, 25 lines of 80 characters (CP437 shown as
// glyphs), for readable test failures.
std::string VideoDumpText();

#endif  // ZUB_PLATFORM_VIDEO_H

// Terminal: the tty the programs run in, for the presenter and the input.
//
// Owns the saved terminal settings, raw mode, the alternate screen, mouse
// reporting and the signal handlers, and promises that whatever way the
// program ends the terminal is given back as it was:
//  1. TerminalTake saves the settings and switches on raw mode, the
//     alternate screen and (when asked) mouse reporting; atexit runs
//     TerminalRestore.
//  2. TerminalRestore undoes all of it; async-signal-safe and idempotent.
//  3. SIGTERM, SIGHUP and SIGINT are noted by the handler, and a lost
//     terminal by TerminalLost; they are acted on at the next wait
//     (TerminalCheckSignals) that the input does not hold for the program
//     to finish first (InputHoldsTheEnd): VideoBeforeFatalExit (the data
//     file is flushed at a point where it is consistent), restore, then the
//     program dies of the same signal (SIGHUP for a lost terminal).  A
//     second such signal before that ends it at once, terminal restored,
//     without the flush.
//  4. Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT)
//     restore the terminal and go on to the handler that was there before
//     (the default, or the sanitizer's report).
//  5. SIGTSTP gives the terminal back before stopping; after SIGCONT it is
//     taken again and the screen redrawn.  SIGWINCH asks for a full redraw.
// Used only by platform/video.cc and platform/input.cc.
#ifndef ZUB_PLATFORM_TERMINAL_H
#define ZUB_PLATFORM_TERMINAL_H

#include <cstddef>

bool TerminalTake(bool want_mouse);  // false when stdin/stdout is no tty
void TerminalRestore();
bool TerminalTaken();
int TerminalInputFd();  // -1 unless taken
// Write all of the bytes to the terminal (one write unless it comes short).
void TerminalWrite(const char* bytes, size_t n);
// Columns and rows of the terminal (80x25 when unknown).
void TerminalSize(int* cols, int* rows);
// True once after each SIGWINCH or return from a stop: redraw everything.
bool TerminalTakeRedraw();
// Act on a pending SIGTERM/SIGHUP/SIGINT and re-take the terminal after a
// stop.  Called at every wait and present.
void TerminalCheckSignals();
// The input has gone (end of file or error on the tty): the tty is read no
// more, and the program ends as on SIGHUP at the next wait (the input may
// first let it finish what it is doing, InputFinishBeforeEnd).
void TerminalLost();
// A termination signal (or a lost terminal) waits to be acted on.
bool TerminalEndPending();

#endif  // ZUB_PLATFORM_TERMINAL_H

// HELP: the help file, the help window that stays on top, help modes and
// help contexts.
//
// Owns the help text (ZUB.HLP, read once on first use and kept for the
// run), the link table built from help_table.h, the help state `helpp`
// and the line shown on the window's first row (`HelpY`).
// Promises:
//  1. The help window is never on the window stack while shown; its record
//     lives in helpp.w, and helpp.w.width is 0 while it is not on screen.
//     The window layer takes it down and puts it back around every window
//     operation underneath it (io_screen.cc), so it stays on top.
//  2. Lines outside 0..HelpMax-1 and lines the file did not supply are
//     empty everywhere: drawing, scrolling and links.  No file, a short
//     file, long lines or odd bytes never fault; a missing file is reported
//     once per run and help then shows empty pages.
//  3. A line starting with a form feed ends its page: drawing stops there
//     and moving up jumps back over it and the empty lines before it.
//  4. With help over the shoulder (status 1) the window follows every new
//     context at once; with help off a context is only recorded.
#ifndef ZUB_SHELL_HELP_H
#define ZUB_SHELL_HELP_H

#include <cstdint>

#include "shell/screen/help_services.h"
#include "shell/screen/io_screen.h"

// The help state `helpp`, Help, HelpContext and the calls of the window
// layer (CloseHelp, ReprintHelp, HelpOverlap) are declared in
// shell/screen/help_services.h: the screen calls them.
extern int HelpY;                 // help line shown on the window's first row
extern int HelpLine;              // window row of the selection bar (7)
extern int HelpMax;               // lines addressed (1396)
extern int HELP_diskerror;        // context of disk-error messages (1047)
extern boolean WasPermanentHelp;  // the window was on screen when F1 was hit

// Frame of the help window: corner (36, 11), inner 40 x 12.
inline constexpr int kHelpFrameX = 36;
inline constexpr int kHelpFrameY = 11;
inline constexpr int kHelpWidth = 40;
inline constexpr int kHelpHeight = 12;

// The name of the help file, looked for in the current directory, then
// beside the running program, then in ../share/zub/ from there.
inline constexpr const char* kHelpFileName = "ZUB.HLP";

void InitHelp();
void CheckHelpFile();
void OpenHelp();
void HelpMove(int delta);
void DoHelp(int HelpStart);
int SelectHelpMode();
void print_help(int x, int y, const char* s, boolean LinkLine);

// The text of help line n ("" for a line outside the file), and the line
// a link on line n leads to (-1 when line n is no link).
const char* HelpText(int n);
int HelpLinkOf(int n);

// ---- for tests ---------------------------------------------------------
// A help file to read instead of looking for ZUB.HLP (null: look for it);
// looked at when the file is read.
extern const char* HelpFileOverride;
// The next this many line allocations while reading fail, as when memory
// is exhausted.
extern int HelpFailLineAllocs;
// Lines the file supplied at the last reading.
int HelpLinesRead();

#endif  // ZUB_SHELL_HELP_H

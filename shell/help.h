// HELP: the help window that stays on top, help modes and help contexts.
//
// For now a small working core: the help window record `helpp`, opening,
// drawing (blank pages in the help colour) and closing the window, the
// overlap test the window layer uses, the context, and the modes off and
// over-the-shoulder.  Reading the help file, browsing and the help menu
// come later; until then the browsing modes only record that they were
// asked for.
// Promises: the help window is never on the window stack while shown; its
// record lives in helpp.w, and helpp.w.width is 0 while it is not on screen.
#ifndef ZUB_SHELL_HELP_H
#define ZUB_SHELL_HELP_H

#include <cstdint>

#include "shell/io_screen.h"

// What Help is asked to do.
enum help_type {
  he_off = 0,
  he_overtheshoulder = 1,
  he_on = 2,
  he_mouse = 3,
  he_auto = 4,
};

struct HelpStruct {
  uint16_t status;   // 0 off, 1 over the shoulder, 2 browsing
  uint16_t context;  // the topic of the current situation
  window_node w;     // the help window; w.width 0 while not on screen
};

extern HelpStruct helpp;          // the help state
extern int HelpY;                 // help line shown on the window's first row
extern int HelpLine;              // window row of the selection bar (7)
extern int HelpMax;               // lines addressed (1396)
extern int HELP_diskerror;        // context of disk-error messages (1047)

// Frame of the help window: corner (36, 11), inner 40 x 12.
inline constexpr int kHelpFrameX = 36;
inline constexpr int kHelpFrameY = 11;
inline constexpr int kHelpWidth = 40;
inline constexpr int kHelpHeight = 12;

void InitHelp();
void HelpContext(int context);
void Help(help_type HelpMode);
void OpenHelp();
void CloseHelp();
boolean HelpOverlap(int x, int y, int width, int height);
void ReprintHelp();

// ---- for tests ---------------------------------------------------------
// The last browsing mode asked of Help (he_on, he_mouse, he_auto), and how
// many times one was asked; reset by InitHelp.
extern help_type HelpLastBrowse;
extern int HelpBrowseCount;

#endif  // ZUB_SHELL_HELP_H

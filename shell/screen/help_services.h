// Services the screen calls but does not own (as store/services.h is for
// the store): the help window, which the window layer keeps on top of every
// window (shell/screen/io_screen.h, promise 3), which F1 and a click on it
// open from any dialogue, and the help context every dialogue sets.  The
// help viewer (shell/help/help.cc) sits above the screen, draws with it and
// supplies them; nothing from shell/help/ but its fixed table of contexts
// (shell/help/help_table.h) is included by shell/screen/.
#ifndef ZUB_SHELL_SCREEN_HELP_SERVICES_H
#define ZUB_SHELL_SCREEN_HELP_SERVICES_H

#include <cstdint>

#include "shell/screen/io_screen.h"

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

extern HelpStruct helpp;  // the help state

void HelpContext(int context);
void Help(help_type HelpMode);
// Takes the help window off the screen and puts it back (the window layer's
// calls around a window operation underneath it), and whether a frame
// rectangle overlaps it.
void CloseHelp();
void ReprintHelp();
boolean HelpOverlap(int x, int y, int width, int height);

#endif  // ZUB_SHELL_SCREEN_HELP_SERVICES_H

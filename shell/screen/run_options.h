// IO, the run's options: the facts of this run that the start-up takes from
// the command line (shell/zub.cc, InitOptions) and the screen and the
// layers above it read: the data file's name, the monitor kind and whether
// the mouse is used.
// Promises: set once at start-up, before InitIO; read-only afterwards.
#ifndef ZUB_SHELL_SCREEN_RUN_OPTIONS_H
#define ZUB_SHELL_SCREEN_RUN_OPTIONS_H

#include <cstdint>

#include "store/format.h"

enum MonitorEnum : uint16_t {
  mo_default = 0,
  mo_colour = 1,
  mo_mono = 2,
  mo_lcd = 3,
  mo_compaq = 4,
  mo_detect = 0xFFFF,
};

extern char* zub_data_zub;        // name of the data file to open
extern MonitorEnum MonitorType;   // monitor kind asked for on the command line
extern boolean MouseInstalled;    // use the mouse

#endif  // ZUB_SHELL_SCREEN_RUN_OPTIONS_H

// HELP, working core: the help window record, opening, drawing, closing,
// the overlap test of the window layer, contexts and the two plain modes.
// Reading the help file, browsing and the help menu are built later on this
// core; until then the pages are blank and the browsing modes only record
// that they were asked for.
//
// Consistency reports of this file ("HELP", line):
//   268  OpenHelp while the help window is already on screen
#include "shell/help.h"

#include "shell/io_screen.h"
#include "store/disk.h"
#include "store/services.h"

HelpStruct helpp;
int HelpY = 0;
int HelpLine = 7;
int HelpMax = 1396;
int HELP_diskerror = 1047;
help_type HelpLastBrowse = he_off;
int HelpBrowseCount = 0;

void InitHelp() {
  helpp = HelpStruct{};
  HelpY = 0;
  HelpMax = 1396;
  HelpLine = 7;
  HELP_diskerror = 1047;
  HelpLastBrowse = he_off;
  HelpBrowseCount = 0;
}

static bool HelpOnScreen() { return helpp.w.width != 0; }

boolean HelpOverlap(int x, int y, int width, int height) {
  // Measured against the help window's frame, so that a window touching
  // only the frame columns also takes it down.
  if (!HelpOnScreen()) return no;
  return (x + width > helpp.w.x - 2 && y + height > helpp.w.y - 1) ? yes : no;
}

void OpenHelp() {
  if (HelpOnScreen()) {
    assertion(0, "HELP", 268);
    return;
  }
  // Framed like any window, but its record stays out of the stack, so that
  // it can come back at any stack depth.
  OpenFreeWindow(&helpp.w, kHelpFrameX, kHelpFrameY, kHelpWidth, kHelpHeight);
}

void CloseHelp() {
  if (!HelpOnScreen()) return;
  // The entry is not put back on the stack: that might be full.  Its cells
  // go back directly, as CloseWindow would give them back.
  RestoreWindowRect(&helpp.w);
  helpp.w = window_node{};
}

// One row of the help window, written straight to the screen.
static void HelpRow(int row) {
  int y = helpp.w.y + row;
  for (int c = 0; c < helpp.w.width; c++) screen[y * kScreenCols + helpp.w.x + c] =
      screen_cell{' ', Header.help};
}

void ReprintHelp() {
  if (!HelpOnScreen()) OpenHelp();
  if (!HelpOnScreen()) return;
  for (int row = 0; row < helpp.w.height; row++) HelpRow(row);
  // The marker column beside the selection row.
  screen[(helpp.w.y + HelpLine) * kScreenCols + helpp.w.x + helpp.w.width] =
      screen_cell{' ', Header.help};
}

void HelpContext(int context) {
  helpp.context = static_cast<uint16_t>(context);
  if (helpp.status == 1 && HelpY != context) {
    HelpY = context;
    ReprintHelp();
  }
}

void Help(help_type HelpMode) {
  switch (HelpMode) {
    case he_off:
      helpp.status = 0;
      CloseHelp();
      break;
    case he_overtheshoulder:
      helpp.status = 1;
      HelpY = helpp.context;
      ReprintHelp();
      break;
    case he_on:
    case he_mouse:
    case he_auto:
      HelpLastBrowse = HelpMode;
      HelpBrowseCount++;
      break;
  }
}

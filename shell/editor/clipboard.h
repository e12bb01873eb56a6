// EDITOR, clipboard: its question and its end, which the memory reserve
// uses.  The markers MarkA/MarkB, DoShifted following the Shift history,
// cut, copy and paste, which the field editor calls, are declared in
// shell/screen/field_services.h; the rest of marking (the ordered ends,
// placing ends in the window, the chain itself) in shell/editor/marking.h.
// clipboard.cc and marking.cc implement all of them.
#ifndef ZUB_SHELL_CLIPBOARD_H
#define ZUB_SHELL_CLIPBOARD_H

#include <cstdint>

#include "shell/screen/field_services.h"
#include "store/format.h"

boolean SomethingInClipboard();
void FreeClipboard();

#endif  // ZUB_SHELL_CLIPBOARD_H

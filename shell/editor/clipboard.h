// EDITOR, clipboard and marking interface used by the field editor and the
// memory reserve: the markers MarkA/MarkB, DoShifted following the Shift
// history, cut, copy and paste, and the clipboard's questions.  The rest of
// marking (the ordered ends, placing ends in the window, the chain itself)
// is declared in shell/editor/marking.h; clipboard.cc and marking.cc implement both.
#ifndef ZUB_SHELL_CLIPBOARD_H
#define ZUB_SHELL_CLIPBOARD_H

#include <cstdint>

#include "shell/screen/field_services.h"
#include "store/format.h"

// The markers, DoShifted, cut, copy, paste and ClipboardLines, which the
// field editor calls, are declared in shell/screen/field_services.h.

boolean SomethingInClipboard();
void FreeClipboard();

#endif  // ZUB_SHELL_CLIPBOARD_H

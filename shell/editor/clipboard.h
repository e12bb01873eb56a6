// EDITOR, clipboard and marking interface used by the field editor and the
// memory reserve: the markers MarkA/MarkB, DoShifted following the Shift
// history, cut, copy and paste, and the clipboard's questions.  The rest of
// marking (the ordered ends, placing ends in the window, the chain itself)
// is declared in shell/editor/marking.h; clipboard.cc and marking.cc implement both.
#ifndef ZUB_SHELL_CLIPBOARD_H
#define ZUB_SHELL_CLIPBOARD_H

#include <cstdint>

#include "store/format.h"

struct editor_node;

enum MarkerStatus : uint16_t {
  inactive = 0,
  above_top = 1,
  in_screen = 2,
  below_bottom = 3,
};

// One end of a marking.
struct marker_type {
  int16_t x;            // window column of the end (computed)
  int16_t y;            // window row of the end (computed)
  editor_node* line;    // line of the end; null in a one-line field
  int16_t column;       // index of the end in the line's text
  MarkerStatus status;  // inactive when no marking exists
};

extern marker_type MarkA;  // where the marking began
extern marker_type MarkB;  // the moving end

void DoShifted(int column, editor_node* line);
void StartMarked(editor_node* line, int column);
void UpdateMarked(editor_node* line, int column);
void ClearMarked();
void CutMarked(boolean UseBuf);
void CopyMarked(boolean UseBuf);
void PasteText(editor_node* line, int column);
boolean SomethingInClipboard();
// Lines in the clipboard (0 when empty); a paste into a field takes only a
// clipboard of exactly one line.
int ClipboardLines();
void FreeClipboard();

#endif  // ZUB_SHELL_CLIPBOARD_H

// EDITOR, clipboard and marking: a placeholder core the field editor runs
// on until the document editor's marking and clipboard replace it.  The
// markers follow the Shift history as the marking rules say; the clipboard
// stays empty, so cut and copy only sound the bell and paste does nothing.
#include "shell/clipboard.h"

#include "shell/io_keys_fallback.h"
#include "shell/io_prompt.h"

marker_type MarkA = {0, 0, nullptr, 0, inactive};
marker_type MarkB = {0, 0, nullptr, 0, inactive};

void StartMarked(editor_node* line, int column) {
  ClearMarked();
  MarkA = marker_type{0, 0, line, static_cast<int16_t>(column), in_screen};
  MarkB = MarkA;
}

void UpdateMarked(editor_node* line, int column) {
  if (MarkA.status == inactive) return;
  MarkB = marker_type{0, 0, line, static_cast<int16_t>(column), in_screen};
}

void ClearMarked() {
  if (MarkA.status == inactive) return;
  MarkA.status = inactive;
  MarkB.status = inactive;
  Shifted = 0;
}

void DoShifted(int column, editor_node* line) {
  switch (Shifted) {
    case 2:
      StartMarked(line, column);
      break;
    case 3:
      UpdateMarked(line, column);
      break;
    case 1:
      ClearMarked();
      break;
    case 7:
      Shifted = 3;
      break;
    default:
      break;
  }
}

void CutMarked(boolean UseBuf) {
  (void)UseBuf;
  Bell();
}

void CopyMarked(boolean UseBuf) {
  (void)UseBuf;
  Bell();
}

void PasteText(editor_node* line, int column) {
  (void)line;
  (void)column;
}

boolean SomethingInClipboard() { return no; }
int ClipboardLines() { return 0; }
void FreeClipboard() {}

// MENU (history): undo and redo of stored changes from the navigator (see
// history.h).
#include "shell/menu/history.h"

#include <cstdio>
#include <cstring>

#include "shell/menu/menu.h"
#include "shell/menu/tool_record.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/undo.h"

// The line number of menu_current in the list, from its first line.
static uint16_t CurrentLineNumber() {
  uint16_t k = 0;
  for (const menu_node* p = menu_root; p && p != menu_current; p = p->next) k++;
  return k;
}

void NoteChange(const char* what, const char* name) {
  char label[kUndoLabelSize];
  if (name && name[0]) std::snprintf(label, sizeof label, "%s of %s", what, name);
  else std::snprintf(label, sizeof label, "%s", what);
  UndoNoteChange(label, UndoPlace{this_menu, CurrentLineNumber()});
}

// The sub-menu of `place` read again from the file (the root when it is
// gone), its title as its parent lists it, the bar on its line.
static void GoTo(UndoPlace place) {
  handle here = SameHandle(place.menu, null_handle) ? this_menu : place.menu;
  bool elsewhere = !SameHandle(here, this_menu);
  EnterAfterRollBack(here);
  if (elsewhere && SameHandle(this_menu, here)) EnterWithItsName(here);
  menu_node* p = menu_root;
  for (uint16_t k = 0; k < place.line && p && p->next; k++) p = p->next;
  if (p) menu_current = p;
}

// The menu window opened again when the change undone set its height
// (options), as the options tool leaves it.
static void FitMenuWindow(int height_before) {
  if (Header.menu_height == height_before) return;
  int x = wind->x - 2, y = wind->y - 1, width = wind->width;
  CloseWindow();
  OpenWindow(x, y, width, Header.menu_height);
}

void UndoOrRedo(bool redo) {
  char note[kUndoLabelSize + 20];
  if (tool.operation != to_unknown) {
    // The tool's item may be what the change would take away or bring back.
    std::snprintf(note, sizeof note, "The %s was cancelled; nothing was %s", tool.opname,
                  redo ? "redone" : "undone");
    tool.operation = to_unknown;
    ShowMenuNote(note);
    return;
  }
  if (RefusedAsReadOnly()) return;
  int height = Header.menu_height;
  UndoOutcome outcome = redo ? RedoNext() : UndoLast();
  switch (outcome) {
    case undo_done:
      FitMenuWindow(height);
      GoTo(UndoWhere());
      std::snprintf(note, sizeof note, "%s: %s", redo ? "Redone" : "Undone", UndoLabel());
      ShowMenuNote(note);
      return;
    case undo_none:
      ShowMenuNote(redo ? "Nothing to redo" : "Nothing to undo");
      return;
    case undo_failed:
      GoTo(UndoPlace{this_menu, CurrentLineNumber()});  // the store was read again
      Error(UndoMessage(), kHelpDiskError);
      return;
    case undo_refused:
      Error(UndoMessage(), kHelpDiskError);
      return;
  }
}

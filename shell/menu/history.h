// MENU (history): undo and redo of the stored changes, from the navigator.
//
// Owns nothing but what it tells the store's history (store/undo.h): what
// each change is and where it is made, noted by the code that makes it.
// Promises:
//  1. Ctrl+U and Ctrl+Z undo the last stored change, Ctrl+R redoes it; the
//     prompt line says what was undone ("Undone: delete of Box") and the
//     navigator shows the sub-menu the change was made in with the bar on
//     the line where it was.
//  2. With a two-phase tool pending, Ctrl+U (Ctrl+Z) cancels the tool and
//     undoes nothing; Ctrl+R cancels it and redoes nothing.
//  3. A refused or failed undo changes nothing and says why in a message
//     window.
#ifndef ZUB_SHELL_MENU_HISTORY_H
#define ZUB_SHELL_MENU_HISTORY_H

#include "shell/editor/editor_services.h"

// NoteChange, which the editor calls too, is declared in
// shell/editor/editor_services.h.

// Ctrl+U / Ctrl+Z (redo false) and Ctrl+R (redo true) in the navigator.
void UndoOrRedo(bool redo);

#endif  // ZUB_SHELL_MENU_HISTORY_H

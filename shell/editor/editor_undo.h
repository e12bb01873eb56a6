// EDITOR (undo): undo and redo within one editing run.
//
// Owns the run's two stacks of texts: the texts before the edits that can
// be undone, and those an undo left that can be redone.  A text is every
// line (form lines marked), the document width and where the cursor was.
// Promises:
//  1. Every edit of the text leaves the text it changed on the undo stack
//     first (EditBeforeChange, called by the operations that change lines:
//     the field editor's typing and deleting, splitting, joining, deleting
//     and reflowing lines, cut, paste, replacing, a new width).  All that
//     one key changes is one step; a run of characters typed one after the
//     other on a line is one step, and so is a run of Backspace or Del.
//  2. Ctrl+U (Ctrl+Z) brings back the text before the last step with the
//     cursor where the edit was, back to the text as the run opened it;
//     Ctrl+R brings back what the last undo took away.  A new edit after an
//     undo drops what could have been redone.
//  3. The texts kept take at most kEditUndoBytes; the oldest go first.
#ifndef ZUB_SHELL_EDITOR_UNDO_H
#define ZUB_SHELL_EDITOR_UNDO_H

#include <cstddef>

#include "shell/screen/field_services.h"

inline constexpr size_t kEditUndoBytes = 32u << 20;

// The run starts (after its text is read) and ends (before it is stored).
void EditUndoStart();
void EditUndoEnd();

// EditChange, EditBeforeChange and EditFieldHoldsLine, which the field
// editor calls, are declared in shell/screen/field_services.h.

// Whether the assignment of `text` to line `line` is the field editor's
// text handed back (then it is no edit), which it takes as seen.
bool EditIsHandedBack(const void* line);

// Ctrl+U (Ctrl+Z), Ctrl+R: false (and a bell) when there is nothing.
bool EditUndo();
bool EditRedo();

#endif  // ZUB_SHELL_EDITOR_UNDO_H

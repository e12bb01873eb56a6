// Services the editor calls but does not own (as store/services.h is for
// the store): the tools, opened from the editor's tools once its run has
// closed its window, which ZUB1's tools supply (shell/tools/tools.cc), and
// the note of a stored change for the undo history, which the navigator's
// history supplies (shell/menu/history.cc).  Nothing from shell/tools/ or
// shell/menu/ is included by the editor.
#ifndef ZUB_SHELL_EDITOR_EDITOR_SERVICES_H
#define ZUB_SHELL_EDITOR_EDITOR_SERVICES_H

#include "store/format.h"

// The tools opened from the editor for item h (the null handle for a new
// item whose line the run has just stored as LastHandle): tool.h and
// tool.FromEditor are set, the new item's line takes LastHandle, then
// Tools runs.
void ToolsFromEditor(handle h);

// The change about to be made is `what` of the item `name` ("delete" of
// "Box": "delete of Box"; a null or empty name: `what` alone), made in the
// sub-menu in memory on the current line.
void NoteChange(const char* what, const char* name);

#endif  // ZUB_SHELL_EDITOR_EDITOR_SERVICES_H

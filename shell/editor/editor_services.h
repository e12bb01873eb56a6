// Services the editor calls but does not own (as store/services.h is for
// the store): the tools, opened from the editor's tools once its run has
// closed its window.  ZUB1's tools supply them (shell/tools/tools.cc);
// nothing from shell/tools/ is included by the editor for them.
#ifndef ZUB_SHELL_EDITOR_EDITOR_SERVICES_H
#define ZUB_SHELL_EDITOR_EDITOR_SERVICES_H

#include "store/format.h"

// The tools opened from the editor for item h (the null handle for a new
// item whose line the run has just stored as LastHandle): tool.h and
// tool.FromEditor are set, the new item's line takes LastHandle, then
// Tools runs.
void ToolsFromEditor(handle h);

#endif  // ZUB_SHELL_EDITOR_EDITOR_SERVICES_H

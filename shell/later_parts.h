// Entry points of the modules that land after the navigator and the main
// loop: the tools, the search across the tree and exploding.  The navigator
// and the main loop call them through these pointers; each module sets its
// own in its Init (the tools in InitTools, which start-up runs before the
// loop).  A null pointer means the module is not built yet: the key or the
// response that would call it does nothing.
#ifndef ZUB_SHELL_LATER_PARTS_H
#define ZUB_SHELL_LATER_PARTS_H

#include "store/format.h"

extern void (*ToolsEntry)();             // Tools(): F2, the whole first phase
extern void (*DoToolsEntry)();           // DoTools(): finish the pending tool
extern void (*HelpOrToolsEntry)();       // HelpOrTools(): the last line's pull-down
extern void (*SearchEntry)(boolean ask);  // Search(ask): F4 (yes), F3 (no)
extern void (*ExplodeImplodeEntry)();    // ExplodeImplode(): F5
// SearchString(buf): whether buf holds the search term (the matcher sets
// SearchTermFound and search_return as it finds it).  Null: never.
extern boolean (*SearchStringEntry)(const char* buf);

#endif  // ZUB_SHELL_LATER_PARTS_H

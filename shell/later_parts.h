// Entry points of the modules that land after the navigator and the main
// loop: the tools and exploding.  The navigator and the main loop call
// them through these pointers; each module sets its
// own in its Init (the tools in InitTools, which start-up runs before the
// loop).  A null pointer means the module is not built yet: the key or the
// response that would call it does nothing.
#ifndef ZUB_SHELL_LATER_PARTS_H
#define ZUB_SHELL_LATER_PARTS_H

#include "store/format.h"

extern void (*ToolsEntry)();             // Tools(): F2, the whole first phase
extern void (*DoToolsEntry)();           // DoTools(): finish the pending tool
extern void (*HelpOrToolsEntry)();       // HelpOrTools(): the last line's pull-down
extern void (*ExplodeImplodeEntry)();    // ExplodeImplode(): F5

#endif  // ZUB_SHELL_LATER_PARTS_H

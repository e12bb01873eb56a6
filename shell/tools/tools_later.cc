// TOOLS (the search from the pull-downs): F2, S and the Help-or-Tools
// pull-down's F3 and F4 start the tree search through here.
#include "shell/tools/search.h"
#include "shell/tools/tools.h"

void ToolSearch(boolean ask) { Search(ask); }

// Services the navigator calls but does not own (as store/services.h is for
// the store): the pull-down of the menu's last line, and the matcher that
// marks a search hit among the lines.  ZUB1's tools supply them
// (shell/tools/tools.cc, shell/tools/search.cc); nothing from shell/tools/
// is included by shell/menu/.
#ifndef ZUB_SHELL_MENU_MENU_SERVICES_H
#define ZUB_SHELL_MENU_MENU_SERVICES_H

#include "store/format.h"

// The pull-down of the last line of a menu ("F1/2 = Help or Tools").
void HelpOrTools();

// Whether buf holds the search term: letters a-z compared without case, a
// run of word separators equal to any other run.  On a match sets
// SearchTermFound = 1, SearchFoundAny, search_return.x and .len.
boolean SearchString(const char* buf);

#endif  // ZUB_SHELL_MENU_MENU_SERVICES_H

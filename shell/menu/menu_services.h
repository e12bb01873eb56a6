// Services the navigator calls but does not own (as store/services.h is for
// the store): the pull-down of the menu's last line, which ZUB1's tools
// supply (shell/tools/tools.cc); nothing from shell/tools/ is included by
// shell/menu/.  The search matcher is in shell/screen/search_state.h.
#ifndef ZUB_SHELL_MENU_MENU_SERVICES_H
#define ZUB_SHELL_MENU_MENU_SERVICES_H

#include "store/format.h"

// The pull-down of the last line of a menu ("F1/2 = Help or Tools").
void HelpOrTools();

#endif  // ZUB_SHELL_MENU_MENU_SERVICES_H

// FILE (lines): imploding a line of the sub-menu in memory and placing the
// cursor on a line, shared by the item tree (entering a parent, removing a
// line), the navigator and the tools.
#include "store/disk.h"
#include "store/file_menu.h"

void MenuImplode(menu_node* here) {
  here->status2 = static_cast<int8_t>(here->status2 & kLevelMask);
  int level = MenuLevel(here);
  while (here->next && MenuLevel(here->next) > level && here->next->status < 2)
    DeleteMenuEntry(here->next);
}

void MenuMoveToEntry(menu_node* p, int height) {
  if (!p) return;
  menu_current = p;
  if (!p->last) {
    menu_top = p;
    menu_y = 0;
    return;
  }
  menu_top = p->last;
  menu_y = 1;
  while (menu_top->last && menu_y < height) {
    menu_top = menu_top->last;
    menu_y++;
  }
  if (menu_y >= height) {
    // p would fall below the window: show it on row 3.
    menu_top = p;
    menu_y = 0;
    for (int i = 0; i < 3 && menu_top->last; i++) {
      menu_top = menu_top->last;
      menu_y++;
    }
  }
}

void MenuMoveToHandle(handle h) {
  for (menu_node* p = menu_root; p; p = p->next)
    if (SameHandle(p->h, h) && !IsNullHandle(p->h)) {
      MenuMoveToEntry(p, Header.menu_height);
      return;
    }
}

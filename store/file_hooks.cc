// FILE (hooks): the calls of the item tree into modules of the shell.
//
// Owns the three hook pointers of store/file_menu.h and their defaults.  The
// store never includes shell headers; ZUB1 points the hooks at its tools and
// navigator at start-up.  The defaults are complete enough for ZUB_UTIL and
// the store's tests: no tool is ever pending, imploding removes the inline
// lines, and the cursor is placed as the navigator places it.
#include "store/disk.h"
#include "store/file_menu.h"

void (*MenuEnterHook)(handle entered) = nullptr;
void (*MenuImplodeHook)(menu_node* here) = MenuImplode;
void (*MenuMoveToHandleHook)(handle h) = MenuMoveToHandle;

void MenuImplode(menu_node* here) {
  here->status2 = static_cast<int8_t>(here->status2 & kLevelMask);
  int level = MenuLevel(here);
  while (here->next && MenuLevel(here->next) > level && here->next->status < 2)
    DeleteMenuEntry(here->next);
}

// The navigator's MoveToEntry: p on row 1 under the line before it, then
// the view pulled down as far as the window allows; a line that would fall
// below the window goes to row 3.
static void MoveToEntry(menu_node* p) {
  int height = Header.menu_height;
  menu_current = p;
  menu_top = p->last ? p->last : p;
  menu_y = p->last ? 1 : 0;
  while (menu_top->last && menu_y < height) {
    menu_top = menu_top->last;
    menu_y++;
  }
  if (menu_y >= height && p->last) {
    menu_top = p;
    menu_y = 0;
    while (menu_top->last && menu_y < 3) {
      menu_top = menu_top->last;
      menu_y++;
    }
  }
}

void MenuMoveToHandle(handle h) {
  for (menu_node* p = menu_root; p; p = p->next)
    if (SameHandle(p->h, h) && !IsNullHandle(p->h)) {
      MoveToEntry(p);
      return;
    }
}

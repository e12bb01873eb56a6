// FILE (items): creating, deleting and running items of the tree.
//
// Owns the item operations on the sub-menu in memory (store/file_menu.h).
// Promises: a sub-menu's stored back pointer always names the sub-menu that
// lists it, also after its entries are brought up into another one.
#ifndef ZUB_STORE_FILE_ITEMS_H
#define ZUB_STORE_FILE_ITEMS_H

#include "store/format.h"

// Moves the entries of the open sub-menu m into the list after menu_current,
// at the level of menu_current, and points the sub-menus among them (not
// links) back at the owner of menu_current.  m stays the caller's: the
// caller then deletes it and stores the menu.
void BringChildrenHere(mpointer m);
// The same for a sub-menu whose sub-menus already point back at `owner`
// (a copy made to be brought up): when the owner of menu_current is owner,
// they are not opened again.
void BringChildrenHere(mpointer m, handle owner);

// When h (link flag ignored) is a sub-menu, rewrites its stored parent
// handle to parent, keeping its size; any other object is left alone.
void MakeObjectPointBackHere(handle h, handle parent);

#endif  // ZUB_STORE_FILE_ITEMS_H

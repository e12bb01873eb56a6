// FILE (items): the item operations on the sub-menu in memory.
//
// Owns nothing of its own; works on the list of store/file_menu.h and on
// stored sub-menu records.  Promises: entries brought up from a sub-menu
// keep their order, and every sub-menu among them (links excepted: their
// targets stay with their owners) gets the new owner as its back pointer.
//
// Consistency checks (DiskAssert, module "FILE"):
//   1190  BringChildrenHere: the object is a sub-menu
#include "store/file_items.h"

#include <cstring>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"

void BringChildrenHere(mpointer m) { BringChildrenHere(m, null_handle); }

void BringChildrenHere(mpointer m, handle pointed_at) {
  bool readable = m && m->type == sub_menu && menu_current;
  DiskAssert(readable, "FILE", 1190);
  if (!readable || !object_exists(m->h)) return;
  // Its inline lines go first; the children take their place.
  MenuImplode(menu_current);
  handle owner = UpdateSaveMenu();
  bool pointing_here = !IsNullHandle(pointed_at) && SameHandle(owner, pointed_at);
  uint16_t level = static_cast<uint16_t>(MenuLevel(menu_current));
  LargeObject* L = OpenSubMenuStream(m->h, nullptr);
  if (!L) return;
  menu_node* last = menu_current;
  char name[kMaxEntryName + 1];
  handle child;
  while (ReadMenuEntry(L, name, &child)) {
    menu_node* node = AddMenuEntry(last, name, child, static_cast<uint16_t>(level << 8));
    if (node) last = node;
    if (!IsLink(child) && !pointing_here) MakeObjectPointBackHere(child, owner);
  }
  LargeClose(L);
}

void MakeObjectPointBackHere(handle h, handle parent) {
  h = WithoutLink(h);
  if (!object_exists(h)) return;
  mpointer m = open_object(h);
  if (!m) return;
  if (m->type != sub_menu) {
    free_object(m);
    return;
  }
  if (!(m->flag & kLargeFlag)) {
    // A small sub-menu: the parent is its first 4 data bytes.
    if (m->size >= 4) {
      PutHandle(m->data, parent);
      save_object(m);
    }
  } else if (m->size >= 4) {
    // A large one: the parent is the start of its first component.
    handle first = GetHandle(m->data);
    if (first.block != 0 && !SameHandle(first, h) && object_exists(first)) {
      mpointer c = open_object(first);
      if (c && c->size >= 4) {
        PutHandle(c->data, parent);
        save_object(c);
      }
      free_object(c);
    }
  }
  free_object(m);
}

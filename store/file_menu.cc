// FILE (menus): reading, changing and storing the sub-menu in memory.
//
// Owns the list of menu_node lines (menu_root ... ) and the state that goes
// with it (this_menu, back_pointer, ComingFrom, ExplodedMenu, EmptyMenu,
// MenuName).  See store/file_menu.h for the stored record and the list.
//
// Consistency checks (DiskAssert, module "FILE"):
//   1040  ChDir: the handle names an existing object
//   1041  ChDirO / InitMenu: the object is an open sub-menu
//   1042  InitFile: the header's root is a sub-menu (else an empty one is
//         made again, as for a new file)
//   1060  UpdateSaveMenu: an inline line has an owner above it
//   1070  SaveMenu: the owning sub-menu exists and is a sub-menu
//   1150  DeleteMenuEntry: the line is an item or a separator
//   1151  DeleteMenuEntry: menu_current and menu_root still exist
//   1160  AbortMenuInsert: the line has the null handle
//   1161  AbortMenuInsert: the line lies between two lines
#include "store/file_menu.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "store/disk.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"
#include "store/undo.h"

menu_node* menu_root = nullptr;
menu_node* menu_top = nullptr;
menu_node* menu_current = nullptr;
int16_t menu_y = 0;
int16_t menu_x = 0;
handle this_menu = null_handle;
handle back_pointer = null_handle;
handle ComingFrom = null_handle;
menu_node* ExplodedMenu = nullptr;
boolean EmptyMenu = no;
char MenuName[kMenuNameSize + 1] = "";
char MenuNameTemp[kMenuNameSize + 1] = "";

namespace {

constexpr const char* kEscToDos = "ESC = Leave Zub";
constexpr const char* kEscBack = "ESC = Back to previous screen";
constexpr const char* kInsertLine = "INS  = Insert an item";
constexpr const char* kHelpToolsLine = "F1/2 = Help or Tools";
constexpr unsigned kNewMenuSize = 6;    // parent handle and two zero bytes
constexpr unsigned kEntryTail = 5;       // 0x0A and the 4-byte handle
constexpr unsigned kMaxBackSteps = 1000; // deeper than any tree a user builds: a circle

// Length of name as SaveMenu stores it: 1 to 79 characters.
unsigned StoredNameLength(const char* name) {
  unsigned len = static_cast<unsigned>(std::strlen(name));
  if (len == 0) return 1;
  return len > kMaxEntryName ? kMaxEntryName : len;
}

// Writes name as a stored entry name: an empty name becomes one blank (an
// empty name would end the list and hide every entry after it), a newline
// inside becomes a blank, and nothing past 79 characters is written.
void PutEntryName(const char* name, LargeObject* L) {
  unsigned len = StoredNameLength(name);
  for (unsigned k = 0; k < len; k++) {
    char c = name[k];
    LargePutc(c == 0 || c == '\n' ? ' ' : c, L);
  }
}

// The first line after p whose status is `status`, or null.
menu_node* FindStatus(menu_node* p, int status) {
  while (p && p->status != status) p = p->next;
  return p;
}

// The nearest line before p whose level is lower than p's, or null.
menu_node* OwnerLine(menu_node* p) {
  int level = MenuLevel(p);
  for (menu_node* q = p->last; q; q = q->last)
    if (MenuLevel(q) < level) return q;
  return nullptr;
}

// Adds a line after last; the new line, or last when no memory.
menu_node* Append(menu_node* last, const char* name, handle h, uint16_t status) {
  menu_node* node = AddMenuEntry(last, name, h, status);
  return node ? node : last;
}

// Starts an empty list with the Esc line and the separator under it.
menu_node* OpenFrame() {
  menu_node* last = AddMenuEntry(nullptr, IsNullHandle(back_pointer) ? kEscToDos : kEscBack,
                                 null_handle, line_esc);
  return Append(last, "", null_handle, line_dead);
}

// Ends the list with the closing separator, the insert and help lines.
void CloseFrame(menu_node* last) {
  last = Append(last, "", null_handle, line_dead);
  last = Append(last, kInsertLine, null_handle, line_insert);
  Append(last, kHelpToolsLine, null_handle, line_help_tools);
}

// Adds the items of stream L after last; returns the last line added.
menu_node* ReadMenuItems(menu_node* last, LargeObject* L) {
  char name[kMaxEntryName + 1];
  handle h;
  while (ReadMenuEntry(L, name, &h)) {
    last = Append(last, name, h, line_item);
    EmptyMenu = no;
  }
  return last;
}

// The list of a sub-menu that cannot be read: only the fixed lines.
void EmptyFrame() {
  FreeMenuList();
  CloseFrame(OpenFrame());
  menu_top = menu_current = menu_root;
  menu_y = 0;
}

// Rebuilds the allocator's neighbourhood around the sub-menu just read:
// its block, the block that was preferred before, the items' blocks.
void RebuildNearby() {
  uint16_t previous = Nearby[0];
  for (int k = 0; k < kNearbySize; k++) Nearby[k] = kNoBlock;
  Nearby[0] = this_menu.block;
  Nearby[1] = previous;
  int k = 2;
  for (menu_node* p = menu_root; p && k <= 18; p = p->next)
    if (p->status == line_item) Nearby[k++] = p->h.block;
}

}  // namespace

bool IsSubMenu(handle h) {
  if (IsLink(h) || !object_exists(h)) return false;
  mpointer m = open_object(h);
  bool sub = m && obj_type(m) == sub_menu;
  free_object(m);
  return sub;
}

LargeObject* OpenSubMenuStream(handle h, handle* back) {
  LargeObject* L = LargeOpenOfKind(h, sub_menu);
  if (!L) return nullptr;
  uint8_t bytes[4];
  LargeRead(L, bytes, sizeof bytes);
  if (back) *back = GetHandle(bytes);
  return L;
}

void ReadEntryName(char* buf, LargeObject* L) {
  unsigned len = 0;
  for (;;) {
    char c = static_cast<char>(LargeGetch(L));
    if (c == 0 || c == '\n') break;
    if (len < kMaxEntryName) buf[len++] = c;
  }
  buf[len] = 0;
}

boolean ReadMenuEntry(LargeObject* L, char* name, handle* h) {
  ReadEntryName(name, L);
  if (name[0] == 0) return no;
  uint8_t bytes[4];
  LargeRead(L, bytes, sizeof bytes);
  if (LargeEof(L)) return no;  // the record is cut inside the handle
  *h = GetHandle(bytes);
  return yes;
}

unsigned MenuNodeSize(unsigned len) {
  return static_cast<unsigned>(offsetof(menu_node, s)) + len + 1;
}

void FreeMenuList() {
  menu_node* p = menu_root;
  while (p) {
    menu_node* next = p->next;
    std::free(p);
    p = next;
  }
  menu_root = menu_top = menu_current = nullptr;
  ExplodedMenu = nullptr;
}

mpointer NewMenu(handle parent) {
  mpointer m = make_new_object(sub_menu, kNewMenuSize);
  if (!m) return nullptr;
  std::memset(m->data, 0, m->size);
  PutHandle(m->data, parent);
  return m;
}

void ChDir(handle h) {
  h = Unlinked(h);
  bool exists = object_exists(h);
  DiskAssert(exists, "FILE", 1040);
  if (!exists) {
    if (!menu_root) EmptyFrame();
    return;
  }
  ChDirO(open_object(h));
}

// Whether m is an open sub-menu; otherwise reports it and releases m (and
// gives an empty frame when there is no list at all to stay in).
static bool Enterable(mpointer m) {
  bool readable = m && m->type == sub_menu;
  DiskAssert(readable, "FILE", 1041);
  if (!readable) {
    free_object(m);
    if (!menu_root) EmptyFrame();
  }
  return readable;
}

void ChDirO(mpointer m) {
  if (!Enterable(m)) return;
  // 1. A pending tool that picked this very item is cancelled.
  CancelToolIfPicked(m->h);
  // 2. Read it.
  InitMenu(m);
  // 3. The allocator's neighbourhood follows the user.
  RebuildNearby();
}

// Whether h names a readable sub-menu; if so, *back is its stored back
// pointer.
static bool ReadBackPointer(handle h, handle* back) {
  LargeObject* L = OpenSubMenuStream(h, back);
  if (!L) return false;
  LargeClose(L);
  return true;
}

// Esc follows back pointers up to the root, whose exit question ends the
// program.  A damaged back pointer that leads round in a circle would keep
// the user from ever getting there: it is reported and replaced by the root
// (and so stored when the sub-menu is next saved).  The root itself has no
// parent.  A chain that ends in the null handle or in something that is no
// sub-menu is left as it is: Esc then asks the exit question early, or
// ChDir reports the missing parent.
static handle SoundBackPointer(handle self, handle back) {
  handle root = Header.RootObject;
  handle kept = test_ob;  // the streams opened below note their own
  handle sound = back;
  if (SameHandle(self, root)) {
    sound = null_handle;
  } else {
    handle h = back;
    for (unsigned depth = 0; !IsNullHandle(h) && !SameHandle(h, root); depth++) {
      if (SameHandle(h, self) || depth >= kMaxBackSteps) {
        sound = root;
        break;
      }
      if (!ReadBackPointer(Unlinked(h), &h)) break;  // ChDir reports it
    }
  }
  test_ob = self;
  DiskAssert(SameHandle(sound, back), "FILE", 1044);
  test_ob = kept;
  return sound;
}

void InitMenu(mpointer m) {
  if (!Enterable(m)) return;
  // 1. Free the old list.
  FreeMenuList();
  // 2. Remember where we came from.
  ComingFrom = this_menu;
  ExplodedMenu = nullptr;
  EmptyMenu = yes;
  std::memcpy(MenuName, MenuNameTemp, sizeof MenuName);
  MenuName[kMenuNameSize] = 0;
  // 3. Open the stream and read the back pointer.
  this_menu = m->h;
  LargeObject* L = LargeOpen(m);
  if (!L) {
    EmptyFrame();
    return;
  }
  uint8_t bytes[4];
  LargeRead(L, bytes, sizeof bytes);
  back_pointer = SoundBackPointer(m->h, GetHandle(bytes));
  // 4.-6. The fixed lines around the items.
  CloseFrame(ReadMenuItems(OpenFrame(), L));
  LargeClose(L);
  // 7. The cursor goes to the first item, or the insert line.
  menu_top = menu_current = menu_root;
  menu_y = 0;
  while (menu_current->next && menu_current->status != line_item &&
         menu_current->status != line_insert) {
    menu_current = menu_current->next;
    menu_y++;
  }
  // 8. Back in a parent, the cursor goes to the sub-menu just left.
  if (!IsNullHandle(ComingFrom)) MenuMoveToHandle(ComingFrom);
}

handle UpdateSaveMenu() {
  ExplodedMenu = nullptr;
  if (!menu_current || MenuLevel(menu_current) == 0) return this_menu;
  menu_node* owner = OwnerLine(menu_current);
  DiskAssert(owner != nullptr, "FILE", 1060);
  if (!owner) return this_menu;
  ExplodedMenu = owner;
  return Unlinked(owner->h);
}

void SaveMenu(handle h) {
  if (!menu_root) return;  // no list: nothing to store
  // 1. The line just inserted gets its handle.
  if (!IsNullHandle(h) && menu_current) {
    menu_current->h = h;
    UpdateSaveMenu();
  }
  // 2. Which sub-menu, from which line, at which level, with which parent.
  handle sub;
  handle parent;
  menu_node* start;
  int level;
  if (!ExplodedMenu) {
    sub = this_menu;
    parent = back_pointer;
    menu_node* first_separator = FindStatus(menu_root, line_dead);
    start = first_separator ? first_separator->next : nullptr;
    level = 0;
  } else {
    sub = Unlinked(ExplodedMenu->h);
    start = ExplodedMenu->next;
    level = MenuLevel(ExplodedMenu) + 1;
    menu_node* lister = MenuLevel(ExplodedMenu) > 0 ? OwnerLine(ExplodedMenu) : nullptr;
    parent = lister ? Unlinked(lister->h) : this_menu;
  }
  // 3. Its lines run up to a shallower line or the insert line; the item
  //    lines of exactly that level are its entries.
  menu_node* stop = start;
  unsigned size = 4 + 1;
  for (; stop && MenuLevel(stop) >= level && stop->status != line_insert; stop = stop->next)
    if (stop->status == line_item && MenuLevel(stop) == level)
      size += StoredNameLength(stop->s) + kEntryTail;
  // 4. Rewrite the object to exactly that size.
  bool writable = object_exists(sub);
  mpointer m = writable ? open_object(sub) : nullptr;
  writable = m && m->type == sub_menu;
  DiskAssert(writable, "FILE", 1070);
  if (!writable) {
    free_object(m);
    return;
  }
  LargeObject* L = LargeRewrite(m, size);
  if (!L) return;
  uint8_t bytes[4];
  PutHandle(bytes, parent);
  LargeWrite(L, bytes, sizeof bytes);
  for (menu_node* p = start; p != stop; p = p->next) {
    if (p->status != line_item || MenuLevel(p) != level) continue;
    PutEntryName(p->s, L);
    LargePutc('\n', L);
    PutHandle(bytes, p->h);
    LargeWrite(L, bytes, sizeof bytes);
  }
  LargePutc(0, L);
  LargeClose(L);
}

menu_node* AddMenuEntry(menu_node* last, const char* name, handle h, uint16_t status) {
  unsigned len = static_cast<unsigned>(std::strlen(name));
  auto* node = static_cast<menu_node*>(newmalloc(MenuNodeSize(len)));
  if (!node) return nullptr;
  int8_t line_status = static_cast<int8_t>(status & 0xFF);
  // An item never goes between the closing separator and the insert line.
  if (last && line_status == line_item && last->next && last->next->status == line_insert &&
      last->last)
    last = last->last;
  if (!last) {
    node->next = node->last = nullptr;
    menu_root = node;
  } else {
    node->last = last;
    node->next = last->next;
    if (last->next) last->next->last = node;
    last->next = node;
  }
  std::memcpy(node->s, name, len + 1);
  node->h = h;
  node->status = line_status;
  node->status2 = static_cast<int8_t>(status >> 8);
  return node;
}

void DeleteMenuEntry(menu_node* p) {
  bool removable = p && p->status < 2;
  DiskAssert(removable, "FILE", 1150);
  if (!removable) return;
  // Its inline lines go first.
  MenuImplode(p);
  if (p->last) p->last->next = p->next;
  if (p->next) p->next->last = p->last;
  if (p == menu_current) menu_current = p->next;
  if (p == menu_root) menu_root = p->next;
  if (p == menu_top) menu_top = p->next;
  if (p == ExplodedMenu) ExplodedMenu = nullptr;
  DiskAssert(menu_current && menu_root, "FILE", 1151);
  std::free(p);
}

void DeleteMenuHandle(handle h) {
  menu_node* p = menu_root;
  while (p) {
    if (p->status == line_item && SameHandle(p->h, h)) {
      menu_node* before = p->last;
      DeleteMenuEntry(p);
      p = before ? before->next : menu_root;
    } else {
      p = p->next;
    }
  }
}

void AbortMenuInsert() {
  menu_node* p = menu_current;
  bool unnamed = p && IsNullHandle(p->h);
  DiskAssert(unnamed, "FILE", 1160);
  bool between = p && p->last && p->next;
  DiskAssert(between, "FILE", 1161);
  if (!unnamed || !between) return;
  if (p == menu_top) menu_top = p->next;
  menu_current = p->next;
  p->last->next = p->next;
  p->next->last = p->last;
  if (p == ExplodedMenu) ExplodedMenu = nullptr;
  std::free(p);
}

// Whether the header's root names a sub-menu.
static bool RootMenuIsThere() {
  if (!object_exists(Header.RootObject)) return false;
  mpointer m = open_object(Header.RootObject);
  bool menu = m && m->type == sub_menu;
  free_object(m);
  return menu;
}

// An empty root sub-menu, entered.  In a new file it is the first object,
// 1 of block 0.
static void MakeRootMenu() {
  mpointer root = NewMenu(null_handle);
  if (!root) Exit(2, "Out of memory");
  Header.RootObject = root->h;
  SaveHeader();
  save_object(root);
  ChDirO(root);
}

boolean InitFile(const char* filename) {
  boolean created = InitDisk(filename);
  if (created) {
    MakeRootMenu();
  } else if (!RootMenuIsThere()) {
    // A file whose first write never finished, or a lost root: the items
    // the user makes must not take the root's place.
    test_ob = Header.RootObject;
    DiskAssert(0, "FILE", 1042);
    MakeRootMenu();
    HoldOpeningWrites();  // written with the user's first change
  } else {
    ChDir(Header.RootObject);
  }
  if (UndoWanted) UndoInit(filename, created);
  return created;
}

void EnterAfterRollBack(handle here) {
  FreeMenuList();
  if (RolledBackToNothing) {
    RolledBackToNothing = no;
    MenuNameTemp[0] = 0;
    MakeRootMenu();
    return;
  }
  bool still_there = false;
  if (object_exists(here)) {
    mpointer m = open_object(here);
    still_there = m && obj_type(m) == sub_menu;
    free_object(m);
  }
  // The title stays (a name typed for what was not stored must not become it).
  if (still_there) std::memcpy(MenuNameTemp, MenuName, sizeof MenuNameTemp);
  else MenuNameTemp[0] = 0;
  ChDir(still_there ? here : Header.RootObject);
}

void CloseFile() {
  FreeMenuList();
  CloseDisk();
  UndoClose();
}

void PutMenuRecordEntry(LargeObject* L, const std::string& name, handle h) {
  LargeWrite(L, name.data(), static_cast<unsigned>(name.size()));
  LargePutc('\n', L);
  uint8_t bytes[4];
  PutHandle(bytes, h);
  LargeWrite(L, bytes, 4);
}

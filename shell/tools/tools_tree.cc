// TOOLS (tree operations): move, link, copy, delete, rename, sort, and
// explode and implode.
//
// Move, link and copy finish a two-phase tool on the line the navigator has
// just inserted (menu_current, null handle): tool.h is the picked item,
// tool.menu the sub-menu that lists it, tool.newmenu the owner of the new
// line.  Delete, rename and sort run straight from DoTools.
//
// Promises:
//  1. Nothing makes a circle: a sub-menu is never moved or copied into
//     itself or below itself (LiesInside); the new line is taken back with a
//     message instead.
//  2. Copy and delete never follow links.  A copy has the source's names and
//     its texts byte for byte; links inside it stay links to the same
//     targets; every other object under it is a new object owned once.
//  3. An object that a damaged file lists twice as owned, or a tree nested
//     deeper than kMaxTreeDepth, is reported and not followed again: a copy
//     lists it as a link, a delete leaves it.
//  4. Each changed sub-menu is stored before the operation returns.
//  5. A copy the file cannot take (it would hold more blocks than a data
//     file may, or the disk is full and the user answered Ignore) stops
//     there and is rolled back whole, its line taken back: the main loop
//     then says why (ChangeWillNotBeStored, store/disk.h).
//
// Module state for copying: current_menu (the parent to write into the copy
// being made).
//
// Consistency reports of this file ("TOOLS", number):
//   710  copy or delete met an object already reached in this run
//   711  copy or delete met a tree nested deeper than kMaxTreeDepth
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "shell/editor/editor.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/screen/helpers.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/large.h"

static handle current_menu;  // parent to write into the copy being made

static prompt_struct prompt_change = {"Now change it:      (and then hit <ENTER>)", {key_enter}};

static constexpr unsigned kHandleBytes = 4;
static constexpr int kMaxLevel = 127;
static constexpr int kMaxTreeDepth = 1000;  // nesting that copy and delete follow
static constexpr int kPreviewLines = 4;
static constexpr unsigned kNameShown = 15;  // of a name in the delete question
static const char kClosingLine[] = "\xF9\xF9\xF9" "etc" "\xF9\xF9\xF9";

static uint32_t Key(handle h) { return (static_cast<uint32_t>(h.block) << 8) | WithoutLink(h).ob; }

// ---- reading stored sub-menus -----------------------------------------------------------

// The object h opened as a stream when it is a sub-menu, positioned after
// its back pointer (read into *parent when asked); null otherwise.
static LargeObject* OpenSubMenu(handle h, handle* parent = nullptr) {
  return IsLink(h) ? nullptr : OpenSubMenuStream(h, parent);
}

// The next entry of an open sub-menu: false at the end of the list.
static bool NextEntry(LargeObject* L, char* name, handle* h) {
  ReadEntryName(name, L);
  if (!name[0]) return false;
  uint8_t bytes[kHandleBytes];
  LargeRead(L, bytes, kHandleBytes);
  *h = GetHandle(bytes);
  return true;
}

bool LiesInside(handle inside, handle outer) {
  handle h = inside;
  // A damaged file could lead round in a circle: the walk is bounded.
  for (int steps = 0; steps <= kMaxTreeDepth && !IsNullHandle(h); steps++) {
    if (SameHandle(h, outer)) return true;
    handle parent = null_handle;
    LargeObject* L = OpenSubMenu(h, &parent);
    if (!L) return false;
    LargeClose(L);
    h = parent;
  }
  return false;
}

// ---- checks before a two-phase tool is finished --------------------------------------------

// The new line goes again, with a message.
static void TakeBackNewLine(const char* message, int help) {
  AbortMenuInsert();
  Error(message, help);
}

// Whether the picked item still exists (it can be deleted while the tool
// waits for its place).
static bool PickedStillThere(int help) {
  if (object_exists(tool.h)) return true;
  TakeBackNewLine("The item you picked has been deleted meanwhile.", help);
  return false;
}

// Whether the sub-menu that listed the picked line still lists it, as a
// link (link yes) or as the item's owner: a Del with "Bring its items here"
// can move it while the tool waits.
static bool StillListed(bool link) {
  LargeObject* L = OpenSubMenu(tool.menu);
  bool found = false;
  char name[kMaxEntryName + 1];
  handle e;
  while (L && !found && NextEntry(L, name, &e)) found = IsLink(e) == link && SameHandle(e, tool.h);
  LargeClose(L);
  return found;
}

// Whether the new place is outside the picked item.
static bool NotIntoItself(int help) {
  if (!LiesInside(tool.newmenu, tool.h)) return true;
  TakeBackNewLine("A sub-menu can't be put inside itself.", help);
  return false;
}

// ---- move and link -----------------------------------------------------------------

// Removes the first line that refers to h as a link (link yes) or as its
// owner (link no) from the list.
static void RemoveLine(handle h, bool link) {
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item && IsLink(p->h) == link && SameHandle(p->h, h)) {
      DeleteMenuEntry(p);
      return;
    }
}

void MoveBackPointer(handle h, handle backptr) { MakeObjectPointBackHere(h, backptr); }

// A link picked for moving moves as a link: the item it leads to stays
// where it is owned, and nothing but the link's line changes place.
void DoMove() {
  if (!PickedStillThere(kHelpMove)) return;
  bool link = PickedLink;
  if (!StillListed(link)) {
    TakeBackNewLine("The item you picked is no longer where it was.", kHelpMove);
    return;
  }
  if (!link && !NotIntoItself(kHelpMove)) return;
  handle moved = link ? AsLink(tool.h) : tool.h;
  if (SameHandle(tool.newmenu, tool.menu)) {
    // Same sub-menu: only the place (and perhaps the name) changes.
    RemoveLine(tool.h, link);
    SaveMenu(moved);
    return;
  }
  SaveMenu(moved);  // the destination lists it
  ChDir(tool.menu);
  if (SameHandle(this_menu, tool.menu)) {
    RemoveLine(tool.h, link);
    UpdateSaveMenu();
    SaveMenu(null_handle);  // the source no longer does
  }
  if (!link) MoveBackPointer(tool.h, tool.newmenu);
  ChDir(tool.newmenu);
  MoveToHandle(tool.h);
}

void DoLink() {
  if (!PickedStillThere(kHelpLink)) return;
  // The target's back pointer stays: the new line is a second reference.
  SaveMenu(AsLink(tool.h));
}

// ---- copy --------------------------------------------------------------------------

static std::unordered_set<uint32_t> reached;  // objects met in this copy or delete
static int depth = 0;                         // nesting of the walk

// Whether the walk may go into h: not met before, not too deep.
static bool MayFollow(handle h) {
  if (!reached.insert(Key(h)).second) {
    DiskAssert(false, "TOOLS", 710);
    return false;
  }
  if (depth >= kMaxTreeDepth) {
    DiskAssert(false, "TOOLS", 711);
    return false;
  }
  return true;
}

// The rest of a text (after nothing has been read) byte for byte.
static void CopyBytes(LargeObject* from, LargeObject* to, unsigned size) {
  uint8_t chunk[kMaxSmallData];
  while (size > 0) {
    unsigned n = size < kMaxSmallData ? size : kMaxSmallData;
    LargeRead(from, chunk, n);
    LargeWrite(to, chunk, n);
    size -= n;
  }
}

// A sub-menu's entries, each owned one copied in its turn.
static void CopyEntries(LargeObject* from, LargeObject* to, handle copy) {
  uint8_t bytes[kHandleBytes];
  PutHandle(bytes, current_menu);
  LargeWrite(to, bytes, kHandleBytes);
  char name[kMaxEntryName + 1];
  handle e;
  while (NextEntry(from, name, &e)) {
    LargeWrite(to, name, static_cast<unsigned>(std::strlen(name)));
    LargePutc('\n', to);
    current_menu = copy;
    if (!IsLink(e) && object_exists(e)) e = MayFollow(e) ? RecursivelyCopy(e) : AsLink(e);
    PutHandle(bytes, e);
    LargeWrite(to, bytes, kHandleBytes);
  }
  LargePutc(0, to);
}

handle RecursivelyCopy(handle h) {
  // 1.  Nothing more is copied once the copy will not be stored (it is
  // rolled back whole; meanwhile its entry owns nothing).
  if (IsLink(h) || !object_exists(h)) return h;
  if (ChangeWillNotBeStored()) return AsLink(h);
  // 2. The source, and a new object of its kind and size.
  mpointer m = open_object(h);
  if (!m) return h;
  ItemType kind = obj_type(m);
  LargeObject* from = LargeOpen(m);
  if (!from) return AsLink(h);
  unsigned size = LargeSize(from);
  LargeObject* to = LargeCreate(kind, size);
  if (!to) {
    LargeClose(from);
    return AsLink(h);  // no memory: the original stays listed, owned once
  }
  handle copy = LargeHandle(to);
  // 3.-4.
  depth++;
  if (kind == sub_menu) {
    uint8_t back[kHandleBytes];
    LargeRead(from, back, kHandleBytes);
    CopyEntries(from, to, copy);
  } else {
    CopyBytes(from, to, size);
  }
  depth--;
  // 5.
  LargeClose(from);
  LargeClose(to);
  return copy;
}

static void ProtectForCopy(handle h);

void DoCopy() {
  if (!PickedStillThere(kHelpCopy) || !NotIntoItself(kHelpCopy)) return;
  OpenWaitWindow();
  ProtectForCopy(tool.h);
  current_menu = tool.newmenu;
  reached.clear();
  reached.insert(Key(tool.h));
  depth = 0;
  handle r = RecursivelyCopy(tool.h);
  // A copy the file could not take is rolled back whole: its line goes too.
  if (ChangeWillNotBeStored()) AbortMenuInsert();
  else SaveMenu(r);
  CloseWindow();
}

// ---- delete ------------------------------------------------------------------------

// The first two owned entries' names, at most 15 characters each.
static int OwnedNames(handle h, char names[2][kNameShown + 1]) {
  LargeObject* L = OpenSubMenu(h);
  if (!L) return 0;
  char name[kMaxEntryName + 1];
  handle e;
  int n = 0;
  while (n < 2 && NextEntry(L, name, &e)) {
    if (IsLink(e)) continue;
    my_strncpy(names[n++], name, kNameShown);
  }
  LargeClose(L);
  return n;
}

boolean SureWantTo_Delete(handle h) {
  char names[2][kNameShown + 1];
  int n = OwnedNames(h, names);
  if (n == 0) return yes;  // not a sub-menu, or it holds only links
  OpenWindow(8, 8, 40, 5);
  HelpContext(kHelpDelete);
  print_attr(0, 0, "This sub-menu contains things, e.g.", Header.fieldname);
  print_attr(0, 1, names[0], Header.window);
  if (n == 2) {
    print_more(" and ", Header.fieldname);
    print_more(names[1], Header.window);
  }
  print_attr(0, 2, "Are you sure you want to delete", Header.fieldname);
  print_attr(0, 3, "this and everything inside it?", Header.fieldname);
  int answer = AreYouSure(2, 4, "No", "/Yes:Delete them all", "");
  CloseWindow();
  return answer == 1 ? yes : no;
}

// The blocks that hold the objects of the tree h (their own records and
// the components of large ones), each once.
static void CollectBlocks(handle h, std::vector<uint16_t>* blocks, std::unordered_set<uint32_t>* met,
                          int nesting) {
  if (IsLink(h) || !object_exists(h) || nesting > kMaxTreeDepth || !met->insert(Key(h)).second) return;
  mpointer m = open_object(h);
  if (!m) return;
  blocks->push_back(h.block);
  if (obj_is_large(m))
    for (unsigned k = 0; k + kHandleBytes <= obj_size(m); k += kHandleBytes)
      blocks->push_back(GetHandle(m->data + k).block);
  if (obj_type(m) != sub_menu) {
    free_object(m);
    return;
  }
  LargeObject* L = LargeOpen(m);
  uint8_t back[kHandleBytes];
  if (L) LargeRead(L, back, kHandleBytes);
  char name[kMaxEntryName + 1];
  handle e;
  while (L && NextEntry(L, name, &e)) CollectBlocks(e, blocks, met, nesting + 1);
  LargeClose(L);
}

// Before a big delete the journal takes every block it will write over in
// one go, with one sync, instead of one sync per block as the deleting
// reaches it.  When that fails, each block is taken as it comes (and a
// failure asked about then).
static void ProtectTree(handle h) {
  std::vector<uint16_t> blocks;
  std::unordered_set<uint32_t> met;
  CollectBlocks(h, &blocks, &met, 0);
  ProtectBlocks(std::move(blocks));
}

// A copy of the tree h takes about as many blocks as the tree holds; new
// blocks come from the free chain first, and those the journal takes in one
// go too.  Blocks with room that the copy fills are taken as it comes.
static void ProtectForCopy(handle h) {
  std::vector<uint16_t> blocks;
  std::unordered_set<uint32_t> met;
  CollectBlocks(h, &blocks, &met, 0);
  std::sort(blocks.begin(), blocks.end());
  size_t wanted = static_cast<size_t>(std::unique(blocks.begin(), blocks.end()) - blocks.begin()) + 2;
  ProtectFreeChain(wanted);
}

void RecursivelyDelete(handle h) {
  if (IsLink(h) || !object_exists(h)) return;
  LargeObject* L = OpenSubMenu(h);
  if (L) {
    char name[kMaxEntryName + 1];
    handle e;
    depth++;
    while (NextEntry(L, name, &e))
      if (!IsLink(e) && object_exists(e) && MayFollow(e)) RecursivelyDelete(e);
    depth--;
    LargeClose(L);
  }
  LargeDelete(open_object(h));
}

// The sub-menu that owns h (lists it in an entry that is not a link),
// looked for from the root through owned sub-menus; null when none does.
static handle FindOwner(handle h) {
  std::vector<handle> todo = {Header.RootObject};
  std::unordered_set<uint32_t> seen;
  while (!todo.empty()) {
    handle menu = todo.back();
    todo.pop_back();
    if (!seen.insert(Key(menu)).second) continue;
    LargeObject* L = OpenSubMenu(menu);
    char name[kMaxEntryName + 1];
    handle e;
    bool owns = false;
    while (L && !owns && NextEntry(L, name, &e)) {
      if (IsLink(e)) continue;
      owns = SameHandle(e, h);
      if (!owns && IsSubMenu(e)) todo.push_back(e);
    }
    LargeClose(L);
    if (owns) return menu;
  }
  return null_handle;
}

// The owner's entry of a deleted item goes too: left behind, it would name
// whatever object later gets the same handle, and own it a second time.
static void RemoveOwnerEntry(handle owner) {
  if (IsNullHandle(owner) || SameHandle(owner, tool.menu)) return;  // done below
  ChDir(owner);
  if (!SameHandle(this_menu, owner)) return;
  RemoveLine(tool.h, false);
  UpdateSaveMenu();
  SaveMenu(null_handle);
}

// Used on a link, the Delete tool deletes the item the link leads to; its
// owner, found first, no longer lists it.
void DoDelete() {
  OpenWaitWindow();
  handle owner = PickedLink ? FindOwner(tool.h) : null_handle;
  ProtectTree(tool.h);
  reached.clear();
  reached.insert(Key(tool.h));
  depth = 0;
  RecursivelyDelete(tool.h);
  RemoveOwnerEntry(owner);
  ChDir(tool.menu);
  DeleteMenuHandle(tool.h);
  UpdateSaveMenu();
  SaveMenu(null_handle);
  tool.h = null_handle;
  CloseWindow();
}

// ---- rename and sort -------------------------------------------------------------------

void DoRename() {
  prompt(&prompt_change);
  HelpContext(kHelpRename);
  char old[kItemNameSize + 20];
  my_strncpy(old, menu_current->s, sizeof old - 1);
  EditMenuCurrent(old);  // an empty result keeps the old name
  SaveMenu(null_handle);
}

int compar(const void* a, const void* b) {
  const auto* p = *static_cast<const menu_node* const*>(a);
  const auto* q = *static_cast<const menu_node* const*>(b);
  for (const char *s = p->s, *t = q->s;; s++, t++) {
    int x = std::toupper(static_cast<unsigned char>(*s));
    int y = std::toupper(static_cast<unsigned char>(*t));
    if (x != y || x == 0) return x - y;
  }
}

void DoSort() {
  ChDir(tool.newmenu);  // no line exploded, the cursor on the first entry
  std::vector<menu_node*> lines;
  for (menu_node* p = menu_root; p; p = p->next) lines.push_back(p);
  if (lines.size() < 6) return;
  // The entries: all but the Esc line and separator, and the last three.
  auto first = lines.begin() + 2, last = lines.end() - 3;
  std::stable_sort(first, last, [](const menu_node* a, const menu_node* b) { return compar(&a, &b) < 0; });
  for (size_t k = 0; k < lines.size(); k++) {
    lines[k]->last = k > 0 ? lines[k - 1] : nullptr;
    lines[k]->next = k + 1 < lines.size() ? lines[k + 1] : nullptr;
  }
  // The current line keeps its row where the list allows it.
  menu_top = menu_current;
  int back = 0;
  while (back < menu_y && menu_top->last) {
    menu_top = menu_top->last;
    back++;
  }
  menu_y = static_cast<int16_t>(back);
  SaveMenu(null_handle);
}

// ---- explode and implode ---------------------------------------------------------------

static uint16_t LineStatus(int status, int level) { return static_cast<uint16_t>(status | (level << 8)); }

// A sub-menu's entries as item lines under here.
static void ExplodeSubMenu(menu_node* here, LargeObject* L) {
  uint8_t back[kHandleBytes];
  LargeRead(L, back, kHandleBytes);
  char name[kMaxEntryName + 1];
  handle e;
  menu_node* last = here;
  uint16_t status = LineStatus(line_item, MenuLevel(here) + 1);
  while (NextEntry(L, name, &e)) last = AddMenuEntry(last, name, e, status);
}

// The first lines of a text under here, and the closing line after four.
static void ExplodeText(menu_node* here, LargeObject* L) {
  DocHeader DH;
  LargeGetHeader(L, &DH);
  char text[kEditBufSize];
  menu_node* last = here;
  uint16_t status = LineStatus(line_dead, MenuLevel(here) + 1);
  for (int k = 0; k < kPreviewLines; k++) {
    LargeGets(text, L);
    if (LargeEof(L)) return;
    last = AddMenuEntry(last, text, null_handle, status);
  }
  AddMenuEntry(last, kClosingLine, null_handle, status);
}

void DoExplode(menu_node* here) {
  if (IsLink(here->h) || !object_exists(here->h) || MenuLevel(here) >= kMaxLevel) return;
  mpointer m = open_object(here->h);
  if (!m) return;
  ItemType kind = obj_type(m);
  if (kind == batch_file || kind == program) {
    free_object(m);
    Edit(here->h, batch_file);
    return;
  }
  LargeObject* L = LargeOpen(m);
  if (!L) return;
  if (kind == sub_menu) {
    ExplodeSubMenu(here, L);
  } else if (kind == document || kind == address) {
    ExplodeText(here, L);
  } else {
    // One level deeper, so that imploding removes it and the entries of an
    // exploded sub-menu after it stay that sub-menu's.
    AddMenuEntry(here, "????", null_handle, LineStatus(line_dead, MenuLevel(here) + 1));
  }
  LargeClose(L);
  if (here->next && MenuLevel(here->next) > MenuLevel(here))
    here->status2 = static_cast<int8_t>(here->status2 | kExplodedMark);
}

void DoImplode(menu_node* here) { MenuImplode(here); }

void ExplodeImplode() {
  if (!menu_current || menu_current->status != line_item) return;
  if (MenuExploded(menu_current)) DoImplode(menu_current);
  else DoExplode(menu_current);
}

// UTILFIX (Pass 4): the root, the walk over the tree, "Unreachables"; and
// the map of how full each block is.
//
// Promises:
//  1. Afterwards object 1.0 is a sub-menu of at least 6 bytes with a null
//     back pointer.
//  2. Every object is reached from the root: through the entries of the
//     tree, or as an entry of the sub-menu "Unreachables" (the first item
//     of the root), which lists every object nothing else reaches; when
//     more objects are listed than one sub-menu can hold, "Unreachables"
//     holds sub-menus "Part 1", "Part 2", ... that list them.
//  3. A sub-menu's back pointer names the sub-menu listing it; an entry
//     that leads nowhere or to a component is removed (and named by its
//     path of names); a second entry for an object becomes a link.
//  4. The marks left in the file: bit 0 on every object reached, bits 0
//     and 1 on every component; the working mark bit 2 is cleared again,
//     so that a second repair finds the same marks.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/dosfile.h"
#include "store/disk_alloc.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"
#include "util/util.h"
#include "util/util_fix.h"

// The content of object h's stream (every component up to the first empty
// slot).
std::vector<uint8_t> ReadStream(handle h) {
  std::vector<uint8_t> bytes;
  mpointer m = open_object(h);
  if (!m) return bytes;
  LargeObject* L = LargeOpen(m);
  while (!L->EndOfFile) {
    bytes.insert(bytes.end(), L->mp, L->end_of_m);
    L->mp = L->end_of_m;
    GoToNextSmallObject(L);
  }
  LargeClose(L);
  return bytes;
}

namespace {

// Consistency checks of this file (assertion "UTILFIX").
constexpr int kCheckRootRoom = 2;  // block 0 could be given room for the root

constexpr handle kRoot = {1, 0};
constexpr unsigned kMaxDepth = 1000;          // deeper sub-menus are listed apart
constexpr size_t kEntriesPerMenu = 2000;      // entries of one "Unreachables" list
constexpr unsigned kRootRecord = 10;          // a new root: head and 6 data bytes

bool SameExactly(handle a, handle b) { return a.ob == b.ob && a.block == b.block; }

// ---- object heads ---------------------------------------------------------------

// The walk looks at and sets only the type and flag of each object: it
// opens and saves heads (the store's checks and reports, without a copy of
// the data).
struct ObjectHead {
  handle h;      // the object (without the link flag)
  uint8_t type;  // ItemType
  uint8_t flag;  // as stored
};

bool OpenHead(handle h, ObjectHead* head) {
  head->h = Unlinked(h);
  return open_object_head(h, &head->type, &head->flag);
}

void SaveHead(const ObjectHead& head) { save_object_head(head.h, head.type, head.flag); }

// ---- streams as bytes --------------------------------------------------------

// Writes the content over object h's stream, which gets exactly its size:
// a list made shorter ends, with its 0, in the stream's last component
// (where a second repair looks for it), not in one before it.
void WriteStream(handle h, const std::vector<uint8_t>& bytes) {
  StoreChangedBlocks = true;
  mpointer m = open_object(h);
  if (!m) return;
  // At least the 6 bytes of an empty root (a back pointer, the 0, a 0).
  unsigned size = std::max<unsigned>(static_cast<unsigned>(bytes.size()), kRootRecord - 4);
  LargeObject* L = LargeRewrite(m, size);
  LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
  for (unsigned i = static_cast<unsigned>(bytes.size()); i < size; i++) LargePutc(0, L);
  LargeClose(L);
}

// Sets bit `marks` of object h and, for a large object, bits 0 and 1 of
// each of its components.
void MarkObject(handle h, uint8_t marks) {
  mpointer m = open_object(h);
  if (!m) return;
  m->flag = static_cast<uint8_t>(m->flag | marks);
  save_object(m);
  if (m->flag & kLargeFlag) {
    for (unsigned i = 0; i + 4 <= m->size; i += 4) {
      handle c = GetHandle(m->data + i);
      if (c.block == 0) break;
      mpointer comp = open_object(c);
      if (!comp) continue;
      comp->flag = static_cast<uint8_t>(comp->flag | kMarkReached | kMarkComponent);
      save_object(comp);
      free_object(comp);
    }
  }
  free_object(m);
}

// ---- the root -----------------------------------------------------------------

void SetEntry(unsigned k, uint16_t v) {
  SetBlockWord(B, kTableOffset + 2 * k, v);
  B->Unsaved = yes;
}

// Moves the record of entry k of block 0 to a new away record elsewhere;
// entry k becomes an away header (k at home) or free (k an away record of
// another object, whose header is pointed at the new place).
bool MoveOutOfBlock0(unsigned k) {
  StoreChangedBlocks = true;
  ReadBlock(0);
  unsigned e = oboff(B, k);
  bool at_home = e >= shome(B);
  handle owner = at_home ? handle{static_cast<uint16_t>(k), 0} : GetHandle(B->data + e - 4);
  uint8_t type = B->data[e], flag = B->data[e + 1];
  uint16_t size = StoredSize(B, e);
  std::vector<uint8_t> data(B->data + e + 4, B->data + e + 4 + size);
  uint16_t kept = AllocExclude;
  AllocExclude = 0;
  dpointer where = allocate_space_away(size, owner);
  AllocExclude = kept;
  if (where.t == 0) return false;
  handle location = LastHandle;
  B->data[where.s.offset + 4] = type;
  B->data[where.s.offset + 5] = flag;
  std::memcpy(B->data + where.s.offset + 8, data.data(), size);
  B->Unsaved = yes;
  ReadBlock(0);
  RecoverObjectNums = no;
  if (at_home) {
    ShuffleBlock(Sh_DeleteHome, static_cast<uint16_t>(k), 0);
    SetEntry(k, 1);  // taken while the header is made
    uint16_t off = ShuffleBlock(Sh_MakeAwayHeader, 0, 0);
    SetEntry(k, off);
    B->data[off] = type;
    B->data[off + 1] = flag;
    PutU16(B->data + off + 2, size);
    PutHandle(B->data + off + 4, location);
    CheckLenFree();
  } else {
    ObjectSize = size;
    ShuffleBlock(Sh_DeleteAway, static_cast<uint16_t>(k), 0);
    ReadBlock(owner.block);
    PutHandle(B->data + oboff(B, owner.ob) + 4, location);
    B->Unsaved = yes;
  }
  RecoverObjectNums = yes;
  return true;
}

// The largest home record of block 0 besides the header and the root whose
// move frees bytes there, or -1.
int RecordToMove() {
  ReadBlock(0);
  int chosen = -1;
  unsigned chosen_size = 0;
  for (unsigned k = 2; k < TableLength(B); k++) {
    unsigned e = oboff(B, k);
    if (e == kFreeEntry || e < saway(B)) continue;
    unsigned size = StoredSize(B, e);
    if (size > kMaxAwayData || size < 8) continue;
    if (size > chosen_size) {
      chosen = static_cast<int>(k);
      chosen_size = size;
    }
  }
  return chosen;
}

// A new root sub-menu in slot 1 of block 0: 6 zero bytes (a null back
// pointer, an empty list).  Room is made by moving other records away.
void CreateRoot() {
  StoreChangedBlocks = true;
  ReadBlock(0);
  for (int tries = 0; tries < 32; tries++) {
    unsigned need = kRootRecord + (TableLength(B) < 2 ? 2 : 0);
    if (TrueLenFree() >= need) break;
    int k = RecordToMove();
    if (k < 0 || !MoveOutOfBlock0(static_cast<unsigned>(k))) break;
    ReadBlock(0);
  }
  unsigned need = kRootRecord + (TableLength(B) < 2 ? 2 : 0);
  assertion(TrueLenFree() >= need, "UTILFIX", kCheckRootRoom);
  if (TrueLenFree() < need) return;
  if (TableLength(B) < 2) ShuffleBlock(Sh_MakeObjectNum, 1, 0);
  SetEntry(1, 1);
  uint16_t off = ShuffleBlock(Sh_MakeHome, 0, kRootRecord);
  SetEntry(1, off);
  B->data[off] = sub_menu;
  B->data[off + 1] = kMarkReached;
  PutU16(B->data + off + 2, 6);
  std::memset(B->data + off + 4, 0, 6);
  CheckLenFree();
}

void EnsureExistenceOfRootSubmenu() {
  // 1: an entry 1, taken by the root.
  ReadBlock(0);
  if (TableLength(B) < 2 || oboff(B, 1) == kFreeEntry) {
    Found("No root menu ");
    CreateRoot();
  }
  ReadBlock(0);
  if (TableLength(B) >= 2 && oboff(B, 1) >= sfree(B) && oboff(B, 1) < shome(B)) {
    // Slot 1 holds a record kept for another object: it moves on.
    Found("No root menu ");
    if (MoveOutOfBlock0(1)) CreateRoot();
  }
  unsigned re;
  if (!LocateFixedRecord(kRoot, &re)) return;
  // 2: a sub-menu.
  if (B->data[re] != sub_menu) {
    Found("Root object corrupted ");
    SetObjectHead(kRoot, sub_menu, B->data[re + 1]);
  }
  // 4-5: big enough, with a null back pointer.
  mpointer m = open_object(kRoot);
  if (!m) return;
  if (m->size < 6) {
    StoreChangedBlocks = true;
    Found("Root object too small. ");
    m = resize_object(m, 6);
    std::memset(m->data, 0, m->size);
    save_object(m);
  }
  if (!IsNullHandle(GetHandle(m->data)) || GetU16(m->data) != 0) {
    Found("Root object back-pointer not null ");
    std::memset(m->data, 0, 4);
    save_object(m);
  }
  free_object(m);
}

// ---- the walk --------------------------------------------------------------------

// Where each object listed so far stands in Unreachable (an object is
// listed once at most: it stays reached), so that one found under another
// unreachable object leaves the list at once however long it is.  Its
// place keeps kLeftList until the list is closed up, in order, before it is
// written.
std::unordered_map<uint32_t, size_t> listed_at;
constexpr handle kLeftList = {kMaxObjects, 0};  // no object has this handle

void AddUnreachable(handle h) {
  listed_at[ObjectKey(h)] = Unreachable.size();
  Unreachable.push_back(h);
}

void DeleteUnreachable(handle h) {
  auto listed = listed_at.find(ObjectKey(h));
  if (listed == listed_at.end()) return;
  Unreachable[listed->second] = kLeftList;
  listed_at.erase(listed);
}

void CloseUpUnreachable() {
  std::erase_if(Unreachable, [](handle h) { return SameExactly(h, kLeftList); });
  listed_at.clear();
}

void SetBackPointer(handle menu, handle parent) {
  std::vector<uint8_t> bytes = ReadStream(menu);
  if (bytes.size() < 4 || SameExactly(GetHandle(bytes.data()), parent)) return;
  PutHandle(bytes.data(), parent);
  WriteStream(menu, bytes);
}

uint8_t DoReachability(handle h, handle backptr, unsigned depth);

// The path of names of the sub-menu being walked ("" for the root), and
// how an entry of it is named in findings.
std::string walk_path;
std::string EntryPath(const std::string& menu_path, const char* name) { return menu_path + "/" + name; }

// An entry stored as a link, looked at once the owners have been walked, so
// that a link met before its owner's entry stays the link.
struct LinkEntry {
  handle menu;       // the sub-menu holding it
  size_t name_at;    // offset of its name in the menu's stream
  size_t at;         // offset of its handle in the menu's stream
  handle target;     // the object it names
  std::string path;  // its path of names
};
std::vector<LinkEntry> links;

void SetEntryHandle(handle menu, size_t at, handle value) {
  std::vector<uint8_t> bytes = ReadStream(menu);
  if (at + 4 > bytes.size() || SameExactly(GetHandle(bytes.data() + at), value)) return;
  PutHandle(bytes.data() + at, value);
  WriteStream(menu, bytes);
}

// Takes the entry [name_at, at + 4) out of sub-menu menu's list.
void RemoveEntry(handle menu, size_t name_at, size_t at) {
  std::vector<uint8_t> bytes = ReadStream(menu);
  if (at + 4 > bytes.size() || name_at >= at) return;
  bytes.erase(bytes.begin() + static_cast<long>(name_at), bytes.begin() + static_cast<long>(at + 4));
  WriteStream(menu, bytes);
}

void ReportDeadEntry(const std::string& path) {
  Found("\"%s\" led to no item; the entry is removed", path.c_str());
  ItemsLost++;
}

// The links met so far: one to nothing (or a component) leads nowhere and
// goes; one to an object no owner reached becomes its owner.  Links of one
// sub-menu come back in descending order, so taking one out moves none of
// those still to come.
void SettleLinks() {
  while (!links.empty()) {
    LinkEntry link = links.back();
    links.pop_back();
    uint8_t f = 0xFF;
    ObjectHead head;
    if (object_exists(link.target) && OpenHead(link.target, &head)) f = head.flag;
    if (f == 0xFF || (f & kMarkComponent)) {
      ReportDeadEntry(link.path);
      RemoveEntry(link.menu, link.name_at, link.at);
    } else if (!(f & kMarkReached)) {
      SetEntryHandle(link.menu, link.at, link.target);
      std::string kept = walk_path;
      walk_path = link.path;
      DoReachability(link.target, link.menu, 0);
      walk_path = kept;
    }
  }
}

// Step 4: the back pointer and the entries of sub-menu h (whose path is
// walk_path).  An entry that leads nowhere, or to a component, is taken
// out; a second entry for an object becomes a link.
void WalkSubmenu(handle h, handle backptr, unsigned depth) {
  std::vector<uint8_t> bytes = ReadStream(h);
  if (bytes.size() < 4) return;
  bool changed = false;
  if (!SameExactly(GetHandle(bytes.data()), backptr)) {
    Found("Unmatching double-pointers with %s ", item_name);
    NoteMended(h);
    PutHandle(bytes.data(), backptr);
    changed = true;
  }
  std::string menu_path = walk_path;
  std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + 4);
  size_t pos = 4;
  while (pos < bytes.size()) {
    size_t name = pos;
    while (pos < bytes.size() && bytes[pos] != 0 && bytes[pos] != 0x0A) pos++;
    if (pos < bytes.size() && pos == name && bytes[pos] == 0) break;  // the list's end
    if (pos >= bytes.size() || pos == name || bytes[pos] != 0x0A || pos + 5 > bytes.size()) {
      // An empty name or one without its line end, or a handle cut off:
      // the shell reads no further, so the list ends after the last whole
      // entry, with its 0.
      Found("Submenu termination error ");
      changed = true;
      break;
    }
    size_t len = std::min<size_t>(pos - name, sizeof item_name - 1);
    std::memcpy(item_name, bytes.data() + name, len);
    item_name[len] = 0;
    std::string path = EntryPath(menu_path, item_name);
    pos++;
    handle stored = GetHandle(bytes.data() + pos);
    handle target = WithoutLink(stored);
    size_t kept_name = kept.size();
    kept.insert(kept.end(), bytes.begin() + static_cast<long>(name), bytes.begin() + static_cast<long>(pos + 4));
    pos += 4;
    if (IsLink(stored) && target.ob < kMaxObjects && !IsNullHandle(target)) {
      links.push_back({h, kept_name, kept.size() - 4, target, path});
      continue;
    }
    walk_path = path;
    bool too_deep = depth >= kMaxDepth;
    uint8_t r = !too_deep && target.ob < kMaxObjects ? DoReachability(target, h, depth + 1) : 0xFF;
    walk_path = menu_path;
    handle result = stored;
    if (r == 0xFF || (r & kMarkComponent)) {
      if (too_deep)
        Found("\"%s\" lies too deep; its item is kept under \"Unreachables\"", path.c_str());
      else
        ReportDeadEntry(path);
      kept.resize(kept_name);
      changed = true;
      continue;
    }
    if ((r & kMarkReached) && !IsLink(stored)) {
      Found("\"%s\" is a second entry for its item; it is a link now", path.c_str());
      result = AsLink(target);
    }
    if (!SameExactly(result, stored)) {
      PutHandle(kept.data() + kept.size() - 4, result);
      changed = true;
    }
  }
  if (pos >= bytes.size()) {  // the entries ran to the end without the 0
    Found("Submenu termination error ");
    changed = true;
  }
  kept.push_back(0);
  if (changed) {
    NoteMended(h);
    WriteStream(h, kept);
  }
}

// The flag byte of h before this visit, or 0xFF when h names no object.
uint8_t DoReachability(handle h, handle backptr, unsigned depth) {
  // 1: the object.
  ObjectHead head;
  if (!object_exists(h) || !OpenHead(h, &head)) return 0xFF;
  uint8_t f = head.flag;
  bool menu = head.type == sub_menu;
  // 2: listed as unreachable, or reached already.
  if (!SameHandle(backptr, UnreachableMenu)) {
    if (f & kMarkListed) {
      // Found under another unreachable object: that one lists it now.  Its
      // contents were walked when it was listed.
      head.flag = static_cast<uint8_t>(f & ~kMarkListed);
      SaveHead(head);
      DeleteUnreachable(h);
      if (menu) SetBackPointer(h, backptr);
      return static_cast<uint8_t>(f & ~(kMarkListed | kMarkReached));
    }
    if (f & kMarkReached) return f;
  }
  // 3: reached.
  head.flag = static_cast<uint8_t>(f | kMarkReached);
  SaveHead(head);
  if (head.h.block < Unreached.size()) Unreached[head.h.block] &= ~(1u << head.h.ob);
  auto mended = MendedItems.find(ObjectKey(h));
  if (mended != MendedItems.end() && mended->second.empty()) mended->second = walk_path.empty() ? "/" : walk_path;
  // 4: a sub-menu's entries.
  if (menu) WalkSubmenu(h, backptr, depth);
  return f;
}

// ---- "Unreachables" ---------------------------------------------------------------

handle GetUnreachMenu() {
  if (IsNullHandle(UnreachableMenu)) {
    StoreChangedBlocks = true;
    LargeObject* L = LargeCreate(sub_menu, 60);
    L->m->flag = static_cast<uint8_t>(L->m->flag | kMarkReached);
    LargeClose(L);
    UnreachableMenu = LastHandle;
  }
  return UnreachableMenu;
}

void Pass4Block(uint16_t block) {
  for (unsigned k = 0; k < kMaxObjects; k++) {
    ReadBlock(block);
    if (k >= TableLength(B)) break;
    uint16_t v = oboff(B, k);
    if (v == kFreeEntry || (block == 0 && k == 0) || (v >= sfree(B) && v < shome(B))) continue;
    if (B->data[v + 1] & kMarkReached) continue;
    handle h{static_cast<uint16_t>(k), block};
    ObjectHead probe;
    if (!object_exists(h) || !OpenHead(h, &probe)) continue;  // no list for nothing
    handle menu = GetUnreachMenu();
    // Marked reached while its own tree is walked (an entry down there that
    // leads back to it is a link), listed afterwards.
    std::snprintf(item_name, sizeof item_name, "??");
    walk_path = "/Unreachables/(" + std::to_string(block) + "." + std::to_string(k) + ")";
    if (DoReachability(h, menu, 0) == 0xFF) continue;
    SettleLinks();
    ObjectHead head;
    if (!OpenHead(h, &head)) continue;
    head.flag = static_cast<uint8_t>(head.flag | kMarkReached | kMarkListed);
    SaveHead(head);
    AddUnreachable(h);
  }
}

std::string ListedName(size_t i) { return "??" + std::to_string(i); }

// Writes sub-menu `menu` (rewritten) or a new one (menu null) with parent
// and these entries; returns its handle.
handle WriteMenu(handle menu, handle parent, const std::vector<std::string>& names,
                 const std::vector<handle>& items) {
  unsigned size = 5;
  for (const std::string& n : names) size += static_cast<unsigned>(n.size()) + 5;
  LargeObject* L = IsNullHandle(menu) ? LargeCreate(sub_menu, size) : LargeRewrite(open_object(menu), size);
  uint8_t bytes[4];
  PutHandle(bytes, parent);
  LargeWrite(L, bytes, 4);
  for (size_t i = 0; i < names.size(); i++) {
    LargePuts(names[i].c_str(), L);
    LargePutc('\n', L);
    PutHandle(bytes, items[i]);
    LargeWrite(L, bytes, 4);
  }
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

bool IsSubmenu(handle h) {
  ObjectHead head;
  return OpenHead(h, &head) && head.type == sub_menu;
}

void Pass4WriteUnreachables() {
  Found("Writing 'Unreachables' ");
  std::vector<std::string> names;
  for (size_t i = 0; i < Unreachable.size(); i++) {
    Found("Unreachable object (%d,%d) ", Unreachable[i].block, Unreachable[i].ob);
    names.push_back(ListedName(i));
  }
  if (Unreachable.size() <= kEntriesPerMenu) {
    WriteMenu(UnreachableMenu, Header.RootObject, names, Unreachable);
  } else {
    std::vector<std::string> part_names;
    std::vector<handle> parts;
    for (size_t from = 0; from < Unreachable.size(); from += kEntriesPerMenu) {
      size_t to = std::min(Unreachable.size(), from + kEntriesPerMenu);
      std::vector<std::string> some(names.begin() + static_cast<long>(from), names.begin() + static_cast<long>(to));
      std::vector<handle> items(Unreachable.begin() + static_cast<long>(from), Unreachable.begin() + static_cast<long>(to));
      handle part = WriteMenu(null_handle, UnreachableMenu, some, items);
      for (handle h : items)
        if (IsSubmenu(h)) SetBackPointer(h, part);
      MarkObject(part, kMarkReached);
      part_names.push_back("Part " + std::to_string(parts.size() + 1));
      parts.push_back(part);
    }
    WriteMenu(UnreachableMenu, Header.RootObject, part_names, parts);
  }
  MarkObject(UnreachableMenu, kMarkReached);
  // 5: the first item of the root.
  ChDir(Header.RootObject);
  if (menu_root && menu_root->next) {
    AddMenuEntry(menu_root->next, "Unreachables", UnreachableMenu, 0);
    SaveMenu(null_handle);
  }
  FreeMenuList();
  Found("Finished 'Unreachables'. ");
}

// The marks a second repair would find: bit 2 goes from the listed objects;
// objects the store wrote here carry bits 0 (and 1 for components).
void SettleMarks() {
  for (handle h : Unreachable) {
    ObjectHead head;
    if (!OpenHead(h, &head)) continue;
    head.flag = static_cast<uint8_t>(head.flag & ~kMarkListed);
    SaveHead(head);
  }
  MarkObject(Header.RootObject, kMarkReached);
}

}  // namespace

void Pass4() {
  std::fputs("\n\nPass 4: ", util_out);
  StoreChangedBlocks = false;
  EnsureExistenceOfRootSubmenu();
  std::snprintf(item_name, sizeof item_name, "root");
  walk_path.clear();
  UnreachableMenu = null_handle;
  links.clear();
  DoReachability(Header.RootObject, null_handle, 0);
  SettleLinks();
  listed_at.clear();
  // Only the blocks with an object left unreached are looked at, unless the
  // store has changed blocks (its objects are not in Unreached).
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    if (StoreChangedBlocks || b >= Unreached.size() || Unreached[b] != 0) Pass4Block(static_cast<uint16_t>(b));
  CloseUpUnreachable();
  ItemsMoved = Unreachable.size();
  if (!IsNullHandle(UnreachableMenu) && Unreachable.empty()) {
    // Everything listed turned up under another listed object after all.
    delete_object(UnreachableMenu);
    UnreachableMenu = null_handle;
  }
  if (!IsNullHandle(UnreachableMenu)) Pass4WriteUnreachables();
  SettleMarks();
  RebuildFreeChain(StoreChangedBlocks);
  Err("\n");
}

void ReportItems() {
  std::vector<std::pair<uint32_t, std::string>> items(MendedItems.begin(), MendedItems.end());
  std::sort(items.begin(), items.end());
  for (const auto& [key, path] : items) {
    if (path.empty())
      Err("Item %u.%u was mended", key >> 8, key & kSlotBits);
    else
      Err("\"%s\" was mended", path.c_str());
  }
  std::fprintf(util_out, "Items mended: %zu, moved under \"Unreachables\": %lu, lost: %lu.\n", items.size(),
               ItemsMoved, ItemsLost);
}

void Diagnostics() {
  static const uint8_t kFullness[8] = {0xDB, 0xB2, 0xB1, 0xB0, 0xFE, 0xF9, 0xFA, 0x5F};
  std::fputs("\nPerformance: ", util_out);
  for (unsigned b = 0; b < Header.TotalBlocks; b++) {
    unsigned room = b < LargestFreeSize ? LargestFree[b] : 0xFF;
    for (const Block_type* buffer : {B, B2, B3})
      if (buffer->num == b) room = lfree(buffer) / 16;
    std::fputs(Cp437Glyph(kFullness[room / 32]), util_out);
  }
  std::fputs("\n", util_out);
}

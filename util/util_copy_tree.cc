// UTIL (copy of a tree): the placement stack and the copy of a tree of the
// source into the destination (DoExport), on which Export and Import
// (util/util_copy.cc) are built.
//
// Owns Nblock/Nmenu (the placement stack), the map
// from each source object copied in this run to its copy, the sub-menus
// being filled and the links waiting for their targets.
//
// Promises:
//  1. Before an object is created in the destination, Nearby is made from
//     the placement stack (NearbyMake): the block of the sub-menu being
//     filled first, then the blocks used by it and its ancestors, newest
//     first, then those left by sub-menus already finished.  So a copied
//     sub-menu's objects land together.
//  2. Every object written is sound by the stored formats, whatever the
//     source holds: it is read whole and checked first (util/
//     util_copy_read.cc), and created with exactly the size then written.
//     A sub-menu has names of 1 to 59 bytes and handles of copies; a text
//     has a proper header (when it has one) and ends with its 0.
//  3. A second entry for an object already copied (also one that leads back
//     up the tree) becomes a link to that copy.  Circles are found by the
//     objects copied, never by depth: any depth the file holds is copied,
//     without recursion.
//  4. A link whose target is copied in the same run becomes a link to the
//     copy; any other link becomes the null handle (named on the error
//     output, not counted: that is what a copy of part of a tree does).
//
// Consistency checks (assertion, module "UTIL"):
//   136  a copied sub-menu got exactly the bytes its size was made for
#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "platform/dosfile.h"
#include "store/services.h"
#include "util/util.h"
#include "util/util_copy_internal.h"

using namespace copy_module;

std::vector<uint16_t> Nblock;
int Nblock_idx = 0;
std::vector<int> Nmenu;
int Nmenu_idx = 0;

// ---- placement stack ----------------------------------------------------------

// Changes to the placement stack so far, and the list NearbyMake made
// after the last of them: objects copied one after another mostly find the
// stack as it was (several land in one block), and then get the same list.
static unsigned stack_changes = 0;
static unsigned made_after = ~0u;
static uint16_t made[kNearbySize];

void NearbyInit() { NearbyStartAt(0); }

void NearbyStartAt(uint16_t block) {
  Nblock.assign(1, block);
  Nmenu.assign(1, 0);
  Nblock_idx = 0;
  Nmenu_idx = 0;
  stack_changes++;
}

void NearbyAddNode(uint16_t block) {
  // A block is in the current sub-menu's part once at most, so one on top
  // stays as it is: the objects that land in one block come one after
  // another.
  int base = Nmenu[Nmenu_idx];
  if (Nblock_idx > base && Nblock[Nblock_idx] == block) return;
  // Within the part, drop the earlier copy of block.
  int kept = base + 1;
  for (int k = base + 1; k <= Nblock_idx; k++)
    if (Nblock[k] != block) Nblock[kept++] = Nblock[k];
  stack_changes++;
  Nblock_idx = kept;
  if (Nblock_idx < static_cast<int>(Nblock.size()))
    Nblock[Nblock_idx] = block;
  else
    Nblock.push_back(block);
}

void NearbyStartSubmenu() {
  stack_changes++;
  Nmenu_idx++;
  if (Nmenu_idx < static_cast<int>(Nmenu.size()))
    Nmenu[Nmenu_idx] = Nblock_idx;
  else
    Nmenu.push_back(Nblock_idx);
}

void NearbyCloseSubmenu() {
  stack_changes++;
  Nblock_idx = Nmenu[Nmenu_idx];
  if (Nmenu_idx > 0) Nmenu_idx--;
}

// The run of NearbyMake that last took each block into Nearby, so that
// each block of the stack is looked up once rather than compared with
// every block taken before it (NearbyMake runs for every object copied).
static uint32_t taken_in_run[0x10000];
static uint32_t nearby_run = 0;

void NearbyMake() {
  if (made_after == stack_changes) {
    std::copy(std::begin(made), std::end(made), Nearby);
    return;
  }
  if (++nearby_run == 0) {  // the count came round: no mark may look current
    std::fill(std::begin(taken_in_run), std::end(taken_in_run), 0u);
    nearby_run = 1;
  }
  int n = 0;
  auto add = [&n](uint16_t block) {
    if (taken_in_run[block] == nearby_run) return;
    taken_in_run[block] = nearby_run;
    Nearby[n++] = block;
  };
  add(Nblock[Nmenu[Nmenu_idx]]);
  // The stack from its top down, then the blocks left above the top.
  for (int k = Nblock_idx; k >= 0 && n < kNearbySize - 1; k--)
    if (Nblock[k] != kNoBlock) add(Nblock[k]);
  int size = static_cast<int>(Nblock.size());
  for (int k = Nblock_idx + 1; k < size && n < kNearbySize - 1 && Nblock[k] != kNoBlock; k++)
    add(Nblock[k]);
  for (int i = n; i < kNearbySize; i++) Nearby[i] = kNoBlock;
  std::copy(Nearby, Nearby + kNearbySize, made);
  made_after = stack_changes;
}

// ---- the copies -------------------------------------------------------------------

static uint32_t SubjectKey(handle h) {
  return (static_cast<uint32_t>(h.block) << 16) | WithoutLink(h).ob;
}

// Source objects copied in this run: the copy of each, by block and slot,
// the null handle where there is none (no copy is the null handle).
static std::vector<handle> copies;

// The index of source object h in copies, or -1 when h can name no object
// of the source (a link or an entry may hold any value).
static long CopyIndex(handle h) {
  unsigned slot = WithoutLink(h).ob;
  if (slot >= kMaxObjects || h.block >= SourceTotalBlocks) return -1;
  return static_cast<long>(h.block) * kMaxObjects + slot;
}

handle copy_module::CopyOf(handle h) {
  long k = CopyIndex(h);
  return k >= 0 && static_cast<size_t>(k) < copies.size() ? copies[static_cast<size_t>(k)] : null_handle;
}

bool copy_module::Copied(handle h) { return !IsNullHandle(CopyOf(h)); }

void copy_module::NoteCopy(handle h, handle copy) {
  long k = CopyIndex(h);
  if (k < 0) return;
  if (static_cast<size_t>(k) >= copies.size())
    copies.resize(size_t{SourceTotalBlocks} * kMaxObjects, null_handle);
  copies[static_cast<size_t>(k)] = copy;
}

// ---- writing the copy ---------------------------------------------------------------

// A copied sub-menu being filled: its entries are written one by one as
// the objects they own are copied.
struct MenuCopy {
  handle copy;                       // the sub-menu in the destination
  LargeObject* dst;                  // open for writing
  unsigned size;                     // the size it was created with
  unsigned written;                  // bytes written so far
  std::vector<SourceEntry> entries;  // what is to be written
  size_t next;                       // the next entry to write
  std::string path;                  // its place in the source, for reports
};

// A link whose handle is written once every target is known.
struct PendingLink {
  handle menu;       // the copied sub-menu holding it
  unsigned offset;   // of the handle in its stream
  handle target;     // the source object linked to
  std::string path;  // of the entry, for the report
};

// The sub-menus being filled, innermost last; a deque, so that an entry
// being copied stays where it is while the copy starts sub-menus inside it.
static std::deque<MenuCopy> filling;
static std::vector<PendingLink> pending_links;
static std::map<uint32_t, unsigned> menu_sizes;  // of the copied sub-menus holding links

static void WriteBytes(MenuCopy* menu, const void* bytes, unsigned n) {
  LargeWrite(menu->dst, bytes, n);
  menu->written += n;
}

static void WriteHandle(MenuCopy* menu, handle h) {
  uint8_t bytes[4];
  PutHandle(bytes, h);
  WriteBytes(menu, bytes, 4);
}

// Creates the copy of a text, whole: its `length` bytes and the closing 0,
// which bytes[length] holds.  A text that fits one object is made in its
// block at once.
static handle CopyText(ItemType type, const char* bytes, unsigned length) {
  if (length + 1 <= kMaxSmallData) return make_new_object_from(type, bytes, length + 1);
  LargeObject* dst = LargeCreate(type, length + 1);
  if (!dst) return null_handle;
  LargeWrite(dst, bytes, length);
  LargePutc(0, dst);
  LargeClose(dst);
  return LastHandle;
}

// Creates the copy of a sub-menu with its back pointer; its entries are
// written as filling goes on.
static handle StartMenu(std::vector<SourceEntry> entries, handle parent, std::string path) {
  unsigned size = kMenuFrameSize;
  for (const SourceEntry& e : entries) size += static_cast<unsigned>(e.name.size()) + 5;
  LargeObject* dst = LargeCreate(sub_menu, size);
  if (!dst) return null_handle;
  handle copy = LastHandle;
  filling.push_back({copy, dst, size, 0, std::move(entries), 0, std::move(path)});
  WriteHandle(&filling.back(), parent);
  return copy;
}

static void FinishMenu(MenuCopy* menu) {
  uint8_t end = 0;
  WriteBytes(menu, &end, 1);
  assertion(menu->written == menu->size, "UTIL", 136);
  LargeClose(menu->dst);
}

unsigned copy_module::items_copied = 0;
handle copy_module::copied_root_parent = null_handle;

// Copies source object h, readable and of a known kind, for an entry of
// the sub-menu `parent` (the null handle for the item copied first).  A
// sub-menu is started: its entries are copied by FillMenus.
static handle StartCopy(handle h, handle parent, const Place& place) {
  static std::string mended;  // the bytes of a mended text, kept for the next one's
  const uint8_t* record = SubjectRecord(h);
  if (!record) return null_handle;
  ItemType type = static_cast<ItemType>(record[0]);
  std::vector<SourceEntry> entries;
  std::string path;  // of a sub-menu: its entries' places start with it
  const char* text = nullptr;
  unsigned text_length = 0;
  if (type == sub_menu) {
    path = place.Path();
    entries = ReadSourceMenu(CopySubject(h, record), path);
  } else {
    text = TextToStore(h, record, place, &mended, &text_length);
  }
  NearbyMake();
  handle copy = type == sub_menu ? StartMenu(std::move(entries), parent, std::move(path))
                                 : CopyText(type, text, text_length);
  if (IsNullHandle(copy)) return copy;
  NoteCopy(h, copy);
  items_copied++;
  NearbyAddNode(copy.block);
  if (type == sub_menu) NearbyStartSubmenu();
  return copy;
}

// The handle written for entry e of the innermost sub-menu being filled.
static handle CopyEntry(const SourceEntry& e, const Place& place) {
  if (IsNullHandle(e.h)) return null_handle;  // an entry of nothing stays one
  MenuCopy& menu = filling.back();
  if (IsLink(e.h)) {
    pending_links.push_back({menu.copy, menu.written, e.h, place.Path()});
    menu_sizes[SubjectKey(menu.copy)] = menu.size;
    return null_handle;  // until every copy is known
  }
  if (Copied(e.h)) {
    std::string path = place.Path();
    ReportMend("\"" + Cp437ToUtf8(path) +
               "\" names an item that is copied already; it becomes a link to that copy.");
    pending_links.push_back({menu.copy, menu.written, e.h, path});
    menu_sizes[SubjectKey(menu.copy)] = menu.size;
    return null_handle;
  }
  // An import's copied root is brought up into its target: the sub-menus
  // it lists point back at the target from the start.
  bool in_copied_root = filling.size() == 1 && !IsNullHandle(copied_root_parent);
  return StartCopy(e.h, in_copied_root ? copied_root_parent : menu.copy, place);
}

// The progress line of an entry being copied: its name, in UTF-8, written
// with one call.  A name of plain ASCII is its own UTF-8, so the usual one
// is taken as it is.
static void PrintProgress(const std::string& name) {
  static std::string line;  // kept for the next one's
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (std::all_of(name.begin(), name.end(), plain))
    line.assign(name);
  else
    line = Cp437ToUtf8(name);
  line += '\n';
  fwrite_unlocked(line.data(), 1, line.size(), util_out);  // one thread writes it
}

// Fills the sub-menus started, innermost first, until all are closed.
static void FillMenus() {
  while (!filling.empty()) {
    MenuCopy* menu = &filling.back();
    if (menu->next == menu->entries.size()) {
      FinishMenu(menu);
      filling.pop_back();
      NearbyCloseSubmenu();
      continue;
    }
    const SourceEntry& e = menu->entries[menu->next++];
    PrintProgress(e.name);
    WriteBytes(menu, e.name.data(), static_cast<unsigned>(e.name.size()));
    WriteBytes(menu, "\n", 1);
    handle copy = CopyEntry(e, Place{&menu->path, &e.name});  // may start a sub-menu
    WriteHandle(menu, copy);
  }
}

// The handle a waiting link gets: a link to the copy of its target, or the
// null handle when its target was not copied.
static handle LinkTo(const PendingLink& link) {
  handle copy = CopyOf(link.target);
  if (!IsNullHandle(copy)) return AsLink(copy);
  std::fprintf(util_err, "\"%s\" is a link to an item that is not copied; its entry is left empty.\n",
               Cp437ToUtf8(link.path).c_str());
  return null_handle;
}

void copy_module::ResolveLinks() {
  std::map<uint32_t, std::vector<const PendingLink*>> by_menu;
  for (const PendingLink& link : pending_links) by_menu[SubjectKey(link.menu)].push_back(&link);
  for (const auto& [key, links] : by_menu) {
    handle menu = links.front()->menu;
    unsigned size = menu_sizes[key];
    std::string bytes(size, '\0');
    LargeObject* L = LargeOpen(open_object(menu));
    LargeRead(L, bytes.data(), size);
    LargeClose(L);
    for (const PendingLink* link : links)
      PutHandle(reinterpret_cast<uint8_t*>(bytes.data()) + link->offset, LinkTo(*link));
    L = LargeRewrite(open_object(menu), size);
    LargeWrite(L, bytes.data(), size);
    LargeClose(L);
  }
  pending_links.clear();
  menu_sizes.clear();
}

handle copy_module::CopyTree(handle h, handle parent) {
  if (!subject_exists(h)) return null_handle;
  handle copy = StartCopy(h, parent, Place{nullptr, nullptr});
  FillMenus();
  return copy;
}

handle DoExport(handle h, handle parent) {
  handle copy = CopyTree(h, parent);
  ResolveLinks();
  return copy;
}

// ---- the copy's beginning and end -----------------------------------------------------

void copy_module::BeginTreeCopy() {
  NearbyInit();
  copies.clear();
  copied_root_parent = null_handle;
  filling.clear();
  pending_links.clear();
  menu_sizes.clear();
  copy_mends = 0;
  items_copied = 0;
}

void copy_module::ReleaseTreeCopy() {
  std::vector<handle>().swap(copies);
  std::deque<MenuCopy>().swap(filling);
  std::vector<PendingLink>().swap(pending_links);
  menu_sizes.clear();
}

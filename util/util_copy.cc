// UTIL (copy): the placement stack, the copy of a tree of the source into
// the destination (DoExport), and the two operations built on it, Export
// and Import.
//
// Owns Nblock/Nmenu (the placement stack), sbuf (the line buffer), the map
// from each source object copied in this run to its copy, the links waiting
// for their targets, and the count of items left out or mended.
//
// Promises:
//  1. Before an object is created in the destination, Nearby is made from
//     the placement stack (NearbyMake): the block of the sub-menu being
//     filled first, then the blocks used by it and its ancestors, newest
//     first, then those left by sub-menus already finished.  So a copied
//     sub-menu's objects land together.
//  2. Every object written is sound by the stored formats, whatever the
//     source holds: it is read whole and checked first, and created with
//     exactly the size then written.  A sub-menu has names of 1 to 59 bytes
//     and handles of copies; a text has a proper header (when it has one)
//     and ends with its 0.
//  3. The source is read as the shell reads it; what is damaged is left out
//     or mended, each case named on the error output and counted in
//     copy_mends: an entry whose object cannot be read or is of no known
//     kind is left out; a name longer than 59 bytes is cut; a text is copied
//     as far as it is sound (cut at the longest size an object may have) and
//     ended properly; a bad text header is mended; a sub-menu whose record
//     ends early keeps the entries read so far; a second entry for an object
//     already copied (also one that leads back up the tree) becomes a link
//     to that copy.  Circles are found by the objects copied, never by
//     depth: any depth the file holds is copied, without recursion.
//  4. A link whose target is copied in the same run becomes a link to the
//     copy; any other link becomes the null handle (named on the error
//     output, not counted: that is what a copy of part of a tree does).
//  5. Export and Import check every argument against both files before they
//     change anything: on a failure neither file has changed.  A failure
//     later on (the disk will not take a write, or the destination would
//     hold more blocks than a data file may) rolls the destination back
//     through the store's journal; an export's output is then removed.
//
// Consistency checks (assertion, module "UTIL"; the reader's are in
// util/util_source.cc):
//   133  Export: the exported sub-menu became the root 1.0 of the new file
//   136  a copied sub-menu got exactly the bytes its size was made for
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "platform/dosfile.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/services.h"
#include "util/util.h"

std::vector<uint16_t> Nblock;
int Nblock_idx = 0;
std::vector<int> Nmenu;
int Nmenu_idx = 0;
char sbuf[kSbufSize];
unsigned copy_mends = 0;

// The output file of an export under way, "" when none.
static std::string unfinished_export;

static constexpr handle kRootHandle = {1, 0};
static constexpr unsigned kLongestName = 59;  // longest entry name of the format
static constexpr unsigned kLongestObject = kLargeMaxSize - 1;  // 61455 bytes
static constexpr unsigned kMenuFrameSize = 5;  // back pointer and closing 0
static constexpr uint8_t kHeaderTag = 0x08;
static constexpr int kTextHeaderSize = 2;  // the size byte of a text header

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

// ---- reports --------------------------------------------------------------------

// "path" (block.slot) of a source item; the item copied first has no path.
static std::string Describe(const std::string& path, handle h) {
  std::string where = std::to_string(h.block) + "." + std::to_string(WithoutLink(h).ob);
  if (path.empty()) return "The item " + where;
  return "\"" + Cp437ToUtf8(path) + "\" (" + where + ")";
}

static std::string EntryPath(const std::string& menu_path, const std::string& name) {
  return menu_path.empty() ? name : menu_path + " > " + name;
}

// Where an item of the source is, for its reports: the path of the
// sub-menu listing it and its name there (none for the item copied first).
// The path is put together only when a report or a copied sub-menu needs
// it: most items are copied without either.
struct Place {
  const std::string* menu_path;  // null for the item copied first
  const std::string* name;
  std::string Path() const { return menu_path ? EntryPath(*menu_path, *name) : std::string(); }
};

// Something of the source was left out or mended.
static void ReportMend(const std::string& what) {
  std::fprintf(util_err, "%s\n", what.c_str());
  copy_mends++;
}

// ---- reading the source ---------------------------------------------------------

// One entry of a source sub-menu, as it will be written.
struct SourceEntry {
  std::string name;  // 1 to 59 bytes, neither 0x00 nor 0x0A
  handle h;          // as stored, link flag included
};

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

// The copy of source object h, or the null handle when it was not copied.
static handle CopyOf(handle h) {
  long k = CopyIndex(h);
  return k >= 0 && static_cast<size_t>(k) < copies.size() ? copies[static_cast<size_t>(k)] : null_handle;
}

static bool Copied(handle h) { return !IsNullHandle(CopyOf(h)); }

static void NoteCopy(handle h, handle copy) {
  long k = CopyIndex(h);
  if (k < 0) return;
  if (static_cast<size_t>(k) >= copies.size())
    copies.resize(size_t{SourceTotalBlocks} * kMaxObjects, null_handle);
  copies[static_cast<size_t>(k)] = copy;
}

static bool KnownKind(ItemType type) {
  return type == sub_menu || type == document || type == address || type == batch_file;
}

// Whether the object an entry owns can be copied; reports it when not.
static bool EntryCopiable(const SourceEntry& e, const Place& place) {
  if (IsNullHandle(e.h) || IsLink(e.h) || Copied(e.h)) return true;
  ItemType type = SubjectType(e.h);
  if (type == unallocated) {
    ReportMend(Describe(place.Path(), e.h) + " cannot be read; it is left out.");
    return false;
  }
  if (!KnownKind(type)) {
    ReportMend(Describe(place.Path(), e.h) + " is of no known kind (type " + std::to_string(type) +
               "); it is left out.");
    return false;
  }
  return true;
}

// Reads a 4-byte handle; false when the stream ends inside it (it is at
// its end only once a read has met it).
static bool ReadSourceHandle(LargeObject* L, handle* h) {
  uint8_t bytes[4];
  SourceRead(L, bytes, sizeof bytes);
  *h = GetHandle(bytes);
  return !SourceEof(L);
}

// The entries of source sub-menu m (taken over) as far as they are sound,
// without those that cannot be copied, and no more than a sub-menu object
// can hold.
static std::vector<SourceEntry> ReadSourceMenu(mpointer m, const std::string& path) {
  handle self = m->h;
  // Room for as many entries as names of 14 characters would make (a large
  // sub-menu's entries grow past it).
  std::vector<SourceEntry> entries;
  entries.reserve(m->size / 19u);
  LargeObject* L = SourceOpen(m);
  handle back_pointer;
  bool sound = ReadSourceHandle(L, &back_pointer);
  unsigned size = kMenuFrameSize;
  while (sound) {
    SourceEntry e;
    unsigned length;
    // The first 59 bytes are kept, the rest of the line is passed over.
    int end = SourceReadName(L, &e.name, kLongestName, &length);
    if (e.name.empty() && end >= 0) break;  // an empty name ends the list
    if (end != '\n' || !ReadSourceHandle(L, &e.h)) {
      sound = false;
      break;
    }
    Place entry_place = {&path, &e.name};
    if (length > kLongestName)
      ReportMend("\"" + Cp437ToUtf8(entry_place.Path()) + "\" had a name of " + std::to_string(length) +
                 " characters; it is cut to " + std::to_string(kLongestName) + ".");
    if (!EntryCopiable(e, entry_place)) continue;
    unsigned more = static_cast<unsigned>(e.name.size()) + 5;
    if (size + more > kLongestObject) {
      ReportMend(Describe(path, self) + " has more entries than a sub-menu can hold; \"" +
                 Cp437ToUtf8(e.name) + "\" and those after it are left out.");
      break;
    }
    size += more;
    entries.push_back(std::move(e));
  }
  SourceClose(L);
  if (!sound)
    ReportMend(Describe(path, self) + " is damaged: its entries are copied as far as they are sound.");
  return entries;
}

// The bytes of source text m (taken over) to be stored, without the closing
// 0: its header mended when it is bad, its text as far as it is sound, cut
// to what an object can hold and ended with a line end when it was cut.
// They replace what *out held (one buffer serves every text of a copy).
static void ReadSourceText(mpointer m, const Place& place, std::string* out) {
  handle self = m->h;
  LargeObject* L = SourceOpen(m);
  std::string& bytes = *out;
  bytes.clear();
  int first = SourceNextByte(L);
  int end = first;
  if (first == kHeaderTag) {
    int size = SourceNextByte(L);
    int width = size < 0 ? -1 : SourceNextByte(L);
    bytes = {static_cast<char>(kHeaderTag), static_cast<char>(kTextHeaderSize),
             static_cast<char>(width < 0 ? 0 : width)};
    if (size != kTextHeaderSize)
      ReportMend(Describe(place.Path(), self) + " had a damaged text header; it is mended.");
    end = width < 0 ? -1 : 1;
  } else if (first > 0) {
    bytes += static_cast<char>(first);
  }
  if (end > 0) end = SourceReadText(L, &bytes, kLongestObject - 1);
  SourceClose(L);
  if (end == 0) return;
  if (end < 0)
    ReportMend(Describe(place.Path(), self) + " is damaged: its text is copied as far as it is sound.");
  else
    ReportMend(Describe(place.Path(), self) + " is longer than an item may be; it is cut to " +
               std::to_string(kLongestObject) + " bytes.");
  size_t header = first == kHeaderTag ? 3 : 0;
  if (bytes.size() == header || bytes.back() == '\n') return;
  if (end < 0 && bytes.size() < kLongestObject - 1) {
    bytes += '\n';  // the last line read is ended
  } else {
    // No room for more: back to the last whole line, or one ended here.
    size_t last_line_end = bytes.rfind('\n');
    if (last_line_end != std::string::npos && last_line_end >= header)
      bytes.resize(last_line_end + 1);
    else
      bytes.back() = '\n';
  }
}

// The length of the text of a record that can be stored as it is, without
// its closing 0: a small object with no header or a sound one and its 0
// inside its data.  -1 when ReadSourceText must read it: a table of
// components, or a text it would mend or report.
static long SoundTextLength(const uint8_t* record) {
  if (record[1] & kLargeFlag) return -1;
  const uint8_t* data = record + 4;
  unsigned size = GetU16(record + 2);
  unsigned from = 0;  // the first byte a 0 would end the text at
  if (size > 0 && data[0] == kHeaderTag) {
    if (size < 3 || data[1] != kTextHeaderSize) return -1;
    from = 3;  // the header's width may be 0
  }
  const void* zero = std::memchr(data + from, 0, size - from);
  return zero ? static_cast<const uint8_t*>(zero) - data : -1;
}

// The bytes to store of source text h, whose record is `record`, without the
// closing 0.  A sound text is stored from where the source buffer holds it:
// it stays there until the next source block is read, and writing its copy
// reads none.  Any other is read and mended into *mended.
static const char* TextToStore(handle h, const uint8_t* record, const Place& place, std::string* mended,
                               unsigned* length) {
  long sound = SoundTextLength(record);
  if (sound >= 0) {
    *length = static_cast<unsigned>(sound);
    return reinterpret_cast<const char*>(record + 4);
  }
  ReadSourceText(CopySubject(h, record), place, mended);
  *length = static_cast<unsigned>(mended->size());
  return mended->data();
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

static unsigned items_copied = 0;  // objects copied by the run
// The sub-menu whose entries the copied root's become (an import's
// target), or the null handle: the back pointer of the copied root's own
// sub-menus.
static handle copied_root_parent = null_handle;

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

// Writes the handles of the waiting links into the copied sub-menus that
// hold them, each sub-menu rewritten once at the size it has.
static void ResolveLinks() {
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

// Copies source object h with everything under it; links still wait.
static handle CopyTree(handle h, handle parent) {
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

// ---- the two operations -----------------------------------------------------------

unsigned CopyChunkLimit = 4;

// A copy begins: nothing copied, nothing waiting, nothing mended.
static void BeginCopy() {
  NearbyInit();
  copies.clear();
  copied_root_parent = null_handle;
  filling.clear();
  pending_links.clear();
  menu_sizes.clear();
  copy_mends = 0;
  items_copied = 0;
}

// The memory of a copy goes back to the system when Export or Import
// returns: the map of copies alone takes 4 bytes for every slot of the
// source (up to 8 MB).
struct CopyMemory {
  ~CopyMemory() {
    std::vector<handle>().swap(copies);
    std::deque<MenuCopy>().swap(filling);
    std::vector<PendingLink>().swap(pending_links);
    menu_sizes.clear();
  }
};

// The status of a copy that has been made, after its one-line summary on
// the standard output (the last line there): how many items went from
// which file into which.
static int CopyStatus(unsigned items, const std::string& from, const std::string& into) {
  std::fprintf(util_out, "%u %s copied from %s into %s%s\n", items, items == 1 ? "item" : "items", from.c_str(),
               into.c_str(), copy_mends ? ", some mended." : ".");
  return copy_mends ? kStatusMended : 0;
}

// A copy the destination could not take (it would hold more blocks than a
// data file may) has been rolled back whole: status 1, and why.
static int CopyNotStored() {
  ChangeNotStored = no;
  std::fprintf(util_err, "The change was not stored: %s\n", NotStoredReason);
  return 1;
}

// The menu entry name for a file name typed on the command line: code page
// 437, no control characters, at most 59 characters.
static std::string EntryName(const std::string& typed) {
  std::string name = Utf8ToCp437(typed);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.size() > kLongestName) name.resize(kLongestName);
  if (name.empty()) name = "Exported";
  return name;
}

static bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(DosPath(a.c_str()).c_str(), &sa) != 0) return false;
  if (::stat(DosPath(b.c_str()).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One key from util_in, echoed; EOF when there is none.
static int ReadKeyWithEcho() {
  std::fflush(util_out);
  int fd = fileno(util_in);
  struct termios saved;
  if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
    struct termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    one_key.c_lflag |= ECHO;
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &one_key);
    unsigned char c;
    ssize_t got = ::read(fd, &c, 1);
    tcsetattr(fd, TCSANOW, &saved);
    return got == 1 ? c : EOF;
  }
  int c = std::fgetc(util_in);
  if (c != EOF && std::isprint(c)) std::fputc(c, util_out);
  return c;
}

int EnsureDataIsEmpty() {
  if (const char* kind = DosNonRegularKind(dosfile.c_str())) {
    std::fprintf(util_err, "%s.\n", NonRegularRefusal(dosfile.c_str(), kind));
    return 1;
  }
  int fd = DosOpen(dosfile.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return 0;
  // A data file another program has open is never deleted under it.
  bool in_use = !DosLock(fd, true);
  DosClose(fd);
  if (in_use) {
    std::fprintf(util_err, "Another program is using %s.\n", dosfile.c_str());
    return 1;
  }
  std::fprintf(util_out, "\nIs it OK for me to delete the old \"%s\"? ( )\b\b", dosfile.c_str());
  int key = ReadKeyWithEcho();
  std::fputc('\n', util_out);
  if (key != 'Y' && key != 'y') return 1;
  if (::unlink(DosPath(dosfile.c_str()).c_str()) != 0) {
    std::fprintf(util_err, "I couldn't delete \"%s\".\n", dosfile.c_str());
    return 1;
  }
  return 0;
}

// The source that OpenSource could not open, with its full path and the
// system's reason (a directory opens on this system, but is none).
static int CouldNotOpen(const std::string& name) {
  int reason = DosIsDirectory(name.c_str()) ? EISDIR : errno;
  std::fprintf(util_err, "I couldn't open \"%s\": %s.\n", DosFullPath(name.c_str()).c_str(),
               std::strerror(reason));
  return 1;
}

static int NoSuchObject() {
  std::fprintf(util_err, "The object %d.%d doesn't exist.\n", argh.block, argh.ob);
  return 1;
}

static int SameFileRefused() {
  std::fprintf(util_err, "The source and the destination are the same file.\n");
  return 1;
}

static int UnknownKind(ItemType type) {
  std::fprintf(util_err, "The object %d.%d is of no known kind (type %d): it cannot be copied.\n",
               argh.block, argh.ob, type);
  return 1;
}

// The store opens (or creates) the file written; its fatal messages name it.
static boolean OpenStore(const std::string& name) {
  store_file = name;
  return InitDisk(name.c_str());
}

// Steps 4-8 of Export, with the destination open and new.
static void ExportInto(ItemType type) {
  // 4. The new file takes the source's colours and options.
  ReadSourceBlock(0);
  DecodeHeader(S->data + kHeaderOffset, &Header);
  Header.TotalBlocks = 1;
  Header.NextFreeBlock = 0;
  Header.version = kFileVersion;
  Header.RootObject = kRootHandle;
  Header.dummy = 0;
  SaveHeader();
  BeginCopy();
  // 7. A sub-menu becomes the root; anything else an entry of a new root.
  if (type == sub_menu) {
    handle r = DoExport(argh, null_handle);
    assertion(SameHandle(r, kRootHandle), "UTIL", 133);
  } else {
    mpointer root = NewMenu(null_handle);
    handle root_handle = root->h;
    save_object(root);
    free_object(root);
    ChDir(root_handle);
    menu_current = AddMenuEntry(menu_root->next, EntryName(dosfile_typed).c_str(), null_handle, 0);
    SaveMenu(DoExport(argh, root_handle));
    FreeMenuList();
  }
  // 8.
  CloseSourceDisk();
}

int Export() {
  WholeTreeInMemory in_memory(CopyChunkLimit);
  CopyMemory released_at_the_end;
  // Every check comes before the destination is touched.
  if (!OpenSource(zub_data_zub.c_str())) return SourceRefused ? 1 : CouldNotOpen(zub_data_zub);
  int status = 0;
  ItemType type = unallocated;
  if (SameFile(zub_data_zub, dosfile)) {
    status = SameFileRefused();
  } else if ((type = SubjectType(argh)) == unallocated) {
    status = NoSuchObject();
  } else if (!KnownKind(type)) {
    status = UnknownKind(type);
  } else {
    status = EnsureDataIsEmpty();  // 1.
  }
  if (status != 0) {
    CloseSource();
    return status;
  }
  // 2-3. The destination is created new.
  if (!OpenStore(dosfile)) {
    // Someone made the file again since it was deleted: leave it alone.
    std::fprintf(util_err, "I couldn't replace \"%s\".\n", dosfile.c_str());
    CloseDiskUnchanged();
    CloseSource();
    return 1;
  }
  unfinished_export = dosfile;
  ExportInto(type);
  if (ChangeNotStored) {
    RemoveUnfinishedExport();
    return CopyNotStored();
  }
  unfinished_export.clear();
  return CopyStatus(items_copied, zub_data_zub, dosfile);
}

void RemoveUnfinishedExport() {
  if (unfinished_export.empty()) return;
  CloseDiskUnchanged();
  std::string path = DosPath(unfinished_export.c_str());
  ::unlink(path.c_str());
  ::unlink(JournalName(unfinished_export.c_str()).c_str());
  unfinished_export.clear();
}

// Whether the open source has a root sub-menu to import.
static bool SourceHasRootMenu() { return SubjectType(kRootHandle) == sub_menu; }

// The line of the list that holds handle h, or null.
static menu_node* FindItemLine(handle h) {
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item && SameHandle(p->h, h)) return p;
  return nullptr;
}

// Steps 4-9 of Import, with the destination open and argh its sub-menu m.
static int ImportInto(mpointer m) {
  // 4-5. Enter the target; its block comes first for the copies.
  ChDirO(m);
  BeginCopy();
  NearbyStartAt(argh.block);
  // 6. The source's whole tree, as a new sub-menu under argh.  Its root's
  // items end up in argh itself, so links to the root lead there.
  copied_root_parent = argh;
  handle r = CopyTree(kRootHandle, argh);
  copied_root_parent = null_handle;
  NoteCopy(kRootHandle, argh);
  ResolveLinks();
  if (ChangeAbandoned()) {  // the destination is full: it is rolled back
    FreeMenuList();
    CloseSourceDisk();
    return CopyNotStored();
  }
  if (IsNullHandle(r)) {
    std::fprintf(util_err, "The file %s has no root menu.\n", dosfile.c_str());
    FreeMenuList();
    CloseDiskUnchanged();
    CloseSource();
    return 1;
  }
  // 7. Held by a first entry while the items are brought across.
  menu_current = AddMenuEntry(menu_root->next, EntryName(dosfile_typed).c_str(), r, 0);
  SaveMenu(null_handle);
  // 8. The copied root's items become argh's; the copied root goes.
  ChDir(argh);
  menu_node* holder = FindItemLine(r);
  if (holder) {
    menu_current = holder;
    mpointer copied_root = open_object(r);
    BringChildrenHere(copied_root, argh);  // its sub-menus point back at argh
    LargeDelete(copied_root);
    DeleteMenuEntry(holder);
    UpdateSaveMenu();
    SaveMenu(null_handle);
  }
  FreeMenuList();
  // 9.
  CloseSourceDisk();
  // The copied root itself is gone: its items came across.
  return ChangeNotStored ? CopyNotStored() : CopyStatus(items_copied > 0 ? items_copied - 1 : 0, dosfile, zub_data_zub);
}

int Import() {
  WholeTreeInMemory in_memory(CopyChunkLimit);
  CopyMemory released_at_the_end;
  // 1. Every check on the source, then on the destination, comes before a
  // byte of the destination changes.
  if (!OpenSource(dosfile.c_str())) return SourceRefused ? 1 : CouldNotOpen(dosfile);
  int status = 0;
  if (!DosExists(zub_data_zub.c_str())) {
    // 2. Not created here: an empty file would not be a data file.
    std::fprintf(util_err, "The file %s didn't exist.\n", DosFullPath(zub_data_zub.c_str()).c_str());
    status = 1;
  } else if (SameFile(zub_data_zub, dosfile)) {
    status = SameFileRefused();
  } else if (!SourceHasRootMenu()) {
    std::fprintf(util_err, "The file %s has no root menu.\n", dosfile.c_str());
    status = 1;
  }
  if (status != 0) {
    CloseSource();
    return status;
  }
  OpenStore(zub_data_zub);
  // A damaged destination is the repair's: copied into, it would only get
  // worse (a cut file grown over its missing tail with empty blocks).
  if (!OpenedDataFileIsSound()) {
    std::fprintf(util_err, "%s is damaged: run ZUB_UTIL /fix %s first.\n", zub_data_zub.c_str(),
                 zub_data_zub.c_str());
    CloseDiskUnchanged();
    CloseSource();
    return 1;
  }
  // 3. The target must be a sub-menu of the destination.
  mpointer m = object_exists(argh) ? open_object(argh) : nullptr;
  if (!m || m->type != sub_menu) {
    if (!m)
      NoSuchObject();
    else
      std::fprintf(util_err, "The object %d.%d is not a sub-menu: items can only be imported into a sub-menu.\n",
                   argh.block, argh.ob);
    free_object(m);
    CloseDiskUnchanged();  // not even a header mended on open is written
    CloseSource();
    return 1;
  }
  return ImportInto(m);
}

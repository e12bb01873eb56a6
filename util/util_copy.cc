// UTIL (copy): the placement stack, the recursive copy DoExport, and the
// two operations built on it, Export and Import.
//
// Owns Nblock/Nmenu (the placement stack), sbuf (the line buffer) and the
// set of source objects already copied in this run.
//
// Promises:
//  1. Before an object is created in the destination, Nearby is made from
//     the placement stack (NearbyMake): the block of the sub-menu being
//     filled first, then the blocks used by it and its ancestors, newest
//     first, then those left by sub-menus already finished.  So a copied
//     sub-menu's objects land together.
//  2. The copy of a sub-menu has the source's entries in order, the source
//     names, and handles of the copies; a link (bit 7 of ob) becomes the null
//     handle and its target is not copied again.  The copy of any other item
//     has the source's stream bytes exactly (header and text up to its 0).
//  3. A damaged source cannot make the copy run away: an object reached a
//     second time through an entry that is not a link, a tree nested deeper
//     than the stack holds, or a name that does not end within 77 characters
//     is reported ("Error! UTIL(n)") and copied as the null handle or as the
//     end of the entry list.
//  4. Export and Import check every argument against both files before they
//     change anything: on a failure neither file has changed.
//
// Consistency checks (assertion, module "UTIL"; the reader's are in
// util/util_source.cc):
//   130  DoExport: a sub-menu entry's name ends within 77 characters
//   131  DoExport: the tree is nested less deep than the placement stack
//   132  DoExport: no object is listed by two entries that are not links
//   133  Export: the exported sub-menu became the root 1.0 of the new file
//   134  DoExport: the source's capacity is below the largest object size
//   135  NearbyStartSubmenu: the nesting stays inside Nmenu
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <unordered_set>

#include "platform/dosfile.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/services.h"
#include "util/util.h"

uint16_t Nblock[kNblockSize];
int16_t Nblock_idx = 0;
int16_t Nmenu[kNmenuSize];
int16_t Nmenu_idx = 0;
char sbuf[kSbufSize];

// Source objects copied in this run (block << 16 | slot).
static std::unordered_set<uint32_t> copied_subjects;

static constexpr handle kRootHandle = {1, 0};
static constexpr unsigned kLongestMadeName = 59;  // longest name the shell makes

// ---- placement stack ----------------------------------------------------------

void NearbyInit() {
  for (uint16_t& b : Nblock) b = kNoBlock;
  Nblock_idx = 0;
  Nmenu_idx = 0;
  Nblock[0] = 0;
  Nmenu[0] = 0;
}

void NearbyAddNode(uint16_t block) {
  // Within the current sub-menu's part, drop earlier copies of block.
  int base = Nmenu[Nmenu_idx];
  int kept = base + 1;
  for (int k = base + 1; k <= Nblock_idx; k++)
    if (Nblock[k] != block) Nblock[kept++] = Nblock[k];
  Nblock_idx = static_cast<int16_t>(kept - 1);
  // A full stack forgets the oldest block of this part to make room.
  if (Nblock_idx + 1 >= kNblockSize) {
    if (Nblock_idx <= base) return;
    for (int k = base + 1; k < Nblock_idx; k++) Nblock[k] = Nblock[k + 1];
    Nblock_idx--;
  }
  Nblock[++Nblock_idx] = block;
}

void NearbyStartSubmenu() {
  bool room = Nmenu_idx + 1 < kNmenuSize;
  assertion(room, "UTIL", 135);
  if (room) Nmenu_idx++;
  Nmenu[Nmenu_idx] = Nblock_idx;
}

void NearbyCloseSubmenu() {
  Nblock_idx = Nmenu[Nmenu_idx];
  if (Nmenu_idx > 0) Nmenu_idx--;
}

void NearbyMake() {
  int n = 0;
  Nearby[n++] = Nblock[Nmenu[Nmenu_idx]];
  auto add = [&n](uint16_t block) {
    for (int i = 0; i < n; i++)
      if (Nearby[i] == block) return;
    Nearby[n++] = block;
  };
  // The stack from its top down, then the blocks left above the top.
  for (int k = Nblock_idx; k >= 0 && n < kNearbySize - 1; k--)
    if (Nblock[k] != kNoBlock) add(Nblock[k]);
  for (int k = Nblock_idx + 1; k < kNblockSize && n < kNearbySize - 1 && Nblock[k] != kNoBlock; k++)
    add(Nblock[k]);
  for (int i = n; i < kNearbySize; i++) Nearby[i] = kNoBlock;
}

// ---- the copy -------------------------------------------------------------------

static uint32_t SubjectKey(handle h) { return (static_cast<uint32_t>(h.block) << 16) | h.ob; }

// The copy of the object an entry names, or the null handle when it must
// not be copied (see promise 3).
static handle ExportEntry(handle entry, handle parent) {
  bool shallow = Nmenu_idx + 1 < kNmenuSize;
  assertion(shallow, "UTIL", 131);
  if (!shallow) return null_handle;
  bool first_time = copied_subjects.count(SubjectKey(entry)) == 0;
  assertion(first_time, "UTIL", 132);
  if (!first_time) return null_handle;
  return DoExport(entry, parent);
}

// Step 4 of DoExport: a sub-menu's back pointer and entries.
static void CopySubmenu(LargeObject* src, LargeObject* dst, handle parent, handle copy) {
  uint8_t bytes[4];
  SourceRead(src, bytes, 4);  // the source's own back pointer is replaced
  PutHandle(bytes, parent);
  LargeWrite(dst, bytes, 4);
  for (;;) {
    bool whole = SourceGets(sbuf, src);
    if (sbuf[0] == 0) break;
    assertion(whole, "UTIL", 130);
    if (!whole) break;
    std::fprintf(util_out, "%s\n", Cp437ToUtf8(sbuf).c_str());
    SourceRead(src, bytes, 4);
    handle entry = GetHandle(bytes);
    LargePuts(sbuf, dst);
    LargePutc('\n', dst);
    handle entry_copy = null_handle;
    if (!(entry.ob & 0x80)) entry_copy = ExportEntry(entry, copy);
    PutHandle(bytes, entry_copy);
    LargeWrite(dst, bytes, 4);
  }
  LargePutc(0, dst);
}

handle DoExport(handle h, handle parent) {
  // 1. Nothing to copy.
  if (!subject_exists(h)) return null_handle;
  mpointer subject = open_subject(h);
  if (!subject) return null_handle;
  copied_subjects.insert(SubjectKey(h));
  // 2. Where the copy should go.
  NearbyMake();
  // 3. The copy gets the same type and capacity.
  LargeObject* src = SourceOpen(subject);
  unsigned size = SourceSize(src);
  assertion(size < kLargeMaxSize, "UTIL", 134);
  if (size >= kLargeMaxSize) size = kLargeMaxSize - 1;
  ItemType type = SourceType(src);
  LargeObject* dst = LargeCreate(type, size);
  if (!dst) {
    SourceClose(src);
    return null_handle;
  }
  handle copy = LastHandle;
  NearbyAddNode(copy.block);
  NearbyStartSubmenu();
  // 4-5. The content.
  if (type == sub_menu)
    CopySubmenu(src, dst, parent, copy);
  else
    SourceCopyText(src, dst);
  // 6. Done with this object.
  NearbyCloseSubmenu();
  SourceClose(src);
  LargeClose(dst);
  return copy;
}

// ---- the two operations -----------------------------------------------------------

static void StartCopy() {
  NearbyInit();
  copied_subjects.clear();
}

// The menu entry name for a file name typed on the command line: code page
// 437, no control characters, at most 59 characters.
static std::string EntryName(const std::string& typed) {
  std::string name = Utf8ToCp437(typed);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.size() > kLongestMadeName) name.resize(kLongestMadeName);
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
  int fd = DosOpen(dosfile.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  DosClose(fd);
  if (DosIsDirectory(dosfile.c_str())) {
    std::fprintf(util_err, "\"%s\" is a directory.\n", dosfile.c_str());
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

static int CouldNotOpen(const std::string& name) {
  std::fprintf(util_err, "I couldn't open \"%s\".\n", name.c_str());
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

// The type of source object h, or unallocated when it cannot be read.
static ItemType SubjectType(handle h) {
  if (!subject_exists(h)) return unallocated;
  mpointer m = open_subject(h);
  if (!m) return unallocated;
  ItemType type = static_cast<ItemType>(m->type);
  free_object(m);
  return type;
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
  StartCopy();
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
    menu_current = AddMenuEntry(menu_root->next, EntryName(dosfile).c_str(), null_handle, 0);
    SaveMenu(DoExport(argh, root_handle));
    FreeMenuList();
  }
  // 8.
  CloseSourceDisk();
}

int Export() {
  // Every check comes before the destination is touched.
  if (!OpenSource(zub_data_zub.c_str())) return CouldNotOpen(zub_data_zub);
  int status = 0;
  ItemType type = unallocated;
  if (SameFile(zub_data_zub, dosfile)) {
    status = SameFileRefused();
  } else if ((type = SubjectType(argh)) == unallocated) {
    status = NoSuchObject();
  } else {
    status = EnsureDataIsEmpty();  // 1.
  }
  if (status != 0) {
    CloseSource();
    return status;
  }
  // 2-3. The destination is created new.
  if (!InitDisk(dosfile.c_str())) {
    // Someone made the file again since it was deleted: leave it alone.
    std::fprintf(util_err, "I couldn't replace \"%s\".\n", dosfile.c_str());
    CloseDisk();
    CloseSource();
    return 1;
  }
  ExportInto(type);
  return 0;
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
  StartCopy();
  Nblock[0] = argh.block;
  // 6. The source's whole tree, as a new sub-menu under argh.
  handle r = DoExport(kRootHandle, argh);
  if (IsNullHandle(r)) {
    std::fprintf(util_err, "The file %s has no root menu.\n", dosfile.c_str());
    FreeMenuList();
    CloseSourceDisk();
    return 1;
  }
  // 7. Held by a first entry while the items are brought across.
  menu_current = AddMenuEntry(menu_root->next, EntryName(dosfile).c_str(), r, 0);
  SaveMenu(null_handle);
  // 8. The copied root's items become argh's; the copied root goes.
  ChDir(argh);
  menu_node* holder = FindItemLine(r);
  if (holder) {
    menu_current = holder;
    mpointer copied_root = open_object(r);
    BringChildrenHere(copied_root);
    LargeDelete(copied_root);
    DeleteMenuEntry(holder);
    UpdateSaveMenu();
    SaveMenu(null_handle);
  }
  FreeMenuList();
  // 9.
  CloseSourceDisk();
  return 0;
}

int Import() {
  // 1. Every check on the source, then on the destination, comes before a
  // byte of the destination changes.
  if (!OpenSource(dosfile.c_str())) return CouldNotOpen(dosfile);
  int status = 0;
  if (!DosExists(zub_data_zub.c_str())) {
    // 2. Not created here: an empty file would not be a data file.
    std::fprintf(util_err, "The file %s didn't exist.\n", zub_data_zub.c_str());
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
  InitDisk(zub_data_zub.c_str());
  // 3. The target must be a sub-menu of the destination.
  mpointer m = object_exists(argh) ? open_object(argh) : nullptr;
  if (!m || m->type != sub_menu) {
    if (!m)
      NoSuchObject();
    else
      std::fprintf(util_err, "The object %d.%d is not a directory. \n", argh.block, argh.ob);
    free_object(m);
    CloseDisk();
    CloseSource();
    return 1;
  }
  return ImportInto(m);
}

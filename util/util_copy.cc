// UTIL (copy): the two operations built on the copy of a tree
// (util/util_copy_tree.cc), Export and Import.
//
// Owns the output file of an export under way.
//
// Promises:
//  1. Export makes a new data file whose root is the copy of the item
//     named (a sub-menu, or a new root listing anything else); Import
//     copies the whole tree of another data file into a sub-menu, its
//     root's items becoming that sub-menu's.
//  2. Export and Import check every argument against both files before they
//     change anything: on a failure neither file has changed.  A failure
//     later on (the disk will not take a write, or the destination would
//     hold more blocks than a data file may) rolls an import's destination
//     back through the store's journal.
//  3. Export makes its file under a scratch name beside the one asked for
//     (NAME-export), with no journal, and renames it to NAME only once it
//     is whole and synced: until then a file NAME that was there stays as
//     it was (the user agreed to its going, but not to losing it for
//     nothing), and on any failure the scratch file goes and NAME is left
//     alone.  The messages name NAME.
//
// Consistency checks (assertion, module "UTIL"; the copy's are in
// util/util_copy_tree.cc, the reader's in util/util_source.cc):
//   133  Export: the exported sub-menu became the root 1.0 of the new file
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dosfile.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/services.h"
#include "store/undo.h"
#include "util/util.h"
#include "util/util_copy_internal.h"

using namespace copy_module;

// The scratch file of an export under way, "" when none.
static std::string unfinished_export;
static bool export_synced = false;  // the scratch file is durable as written

static constexpr handle kRootHandle = {1, 0};

// ---- the two operations -----------------------------------------------------------

unsigned CopyChunkLimit = 4;

// The memory of a copy goes back to the system when Export or Import
// returns: the map of copies alone takes 4 bytes for every slot of the
// source (up to 8 MB).
struct CopyMemory {
  ~CopyMemory() { ReleaseTreeCopy(); }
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
  // It goes when the new file takes its place (promise 3).
  return key == 'Y' || key == 'y' ? 0 : 1;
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
  BeginTreeCopy();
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
  // 8. The file is synced before it is closed, so that a write that went
  // wrong behind the work is known; a failed sync is not tried again, as
  // the system may have dropped what it could not write (promise 3).
  SaveHeader();
  FlushBuffer();
  export_synced = !ChangeNotStored && DosCommit(Data) == 0;
  CloseDisk();
  CloseSource();
}

// The scratch file of an export to `name`, as a name for the store.
static std::string ScratchOf(const std::string& name) { return name + "-export"; }

// Removes what a scratch file of that name may have left (an export cut
// off), so that the store makes it new.
static void RemoveScratch(const std::string& scratch) {
  DosRemove(DosPath(scratch.c_str()).c_str());
  DosRemove(JournalName(scratch.c_str()).c_str());
}

// The whole and synced scratch file takes the place of the file asked for.
// A journal or an undo history left beside the file it replaces belonged
// to that file: the journal goes first (at the next open it would be
// applied to the new file), the history after the rename.
static bool PutExportInPlace(const std::string& scratch) {
  std::string target = DosPath(dosfile.c_str());
  if (DosRemove(JournalName(dosfile.c_str()).c_str()) != 0 && errno != ENOENT) return false;
  if (DosRename(DosPath(scratch.c_str()).c_str(), target.c_str()) != 0) return false;
  DosCommitDirectoryOf(target.c_str());
  DosRemove(UndoFileName(target.c_str()).c_str());
  return true;
}

// An export that could not be finished: its scratch file goes, and why is
// said, naming the file asked for.
static int ExportNotFinished() {
  int saved_errno = errno;
  RemoveUnfinishedExport();
  std::fprintf(util_err, "I couldn't write \"%s\": %s.\n", dosfile.c_str(), std::strerror(saved_errno));
  return 1;
}


int Export() {
  WholeTreeInMemory in_memory(CopyChunkLimit);
  CopyMemory released_at_the_end;
  // Every check comes before the destination is touched.
  if (!OpenSource(zub_data_zub.c_str())) return SourceRefused ? 1 : CouldNotOpen(zub_data_zub, errno);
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
  // 2-3. The destination is made new, under its scratch name (promise 3).
  std::string scratch = ScratchOf(dosfile);
  RemoveScratch(scratch);
  // Made here, so that a place that will not take it is named as the file
  // asked for; the store takes the empty file as one it creates.
  int made = DosOpen(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (made < 0) {
    CloseSource();
    ExitCouldNotOpen(dosfile.c_str());
  }
  DosClose(made);
  NoJournalNeeded no_journal;  // promise 3
  if (!OpenStore(scratch)) {
    // Someone made the scratch file again since it was removed: leave it.
    std::fprintf(util_err, "I couldn't replace \"%s\".\n", dosfile.c_str());
    CloseDiskUnchanged();
    CloseSource();
    return 1;
  }
  store_file = dosfile;
  ShowDataFileAs(dosfile.c_str());
  unfinished_export = scratch;
  ExportInto(type);
  if (ChangeNotStored) {
    RemoveUnfinishedExport();
    return CopyNotStored();
  }
  if (!export_synced || !PutExportInPlace(scratch)) return ExportNotFinished();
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
  BeginTreeCopy();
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
  if (!OpenSource(dosfile.c_str())) return SourceRefused ? 1 : CouldNotOpen(dosfile, errno);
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

// TOOLS (import): a file, a directory tree or another data file as a new
// item on the line the navigator has just inserted.
//
// A directory becomes a sub-menu of its entries in the order they were made
// (names beginning with "." and refused extensions passed over); a file
// becomes an address card (".ADR") or a document.  A tree an export made
// has its manifest (tools_files.h): then its items come back as the export
// found them, with their own names, kinds (program items too), widths and
// order, and its links; files the manifest does not name follow the rule
// above, after those it names.  A file is read as text by the editor's
// import (shell/editor/editor_tools.h): UTF-8, the soft-break marker U+00A0
// before a line end, typographic characters as their plain stand-ins,
// what the code page lacks as "?".  A text too long for one item: from a
// single file its rest goes to the clipboard; in a directory it is cut.
// A file with a zero byte in its first 4 KB is no text and is left out.
// Whatever cannot be imported, the texts cut and the characters that had
// no form are told in the messages at the end; they wait until the
// import is stored, so that it is stored whole, in one change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/editor/editor.h"
#include "shell/editor/editor_tools.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/run_options.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "shell/tools/tools_interchange.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

constexpr size_t kProbeBytes = 4096;   // looked at for a zero byte
constexpr int kDeepest = 100;          // nesting of directories read
constexpr size_t kNameRoom = kMenuNameSize - 1;  // longest entry name

// What the run could not import, for the message at the end.
struct ImportReport {
  int problems = 0;           // files and directories left out
  std::string first;          // the first of them and why
  int links = 0;              // symbolic links passed over
  long no_form = 0;           // characters with no form in the code page
  std::vector<std::string> cut;  // texts too long for one item
};
ImportReport report;
std::set<std::pair<dev_t, ino_t>> directories_read;  // each read once

// The manifest of the tree being imported (an export's), when it has one.
bool has_manifest = false;
Manifest manifest;
std::map<std::string, std::vector<size_t>> manifest_dirs;  // directory: its records
std::map<std::string, handle> imported;  // manifest path: the item made

// A sub-menu that holds links of the manifest: its entries as written,
// each link with the null handle until every item is made.
struct LinkMenu {
  handle menu, parent;
  std::vector<FileEntry> entries;
  std::vector<std::pair<size_t, std::string>> links;  // entry, target path
};
std::vector<LinkMenu> link_menus;

void Problem(const std::string& name, const char* why) {
  if (report.problems++ == 0) report.first = name + ": " + why;
}

}  // namespace

// A name read from a directory as an item name's source: code page 437,
// a character it lacks as "?", a control character as "_".
std::string NameFromDisk(const std::string& disk_name) {
  long unknown = 0;
  std::string name = Utf8ToCp437Counted(disk_name, &unknown);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.size() > kNameRoom) name.resize(kNameRoom);
  return name;
}

// Makes an item of this kind from the open file fd through the editor's
// import of a text file; its handle, or the null handle when it is no text.
// A file with a zero byte in its first 4 KB is reported with the rest of
// what the import leaves out; the editor's import tells of characters that
// became "?" and of a text cut at the limit of one item.
handle ImportTextItem(int fd, const std::string& shown, ItemType kind, int width, boolean rest_to_clipboard,
                      bool exact) {
  char head[kProbeBytes];
  ssize_t got = DosReadAt(fd, head, sizeof head, 0);
  if (got < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    Problem(shown, std::strerror(errno));
    return null_handle;
  }
  if (std::memchr(head, 0, static_cast<size_t>(got))) {
    Problem(shown, "not a text file");
    return null_handle;
  }
  TextImport how;
  how.type = kind;
  how.width = width;
  how.RestToClipboard = rest_to_clipboard;
  how.KeepTabs = exact ? yes : no;
  handle made = EditorImportTextFile(fd, shown.c_str(), &how);
  report.no_form += how.no_form;
  if (how.cut) report.cut.push_back(shown);
  return made;
}

namespace {

// The kind of item a file becomes without a manifest: an address card or
// a document.  A ".PRG" file is a program item only where the manifest of
// the export that wrote it says so: anywhere else its lines could be
// anything, and a program item runs them on Enter.
ItemType KindOfFile(const char* name) {
  return GetExtension(name) == ext_adr ? address : document;
}

// What the manifest says of a file or directory: its kind, width and name.
struct Described {
  ItemType kind;
  int width;
  std::string name;
  std::string path;  // its manifest path; empty when it has none
};


handle ImportDirectory(int dirfd, const std::string& shown, handle parent, int depth, const std::string& path);

// One entry of a directory, as the manifest describes it: its handle, or
// the null handle when it was left out (and reported).
handle ImportEntry(int dirfd, const DosDirEntry& e, const std::string& shown, handle parent, int depth,
                   const Described& d) {
  handle r = null_handle;
  if (e.kind == dos_directory) {
    int sub = DosOpenDirectoryAt(dirfd, e.name.c_str());
    if (sub < 0) {
      Problem(shown, std::strerror(errno));
      return null_handle;
    }
    r = ImportDirectory(sub, shown, parent, depth + 1, d.path);
    DosClose(sub);
  } else {
    int fd = DosOpenFileAt(dirfd, e.name.c_str());
    if (fd < 0) {
      Problem(shown, std::strerror(errno));
      return null_handle;
    }
    r = ImportTextItem(fd, shown, d.kind, d.width, no, !d.path.empty());
    DosClose(fd);
  }
  if (!d.path.empty() && !IsNullHandle(r)) imported[d.path] = r;
  return r;
}

// Whether the entry is imported at all; links and oddities are counted.
bool Wanted(const DosDirEntry& e, const std::string& shown) {
  if (e.name.empty() || e.name[0] == '.') return false;
  if (GetExtension(e.name.c_str()) == ext_other_software) return false;
  if (e.kind == dos_link) {
    report.links++;
    return false;
  }
  if (e.kind == dos_other) {
    Problem(shown, "neither a file nor a directory");
    return false;
  }
  return true;
}


// The entries of a directory without a manifest's word: a name made from
// the file name, the kind from its extension.
Described FoundAs(const DosDirEntry& e) {
  std::string name = MakeZubName(NameFromDisk(e.name).c_str());
  if (name.empty()) name = "?";
  return Described{e.kind == dos_directory ? sub_menu : KindOfFile(e.name.c_str()), kMaxDocumentWidth, name, ""};
}

// Whether the listing entry is what the manifest's record says it is.
bool Matches(const DosDirEntry& e, const ManifestEntry& m) {
  return !m.link && e.name == m.file && (e.kind == dos_directory) == (m.kind == sub_menu);
}

// The directory's entries in the order they come in: with a manifest
// (path not empty), its records of this directory in order, links
// included, then whatever else the directory holds; without one, the
// directory's own order.  Each is an index in the listing (or -1 for a
// link) with what it becomes.
struct Planned {
  int listed;  // index in the listing; -1 for a link
  Described as;
  std::string target;  // a link's target path
};
std::vector<Planned> PlanEntries(const std::vector<DosDirEntry>& listing, const std::string& path) {
  std::vector<Planned> plan;
  std::vector<bool> used(listing.size(), false);
  auto records = manifest_dirs.find(path);
  if (has_manifest && !path.empty() && records != manifest_dirs.end()) {
    std::map<std::string, size_t> listed;  // file name: its index
    for (size_t i = 0; i < listing.size(); i++) listed.emplace(listing[i].name, i);
    for (size_t k : records->second) {
      const ManifestEntry& m = manifest.entries[k];
      // An empty name would end the sub-menu's record: never one.
      if (m.link) {
        plan.push_back({-1, Described{sub_menu, 0, m.name.empty() ? "?" : m.name, ""}, m.target});
        continue;
      }
      auto it = listed.find(m.file);
      if (it == listed.end() || used[it->second] || !Matches(listing[it->second], m)) continue;
      size_t i = it->second;
      used[i] = true;
      std::string name = m.name.empty() ? FoundAs(listing[i]).name : m.name;
      plan.push_back({static_cast<int>(i), Described{m.kind, m.width, name, ManifestPath(path, m.file)}, ""});
    }
  }
  for (size_t i = 0; i < listing.size(); i++)
    if (!used[i]) plan.push_back({static_cast<int>(i), FoundAs(listing[i]), ""});
  return plan;
}

handle ImportDirectory(int dirfd, const std::string& shown, handle parent, int depth, const std::string& path) {
  dev_t dev;
  ino_t ino;
  if (!DosFileIdentity(dirfd, &dev, &ino) || !directories_read.insert({dev, ino}).second) return null_handle;
  if (depth > kDeepest) {
    Problem(shown, "lies too deep");
    return null_handle;
  }
  std::vector<DosDirEntry> listing;
  if (!DosListDirectory(dirfd, &listing)) {
    Problem(shown, std::strerror(errno));
    return null_handle;
  }
  // The sub-menu first, so that its entries can name it as their parent.
  mpointer m = NewMenu(parent);
  if (!m) return null_handle;
  handle r = LastHandle;
  save_object(m);
  free_object(m);
  if (path == ".") imported["."] = r;
  std::vector<FileEntry> entries;
  LinkMenu links{r, parent, {}, {}};
  unsigned size = 4 + 1;
  for (const Planned& p : PlanEntries(listing, path)) {
    if (ChangeWillNotBeStored()) return null_handle;  // nothing more is imported
    const DosDirEntry* e = p.listed >= 0 ? &listing[static_cast<size_t>(p.listed)] : nullptr;
    std::string entry_shown = e ? shown + "/" + e->name : shown;
    if (e && !Wanted(*e, entry_shown)) continue;
    if (size + p.as.name.size() + 5 >= kLargeMaxSize) {
      Problem(entry_shown, "too many entries in its directory");
      continue;
    }
    handle h = null_handle;
    if (e) {
      h = ImportEntry(dirfd, *e, entry_shown, r, depth, p.as);
      if (IsNullHandle(h)) continue;
    } else {
      links.links.push_back({entries.size(), p.target});
    }
    entries.push_back(FileEntry{p.as.name, h});
    size += static_cast<unsigned>(p.as.name.size()) + 5;
  }
  if (ChangeWillNotBeStored()) return null_handle;
  WriteMenuRecord(LargeRewrite(open_object(r), size), parent, entries);
  if (!links.links.empty()) {
    links.entries = entries;
    link_menus.push_back(links);
  }
  return r;
}

// The links of the manifest lead to the items made; a link whose item did
// not come in is left out.
void ResolveImportedLinks() {
  for (LinkMenu& menu : link_menus) {
    std::vector<bool> dropped(menu.entries.size(), false);
    for (const auto& [entry, target] : menu.links) {
      auto it = imported.find(target);
      if (it == imported.end()) {
        dropped[entry] = true;
        continue;
      }
      menu.entries[entry].h = AsLink(it->second);
    }
    std::vector<FileEntry> kept;
    for (size_t i = 0; i < menu.entries.size(); i++)
      if (!dropped[i]) kept.push_back(menu.entries[i]);
    WriteMenuRecord(LargeRewrite(open_object(menu.menu), MenuRecordSize(kept)), menu.parent, kept);
  }
  link_menus.clear();
}

// The manifest at the top of the directory dirfd, when there is one (a
// file, not a link) and it reads as one.
void ReadManifest(int dirfd) {
  has_manifest = false;
  manifest = Manifest{};
  int fd = DirOpenAt(dirfd, kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return;
  struct stat st;
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && DosReadAll(fd, &text, 16u << 20))
    has_manifest = ParseManifest(text, &manifest);
  DosClose(fd);
  manifest_dirs.clear();
  for (size_t k = 0; k < manifest.entries.size(); k++) manifest_dirs[manifest.entries[k].dir].push_back(k);
}

// What a directory tree will take: its files, directories and bytes, as
// far as an import will read it.
struct Survey {
  size_t files = 0, directories = 0;
  long long bytes = 0;
};

void SurveyTree(int dirfd, int depth, Survey* s) {
  std::vector<DosDirEntry> listing;
  if (depth > kDeepest || !DosListDirectory(dirfd, &listing)) return;
  s->directories++;
  for (const DosDirEntry& e : listing) {
    if (e.name.empty() || e.name[0] == '.' || GetExtension(e.name.c_str()) == ext_other_software) continue;
    if (e.kind == dos_file) {
      s->files++;
      s->bytes += e.size;
    } else if (e.kind == dos_directory) {
      int sub = DosOpenDirectoryAt(dirfd, e.name.c_str());
      if (sub < 0) continue;
      SurveyTree(sub, depth + 1, s);
      DosClose(sub);
    }
  }
}

// The blocks of the free chain that the import of the tree will fill are
// given to the journal in one go, with one sync, instead of one sync per
// block as the import reaches it.  The items made share their blocks, so
// the import takes about a block per 4 KB of its bytes (a fifth more for
// what a block cannot fill, and the head and entry of each item); blocks
// with room that the import fills, and any beyond the estimate, are taken
// as it comes.
void ProtectFreeBlocks(int dirfd) {
  Survey s;
  SurveyTree(dirfd, 0, &s);
  constexpr long long kItemOverhead = 16;  // record head, entry, text header, closing 0
  long long bytes = s.bytes + kItemOverhead * static_cast<long long>(s.files + s.directories);
  size_t wanted = static_cast<size_t>(bytes * 6 / 5 / kMaxSmallData) + s.directories + 2;
  ProtectFreeChain(wanted);
}

// The name itself: a directory, or a file.
handle RecursivelyImport(const char* filename, handle parent) {
  struct stat st;
  std::string path = DosPath(filename);
  if (::stat(path.c_str(), &st) != 0) {
    Error("Disk or Filename error", kHelpDiskError);
    return null_handle;
  }
  if (S_ISDIR(st.st_mode)) {
    int fd = DosOpenDirectory(filename);
    if (fd < 0) {
      Error("Disk or Filename error", kHelpDiskError);
      return null_handle;
    }
    ProtectFreeBlocks(fd);
    ReadManifest(fd);
    handle r = ImportDirectory(fd, filename, parent, 0, ".");
    ResolveImportedLinks();
    DosClose(fd);
    return r;
  }
  int fd = S_ISREG(st.st_mode) ? DosOpen(filename, O_RDONLY | O_NONBLOCK) : -1;
  if (fd < 0) {
    Error("Disk or Filename error", kHelpDiskError);
    return null_handle;
  }
  // One file: what one item cannot take waits in the clipboard.
  handle r = ImportTextItem(fd, filename, KindOfFile(filename), kMaxDocumentWidth, yes, false);
  DosClose(fd);
  return r;
}

// The messages at the end, once the import is stored: what was changed in
// the items made, what was left out and what was passed over.
void TellReport() {
  char line[80];
  if (report.problems > 0) {
    std::snprintf(line, sizeof line, "%d file(s) or directories could not be imported,", report.problems);
    // Paths are the file system's (UTF-8); the screen shows code page 437.
    Error3(line, "the first:", Shown(Utf8ToCp437(report.first), 56).c_str());
  }
  if (report.links > 0) {
    std::snprintf(line, sizeof line, "%d symbolic link(s) were passed over:", report.links);
    Error3(line, "an import never follows a link.", "");
  }
  if (!report.cut.empty()) {
    std::snprintf(line, sizeof line, "%zu text(s) too long for one item were cut,", report.cut.size());
    Error3(line, "only their first lines came in; the first:", Shown(Utf8ToCp437(report.cut.front()), 50).c_str());
  }
  if (report.no_form > 0) {
    std::snprintf(line, sizeof line, "%ld character(s) had no form in this character", report.no_form);
    Error3(line, "set: each came in as \"?\".", "");
  }
}

// A data file: an empty sub-menu on the new line, filled by ZUB_UTIL.
void ImportDataFile() {
  mpointer m = NewMenu(tool.newmenu);
  if (!m) {
    AbortMenuInsert();
    return;
  }
  handle h = LastHandle;
  save_object(m);
  free_object(m);
  SaveMenu(h);
  ZubUtil("/import", TypedPath(tool.filename).c_str(), h, zub_data_zub ? zub_data_zub : "ZUB.ZUB");
}

}  // namespace

const char* ImportedItemName(const char* filename) {
  static std::string name;
  name.clear();
  std::string disk_path = TypedPath(filename);
  if (DosIsDirectory(disk_path.c_str())) {
    int fd = DosOpenDirectory(disk_path.c_str());
    if (fd >= 0) {
      ReadManifest(fd);
      DosClose(fd);
      if (has_manifest) name = manifest.top_name;
      has_manifest = false;
    }
  }
  if (name.empty()) {
    std::string path = filename;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    size_t sep = path.find_last_of("/\\");
    std::string last = sep == std::string::npos || sep + 1 == path.size() ? path : path.substr(sep + 1);
    name = MakeZubName(last.c_str());
  }
  return name.c_str();
}

void DoImport() {
  std::string path = TypedPath(tool.filename);
  bool there = DosExists(path.c_str());
  assertion(there, "TOOLS", 740);
  if (!there) {
    AbortMenuInsert();
    return;
  }
  if (InterchangeImport()) return;
  switch (GetExtension(tool.filename)) {
    case ext_other_software:
      Error("Illegal Extension", 0);
      AbortMenuInsert();
      return;
    case ext_zub:
      ImportDataFile();
      return;
    default:
      break;
  }
  report = ImportReport{};
  directories_read.clear();
  imported.clear();
  link_menus.clear();
  has_manifest = false;
  OpenWaitWindow();
  handle r = RecursivelyImport(path.c_str(), tool.newmenu);
  // An import the file could not take is rolled back whole: its line goes
  // too, and nothing is told of what it made.
  bool stored = !IsNullHandle(r) && !ChangeWillNotBeStored();
  if (stored) SaveMenu(r);
  else AbortMenuInsert();
  CloseWindow();
  if (!stored) {
    report.cut.clear();
    report.no_form = 0;
  }
  TellReport();
}

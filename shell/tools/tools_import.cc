// TOOLS (import): a file, a directory tree or another data file as a new
// item on the line the navigator has just inserted.
//
// A directory becomes a sub-menu of its entries in the order they were made
// (names beginning with "." and refused extensions passed over); a file
// becomes an address card (".ADR"), a program item (".PRG", the form an
// export gives program items) or a document.  A file is read as text by
// the editor's import (shell/editor/editor_tools.h): UTF-8, the soft-break marker
// U+00A0 before a line end, what the code page lacks as "?", a text too
// long for one item cut with a message.  A file with a zero byte in its
// first 4 KB is no text and is left out.
// Whatever cannot be imported is named in one message at the end, after
// the messages about the items made; all of them wait until the import is
// stored, so that it is stored whole, in one change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/editor/editor.h"
#include "shell/editor/editor_tools.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "shell/zub.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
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
  std::vector<ImportNote> notes;  // what was changed in the items made
};
ImportReport report;
std::set<std::pair<dev_t, ino_t>> directories_read;  // each read once

void Problem(const std::string& name, const char* why) {
  if (report.problems++ == 0) report.first = name + ": " + why;
}

}  // namespace

// Makes an item of this kind from the open file fd through the editor's
// import of a text file; its handle, or the null handle when it is no text.
// A file with a zero byte in its first 4 KB is reported with the rest of
// what the import leaves out; the editor's import tells of characters that
// became "?" and of a text cut at the limit of one item.
handle ImportTextItem(int fd, const std::string& shown, ItemType kind) {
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
  return EditorImportTextFile(fd, shown.c_str(), kind);
}

namespace {

// The kind of item a file becomes.
ItemType KindOfFile(const char* name) {
  extension_type ext = GetExtension(name);
  if (ext == ext_adr) return address;
  if (ext == ext_txt && !strcasecmp(ext_string, "PRG")) return batch_file;
  return document;
}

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

handle ImportDirectory(int dirfd, const std::string& shown, handle parent, int depth);

// One entry of a directory: its handle, or the null handle when it was
// left out (and reported).
handle ImportEntry(int dirfd, const DosDirEntry& e, const std::string& shown, handle parent, int depth) {
  if (e.kind == dos_directory) {
    int sub = DosOpenDirectoryAt(dirfd, e.name.c_str());
    if (sub < 0) {
      Problem(shown, std::strerror(errno));
      return null_handle;
    }
    handle r = ImportDirectory(sub, shown, parent, depth + 1);
    DosClose(sub);
    return r;
  }
  int fd = DosOpenFileAt(dirfd, e.name.c_str());
  if (fd < 0) {
    Problem(shown, std::strerror(errno));
    return null_handle;
  }
  handle r = ImportTextItem(fd, shown, KindOfFile(e.name.c_str()));
  DosClose(fd);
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


handle ImportDirectory(int dirfd, const std::string& shown, handle parent, int depth) {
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
  std::vector<FileEntry> entries;
  unsigned size = 4 + 1;
  for (const DosDirEntry& e : listing) {
    if (ChangeWillNotBeStored()) return null_handle;  // nothing more is imported
    std::string path = shown + "/" + e.name;
    if (!Wanted(e, path)) continue;
    std::string name = MakeZubName(NameFromDisk(e.name).c_str());
    if (name.empty()) name = "?";
    if (size + name.size() + 5 >= kLargeMaxSize) {
      Problem(path, "too many entries in its directory");
      continue;
    }
    handle h = ImportEntry(dirfd, e, path, r, depth);
    if (IsNullHandle(h)) continue;
    entries.push_back(FileEntry{name, h});
    size += static_cast<unsigned>(name.size()) + 5;
  }
  if (ChangeWillNotBeStored()) return null_handle;
  WriteMenuRecord(LargeRewrite(open_object(r), size), parent, entries);
  return r;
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
  std::vector<uint16_t> blocks;
  for (uint16_t b = Header.NextFreeBlock; b != 0 && b < Header.TotalBlocks && blocks.size() < wanted;) {
    blocks.push_back(b);
    ReadBlock(b);
    b = BlockWord(B, kOffChainLink);
  }
  if (!blocks.empty()) JournalProtect(blocks.data(), static_cast<int>(blocks.size()));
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
    handle r = ImportDirectory(fd, filename, parent, 0);
    DosClose(fd);
    return r;
  }
  int fd = S_ISREG(st.st_mode) ? DosOpen(filename, O_RDONLY | O_NONBLOCK) : -1;
  if (fd < 0) {
    Error("Disk or Filename error", kHelpDiskError);
    return null_handle;
  }
  handle r = ImportTextItem(fd, filename, KindOfFile(filename));
  DosClose(fd);
  return r;
}

// The messages at the end, once the import is stored: what was changed in
// the items made, what was left out and what was passed over.
void TellReport() {
  for (const ImportNote& n : report.notes) Error3(n.file.c_str(), n.what.c_str(), n.more.c_str());
  char line[80];
  if (report.problems > 0) {
    std::snprintf(line, sizeof line, "%d file(s) or directories could not be imported,", report.problems);
    std::string first = report.first.size() > 60 ? "..." + report.first.substr(report.first.size() - 57)
                                                 : report.first;
    Error3(line, "the first:", first.c_str());
  }
  if (report.links > 0) {
    std::snprintf(line, sizeof line, "%d symbolic link(s) were passed over:", report.links);
    Error3(line, "an import never follows a link.", "");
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
  ZubUtil("/import", tool.filename, h, zub_data_zub ? zub_data_zub : "ZUB.ZUB");
}

}  // namespace

void DoImport() {
  bool there = DosExists(tool.filename);
  assertion(there, "TOOLS", 740);
  if (!there) {
    AbortMenuInsert();
    return;
  }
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
  OpenWaitWindow();
  ImportNotes = &report.notes;
  handle r = RecursivelyImport(tool.filename, tool.newmenu);
  ImportNotes = nullptr;
  // An import the file could not take is rolled back whole: its line goes
  // too, and nothing is told of what it made.
  bool stored = !IsNullHandle(r) && !ChangeWillNotBeStored();
  if (stored) SaveMenu(r);
  else AbortMenuInsert();
  CloseWindow();
  if (!stored) report.notes.clear();
  TellReport();
}

// TOOLS (import): a file, a directory tree or another data file as a new
// item on the line the navigator has just inserted.
//
// A directory becomes a sub-menu of its entries in the order they were made
// (names beginning with "." and refused extensions passed over); a file
// becomes an address card (".ADR"), a program item (".PRG", the form an
// export gives program items) or a document.  A file is read as text:
//  1. UTF-8 or ASCII.  CR LF and a lone CR end a line as LF does; a tab
//     becomes blanks up to the next multiple of 8 columns of its line;
//     U+00A0 is the soft-break marker (an export writes the marker so).
//  2. A character code page 437 lacks, a byte that is no UTF-8 and a zero
//     byte become "?" and are counted; a zero byte in the first 4096 bytes
//     means the file is no text, and nothing of it is imported.
//  3. Each line of the file is cut into lines of the item: a line of at
//     most 76 characters, or of 76 and the marker, is one; a longer one is
//     broken at its last blank from index 38 to 76 (the blank becomes the
//     marker), else after 76 characters and the marker, and its rest goes
//     on the same way.  The text after the last line end is the last line.
//  4. A text whose stored form would pass the limit of one item ends with
//     the last line that fits, and the user is told.
// Whatever cannot be imported is named in one message at the end.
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
#include "shell/editor.h"
#include "shell/io_prompt.h"
#include "shell/io_screen.h"
#include "shell/tools.h"
#include "shell/tools_files.h"
#include "shell/zub.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"

namespace {

constexpr size_t kProbeBytes = 4096;   // looked at for a zero byte
constexpr size_t kLineLimit = 76;      // characters of an item line
constexpr size_t kSoftBreakFrom = 38;  // a blank from here on breaks a line
constexpr int kTabStop = 8;
constexpr char kMarker = static_cast<char>(0xFF);
constexpr int kDeepest = 100;          // nesting of directories read
// Four UTF-8 bytes give at least one character: a file longer than this
// holds more than one item can take, and is read no further.
constexpr size_t kReadLimit = 4 * kMaxStoredText + 8;
constexpr size_t kNameRoom = kMenuNameSize - 1;  // longest entry name

// What the run could not import, for the message at the end.
struct ImportReport {
  int problems = 0;           // files and directories left out
  std::string first;          // the first of them and why
  int links = 0;              // symbolic links passed over
  long replaced = 0;          // characters that became "?"
  int cut = 0;                // texts cut at the limit of one item
};
ImportReport report;
std::set<std::pair<dev_t, ino_t>> directories_read;  // each read once

void Problem(const std::string& name, const char* why) {
  if (report.problems++ == 0) report.first = name + ": " + why;
}

// ---- the text of one file --------------------------------------------------------

// Appends one item line to the stored form; false when it does not fit.
bool AddLine(std::string* stored, const std::string& line) {
  if (stored->size() + line.size() + 1 + 1 > kMaxStoredText) return false;
  *stored += line;
  *stored += '\n';
  return true;
}

// Step 3 for one line of the file; false when the item is full.
bool AddFileLine(std::string* stored, std::string line) {
  for (;;) {
    bool whole = line.size() <= kLineLimit || (line.size() == kLineLimit + 1 && line.back() == kMarker);
    if (whole) return AddLine(stored, line);
    size_t blank = line.find_last_of(' ', kLineLimit);
    size_t cut;
    if (blank != std::string::npos && blank >= kSoftBreakFrom) {
      line[blank] = kMarker;
      cut = blank + 1;
    } else {
      line.insert(kLineLimit, 1, kMarker);
      cut = kLineLimit + 1;
    }
    if (!AddLine(stored, line.substr(0, cut))) return false;
    line.erase(0, cut);
  }
}

// The line with its tabs turned into blanks.
std::string ExpandTabs(const std::string& line) {
  if (line.find('\t') == std::string::npos) return line;
  std::string out;
  for (char c : line) {
    if (c != '\t') {
      out += c;
      continue;
    }
    do out += ' ';
    while (out.size() % kTabStop != 0);
  }
  return out;
}

// The stored form of a text (header, lines, closing 0); false when cut.
bool StoredText(const std::string& text, std::string* stored) {
  *stored = std::string{0x08, 0x02, static_cast<char>(kMaxDocumentWidth)};
  size_t at = 0;
  bool whole = true;
  for (;;) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string::npos ? text.size() : lf;
    if (!AddFileLine(stored, ExpandTabs(text.substr(at, end - at)))) {
      whole = false;
      break;
    }
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  *stored += '\0';
  return whole;
}

// The file's text in code page 437, zero bytes counted as unknown.
std::string Cp437Text(const std::string& bytes, long* unknown) {
  std::string text = Utf8ToCp437Counted(bytes, unknown);
  for (char& c : text)
    if (c == 0) {
      c = '?';
      (*unknown)++;
    }
  return text;
}

}  // namespace

// Makes an item of this kind from the open file fd (read from where it
// stands); its handle, or the null handle when it is no text.
handle ImportTextItem(int fd, const std::string& shown, ItemType kind) {
  std::string bytes;
  if (!DosReadAll(fd, &bytes, kReadLimit)) {
    Problem(shown, std::strerror(errno));
    return null_handle;
  }
  if (std::memchr(bytes.data(), 0, std::min(bytes.size(), kProbeBytes))) {
    Problem(shown, "not a text file");
    return null_handle;
  }
  std::string stored;
  if (!StoredText(Cp437Text(bytes, &report.replaced), &stored)) report.cut++;
  LargeObject* L = LargeCreate(kind, static_cast<unsigned>(stored.size()));
  if (!L) return null_handle;
  LargeWrite(L, stored.data(), static_cast<unsigned>(stored.size()));
  handle made = LargeHandle(L);
  LargeClose(L);
  return made;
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

// Writes sub-menu r's record: parent, the entries, the closing 0.
void WriteMenu(handle r, handle parent, const std::vector<FileEntry>& entries, unsigned size) {
  mpointer m = open_object(r);
  LargeObject* L = LargeRewrite(m, size);
  if (!L) return;
  uint8_t bytes[4];
  PutHandle(bytes, parent);
  LargeWrite(L, bytes, 4);
  for (const FileEntry& e : entries) {
    LargeWrite(L, e.name.data(), static_cast<unsigned>(e.name.size()));
    LargePutc('\n', L);
    PutHandle(bytes, e.h);
    LargeWrite(L, bytes, 4);
  }
  LargePutc(0, L);
  LargeClose(L);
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
  WriteMenu(r, parent, entries, size);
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
// block as the import reaches it: each file takes about one block of its
// own, its bytes a block per 4 KB.  Blocks with room that the import fills
// are taken as it comes.
void ProtectFreeBlocks(int dirfd) {
  Survey s;
  SurveyTree(dirfd, 0, &s);
  size_t wanted = s.files + s.directories + static_cast<size_t>(s.bytes / kMaxSmallData) + 2;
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

// The message at the end: what was left out, passed over, changed or cut.
void TellReport() {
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
  if (report.replaced > 0) {
    std::snprintf(line, sizeof line, "%ld character(s) became \"?\":", report.replaced);
    Error3(line, "this character set has no form for them.", "");
  }
  if (report.cut > 0) {
    std::snprintf(line, sizeof line, "%d text(s) too long for one item:", report.cut);
    Error3(line, "each was cut at the last line that fits.", "");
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
  handle r = RecursivelyImport(tool.filename, tool.newmenu);
  if (IsNullHandle(r)) AbortMenuInsert();
  else SaveMenu(r);
  CloseWindow();
  TellReport();
}

// TOOLS (export): the names (GetExtension, MakeDosName, MakeZubName), the
// export to one text file and to a tree of files and directories, and
// ZubUtil, which hands a copy between data files to ZUB_UTIL.
//
// A text export writes every owned item in order: a paragraph's lines
// joined into one line for ".TXT", kept for ".ASC" (a soft break written as
// the blank it stands for, a word cut as nothing), an empty line after each
// text.  A directory export writes each text item as its stored lines, each
// followed by a line end, the markers kept (U+00A0 and U+25BC in the UTF-8
// file), so that an import restores the wrapping, and at the top of the
// directory it makes the manifest (tools_manifest.cc) with what the file
// names cannot say.  No owned item is written twice even in a damaged
// file whose owned entries run in a circle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "platform/video.h"
#include "shell/editor/editor.h"
#include "shell/help/help.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/batch.h"
#include "shell/menu/items.h"
#include "shell/menu/menu.h"
#include "shell/screen/helpers.h"
#include "shell/screen/run_options.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "shell/tools/tools_interchange.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

const char* ext_string = "";

static constexpr uint8_t kSoftBreakMarker = 0xFF;
static constexpr uint8_t kHeaderTag = 0x08;

// ---- names -------------------------------------------------------------------

// The nine refused extensions, three letters each.
static const char kRefused[] = "EXECOMBATZIPLIBOBJSYSINIPIC";

static bool SameLetters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

static bool IsRefused(const char* ext) {
  if (std::strlen(ext) != 3) return false;
  for (const char* group = kRefused; *group; group += 3)
    if (SameLetters(ext, group, 3)) return true;
  return false;
}

extension_type GetExtension(const char* filename) {
  const char* start = filename;
  for (const char* p = filename; *p; p++)
    if (*p == '\\' || *p == '/') start = p + 1;
  const char* dot = std::strrchr(start, '.');
  if (!dot) return ext_unknown;
  ext_string = dot + 1;
  if (!ext_string[0]) return ext_none;
  if (std::strlen(ext_string) == 3 && SameLetters(ext_string, "ADR", 3)) return ext_adr;
  if (std::toupper(static_cast<unsigned char>(ext_string[0])) == 'A') return ext_asc;
  if (IsRefused(ext_string)) return ext_other_software;
  if (std::strlen(ext_string) == 3 && SameLetters(ext_string, "ZUB", 3)) return ext_zub;
  return ext_txt;
}

static const char* KindExtension(ItemType type) {
  switch (type) {
    case document:
      return "txt";
    case address:
      return "adr";
    case batch_file:  // the shell's program items
    case program:
      return "prg";
    default:
      return "";
  }
}

// The whole item name as one path part (code page 437): "/" (and for a
// name that is typed, "\\" and the colon of a drive, both of which a typed
// name reads as more than a name) becomes "_", as does a leading dot, so
// that the file is visible and names nothing but itself.  An empty name
// is "zub-expo".
static std::string NamePart(const char* s, bool typed) {
  std::string part = s && s[0] ? s : "zub-expo";
  for (size_t i = 0; i < part.size(); i++) {
    char& c = part[i];
    if (c == '/' || (typed && (c == '\\' || (c == ':' && i == 1)))) c = '_';
  }
  if (part[0] == '.') part[0] = '_';
  return part;
}

const char* MakeDosName(const char* s, ItemType type) {
  static char buf[kMaxEntryName + 8];
  // A sub-menu's name ends with the dot: an export to it is a directory.
  std::string name = NamePart(s, true) + "." + KindExtension(type);
  my_strncpy(buf, name.c_str(), sizeof buf - 1);
  return buf;
}

std::string TypedPath(const char* typed) { return Cp437ToUtf8(typed ? typed : ""); }

std::string FileNameBytes(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x80 || b == 0x7F || b < 0x20) out += Cp437Glyph(b);
    else out += c;
  }
  return out;
}

// The file or directory name (UTF-8) of an item in a tree export: its
// whole name, then ".txt", ".adr" or ".prg" by kind; with the number k > 1
// ("~2", "~3" ...) when the name is taken in its directory.
static std::string ItemFileName(const std::string& name, ItemType type, int k = 1) {
  std::string file = FileNameBytes(NamePart(name.c_str(), false));
  if (k > 1) file += "~" + std::to_string(k);
  const char* ext = KindExtension(type);
  if (ext[0]) file += std::string(".") + ext;
  return file;
}

static bool CutsExtension(const char* ext) {
  if (std::toupper(static_cast<unsigned char>(ext[0])) == 'A') return true;
  return std::strlen(ext) == 3 && SameLetters(ext, "TXT", 3);
}

const char* MakeZubName(const char* name) {
  static char buf[kMenuNameSize];
  assertion(name && name[0], "TOOLS", 741);
  my_strncpy(buf, name ? name : "", sizeof buf - 1);
  for (char* p = buf; *p; p++)
    *p = static_cast<char>(p == buf ? std::toupper(static_cast<unsigned char>(*p))
                                    : std::tolower(static_cast<unsigned char>(*p)));
  extension_type kind = GetExtension(buf);
  // A final dot goes too: "BOOKS." names the directory BOOKS.
  if (kind == ext_none || (kind != ext_unknown && CutsExtension(ext_string))) {
    char* dot = std::strrchr(buf, '.');
    if (dot && dot != buf) *dot = 0;
  }
  return buf;
}

// ---- reading stored items ----------------------------------------------------------

bool IsTextItem(ItemType kind) {
  return kind == document || kind == address || kind == batch_file || kind == program;
}

// The whole stream of object h and its kind; false when it cannot be read.
static bool ReadStream(handle h, std::string* bytes, ItemType* kind) {
  h = WithoutLink(h);
  if (IsNullHandle(h) || h.ob >= kMaxObjects || !object_exists(h)) return false;
  mpointer m = open_object(h);
  if (!m) return false;
  *kind = obj_type(m);
  LargeObject* L = LargeOpen(m);
  if (!L) return false;
  unsigned size = LargeSize(L);
  bytes->assign(size, '\0');
  LargeRead(L, bytes->data(), size);
  LargeClose(L);
  return true;
}

// The lines of a stored text: its header and closing 0 left out.
static void ParseLines(const std::string& bytes, std::vector<std::string>* lines) {
  lines->clear();
  size_t at = 0;
  // The header: the tag, then its size counting itself (2: size, width).
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == kHeaderTag)
    at = std::min(bytes.size(), 1 + static_cast<size_t>(static_cast<uint8_t>(bytes[1])));
  size_t end = bytes.find('\0', at);
  if (end == std::string::npos) end = bytes.size();
  while (at < end) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos || lf > end) lf = end;
    lines->push_back(bytes.substr(at, lf - at));
    at = lf + 1;
  }
}

// The entries of a stored sub-menu, after its back pointer.
static void ParseEntries(const std::string& bytes, std::vector<FileEntry>* entries) {
  entries->clear();
  size_t at = 4;
  // An empty name ends the list, as does a handle cut off by the end.
  while (at < bytes.size() && bytes[at] != '\0' && bytes[at] != '\n') {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos || lf + 5 > bytes.size()) break;
    FileEntry e;
    e.name = bytes.substr(at, std::min<size_t>(lf - at, kMaxEntryName));
    e.h = GetHandle(reinterpret_cast<const uint8_t*>(bytes.data()) + lf + 1);
    entries->push_back(e);
    at = lf + 5;
  }
}

bool ReadStoredLines(handle h, std::vector<std::string>* lines) {
  std::string bytes;
  ItemType kind = unallocated;
  lines->clear();
  if (!ReadStream(h, &bytes, &kind) || !IsTextItem(kind)) return false;
  ParseLines(bytes, lines);
  return true;
}

bool ReadStoredEntries(handle h, std::vector<FileEntry>* entries) {
  std::string bytes;
  ItemType kind = unallocated;
  entries->clear();
  if (!ReadStream(h, &bytes, &kind) || kind != sub_menu) return false;
  ParseEntries(bytes, entries);
  return true;
}

static std::set<uint32_t> written;  // items written by the run under way

// Whether item h may be written now: not a link, not written before.
static bool FirstVisit(handle h) {
  if (IsLink(h)) return false;
  return written.insert(ObjectKey(h)).second;
}

// Text as files hold it: UTF-8, the control characters of the code page
// (0x01-0x1F but the tab and the line end, and 0x7F) as the faces the
// screen shows, so that no byte of a text reads back as a line end or is
// lost.
static std::string FileBytes(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x80 || b == 0x7F || (b < 0x20 && b != '\t' && b != '\n')) out += Cp437Glyph(b);
    else out += c;
  }
  return out;
}

// ---- export to one text file ----------------------------------------------------

bool PlainLine(std::string* line) {
  if (line->empty()) return false;
  uint8_t end = static_cast<uint8_t>(line->back());
  if (end == kSoftBreak) line->back() = ' ';
  else if (end == kWordCut) line->pop_back();
  return end == kSoftBreak || end == kWordCut;
}

static int output = -1;           // the text export's file
static bool output_failed = false;
static int text_items = 0;        // texts written to it

static void Emit(const std::string& cp437) {
  if (output_failed) return;
  if (!DosWriteAll(output, FileBytes(cp437))) output_failed = true;
}

void RecursivelyTextExport(handle h, boolean LineUnwrap) {
  std::string bytes;
  ItemType kind = unallocated;
  if (!FirstVisit(h) || !ReadStream(h, &bytes, &kind)) return;
  if (kind == sub_menu) {
    std::vector<FileEntry> entries;
    ParseEntries(bytes, &entries);
    for (const FileEntry& e : entries)
      if (!IsLink(e.h)) RecursivelyTextExport(e.h, LineUnwrap);
    return;
  }
  if (!IsTextItem(kind)) return;
  std::vector<std::string> lines;
  ParseLines(bytes, &lines);
  std::string text;
  for (std::string& line : lines) {
    bool continued = PlainLine(&line);
    text += line;
    if (!continued || !LineUnwrap) text += '\n';
  }
  text += '\n';  // an empty line after each text
  Emit(text);
  text_items++;
}

// The message at the end of an export: how many items went where, and
// the links left out (their items were not exported).
static void TellExported(int items, const std::string& path, const std::vector<std::string>& left_out) {
  std::string done = std::to_string(items) + (items == 1 ? " item" : " items") + " written to ";
  done += Shown(path, 54 - done.size());
  if (left_out.empty()) {
    Error(done.c_str(), 0);
    return;
  }
  std::string names;
  for (const std::string& name : left_out) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  std::string why = left_out.size() == 1 ? "A link was left out, its item was not exported:"
                                         : std::to_string(left_out.size()) +
                                               " links were left out, their items were not exported:";
  Error3(done.c_str(), why.c_str(), Shown(names, 54).c_str());
}

// Whether the export may write the file or directory at path (a name as
// the file services take it), shown as `shown`: yes when nothing of that
// name is there, else the user's answer; Esc and No leave it.
bool MayWriteOver(const std::string& path, const std::string& shown) {
  struct stat st;
  if (::lstat(DosPath(path.c_str()).c_str(), &st) != 0) return true;
  std::string question = Shown(shown, 44) + " exists. Write over it?";
  return GetEnum(question.c_str(), "No/Yes", 0) == 1;
}

// The kind of item h; unallocated when it is not there.
ItemType KindOfItem(handle h) {
  if (IsNullHandle(h) || h.ob >= kMaxObjects || !object_exists(h)) return unallocated;
  mpointer m = open_object(h);
  ItemType kind = m ? obj_type(m) : unallocated;
  free_object(m);
  return kind;
}

// The name of the top of a tree export in its directory, as messages show
// it (code page 437).
static std::string TopShown(const std::string& name, ItemType kind) {
  return NamePart(name.c_str(), false) + (IsTextItem(kind) ? std::string(".") + KindExtension(kind) : "");
}

static void ExportToTextFile(boolean LineUnwrap) {
  std::string path = TypedPath(tool.filename);
  if (!MayWriteOver(path, tool.filename)) return;
  output = DosOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (output < 0) {
    FileError("Couldn't open", tool.filename, errno, kHelpDiskError);
    return;
  }
  OpenWaitWindow();
  written.clear();
  output_failed = false;
  text_items = 0;
  RecursivelyTextExport(tool.h, LineUnwrap);
  int saved_errno = errno;
  if (DosClose(output) != 0 && !output_failed) {
    output_failed = true;
    saved_errno = errno;
  }
  output = -1;
  CloseWindow();
  if (output_failed) {
    errno = saved_errno;
    DiskError();
    return;
  }
  TellExported(text_items, tool.filename, {});
}

// ---- export to files and directories ----------------------------------------------

// The stored lines of a text item, as the file holds them: each followed
// by a line end.
static std::string FileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return FileBytes(text);
}

// Writes a file of the export; false after the disk error report (and a
// key), when the export goes on with the next item.
static bool WriteExportFile(int dirfd, const std::string& name, const std::string& bytes) {
  int fd = DosCreateFileAt(dirfd, name.c_str());
  bool ok = fd >= 0 && DosWriteAll(fd, bytes);
  if (ok) DosStampOrder(fd);
  int saved_errno = errno;
  if (fd >= 0 && DosClose(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    errno = saved_errno;
    DiskError();
  }
  return ok;
}

// The width in a stored text's header; 76 when it has none.
static int TextWidth(const std::string& bytes) {
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == kHeaderTag && static_cast<uint8_t>(bytes[1]) >= 2)
    return static_cast<int8_t>(bytes[2]);
  return kMaxDocumentWidth;
}

// A name as a directory that may not tell case apart compares it.
static std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The file name of an item in a directory of this export: a second item
// whose name is taken there (letters compared without regard to case, as
// some file systems do) gets "~2", "~3" ... after its name, so that
// neither replaces the other.
static std::string NameInDirectory(const std::string& name, ItemType type, std::set<std::string>* taken) {
  std::string file = ItemFileName(name, type);
  for (int k = 2; !taken->insert(Folded(file)).second && k < 100000; k++) file = ItemFileName(name, type, k);
  return file;
}

// The run of a tree export: what the manifest will say, where each item
// went, and what was written.
struct TreeExport {
  Manifest manifest;
  std::map<uint32_t, std::string> paths;  // each item written: its path
  struct Link {
    size_t entry;     // its record in the manifest
    uint32_t target;  // the item it leads to
  };
  std::vector<Link> links;
  int items = 0;                       // files and directories written
  std::vector<std::string> left_out;   // links whose item is not exported
};
static TreeExport tree;

static void ExportItem(int dirfd, handle h, const std::string& bytes, ItemType kind, const std::string& file,
                       const std::string& path);

// The entries of a sub-menu into its directory sub, whose path is dir.
static void ExportEntries(int sub, const std::vector<FileEntry>& entries, const std::string& dir) {
  std::set<std::string> taken;
  for (const FileEntry& e : entries) {
    ManifestEntry record;
    record.dir = dir;
    record.name = e.name;
    if (IsLink(e.h)) {
      record.link = true;
      tree.links.push_back({tree.manifest.entries.size(), ObjectKey(e.h)});
      tree.manifest.entries.push_back(record);
      continue;
    }
    std::string bytes;
    ItemType kind = unallocated;
    if (!FirstVisit(e.h) || !ReadStream(e.h, &bytes, &kind) || !(IsTextItem(kind) || kind == sub_menu)) continue;
    record.kind = kind == program ? batch_file : kind;
    record.file = NameInDirectory(e.name, kind, &taken);
    record.width = kind == sub_menu ? 0 : TextWidth(bytes);
    tree.manifest.entries.push_back(record);
    ExportItem(sub, e.h, bytes, kind, record.file, ManifestPath(dir, record.file));
  }
}

// The links of the manifest get their targets' paths; a link whose item
// was not exported is left out and named at the end.
static void ResolveExportedLinks() {
  std::vector<bool> dropped(tree.manifest.entries.size(), false);
  for (const TreeExport::Link& link : tree.links) {
    auto it = tree.paths.find(link.target);
    if (it != tree.paths.end()) {
      tree.manifest.entries[link.entry].target = it->second;
    } else {
      dropped[link.entry] = true;
      tree.left_out.push_back(tree.manifest.entries[link.entry].name);
    }
  }
  std::vector<ManifestEntry> kept;
  for (size_t i = 0; i < dropped.size(); i++)
    if (!dropped[i]) kept.push_back(tree.manifest.entries[i]);
  tree.manifest.entries.swap(kept);
}

// Item h (its stream read: bytes, kind) as the file or directory `file`
// in dirfd; path is its place in the manifest ("." the top).  The top
// directory gets the manifest once everything below it is written.
static void ExportItem(int dirfd, handle h, const std::string& bytes, ItemType kind, const std::string& file,
                       const std::string& path) {
  if (IsTextItem(kind)) {
    std::vector<std::string> lines;
    ParseLines(bytes, &lines);
    if (WriteExportFile(dirfd, file, FileText(lines))) {
      tree.items++;
      tree.paths[ObjectKey(h)] = path;
    }
    return;
  }
  int sub = DosMakeDirectoryAt(dirfd, file.c_str());
  if (sub < 0) {
    DiskError();
    return;
  }
  tree.items++;
  tree.paths[ObjectKey(h)] = path;
  std::vector<FileEntry> entries;
  ParseEntries(bytes, &entries);
  ExportEntries(sub, entries, path);
  if (path == ".") {
    ResolveExportedLinks();
    WriteExportFile(sub, kManifestName, ManifestText(tree.manifest));
  }
  DosStampOrder(sub);  // after its entries, since each of them changed it
  DosClose(sub);
}

// The name of item h in the sub-menu in memory (where the export was
// picked), or the name typed when it is not listed there.
static std::string OwnName(handle h, const std::string& typed) {
  for (menu_node* line = menu_root; line; line = line->next)
    if (line->status == line_item && SameHandle(line->h, h) && !IsLink(line->h)) return line->s;
  return typed;
}

void RecursivelyExport(int dirfd, handle h, const char* name) {
  std::string bytes;
  ItemType kind = unallocated;
  if (!FirstVisit(h) || !ReadStream(h, &bytes, &kind) || !(IsTextItem(kind) || kind == sub_menu)) return;
  tree.manifest.top_name = OwnName(h, name);
  ExportItem(dirfd, h, bytes, kind, ItemFileName(name, kind), ".");
}

// The directory part of a typed name (the root when it is empty) and the
// name after the last separator.
static void SplitTyped(const char* typed, std::string* dir, std::string* name) {
  std::string s = typed;
  size_t sep = s.find_last_of("\\/");
  size_t name_at = sep == std::string::npos ? 0 : sep + 1;
  // The separator is kept, so that an empty directory part is the root.
  dir->assign(sep == std::string::npos ? std::string(".") : s.substr(0, name_at));
  name->assign(s, name_at, std::string::npos);
}

static void ExportToDirectory(extension_type kind) {
  std::string dir, name;
  SplitTyped(tool.filename, &dir, &name);
  // "CARD.ADR" names the card's file itself: the kind gives it ".adr";
  // "Books." (the proposal for a sub-menu) names Books.
  if (kind == ext_adr || kind == ext_none) name.erase(name.rfind('.'));
  ItemType top_kind = KindOfItem(tool.h);
  std::string shown = (dir == "." ? "" : dir) + TopShown(name, top_kind);
  std::string dir_path = TypedPath(dir.c_str());
  if (!MayWriteOver(dir_path + "/" + ItemFileName(name, top_kind), shown)) return;
  OpenWaitWindow();
  int dirfd = DosOpenDirectory(dir_path.c_str());
  if (dirfd < 0) {
    CloseWindow();
    DiskError();
    return;
  }
  written.clear();
  tree = TreeExport{};
  DosStartStamps();
  RecursivelyExport(dirfd, tool.h, name.c_str());
  DosClose(dirfd);
  CloseWindow();
  TellExported(tree.items, shown, tree.left_out);
}

void DoExport() {
  if (interchange_format format = InterchangeFormat(tool.filename)) {
    InterchangeExport(format);
    return;
  }
  extension_type kind = GetExtension(tool.filename);
  switch (kind) {
    case ext_other_software:
      Error("Illegal Extension", 0);
      break;
    case ext_zub:
      ZubUtil("/export", zub_data_zub ? zub_data_zub : "ZUB.ZUB", tool.h, TypedPath(tool.filename).c_str());
      break;
    case ext_txt:
    case ext_asc:
      ExportToTextFile(kind == ext_txt ? yes : no);
      break;
    default:
      ExportToDirectory(kind);
      break;
  }
}

// ---- ZUB_UTIL in place of the shell -------------------------------------------------

// The error window when the utility could not be started.
static void CouldNotStart(const char* command_line, int err) {
  OpenWindow(30, 15, 44, 3);
  HelpContext(kHelpDiskError);
  print_attr(0, 0, "Error: ", Header.fieldname);
  print_more(std::strerror(err), Header.window);
  print_attr(0, 1, "when trying: ", Header.fieldname);
  print_attr(0, 2, command_line, Header.window);
  GetKey();
  CloseWindow();
}

// The current directory, for the batch file's way back.
static std::string WorkingDirectory() {
  char path[4096];
  return ::getcwd(path, sizeof path) ? path : "/";
}

// Through the launcher the copy runs as a program item does: the batch file
// runs ZUB_UTIL (its outputs kept for the shell) and starts the shell
// again in this sub-menu with the bar on item h, and the shell ends here.
// An export asks first whether to replace a data file that exists (the
// utility, whose question nobody would see, gets the answer).  Returns
// false when the utility is nowhere (the caller reports it).
static bool CopyThroughLauncher(const std::string& program, const char* command, const char* filename1,
                                const char* handle_text, handle h, const char* filename2) {
  bool replace = false;
  std::string destination;
  if (std::strcmp(command, "/export") == 0 && DosDataFileName(filename2, &destination) &&
      DosExists(destination.c_str())) {
    if (!MayWriteOver(destination, destination)) return true;
    replace = true;
  }
  std::string directory = WorkingDirectory();
  BatchPlace place{'C', directory.c_str(), ::argc, ::argv, this_menu, h};
  UtilRun run{program, {command, filename1, handle_text, filename2}, replace};
  if (!WriteBatchFile(kBatchFileName, UtilBatchText(run, place))) {
    Error(kBatchWriteFailed, kHelpDiskError);
    return true;
  }
  WantsToRunBatch = yes;
  return true;
}

void ZubUtil(const char* command, const char* filename1, handle h, const char* filename2) {
  char handle_text[16];
  std::snprintf(handle_text, sizeof handle_text, "%d.%d", h.block, SlotOf(h));
  std::string program = FindProgram("ZUB_UTIL", true);
  if (MenuInstalled && !program.empty() &&
      CopyThroughLauncher(program, command, filename1, handle_text, h, filename2))
    return;
  char command_line[200];
  std::snprintf(command_line, sizeof command_line, "ZUB_UTIL %s %s %s %s", command, filename1, handle_text,
                filename2);
  // 1. The window noted and closed; the file brought up to date.
  int x = wind->x - 2, y = wind->y - 1, width = wind->width;
  CloseWindow();
  SetCursorPos(0, 1);
  VideoPresent();
  FlushBuffer();
  // 2. The utility in the shell's place, the terminal given back first.
  int err = ENOENT;
  if (!program.empty()) {
    VideoClose();
    ProcessExec(program.c_str(), {"ZUB_UTIL", command, filename1, handle_text, filename2});
    err = errno;
    VideoInit(MouseInstalled);
    VideoInvalidate();
  }
  // 3. It could not be started: the shell goes on.
  OpenWindow(x, y, width, MenuHeight());
  ReprintMenu();
  CouldNotStart(command_line, err);
}

// ---- the shell again after a copy through the launcher ---------------------

// The last line of a file ZUB_UTIL wrote, as a message shows it: code page
// 437, no control characters (its bell), at most `room` characters.
static std::string LastLineOf(const char* name, size_t room) {
  int fd = DosOpen(name, O_RDONLY);
  std::string text;
  if (fd >= 0) {
    DosReadAll(fd, &text, 1u << 20);
    DosClose(fd);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string line = Utf8ToCp437(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
  std::string shown;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x20) shown += c;
  return Shown(shown, room);
}

// An import that copied nothing leaves the empty sub-menu it was to fill:
// it goes, with its line, as an import that brings nothing takes its line
// back.
static void TakeBackEmptyImport(handle item) {
  std::vector<FileEntry> entries;
  if (!menu_current || menu_current->status != line_item || !SameHandle(menu_current->h, item) ||
      IsLink(menu_current->h) || !ReadStoredEntries(item, &entries) || !entries.empty())
    return;
  LargeDelete(open_object(item));
  menu_current->h = null_handle;
  AbortMenuInsert();
  SaveMenu(null_handle);
}

void TellUtilityReport(int status, bool import, handle item) {
  constexpr size_t kRoom = 56;
  if (import && (status == 1 || status == 2)) TakeBackEmptyImport(item);
  std::string out = LastLineOf(kUtilOutput, kRoom), errors = LastLineOf(kUtilErrors, kRoom);
  DosRemove(DosPath(kUtilOutput).c_str());
  DosRemove(DosPath(kUtilErrors).c_str());
  ReprintMenu();
  switch (status) {
    case 0:
      Error3(out.c_str(), "ZUB_UTIL has done it.", "");
      break;
    case 4:
      Error3(out.c_str(), "Parts of the source were damaged and have been left",
             "out or mended: run ZUB_UTIL yourself to see which.");
      break;
    case 1:
      Error3(errors.empty() ? out.c_str() : errors.c_str(), "ZUB_UTIL did nothing: the files are as they were.",
             "");
      break;
    case 2:
      Error3(errors.empty() ? out.c_str() : errors.c_str(), "ZUB_UTIL ran out of memory: nothing was copied.",
             "");
      break;
    default: {
      std::string line = "ZUB_UTIL ended with status " + std::to_string(status) + ".";
      Error3(line.c_str(), errors.empty() ? out.c_str() : errors.c_str(), "");
      break;
    }
  }
}

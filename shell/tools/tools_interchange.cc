// TOOLS, export and import in the interchange formats (shell/tools/
// interchange.h): the name's extension picks the format in F2 E and F2 I.
//
//   .VCF   export: the address cards of the item (a card, or every card
//          under a sub-menu); import: each card an address card, several
//          in a sub-menu
//   .CSV   the same, one row a card
//   .OPML  export: the tree; import: sub-menus and documents
//   .MD, .HTM, .HTML   export only (an import reads them as text files)
//
// The store holds code page 437, the formats UTF-8: names and texts go out
// as UTF-8, and come in through the editor's import of a text, which gives
// the stand-ins typing gives and counts what has no form at all.  Nothing
// read from a file ever becomes a program item.  An export never changes
// the tree; an import adds one item on the new line, or takes the line back.
#include "shell/screen/helpers.h"
#include "shell/tools/tools_interchange.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/editor/editor_tools.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/tools/interchange.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

constexpr size_t kLargestFile = 64u << 20;  // a file read for an import
constexpr size_t kFieldWidth = 30;          // a card's value, as its form holds it
constexpr int kDeepest = 100;               // sub-menus followed by an export

interchange_format FormatOfExtension(const std::string& ext) {
  std::string up;
  for (char c : ext) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up == "VCF") return fmt_vcf;
  if (up == "CSV") return fmt_csv;
  if (up == "OPML") return fmt_opml;
  if (up == "MD") return fmt_markdown;
  if (up == "HTM" || up == "HTML") return fmt_html;
  return fmt_none;
}

// ---- the tree out of the store ------------------------------------------------------

// The paragraphs of stored lines, each ended by '\n': soft breaks and word
// cuts joined as the text export joins them.
std::string Paragraphs(std::vector<std::string>::iterator from, std::vector<std::string>::iterator to) {
  std::string text, paragraph;
  for (auto it = from; it != to; ++it) {
    std::string line = *it;
    bool continued = PlainLine(&line);
    paragraph += line;
    if (!continued) {
      text += Cp437ToUtf8(paragraph) + "\n";
      paragraph.clear();
    }
  }
  if (!paragraph.empty()) text += Cp437ToUtf8(paragraph) + "\n";
  return text;
}

struct TreeReader {
  std::set<uint32_t> seen;  // objects read, so a damaged tree is read once
  int items = 0;
  int links = 0;            // links left out
};

bool ReadItem(TreeReader* r, handle h, const std::string& name, int depth, XItem* out) {
  if (!r->seen.insert(ObjectKey(h)).second || depth > kDeepest) return false;
  ItemType kind = KindOfItem(h);
  out->name = Cp437ToUtf8(name);
  if (kind == sub_menu) {
    out->kind = x_menu;
    std::vector<FileEntry> entries;
    ReadStoredEntries(h, &entries);
    for (const FileEntry& e : entries) {
      if (IsLink(e.h)) {
        r->links++;
        continue;
      }
      XItem child;
      if (ReadItem(r, e.h, e.name, depth + 1, &child)) out->children.push_back(child);
    }
    r->items++;
    return true;
  }
  if (!IsTextItem(kind)) return false;
  std::vector<std::string> lines;
  ReadStoredLines(h, &lines);
  if (kind == address) {
    out->kind = x_card;
    lines.resize(std::max<size_t>(lines.size(), 6));
    out->card.name = Cp437ToUtf8(lines[0]);
    for (int i = 0; i < 3; i++) out->card.address[i] = Cp437ToUtf8(lines[static_cast<size_t>(1 + i)]);
    out->card.phone = Cp437ToUtf8(lines[4]);
    out->card.details = Cp437ToUtf8(lines[5]);
    std::string notes = Paragraphs(lines.begin() + 6, lines.end());
    size_t start = 0;
    while (start < notes.size()) {
      size_t end = notes.find('\n', start);
      out->card.notes.push_back(notes.substr(start, end - start));
      start = end + 1;
    }
    while (!out->card.notes.empty() && out->card.notes.back().empty()) out->card.notes.pop_back();
  } else {
    out->kind = kind == document ? x_document : x_program;
    out->text = Paragraphs(lines.begin(), lines.end());
  }
  r->items++;
  return true;
}

void CollectCards(const XItem& item, std::vector<XCard>* cards) {
  if (item.kind == x_card) cards->push_back(item.card);
  for (const XItem& child : item.children) CollectCards(child, cards);
}

// The name of the item the tool is on, as its sub-menu lists it.
std::string ToolItemName() {
  std::vector<FileEntry> entries;
  if (ReadStoredEntries(tool.menu, &entries))
    for (const FileEntry& e : entries)
      if (SameHandle(e.h, tool.h)) return e.name;
  return "";
}

bool WriteWhole(const char* path, const std::string& bytes) {
  int fd = DosOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool written = DosWriteAll(fd, bytes);
  int reason = errno;
  bool closed = DosClose(fd) == 0;
  errno = written ? errno : reason;
  return written && closed;
}

void CouldNotWrite(const char* path) {
  std::string why = std::strerror(errno);
  Error3("Couldn't write", Shown(path, 56).c_str(), why.c_str());
}

}  // namespace

interchange_format InterchangeFormat(const char* filename) {
  std::string name = filename ? filename : "";
  size_t sep = name.find_last_of("/\\:");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return fmt_none;
  return FormatOfExtension(name.substr(dot + 1));
}

void InterchangeExport(interchange_format format) {
  TreeReader reader;
  XItem top;
  if (!ReadItem(&reader, tool.h, ToolItemName(), 0, &top)) {
    Error("There is nothing there to export.", kHelpExport);
    return;
  }
  std::string bytes;
  int written = reader.items;
  const char* what = "items";
  if (format == fmt_vcf || format == fmt_csv) {
    std::vector<XCard> cards;
    CollectCards(top, &cards);
    if (cards.empty()) {
      Error3("There is no address card in", Shown(top.name, 56).c_str(), "nothing was written.");
      return;
    }
    bytes = format == fmt_vcf ? VcardWrite(cards) : CsvWrite(cards);
    written = static_cast<int>(cards.size());
    what = "address cards";
  } else if (format == fmt_opml) {
    bytes = OpmlWrite(top);
  } else if (format == fmt_markdown) {
    bytes = MarkdownWrite(top);
  } else {
    bytes = HtmlWrite(top);
  }
  std::string path = TypedPath(tool.filename);
  if (!MayWriteOver(path, tool.filename)) return;
  OpenWaitWindow();
  bool ok = WriteWhole(path.c_str(), bytes);
  CloseWindow();
  if (!ok) {
    CouldNotWrite(tool.filename);
    return;
  }
  std::string done = std::to_string(written) + " " + what + " written to";
  std::string links = reader.links == 0 ? "" : std::to_string(reader.links) + " link(s) left out.";
  Error3(done.c_str(), Shown(tool.filename, 56).c_str(), links.c_str());
}

namespace {

// ---- what was read into the store ---------------------------------------------------

struct ItemMaker {
  long no_form = 0;   // characters that had no form and became "?"
  int items = 0;
  int cut = 0;        // texts or entries that did not fit and were cut
};

// A text item of the kind from UTF-8 text, through the editor's import.
handle MakeText(ItemMaker* maker, ItemType kind, const std::string& text) {
  TextImport how;
  how.type = kind;
  handle h = EditorImportText(text, &how);
  maker->no_form += how.no_form;
  if (how.cut) maker->cut++;
  if (!IsNullHandle(h)) maker->items++;
  return h;
}

// A card as the text of an address item: its six values (each as long as
// the form takes it; a longer one whole in the free text too), then its
// free text.
std::string CardText(const XCard& card) {
  const std::string* values[6] = {&card.name, &card.address[0], &card.address[1], &card.address[2],
                                  &card.phone, &card.details};
  static const char* const kLabels[6] = {"Name", "Address", "Address", "Address", "Phone", "Details"};
  std::string text, overflow;
  for (int i = 0; i < 6; i++) {
    std::string v = *values[i];
    std::replace(v.begin(), v.end(), '\n', ' ');
    // Cut at a character's start, counting characters, not bytes.
    size_t chars = 0, at = 0;
    while (at < v.size() && chars < kFieldWidth) {
      at++;
      while (at < v.size() && (static_cast<unsigned char>(v[at]) & 0xC0) == 0x80) at++;
      chars++;
    }
    if (at < v.size()) overflow += std::string(kLabels[i]) + ": " + v + "\n";
    text += v.substr(0, at) + "\n";
  }
  for (const std::string& n : card.notes) text += n + "\n";
  text += overflow;
  // A stored card holds at least one line of free text, if empty.
  if (card.notes.empty() && overflow.empty()) text += "\n";
  return text;
}

handle MakeCard(ItemMaker* maker, const XCard& card) {
  return MakeText(maker, address, CardText(card));
}

// The entry name of an item read from a file, as a directory import makes
// one.
std::string EntryName(const std::string& utf8) {
  std::string name = NameFromDisk(utf8);
  return name.empty() ? "?" : name;
}

// A sub-menu under parent holding what `make` makes for each of n children.
template <typename MakeChild>
handle MakeMenu(ItemMaker* maker, handle parent, size_t n, MakeChild make) {
  mpointer m = NewMenu(parent);
  if (!m) return null_handle;
  handle r = LastHandle;
  save_object(m);
  free_object(m);
  std::vector<FileEntry> entries;
  unsigned size = 4 + 1;
  for (size_t i = 0; i < n; i++) {
    if (ChangeWillNotBeStored()) return null_handle;
    std::string name;
    handle h = make(i, r, &name);
    if (IsNullHandle(h)) continue;
    if (size + name.size() + 5 >= kLargeMaxSize) {
      maker->cut++;
      LargeDelete(open_object(h));
      continue;
    }
    entries.push_back(FileEntry{name, h});
    size += static_cast<unsigned>(name.size()) + 5;
  }
  if (ChangeWillNotBeStored()) return null_handle;
  WriteMenuRecord(LargeRewrite(open_object(r), size), parent, entries);
  maker->items++;
  return r;
}

handle MakeOutline(ItemMaker* maker, const XItem& item, handle parent) {
  if (item.kind != x_menu) return MakeText(maker, document, item.text);
  return MakeMenu(maker, parent, item.children.size(), [&](size_t i, handle r, std::string* name) {
    *name = EntryName(item.children[i].name);
    return MakeOutline(maker, item.children[i], r);
  });
}

handle MakeCards(ItemMaker* maker, const std::vector<XCard>& cards, handle parent) {
  if (cards.size() == 1) return MakeCard(maker, cards[0]);
  return MakeMenu(maker, parent, cards.size(), [&](size_t i, handle, std::string* name) {
    *name = EntryName(cards[i].name);
    return MakeCard(maker, cards[i]);
  });
}

bool ReadWhole(const char* path, std::string* bytes, std::string* why) {
  int fd = DosOpen(path, O_RDONLY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    DosClose(fd);
    *why = "it is no ordinary file";
    return false;
  }
  if (static_cast<size_t>(st.st_size) > kLargestFile) {
    DosClose(fd);
    *why = "it is larger than 64 MB";
    return false;
  }
  bytes->assign(static_cast<size_t>(st.st_size), '\0');
  ssize_t got = DosReadAt(fd, bytes->data(), bytes->size(), 0);
  int reason = errno;
  DosClose(fd);
  if (got != static_cast<ssize_t>(bytes->size())) {
    *why = got < 0 ? std::strerror(reason) : "it changed while it was read";
    return false;
  }
  return true;
}

void TellImported(const char* path, const ItemMaker& maker, const XReadNotes& notes) {
  std::string done = std::to_string(maker.items) + " item(s) imported from";
  std::string more;
  if (maker.no_form > 0) more = std::to_string(maker.no_form) + " character(s) had no form and became \"?\".";
  if (notes.binary_left_out > 0)
    more += (more.empty() ? "" : " ") + std::to_string(notes.binary_left_out) + " picture(s) or key(s) left out.";
  if (maker.cut > 0) more += (more.empty() ? "" : " ") + std::to_string(maker.cut) + " did not fit and were cut.";
  Error3(done.c_str(), Shown(path, 56).c_str(), more.c_str());
}

}  // namespace

bool InterchangeImport() {
  interchange_format format = InterchangeFormat(tool.filename);
  if (format != fmt_vcf && format != fmt_csv && format != fmt_opml) return false;
  std::string bytes, why;
  XReadNotes notes;
  std::vector<XCard> cards;
  XItem outline;
  bool read = ReadWhole(TypedPath(tool.filename).c_str(), &bytes, &why);
  if (read) {
    if (format == fmt_vcf) read = VcardRead(bytes, &cards, &notes);
    else if (format == fmt_csv) read = CsvRead(bytes, &cards, &notes);
    else read = OpmlRead(bytes, &outline, &notes);
    if (!read) why = notes.error;
    if (read && format == fmt_csv && cards.empty()) {
      read = false;
      why = "it holds no row below its header";
    }
  }
  if (!read) {
    AbortMenuInsert();
    Error3("Couldn't import", Shown(tool.filename, 56).c_str(), why.c_str());
    return true;
  }
  OpenWaitWindow();
  ItemMaker maker;
  handle r = format == fmt_opml ? MakeOutline(&maker, outline, tool.newmenu) : MakeCards(&maker, cards, tool.newmenu);
  bool stored = !IsNullHandle(r) && !ChangeWillNotBeStored();
  if (stored) SaveMenu(r);
  else AbortMenuInsert();
  CloseWindow();
  if (stored) TellImported(tool.filename, maker, notes);
  return true;
}

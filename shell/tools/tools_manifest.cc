// TOOLS (the manifest of a tree export): the file ".zub-tree" at the top
// of the directory an export makes, which tells an import what the file
// names alone cannot: each item's own name, kind and width, and the links
// between the items of the export.
//
// The file is UTF-8 text, one record a line, its fields separated by tabs
// (no name, path or field holds a tab or a line end: names are written with
// the code page's control characters as their faces, as file names are):
//   zub-tree 1                                      first line: the format
//   top <TAB> NAME                                  the exported item's name
//   item <TAB> DIR <TAB> FILE <TAB> KIND <TAB> WIDTH <TAB> NAME
//   link <TAB> DIR <TAB> TARGET <TAB> NAME
// DIR is the directory holding the entry, relative to the top ("." the top
// itself); TARGET the path of the item a link leads to ("." the top, else
// "DIR/FILE" without the "./"); KIND one of menu, document, address,
// program; WIDTH a text's width, 0 for a sub-menu.  The records of one
// directory stand in the order of the sub-menu's entries.  Any line that
// is not one of these records is passed over, so that a later format may
// add some.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "shell/tools/tools_files.h"
#include "store/file_menu.h"

namespace {

constexpr char kFirstLine[] = "zub-tree 1";

struct KindWord {
  ItemType kind;
  const char* word;
};
constexpr KindWord kKindWords[] = {
    {sub_menu, "menu"}, {document, "document"}, {address, "address"}, {batch_file, "program"}};

const char* WordOfKind(ItemType kind) {
  for (const KindWord& k : kKindWords)
    if (k.kind == kind) return k.word;
  return "document";
}

bool KindOfWord(const std::string& word, ItemType* kind) {
  for (const KindWord& k : kKindWords)
    if (word == k.word) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// A name read back: code page 437, cut to the longest entry name; a line
// end (which a sub-menu record cannot hold in a name) becomes "_".
std::string NameFromText(const std::string& utf8) {
  long unknown = 0;
  std::string name = Utf8ToCp437Counted(utf8, &unknown);
  for (char& c : name)
    if (c == '\n' || c == '\0') c = '_';
  if (name.size() > kMenuNameSize - 1) name.resize(kMenuNameSize - 1);
  return name;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// A path of the manifest is one or more parts of a file name each, none
// empty, "." or ".." (but "." alone for the top): it names nothing outside
// the top.
bool SafePath(const std::string& path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  size_t at = 0;
  for (;;) {
    size_t slash = path.find('/', at);
    std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

bool ParseRecord(const std::vector<std::string>& f, Manifest* m) {
  if (f[0] == "top" && f.size() == 2) {
    m->top_name = NameFromText(f[1]);
    return true;
  }
  ManifestEntry e;
  if (f[0] == "item" && f.size() == 6) {
    if (!SafePath(f[1]) || f[2].empty() || f[2].find('/') != std::string::npos || f[2] == "." ||
        f[2] == ".." || !KindOfWord(f[3], &e.kind))
      return false;
    e.file = f[2];
    e.width = std::atoi(f[4].c_str());
    e.name = NameFromText(f[5]);
  } else if (f[0] == "link" && f.size() == 4) {
    if (!SafePath(f[1]) || !SafePath(f[2])) return false;
    e.link = true;
    e.target = f[2];
    e.name = NameFromText(f[3]);
  } else {
    return false;
  }
  e.dir = f[1];
  m->entries.push_back(e);
  return true;
}

}  // namespace

std::string ManifestText(const Manifest& m) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "top\t" + FileNameBytes(m.top_name) + "\n";
  for (const ManifestEntry& e : m.entries) {
    if (e.link)
      text += "link\t" + e.dir + "\t" + e.target + "\t" + FileNameBytes(e.name) + "\n";
    else
      text += "item\t" + e.dir + "\t" + e.file + "\t" + WordOfKind(e.kind) + "\t" + std::to_string(e.width) +
              "\t" + FileNameBytes(e.name) + "\n";
  }
  return text;
}

bool ParseManifest(const std::string& text, Manifest* m) {
  *m = Manifest{};
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    ParseRecord(Fields(line), m);
  }
  return !first;
}

std::string ManifestPath(const std::string& dir, const std::string& file) {
  return dir == "." ? file : dir + "/" + file;
}

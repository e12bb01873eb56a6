// zub_make_demo: builds the demonstration data file from its readable
// source (util/demo.txt, whose opening comment gives the format).
//
//   zub_make_demo [SOURCE] OUTPUT.ZUB
//
// Without SOURCE it reads the source it was built beside (util/demo.txt of
// this tree).
// A build tool, not one of the shipped programs.  It builds the tree
// through the store's own operations (stored sub-menu records and text
// streams), so the file is exactly what the shell itself would write, and
// runs the block self-test on every block it writes.  A source it cannot
// read is named with the line and the reason, and nothing is written.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"

namespace {

std::string source_name;  // the source's path, for messages

constexpr int kDemoWidth = 60;            // document width of the demo texts
constexpr char kFieldSeparator = '\x0F';  // unused here: values are stored bare

// One item of the demo tree.
struct DemoItem {
  ItemType type;
  std::string name;
  std::vector<std::string> text;    // paragraphs (documents, cards) or commands
  std::vector<std::string> fields;  // the six values of an address card
  std::vector<DemoItem> children;   // entries of a sub-menu
  std::string link_to;              // a link: the name of an item made earlier
};

// Word-wraps a paragraph to `width`: a wrapped line ends with the soft-break
// marker in place of the blank where it was broken, or with the word-cut
// marker where a word longer than the width was cut.
std::vector<std::string> Wrap(const std::string& paragraph, int width) {
  std::vector<std::string> lines;
  std::string rest = paragraph;
  while (static_cast<int>(rest.size()) > width) {
    size_t cut = rest.rfind(' ', static_cast<size_t>(width));
    bool at_blank = cut != std::string::npos && cut != 0;
    if (!at_blank) cut = static_cast<size_t>(width);
    lines.push_back(rest.substr(0, cut) + static_cast<char>(at_blank ? kSoftBreak : kWordCut));
    rest = rest.substr(at_blank ? cut + 1 : cut);
  }
  lines.push_back(rest);
  return lines;
}

// The stored bytes of a text item: header, card values, lines, closing 0.
std::string TextBytes(const DemoItem& item) {
  std::string bytes;
  bytes += '\x08';
  bytes += '\x02';
  bytes += static_cast<char>(kDemoWidth);
  for (const std::string& value : item.fields) bytes += value + '\n';
  for (const std::string& paragraph : item.text) {
    std::vector<std::string> lines =
        item.type == batch_file ? std::vector<std::string>{paragraph} : Wrap(paragraph, kDemoWidth);
    for (const std::string& line : lines) bytes += line + '\n';
  }
  bytes += '\0';
  return bytes;
}

handle StoreNewStream(ItemType type, const std::string& bytes) {
  LargeObject* L = LargeCreate(type, static_cast<unsigned>(bytes.size()));
  LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
  LargeClose(L);
  return LastHandle;
}

void RewriteStream(handle h, const std::string& bytes) {
  mpointer m = open_object(h);
  LargeObject* L = LargeRewrite(m, static_cast<unsigned>(bytes.size()));
  LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
  LargeClose(L);
}

struct Made {
  std::string name;
  handle h;
};
std::vector<Made> made;  // every item made so far, for links

// Creates the items under sub-menu `self` and stores its record.
void FillSubMenu(handle self, handle parent, const std::vector<DemoItem>& children) {
  std::string record;
  record.resize(4);
  PutHandle(reinterpret_cast<uint8_t*>(record.data()), parent);
  for (const DemoItem& child : children) {
    handle h;
    if (child.type == sub_menu) {
      mpointer m = NewMenu(self);
      h = LastHandle;
      save_object(m);
      free_object(m);
      FillSubMenu(h, self, child.children);
    } else if (child.type == unallocated) {
      h = null_handle;
      for (const Made& earlier : made)
        if (earlier.name == child.link_to) h = earlier.h;
      if (IsNullHandle(h)) {
        std::fprintf(stderr, "%s: the link \"%s\" names no item made before it: %s\n",
                     source_name.c_str(), child.name.c_str(), child.link_to.c_str());
        std::exit(1);
      }
      h = AsLink(h);
    } else {
      h = StoreNewStream(child.type, TextBytes(child));
    }
    made.push_back({child.name, h});
    uint8_t entry_handle[4];
    PutHandle(entry_handle, h);
    record += child.name + '\n';
    record.append(reinterpret_cast<const char*>(entry_handle), 4);
  }
  record += '\0';
  RewriteStream(self, record);
}

// ---- the source -----------------------------------------------------------------

struct SourceLine {
  int number;        // line number in the source, from 1
  int indent;        // leading blanks
  std::string text;  // the rest, trailing blanks removed
};

[[noreturn]] void Refuse(int line, const std::string& why) {
  std::fprintf(stderr, "%s:%d: %s\n", source_name.c_str(), line, why.c_str());
  std::exit(1);
}

// The lines of the source, comments left out (blank lines kept, as ends
// of paragraphs).
std::vector<SourceLine> ReadSource(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    std::exit(1);
  }
  std::vector<SourceLine> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); number++) {
    if (!text.empty() && text[0] == '#') continue;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    if (text.find('\t') != std::string::npos) Refuse(number, "a tab: indent with blanks");
    size_t indent = text.find_first_not_of(' ');
    if (indent == std::string::npos) indent = text.size();
    std::string rest = text.substr(indent);
    std::string cp437 = Utf8ToCp437(rest);
    lines.push_back({number, static_cast<int>(indent), cp437});
  }
  return lines;
}

// The body of the item at lines[at]: the lines after it indented further
// (blank ones among them); *next is the line after the body.
std::vector<SourceLine> Body(const std::vector<SourceLine>& lines, size_t at, size_t* next) {
  std::vector<SourceLine> body;
  size_t i = at + 1;
  size_t end = i;
  for (; i < lines.size(); i++) {
    if (lines[i].text.empty()) continue;
    if (lines[i].indent <= lines[at].indent) break;
    end = i + 1;
  }
  for (size_t j = at + 1; j < end; j++) body.push_back(lines[j]);
  *next = end;
  return body;
}

// Paragraphs of text lines: following lines joined with a blank; an empty
// line ends a paragraph and stays as an empty line; "|" lines stand alone.
std::vector<std::string> Paragraphs(const std::vector<SourceLine>& body, size_t from) {
  std::vector<std::string> out;
  std::string open;
  bool have = false;
  auto close = [&]() {
    if (have) out.push_back(open);
    open.clear();
    have = false;
  };
  for (size_t i = from; i < body.size(); i++) {
    const std::string& t = body[i].text;
    if (t.empty()) {
      close();
      out.push_back("");
    } else if (t[0] == '|') {
      close();
      out.push_back(t.size() > 1 && t[1] == ' ' ? t.substr(2) : t.substr(1));
    } else {
      open += (have ? " " : "") + t;
      have = true;
    }
  }
  close();
  return out;
}

// The six values of an address card from its "label: value" lines; the
// index of the first line of notes.
size_t CardValues(const std::vector<SourceLine>& body, std::vector<std::string>* values) {
  values->assign(6, "");
  int addresses = 0;
  size_t i = 0;
  for (; i < body.size(); i++) {
    const std::string& t = body[i].text;
    size_t colon = t.find(':');
    std::string label = colon == std::string::npos ? "" : t.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : t.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    int slot = -1;
    if (label == "name") slot = 0;
    else if (label == "address") slot = addresses < 3 ? 1 + addresses++ : -2;
    else if (label == "phone") slot = 4;
    else if (label == "details") slot = 5;
    if (slot == -2) Refuse(body[i].number, "more than three address lines");
    if (slot < 0) break;
    (*values)[static_cast<size_t>(slot)] = value;
  }
  return i;
}

std::vector<DemoItem> ParseItems(const std::vector<SourceLine>& lines, size_t from, size_t to);

DemoItem ParseItem(const std::vector<SourceLine>& lines, size_t at, size_t* next) {
  const SourceLine& head = lines[at];
  size_t blank = head.text.find(' ');
  std::string kind = head.text.substr(0, blank);
  std::string name = blank == std::string::npos ? "" : head.text.substr(blank + 1);
  if (name.empty()) Refuse(head.number, "an item without a name");
  std::vector<SourceLine> body = Body(lines, at, next);
  DemoItem item{unallocated, name, {}, {}, {}, ""};
  if (kind == "menu") {
    item.type = sub_menu;
    item.children = ParseItems(lines, at + 1, *next);
  } else if (kind == "document") {
    item.type = document;
    item.text = Paragraphs(body, 0);
  } else if (kind == "card") {
    item.type = address;
    item.text = Paragraphs(body, CardValues(body, &item.fields));
  } else if (kind == "program") {
    item.type = batch_file;
    for (const SourceLine& l : body) item.text.push_back(l.text);
  } else if (kind == "link") {
    size_t eq = name.find(" = ");
    if (eq == std::string::npos) Refuse(head.number, "a link needs \"NAME = TARGET\"");
    item.link_to = name.substr(eq + 3);
    item.name = name.substr(0, eq);
    if (!body.empty()) Refuse(body[0].number, "a link has nothing under it");
  } else {
    Refuse(head.number, "\"" + kind + "\" is no kind of item (menu, document, card, program, link)");
  }
  if (item.name.size() > 59) Refuse(head.number, "a name longer than 59 characters");
  return item;
}

std::vector<DemoItem> ParseItems(const std::vector<SourceLine>& lines, size_t from, size_t to) {
  std::vector<DemoItem> items;
  int indent = -1;
  for (size_t i = from; i < to;) {
    if (lines[i].text.empty()) {
      i++;
      continue;
    }
    if (indent < 0) indent = lines[i].indent;
    if (lines[i].indent != indent) Refuse(lines[i].number, "an item out of line with the ones before");
    size_t next;
    items.push_back(ParseItem(lines, i, &next));
    i = next;
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: zub_make_demo [SOURCE] OUTPUT.ZUB\n");
    return 1;
  }
  source_name = argc == 3 ? argv[1] : ZUB_DEMO_SOURCE;
  const char* output = argv[argc - 1];
  std::vector<SourceLine> lines = ReadSource(source_name.c_str());
  std::vector<DemoItem> tree = ParseItems(lines, 0, lines.size());
  // Made under a scratch name and renamed, so a refused source or a
  // failure leaves no half-made file.
  std::string scratch = std::string(output) + ".new";
  unlink(scratch.c_str());
  BlockSelfTestOn = yes;
  InitFile(scratch.c_str());
  FillSubMenu(Header.RootObject, null_handle, tree);
  CloseFile();
  if (rename(scratch.c_str(), output) != 0) {
    std::perror(output);
    return 1;
  }
  return 0;
}

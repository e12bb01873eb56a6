// zub_make_demo: writes the demo data file that `make run` opens.
//
//   zub_make_demo DEMO.ZUB
//
// An internal build tool, not one of the shipped programs.  It builds a small
// tree through the store's own operations (stored sub-menu records and text
// streams), so the file is exactly what the shell itself would write, and
// runs the block self-test on every block it writes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"

namespace {

constexpr int kDemoWidth = 60;            // document width of the demo texts
constexpr char kSoftBreak = '\xFF';       // ends a line broken by word wrap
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

DemoItem Doc(const std::string& name, std::vector<std::string> paragraphs) {
  return DemoItem{document, name, std::move(paragraphs), {}, {}, ""};
}
DemoItem Card(const std::string& name, std::vector<std::string> fields, std::vector<std::string> notes) {
  return DemoItem{address, name, std::move(notes), std::move(fields), {}, ""};
}
DemoItem Program(const std::string& name, std::vector<std::string> commands) {
  return DemoItem{batch_file, name, std::move(commands), {}, {}, ""};
}
DemoItem Menu(const std::string& name, std::vector<DemoItem> children) {
  return DemoItem{sub_menu, name, {}, {}, std::move(children), ""};
}
DemoItem Link(const std::string& name, const std::string& target) {
  return DemoItem{unallocated, name, {}, {}, {}, target};
}

// Word-wraps a paragraph to `width`: a wrapped line ends with the soft-break
// marker in place of the blank where it was broken.
std::vector<std::string> Wrap(const std::string& paragraph, int width) {
  std::vector<std::string> lines;
  std::string rest = paragraph;
  while (static_cast<int>(rest.size()) > width) {
    size_t cut = rest.rfind(' ', static_cast<size_t>(width));
    if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(width);
    lines.push_back(rest.substr(0, cut) + kSoftBreak);
    rest = rest.substr(cut < rest.size() && rest[cut] == ' ' ? cut + 1 : cut);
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
      h.ob |= 0x80;  // the link flag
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

std::vector<DemoItem> DemoTree() {
  return {
      Doc("Welcome - read me first",
          {"This is a demo data file. Everything you see lives in one file, DEMO.ZUB, and is "
           "written back to it before the shell waits for a key, so nothing is lost when you "
           "leave.",
           "",
           "Move the bar with the arrow keys or the mouse, or type the first letter of an item. "
           "Enter opens the item under the bar, Esc goes back. Ins creates a new item, Del "
           "deletes one, F2 opens the tools and F1 explains whatever is on the screen."}),
      Menu("Getting around",
           {Doc("Moving the bar",
                {"Up and Down move one line, PgUp and PgDn a window, Ctrl+PgUp and Ctrl+PgDn "
                 "go to the first and last line. A letter jumps to the next item that starts "
                 "with it; the bell rings when there is none."}),
            Doc("Creating items",
                {"Press Ins. Choose what to make: a Document, a Sub-menu, an Address card or a "
                 "Program. Type its name and press Enter. A new sub-menu is entered at once; a "
                 "new text opens in the editor."}),
            Doc("Editing texts",
                {"The editor wraps words as you type. Shift with the arrow keys marks text; "
                 "Shift+Del cuts it, Ctrl+Ins copies it, Shift+Ins pastes it back. Esc stores "
                 "the text and closes the editor."})}),
      Menu("Notes",
           {Doc("Shopping list", {"bread", "apples", "coffee beans", "light bulbs (E27, warm white)"}),
            Doc("Ideas",
                {"Keep one sub-menu per project and a document per topic inside it. Links let "
                 "the same note appear in two places without a copy."}),
            Menu("Projects",
                 {Doc("Garden shed", {"Measure the base: 2.4 m by 1.8 m.", "Order the timber in spring."}),
                  Doc("Bicycle repair", {"Rear brake pads are worn.", "Chain needs oil."})})}),
      Menu("Addresses",
           {Card("Corner bakery", {"Corner Bakery", "12 Mill Street", "Old Town", "", "555-0142", "Open 7-13"},
                 {"Ask for the rye loaf on Fridays."}),
            Card("Plumber", {"R. Ortiz", "4 Harbour Road", "", "", "555-0199", "Emergencies too"},
                 {"Fixed the kitchen tap last winter."})}),
      Menu("Programs",
           {Program("Show today's date", {"date"}),
            Program("List the files here", {"ls -l"}),
            Program("Free disk space", {"df -h ."})}),
      Link("Shopping list (a link)", "Shopping list"),
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zub_make_demo DEMO.ZUB\n");
    return 1;
  }
  unlink(argv[1]);
  BlockSelfTestOn = yes;
  InitFile(argv[1]);
  FillSubMenu(Header.RootObject, null_handle, DemoTree());
  CloseFile();
  return 0;
}

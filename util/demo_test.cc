// The demonstration data file the build makes from util/demo.txt: a sound
// file that shows every kind of item and has a note for every tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "store/testing_check.h"
#include "util/testing_util.h"

namespace {

using namespace testing_util;

std::string BuiltDemo() {
  const char* dir = std::getenv("ZUB_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/DEMO.ZUB";
}

// What the items under a sub-menu show: their kinds, how many links, and
// the names of the documents in "Try every tool".
struct DemoWalk {
  std::set<int> kinds;
  int links = 0;
  std::set<std::string> tool_notes;
};

void Walk(handle h, bool in_notes, DemoWalk* walk) {
  handle parent;
  for (const StoredEntry& e : MenuEntries(h, &parent)) {
    if (e.h.ob & 0x80) {
      walk->links++;
      continue;
    }
    ItemType type = TypeOf(e.h);
    walk->kinds.insert(type);
    if (in_notes && type == document) walk->tool_notes.insert(e.name);
    if (type == sub_menu) Walk(e.h, e.name == "Try every tool", walk);
  }
}

TEST(Demo, IsSoundAndShowsEveryKindOfItemAndEveryTool) {
  std::string built = BuiltDemo();
  ASSERT_TRUE(FileExists(built)) << built;
  EXPECT_EQ(ProblemsText(CheckDataFile(built.c_str())), ProblemsText({}));
  std::string dir = ScratchDir();
  std::string copy = dir + "/DEMO.ZUB";
  WriteBytes(copy, FileBytes(built));
  InitFile(copy.c_str());
  DemoWalk walk;
  Walk(Header.RootObject, false, &walk);
  EXPECT_EQ(Header.menu_height, 12) << "a new file's menu height";
  CloseFile();
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_EQ(walk.kinds, (std::set<int>{sub_menu, document, address, batch_file}));
  EXPECT_GE(walk.links, 1);
  // A note for each tool of the Tools pull-down, named as it offers them.
  for (const char* tool : {"Print", "Search", "Explode", "Program Edit", "Copy", "Move", "Link",
                           "Rename", "Delete something", "Export", "Import from files",
                           "Alphabetically sort", "Backup", "Options"})
    EXPECT_EQ(walk.tool_notes.count(tool), 1u) << tool;
}

}  // namespace

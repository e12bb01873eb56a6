// Tests of creating, deleting and running items on a real data file: the
// stored records after each operation, the whole-file checker, BATCH.BAT.
#include "shell/menu/items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/input.h"
#include "shell/help/help.h"
#include "shell/menu/menu.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

using enum response_type;

class ItemsTest : public ShellFileTest {
 protected:
  // A new sub-menu object with this parent, not listed anywhere yet.
  handle MakeSubMenu(handle parent) {
    mpointer m = NewMenu(parent);
    handle h = m->h;
    save_object(m);
    free_object(m);
    return h;
  }
  menu_node* Line(const char* text) {
    for (menu_node* p = menu_root; p; p = p->next)
      if (std::string(p->s) == text) return p;
    return nullptr;
  }
  std::string ReadFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ItemsTest, NewSubMenuIsStoredListedAndEntered) {
  handle root = this_menu;
  Script({kIns, "s", "Letters", kEnter});
  handle h;
  ASSERT_EQ(Menu(&h), re_ins);
  handle made = Construct(NewItemType);
  ASSERT_FALSE(IsNullHandle(made));
  // Inside the new, empty sub-menu, titled with its name.
  EXPECT_TRUE(SameHandle(this_menu, made));
  EXPECT_TRUE(SameHandle(back_pointer, root));
  EXPECT_EQ(EmptyMenu, yes);
  EXPECT_STREQ(MenuName, "Letters");
  // The root lists it; the new record is the 6-byte empty form.
  StoredMenu stored_root = ReadStoredMenu(root);
  ASSERT_EQ(stored_root.entries.size(), 1u);
  EXPECT_EQ(stored_root.entries[0], (StoredEntry{"Letters", made}));
  mpointer m = open_object(made);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(obj_size(m), 6u);
  free_object(m);
  EXPECT_EQ(Problems(), "");
  // Back: the cursor on the new item's line.
  ChDir(back_pointer);
  EXPECT_STREQ(menu_current->s, "Letters");
}

TEST_F(ItemsTest, NewSubMenuInsideAnExplodedOneGetsThatOneAsParent) {
  handle outer = MakeSubMenu(this_menu);
  AddEntry("Outer", outer);
  // Outer shown exploded: an inline entry one level deeper.
  menu_node* outer_line = Line("Outer");
  outer_line->status2 = static_cast<int8_t>(kExplodedMark);
  handle doc = MakeTextItem(document, {"x"});
  menu_node* inner = AddMenuEntry(outer_line, "Inner doc", doc, 0x0100);
  mpointer m = open_object(outer);
  LargeObject* L = LargeRewrite(m, 4 + 9 + 5 + 1);
  uint8_t head[4];
  PutHandle(head, this_menu);
  LargeWrite(L, head, 4);
  LargePuts("Inner doc\n", L);
  PutHandle(head, doc);
  LargeWrite(L, head, 4);
  LargePutc(0, L);
  LargeClose(L);
  // A new line before the inline entry, at its level.
  menu_current = inner;
  menu_node* line = AddMenuEntry(inner->last, "Deeper", null_handle, 0x0100);
  menu_current = line;
  handle made = Construct(sub_menu);
  ASSERT_FALSE(IsNullHandle(made));
  StoredMenu outer_stored = ReadStoredMenu(outer);
  ASSERT_EQ(outer_stored.entries.size(), 2u);
  EXPECT_EQ(outer_stored.entries[0], (StoredEntry{"Deeper", made}));
  EXPECT_TRUE(SameHandle(back_pointer, outer)) << "the new sub-menu's parent is the exploded one";
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, NewTextItemsAreStoredAndListed) {
  struct Case {
    const char* letter;
    ItemType kind;
  };
  const Case cases[] = {{"d", document}, {"a", address}, {"p", batch_file}};
  for (const Case& c : cases) {
    // The name, then the editor: a word typed into the new text, Esc.
    Script({kIns, c.letter, std::string("Item ") + c.letter, kEnter, "text", kEsc});
    handle h;
    ASSERT_EQ(Menu(&h), re_ins);
    handle made = Construct(NewItemType);
    ASSERT_FALSE(IsNullHandle(made)) << c.letter;
    mpointer m = open_object(made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(obj_type(m), c.kind);
    EXPECT_EQ(m->data[0], 0x08) << "the stored text's header";
    std::string stored(reinterpret_cast<const char*>(m->data), obj_size(m));
    EXPECT_NE(stored.find("text"), std::string::npos) << "what was typed is stored";
    free_object(m);
    EXPECT_TRUE(StoredAsListed());
  }
  EXPECT_EQ(ListedEntries().size(), 3u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, ConstructOfAnUnknownKindReportsAndMakesNothing) {
  Script({"x"});  // the report's message waits for a key
  EXPECT_TRUE(IsNullHandle(Construct(program)));
  EXPECT_TRUE(StoredAsListed());
}

TEST_F(ItemsTest, DeletingALinkRemovesOnlyTheLine) {
  handle a = MakeTextItem(document, {"a"});
  handle b = MakeTextItem(document, {"b"});
  AddEntry("A", a);
  AddEntry("Link to A", AsLink(a));
  AddEntry("B", b);
  menu_current = Line("Link to A");
  Destruct();
  EXPECT_TRUE(object_exists(a));
  EXPECT_EQ(ListedEntries(), (std::vector<StoredEntry>{{"A", a}, {"B", b}}));
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, DeletingADocumentDeletesItsObject) {
  std::vector<std::string> big(200, std::string(60, 'x'));  // a large object
  handle a = MakeTextItem(document, big);
  handle b = MakeTextItem(batch_file, {"echo"});
  AddEntry("A", a);
  AddEntry("B", b);
  menu_current = Line("A");
  Destruct();
  EXPECT_FALSE(object_exists(a));
  EXPECT_EQ(ListedEntries(), (std::vector<StoredEntry>{{"B", b}}));
  EXPECT_STREQ(menu_current->s, "B");
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, DeletingTheLastLinkOfAnExplodedMenuStoresThatMenu) {
  handle outer = MakeSubMenu(this_menu);
  handle doc = MakeTextItem(document, {"x"});
  AddEntry("Outer", outer);
  AddEntry("After", doc);
  // Outer exploded with one inline entry, a link, and stored so.
  menu_node* outer_line = Line("Outer");
  outer_line->status2 = static_cast<int8_t>(kExplodedMark);
  handle link = AsLink(doc);
  menu_node* inner = AddMenuEntry(outer_line, "Inner link", null_handle, 0x0100);
  menu_current = inner;
  SaveMenu(link);
  ASSERT_EQ(ReadStoredMenu(outer).entries.size(), 1u);
  // Deleting it leaves the cursor on a line of the menu in memory; the
  // exploded sub-menu must be the one stored.
  menu_current = inner;
  Destruct();
  EXPECT_EQ(ReadStoredMenu(outer).entries.size(), 0u);
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, NonEmptySubMenuLeaveItOrBringItsItemsHere) {
  handle root = this_menu;
  handle s = MakeSubMenu(root);
  handle before = MakeTextItem(document, {"b"});
  handle after = MakeTextItem(document, {"a"});
  AddEntry("Before", before);
  AddEntry("S", s);
  AddEntry("After", after);
  ChDir(s);
  handle x = MakeTextItem(document, {"x"});
  handle y = MakeSubMenu(s);
  AddEntry("X", x);
  AddEntry("Y", y);
  ChDir(back_pointer);
  ASSERT_STREQ(menu_current->s, "S");
  // Leave it: nothing changes.
  Script({"l"});
  Destruct();
  EXPECT_TRUE(object_exists(s));
  EXPECT_EQ(ListedEntries().size(), 3u);
  // Bring its items here: X and Y in its place, Y now under the root.
  menu_current = Line("S");
  Script({"b"});
  Destruct();
  EXPECT_FALSE(object_exists(s));
  EXPECT_EQ(ListedEntries(),
            (std::vector<StoredEntry>{{"Before", before}, {"X", x}, {"Y", y}, {"After", after}}));
  EXPECT_TRUE(StoredAsListed());
  EXPECT_TRUE(SameHandle(ReadStoredMenu(y).parent, root));
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, DeletingAnItemDeletedElsewhereOffersToRemoveTheEntry) {
  handle a = MakeTextItem(document, {"a"});
  AddEntry("Gone", a);
  AddEntry("Kept", MakeTextItem(document, {"k"}));
  delete_object(a);
  menu_current = Line("Gone");
  Script({"y"});
  Destruct();
  EXPECT_EQ(ListedEntries().size(), 1u);
  EXPECT_TRUE(StoredAsListed());
}

TEST_F(ItemsTest, SeparatorsAndFixedLinesAreNotDeleted) {
  AddEntry("A", MakeTextItem(document, {"a"}));
  std::vector<std::string> before = ListTexts();
  for (menu_node* p = menu_root; p; p = p->next) {
    if (p->status == line_item) continue;
    menu_current = p;
    Destruct();
    EXPECT_EQ(ListTexts(), before);
  }
}

TEST_F(ItemsTest, ExecuteEntersASubMenu) {
  handle s = MakeSubMenu(this_menu);
  AddEntry("S", s);
  Execute(AsLink(s));  // a link to it
  EXPECT_TRUE(SameHandle(this_menu, s));
}

TEST_F(ItemsTest, ExecuteOfAKindThatCannotRunReports) {
  mpointer m = make_new_object(setup_info, 8);
  handle odd = m->h;
  save_object(m);
  free_object(m);
  AddEntry("Odd", odd);
  Script({"x"});
  Execute(odd);
  EXPECT_EQ(WantsToRunBatch, no);
  EXPECT_TRUE(InputIdle()) << "the report waited for its key";
}

// ---- program items -------------------------------------------------------------

TEST_F(ItemsTest, ProgramLinesJoinWrappedLinesAndKeepLongOnes) {
  std::string long_line = "echo " + std::string(100, 'z');
  // A soft break stands for a blank, a word cut (a path longer than the
  // width) for none.
  handle p = MakeTextItem(batch_file, {"cd /tmp", "", "echo a\xff", "b c\xff", "d", long_line,
                                       "ls /usr/sh\x1f", "are/doc", "echo done"});
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadBatchLines(p, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"cd /tmp", "", "echo a b c d", long_line,
                                             "ls /usr/share/doc", "echo done"}));
  handle d = MakeTextItem(document, {"x"});
  EXPECT_FALSE(ReadBatchLines(d, &lines));
}

TEST_F(ItemsTest, ExecuteWritesTheBatchFileAndAsksToRunIt) {
  static char* args[] = {const_cast<char*>("ZUB1"), const_cast<char*>("/menu/opt/zub/zub"),
                         const_cast<char*>("DEMO"), nullptr};
  ::argc = 3;
  ::argv = args;
  handle tools = MakeSubMenu(this_menu);
  AddEntry("Tools", tools);
  ChDir(tools);
  MenuInstalled = yes;
  handle p = MakeTextItem(batch_file, {"cd /tmp", "", "echo done"});
  AddEntry("Other", MakeTextItem(document, {"x"}));
  AddEntry("Run", p);
  MoveToHandle(p);
  Execute(p);
  EXPECT_EQ(WantsToRunBatch, yes);
  std::string text = ReadFile("BATCH.BAT");
  // The item's lines, the empty one left out, after the change to the
  // user's home directory.
  EXPECT_NE(text.find("\ncd -- \"${HOME:-/}\" 2>/dev/null || cd /\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<<'ZUB_COMMANDS'\ncd /tmp\necho done\nZUB_COMMANDS\n"), std::string::npos)
      << text;
  // The restart names the sub-menu and the line the item was run from.
  char start[64];
  std::snprintf(start, sizeof start, "-start%u.%u,%u.%u", tools.block, tools.ob, p.block, p.ob);
  EXPECT_NE(text.find("\ncd -- '" + dir_ + "'\nexec '/opt/zub/zub' '" + start + "' 'DEMO'\n"),
            std::string::npos)
      << text;
}

TEST_F(ItemsTest, StartPlaceIsTheSubMenuAndLineWhileTheyExist) {
  handle root = this_menu;
  handle tools = MakeSubMenu(root);
  AddEntry("Tools", tools);
  handle first = MakeTextItem(document, {"x"});
  AddEntry("First", first);
  ChDir(tools);
  AddEntry("One", MakeTextItem(document, {"1"}));
  handle run = MakeTextItem(batch_file, {"echo"});
  AddEntry("Run", run);
  struct Case {
    const char* what;
    handle menu, item;
    handle in;         // the sub-menu the shell starts in
    const char* line;  // the line the bar is on
    const char* title;
  };
  const Case cases[] = {
      {"a sub-menu and its line", tools, run, tools, "Run", "Tools"},
      {"the root and its line", root, first, root, "First", ""},
      {"a line that has gone", tools, {31, 1}, tools, "One", "Tools"},
      {"no sub-menu at all", first, run, root, nullptr, ""},
      {"a handle beyond the file", {3, 999}, run, root, nullptr, ""},
  };
  for (const Case& c : cases) {
    MenuNameTemp[0] = 0;
    ChDir(root);
    const char* root_line = menu_current->s;
    StartAtMenu = c.menu;
    StartAtItem = c.item;
    GoToStartPlace();
    EXPECT_TRUE(SameHandle(this_menu, c.in)) << c.what;
    EXPECT_STREQ(menu_current->s, c.line ? c.line : root_line) << c.what;
    EXPECT_STREQ(MenuName, c.title) << c.what;
  }
  StartAtMenu = StartAtItem = null_handle;
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemsTest, UnwritableBatchFileIsReportedAndNothingRuns) {
  ASSERT_EQ(mkdir("BATCH.BAT", 0755), 0);  // a directory stands in the way
  MenuInstalled = yes;
  handle p = MakeTextItem(batch_file, {"echo"});
  StartRecordingScreens();
  Script({"x"});
  ExecuteBatch(p);
  EXPECT_EQ(WantsToRunBatch, no);
  EXPECT_TRUE(WasShown(kBatchWriteFailed));
}

TEST_F(ItemsTest, EditBatchOnAnythingButAProgramSaysSo) {
  handle d = MakeTextItem(document, {"x"});
  StartRecordingScreens();
  Script({"x"});
  EditBatch(d);
  EXPECT_TRUE(WasShown("F6 is only used for editing programs,"));
  EXPECT_TRUE(WasShown("and this item is not a program."));
  Script({"x"});
  EditBatch(null_handle);
  EXPECT_TRUE(InputIdle());
}

}  // namespace

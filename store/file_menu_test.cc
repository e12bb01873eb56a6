// Tests of the item tree on disk: the stored sub-menu record byte for byte,
// entering sub-menus, the fixed lines and the cursor, adding and removing
// lines, saving into exploded sub-menus at any depth, bringing children up,
// and damaged records.
#include "store/file_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "store/disk.h"
#include "store/file_items.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

using Entry = std::pair<std::string, handle>;

// The bytes of a stored sub-menu record.
std::vector<uint8_t> Record(handle parent, const std::vector<Entry>& entries) {
  // The vector starts with the 4 back-pointer bytes; each entry then adds its name plus 5 bytes,
  // and a single 0 closes it. With Letters and Budget that gives 4 + 12 + 11 + 1 = 28 bytes.
  std::vector<uint8_t> r(4);
  PutHandle(r.data(), parent);
  for (const Entry& e : entries) {
    r.insert(r.end(), e.first.begin(), e.first.end());
    r.push_back(0x0A);
    uint8_t h[4];
    PutHandle(h, e.second);
    r.insert(r.end(), h, h + 4);
  }
  r.push_back(0);
  return r;
}

// The list as text: one line per node, "status level text", a '*' after
// the level for an exploded line.
std::string Dump() {
  std::string out;
  for (menu_node* p = menu_root; p; p = p->next) {
    // std::to_string turns the int8_t status into a number; streamed as a char it would be an
    // unprintable byte.
    out += std::to_string(p->status) + " " + std::to_string(MenuLevel(p)) +
           (MenuExploded(p) ? "*" : "") + " " + p->s + "\n";
  }
  return out;
}

// Whether the links of the list agree in both directions.
bool ListIsConsistent() {
  // Starting from null also demands that the first line has no predecessor, so a stale last
  // pointer in menu_root fails the check too.
  menu_node* before = nullptr;
  for (menu_node* p = menu_root; p; p = p->next) {
    if (p->last != before) return false;
    before = p;
  }
  return true;
}

// The first match from the top wins, so a test that looks a line up by name needs that name to be
// unique in the list, inline lines included.
menu_node* LineNamed(const char* name) {
  for (menu_node* p = menu_root; p; p = p->next)
    if (std::strcmp(p->s, name) == 0) return p;
  return nullptr;
}

// The search goes by status, not text. Callers follow the result's last and next pointers at once,
// so a list with its fixed lines must be in memory.
menu_node* InsertLine() {
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_insert) return p;
  return nullptr;
}

// The list of a root sub-menu without entries.
const char* const kEmptyRoot =
    "3 0 ESC = Leave Zub\n"
    "1 0 \n"
    "1 0 \n"
    "4 0 INS  = Insert an item\n"
    "5 0 F1/2 = Help or Tools\n";

// The module keeps its list, cursor and handles in globals, so the fixture clears them around
// every test. The helpers change the tree through the same calls in the same order as the
// navigator: insert a line, make it current, create the object, then SaveMenu.
class FileMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    FreeMenuList();
    // A handle such as 1.0 means something in every file. Left over from the previous test,
    // ComingFrom could match a line of the new file and decide where the cursor lands.
    this_menu = back_pointer = ComingFrom = null_handle;
    MenuNameTemp[0] = 0;
    name_ = ScratchFileName("menu");
  }
  void TearDown() override {
    // A negative Data means that no file is open, so there is nothing to check or close. The check
    // looks at the open store and therefore comes before CloseFile.
    if (Data >= 0) {
      // Whatever the test did, the file keeps the shape of a data file.
      EXPECT_EQ(ProblemsText(CheckOpenStore()), "");
      CloseFile();
    }
    FreeMenuList();
    unlink(name_.c_str());
  }

  // InitFile answers yes only when it created the file, so a file left behind under the same name
  // fails here instead of passing its old contents to the test.
  void StartNewFile() { ASSERT_EQ(InitFile(name_.c_str()), yes); }

  std::vector<uint8_t> Flushed() {
    // Changed blocks may still be in memory. Without the flush, the bytes read by file name could
    // be older than what the test has just saved.
    FlushBuffer();
    return ReadFileBytes(name_);
  }

  // The whole stream of object h (its content up to and with the first 0
  // after the entries), read through the stream functions.
  std::vector<uint8_t> Stored(handle h) {
    LargeObject* L = LargeOpen(open_object(h));
    // LargeSize is the capacity, not the length of the record. For a sub-menu kept in components
    // the vector is longer than the record, so callers compare only the leading bytes or just the
    // parent handle.
    std::vector<uint8_t> bytes(LargeSize(L));
    LargeRead(L, bytes.data(), static_cast<unsigned>(bytes.size()));
    LargeClose(L);
    return bytes;
  }

  // The data bytes of object h as they are in the file.
  std::vector<uint8_t> OnDisk(handle h) { return ReadStoredRecord(Flushed(), h).data; }

  // Inserts a new line as the navigator does: after `after` (default: the
  // last item of the sub-menu in memory), at `level`, and makes it current.
  menu_node* NewLine(const char* name, menu_node* after = nullptr, int level = 0) {
    // Two steps back from the insert line pass the closing separator and reach the last item, or
    // the upper separator when the sub-menu is empty. If the last item is exploded, this is its
    // last inline line.
    if (!after) after = InsertLine()->last->last;
    // The level goes into the high byte and the status into the low one: level 2 gives 0x0200, an
    // item line (status 0) without the exploded mark. The handle stays null until SaveMenu fills
    // it in.
    menu_node* p = AddMenuEntry(after, name, null_handle, static_cast<uint16_t>(level << 8));
    // SaveMenu gives its handle to menu_current and derives from it which sub-menu to store, so
    // the new line has to be current before any save.
    menu_current = p;
    return p;
  }

  // A new empty sub-menu on a new line, stored as Construct stores it (but
  // not entered).
  handle AddSubMenu(const char* name, menu_node* after = nullptr, int level = 0) {
    NewLine(name, after, level);
    // The line must exist and be current by now, because UpdateSaveMenu finds the parent from its
    // level. For a line among exploded entries the parent is the exploded sub-menu, not this_menu.
    mpointer m = NewMenu(UpdateSaveMenu());
    // The handle is copied while m is still held, since m may not be read after free_object.
    handle h = m->h;
    SaveMenu(h);
    save_object(m);
    free_object(m);
    return h;
  }

  // A new document holding text on a new line.
  handle AddDocument(const char* name, const std::string& text, menu_node* after = nullptr,
                     int level = 0) {
    NewLine(name, after, level);
    // The 4 bytes beyond the text leave room for the document header and the closing 0 written
    // below.
    LargeObject* L = LargeCreate(document, static_cast<unsigned>(text.size() + 4));
    DocHeader dh{0, 60};
    LargePutHeader(L, &dh);
    LargePuts(text.c_str(), L);
    LargePutc(0, L);
    LargeClose(L);
    // LastHandle names the object created last. It is taken before SaveMenu, which can create
    // objects itself when a sub-menu grows into components.
    handle h = LastHandle;
    SaveMenu(h);
    return h;
  }

  // Shows the entries of sub-menu line `here` inline, one level deeper, as
  // exploding does.
  void ExplodeByHand(menu_node* here) {
    LargeObject* L = LargeOpen(open_object(here->h));
    uint8_t bytes[4];
    // The back pointer comes first in the record and is passed over, so that the next byte read
    // begins the first entry's name.
    LargeRead(L, bytes, 4);
    // Each entry is inserted after the one before it, which keeps the stored order; inserting
    // after here every time would reverse it.
    menu_node* last = here;
    char name[kMaxEntryName + 1];
    for (;;) {
      ReadEntryName(name, L);
      if (!name[0]) break;
      LargeRead(L, bytes, 4);
      last = AddMenuEntry(last, name, GetHandle(bytes),
                          static_cast<uint16_t>((MenuLevel(here) + 1) << 8));
    }
    LargeClose(L);
    // The mark is joined to the level, not stored in its place. Level 1 becomes 0x81, held as -127
    // in the signed byte, and MenuLevel still masks it back to 1. Without the mark, the lines
    // below would have no exploded owner to be saved into.
    here->status2 = static_cast<int8_t>(here->status2 | kExplodedMark);
  }

  std::string name_;
};

TEST_F(FileMenuTest, NewFileGetsItsRootSubMenuAsObjectOneOfBlockZero) {
  StartNewFile();
  std::vector<uint8_t> file = Flushed();
  ASSERT_EQ(file.size(), kBlockSize);
  EXPECT_EQ(StoredWord(file, 0, kTableOffset + 2), 4064 - 10) << "oboff[1]: a home record";
  StoredRecord root = ReadStoredRecord(file, {1, 0});
  ASSERT_TRUE(root.found);
  EXPECT_EQ(root.type, sub_menu);
  EXPECT_EQ(root.flag, 0);
  EXPECT_EQ(root.data, std::vector<uint8_t>(6, 0));
  HeaderStruct header = ReadStoredHeader(file);
  EXPECT_EQ(header.RootObject.ob, 1);
  EXPECT_EQ(header.RootObject.block, 0);

  EXPECT_EQ(Dump(), kEmptyRoot);
  EXPECT_EQ(menu_current, InsertLine());
  // The rows count from 0: the Esc line, two separators with nothing between them, then the insert
  // line on row 3.
  EXPECT_EQ(menu_y, 3);
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_EQ(EmptyMenu, yes);
  EXPECT_TRUE(SameHandle(this_menu, {1, 0}));
  EXPECT_TRUE(IsNullHandle(back_pointer));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, ReopeningAFileEntersItsRoot) {
  StartNewFile();
  AddDocument("Notes", "hello\n");
  CloseFile();
  this_menu = null_handle;
  ASSERT_EQ(InitFile(name_.c_str()), no);
  EXPECT_EQ(Dump(),
            "3 0 ESC = Leave Zub\n"
            "1 0 \n"
            "0 0 Notes\n"
            "1 0 \n"
            "4 0 INS  = Insert an item\n"
            "5 0 F1/2 = Help or Tools\n");
  EXPECT_EQ(menu_current, LineNamed("Notes"));
  EXPECT_EQ(menu_y, 2);
  EXPECT_EQ(EmptyMenu, no);
}

// A new file whose first write did not finish after block 0: the root is
// made again, empty, with a report, and stays in memory until the user's
// first change, which stores the root and the change.  The root keeps its
// handle: the first item never takes its place.
TEST_F(FileMenuTest, AFileWithoutItsRootGetsAnEmptyRootStoredWithTheFirstChange) {
  ASSERT_EQ(InitDisk(name_.c_str()), yes);  // block 0 only, no root sub-menu
  CloseDisk();
  std::vector<uint8_t> before = ReadFileBytes(name_);
  ASSERT_EQ(InitFile(name_.c_str()), no);
  ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
  EXPECT_EQ(g_reports[0].number, 1042);
  EXPECT_EQ(Dump(), kEmptyRoot);
  EXPECT_TRUE(SameHandle(this_menu, handle{1, 0}));
  EXPECT_EQ(Flushed(), before) << "opening alone writes nothing";
  CloseFile();
  EXPECT_EQ(ReadFileBytes(name_), before) << "nor does closing";

  // This drops the report from the first opening, so the second half starts with an empty list of
  // reports.
  ResetTestServices();
  ASSERT_EQ(InitFile(name_.c_str()), no);
  // The object is created while the root exists only in memory. If the root's slot were not held
  // for it, this document could be given handle 1.0 and Header.RootObject would name a document.
  mpointer doc = make_new_object(document, 10);
  handle made = doc->h;
  save_object(doc);
  free_object(doc);
  NewLine("New");
  SaveMenu(made);
  EXPECT_FALSE(SameHandle(made, handle{1, 0}));
  CloseFile();
  std::vector<uint8_t> after = ReadFileBytes(name_);
  EXPECT_TRUE(SameHandle(ReadStoredHeader(after).RootObject, handle{1, 0}));
  StoredRecord root = ReadStoredRecord(after, handle{1, 0});
  ASSERT_TRUE(root.found);
  EXPECT_EQ(root.type, sub_menu);
  EXPECT_EQ(CheckDataFile(name_.c_str()).size(), 0u) << ProblemsText(CheckDataFile(name_.c_str()));
}

TEST_F(FileMenuTest, StoredRecordMatchesTheWorkedExampleByteForByte) {
  StartNewFile();
  // A sub-menu whose parent is 1.1 (slot 1, block 1), entered by hand.
  mpointer m = NewMenu({1, 1});
  // ChDirO takes m over, so the handle is copied first and m is neither used nor freed afterwards.
  // The parent 1.1 need not exist: the test only compares its bytes.
  handle h = m->h;
  save_object(m);
  ChDirO(m);
  EXPECT_EQ(std::string(menu_root->s), "ESC = Back to previous screen");
  NewLine("Letters");
  SaveMenu({3, 2});
  NewLine("Budget");
  SaveMenu({0x87, 5});  // a link to slot 7 of block 5

  // Handles are stored low byte first, ob before block, so {3, 2} becomes 03 00 02 00. In 0x87 the
  // link flag 0x80 is joined to slot 7 and is stored with it.
  const std::vector<uint8_t> expected = {
      0x01, 0x00, 0x01, 0x00, 'L', 'e', 't', 't', 'e', 'r', 's', 0x0A, 0x03, 0x00,
      0x02, 0x00, 'B', 'u', 'd', 'g', 'e', 't', 0x0A, 0x87, 0x00, 0x05, 0x00, 0x00};
  ASSERT_EQ(expected.size(), 28u);
  EXPECT_EQ(OnDisk(h), expected);

  // Read back, the link flag stays in the line's handle.
  ChDir(h);
  menu_node* budget = LineNamed("Budget");
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->h.ob, 0x87);
  EXPECT_EQ(budget->h.block, 5);
  EXPECT_TRUE(SameHandle(back_pointer, {1, 1}));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, EnteringPutsTheCursorOnTheFirstItemAndGoingBackOnTheSubMenu) {
  StartNewFile();
  AddDocument("Alpha", "a\n");
  handle sub = AddSubMenu("Projects");
  AddDocument("Zeta", "z\n");
  handle inner = AddSubMenu("Inner", nullptr, 0);

  ChDir(sub);
  EXPECT_TRUE(SameHandle(back_pointer, {1, 0}));
  EXPECT_EQ(std::string(menu_root->s), "ESC = Back to previous screen");
  EXPECT_EQ(menu_current, InsertLine()) << "an empty sub-menu: the insert line";
  AddDocument("Plan", "p\n");
  AddDocument("Budget", "b\n");
  // The sub-menu is entered again from itself. No line of it carries its own handle, so there is
  // nothing to go back to and the cursor falls on the first item.
  ChDir(sub);
  EXPECT_EQ(menu_current, LineNamed("Plan")) << "entering: the first item";
  EXPECT_EQ(menu_y, 2);

  ChDir(back_pointer);  // Esc
  EXPECT_EQ(menu_current, LineNamed("Projects")) << "back: the sub-menu just left";
  EXPECT_EQ(menu_top, menu_root) << "the window still starts at the top";
  // Esc line on row 0, separator on 1, Alpha on 2, Projects on 3.
  EXPECT_EQ(menu_y, 3);
  ChDir(inner);
  ChDir(back_pointer);
  EXPECT_EQ(menu_current, LineNamed("Inner"));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, GoingBackToALongParentKeepsTheCursorInTheWindow) {
  StartNewFile();
  handle last = null_handle;
  for (int k = 0; k < 30; k++) {
    std::string name = "Item " + std::to_string(k);
    last = AddSubMenu(name.c_str());
  }
  ChDir(last);
  ChDir(back_pointer);
  EXPECT_EQ(menu_current, LineNamed("Item 29"));
  EXPECT_EQ(menu_y, 3) << "a line that would fall below the window goes to row 3";
  int rows = 0;
  // Counting from menu_top proves that the window really starts three lines above the cursor;
  // menu_y alone could be 3 while menu_top pointed elsewhere.
  for (menu_node* p = menu_top; p != menu_current; p = p->next) rows++;
  EXPECT_EQ(rows, menu_y);
}

TEST_F(FileMenuTest, EnteringRebuildsTheNeighbourhood) {
  StartNewFile();
  handle sub = AddSubMenu("Sub");
  ChDir(sub);
  handle a = AddDocument("A", "a\n");
  NewLine("Far");
  SaveMenu({2, 7});  // an item whose object lives in block 7
  Nearby[0] = 1;     // as if the user had been working near block 1
  ChDir(sub);
  // The expected order is the block of the sub-menu read, the block that was first before (1),
  // then the blocks of its items in stored order, with kNoBlock after them.
  EXPECT_EQ(Nearby[0], sub.block) << "the sub-menu just read";
  EXPECT_EQ(Nearby[1], 1) << "the block preferred before";
  EXPECT_EQ(Nearby[2], a.block);
  EXPECT_EQ(Nearby[3], 7);
  EXPECT_EQ(Nearby[4], kNoBlock);
  EXPECT_EQ(Nearby[19], kNoBlock);
}

TEST_F(FileMenuTest, AddingAfterTheClosingSeparatorLandsBeforeIt) {
  StartNewFile();
  AddDocument("First", "1\n");
  menu_node* closing = InsertLine()->last;
  // Inserting after the closing separator is what happens when the cursor stands on it. The item
  // is moved in front, so the items stay together between the two separators.
  menu_node* p = AddMenuEntry(closing, "Late", null_handle, 0);
  EXPECT_EQ(p->next, closing) << "an item never lands between the separator and the insert line";
  // A non-item line may go there.
  menu_node* q = AddMenuEntry(closing, "note", null_handle, line_dead);
  EXPECT_EQ(q->last, closing);
  EXPECT_TRUE(ListIsConsistent());
  // Lines of status below 2 can be removed, so a dead line goes the same way as an item.
  DeleteMenuEntry(q);
  DeleteMenuEntry(p);
}

TEST_F(FileMenuTest, AddMenuEntrySplitsStatusIntoStatusAndStatus2) {
  StartNewFile();
  // In 0x8301 the low byte 01 is line_dead; the high byte 83 is the exploded mark 80 plus level 3.
  menu_node* p = AddMenuEntry(menu_root->next, "x", {2, 3}, 0x8301);
  EXPECT_EQ(p->status, 1);
  EXPECT_EQ(MenuLevel(p), 3);
  EXPECT_TRUE(MenuExploded(p));
  EXPECT_EQ(p->h.ob, 2);
  EXPECT_EQ(p->h.block, 3);
  DeleteMenuEntry(p);
}

TEST_F(FileMenuTest, InsertingAmongExplodedEntriesSavesTheExplodedSubMenu) {
  StartNewFile();
  handle outer = AddSubMenu("Outer");
  AddDocument("After", "x\n");
  ChDir(outer);
  handle inner = AddSubMenu("Inner");
  handle o2 = AddDocument("O2", "o\n");
  ChDir(inner);
  handle i1 = AddDocument("I1", "i\n");
  ChDir({1, 0});
  const std::vector<uint8_t> root_before = OnDisk({1, 0});

  // Outer exploded, and Inner exploded inside it.
  ExplodeByHand(LineNamed("Outer"));
  ExplodeByHand(LineNamed("Inner"));
  EXPECT_EQ(Dump(),
            "3 0 ESC = Leave Zub\n"
            "1 0 \n"
            "0 0* Outer\n"
            "0 1* Inner\n"
            "0 2 I1\n"
            "0 1 O2\n"
            "0 0 After\n"
            "1 0 \n"
            "4 0 INS  = Insert an item\n"
            "5 0 F1/2 = Help or Tools\n");

  // Level 1, among Outer's entries: Outer is stored, its parent the root.
  NewLine("O1.5", LineNamed("I1"), 1);
  SaveMenu({9, 9});
  EXPECT_EQ(ExplodedMenu, LineNamed("Outer"));
  EXPECT_EQ(OnDisk(outer), Record({1, 0}, {{"Inner", inner}, {"O1.5", {9, 9}}, {"O2", o2}}));

  // Level 2, inside Inner: Inner is stored, its parent the exploded Outer.
  NewLine("I2", LineNamed("I1"), 2);
  SaveMenu({8, 8});
  EXPECT_EQ(ExplodedMenu, LineNamed("Inner"));
  EXPECT_EQ(OnDisk(inner), Record(outer, {{"I1", i1}, {"I2", {8, 8}}}));

  // Removing an inline entry: the owner found first, then stored.
  menu_current = LineNamed("O1.5");
  DeleteMenuEntry(menu_current);
  UpdateSaveMenu();
  SaveMenu(null_handle);
  EXPECT_EQ(OnDisk(outer), Record({1, 0}, {{"Inner", inner}, {"O2", o2}}));

  // The sub-menu in memory never got the inline lines.
  EXPECT_EQ(OnDisk({1, 0}), root_before);
  EXPECT_TRUE(ListIsConsistent());
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, SavingWithADocumentPreviewWritesEveryEntry) {
  StartNewFile();
  handle a = AddDocument("Doc", "one\ntwo\n");
  handle b = AddDocument("Next", "n\n");
  // The document's preview lines, as exploding shows them.
  menu_node* doc = LineNamed("Doc");
  // The value 0x0101 is a dead line at level 1. Saving has to skip such lines and carry on after
  // them; stopping at the first would lose Next and Last from the record.
  menu_node* p1 = AddMenuEntry(doc, "one", null_handle, (1 << 8) | line_dead);
  AddMenuEntry(p1, "two", null_handle, (1 << 8) | line_dead);
  doc->status2 = static_cast<int8_t>(doc->status2 | kExplodedMark);
  handle c = AddDocument("Last", "l\n");
  EXPECT_EQ(OnDisk({1, 0}), Record(null_handle, {{"Doc", a}, {"Next", b}, {"Last", c}}));
}

TEST_F(FileMenuTest, DeletingAnExplodedItemRemovesItsInlineLines) {
  StartNewFile();
  handle outer = AddSubMenu("Outer");
  AddDocument("Keep", "k\n");
  ChDir(outer);
  handle inner = AddSubMenu("Inner");
  AddDocument("X", "x\n");
  ChDir(inner);
  AddDocument("Y", "y\n");
  ChDir({1, 0});
  ExplodeByHand(LineNamed("Outer"));
  ExplodeByHand(LineNamed("Inner"));

  menu_current = LineNamed("Outer");
  DeleteMenuEntry(menu_current);
  EXPECT_EQ(Dump(),
            "3 0 ESC = Leave Zub\n"
            "1 0 \n"
            "0 0 Keep\n"
            "1 0 \n"
            "4 0 INS  = Insert an item\n"
            "5 0 F1/2 = Help or Tools\n");
  EXPECT_EQ(menu_current, LineNamed("Keep")) << "the cursor goes to the next line";
  EXPECT_TRUE(ListIsConsistent());
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, RemovingAFixedLineIsReportedAndChangesNothing) {
  StartNewFile();
  std::string before = Dump();
  // The three lines have status 3, 4 and 5. Each removal is refused, so the pointers gathered
  // before the loop stay valid throughout. The separators are left out because they may be
  // removed.
  for (menu_node* p : {menu_root, InsertLine(), InsertLine()->next}) {
    ResetTestServices();
    DeleteMenuEntry(p);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].module, "FILE");
    EXPECT_EQ(g_reports[0].number, 1150);
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(FileMenuTest, DeleteMenuHandleRemovesEveryLineOfThatObjectLinksIncluded) {
  StartNewFile();
  handle doc = AddDocument("Doc", "d\n");
  handle other = AddDocument("Other", "o\n");
  NewLine("Link to doc");
  SaveMenu(AsLink(doc));
  menu_current = LineNamed("Doc");
  DeleteMenuHandle(doc);
  UpdateSaveMenu();
  SaveMenu(null_handle);
  EXPECT_EQ(OnDisk({1, 0}), Record(null_handle, {{"Other", other}}));
  EXPECT_EQ(menu_current, LineNamed("Other"));
  EXPECT_EQ(object_exists(doc), yes) << "only lines go; the object stays";
}

// What names a sub-menu: the root and a sub-menu made in it; not a
// document, nor a sub-menu's link, nor the null handle, nor a slot or a
// block that holds no object.
TEST_F(FileMenuTest, IsSubMenuOnlyForAnExistingSubMenu) {
  StartNewFile();
  handle sub = AddSubMenu("Sub");
  handle doc = AddDocument("Doc", "d\n");
  struct {
    const char* what;
    handle h;
    bool sub_menu;
  } cases[] = {
      {"the root", Header.RootObject, true},
      {"a sub-menu", sub, true},
      {"a document", doc, false},
      {"a link to the sub-menu", AsLink(sub), false},
      {"the null handle", null_handle, false},
      {"an empty slot", {sub.block, static_cast<uint16_t>(sub.ob + 20)}, false},
      {"a block past the file", {60000, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSubMenu(c.h), c.sub_menu) << c.what;
}

TEST_F(FileMenuTest, AbortMenuInsertTakesBackOnlyAnUnnamedLine) {
  StartNewFile();
  handle a = AddDocument("A", "a\n");
  std::string before = Dump();
  NewLine("Pending", LineNamed("A"));
  // The window is made to start on the pending line, so that menu_top, like menu_current, must be
  // moved before the line is freed.
  menu_top = menu_current;
  AbortMenuInsert();
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(menu_current, InsertLine()->last);
  EXPECT_EQ(menu_top, menu_current);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();

  menu_current = LineNamed("A");
  // A null handle is what marks a line as pending, not its text. This line has an object, so
  // taking it back is refused with a report.
  AbortMenuInsert();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].number, 1160);
  EXPECT_EQ(Dump(), before) << "a line with a handle stays";
  EXPECT_EQ(OnDisk({1, 0}), Record(null_handle, {{"A", a}}));
}

TEST_F(FileMenuTest, ALargeSubMenuIsStoredAcrossComponentsAndShrinksBack) {
  StartNewFile();
  handle sub = AddSubMenu("Many");
  ChDir(sub);
  std::vector<Entry> entries;
  for (int k = 0; k < 150; k++) {
    std::string name = "Entry number " + std::to_string(k) + " with a longer name";
    NewLine(name.c_str());
    // The slot stays below 0x80, so no entry looks like a link, and the block is at least 1, so no
    // handle is 0.0, which SaveMenu would take as no handle given.
    handle h = {static_cast<uint16_t>(k % 32), static_cast<uint16_t>(k + 1)};
    SaveMenu(h);
    entries.push_back({name, h});
  }
  std::vector<uint8_t> expected = Record({1, 0}, entries);
  // The 150 entries need 5895 bytes, more than one component of 4080 holds. Two components are
  // used, so Stored returns 8160 bytes.
  ASSERT_GT(expected.size(), 4080u);
  StoredRecord table = ReadStoredRecord(Flushed(), sub);
  EXPECT_TRUE(table.flag & kLargeFlag);
  std::vector<uint8_t> stored = Stored(sub);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored.begin()));
  EXPECT_EQ(stored.size(), (expected.size() + 4079) / 4080 * 4080) << "the capacity is exact";

  ChDir(sub);
  int items = 0;
  for (menu_node* p = menu_root; p; p = p->next) items += p->status == line_item;
  EXPECT_EQ(items, 150);

  // Back below one block: a small object again, under the same handle.
  for (int k = 149; k >= 5; k--) {
    // Only the number of rounds comes from k. Each round removes the last item and the cursor then
    // moves to the closing separator at level 0, which still belongs to this sub-menu. Five
    // entries remain, a record of 195 bytes.
    menu_current = InsertLine()->last->last;
    DeleteMenuEntry(menu_current);
    UpdateSaveMenu();
    SaveMenu(null_handle);
  }
  StoredRecord small = ReadStoredRecord(Flushed(), sub);
  EXPECT_FALSE(small.flag & kLargeFlag);
  EXPECT_EQ(small.data, Record({1, 0}, std::vector<Entry>(entries.begin(), entries.begin() + 5)));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, ANameThatCannotBeReadBackIsStoredReadably) {
  StartNewFile();
  NewLine("");
  SaveMenu({4, 4});
  std::string long_name(100, 'n');
  NewLine(long_name.c_str());
  SaveMenu({5, 5});
  NewLine("After");
  SaveMenu({6, 6});
  // An empty name would end the list when read, so it is stored as one space. The long name is cut
  // to kMaxEntryName, and the entry after it shows that both handles stayed in their places.
  EXPECT_EQ(OnDisk({1, 0}), Record(null_handle, {{" ", {4, 4}},
                                                 {std::string(79, 'n'), {5, 5}},
                                                 {"After", {6, 6}}}));
}

// A stored record written by other means, and what entering it shows.
struct DamagedRecordCase {
  // It becomes part of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<uint8_t> record;
  std::string items;  // the item lines shown, "name=block.ob;"
};

class FileMenuRecordTest : public FileMenuTest,
                           public ::testing::WithParamInterface<DamagedRecordCase> {};

TEST_P(FileMenuRecordTest, EnteringAnOddRecordShowsWhatCanBeRead) {
  StartNewFile();
  handle sub = AddSubMenu("Odd");
  const DamagedRecordCase& c = GetParam();
  mpointer m = open_object(sub);
  // resize_object may return a different pointer, so its result replaces m. The object gets
  // exactly the size of the test record, so a record without a closing 0 really ends at the end of
  // the object.
  m = resize_object(m, static_cast<unsigned>(c.record.size()));
  std::memcpy(m->data, c.record.data(), c.record.size());
  save_object(m);
  free_object(m);
  ChDir(sub);
  std::string shown;
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item)
      shown += std::string(p->s) + "=" + std::to_string(p->h.block) + "." +
               std::to_string(p->h.ob) + ";";
  EXPECT_EQ(shown, c.items);
  EXPECT_TRUE(InsertLine() != nullptr) << "the fixed lines are there";
  EXPECT_TRUE(ListIsConsistent());
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A lone 0x0A is an empty name, so B after it is not shown. An entry with 2 of its 4 handle bytes
// is dropped. Of 120 letters 79 are kept and 41 passed over, so the handle 4.3 and the entry B are
// still read from their places.
INSTANTIATE_TEST_SUITE_P(
    Records, FileMenuRecordTest,
    ::testing::Values(
        DamagedRecordCase{"empty_name_ends_the_list",
                          {1, 0, 0, 0, 'A', 0x0A, 1, 0, 2, 0, 0x0A, 3, 0, 4, 0, 'B', 0x0A,
                           1, 0, 2, 0, 0},
                          "A=2.1;"},
        DamagedRecordCase{"cut_inside_a_handle", {1, 0, 0, 0, 'A', 0x0A, 1, 0, 2, 0, 'B', 0x0A, 7, 0},
                          "A=2.1;"},
        DamagedRecordCase{"no_closing_zero", {1, 0, 0, 0, 'A', 0x0A, 1, 0, 2, 0}, "A=2.1;"},
        DamagedRecordCase{
            "name_longer_than_a_line",
            Concat({{1, 0, 0, 0},
                    std::vector<uint8_t>(120, 'L'),
                    {0x0A, 3, 0, 4, 0, 'B', 0x0A, 5, 0, 6, 0, 0}}),
            std::string(79, 'L') + "=4.3;B=6.5;"}),
    [](const ::testing::TestParamInfo<DamagedRecordCase>& info) { return info.param.name; });

TEST_F(FileMenuTest, EnteringSomethingThatIsNoSubMenuIsReportedAndChangesNothing) {
  StartNewFile();
  handle doc = AddDocument("Doc", "text\n");
  std::string before = Dump();
  handle where = this_menu;
  // The document exists but is of the wrong kind (1041); the other three handles name no object
  // (1040). Handles are written slot first, so {0, 700} means block 700.
  const struct {
    handle h;
    int check;
  } cases[] = {{doc, 1041}, {{3, 0}, 1040}, {{0, 700}, 1040}, {{40, 0}, 1040}};
  for (const auto& c : cases) {
    ResetTestServices();
    ChDir(c.h);
    ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
    EXPECT_EQ(g_reports[0].number, c.check);
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(SameHandle(this_menu, where));
  }
  EXPECT_EQ(ReadStoredRecord(Flushed(), doc).type, document);
}

TEST_F(FileMenuTest, SavingIntoSomethingThatIsNoSubMenuIsRefused) {
  StartNewFile();
  handle doc = AddDocument("Doc", "text\n");
  std::vector<uint8_t> doc_before = OnDisk(doc);
  this_menu = doc;  // a damaged state: the list claims to be the document
  ResetTestServices();
  SaveMenu(null_handle);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].number, 1070);
  EXPECT_EQ(OnDisk(doc), doc_before);
}

TEST_F(FileMenuTest, EnteringAPickedItemTellsTheTools) {
  StartNewFile();
  handle sub = AddSubMenu("Sub");
  // Opening the file has already entered the root, so the record is emptied to count only the two
  // changes below.
  g_entered.clear();
  ChDir(sub);
  ChDir(back_pointer);
  const std::vector<handle>& entered = g_entered;
  ASSERT_EQ(entered.size(), 2u);
  EXPECT_TRUE(SameHandle(entered[0], sub));
  EXPECT_TRUE(SameHandle(entered[1], {1, 0}));
}

TEST_F(FileMenuTest, BringChildrenHerePutsTheEntriesInPlaceWithNewParents) {
  StartNewFile();
  handle keep = AddDocument("Keep", "k\n");
  handle box = AddSubMenu("Box");
  handle tail = AddDocument("Tail", "t\n");
  ChDir(box);
  handle letters = AddDocument("Letters", "l\n");
  handle child = AddSubMenu("Child");
  NewLine("Link");
  handle link = AsLink(keep);
  SaveMenu(link);
  ChDir(child);
  handle grandchild = AddSubMenu("Grandchild");
  ChDir({1, 0});

  // What deleting Box with "Bring its items here" does.
  menu_current = LineNamed("Box");
  mpointer m = open_object(box);
  BringChildrenHere(m);
  LargeDelete(m);
  DeleteMenuEntry(menu_current);
  UpdateSaveMenu();
  SaveMenu(null_handle);

  EXPECT_EQ(OnDisk({1, 0}), Record(null_handle, {{"Keep", keep},
                                                 {"Letters", letters},
                                                 {"Child", child},
                                                 {"Link", link},
                                                 {"Tail", tail}}));
  EXPECT_EQ(object_exists(box), no);
  std::vector<uint8_t> child_record = OnDisk(child);
  EXPECT_EQ(GetHandle(child_record.data()).block, 0);
  EXPECT_EQ(GetHandle(child_record.data()).ob, 1) << "Child's parent is now the root";
  EXPECT_EQ(GetHandle(OnDisk(grandchild).data()).block, child.block);
  EXPECT_EQ(GetHandle(OnDisk(grandchild).data()).ob, child.ob) << "deeper levels keep theirs";
  EXPECT_EQ(menu_current, LineNamed("Letters"));
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

TEST_F(FileMenuTest, BringChildrenHereInsideAnExplodedSubMenu) {
  StartNewFile();
  handle outer = AddSubMenu("Outer");
  ChDir(outer);
  handle box = AddSubMenu("Box");
  ChDir(box);
  handle child = AddSubMenu("Child");
  ChDir({1, 0});
  ExplodeByHand(LineNamed("Outer"));
  ExplodeByHand(LineNamed("Box"));

  menu_current = LineNamed("Box");
  mpointer m = open_object(box);
  BringChildrenHere(m);
  EXPECT_EQ(Dump(),
            "3 0 ESC = Leave Zub\n"
            "1 0 \n"
            "0 0* Outer\n"
            "0 1 Box\n"
            "0 1 Child\n"
            "1 0 \n"
            "4 0 INS  = Insert an item\n"
            "5 0 F1/2 = Help or Tools\n");
  LargeDelete(m);
  DeleteMenuEntry(menu_current);
  UpdateSaveMenu();
  SaveMenu(null_handle);
  EXPECT_EQ(OnDisk(outer), Record({1, 0}, {{"Child", child}}));
  EXPECT_TRUE(SameHandle(GetHandle(OnDisk(child).data()), outer));
}

TEST_F(FileMenuTest, MakeObjectPointBackHereChangesOnlySubMenus) {
  StartNewFile();
  handle doc = AddDocument("Doc", "text\n");
  handle sub = AddSubMenu("Sub");
  ChDir(sub);
  for (int k = 0; k < 200; k++) {
    NewLine(("Entry " + std::to_string(k) + " padded to be long enough").c_str());
    SaveMenu({1, static_cast<uint16_t>(k + 1)});
  }
  ChDir({1, 0});
  ASSERT_TRUE(ReadStoredRecord(Flushed(), sub).flag & kLargeFlag);
  std::vector<uint8_t> sub_before = Stored(sub);
  std::vector<uint8_t> doc_before = OnDisk(doc);

  MakeObjectPointBackHere(doc, {3, 3});
  EXPECT_EQ(OnDisk(doc), doc_before);
  MakeObjectPointBackHere(AsLink(sub), {3, 9});
  std::vector<uint8_t> sub_after = Stored(sub);
  ASSERT_EQ(sub_after.size(), sub_before.size());
  EXPECT_EQ(GetHandle(sub_after.data()).ob, 3);
  EXPECT_EQ(GetHandle(sub_after.data()).block, 9);
  EXPECT_TRUE(std::equal(sub_after.begin() + 4, sub_after.end(), sub_before.begin() + 4))
      << "nothing but the parent changes";
  MakeObjectPointBackHere({9, 0}, {3, 3});  // names nothing: nothing happens
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
}

// A damaged back pointer that leads round in a circle (to the sub-menu
// itself, or to one of its own sub-menus) would trap the user: Esc could
// never reach the root and its exit question.  Such a back pointer is
// reported and Esc leads to the root instead; a root that names a parent
// still offers the exit question.
TEST_F(FileMenuTest, ABackPointerThatLeadsRoundInACircleLeadsToTheRoot) {
  struct Case {
    const char* what;
    int damaged;  // 0 root, 1 A, 2 B: whose back pointer is changed
    int target;   // 1 A, 2 B: what it then names
    int enter;    // 0 root, 1 A, 2 B: the sub-menu entered
    handle expected_back;
  };
  const handle root = {1, 0};
  // In the second case B itself is intact, but the way up runs B, A, B and never meets the root. A
  // check for a sub-menu that names itself would miss this, so the whole chain counts.
  for (const Case& c : {Case{"A names itself", 1, 1, 1, root},
                        Case{"A names its child B", 1, 2, 2, root},
                        Case{"root names A", 0, 1, 0, null_handle}}) {
    SCOPED_TRACE(c.what);
    // Each case needs a new file, so SetUp and TearDown are called by hand in addition to the
    // framework's own calls around the test. TearDown can therefore run again with no file open.
    SetUp();
    StartNewFile();
    handle a = AddSubMenu("A");
    ChDir(a);
    handle b = AddSubMenu("B");
    const handle of[3] = {root, a, b};
    mpointer m = open_object(of[c.damaged]);
    // The back pointer is the first 4 bytes of the data. It is changed only after the sub-menus
    // are built, because saving A again would store its parent handle anew.
    PutHandle(m->data, of[c.target]);
    save_object(m);
    free_object(m);
    ChDir(root);
    // Entering the root above already gives a report in the third case; it is cleared so that the
    // reports below come from the entry under test.
    ResetTestServices();

    ChDir(of[c.enter]);
    EXPECT_TRUE(SameHandle(this_menu, of[c.enter]));
    EXPECT_TRUE(SameHandle(back_pointer, c.expected_back))
        << back_pointer.block << "." << back_pointer.ob;
    ASSERT_FALSE(g_reports.empty()) << "the damage is reported";
    EXPECT_TRUE(SameHandle(g_reports.back().where, of[c.enter])) << "naming the sub-menu entered";
    // This goes where Esc would lead. A null back pointer stands for the root's exit question, so
    // the root is entered again there.
    ChDir(back_pointer.block || back_pointer.ob ? back_pointer : root);
    TearDown();
  }
}

}  // namespace

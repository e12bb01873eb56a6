// In-process UI tests of the navigator: key bytes through the real decoder
// into Menu, on a real data file, reading the 80x25 video memory.
#include "shell/menu/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "shell/help/help.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/menu/tool_record.h"
#include "shell/screen/helpers.h"
#include "store/disk.h"
#include "store/file_menu.h"

namespace {

using enum response_type;

class MenuTest : public ShellFileTest {
 protected:
  // Entries with made-up handles (the navigator never opens them), then the
  // root entered again: the cursor on the first item.
  void Fill(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); i++)
      AddEntry(names[i], handle{static_cast<uint16_t>(i % 20), static_cast<uint16_t>(100 + i)});
    Reenter();
  }
  void FillNumbered(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; i++) names.push_back("Item " + std::to_string(i));
    Fill(names);
  }
  // Runs Menu on the keys; F1 at the end returns re_help once the keys
  // before it have done their work.
  response_type Run(const std::vector<std::string>& keys, handle* h = nullptr) {
    Script(keys);
    handle scratch = {0xEEEE, 0xEEEE};
    return Menu(h ? h : &scratch);
  }
  std::string Current() { return menu_current->s; }
  // The line shown on window row k, or null.
  static const menu_node* OnRow(int k) {
    const menu_node* p = menu_top;
    while (p && k-- > 0) p = p->next;
    return p;
  }
  // No empty row shows below the list's end while lines above the window
  // are hidden.
  static ::testing::AssertionResult WindowFilled() {
    const menu_node* p = menu_top;
    int rows = 1;
    while (p->next && rows < kMenuRows) {
      p = p->next;
      rows++;
    }
    if (rows == kMenuRows || !menu_top->last) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << kMenuRows - rows << " empty rows at the bottom while lines above are hidden";
  }
};

TEST_F(MenuTest, NewFileShowsTheFixedLinesAndTheNewMenuPrompt) {
  ASSERT_EQ(Run({kF1}), re_help);
  EXPECT_TRUE(ScreenShows(kMenuInnerX, kMenuInnerY,
                          {"        ESC = Leave Zub", "", "",
                           "        INS  = Insert an item", "        F1/2 = Help or Tools"}));
  EXPECT_TRUE(ScreenShows(0, 0, {"<F1>=Help  <F2>=Tools;   You are inside a new menu. <ESC>=Go back, <INS>=Create"}));
  EXPECT_EQ(menu_current->status, line_insert);
  EXPECT_EQ(menu_y, 3);
  // Fixed lines in the fieldname colour, from column 8 of the window.
  EXPECT_TRUE(AttrsShow(kMenuInnerX + 8, kMenuInnerY, {"fffffffffffffff"},
                        {{'f', Header.fieldname}}));
}

TEST_F(MenuTest, UsualPromptAndHelpContextWithEntries) {
  Fill({"Letters"});
  HelpContext(1253);
  ASSERT_EQ(Run({kF1}), re_help);
  EXPECT_TRUE(ScreenShows(0, 0, {"<F1>=Help  <F2>=Tools  <UP>/<DOWN>+<ENTER>=Select  <INS>=Create new item  <Esc>"}));
  EXPECT_EQ(helpp.context, 1324);
}

TEST_F(MenuTest, BarAndTextColumnsByLevel) {
  Fill({"Letters", "Budget"});
  // A line shown two explodes deep, as exploding would add it.
  AddMenuEntry(menu_root->next->next, "Deep line", null_handle, 0x0200);
  handle h;
  ASSERT_EQ(Run({kEnter}, &h), re_select);  // Enter keeps the bar on the line
  EXPECT_TRUE(ScreenShows(kMenuInnerX, kMenuInnerY + 2,
                          {"        Letters", "              Deep line", "        Budget"}));
  // Bar from column 6, max(7 + 4, 24) = 24 cells.
  EXPECT_TRUE(AttrsShow(kMenuInnerX + 5, kMenuInnerY + 2, {"mssssssssssssssssssssssssm"},
                        {{'m', Header.menu}, {'s', Header.menu_selected}}));
}

TEST_F(MenuTest, MovingSkipsSeparatorsAndStopsAtTheEnds) {
  Fill({"A", "B"});
  struct Case {
    std::vector<std::string> keys;
    const char* line;
  };
  const Case cases[] = {
      {{kUp}, "ESC = Leave Zub"},            // the separator is skipped
      {{kUp, kUp}, "ESC = Leave Zub"},       // nothing above the first line
      {{kDown}, "B"},
      {{kDown, kDown}, "INS  = Insert an item"},  // past the last item
      {{kDown, kDown, kDown, kDown}, "F1/2 = Help or Tools"},  // Down on the last line: nothing
  };
  for (const Case& c : cases) {
    Reenter();
    std::vector<std::string> keys = c.keys;
    keys.push_back(kF1);
    ASSERT_EQ(Run(keys), re_help);
    EXPECT_EQ(Current(), c.line) << c.keys.size();
    EXPECT_TRUE(WindowShowsList());
  }
}

TEST_F(MenuTest, PageDownMovesElevenLinesAndKeepsTwoRowsBelow) {
  FillNumbered(30);
  ASSERT_EQ(Run({kPgDn, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 12");
  EXPECT_LE(menu_y, 9);
  EXPECT_TRUE(WindowShowsList());
  // Down to the end one key at a time: the cursor never below row 9 until
  // the list's end is in view, the window always shows the list from
  // menu_top (the scrolled rows drawn right), and never an empty row below
  // the list's end while lines above are hidden.
  for (int i = 0; i < 25; i++) {
    ASSERT_EQ(Run({kDown, kF1}), re_help);
    if (OnRow(kMenuRows - 1) && OnRow(kMenuRows - 1)->next) {
      EXPECT_LE(menu_y, 9);
    }
    ASSERT_TRUE(WindowShowsList()) << "after " << i + 1;
    ASSERT_TRUE(WindowFilled()) << "after " << i + 1;
  }
  EXPECT_EQ(Current(), "F1/2 = Help or Tools");
  EXPECT_EQ(menu_y, kMenuRows - 1);  // the last line on the last row
  ASSERT_EQ(Run({kPgUp, kF1}), re_help);  // the insert line, then ten items
  EXPECT_EQ(Current(), "Item 21");
  EXPECT_GE(menu_y, 2);
  for (int i = 0; i < 30; i++) ASSERT_EQ(Run({kUp, kF1}), re_help);
  EXPECT_EQ(Current(), "ESC = Leave Zub");
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_TRUE(WindowShowsList());
}

TEST_F(MenuTest, CtrlPgUpAndCtrlPgDnGoToTheSeparators) {
  FillNumbered(30);
  ASSERT_EQ(Run({kCtrlPgDn, kF1}), re_help);
  EXPECT_EQ(menu_current->status, line_dead);
  EXPECT_EQ(menu_current->last->s, std::string("Item 30"));
  // Low in the window, the insert and help-or-tools lines under it on the
  // last rows: no empty row below them.
  EXPECT_EQ(menu_y, kMenuRows - 3);
  EXPECT_TRUE(WindowShowsList());
  EXPECT_TRUE(WindowFilled());
  handle h;
  ASSERT_EQ(Run({kCtrlPgUp, kEnter}, &h), re_select);
  EXPECT_EQ(menu_current, menu_root->next);
  EXPECT_EQ(menu_y, 1);
  EXPECT_TRUE(IsNullHandle(h));
}

// Home and End: the first and the last item, the window showing it.
TEST_F(MenuTest, HomeAndEndGoToTheFirstAndLastItem) {
  FillNumbered(30);
  ASSERT_EQ(Run({kEnd, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 30");
  EXPECT_TRUE(WindowShowsList());
  EXPECT_TRUE(WindowFilled());
  ASSERT_EQ(Run({kHome, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 1");
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_EQ(menu_y, 2);
  Fill({});
  ASSERT_EQ(Run({kEnd, kF1}), re_help);  // no items: the lines around them
  ASSERT_EQ(Run({kHome, kF1}), re_help);
  EXPECT_TRUE(WindowShowsList());
}

TEST_F(MenuTest, CtrlPgDnInAShortMenuStaysInTheWindow) {
  Fill({"A", "B"});
  ASSERT_EQ(Run({kCtrlPgDn, kF1}), re_help);
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_EQ(menu_y, 4);  // the separator under B, fifth line
  EXPECT_TRUE(WindowShowsList());
}

TEST_F(MenuTest, CtrlUpAndDownScrollTheView) {
  FillNumbered(30);
  menu_node* first = menu_current;  // Item 1 on row 2
  ASSERT_EQ(Run({kCtrlUp, kF1}), re_help);
  EXPECT_EQ(menu_current, first);
  EXPECT_EQ(menu_y, 1);
  EXPECT_TRUE(WindowShowsList());
  // Two more: Item 1 leaves the window at the top, the cursor goes to the
  // next selectable line on row 0.
  ASSERT_EQ(Run({kCtrlUp, kCtrlUp, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 2");
  EXPECT_EQ(menu_y, 0);
  EXPECT_TRUE(WindowShowsList());
  // Back down: the view returns; the cursor stays on Item 2.
  ASSERT_EQ(Run({kCtrlDown, kCtrlDown, kCtrlDown, kCtrlDown, kF1}), re_help);
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_EQ(Current(), "Item 2");
  EXPECT_EQ(menu_y, 3);
  // Scrolling the view back past the cursor at the bottom moves it up.
  Reenter();
  ASSERT_EQ(Run({kPgDn, kF1}), re_help);
  ASSERT_EQ(Current(), "Item 12");
  ASSERT_EQ(menu_y, 9);
  ASSERT_EQ(Run({kCtrlDown, kCtrlDown, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 12");
  EXPECT_EQ(menu_y, kMenuRows - 1);
  ASSERT_EQ(Run({kCtrlDown, kF1}), re_help);
  EXPECT_EQ(Current(), "Item 11");
  EXPECT_EQ(menu_y, kMenuRows - 1);
  EXPECT_TRUE(WindowShowsList());
}

TEST_F(MenuTest, FirstLetterJumpsWrapAndRingTheBell) {
  Fill({"Letters", "Memo", "Minutes"});
  ASSERT_EQ(Run({"m", kF1}), re_help);
  EXPECT_EQ(Current(), "Memo");
  ASSERT_EQ(Run({"M", kF1}), re_help);
  EXPECT_EQ(Current(), "Minutes");
  ASSERT_EQ(Run({"m", kF1}), re_help);  // past the fixed lines, round to Memo
  EXPECT_EQ(Current(), "Memo");
  EXPECT_EQ(BellCount, 0);
  ASSERT_EQ(Run({"q", kF1}), re_help);
  EXPECT_EQ(BellCount, 1);
  EXPECT_EQ(Current(), "Memo");
  // The fixed lines are found by their letters.
  ASSERT_EQ(Run({"i", kF1}), re_help);
  EXPECT_EQ(Current(), "INS  = Insert an item");
  ASSERT_EQ(Run({"e", kF1}), re_help);
  EXPECT_EQ(Current(), "ESC = Leave Zub");
  EXPECT_TRUE(WindowShowsList());
}

// A letter typed beyond ASCII jumps by its letter, in either case, and
// never acts as the key that shares its code: a umlaut (0x84) is no
// Ctrl+PgUp, c cedilla (0x87) no mouse press, division sign (0xF6) no
// Ctrl+PgDn.
TEST_F(MenuTest, LettersBeyondAsciiJumpAndAreNoKeys) {
  Fill({"Birnen", "\x8E" "pfel", "\x80" "a va", "Zucker"});
  ASSERT_EQ(Run({"\u00E4", kF1}), re_help);  // a umlaut finds A umlaut
  EXPECT_EQ(Current(), "\x8E" "pfel");
  ASSERT_EQ(Run({"\u00E7", kF1}), re_help);  // c cedilla finds C cedilla
  EXPECT_EQ(Current(), "\x80" "a va");
  int bells = BellCount;
  ASSERT_EQ(Run({"\u00F7", kF1}), re_help);  // nothing starts with it
  EXPECT_EQ(BellCount, bells + 1);
  EXPECT_EQ(Current(), "\x80" "a va");
}

TEST_F(MenuTest, OnlyMatchOnTheCurrentLineIsNoBell) {
  Fill({"Letters", "Budget"});
  ASSERT_EQ(Run({"l", kF1}), re_help);
  EXPECT_EQ(Current(), "Letters");
  EXPECT_EQ(BellCount, 0);
}

TEST_F(MenuTest, FarJumpPutsTheMatchOnRowOneUnlessTheListEndsSooner) {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; i++) names.push_back("Item " + std::to_string(i));
  names.insert(names.begin() + 15, "Yak");
  names.push_back("Zebra");
  Fill(names);
  ASSERT_EQ(Run({"y", kF1}), re_help);
  EXPECT_EQ(Current(), "Yak");
  EXPECT_EQ(menu_y, 1);
  EXPECT_TRUE(WindowShowsList());
  // Near the end the window is filled from above: the list's last line
  // on the last row, never empty rows below it while lines are hidden.
  ASSERT_EQ(Run({"z", kF1}), re_help);
  EXPECT_EQ(Current(), "Zebra");
  EXPECT_EQ(menu_y, kMenuRows - 4);
  EXPECT_TRUE(WindowShowsList());
  EXPECT_TRUE(WindowFilled());
}

TEST_F(MenuTest, ResponsesOfTheFunctionKeys) {
  Fill({"Letters"});
  menu_current->h = AsLink(menu_current->h);  // a link
  struct Case {
    std::string key;
    response_type response;
    bool gives_handle;
  };
  const Case cases[] = {
      {kF1, re_help, false},        {kF2, re_tools, false},         {kF4, re_search, false},
      {kF3, re_searchagain, false}, {kCtrlL, re_searchagain, false}, {kF5, re_explodeimplode, false},
      {kF6, re_programedit, true},  {kEnter, re_select, true},
  };
  for (const Case& c : cases) {
    tool.FromEditor = yes;
    handle h = {0xEEEE, 0xEEEE};
    ASSERT_EQ(Run({c.key}, &h), c.response) << c.response;
    if (c.gives_handle) {
      EXPECT_EQ(h.ob, 0) << "link flag cleared";
      EXPECT_EQ(h.block, 100);
    } else {
      EXPECT_EQ(h.block, 0xEEEE) << "left alone";
    }
    if (c.response == re_tools) {
      EXPECT_EQ(tool.FromEditor, no);
    }
  }
  EXPECT_STREQ(MenuNameTemp, "Letters");
}

TEST_F(MenuTest, EscGivesTheBackPointerAndClearsTheNextTitle) {
  my_strncpy(MenuNameTemp, "Old", kMenuNameSize);
  handle h = {0xEEEE, 0xEEEE};
  ASSERT_EQ(Run({kEsc}, &h), re_esc);
  EXPECT_TRUE(IsNullHandle(h));
  EXPECT_STREQ(MenuNameTemp, "");
  // Enter on the Esc line is the same.
  h = {0xEEEE, 0xEEEE};
  ASSERT_EQ(Run({kUp, kUp, kEnter}, &h), re_esc);
  EXPECT_TRUE(IsNullHandle(h));
}

TEST_F(MenuTest, DeleteAsksOnItemsOnly) {
  Fill({"Letters", "Budget"});
  menu_current->h = AsLink(menu_current->h);
  // The fixed lines: nothing is asked, nothing returned.
  ASSERT_EQ(Run({kUp, kUp, kDel, kDown, kDown, kDown, kDel, kDown, kDel, kF1}), re_help);
  EXPECT_EQ(Current(), "F1/2 = Help or Tools");
  // An item: "No" keeps it, "Yes" returns re_del with the handle as stored.
  Reenter();
  menu_current->h = AsLink(menu_current->h);
  ASSERT_EQ(Run({kDel, "n", kF1}), re_help);
  handle h;
  ASSERT_EQ(Run({kDel, "y"}, &h), re_del);
  EXPECT_EQ(h.ob, 0x80);
  EXPECT_EQ(h.block, 100);
  EXPECT_EQ(ListedEntries().size(), 2u) << "the navigator itself deletes nothing";
}

// ---- insert ------------------------------------------------------------------

class MenuInsertTest : public MenuTest {
 protected:
  // The order of the level-0 items.
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (const StoredEntry& e : ListedEntries()) out.push_back(e.name);
    return out;
  }
};

TEST_F(MenuInsertTest, PlaceOfTheNewLine) {
  struct Case {
    std::vector<std::string> moves;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{kUp}, {"New", "A", "B"}},                      // on the Esc line: before the first
      {{kDown, kDown}, {"A", "B", "New"}},             // on the insert line: after the last
      {{kDown, kDown, kDown}, {"A", "B", "New"}},      // on the last line: after the last
      {{kDown}, {"A", "New", "B"}},                    // on an item: before it
      {{kCtrlPgUp}, {"New", "A", "B"}},  // on the separator under the Esc line: before the first
      {{kCtrlPgDn}, {"A", "B", "New"}},  // on the separator under the last item: after it
  };
  for (const Case& c : cases) {
    FreeMenuList();
    CloseFile();
    std::remove("ZUB.ZUB");
    InitFile("ZUB.ZUB");
    Fill({"A", "B"});
    std::vector<std::string> keys = c.moves;
    keys.insert(keys.end(), {kIns, "d", "New", kEnter});
    ASSERT_EQ(Run(keys), re_ins);
    EXPECT_EQ(Items(), c.order);
    // The fixed lines keep their places: the separators frame the items.
    EXPECT_EQ(menu_root->next->status, line_dead);
    EXPECT_EQ(menu_root->next->next->status, line_item);
    EXPECT_STREQ(menu_current->s, "New");
    EXPECT_TRUE(IsNullHandle(menu_current->h));
    EXPECT_EQ(NewItemType, document);
    EXPECT_STREQ(MenuNameTemp, "New");
  }
}

TEST_F(MenuInsertTest, FirstItemOfAnEmptyMenuFromEitherSeparator) {
  for (const std::string& move : {kCtrlPgUp, kCtrlPgDn, kUp}) {
    Reenter();
    ASSERT_EQ(Run({move, kIns, "d", "New", kEnter}), re_ins);
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"ESC = Leave Zub", "", "New", "",
                                                     "INS  = Insert an item",
                                                     "F1/2 = Help or Tools"}));
    AbortMenuInsert();
  }
}

TEST_F(MenuInsertTest, NameFieldAndItsPrompt) {
  Fill({"A"});
  ASSERT_EQ(Run({kIns, "s", "Na", kEnter}), re_ins);
  EXPECT_TRUE(ScreenShows(0, 0, {"Type the name of the item. It can be up to 60 characters long. Then hit <ENTER>"}));
  EXPECT_TRUE(ScreenShows(kMenuInnerX + 8, kMenuInnerY + 2, {"Na"}));
  EXPECT_EQ(NewItemType, sub_menu);
}

TEST_F(MenuInsertTest, EscEndsTheNameLikeEnter) {
  Fill({"A"});
  ASSERT_EQ(Run({kIns, "p", "Run it", kEsc}), re_ins);
  EXPECT_EQ(Items(), (std::vector<std::string>{"Run it", "A"}));
  EXPECT_EQ(NewItemType, batch_file);
}

TEST_F(MenuInsertTest, NameIsCutAtFiftyNineCharacters) {
  ASSERT_EQ(Run({kIns, "d", std::string(70, 'x'), kEnter}), re_ins);
  EXPECT_EQ(std::strlen(menu_current->s), 59u);
}

TEST_F(MenuInsertTest, EmptyNameOrEscAtTheKindMakesNothing) {
  Fill({"A", "B"});
  ASSERT_EQ(Run({kDown, kDown, kIns, "d", kEnter, kF1}), re_help);
  EXPECT_EQ(Items(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Current(), "INS  = Insert an item");  // back on the insert line
  EXPECT_TRUE(WindowShowsList());
  ASSERT_EQ(Run({kIns, kEsc, kF1}), re_help);
  EXPECT_EQ(Items(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(helpp.context, 1324);
}

TEST_F(MenuInsertTest, PendingToolSkipsTheKindOffersTheNameAndEmptyCancels) {
  Fill({"A"});
  tool.operation = to_move;
  my_strncpy(ItemNameBuf, "Moved", kItemNameSize - 1);
  ItemName = ItemNameBuf;
  my_strncpy(MenuNameTemp, "Title", kMenuNameSize);
  // The proposed name, extended: no kind question.
  ASSERT_EQ(Run({kIns, "!", kEnter}), re_ins);
  EXPECT_STREQ(menu_current->s, "Moved!");
  EXPECT_STREQ(MenuNameTemp, "Title") << "a tool's line names no new sub-menu";
  EXPECT_TRUE(ScreenShows(0, 0, {"You can change the name of the item. Hit <ENTER> when finished."}));
  // An empty name cancels the tool.
  Reenter();
  tool.operation = to_copy;
  ItemNameBuf[0] = 0;
  ASSERT_EQ(Run({kIns, kEnter, kF1}), re_help);
  EXPECT_EQ(tool.operation, to_unknown);
  EXPECT_TRUE(ScreenShows(0, 0, {"<F1>=Help  <F2>=Tools  <UP>"}));
}

TEST_F(MenuInsertTest, PendingToolShowsItsPrompt) {
  Fill({"A"});
  tool.operation = to_move;
  ASSERT_EQ(Run({kF1}), re_help);
  EXPECT_TRUE(ScreenShows(0, 0, {"<INS>=Put the new item here, <F2>=Restart Tools, <UP>/<DOWN>+<ENTER>=Move around"}));
}

// ---- mouse ------------------------------------------------------------------

TEST_F(MenuTest, ClickRunsAnItemAndIgnoresEverythingElse) {
  Fill({"Letters", "Budget"});
  int col = kMenuInnerX + 8;
  // A separator, a row below the last line, a column left of the bar: nothing.
  Script({MouseClick(col, kMenuInnerY + 1), MouseClick(col, kMenuInnerY + 8),
          MouseClick(kMenuInnerX + 2, kMenuInnerY + 3), MouseClick(col, kMenuInnerY + 3)});
  handle h;
  ASSERT_EQ(Menu(&h), re_select);
  EXPECT_EQ(Current(), "Budget");
  EXPECT_EQ(h.block, 101);
  EXPECT_EQ(menu_y, 3);
}

TEST_F(MenuTest, ClickOnTheInsertLineInserts) {
  Fill({"A"});
  ASSERT_EQ(Run({MouseClick(kMenuInnerX + 8, kMenuInnerY + 4), "d", "B", kEnter}), re_ins);
  EXPECT_STREQ(menu_current->s, "B");
  EXPECT_EQ(menu_current->last->s, std::string("A"));
}

TEST_F(MenuTest, ClickOnAPromptKeyGroupActsAsTheKey) {
  Fill({"A"});
  ASSERT_EQ(Run({MouseClick(2, 0)}), re_help);  // <F1>
}

// ---- placing the cursor ---------------------------------------------------------

TEST_F(MenuTest, MoveToHandleNearTheTopAndDeepDown) {
  FillNumbered(30);
  MoveToHandle(handle{4 | 0x80, 104});  // Item 5, link flag ignored
  EXPECT_EQ(Current(), "Item 5");
  EXPECT_EQ(menu_top, menu_root);
  EXPECT_EQ(menu_y, 6);
  MoveToHandle(handle{15, 115});  // Item 16: below the window, so on row 3
  EXPECT_EQ(Current(), "Item 16");
  EXPECT_EQ(menu_y, 3);
  EXPECT_EQ(menu_top->next->next->next, menu_current);
  // Item 26, near the end: lower, so that the list's end is on the last row.
  MoveToHandle(handle{5, 125});
  EXPECT_EQ(Current(), "Item 26");
  EXPECT_EQ(menu_y, 4);
  EXPECT_TRUE(WindowFilled());
  menu_node* before = menu_current;
  MoveToHandle(handle{9, 999});  // none: nothing happens
  EXPECT_EQ(menu_current, before);
}

TEST_F(MenuTest, GoingBackPutsTheCursorOnTheSubMenuLeft) {
  FillNumbered(30);
  // Going back to a parent, the store places the cursor this way.
  ComingFrom = handle{8, 128};
  MenuMoveToHandle(ComingFrom);
  EXPECT_EQ(Current(), "Item 29");
}

// ---- the search's hits --------------------------------------------------------------

TEST_F(MenuTest, SearchHitPutsTheBarOnTheEntryInTheFoundColour) {
  Fill({"Alpha", "Beta", "Gamma", "Delta", "Epsilon"});
  std::strcpy(search_term, "ta");
  // The search says the third entry (line 2 from the first); it does not
  // hold the term, so the next one that does is taken.
  SearchTermFound = 1;
  search_return.line = 2;
  handle h;
  ASSERT_EQ(Run({kEnter}, &h), re_select);
  EXPECT_EQ(Current(), "Delta");
  EXPECT_EQ(SearchTermFound, 0);
  EXPECT_TRUE(AttrsShow(kMenuInnerX + 6, kMenuInnerY + 5, {"ffffffffffffffffffffffff"},
                        {{'f', Header.found}}));
}

// ---- renaming ----------------------------------------------------------------------

TEST_F(MenuTest, EditMenuCurrentReplacesTheNodeAndKeepsItsPlace) {
  Fill({"Letters", "Budget"});
  menu_node* before = menu_current;
  handle h = before->h;
  Script({"2024", kEnter});
  EditMenuCurrent(menu_current->s);
  EXPECT_STREQ(menu_current->s, "Letters2024");
  EXPECT_TRUE(SameHandle(menu_current->h, h));
  EXPECT_EQ(menu_current->next->s, std::string("Budget"));
  EXPECT_EQ(menu_current->last->next, menu_current);
  EXPECT_EQ(menu_current->next->last, menu_current);
  // An empty result keeps the name: a stored empty name would end the list.
  Script({std::string(20, '\x08'), kEnter});
  EditMenuCurrent(menu_current->s);
  EXPECT_STREQ(menu_current->s, "Letters2024");
}

TEST(MenuColumnTest, TextColumnByWindowWidth) {
  EXPECT_EQ(MenuColumn(56), 8);
  EXPECT_EQ(MenuColumn(45), 2);
  EXPECT_EQ(MenuColumn(44), 2);
  EXPECT_EQ(MenuColumn(76), 18);
}

}  // namespace

// In-process UI tests of the tools: key bytes through the real decoder
// into the main loop, on a real data file.  After each operation the
// whole-file checker and the tree census (each object owned once, back
// pointers right, nothing unreachable) run over the file.
#include "shell/tools/tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/video.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/zub.h"
#include "shell/zub_loop.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/testing_check.h"

namespace {

const std::string kBackspace = "\x7f";

handle Link(handle h) { return handle{static_cast<uint16_t>(h.ob | 0x80), h.block}; }

// The stored bytes of an object's stream.
std::string StreamBytes(handle h) {
  mpointer m = open_object(h);
  if (!m) return "";
  LargeObject* L = LargeOpen(m);
  unsigned size = LargeSize(L);
  std::string bytes(size, '\0');
  LargeRead(L, bytes.data(), size);
  LargeClose(L);
  return bytes;
}

std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

// The screens of the dialogues as they wait for their keys.
std::string dialogue_screens;
void KeepDialogueScreen() { dialogue_screens += ScreenDump(); }

class ToolsTest : public ShellFileTest {
 protected:
  void TearDown() override {
    DialogueWaitHook = nullptr;
    ToolsStartHook = nullptr;
    SysCallsReset();
    ShellFileTest::TearDown();
  }
  // The keys, then Esc and Yes in the root: the loop ends there.
  void Run(std::vector<std::string> keys) {
    keys.push_back(kEsc);
    keys.push_back("y");
    Script(keys);
    MainLoop();
  }
  ::testing::AssertionResult Sound() {
    std::string problems = Problems() + TreeProblems();
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems;
  }
  handle Doc(const std::vector<std::string>& lines) { return MakeTextItem(document, lines); }
  std::vector<std::string> Listed() { return Names(ListedEntries()); }
  std::vector<StoredEntry> Stored(handle menu) { return ReadStoredMenu(menu).entries; }
};

// ---- the pull-down and the tool window -------------------------------------------------

TEST_F(ToolsTest, CopyShowsTheItemThenLandsInAnotherMenuUnderTheOfferedName) {
  handle letter = Doc({"Dear"});
  handle docs = MakeSubMenu(this_menu, {{"Letter", letter}});
  handle other = MakeSubMenu(this_menu, {});
  AddEntry("Docs", docs);
  AddEntry("Other", other);
  Reenter();
  StartRecordingScreens();
  Run({kF2, "c", " ", kDown, kEnter, kIns, kEnter, kEsc});
  for (const char* text : {"Hit <F1> for Help", "Copy", "-----------", "    The cursor is on the item:",
                           "\"Docs\".", "If you wanted  a different one,",
                           "just go back into tools (<F2>).", "( ) First hit any key to",
                           "    leave this screen.", "Go to the place you want it & hit <INS>:",
                           "<INS>=Put the new item here, <F2>=Restart Tools",
                           "You can change the name of the item. Hit <ENTER> when finished.", "Wait."})
    EXPECT_TRUE(WasShown(text)) << text;
  std::vector<StoredEntry> in_other = Stored(other);
  ASSERT_EQ(Names(in_other), (std::vector<std::string>{"Docs"}));
  handle copy = in_other[0].h;
  EXPECT_FALSE(SameHandle(copy, docs));
  StoredMenu copied = ReadStoredMenu(copy);
  ASSERT_TRUE(copied.found);
  EXPECT_TRUE(SameHandle(copied.parent, other));
  ASSERT_EQ(Names(copied.entries), (std::vector<std::string>{"Letter"}));
  EXPECT_FALSE(SameHandle(copied.entries[0].h, letter));
  EXPECT_EQ(StreamBytes(copied.entries[0].h), StreamBytes(letter));
  EXPECT_EQ(Stored(docs), (std::vector<StoredEntry>{{"Letter", letter}}));
  EXPECT_TRUE(Sound());
}

// Where the tool window's frame starts: the tool's number, at most 8.
int dialogue_waits = 0;
int frame_row = -1;
void FindToolFrame() {
  if (++dialogue_waits != 2) return;  // the first wait is the pull-down's
  for (int r = 0; r < kScreenRows; r++)
    if (screen[r * kScreenCols + 8].ch == 0xDB && screen[r * kScreenCols + 9].ch == 0xDF) {
      frame_row = r;
      return;
    }
}

TEST_F(ToolsTest, TheToolWindowStartsOnTheRowOfItsTool) {
  AddEntry("Item", Doc({"x"}));
  const std::vector<std::pair<std::string, int>> cases = {{"m", 4}, {"c", 5}, {"l", 6}, {"d", 7},
                                                          {"p", 8}, {"a", 8}, {"b", 8}};
  for (const auto& [letter, row] : cases) {
    Reenter();
    dialogue_waits = 0;
    frame_row = -1;
    DialogueWaitHook = FindToolFrame;
    Run({kF2, letter, kEsc});
    DialogueWaitHook = nullptr;
    tool.operation = to_unknown;  // a two-phase tool is left pending
    EXPECT_EQ(frame_row, row) << letter;
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Item"}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, NoItemUnderTheCursorExplainsAndDeletesNothing) {
  AddEntry("Keep", Doc({"x"}));
  Reenter();
  StartRecordingScreens();
  Run({kCtrlPgUp, kF2, "d", " "});
  EXPECT_TRUE(WasShown("    You must place the cursor on"));
  EXPECT_TRUE(WasShown("the item you want to delete,"));
  EXPECT_TRUE(WasShown("before hitting <F2>. Go back and"));
  EXPECT_TRUE(WasShown("( ) Hit any key."));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Keep"}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, HelpOrToolsLineOffersTheToolsToo) {
  AddEntry("Item", Doc({"x"}));
  Reenter();
  StartRecordingScreens();
  Run({kCtrlPgDn, kDown, kDown, kEnter, kF2, kEsc});
  EXPECT_TRUE(WasShown("Select one of these now, (with the"));
  EXPECT_TRUE(WasShown("F5 = Explode/Implode"));
  EXPECT_TRUE(WasShown("Hit <F1> for Help"));
}

// F2, F5 only explains how to explode, and changes nothing.
TEST_F(ToolsTest, ExplodeFromTheToolsOnlyExplainsAndChangesNothing) {
  AddEntry("Item", Doc({"x"}));
  struct Case {
    std::vector<std::string> keys;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{kF2, kF5, " "}, "To explode an item, move onto it"},
  };
  for (const Case& c : cases) {
    Reenter();
    tool.filename[0] = 0;
    StartRecordingScreens();
    Run(c.keys);
    EXPECT_TRUE(WasShown(c.message)) << c.message;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Item"})) << c.message;
    EXPECT_TRUE(StoredAsListed()) << c.message;
    EXPECT_TRUE(WindowShowsList()) << c.message;
  }
  EXPECT_TRUE(Sound());
}

// F2, O: the options screen; after it the menu window is back as it was.
TEST_F(ToolsTest, TheOptionsToolShowsTheOptionsAndTheMenuAgain) {
  AddEntry("Item", Doc({"x"}));
  Reenter();
  dialogue_screens.clear();
  DialogueWaitHook = KeepDialogueScreen;
  Run({kF2, "o", kEsc});
  DialogueWaitHook = nullptr;
  EXPECT_NE(dialogue_screens.find("Selected Item"), std::string::npos) << dialogue_screens;
  EXPECT_TRUE(WindowShowsList());
  EXPECT_TRUE(Sound());
}

// ---- move --------------------------------------------------------------------------

std::vector<handle> menus_at_f2;
void RecordMenu() { menus_at_f2.push_back(this_menu); }

TEST_F(ToolsTest, MovingASubMenuIntoAnotherMenuChangesItsBackPointer) {
  handle note = Doc({"n"});
  handle s = MakeSubMenu(null_handle, {{"Note", note}});
  handle a = MakeSubMenu(this_menu, {{"S", s}});
  handle b = MakeSubMenu(this_menu, {});
  AddEntry("A", a);
  AddEntry("B", b);
  Reenter();
  menus_at_f2.clear();
  ToolsStartHook = RecordMenu;
  // Into A, move S; back out, into B, put it there as "S 2"; then into it
  // and Esc: the shell goes to B, where F2 notes it.
  Run({kEnter, kF2, "m", " ", kEsc, kDown, kEnter, kIns, " 2", kEnter, kEnter, kEsc, kF2, kEsc, kEsc});
  EXPECT_TRUE(Stored(a).empty());
  EXPECT_EQ(Stored(b), (std::vector<StoredEntry>{{"S 2", s}}));
  EXPECT_TRUE(SameHandle(ReadStoredMenu(s).parent, b));
  ASSERT_FALSE(menus_at_f2.empty());
  EXPECT_TRUE(SameHandle(menus_at_f2.back(), b)) << "Esc inside S leads to B";
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, MovingWithinTheSameMenuOnlyChangesThePlace) {
  handle one = Doc({"1"}), two = Doc({"2"}), three = Doc({"3"});
  AddEntry("One", one);
  AddEntry("Two", two);
  AddEntry("Three", three);
  AddEntry("Two link", Link(two));
  Reenter();
  Run({kDown, kF2, "m", " ", kUp, kIns, kEnter});
  EXPECT_EQ(ListedEntries(), (std::vector<StoredEntry>{
                                 {"Two", two}, {"One", one}, {"Three", three}, {"Two link", Link(two)}}));
  EXPECT_TRUE(StoredAsListed());
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, ANewToolReplacesAPendingOneEvenWhenLeftHalfWay) {
  handle one = Doc({"1"}), two = Doc({"2"});
  AddEntry("One", one);
  AddEntry("Two", two);
  Reenter();
  // Copy One is pending; Delete is picked on Two and answered No; Ins then
  // makes an ordinary new item (the kind is asked), copying nothing.
  StartRecordingScreens();
  Run({kF2, "c", " ", kDown, kF2, "d", "n", kIns, kEsc});
  EXPECT_TRUE(WasShown("What do you want?"));
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"One", one}, {"Two", two}}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, AnEmptiedNameCancelsTheMove) {
  handle one = Doc({"1"});
  handle box = MakeSubMenu(this_menu, {});
  AddEntry("One", one);
  AddEntry("Box", box);
  Reenter();
  Run({kF2, "m", " ", kDown, kEnter, kIns, kBackspace, kBackspace, kBackspace, kEsc, kEsc});
  EXPECT_TRUE(Stored(box).empty());
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"One", one}, {"Box", box}}));
  EXPECT_TRUE(Sound());
}

// A sub-menu S holding C holding D; the root also lists a link to C.  The
// new place is reached through the link (entering C does not cancel the
// tool) or by exploding S; either way it lies inside S.
struct CircleCase {
  const char* letter;  // the tool
  std::vector<std::string> to_the_place;
};

class CircleTest : public ToolsTest, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(CircleTest, PuttingASubMenuInsideItselfIsRefused) {
  handle d = Doc({"d"});
  handle c = MakeSubMenu(null_handle, {{"D", d}});
  handle s = MakeSubMenu(this_menu, {{"C", c}});
  AddEntry("S", s);
  AddEntry("C link", Link(c));
  Reenter();
  std::vector<StoredEntry> root_before = ListedEntries();
  std::vector<std::string> keys = {kF2, GetParam().letter, " "};
  keys.insert(keys.end(), GetParam().to_the_place.begin(), GetParam().to_the_place.end());
  for (const std::string& k : {kIns, kEnter, std::string(" "), kEsc, kEsc}) keys.push_back(k);
  StartRecordingScreens();
  Run(keys);
  EXPECT_TRUE(WasShown("A sub-menu can't be put inside itself."));
  EXPECT_EQ(Stored(c), (std::vector<StoredEntry>{{"D", d}}));
  EXPECT_EQ(Stored(s), (std::vector<StoredEntry>{{"C", c}}));
  EXPECT_EQ(Stored(Header.RootObject), root_before);
  EXPECT_TRUE(Sound());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, CircleTest,
    ::testing::Values(CircleCase{"m", {kDown, kEnter}},            // move under its child C
                      CircleCase{"c", {kDown, kEnter}},            // copy below itself
                      CircleCase{"m", {kF5, kDown}},               // move into itself, exploded
                      CircleCase{"c", {kF5, kDown, kF5, kDown}}),  // copy into C, exploded twice
    [](const auto& info) { return std::string(info.param.letter) + std::to_string(info.index); });

TEST_F(ToolsTest, AMovedLinkStaysALink) {
  handle doc = Doc({"d"});
  handle box = MakeSubMenu(this_menu, {});
  AddEntry("Doc", doc);
  AddEntry("Box", box);
  AddEntry("Doc link", Link(doc));
  Reenter();
  Run({kDown, kDown, kF2, "m", " ", kUp, kEnter, kIns, kEnter, kEsc});
  EXPECT_EQ(Stored(Header.RootObject), (std::vector<StoredEntry>{{"Doc", doc}, {"Box", box}}));
  EXPECT_EQ(Stored(box), (std::vector<StoredEntry>{{"Doc link", Link(doc)}}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, AMoveWhoseItemWasBroughtUpMeanwhileIsRefused) {
  handle x = Doc({"x"});
  handle s = MakeSubMenu(this_menu, {{"X", x}});
  AddEntry("S", s);
  Reenter();
  StartRecordingScreens();
  // Pick X inside S; back in the root, delete S bringing X up; then try to
  // put X somewhere.
  Run({kEnter, kF2, "m", " ", kEsc, kDel, "y", "b", kIns, kEnter, " "});
  EXPECT_TRUE(WasShown("The item you picked is no longer where it was."));
  EXPECT_EQ(Stored(Header.RootObject), (std::vector<StoredEntry>{{"X", x}}));
  EXPECT_TRUE(Sound());
}

// ---- tools opened from the editor -------------------------------------------------

// F2 in the editor, then F2 again (its tools' first entry): the main tools
// for the item being edited.
TEST_F(ToolsTest, F2InTheEditorOpensTheToolsForTheItemBeingEdited) {
  handle doc = Doc({"text"});
  AddEntry("Doc", doc);
  Reenter();
  StartRecordingScreens();
  Run({kEnter, kF2, kF2, "r", "2", kEnter});
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"Doc2", doc}}));
  Reenter();
  Run({kEnter, kF2, kF2, "l", " ", kIns, kEnter});
  EXPECT_TRUE(WasShown("    You have specified to link"));
  EXPECT_FALSE(WasShown("If you wanted  a different one,"));
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"Doc2", Link(doc)}, {"Doc2", doc}}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, ANewItemCopiedFromTheEditorIsStoredFirst) {
  AddEntry("Old", Doc({"o"}));
  Reenter();
  // A new document before Old, the editor's tools (F2) and their first
  // entry (F2 again: the main tools), Copy; the copy goes before the new
  // item.
  Run({kIns, "d", "New", kEnter, "fresh", kF2, kF2, "c", " ", kIns, kEnter});
  std::vector<StoredEntry> root = Stored(this_menu);
  ASSERT_EQ(Names(root), (std::vector<std::string>{"New", "New", "Old"}));
  EXPECT_FALSE(SameHandle(root[0].h, root[1].h));
  EXPECT_EQ(StreamBytes(root[0].h), StreamBytes(root[1].h));
  EXPECT_NE(StreamBytes(root[1].h).find("fresh"), std::string::npos);
  EXPECT_TRUE(Sound());
}

// ---- link, copy and delete ------------------------------------------------------------

TEST_F(ToolsTest, ALinkSharesTheTextAndOffersItsRemovalOnceTheTextIsDeleted) {
  handle doc = Doc({"hello"});
  handle box = MakeSubMenu(this_menu, {});
  AddEntry("Doc", doc);
  AddEntry("Box", box);
  Reenter();
  Run({kF2, "l", " ", kDown, kEnter, kIns, kEnter, kEsc});
  EXPECT_EQ(Stored(box), (std::vector<StoredEntry>{{"Doc", Link(doc)}}));
  EXPECT_TRUE(Sound());
  // The Delete tool on the document itself; then the link, selected,
  // offers its removal.
  Reenter();
  StartRecordingScreens();
  Run({kF2, "d", "y", kEnter, kEnter, "y", kEsc});
  EXPECT_FALSE(object_exists(doc));
  EXPECT_TRUE(WasShown("That object has been deleted"));
  EXPECT_TRUE(Stored(box).empty());
  EXPECT_EQ(Stored(Header.RootObject), (std::vector<StoredEntry>{{"Box", box}}));
  EXPECT_TRUE(Sound());
}

// The item a link leads to is deleted with the tool used on the link; its
// owner's entry goes with it, so that no entry is left to name a later
// object that gets the same handle.
TEST_F(ToolsTest, TheDeleteToolOnALinkDeletesTheItemAndItsOwnersEntry) {
  handle doc = Doc({"d"});
  handle keep = Doc({"k"});
  handle box = MakeSubMenu(this_menu, {{"Doc", doc}, {"Keep", keep}});
  AddEntry("Box", box);
  AddEntry("Doc link", Link(doc));
  Reenter();
  Run({kDown, kF2, "d", "y"});
  EXPECT_FALSE(object_exists(doc));
  EXPECT_EQ(Stored(box), (std::vector<StoredEntry>{{"Keep", keep}}));
  EXPECT_EQ(Stored(Header.RootObject), (std::vector<StoredEntry>{{"Box", box}}));
  EXPECT_TRUE(Sound());
  // A new item may now get the old handle; nothing else claims it.
  Reenter();
  Run({kIns, "d", "New", kEnter, "new", kEsc});
  EXPECT_TRUE(Sound());
}

// The question on a link says what the tool deletes, and how to remove
// just the link; on the item itself it says nothing of links.
TEST_F(ToolsTest, TheDeleteQuestionOnALinkSaysTheItemGoesEverywhere) {
  handle doc = Doc({"d"});
  AddEntry("Doc", doc);
  AddEntry("Doc link", Link(doc));
  Reenter();
  const char* kSays[] = {"This is a link: the item it", "leads to is deleted everywhere.",
                         "<Del> in the menu removes just", "this link."};
  StartRecordingScreens();
  Run({kDown, kF2, "d", "n"});  // on the link, answered No
  for (const char* text : kSays) EXPECT_TRUE(WasShown(text)) << text;
  EXPECT_TRUE(WasShown("Are you sure?"));
  EXPECT_TRUE(object_exists(doc));
  Reenter();
  StartRecordingScreens();
  Run({kF2, "d", "n"});  // on the document itself
  for (const char* text : kSays) EXPECT_FALSE(WasShown(text)) << text;
  EXPECT_TRUE(WasShown("Are you sure?"));
}

TEST_F(ToolsTest, ACopyKeepsLinksAsLinksAndCopiesWhatItOwns) {
  handle target = Doc({"shared"});
  handle own = Doc({"own", "text"});
  handle s = MakeSubMenu(this_menu, {{"Own", own}, {"T link", Link(target)}});
  AddEntry("Target", target);
  AddEntry("S", s);
  Reenter();
  Run({kDown, kF2, "c", " ", kIns, " copy", kEnter});
  std::vector<StoredEntry> root = Stored(Header.RootObject);
  ASSERT_EQ(Names(root), (std::vector<std::string>{"Target", "S copy", "S"}));
  std::vector<StoredEntry> copied = Stored(root[1].h);
  ASSERT_EQ(Names(copied), (std::vector<std::string>{"Own", "T link"}));
  EXPECT_FALSE(SameHandle(copied[0].h, own));
  EXPECT_EQ(StreamBytes(copied[0].h), StreamBytes(own));
  EXPECT_EQ(copied[1].h.ob, Link(target).ob);
  EXPECT_EQ(copied[1].h.block, target.block);
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, DeletingASubMenuAsksWithTwoOfItsNamesAndTakesEverything) {
  handle x = Doc({"x"});
  handle deep = MakeSubMenu(null_handle, {{"Deep doc", Doc({"d"})}});
  handle s = MakeSubMenu(this_menu, {{"X link", Link(x)},
                                     {"Letters 1993", Doc({"l"})},
                                     {"Accounts", Doc({"a"})},
                                     {"Deeper", deep}});
  handle only_links = MakeSubMenu(this_menu, {{"X again", Link(x)}});
  AddEntry("X", x);
  AddEntry("S", s);
  AddEntry("Links", only_links);
  Reenter();
  dialogue_screens.clear();
  DialogueWaitHook = KeepDialogueScreen;
  Run({kDown, kF2, "d", "y", "n"});  // No at the second question
  DialogueWaitHook = nullptr;
  EXPECT_NE(dialogue_screens.find("This sub-menu contains things, e.g."), std::string::npos);
  EXPECT_NE(dialogue_screens.find("Letters 1993 and Accounts"), std::string::npos) << dialogue_screens;
  EXPECT_NE(dialogue_screens.find("this and everything inside it?"), std::string::npos);
  EXPECT_TRUE(object_exists(s));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"X", "S", "Links"}));
  Reenter();
  Run({kDown, kF2, "d", "y", "y"});
  EXPECT_FALSE(object_exists(s));
  EXPECT_FALSE(object_exists(deep));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"X", "Links"}));
  EXPECT_TRUE(Sound()) << "nothing it owned is left behind";
  // Only links inside: deleted without the question; the target stays.
  Reenter();
  StartRecordingScreens();
  Run({kDown, kF2, "d", "y"});
  EXPECT_FALSE(WasShown("This sub-menu contains things"));
  EXPECT_FALSE(object_exists(only_links));
  EXPECT_TRUE(object_exists(x));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, ASubMenuTheUserIsInsideIsNotDeleted) {
  handle c = MakeSubMenu(null_handle, {});
  handle s = MakeSubMenu(this_menu, {{"C", c}});
  AddEntry("S", s);
  AddEntry("C link", Link(c));
  ChDir(c);
  AddEntry("S link", Link(s));
  ChDir(Header.RootObject);  // the cursor on the link to C, just left
  // Into C through its link, then the Delete tool on the link to S.
  StartRecordingScreens();
  Run({kEnter, kF2, "d", "y", " ", kEsc, kEsc});
  EXPECT_TRUE(WasShown("You can't delete a sub-menu you are inside."));
  EXPECT_TRUE(object_exists(s));
  EXPECT_TRUE(object_exists(c));
  EXPECT_EQ(Stored(c), (std::vector<StoredEntry>{{"S link", Link(s)}}));
  EXPECT_TRUE(Sound());
}

// ---- rename and sort ---------------------------------------------------------------------

TEST_F(ToolsTest, RenameChangesTheNameAndAnEmptyNameKeepsIt) {
  handle old = Doc({"o"});
  AddEntry("Old", old);
  Reenter();
  StartRecordingScreens();
  Run({kF2, "r", "er", kEnter});
  EXPECT_TRUE(WasShown("Now change it:      (and then hit <ENTER>)"));
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"Older", old}}));
  Reenter();
  Run({kF2, "r", kBackspace, kBackspace, kBackspace, kBackspace, kBackspace, kEnter});
  EXPECT_EQ(Stored(this_menu), (std::vector<StoredEntry>{{"Older", old}}));
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, SortOrdersTheEntriesWithoutRegardToCase) {
  handle beta = Doc({"b"}), alpha = Doc({"a"}), gamma = Doc({"g"});
  AddEntry("beta", beta);
  AddEntry("Alpha", alpha);
  AddEntry("gamma", gamma);
  Reenter();
  Run({kF2, "a", "y"});
  EXPECT_EQ(Stored(this_menu),
            (std::vector<StoredEntry>{{"Alpha", alpha}, {"beta", beta}, {"gamma", gamma}}));
  EXPECT_TRUE(StoredAsListed());
  EXPECT_TRUE(Sound());
}

// ---- explode and implode ----------------------------------------------------------------

// The list and the window at each F2.
std::vector<std::vector<std::string>> lists_at_f2;
std::vector<std::string> window_at_f2;
void RecordList() {
  std::vector<std::string> texts;
  for (menu_node* p = menu_root; p; p = p->next)
    texts.push_back(std::to_string(MenuLevel(p)) + (MenuExploded(p) ? "*" : " ") + p->s);
  lists_at_f2.push_back(texts);
  for (const std::string& t : texts)
    if (t.find('\xF9') != std::string::npos) return;  // the window check reads ASCII only
  ::testing::AssertionResult shown = WindowShowsList();
  window_at_f2.push_back(shown ? "" : shown.message());
}

TEST_F(ToolsTest, F5ShowsFourLinesOfADocumentAndTheEntriesOfSubMenusAtAnyDepth) {
  handle text = Doc({"l1", "l2", "l3", "l4", "l5", "l6"});
  handle leaf = Doc({"leaf"});
  handle inner = MakeSubMenu(null_handle, {{"Leaf", leaf}});
  handle outer = MakeSubMenu(this_menu, {{"Inner", inner}, {"After", Doc({"z"})}});
  AddEntry("Text", text);
  AddEntry("Outer", outer);
  AddEntry("Text link", Link(text));
  Reenter();
  lists_at_f2.clear();
  window_at_f2.clear();
  ToolsStartHook = RecordList;
  Run({kF5, kF2, kEsc, kF5, kF2, kEsc, kDown, kF5, kDown, kF5, kF2, kEsc, kDown, kDown, kDown, kF5,
       kF2, kEsc});
  ASSERT_EQ(lists_at_f2.size(), 4u);
  const std::string closing = "\xF9\xF9\xF9" "etc" "\xF9\xF9\xF9";
  EXPECT_EQ(std::vector<std::string>(lists_at_f2[0].begin() + 2, lists_at_f2[0].begin() + 8),
            (std::vector<std::string>{"0*Text", "1 l1", "1 l2", "1 l3", "1 l4", "1 " + closing}));
  EXPECT_EQ(lists_at_f2[1][2], "0 Text");
  EXPECT_EQ(lists_at_f2[1][3], "0 Outer");
  EXPECT_EQ(std::vector<std::string>(lists_at_f2[2].begin() + 3, lists_at_f2[2].begin() + 8),
            (std::vector<std::string>{"0*Outer", "1*Inner", "2 Leaf", "1 After", "0 Text link"}));
  // F5 on the link does nothing.
  EXPECT_EQ(lists_at_f2[3], lists_at_f2[2]);
  for (const std::string& w : window_at_f2) EXPECT_EQ(w, "");
  EXPECT_TRUE(Sound());
}

TEST_F(ToolsTest, F5OnAProgramOpensItInTheEditor) {
  AddEntry("Build", MakeTextItem(batch_file, {"make"}));
  Reenter();
  StartRecordingScreens();
  Run({kF5, kEsc});
  EXPECT_TRUE(WasShown("<F1>=Help,  <F2>=Tools,  <ESC>=Finish"));
  EXPECT_TRUE(Sound());
}

// ---- backup ------------------------------------------------------------------------

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ToolsTest, BackupCopiesTheDataFileToTheDriveChosen) {
  AddEntry("Item", Doc({"x"}));
  Reenter();
  StartRecordingScreens();
  Run({kF2, "b", "c", "y"});
  EXPECT_TRUE(WasShown("Backup onto what drive?"));
  EXPECT_TRUE(WasShown(">copy C:BACKUP.ZUB ZUB.ZUB"));
  EXPECT_TRUE(WasShown("the last backup on this drive."));
  FlushBuffer();
  std::string copy = FileText("BACKUP.ZUB");
  EXPECT_EQ(copy.size(), static_cast<size_t>(Header.TotalBlocks) * kBlockSize);
  EXPECT_EQ(copy, FileText(file_));
}

// ---- big trees and a full disk ------------------------------------------------------

class BigTreeTest : public ToolsTest {
 protected:
  // A tree of 420 items listed in the root as "Big", all of it on disk,
  // and a disk with room for two more blocks of the data file.
  handle BigTreeOnAlmostFullDisk();
  // A sub-menu of `parts` sub-menus each holding `docs` documents: parts
  // * (docs + 1) items.
  handle BigTree(int parts, int docs) {
    std::vector<StoredEntry> top;
    for (int i = 0; i < parts; i++) {
      std::vector<StoredEntry> entries;
      for (int k = 0; k < docs; k++)
        entries.push_back({"Doc " + std::to_string(k), Doc({"text of " + std::to_string(k)})});
      top.push_back({"Part " + std::to_string(i), MakeSubMenu(null_handle, entries)});
    }
    return MakeSubMenu(this_menu, top);
  }
  // Items in the tree under h (h itself not counted).
  int Count(handle h) {
    int n = 0;
    for (const StoredEntry& e : Stored(h)) {
      n++;
      if (!(e.h.ob & 0x80) && ReadStoredMenu(e.h).found) n += Count(e.h);
    }
    return n;
  }
};

TEST_F(BigTreeTest, CopyingMovingAndDeletingTenThousandItemsKeepsTheFileATree) {
  handle big = BigTree(100, 99);
  handle dest = MakeSubMenu(this_menu, {});
  AddEntry("Big", big);
  AddEntry("Dest", dest);
  Reenter();
  ASSERT_EQ(Count(big), 10000);
  ::testing::internal::CaptureStderr();
  // Copy Big into Dest.
  Run({kF2, "c", " ", kDown, kEnter, kIns, kEnter, kEsc});
  std::vector<StoredEntry> in_dest = Stored(dest);
  ASSERT_EQ(in_dest.size(), 1u);
  handle copy = in_dest[0].h;
  EXPECT_EQ(Count(copy), 10000);
  EXPECT_TRUE(Sound());
  // Move the copy from Dest to the root, before Big.
  Reenter();
  Run({kDown, kEnter, kF2, "m", " ", kEsc, kUp, kIns, " 2", kEnter});
  EXPECT_TRUE(Stored(dest).empty());
  EXPECT_EQ(Names(Stored(Header.RootObject)), (std::vector<std::string>{"Big 2", "Big", "Dest"}));
  EXPECT_TRUE(Sound());
  // Delete the original.
  Reenter();
  Run({kDown, kF2, "d", "y", "y"});
  EXPECT_EQ(Names(Stored(Header.RootObject)), (std::vector<std::string>{"Big 2", "Dest"}));
  EXPECT_FALSE(object_exists(big));
  EXPECT_EQ(Count(copy), 10000);
  EXPECT_TRUE(Sound());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no consistency report";
}

// The disk is full once the data file would grow past disk_limit.
off_t disk_limit = 0;
bool disk_full_asked = false;
ssize_t WriteOnAFullDisk(int fd, const void* bytes, size_t n) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (fd == Data && disk_limit > 0 && at + static_cast<off_t>(n) > disk_limit) {
    errno = ENOSPC;
    return -1;
  }
  return write(fd, bytes, n);
}
handle BigTreeTest::BigTreeOnAlmostFullDisk() {
  handle big = BigTree(20, 20);
  AddEntry("Big", big);
  Reenter();
  FlushBuffer();
  disk_limit = static_cast<off_t>(Header.TotalBlocks + 2) * kBlockSize;
  return big;
}

// At the disk-full question the user makes room, then answers Retry.
void MakeRoomAtTheQuestion() {
  if (ScreenDump().find("Disk Error - Disk full or disk removed?") == std::string::npos) return;
  disk_full_asked = true;
  disk_limit = 0;
}

TEST_F(BigTreeTest, ADiskThatFillsDuringACopyAsksAndKeepsTheFileSound) {
  handle big = BigTreeOnAlmostFullDisk();
  disk_full_asked = false;
  sys.write = WriteOnAFullDisk;
  DialogueWaitHook = MakeRoomAtTheQuestion;
  Run({kF2, "c", " ", kIns, " copy", kEnter, "r"});
  SysCallsReset();
  EXPECT_TRUE(disk_full_asked);
  std::vector<StoredEntry> root = Stored(Header.RootObject);
  ASSERT_EQ(Names(root), (std::vector<std::string>{"Big copy", "Big"}));
  EXPECT_EQ(Count(root[0].h), Count(big));
  EXPECT_EQ(Count(big), 420);
  EXPECT_TRUE(Sound());
  CloseFile();
  EXPECT_EQ(ProblemsText(CheckDataFile(file_.c_str())), "");
  InitFile("ZUB.ZUB");
}

// Ignore: the copy is not stored; the shell says so and shows the tree as
// the disk holds it, which is the tree before the copy.
TEST_F(BigTreeTest, IgnoredDiskFullLeavesTheTreeAsBeforeTheCopy) {
  handle big = BigTreeOnAlmostFullDisk();
  std::vector<StoredEntry> before = Stored(Header.RootObject);
  sys.write = WriteOnAFullDisk;
  StartRecordingScreens();
  Run({kF2, "c", " ", kIns, " copy", kEnter, "i", " "});
  SysCallsReset();
  disk_limit = 0;
  EXPECT_TRUE(WasShown("Disk Error - Disk full or disk removed?"));
  EXPECT_TRUE(WasShown("The change was not stored:"));
  EXPECT_EQ(Stored(Header.RootObject), before);
  EXPECT_EQ(ListedEntries(), before);
  EXPECT_EQ(Count(big), 420);
  EXPECT_TRUE(Sound());
}

// Abort ends the shell at once (status 2); the next start finds the file
// as it was before the copy.
TEST_F(BigTreeTest, AbortAtTheDiskFullQuestionLeavesTheFileAsBeforeTheCopy) {
  handle big = BigTreeOnAlmostFullDisk();
  std::vector<StoredEntry> before = Stored(Header.RootObject);
  EXPECT_EXIT(
      {
        sys.write = WriteOnAFullDisk;
        Run({kF2, "c", " ", kIns, " copy", kEnter, "a"});
      },
      ::testing::ExitedWithCode(2), "");
  disk_limit = 0;
  // This process still has the file open, with nothing unsaved since the
  // flush above; it is read again as the next start reads it.
  CloseFile();
  InitFile("ZUB.ZUB");
  EXPECT_EQ(Stored(Header.RootObject), before);
  EXPECT_EQ(Count(big), 420);
  EXPECT_TRUE(Sound());
  CloseFile();
  EXPECT_EQ(ProblemsText(CheckDataFile(file_.c_str())), "");
  InitFile("ZUB.ZUB");
}

// ---- random walks with the tools ------------------------------------------------------
//
// Keys drawn at random from what a user does with the tools (F2 and a
// tool's letter, the key that leaves its window, Yes or No, Ins with a
// name, F5) mixed with moving, Enter, Esc and Del go through the real
// decoder into the loop, on a tree with sub-menus, documents and links.
// Each F2 is a checkpoint: the file is sound, the stored tree is a tree
// (each object owned once, back pointers right, nothing unreachable), and
// the sub-menu in memory is stored as listed.

std::vector<std::string> tool_walk_findings;
int tool_walk_checkpoints = 0;

void ToolWalkCheckpoint() {
  if (InsideEditor) return;
  tool_walk_checkpoints++;
  std::string problems = ProblemsText(CheckOpenStore()) + TreeProblems();
  if (!problems.empty()) tool_walk_findings.push_back("after checkpoint " + std::to_string(tool_walk_checkpoints) + ": " + problems);
  StoredMenu stored = ReadStoredMenu(this_menu);
  if (!stored.found || stored.entries != ListedEntries())
    tool_walk_findings.push_back("the sub-menu in memory is not stored as listed");
}

class ToolsWalk : public ToolsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ToolsWalk, RandomToolUseKeepsTheFileATree) {
  handle shared = Doc({"shared", "text"});
  handle inner = MakeSubMenu(null_handle, {{"Leaf", Doc({"leaf"})}, {"Shared link", Link(shared)}});
  handle box = MakeSubMenu(this_menu, {{"Inner", inner}, {"Note", Doc({"n1", "n2", "n3", "n4", "n5"})}});
  AddEntry("Box", box);
  AddEntry("Shared", shared);
  AddEntry("Empty", MakeSubMenu(this_menu, {}));
  AddEntry("Inner link", Link(inner));
  Reenter();
  tool_walk_findings.clear();
  tool_walk_checkpoints = 0;
  ToolsStartHook = ToolWalkCheckpoint;

  const std::vector<std::string> tools = {"c", "m", "l", "d", "r", "a"};
  const std::vector<std::string> moves = {kUp, kDown, kDown, kEnter, kEsc, kF5, "b", "s"};
  std::mt19937 random(GetParam());
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::string> keys;
  for (int step = 0; step < 150; step++) {
    switch (pick(5)) {
      case 0:  // a tool: its letter, the key that leaves its window, an answer
        keys.push_back(kF2);
        keys.push_back(tools[pick(tools.size())]);
        keys.push_back(" ");
        keys.push_back(pick(3) ? "y" : "n");
        if (pick(2)) {  // somewhere near, and Ins there
          keys.push_back(moves[pick(moves.size())]);
          keys.push_back(kIns);
          keys.push_back(kEnter);
        }
        break;
      case 1:  // Ins: a kind (when asked), a name
        keys.push_back(kIns);
        keys.push_back(pick(2) ? "s" : "d");
        keys.push_back("N" + std::to_string(step));
        keys.push_back(kEnter);
        break;
      case 2:
        keys.push_back(kDel);
        keys.push_back(pick(2) ? "y" : "n");
        keys.push_back(pick(2) ? "b" : "l");
        break;
      default:
        keys.push_back(moves[pick(moves.size())]);
        break;
    }
    if (keys.back() == kEsc) keys.push_back("n");
    keys.push_back(kF2);  // the checkpoint; Esc closes the pull-down
    keys.push_back(kEsc);
  }
  for (int i = 0; i < 60; i++) {
    keys.push_back(kEsc);
    keys.push_back("n");
  }
  // The end mark: a search for a term no item holds (its message takes a
  // key); then leave.
  const char* kWalkEnd = "qqqzzzqqq";
  AppendWalkEnd(&keys, kWalkEnd);
  std::string reports = RunWalk(keys, kWalkEnd);
  ToolsStartHook = nullptr;
  EXPECT_EQ(reports, "") << "seed " << GetParam();
  EXPECT_FALSE(WasShown("Corrupted data")) << "seed " << GetParam();
  EXPECT_GT(tool_walk_checkpoints, 50);
  EXPECT_TRUE(WasShown("<INS>=Put the new item here")) << "seed " << GetParam() << ": no tool was pending";
  for (const std::string& f : tool_walk_findings) ADD_FAILURE() << "seed " << GetParam() << ": " << f;
  EXPECT_TRUE(Sound());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsWalk, ::testing::Range(1u, 13u));

}  // namespace

// In-process UI tests of the tools: key bytes through the real decoder
// into the main loop, on a real data file.  After each operation the
// whole-file checker and the tree census (each object owned once, back
// pointers right, nothing unreachable) run over the file.
#include "shell/tools/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
#include "shell/screen/key_services.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/testing_check.h"

namespace {

const std::string kBackspace = "\x7f";

handle Link(handle h) { return AsLink(h); }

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
    RunMainLoop();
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
    // Backup's first question is its file name: Enter takes the proposal.
    if (letter == "b") Run({kF2, letter, kEnter, kEsc});
    else Run({kF2, letter, kEsc});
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

// Entering the sub-menu a pending tool picked cancels the tool: Ins inside
// it then makes an ordinary new item, and nothing is moved, copied or linked
// into itself.
class PendingToolTest : public ToolsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PendingToolTest, EnteringThePickedSubMenuCancelsIt) {
  handle note = Doc({"n"});
  handle s = MakeSubMenu(this_menu, {{"Note", note}});
  AddEntry("S", s);
  Reenter();
  StartRecordingScreens();
  Run({kF2, GetParam(), " ", kEnter, kIns, kEsc, kEsc});
  EXPECT_TRUE(WasShown("What do you want?"));
  EXPECT_EQ(Stored(s), (std::vector<StoredEntry>{{"Note", note}}));
  EXPECT_EQ(Stored(Header.RootObject), (std::vector<StoredEntry>{{"S", s}}));
  EXPECT_TRUE(Sound());
}

INSTANTIATE_TEST_SUITE_P(MoveCopyLink, PendingToolTest, ::testing::Values("m", "c", "l"));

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

// Backup asks for a file name, proposing BACKUP.ZUB beside the data file;
// a drive (A:, B:, C:) or a directory gets BACKUP.ZUB in it, and the window
// shows the command that restores the copy.
TEST_F(ToolsTest, BackupCopiesTheDataFileToTheFileNamed) {
  AddEntry("Item", Doc({"x"}));
  Reenter();
  ASSERT_EQ(mkdir("sub", 0700), 0);
  struct Case {
    std::vector<std::string> typed;  // after F2 B; empty: the proposal
    const char* copy;                // the backup made
    const char* hint;                // the restore command shown
  };
  const Case cases[] = {
      {{}, "BACKUP.ZUB", ">cp BACKUP.ZUB ZUB.ZUB"},
      {{kCtrlY, "c:"}, "BACKUP.ZUB", ">cp BACKUP.ZUB ZUB.ZUB"},  // C: is the current directory
      {{kCtrlY, "sub"}, "sub/BACKUP.ZUB", ">cp sub/BACKUP.ZUB ZUB.ZUB"},
      {{kCtrlY, "my copy.zub"}, "my copy.zub", ">cp 'my copy.zub' ZUB.ZUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    unlink(c.copy);
    StartRecordingScreens();
    std::vector<std::string> keys = {kF2, "b"};
    keys.insert(keys.end(), c.typed.begin(), c.typed.end());
    keys.insert(keys.end(), {kEnter, "y"});
    Run(keys);
    EXPECT_TRUE(WasShown("Back up into what file?"));
    EXPECT_TRUE(WasShown("BACKUP.ZUB")) << "the proposal";
    EXPECT_TRUE(WasShown(c.hint));
    EXPECT_TRUE(WasShown("the last backup of that name."));
    FlushBuffer();
    std::string copy = FileText(c.copy);
    EXPECT_EQ(copy.size(), static_cast<size_t>(Header.TotalBlocks) * kBlockSize);
    EXPECT_EQ(copy, FileText(file_));
  }
}

TEST_F(ToolsTest, BackupProposesTheDirectoryOfTheDataFile) {
  const char* saved = zub_data_zub;
  std::string named = dir_ + "/ZUB.ZUB";
  zub_data_zub = named.data();
  StartRecordingScreens();
  Run({kF2, "b", kEsc});
  zub_data_zub = const_cast<char*>(saved);
  EXPECT_TRUE(WasShown(dir_.substr(dir_.size() - 10) + "/BACKUP.ZUB"));
  EXPECT_NE(access("BACKUP.ZUB", F_OK), 0) << "Esc makes no backup";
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
      if (!IsLink(e.h) && ReadStoredMenu(e.h).found) n += Count(e.h);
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

// A chain of sub-menus, each holding the next, the last one holding a
// document: copy and delete follow a tree 999 levels deep below the item
// (the document at level 1000), and report a deeper one once, leaving the
// part too deep out of a copy.
class DeepTreeTest : public BigTreeTest {
 protected:
  handle Chain(int levels) {
    handle inner = Doc({"bottom"});
    for (int i = 0; i < levels; i++) inner = MakeSubMenu(null_handle, {{"Level", inner}});
    return inner;
  }
  // The handle of the last entry down the chain from h.
  handle Bottom(handle h) {
    for (;;) {
      std::vector<StoredEntry> entries = Stored(h);
      if (entries.empty()) return null_handle;
      handle next = entries[0].h;
      if (IsLink(next) || !ReadStoredMenu(next).found) return next;
      h = next;
    }
  }
  static bool IsLinkEntry(handle h) { return IsLink(h); }
};

TEST_F(DeepTreeTest, CopyAndDeleteFollowTheDeepestTreeTheyAllow) {
  struct Case {
    int levels;     // sub-menus in the chain, the item itself included
    bool reported;  // whether the walks meet a tree too deep
  };
  for (const Case& c : {Case{999, false}, Case{1000, true}}) {
    SCOPED_TRACE(c.levels);
    handle top = Chain(c.levels);
    handle dest = MakeSubMenu(this_menu, {});
    RewriteMenuRecord(top, this_menu, ReadStoredMenu(top).entries);
    RewriteMenuRecord(this_menu, null_handle, {{"Deep", top}, {"Dest", dest}});
    Reenter();
    StartRecordingScreens();
    std::vector<std::string> copy = {kF2, "c", " ", kDown, kEnter, kIns, kEnter};
    if (c.reported) copy.push_back(" ");  // the report's key
    copy.push_back(kEsc);
    Run(copy);
    EXPECT_EQ(WasShown("TOOLS(711)"), c.reported);
    std::vector<StoredEntry> in_dest = Stored(dest);
    ASSERT_EQ(in_dest.size(), 1u);
    EXPECT_EQ(Count(in_dest[0].h), c.levels);
    // Too deep, the bottom entry of the copy is a link to the original's.
    EXPECT_EQ(IsLinkEntry(Bottom(in_dest[0].h)), c.reported);
    EXPECT_EQ(Count(top), c.levels);
    // Delete the original: everything it owns goes, deep or not.
    Reenter();
    std::vector<std::string> del = {kF2, "d", "y", "y"};
    if (c.reported) del.push_back(" ");
    Run(del);
    EXPECT_FALSE(object_exists(top));
    Reenter();
    Run({kDown, kF2, "d", "y", "y"});  // the copy, under Dest
  }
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

// ---- many objects in one change ----------------------------------------------------
//
// A change that makes many objects packs them into its blocks: the file
// grows by at most 1.2 times the bytes the new objects take in their
// blocks (a block or two more where the last ones are not full yet).

const std::string kShiftDown = "\x1b[1;2B", kShiftIns = "\x1b[2;2~", kCtrlIns = "\x1b[2;5~";

off_t FileLength(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Stored lines of 35 letters (the documents are 40 wide), about `bytes` of them.
std::vector<std::string> LinesOf(size_t bytes, unsigned seed) {
  std::vector<std::string> lines;
  for (size_t n = 0; n < bytes; n += 36)
    lines.push_back(std::string(35, static_cast<char>('a' + (seed + lines.size()) % 26)));
  return lines;
}

// Document sizes from 150 bytes to 1.65 KB.
size_t DocumentBytes(unsigned k) { return 150 + (k * 977u) % 1500u; }

// Into the document on the first line: its 60 lines copied, then pasted
// at its end 18 times (about 40 KB), and stored as Esc stores it.
std::vector<std::string> LongPaste() {
  std::vector<std::string> keys = {kEnter, kCtrlPgUp};
  for (int k = 0; k < 60; k++) keys.push_back(kShiftDown);
  keys.push_back(kCtrlIns);
  keys.push_back(kCtrlPgDn);
  for (int k = 0; k < 18; k++) keys.push_back(kShiftIns);
  keys.push_back(kEsc);
  return keys;
}

class ManyObjectsTest : public BigTreeTest {
 protected:
  // A tree whose objects lie packed, as ZUB_UTIL or a long life of the shell
  // leaves them (each object made beside the one before): `parts`
  // sub-menus of `docs` documents of 150 bytes to 1.65 KB.
  handle PackedTree(int parts, int docs) {
    std::vector<StoredEntry> top;
    unsigned k = 0;
    for (int i = 0; i < parts; i++) {
      std::vector<StoredEntry> entries;
      for (int d = 0; d < docs; d++, k++) {
        entries.push_back({"Doc " + std::to_string(k), Doc(LinesOf(DocumentBytes(k), k))});
        Beside();
      }
      top.push_back({"Part " + std::to_string(i), MakeSubMenu(null_handle, entries)});
      Beside();
    }
    handle tree = MakeSubMenu(this_menu, top);
    Beside();
    return tree;
  }
  // Each case in a file of its own: what it works on, and nothing else.
  void FreshFile() {
    tool.filename[0] = 0;  // no name offered from the case before
    CloseFile();
    ASSERT_EQ(std::remove(file_.c_str()), 0);
    InitFile("ZUB.ZUB");
  }
  // The next object goes beside the last one made.
  void Beside() {
    for (uint16_t& n : Nearby) n = kNoBlock;
    Nearby[0] = LastHandle.block;
  }
  // A directory tree of `dirs` directories of `files` files of 150 bytes to
  // 1.65 KB, in the scratch directory; each line ends with `extra`.
  void DirectoryTree(const std::string& name, int dirs, int files, const std::string& extra = "") {
    ASSERT_EQ(mkdir((dir_ + "/" + name).c_str(), 0777), 0);
    unsigned k = 0;
    for (int i = 0; i < dirs; i++) {
      std::string sub = dir_ + "/" + name + "/part" + std::to_string(i);
      ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
      for (int f = 0; f < files; f++, k++) {
        std::ofstream out(sub + "/doc" + std::to_string(f) + ".txt", std::ios::binary);
        for (const std::string& line : LinesOf(DocumentBytes(k), k)) out << line << extra << "\n";
      }
    }
  }
};

TEST_F(ManyObjectsTest, ChangesThatMakeManyObjectsGrowTheFileByLittleMoreThanTheyStore) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // from the root, the cursor on its first entry
    int made_at;                    // the root's entry that holds what was made
  };
  const std::vector<std::string> paste = LongPaste();
  const std::vector<Case> cases = {
      {"copy of a packed tree", {kF2, "c", " ", kIns, " copy", kEnter}, 0},
      {"import of a directory tree", {kF2, "i", "Tree", kEnter, " ", kIns, kEnter}, 0},
      {"paste of a long text", paste, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshFile();
    if (std::string(c.what).find("copy") != std::string::npos) {
      AddEntry("Big", PackedTree(8, 60));
    } else if (std::string(c.what).find("import") != std::string::npos) {
      if (FileLength(dir_ + "/Tree") < 0) DirectoryTree("Tree", 8, 60);
    } else {
      AddEntry("Text", Doc(LinesOf(2100, 7)));
    }
    Reenter();
    FlushBuffer();
    off_t before = FileLength(file_);
    size_t stored_before = 0;
    for (const StoredEntry& e : ListedEntries()) stored_before += StoredBytesOfTree(e.h);
    Run(c.keys);
    FlushBuffer();
    size_t stored_after = 0;
    for (const StoredEntry& e : ReadStoredMenu(Header.RootObject).entries) stored_after += StoredBytesOfTree(e.h);
    ASSERT_GT(stored_after, stored_before + 30000) << "it made enough to measure";
    double made = static_cast<double>(stored_after - stored_before);
    double grown = static_cast<double>(FileLength(file_) - before);
    EXPECT_LE(grown, 1.2 * made + 2 * kBlockSize) << "grew " << grown << " bytes for " << made << " stored";
    EXPECT_TRUE(Sound());
  }
}

// A sort moves entries, it makes nothing: the file keeps its length, for a
// menu that fits one record and for one stored as a large object.
TEST_F(ManyObjectsTest, SortingAMenuDoesNotGrowTheFile) {
  for (int entries : {40, 600}) {
    SCOPED_TRACE(entries);
    FreshFile();
    std::vector<StoredEntry> listed;
    for (int k = entries; k > 0; k--) {
      listed.push_back({"Item " + std::to_string(k * 7919 % 100000), Doc({"text " + std::to_string(k)})});
      Beside();
    }
    RewriteMenuRecord(this_menu, null_handle, listed);
    Reenter();
    FlushBuffer();
    off_t before = FileLength(file_);
    Run({kF2, "a", "y"});
    FlushBuffer();
    std::vector<StoredEntry> sorted = ReadStoredMenu(this_menu).entries;
    ASSERT_EQ(sorted.size(), listed.size());
    EXPECT_LT(sorted.front().name, sorted.back().name);
    EXPECT_EQ(FileLength(file_), before);
    EXPECT_TRUE(Sound());
  }
}

// What the shell showed at the first F2 after a change: the sub-menu it is
// in and the entries it lists there.
handle menu_at_f2;
std::vector<StoredEntry> listed_at_f2;
void NoteWhereTheShellIs() {
  menu_at_f2 = this_menu;
  listed_at_f2 = ListedEntries();
  ToolsStartHook = nullptr;
}

std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A change that the file cannot take is rolled back whole, whatever makes
// it and whatever stops it: the file would pass the most blocks it may hold
// (the limit lowered here, so that a small file reaches it), or the disk is
// full and the user answers Ignore.  The file is byte for byte as before,
// the message says why, and the shell goes on in the sub-menu the user was
// in, listing what it listed before.
TEST_F(ManyObjectsTest, AChangeTheFileCannotTakeIsRolledBackWhole) {
  struct Change {
    const char* what;
    std::vector<std::string> keys;  // in Work, the cursor on its first entry
  };
  const std::vector<Change> changes = {
      {"copy", {kF2, "c", " ", kIns, " copy", kEnter}},
      {"import", {kF2, "i", "Tree", kEnter, " ", kIns, kEnter}},
      // Each file of this one brings a message (a character the code page
      // lacks), told once the import is stored, never in its middle.
      {"import with messages", {kF2, "i", "Odd", kEnter, " ", kIns, kEnter}},
      {"paste", LongPaste()},
  };
  struct Cause {
    const char* what;
    bool disk_full;  // else the block limit
  };
  const Cause causes[] = {{"block limit", false}, {"full disk, Ignore", true}};
  for (const Cause& cause : causes) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(c.what) + " meeting the " + cause.what);
      FreshFile();
      std::string what = c.what;
      handle work = MakeSubMenu(this_menu, {});
      AddEntry("Work", work);
      ChDir(work);
      if (what == "copy") AddEntry("Big", PackedTree(8, 60));
      if (what == "import" && FileLength(dir_ + "/Tree") < 0) DirectoryTree("Tree", 8, 60);
      if (what == "import with messages" && FileLength(dir_ + "/Odd") < 0) DirectoryTree("Odd", 8, 60, " \u20ac");
      if (what == "paste") AddEntry("Text", Doc(LinesOf(2100, 7)));
      Reenter();
      FlushBuffer();
      std::string before = WholeFile(file_);
      std::vector<StoredEntry> listed = ListedEntries();
      std::vector<std::string> keys = c.keys;
      std::string reason;
      if (cause.disk_full) {
        disk_limit = static_cast<off_t>(Header.TotalBlocks + 2) * kBlockSize;
        sys.write = WriteOnAFullDisk;
        keys.push_back("i");
        reason = "ZUB.ZUB: " + std::string(std::strerror(ENOSPC));
      } else {
        BlockLimit = static_cast<uint16_t>(Header.TotalBlocks + 5);
        reason = "The data file is full: ZUB.ZUB holds " + std::to_string(BlockLimit) + " blocks";
      }
      // The message, F2 where the shell is, then out of Work and of the shell.
      keys.insert(keys.end(), {" ", kF2, kEsc, kEsc, kEsc, "y"});
      menu_at_f2 = null_handle;
      ToolsStartHook = NoteWhereTheShellIs;
      StartRecordingScreens();
      ::testing::internal::CaptureStderr();
      Script(keys);
      RunMainLoop();
      std::string reports = ::testing::internal::GetCapturedStderr();
      SysCallsReset();
      disk_limit = 0;
      BlockLimit = kMostBlocks;
      EXPECT_EQ(WasShown("Disk Error - Disk full or disk removed?"), cause.disk_full);
      EXPECT_TRUE(WasShown("The change was not stored:"));
      EXPECT_TRUE(WasShown(reason)) << reason;
      EXPECT_FALSE(WasShown("Corrupted data"));
      EXPECT_EQ(reports, "");
      EXPECT_TRUE(SameHandle(menu_at_f2, work));
      EXPECT_EQ(listed_at_f2, listed);
      FlushBuffer();
      EXPECT_TRUE(WholeFile(file_) == before) << "the file is byte for byte as before the change";
      EXPECT_TRUE(Sound());
    }
  }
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

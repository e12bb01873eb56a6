// In-process UI tests of the main command loop: key bytes through the real
// decoder into MainLoop, on a real data file; the stored tree read back.
#include "shell/zub_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <tuple>
#include <vector>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/help/help.h"
#include "shell/screen/io_prompt.h"
#include "shell/menu/items.h"
#include "shell/menu/menu.h"
#include "shell/screen/key_services.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "shell/zub.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"

namespace {

using enum response_type;

// The help context at each F2: the start of the tools as a probe (each F2
// of these scripts is followed by Esc, which closes the Tools pull-down).
std::vector<int> contexts_at_f2;
void RecordContext() { contexts_at_f2.push_back(helpp.context); }

class MainLoopTest : public ShellFileTest {
 protected:
  void SetUp() override {
    ShellFileTest::SetUp();
    contexts_at_f2.clear();
    ToolsStartHook = RecordContext;
  }
  void TearDown() override {
    ToolsStartHook = nullptr;
    ShellFileTest::TearDown();
  }
  // Runs the loop on the keys; the keys must end it.
  void RunLoop(const std::vector<std::string>& keys) {
    Script(keys);
    MainLoop();
  }
  handle EntryHandle(const char* name) {
    for (menu_node* p = menu_root; p; p = p->next)
      if (std::string(p->s) == name) return p->h;
    return null_handle;
  }
  // The keys that leave from the root: Esc, then Yes.
  const std::vector<std::string> kLeave = {kEsc, "y"};
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MainLoopTest, ExitQuestionNoStaysYesLeaves) {
  StartRecordingScreens();
  RunLoop({kEsc, "n", kF2, kEsc, kEsc, "y"});
  EXPECT_TRUE(WasShown("Are you sure you want to exit?"));
  EXPECT_EQ(contexts_at_f2.size(), 1u) << "the shell stayed after No";
  EXPECT_EQ(WantsToRunBatch, no);
  EXPECT_TRUE(InputIdle());
}

TEST_F(MainLoopTest, HelpContextsOfAnEmptyFileAndANewSubMenu) {
  RunLoop(Join({kF2, kEsc, kIns, "s", "Letters", kEnter, kF2, kEsc, kF2, kEsc, kEsc, kF2, kEsc}, kLeave));
  // First turn in the empty root; inside the new empty sub-menu; the turn
  // after that; back in the root, which now has an entry.
  EXPECT_EQ(contexts_at_f2, (std::vector<int>{1253, 1341, 1324, 1324}));
}

TEST_F(MainLoopTest, ThreeDeepInAndOutWithTheCursorBackOnEachEntry) {
  handle root = this_menu;
  RunLoop(Join({kIns, "s", "One", kEnter, kIns, "s", "Two", kEnter, kIns, "s", "Three", kEnter,
                kEsc, kF2, kEsc, kEsc, kF2, kEsc, kEsc, kF2, kEsc},
               kLeave));
  ASSERT_TRUE(SameHandle(this_menu, root));
  EXPECT_STREQ(menu_current->s, "One");
  EXPECT_EQ(Problems(), "");
  // The stored tree, each sub-menu pointing back at its parent.
  StoredMenu r = ReadStoredMenu(root);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "One");
  StoredMenu one = ReadStoredMenu(r.entries[0].h);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].name, "Two");
  EXPECT_TRUE(SameHandle(one.parent, root));
  StoredMenu two = ReadStoredMenu(one.entries[0].h);
  ASSERT_EQ(two.entries.size(), 1u);
  EXPECT_EQ(two.entries[0].name, "Three");
  EXPECT_TRUE(SameHandle(two.parent, r.entries[0].h));
  StoredMenu three = ReadStoredMenu(two.entries[0].h);
  EXPECT_TRUE(three.found);
  EXPECT_TRUE(three.entries.empty());
}

TEST_F(MainLoopTest, EscInASubMenuAsksNothing) {
  StartRecordingScreens();
  RunLoop({kIns, "s", "Sub", kEnter, kEsc, kF2, kEsc, kEsc, "y"});
  EXPECT_EQ(contexts_at_f2.size(), 1u);
  EXPECT_STREQ(menu_current->s, "Sub");
}

// The sub-menu in memory at each F2.
std::vector<handle> menus_at_f2;
void RecordMenu() { menus_at_f2.push_back(this_menu); }

TEST_F(MainLoopTest, EscFromASubMenuWhoseParentIsGoneLeadsToTheRoot) {
  RunLoop({kIns, "s", "Sub", kEnter, kEsc, kEsc, "y"});
  handle sub = EntryHandle("Sub");
  ASSERT_FALSE(IsNullHandle(sub));
  mpointer m = open_object(sub);
  ASSERT_NE(m, nullptr);
  PutHandle(m->data, handle{25, 0});  // a parent that names a free slot
  save_object(m);
  free_object(m);
  ToolsStartHook = RecordMenu;
  menus_at_f2.clear();
  // Into Sub; Esc reports the missing parent (a key closes the report);
  // F2 notes where the shell is; then leave from the root.
  RunLoop({kEnter, kEsc, " ", kF2, kEsc, kEsc, "y"});
  ASSERT_EQ(menus_at_f2.size(), 1u);
  EXPECT_TRUE(SameHandle(menus_at_f2[0], Header.RootObject)) << "held in the sub-menu";
}

TEST_F(MainLoopTest, DeleteWithTheQuestion) {
  RunLoop(Join({kIns, "s", "Keep", kEnter, kEsc, kIns, "s", "Gone", kEnter, kEsc,
                kDel, "n", kDown, kDel, "y"},
               kLeave));
  // Gone was inserted before Keep; "No" kept it, then the cursor went down
  // to Keep and "Yes" deleted that.
  std::vector<std::string> names;
  for (const StoredEntry& e : ListedEntries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Gone"}));
  EXPECT_TRUE(StoredAsListed());
  EXPECT_EQ(Problems(), "");
}

TEST_F(MainLoopTest, ProgramItemFromTheLauncherEndsTheLoopAtOnce) {
  MenuInstalled = yes;
  handle p = MakeTextItem(batch_file, {"echo hello"});
  AddEntry("Hello", p);
  Reenter();
  RunLoop({kEnter});
  EXPECT_EQ(WantsToRunBatch, yes);
  EXPECT_EQ(access("BATCH.BAT", F_OK), 0);
  EXPECT_TRUE(InputIdle());
}

TEST_F(MainLoopTest, ProgramItemWithoutTheLauncherShowsTheMessageAndEdits) {
  MenuInstalled = no;
  handle p = MakeTextItem(batch_file, {"echo hello"});
  AddEntry("Hello", p);
  Reenter();
  StartRecordingScreens();
  // The message's key; then Esc (leaves the editor, or asks to exit) and a
  // key that stays either way; then leave.
  RunLoop({kEnter, "x", kEsc, "n", kEsc, "y"});
  EXPECT_TRUE(WasShown("You have to run Zub from the"));
  EXPECT_TRUE(WasShown("batch file for this to work."));
  EXPECT_TRUE(WasShown("Now you can only edit it."));
  EXPECT_EQ(WantsToRunBatch, no);
  EXPECT_NE(access("BATCH.BAT", F_OK), 0) << "written only when it will be run";
}

TEST_F(MainLoopTest, AfterTheLauncherMessageADocumentOpensNormally) {
  MenuInstalled = no;
  handle p = MakeTextItem(batch_file, {"echo hello"});
  handle d = MakeTextItem(document, {"old"});
  AddEntry("Hello", p);
  AddEntry("Doc", d);
  Reenter();
  // The program: the message, its key, the editor on the program (left
  // unchanged with Esc); then the document, edited.
  RunLoop(Join({kEnter, "x", kEsc, kDown, kEnter, "new ", kEsc}, kLeave));
  EXPECT_EQ(WantsToRunBatch, no);
  mpointer m = open_object(d);
  ASSERT_NE(m, nullptr);
  std::string stored(reinterpret_cast<const char*>(m->data), obj_size(m));
  free_object(m);
  EXPECT_EQ(stored, std::string("\x08\x02\x28new old\n", 11) + std::string(1, '\0'));
  EXPECT_EQ(Problems(), "");
}

TEST_F(MainLoopTest, SelectingAnEntryWhoseObjectWasDeletedOffersToRemoveIt) {
  handle a = MakeTextItem(document, {"a"});
  AddEntry("Original", a);
  AddEntry("Link", AsLink(a));
  AddEntry("Other", MakeTextItem(document, {"o"}));
  delete_object(a);
  Reenter();
  StartRecordingScreens();
  RunLoop(Join({kDown, kEnter, "y"}, kLeave));
  EXPECT_TRUE(WasShown("That object has been deleted"));
  std::vector<std::string> names;
  for (const StoredEntry& e : ListedEntries()) names.push_back(e.name);
  // Every entry of the deleted object goes.
  EXPECT_EQ(names, (std::vector<std::string>{"Other"}));
  EXPECT_TRUE(StoredAsListed());
}

TEST_F(MainLoopTest, EnterOnASeparatorDoesNothing) {
  AddEntry("A", MakeTextItem(document, {"a"}));
  Reenter();
  StartRecordingScreens();
  RunLoop(Join({kCtrlPgUp, kEnter, kF2, kEsc}, kLeave));
  EXPECT_FALSE(WasShown("That object has been deleted"));
  EXPECT_EQ(contexts_at_f2.size(), 1u);
}

TEST_F(MainLoopTest, F6OnAProgramEditsAndOnOthersSaysSo) {
  AddEntry("Doc", MakeTextItem(document, {"a"}));
  Reenter();
  StartRecordingScreens();
  RunLoop(Join({kF6, "x"}, kLeave));
  EXPECT_TRUE(WasShown("F6 is only used for editing programs,"));
}

TEST_F(MainLoopTest, TheFileReopenedShowsTheSameTree) {
  RunLoop(Join({kIns, "s", "Work", kEnter, kIns, "p", "Build", kEnter, "make", kEsc, kEsc, kIns,
                "d", "Notes", kEnter, "hi", kEsc},
               kLeave));
  std::vector<StoredEntry> before = ListedEntries();
  handle work = EntryHandle("Work");
  StoredMenu work_before = ReadStoredMenu(work);
  CloseFile();
  EXPECT_EQ(ProblemsText(CheckDataFile(file_.c_str())), "");
  InitFile("ZUB.ZUB");
  EXPECT_EQ(ListedEntries(), before);
  ASSERT_EQ(before.size(), 2u);
  StoredMenu work_after = ReadStoredMenu(work);
  ASSERT_EQ(work_after.entries.size(), 1u);
  EXPECT_EQ(work_after.entries[0].name, "Build");
  EXPECT_EQ(work_after.entries, work_before.entries);
}

// ---- random walks through the whole loop ---------------------------------------
//
// Keys drawn at random from everything a user does in the menus (moving,
// scrolling, letters, clicks and the wheel, Ins with a kind and a name, Del
// with its questions, Enter, Esc, F6) go through the real decoder into the
// loop, on a tree with sub-menus, a document, a program, a link and a link
// whose target is gone.  Every F2 in the navigator is a checkpoint: the
// file is sound, the sub-menu in memory is stored exactly as listed, and
// the window shows the list with the current line on its row.

std::vector<std::string> walk_findings;  // what the checkpoints found
int walk_checkpoints = 0;                // how many ran
constexpr char kWalkEnd[] = "WalkEnd";   // the term searched for at the end

void WalkCheckpoint() {
  if (InsideEditor) return;  // a new item's line is not stored before the editor ends
  walk_checkpoints++;
  std::string problems = ProblemsText(CheckOpenStore());
  if (!problems.empty()) walk_findings.push_back("unsound file: " + problems);
  StoredMenu stored = ReadStoredMenu(this_menu);
  std::vector<StoredEntry> listed = ListedEntries();
  if (!stored.found || stored.entries != listed || !SameHandle(stored.parent, back_pointer)) {
    std::string text = "stored:";
    for (const StoredEntry& e : stored.entries) text += " " + e.name;
    text += " / listed:";
    for (const StoredEntry& e : listed) text += " " + e.name;
    walk_findings.push_back(text);
  }
  // The screen: the window shows the list from menu_top, and the current
  // line is the one on row menu_y.
  ::testing::AssertionResult shown = WindowShowsList();
  if (!shown) walk_findings.push_back(std::string("window: ") + shown.message());
  const menu_node* p = menu_top;
  for (int k = 0; p && k < menu_y; k++) p = p->next;
  if (p != menu_current || menu_y < 0 || menu_y >= kMenuRows)
    walk_findings.push_back("the current line is not on row " + std::to_string(menu_y));
}

class MainLoopWalk : public MainLoopTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(MainLoopWalk, RandomKeysKeepTheFileSoundAndEveryMenuStoredAsShown) {
  mpointer made = NewMenu(this_menu);
  handle sub = made->h;
  save_object(made);
  free_object(made);
  AddEntry("Archive", sub);
  AddEntry("Diary", MakeTextItem(document, {"first line", "second"}));
  AddEntry("Build", MakeTextItem(batch_file, {"make", "", "echo done"}));
  AddEntry("Archive link", AsLink(sub));
  handle gone = MakeTextItem(document, {"x"});
  AddEntry("Gone link", AsLink(gone));
  delete_object(gone);
  for (int i = 0; i < 30; i++) AddEntry("Bulk " + std::to_string(i), MakeTextItem(document, {"b"}));
  Reenter();
  walk_findings.clear();
  walk_checkpoints = 0;
  ToolsStartHook = WalkCheckpoint;

  const std::vector<std::string> moves = {kUp,      kDown,   kPgUp,     kPgDn,     kCtrlPgUp,
                                          kCtrlPgDn, kCtrlUp, kCtrlDown, "a",       "b",
                                          "g",      " ",     kEnter,    kEnter,    kEsc};
  std::mt19937 random(GetParam());
  std::vector<std::string> keys;
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 300; step++) {
    switch (pick(10)) {
      case 0:  // a new item: the kind, a name, Enter or Esc
        keys.push_back(kIns);
        keys.push_back(pick(4) == 0 ? "d" : "s");
        keys.push_back("N" + std::to_string(step) + (pick(3) == 0 ? "   blank  " : ""));
        keys.push_back(pick(2) ? kEnter : kEsc);
        break;
      case 1:  // delete, answered at random
        keys.push_back(pick(2) ? kDel : kCtrlY);
        keys.push_back(pick(3) ? "y" : "n");
        keys.push_back(pick(2) ? "b" : "l");
        break;
      case 2:  // a click or a wheel notch anywhere on the screen
        if (pick(2)) keys.push_back(MouseClick(pick(80), pick(25)));
        else keys.push_back(pick(2) ? "\x1b[<64;40;12M" : "\x1b[<65;40;12M");
        break;
      case 3:
        keys.push_back(kF6);
        break;
      default:
        keys.push_back(moves[static_cast<size_t>(pick(static_cast<int>(moves.size())))]);
        break;
    }
    // The exit question is answered No, so that the walk goes on.
    if (keys.back() == kEsc) keys.push_back("n");
    keys.push_back(kF2);
    keys.push_back(kEsc);
  }
  // Back out of whatever is open to the root, then the end mark (a search
  // for a term no item holds, whose message a key acknowledges), then
  // leave.
  for (int i = 0; i < 80; i++) {
    keys.push_back(kEsc);
    keys.push_back("n");
  }
  AppendWalkEnd(&keys, kWalkEnd);
  // Enter twice on the Esc line of the root leaves too: the shell is then
  // started again on the same file, as a user would.
  std::string reports = RunWalk(keys, kWalkEnd);
  EXPECT_EQ(reports, "") << "seed " << GetParam();
  EXPECT_FALSE(WasShown("Corrupted data")) << "seed " << GetParam();
  EXPECT_TRUE(WasShown("I couldn't find a single occurrence of it.")) << "seed " << GetParam();
  ToolsStartHook = nullptr;
  EXPECT_GT(walk_checkpoints, 50);
  for (const std::string& f : walk_findings) ADD_FAILURE() << "seed " << GetParam() << ": " << f;
  EXPECT_EQ(Problems(), "");
  EXPECT_TRUE(StoredAsListed());
}

INSTANTIATE_TEST_SUITE_P(Seeds, MainLoopWalk, ::testing::Range(1u, 13u));

}  // namespace

// ---- a probe for the end-to-end runs -------------------------------------------
//
// Not a test of its own: the tmux scripts run it with the environment
//   ZUB_PROBE_READ=<data file>  ZUB_PROBE_OUT=<text file>
// to get the whole-file checker's findings and the stored tree (read
// through the store, from a copy, while ZUB1 waits for a key), or
//   ZUB_PROBE_MAKE=<data file>  ZUB_PROBE_LINES=<command lines, | between>
// to make a data file whose root lists one program item "Hello" with those
// lines.  Without them it is skipped.

namespace {

// "name(kind)" of every entry of sub-menu h, and below it each sub-menu's
// own line, its path from the root; a wrong parent is marked.
void DumpTree(handle h, const std::string& path, handle parent, std::ostream& out) {
  StoredMenu m = ReadStoredMenu(h);
  out << (path.empty() ? "root" : path) << ":";
  if (!SameHandle(m.parent, parent)) out << " BAD-PARENT";
  static const char kKind[] = "?SXDAPR";
  std::vector<std::pair<std::string, handle>> subs;
  for (const StoredEntry& e : m.entries) {
    handle target = Unlinked(e.h);
    char kind = '?';
    if (object_exists(target)) {
      mpointer o = open_object(target);
      kind = o->type < 7 ? kKind[o->type] : '?';
      free_object(o);
    }
    out << " " << e.name << "(" << kind << (IsLink(e.h) ? "L" : "") << ")";
    if (kind == 'S' && !IsLink(e.h)) subs.push_back({e.name, target});
  }
  out << "\n";
  for (const auto& [name, sub] : subs) DumpTree(sub, path.empty() ? name : path + "/" + name, h, out);
}

}  // namespace

TEST(DataFileProbe, ForTheEndToEndRuns) {
  const char* read = std::getenv("ZUB_PROBE_READ");
  const char* make = std::getenv("ZUB_PROBE_MAKE");
  if (!read && !make) GTEST_SKIP() << "run by the end-to-end scripts only";
  BlockSelfTestOn = yes;
  if (make) {
    InitFile(make);
    const char* lines = std::getenv("ZUB_PROBE_LINES");
    std::vector<std::string> commands;
    std::string all = lines ? lines : "";
    for (size_t start = 0;;) {
      size_t bar = all.find('|', start);
      commands.push_back(all.substr(start, bar == std::string::npos ? bar : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    unsigned size = 3 + 1;
    for (const std::string& c : commands) size += static_cast<unsigned>(c.size()) + 1;
    LargeObject* L = LargeCreate(batch_file, size);
    DocHeader DH = {2, 40};
    LargePutHeader(L, &DH);
    for (const std::string& c : commands) {
      LargeWrite(L, c.data(), static_cast<unsigned>(c.size()));
      LargePutc('\n', L);
    }
    LargePutc(0, L);
    LargeClose(L);
    handle item = LastHandle;
    menu_node* p = menu_root;
    while (p->next && p->status != line_insert) p = p->next;
    menu_current = AddMenuEntry(p->last, "Hello", null_handle, line_item);
    // ZUB_PROBE_ENTRIES=n: n more lines, links to Hello with names that
    // differ from line to line, for runs that scroll a long menu.
    const char* more = std::getenv("ZUB_PROBE_ENTRIES");
    static const char* const kWords[] = {"Letters", "Tax", "Garden", "Recipes", "Old", "Music",
                                         "Work", "Notes", "Friends", "Bills", "Travel", "Books"};
    for (int i = 0, n = more ? std::atoi(more) : 0; i < n; i++) {
      unsigned h = static_cast<unsigned>(i + 1) * 2654435761u;
      std::string name = std::string(kWords[h % 12]) + " " + kWords[(h >> 7) % 12] + " " + std::to_string(i);
      handle link = AsLink(item);
      AddMenuEntry(menu_current, name.c_str(), link, line_item);
    }
    SaveMenu(item);
    CloseFile();
    return;
  }
  std::string copy = ::testing::TempDir() + "zub_probe_" + std::to_string(getpid()) + ".ZUB";
  ASSERT_EQ(std::system(("cp '" + std::string(read) + "' '" + copy + "'").c_str()), 0);
  std::ofstream out(std::getenv("ZUB_PROBE_OUT") ? std::getenv("ZUB_PROBE_OUT") : "/dev/stdout");
  std::vector<std::string> problems = CheckDataFile(copy.c_str());
  out << "problems: " << (problems.empty() ? "none" : ProblemsText(problems)) << "\n";
  InitFile(copy.c_str());
  DumpTree(Header.RootObject, "", null_handle, out);
  CloseFile();
  std::remove(copy.c_str());
}

namespace {

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FullDiskLoopTest : public MainLoopTest {
 protected:
  void TearDown() override {
    DosFaultsStop();
    ChangeNotStored = no;
    MainLoopTest::TearDown();
  }
};

// A new sub-menu the disk will not take: Ignore leaves the file as it was,
// the user is told in words, the list does not show the item; Retry after a
// passing failure stores it.
TEST_F(FullDiskLoopTest, ANewItemIsListedOnlyWhenStored) {
  struct Case {
    const char* answer;
    bool full;  // every write fails from the first on, else only the first
    bool stored;
  };
  for (const Case& c : {Case{"i", true, false}, Case{"r", false, true}}) {
    SCOPED_TRACE(c.answer);
    ChDir(Header.RootObject);
    for (menu_node* p = menu_root; p; p = p->next)
      if (p->status == line_item && std::string(p->s) == "New") DeleteMenuEntry(p);
    UpdateSaveMenu();
    SaveMenu(null_handle);
    AddEntry("Keep", MakeTextItem(document, {"k"}));
    Reenter();
    FlushBuffer();
    std::string before = BytesOf(file_);
    StartRecordingScreens();
    DosFaultsStart(fault_write, 1, ENOSPC, c.full);
    // Ins, a sub-menu named New (entered at once), the question's answer,
    // the message's key; then Esc out of New when it was stored, and leave.
    std::vector<std::string> keys = {kIns, "s", "New", kEnter, c.answer};
    if (!c.stored) keys.push_back("x");
    if (c.stored) keys.push_back(kEsc);
    RunLoop(Join(keys, kLeave));
    DosFaultsStop();
    EXPECT_TRUE(WasShown("Disk Error - Disk full or disk removed?"));
    EXPECT_EQ(WasShown("The change was not stored:"), !c.stored);
    std::vector<std::string> names;
    ChDir(Header.RootObject);
    for (const StoredEntry& e : ListedEntries()) names.push_back(e.name);
    bool listed = std::find(names.begin(), names.end(), "New") != names.end();
    EXPECT_EQ(listed, c.stored);
    EXPECT_TRUE(StoredAsListed());
    EXPECT_EQ(Problems(), "");
    FlushBuffer();
    if (!c.stored) {
      EXPECT_EQ(BytesOf(file_), before) << "the file is as it was";
    }
    EXPECT_FALSE(JournalActive()) << "no change is left open";
  }
}

}  // namespace

// ---- typed text beyond ASCII ---------------------------------------------------

namespace {

// Where a test types its text: into the name of a new item, into the first
// line of a new document, or into the Name field of a new address card.
enum TypedTarget { into_name, into_document, into_address };

struct TypedCase {
  std::string what;
  std::string utf8;   // what the terminal sends
  std::string cp437;  // what must be stored
  int bells;          // characters with no form
};

// Every code page 437 character above 0x7F that UTF-8 can carry (0xFF is
// the no-break space, which types a blank), in pieces that fit a name and
// an address field; the typographic stand-ins; characters with no form.
std::vector<TypedCase> TypedCases() {
  std::vector<TypedCase> cases;
  for (unsigned first = 0x80; first < 0xFF; first += 40) {
    TypedCase c{"bytes from " + std::to_string(first), "", "", 0};
    for (unsigned b = first; b < first + 40 && b < 0xFF; b++) {
      c.utf8 += Cp437Glyph(static_cast<unsigned char>(b));
      c.cp437 += static_cast<char>(b);
    }
    cases.push_back(c);
  }
  cases.push_back({"typographic stand-ins",
                   "\u201Cq\u201D \u2018s\u2019 a\u2013b\u2014c wait\u2026 x\u00A0y",
                   "\"q\" 's' a-b-c wait... x y", 0});
  cases.push_back({"no form", "\u20AC5 \u4E2D\u6587! \U0001F600x\u263A", "5 ! x", 5});
  cases.push_back({"the faults' words", "M\u00E4dchen B\u00E4r and \u00C6sop \u00F7 \u00E7\u00EB\u00EF",
                   "M\x84" "dchen B\x84r and \x92sop \xF6 \x87\x89\x8B", 0});
  return cases;
}

class TypedTextTest : public MainLoopTest,
                      public ::testing::WithParamInterface<std::tuple<TypedTarget, int>> {
 protected:
  // The stored text of a new item's first line (documents) or first value
  // (address cards): the bytes up to the first line end, soft breaks and
  // word cuts joined as a reader joins them.
  static std::string FirstParagraph(handle h) {
    Bytes bytes = StoredText(h);
    std::string out;
    for (size_t i = 3; i < bytes.size() && bytes[i] != 0; i++) {
      if (bytes[i] != '\n') {
        out += static_cast<char>(bytes[i]);
        continue;
      }
      if (out.empty() || (static_cast<uint8_t>(out.back()) != 0xFF && out.back() != 0x1F)) break;
      if (out.back() == 0x1F) out.pop_back();
      else out.back() = ' ';
    }
    return out;
  }
};

TEST_P(TypedTextTest, EveryCharacterIsStoredAsTypedNeverAsAKey) {
  auto [target, index] = GetParam();
  const TypedCase c = TypedCases()[static_cast<size_t>(index)];
  SCOPED_TRACE(c.what);
  std::vector<std::string> keys;
  switch (target) {
    case into_name:
      keys = {kIns, "d", c.utf8, kEnter, kEsc};
      break;
    case into_document:
      // Three times over: the pieces of 40 make a word longer than the
      // document's width of 40, which wrapping cuts.
      keys = {kIns, "d", "Doc", kEnter, c.utf8 + c.utf8 + c.utf8, kEsc};
      break;
    case into_address:
      keys = {kIns, "a", "Card", kEnter, c.utf8, kEsc};
      break;
  }
  int bells = BellCount;
  RunLoop(Join(keys, kLeave));
  EXPECT_EQ(BellCount - bells, target == into_document ? 3 * c.bells : c.bells);
  StoredMenu root = ReadStoredMenu(Header.RootObject);
  ASSERT_EQ(root.entries.size(), 1u) << "keys acted as commands";
  const StoredEntry& item = root.entries[0];
  if (target == into_name) {
    EXPECT_EQ(item.name, c.cp437);
  } else {
    EXPECT_EQ(item.name, target == into_document ? "Doc" : "Card");
    std::string typed = target == into_document ? c.cp437 + c.cp437 + c.cp437 : c.cp437;
    EXPECT_EQ(FirstParagraph(item.h), typed);
  }
  EXPECT_EQ(Problems(), "");
}

std::string TypedCaseName(const ::testing::TestParamInfo<std::tuple<TypedTarget, int>>& info) {
  static const char* const kTargets[] = {"Name", "Document", "Address"};
  return std::string(kTargets[std::get<0>(info.param)]) + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedTextTest,
    ::testing::Combine(::testing::Values(into_name, into_document, into_address),
                       ::testing::Range(0, static_cast<int>(TypedCases().size()))),
    TypedCaseName);

// A name field that is full rings the bell for each further character and
// keeps what it holds; the keys typed after it stay in the name field
// rather than acting on the menu.
TEST_F(MainLoopTest, AFullNameFieldRingsAndOnlyEnterEndsIt) {
  std::string name(59, 'n');
  int bells = BellCount;
  RunLoop(Join({kIns, "s", name + "xyz", kEnter, kEsc}, kLeave));
  EXPECT_EQ(BellCount - bells, 3);
  StoredMenu root = ReadStoredMenu(Header.RootObject);
  ASSERT_EQ(root.entries.size(), 1u);
  EXPECT_EQ(root.entries[0].name, name);
}

}  // namespace

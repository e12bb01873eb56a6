// Test support for the navigator, the items and the main loop: a scratch
// directory with a fresh data file, the UI of testing_ui.h with the main
// menu window open, key scripts fed at intervals of the virtual clock (so
// that a lone Esc settles before the next key), and readers that compare
// the list on screen with the sub-menu records stored in the data file.
#ifndef ZUB_SHELL_TESTING_MENU_H
#define ZUB_SHELL_TESTING_MENU_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/menu/menu.h"
#include "store/format.h"

// Key bytes as the terminal sends them.
extern const std::string kEnter, kEsc, kUp, kDown, kIns, kDel, kPgUp, kPgDn, kCtrlPgUp,
    kCtrlPgDn, kCtrlUp, kCtrlDown, kF1, kF2, kF3, kF4, kF5, kF6, kCtrlY, kCtrlL, kHome, kEnd;

// Chunks of key bytes, each fed a few virtual ticks after the one before,
// from now on.
void Script(const std::vector<std::string>& chunks);

// A response by its name, for failure messages.
std::ostream& operator<<(std::ostream& os, response_type r);

// One stored entry: its name and handle (link flag included).
struct StoredEntry {
  std::string name;
  handle h;
};
bool operator==(const StoredEntry& a, const StoredEntry& b);
std::ostream& operator<<(std::ostream& os, const StoredEntry& e);

// The entries of sub-menu h as stored (read through the store), and its
// parent handle.  found is false when h names no sub-menu.
struct StoredMenu {
  bool found = false;
  handle parent = {0, 0};
  std::vector<StoredEntry> entries;
};
StoredMenu ReadStoredMenu(handle h);

// Stores a text item of the kind (header width `width`) whose lines are stored
// as they are, each followed by 0x0A: its handle.
handle StoreTextLines(ItemType kind, const std::vector<std::string>& lines, int width = 40);
// Stores a sub-menu with this back pointer and these entries: its handle.
handle StoreMenuRecord(handle parent, const std::vector<StoredEntry>& entries);
// Stores sub-menu h anew with this back pointer and these entries.
void RewriteMenuRecord(handle h, handle parent, const std::vector<StoredEntry>& entries);

// Whether the stored tree is a tree: walked from the root through every
// owned entry (links not followed), each object is owned exactly once, each
// sub-menu's back pointer names its owner, and no object of the file (apart
// from the root and the components of large objects) is left unreachable.
// Empty when it holds; otherwise one line per problem.
std::string TreeProblems();

// The bytes the objects of the tree under h (h included, links not
// followed) take in their blocks: each record's head and data and its
// table entry, and so for every component of a large object.
size_t StoredBytesOfTree(handle h);

// Like StoreMenuRecord, and the sub-menus among the entries (not links)
// point back at the new one: its handle.
handle MakeSubMenu(handle parent, const std::vector<StoredEntry>& entries);

// The item lines (status 0, level 0) of the list in memory.
std::vector<StoredEntry> ListedEntries();
// Every line's text, top to bottom.
std::vector<std::string> ListTexts();

// The menu window shows the list from menu_top: line k on row k at its
// level's column, nothing else (ASCII names only).
::testing::AssertionResult WindowShowsList();

// Records what the presenter sends to the terminal from now on, so that a
// test can ask afterwards whether a text was on the screen at some moment
// (in a dialogue that has closed again).  ShellFileTest stops it.
void StartRecordingScreens();
void StopRecordingScreens();
// Whether some screen row showed the text (ASCII) at the end of some
// frame since recording started.
bool WasShown(const std::string& text);

// The main menu window's inner origin and size, as ZUB1 opens it.
inline constexpr int kMenuInnerX = 12;
inline constexpr int kMenuInnerY = 6;
inline constexpr int kMenuWidth = 56;
inline constexpr int kMenuRows = 12;

// The end of a random walk of keys, from the root: F4 with `mark`, a term
// no item holds (its message takes a key), then leaving.
void AppendWalkEnd(std::vector<std::string>* keys, const char* mark);
// Runs the main loop on `keys` (started again each time it ends, as a user
// starts the shell again) until `mark` has been searched for; screens are
// recorded.  What the run wrote on the error output.
std::string RunWalk(const std::vector<std::string>& keys, const char* mark);

// The running shell, which sits on top of every layer, for the UI tests of
// the layers below it:
// the main loop (MainLoop) on the keys scripted;
void RunMainLoop();
// a probe called as the tools start (ToolsStartHook; null: none);
void SetToolsStartProbe(void (*probe)());
// the new line the navigator has inserted made an item of the kind, as
// after Ins (Construct);
void ConstructItem(ItemType kind);
// the shell as the launcher starts it (MenuInstalled: BATCH.BAT is written
// for a program item), reset by ShellFileTest.
void StartedByTheLauncher();

// A fresh data file in a scratch directory that is the current directory
// for the test (BATCH.BAT is written there), the UI, the main menu window,
// the navigator's hooks.  The shell's globals are reset.
class ShellFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The store's whole-file checker over the open store: empty when sound.
  std::string Problems();
  // The sub-menu in memory holds, stored, exactly the items it lists.
  ::testing::AssertionResult StoredAsListed();
  // Makes a text item of the kind in the store (not in any menu): its
  // handle.  lines are stored as they are, each followed by 0x0A.
  handle MakeTextItem(ItemType kind, const std::vector<std::string>& lines);
  // Adds an entry to the sub-menu in memory and stores it.
  void AddEntry(const std::string& name, handle h);
  // Leaves the sub-menu in memory and enters it again, as a new start does.
  void Reenter();
  std::string dir_;        // the scratch directory
  std::string file_;       // the data file in it
  std::string saved_cwd_;  // where the test process was
};

#endif  // ZUB_SHELL_TESTING_MENU_H

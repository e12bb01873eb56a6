// Test support for the navigator, the items and the main loop; see
// testing_menu.h.
#include "shell/testing/testing_menu.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <ostream>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/tools/search.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "shell/menu/items.h"
#include "shell/screen/key_services.h"
#include "shell/zub_loop.h"
#include "store/disk.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"

// Byte sequences as an xterm-like terminal sends them; the ";5" parameter marks Ctrl. Keys may be
// joined into one chunk, but kEsc needs a chunk of its own, since bytes following at once would
// read as a longer sequence.
const std::string kEnter = "\r", kEsc = "\x1b", kUp = "\x1b[A", kDown = "\x1b[B",
                  kIns = "\x1b[2~", kDel = "\x1b[3~", kPgUp = "\x1b[5~", kPgDn = "\x1b[6~",
                  kCtrlPgUp = "\x1b[5;5~", kCtrlPgDn = "\x1b[6;5~", kCtrlUp = "\x1b[1;5A",
                  kCtrlDown = "\x1b[1;5B", kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR",
                  kF4 = "\x1bOS", kF5 = "\x1b[15~", kF6 = "\x1b[17~", kCtrlY = "\x19",
                  kCtrlL = "\x0c", kHome = "\x1b[1~", kEnd = "\x1b[4~";

static constexpr uint32_t kTicksBetweenChunks = 4;

// Only schedules the keys and returns; the code that reads them must run afterwards. Called at
// tick 100 with three chunks, it feeds them at ticks 104, 108 and 112.
void Script(const std::vector<std::string>& chunks) {
  uint32_t at = TickCount();
  for (const std::string& c : chunks) {
    at += kTicksBetweenChunks;
    InputScheduleFeed(at, c.c_str());
  }
}

// Lets a failed test print the response's name. The table is indexed by value, so its order must
// follow response_type from 0 to 10; other values print as a number.
std::ostream& operator<<(std::ostream& os, response_type r) {
  static const char* const kNames[] = {"re_unknown", "re_ins",    "re_del",         "re_esc",
                                       "re_select",  "re_help",   "re_tools",       "re_search",
                                       "re_searchagain", "re_explodeimplode", "re_programedit"};
  int n = static_cast<int>(r);
  if (n >= 0 && n <= 10) return os << kNames[n];
  return os << "response " << n;
}

// Compares both handle parts besides the name; StoredAsListed needs it to compare whole vectors of
// entries.
bool operator==(const StoredEntry& a, const StoredEntry& b) {
  return a.name == b.name && a.h.ob == b.h.ob && a.h.block == b.h.block;
}

std::ostream& operator<<(std::ostream& os, const StoredEntry& e) {
  return os << "{" << e.name << " " << e.h.block << "." << e.h.ob << "}";
}

// Reads the record straight from the store, independent of the list in memory: four bytes of
// parent handle, then a name and four handle bytes for each entry, up to an empty name. found
// stays false when h does not open as a sub-menu, which tells that case from an empty menu.
StoredMenu ReadStoredMenu(handle h) {
  StoredMenu out;
  LargeObject* L = LargeOpenOfKind(h, sub_menu);
  if (!L) return out;
  out.found = true;
  uint8_t four[4];
  LargeRead(L, four, 4);
  out.parent = GetHandle(four);
  char name[kMaxEntryName + 1];
  for (;;) {
    ReadEntryName(name, L);
    if (!name[0]) break;
    LargeRead(L, four, 4);
    out.entries.push_back(StoredEntry{name, GetHandle(four)});
  }
  LargeClose(L);
  return out;
}

// Takes only item lines at level 0, so the insert line and the lines of sub-menus opened in place
// are left out and the result can be compared with one stored record.
std::vector<StoredEntry> ListedEntries() {
  std::vector<StoredEntry> out;
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item && MenuLevel(p) == 0) out.push_back(StoredEntry{p->s, p->h});
  return out;
}

std::vector<std::string> ListTexts() {
  std::vector<std::string> out;
  for (menu_node* p = menu_root; p; p = p->next) out.push_back(p->s);
  return out;
}

::testing::AssertionResult WindowShowsList() {
  std::vector<std::string> rows;
  // Starts at menu_top, the first line in the window, not at menu_root, so a scrolled list is
  // compared as it is seen.
  const menu_node* p = menu_top;
  for (int k = 0; k < kMenuRows; k++) {
    std::string row(kMenuWidth, ' ');
    if (p) {
      // Each level indents by three columns: with menu_x 10, a level 2 line starts at column 16.
      // Text beyond kMenuWidth is cut.
      int col = menu_x + 3 * MenuLevel(p);
      for (size_t i = 0; p->s[i] && col + static_cast<int>(i) < kMenuWidth; i++)
        row[static_cast<size_t>(col) + i] = p->s[i];
      p = p->next;
    }
    // Once the list has ended p stays null and the remaining rows are expected blank.
    rows.push_back(row);
  }
  return ScreenShows(kMenuInnerX, kMenuInnerY, rows);
}

static std::string recorded;  // presenter output since StartRecordingScreens

void StartRecordingScreens() {
  recorded.clear();
  VideoCaptureOutput(&recorded);
}

// The text recorded so far is kept, so WasShown can still be asked after the stop.
void StopRecordingScreens() { VideoCaptureOutput(nullptr); }

// Replays the presenter's output on a grid of glyphs: its cursor moves
// (ESC [ row ; col H with either left out, relative ESC [ n A/B/C/D, CR, LF,
// backspace, reverse index ESC M, the home a scroll region's ESC [ r sends
// it to) and UTF-8 glyphs; every other sequence is passed over.  The rows are searched after
// each sequence (a frame ends with one).
bool WasShown(const std::string& text) {
  // One string per cell, because a glyph may take several UTF-8 bytes but fills one column.
  std::vector<std::vector<std::string>> grid(kScreenRows,
                                             std::vector<std::string>(kScreenCols, " "));
  int row = 0, col = 0;
  auto found = [&]() {
    for (const auto& cells : grid) {
      std::string line;
      // A multi-byte glyph counts as a single '?', which keeps columns aligned; the text searched
      // for should therefore be plain ASCII. Rows are joined one at a time, so a text wrapped over
      // two rows is not found.
      for (const std::string& g : cells) line += g.size() == 1 ? g : std::string("?");
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const std::string& s = recorded;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      size_t j = i + 1;
      bool csi = j < s.size() && s[j] == '[';
      if (csi) j++;
      std::string params;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) params += s[j++];
      char final_byte = j < s.size() ? s[j] : 0;
      // A move without a number means one step; sscanf leaves n at 1 when the parameters hold
      // none.
      int n = 1;
      std::sscanf(params.c_str(), "%d", &n);
      // Screen positions count from 1 and the grid from 0: "5;10" becomes row 4, column 9, and
      // ";10" becomes row 0, column 9, since a missing number reads as 0 and is raised to 1.
      if (final_byte == 'H') {
        size_t semicolon = params.find(';');
        int r = std::atoi(params.substr(0, semicolon).c_str());
        int c = semicolon == std::string::npos ? 0 : std::atoi(params.c_str() + semicolon + 1);
        row = (r > 0 ? r : 1) - 1;
        col = (c > 0 ? c : 1) - 1;
      } else if (final_byte == 'M' && !csi) {
        row--;
      } else if (final_byte == 'r') {  // a scroll region sends the cursor home
        row = col = 0;
      } else if (final_byte == 'A') {
        row -= n;
      } else if (final_byte == 'B') {
        row += n;
      } else if (final_byte == 'C') {
        col += n;
      } else if (final_byte == 'D') {
        col -= n;
      }
      i = j + 1;
      // Looking after every sequence catches text that a later frame overwrites; the final grid
      // alone would miss it.
      if (found()) return true;
      continue;
    }
    // A line feed moves down without touching the column; the return to column 0 needs its own
    // '\r'.
    if (s[i] == '\r' || s[i] == '\n' || s[i] == '\b') {
      if (s[i] == '\r') col = 0;
      else if (s[i] == '\b') col--;
      else row++;
      i++;
      continue;
    }
    auto c0 = static_cast<unsigned char>(s[i]);
    // The lead byte gives the glyph's length: 110xxxxx starts two bytes, 1110xxxx three, and other
    // bytes from 0x80 up are taken as four.
    size_t n = c0 < 0x80 ? 1 : (c0 >> 5) == 6 ? 2 : (c0 >> 4) == 14 ? 3 : 4;
    if (row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols)
      grid[static_cast<size_t>(row)][static_cast<size_t>(col)] = s.substr(i, n);
    // The column advances even when the cell lies outside the grid and the glyph was dropped, so
    // later relative moves still start from the right place.
    col++;
    i += n;
  }
  return found();
}

// ---- the tree as a whole ------------------------------------------------------

namespace {

std::string HandleText(handle h) { return std::to_string(h.block) + "." + std::to_string(SlotOf(h)); }

// The components of every large object, which belong to their table.
void CollectComponents(std::set<uint32_t>* components) {
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    for (unsigned ob = 0; ob < kMaxObjects; ob++) {
      // Every slot of every block is tried, so object_exists has to filter before anything is
      // opened.
      handle h = {static_cast<uint16_t>(ob), static_cast<uint16_t>(b)};
      if (!object_exists(h)) continue;
      mpointer m = open_object(h);
      if (!m) continue;
      if (m->flag & kLargeFlag)
        for (unsigned k = 0; k + 4 <= m->size; k += 4) components->insert(ObjectKey(GetHandle(m->data + k)));
      free_object(m);
    }
}

}  // namespace

// Two passes: the first walks the menus from the root, checking back pointers and counting owners;
// the second scans all blocks for objects that the walk did not reach. The result is empty when
// the tree is sound, otherwise one line for each problem.
std::string TreeProblems() {
  std::string problems;
  std::map<uint32_t, int> owners;
  // Each menu waits together with the parent it should point back at; the root's is the null
  // handle.
  std::vector<std::pair<handle, handle>> todo = {{Header.RootObject, null_handle}};
  // The root counts as owned from the start, so an entry that names it is reported as a second
  // owner.
  owners[ObjectKey(Header.RootObject)] = 1;
  while (!todo.empty()) {
    auto [menu, parent] = todo.back();
    todo.pop_back();
    StoredMenu m = ReadStoredMenu(menu);
    if (!m.found) {
      problems += "sub-menu " + HandleText(menu) + " cannot be read\n";
      continue;
    }
    if (!SameHandle(m.parent, parent))
      problems += "sub-menu " + HandleText(menu) + " points back at " + HandleText(m.parent) + "\n";
    for (const StoredEntry& e : m.entries) {
      if (IsLink(e.h)) continue;  // a link owns nothing
      if (!object_exists(e.h)) {
        problems += "entry " + e.name + " names " + HandleText(e.h) + ", which does not exist\n";
        continue;
      }
      // An object met again is reported but not queued, so a menu that contains one of its
      // ancestors cannot keep the walk going for ever.
      if (++owners[ObjectKey(e.h)] > 1) {
        problems += HandleText(e.h) + " is owned twice (" + e.name + ")\n";
        continue;
      }
      mpointer o = open_object(e.h);
      // The type is read before free_object, after which o must not be used.
      bool is_menu = o && o->type == sub_menu;
      free_object(o);
      if (is_menu) todo.push_back({e.h, menu});
    }
  }
  std::set<uint32_t> components;
  // Components are reached through their large object's table and not through a menu entry, so
  // without this set each would be reported as unreachable.
  CollectComponents(&components);
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    for (unsigned ob = 0; ob < kMaxObjects; ob++) {
      handle h = {static_cast<uint16_t>(ob), static_cast<uint16_t>(b)};
      if (IsNullHandle(h) || !object_exists(h) || components.count(ObjectKey(h))) continue;
      if (!owners.count(ObjectKey(h))) problems += HandleText(h) + " is unreachable\n";
    }
  return problems;
}

// Adds up what a tree takes in the store: a record with 20 data bytes counts 2 + 4 + 20 = 26.
// Links and missing objects add nothing.
size_t StoredBytesOfTree(handle h) {
  constexpr size_t kEntryAndHead = 2 + 4;  // a table entry, a record head
  size_t bytes = 0;
  std::set<uint32_t> seen;
  std::vector<handle> todo = {h};
  while (!todo.empty()) {
    handle at = todo.back();
    todo.pop_back();
    // The insert fails for an object already counted, so shared objects count once and cycles end.
    if (IsLink(at) || !object_exists(at) || !seen.insert(ObjectKey(at)).second) continue;
    mpointer m = open_object(at);
    if (!m) continue;
    bytes += kEntryAndHead + m->size;
    // A large object's own data is a table of four-byte handles. Each component in a block other
    // than 0 is counted as kMaxSmallData bytes without being opened, so the sum can exceed the
    // bytes really held.
    if (m->flag & kLargeFlag)
      for (unsigned k = 0; k + 4 <= m->size; k += 4)
        if (GetHandle(m->data + k).block != 0) bytes += kEntryAndHead + kMaxSmallData;
    bool is_menu = m->type == sub_menu;
    free_object(m);
    if (is_menu)
      for (const StoredEntry& e : ReadStoredMenu(at).entries) todo.push_back(e.h);
  }
  return bytes;
}

// The record is stored first because the children need its handle for their back pointers. Links
// are passed over: their target belongs to another menu.
handle MakeSubMenu(handle parent, const std::vector<StoredEntry>& entries) {
  handle made = StoreMenuRecord(parent, entries);
  for (const StoredEntry& e : entries)
    if (!IsLink(e.h)) MakeObjectPointBackHere(e.h, made);
  return made;
}

// argv takes non-const strings, hence the cast; the null entry ends the list as in a real argv,
// with argc 1.
static char* kTestArgv[] = {const_cast<char*>("ZUB1"), nullptr};

void RunMainLoop() { MainLoop(); }
void SetToolsStartProbe(void (*probe)()) { ToolsStartHook = probe; }
void ConstructItem(ItemType kind) { Construct(kind); }
// SetUp resets this flag, so call it inside the test, after SetUp.
void StartedByTheLauncher() { MenuInstalled = yes; }

// Gives each test a fresh directory and data file, then resets the globals that an earlier test in
// the same process may have changed. The file is open before the screen and the navigator start.
void ShellFileTest::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Kept so that TearDown can go back; it stays empty if getcwd failed, and TearDown then skips
  // that step.
  saved_cwd_ = cwd;
  std::string tmpl = ::testing::TempDir() + "zub_shell_XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable copy ending in 0.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir_ = name.data();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  file_ = dir_ + "/ZUB.ZUB";
  ::argc = 1;
  ::argv = kTestArgv;
  MenuInstalled = no;
  WantsToRunBatch = no;
  InsideEditor = no;
  BlockSelfTestOn = yes;
  InitTools();
  CloseSearch();  // no search begun
  tool.operation = to_unknown;
  MenuNameTemp[0] = 0;
  MenuName[0] = 0;
  InitFile("ZUB.ZUB");
  UiSetUp();
  Header.menu_height = kMenuRows;
  // The frame corner lies two columns left of the inner area and one row above it, hence the
  // offsets.
  OpenWindow(kMenuInnerX - 2, kMenuInnerY - 1, kMenuWidth, kMenuRows);
  InitNavigator();
  menu_x = static_cast<int16_t>(MenuColumn(kMenuWidth));
}

void ShellFileTest::TearDown() {
  // Recording ends first, so closing the screen adds nothing to the captured text.
  StopRecordingScreens();
  UiTearDown();
  CloseFile();
  // The working directory must be left before it is deleted. ADD_FAILURE reports without
  // returning, so the removal below still runs.
  if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  if (!dir_.empty()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
}

std::string ShellFileTest::Problems() { return ProblemsText(CheckOpenStore()); }

::testing::AssertionResult ShellFileTest::StoredAsListed() {
  StoredMenu stored = ReadStoredMenu(this_menu);
  if (!stored.found) return ::testing::AssertionFailure() << "the sub-menu in memory is not stored";
  std::vector<StoredEntry> listed = ListedEntries();
  // Order matters in this comparison: the same entries in another sequence count as a difference.
  if (stored.entries == listed && SameHandle(stored.parent, back_pointer))
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "stored:";
  for (const StoredEntry& e : stored.entries) failure << " " << e;
  failure << "\nlisted:";
  for (const StoredEntry& e : listed) failure << " " << e;
  return failure;
}

handle ShellFileTest::MakeTextItem(ItemType kind, const std::vector<std::string>& lines) {
  return StoreTextLines(kind, lines);
}

// Writes the bytes of each line unchanged by explicit length; unlike MakeText it does not turn '~'
// and '^' into markers.
handle StoreTextLines(ItemType kind, const std::vector<std::string>& lines, int width) {
  // Three header bytes and the closing 0; each line then adds its length and one newline.
  unsigned size = 3 + 1;
  for (const std::string& l : lines) size += static_cast<unsigned>(l.size()) + 1;
  LargeObject* L = LargeCreate(kind, size);
  DocHeader DH = {2, static_cast<int8_t>(width)};
  LargePutHeader(L, &DH);
  for (const std::string& l : lines) {
    LargeWrite(L, l.data(), static_cast<unsigned>(l.size()));
    LargePutc('\n', L);
  }
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

// The handle comes from LastHandle, so it is read directly after the record is written, before
// another object is created.
handle StoreMenuRecord(handle parent, const std::vector<StoredEntry>& entries) {
  WriteMenuRecord(LargeCreate(sub_menu, MenuRecordSize(entries)), parent, entries);
  return LastHandle;
}

void RewriteMenuRecord(handle h, handle parent, const std::vector<StoredEntry>& entries) {
  // Works on the existing object h and sizes it for the new entries; the children's own back
  // pointers are not touched here.
  WriteMenuRecord(LargeRewrite(open_object(h), MenuRecordSize(entries)), parent, entries);
}

void ShellFileTest::AddEntry(const std::string& name, handle h) {
  // Stops at the insert line, or at the last line when there is none. The new line goes in after
  // p->last, which puts it just before that line.
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_node* line = AddMenuEntry(p->last, name.c_str(), null_handle, line_item);
  // The new line has a null handle until now; it is made current before SaveMenu receives the real
  // one.
  menu_current = line;
  SaveMenu(h);
}

void ShellFileTest::Reenter() {
  handle here = this_menu;
  ChDir(here);
}

// Appends the keys that let RunWalk stop: a search for `mark` leaves it in search_term, where
// RunWalk looks for it.
void AppendWalkEnd(std::vector<std::string>* keys, const char* mark) {
  keys->push_back(kF4);
  std::string dels;
  // 80 deletes match kTermSize, enough to empty the field even when the last term filled it.
  for (int i = 0; i < 80; i++) dels += kDel;
  keys->push_back(dels);  // the field starts with the last term
  keys->push_back(mark);
  for (const std::string& k : {kEnter, std::string("x"), kEsc, std::string("y")}) keys->push_back(k);
}

// Plays a whole key script and returns what was written to stderr meanwhile. The keys should end
// with AppendWalkEnd for the same mark, as nothing else here ends the loop. Recording is left on,
// so WasShown can be asked afterwards.
std::string RunWalk(const std::vector<std::string>& keys, const char* mark) {
  // A mark left over from an earlier walk would otherwise end this one after the first MainLoop.
  search_term[0] = 0;
  StartRecordingScreens();
  ::testing::internal::CaptureStderr();
  Script(keys);
  // MainLoop may return before the script is used up, so it is entered again until the mark has
  // become the search term. A mark that the walk also searches for earlier would stop it too soon.
  do MainLoop();
  while (std::strcmp(search_term, mark) != 0);
  return ::testing::internal::GetCapturedStderr();
}

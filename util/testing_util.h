// Test support for ZUB_UTIL: scratch files and a fixture working in a
// scratch directory, trees built straight through the store's API, a text
// picture of a whole tree read back through the store (links shown by the
// place of their target), a check of a whole tree against the stored
// formats, an object census, and a runner of UtilMain that captures the
// console.
//
// Header-only, so that it links into util_tests beside the utility's own
// services (store/services.h are the console ones here).
#ifndef ZUB_UTIL_TESTING_UTIL_H
#define ZUB_UTIL_TESTING_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_store.h"
#include "util/util.h"

namespace testing_util {

// A fresh scratch directory for one test.
inline std::string ScratchDir() {
  char pattern[] = "/tmp/zub_util_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Everything written to a stdio stream so far, read back from its file.
inline std::string StreamText(FILE* f) {
  std::fflush(f);
  long end = std::ftell(f);
  std::string text(static_cast<size_t>(end > 0 ? end : 0), '\0');
  std::rewind(f);
  size_t got = std::fread(text.data(), 1, text.size(), f);
  text.resize(got);
  std::fseek(f, 0, SEEK_END);
  return text;
}

// ---- building a tree through the store -----------------------------------

// One entry of a sub-menu being written.
struct Entry {
  std::string name;  // 1..59 characters
  handle h;          // the item
  bool link;         // stored with bit 7 of ob set
};

// Creates a new data file (the store owns it afterwards) with its empty root
// sub-menu 1.0.
inline void CreateDataFile(const std::string& path) {
  ASSERT_TRUE(InitDisk(path.c_str()));
  mpointer root = NewMenu(null_handle);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(SameHandle(root->h, handle{1, 0}));
  save_object(root);
  free_object(root);
}

// A text item of `type`: the stream header (width 70), the text, the 0.
inline handle MakeText(const std::string& text, ItemType type = document) {
  return MakeTextObject(text, type);
}

// Text of n bytes in lines of varying length, some of them longer than the
// line reader's 77 characters.
inline std::string SampleText(unsigned n, unsigned seed) {
  std::string text;
  unsigned line = 0;
  while (text.size() < n) {
    unsigned len = 5 + (seed * 31 + line * 17) % 110;
    for (unsigned k = 0; k < len && text.size() < n; k++)
      text += static_cast<char>('a' + (seed + k + line) % 26);
    text += '\n';
    line++;
  }
  return text;
}

// An empty sub-menu whose back pointer is parent.
inline handle MakeMenu(handle parent) {
  mpointer m = NewMenu(parent);
  handle h = m->h;
  save_object(m);
  free_object(m);
  return h;
}

// Rewrites sub-menu `menu` with these entries (and parent as back pointer).
inline void FillMenu(handle menu, handle parent, const std::vector<Entry>& entries) {
  std::vector<Entry> stored = entries;
  for (Entry& e : stored)
    if (e.link) e.h = AsLink(e.h);
  WriteMenuRecord(LargeRewrite(open_object(menu), MenuRecordSize(stored)), parent, stored);
}

// ---- reading a tree back -----------------------------------------------------

// "block.slot" as the shell prints a handle.
inline std::string HandleText(handle h) {
  return std::to_string(h.block) + "." + std::to_string(SlotOf(h));
}


// The whole stream of object h up to its closing 0 (the header included).
inline std::string StreamBytes(handle h) {
  LargeObject* L = LargeOpen(open_object(h));
  std::string bytes;
  for (;;) {
    // The header may hold any byte: take it as it is.
    if (bytes.empty() && L->mp < L->end_of_m && *L->mp == 0x08) {
      for (int k = 0; k < 3; k++) bytes += static_cast<char>(LargeGetch(L));
      continue;
    }
    char c = static_cast<char>(LargeGetch(L));
    if (c == 0 || LargeEof(L)) break;
    bytes += c;
  }
  LargeClose(L);
  return bytes;
}

struct StoredEntry {
  std::string name;
  handle h;
};

// The back pointer and entries of sub-menu h.
inline std::vector<StoredEntry> MenuEntries(handle h, handle* parent) {
  LargeObject* L = LargeOpen(open_object(h));
  uint8_t bytes[4];
  LargeRead(L, bytes, 4);
  *parent = GetHandle(bytes);
  std::vector<StoredEntry> entries;
  char name[kMaxEntryName + 1];
  for (;;) {
    ReadEntryName(name, L);
    if (name[0] == 0) break;
    LargeRead(L, bytes, 4);
    entries.push_back({name, GetHandle(bytes)});
  }
  LargeClose(L);
  return entries;
}

inline ItemType TypeOf(handle h) {
  mpointer m = open_object(h);
  ItemType type = static_cast<ItemType>(m->type);
  free_object(m);
  return type;
}

inline uint32_t HandleKey(handle h) { return (static_cast<uint32_t>(h.block) << 16) | SlotOf(h); }

// The place of every object owned (not linked) under sub-menu h: the names
// on the way down, joined by " > ".  An object met a second time keeps
// its first place.
inline void OwnerPaths(handle h, const std::string& path, std::map<uint32_t, std::string>* paths) {
  std::vector<std::pair<handle, std::string>> todo = {{h, path}};
  while (!todo.empty()) {
    auto [menu, menu_path] = todo.back();
    todo.pop_back();
    handle parent;
    for (const StoredEntry& e : MenuEntries(menu, &parent)) {
      if (IsLink(e.h) || IsNullHandle(e.h) || !object_exists(e.h)) continue;
      std::string entry_path = menu_path.empty() ? e.name : menu_path + " > " + e.name;
      if (!paths->emplace(HandleKey(e.h), entry_path).second) continue;
      if (TypeOf(e.h) == sub_menu) todo.push_back({e.h, entry_path});
    }
  }
}

// A line per item: indentation by depth, name, kind and content; a link
// names the place of its target in the tree ("-> link to A > B"), or
// reads "-> link outside" (or "-> none" when outside_links_as_none is set:
// that is what a copy makes of such a link).  A sub-menu whose back
// pointer is not the sub-menu listing it is marked "BAD PARENT"; an object
// listed a second time is not shown again ("-> again").
inline std::string DumpTree(handle menu, handle lister, bool outside_links_as_none) {
  std::map<uint32_t, std::string> paths;
  paths[HandleKey(menu)] = "(top)";
  OwnerPaths(menu, "", &paths);
  std::set<uint32_t> shown = {HandleKey(menu)};
  std::string out;
  struct Level {
    handle menu, lister;
    int depth;
  };
  // Depth first in stored order, without recursion (deep trees too): a
  // sub-menu's entries come right after its own line.
  struct Open {
    Level level;
    std::vector<StoredEntry> entries;
    size_t next;
  };
  std::vector<Open> open;
  auto enter = [&open, &out](Level level) {
    handle parent;
    open.push_back({level, MenuEntries(level.menu, &parent), 0});
    if (!SameHandle(parent, level.lister)) out += std::string(level.depth * 2, ' ') + "BAD PARENT\n";
  };
  enter({menu, lister, 0});
  while (!open.empty()) {
    Open& top = open.back();
    const std::vector<StoredEntry>& entries = top.entries;
    std::string indent(top.level.depth * 2, ' ');
    if (top.next >= entries.size()) {
      open.pop_back();
      continue;
    }
    const StoredEntry e = entries[top.next++];
    Level here = top.level;
    std::string line = indent + e.name;
    bool link = IsLink(e.h);
    auto target = paths.find(HandleKey(e.h));
    if (IsNullHandle(e.h)) {
      out += line + " -> none\n";
    } else if (link && target != paths.end()) {
      out += line + " -> link to " + target->second + "\n";
    } else if (link) {
      out += line + (outside_links_as_none ? " -> none\n" : " -> link outside\n");
    } else if (!object_exists(e.h)) {
      out += line + " -> missing\n";
    } else if (!shown.insert(HandleKey(e.h)).second) {
      out += line + " -> again\n";
    } else if (TypeOf(e.h) == sub_menu) {
      out += line + " [menu]\n";
      enter({e.h, here.menu, here.depth + 1});
    } else {
      out += line + " [" + std::to_string(TypeOf(e.h)) + "] " + StreamBytes(e.h) + "\n";
    }
  }
  return out;
}

// What is wrong, by the stored formats, with the tree under the root of
// the file open in the store (the block checker looks at the rest): every
// sub-menu's back pointer names the sub-menu listing it and its record
// ends with its 0 within its capacity, names are 1 to 59 bytes; every entry
// that is not a link names an existing object of a known kind that no
// other entry owns; every link names an existing object; every text has a
// header of size 2 when it has one and ends with its 0.
inline std::vector<std::string> TreeProblems() {
  std::vector<std::string> problems;
  std::set<uint32_t> owned = {HandleKey(handle{1, 0})};
  std::vector<std::pair<handle, handle>> todo = {{handle{1, 0}, null_handle}};
  auto text_ok = [](handle h) {
    LargeObject* L = LargeOpen(open_object(h));
    bool ok = true;
    int8_t c = LargeGetch(L);
    if (c == 0x08) ok = LargeGetch(L) == 2 && (LargeGetch(L), !LargeEof(L));
    else if (c == 0) ok = !LargeEof(L);
    while (ok && c != 0) {
      c = LargeGetch(L);
      if (LargeEof(L)) ok = false;
    }
    LargeClose(L);
    return ok;
  };
  while (!todo.empty()) {
    auto [menu, lister] = todo.back();
    todo.pop_back();
    std::string where = "sub-menu " + HandleText(menu);
    LargeObject* L = LargeOpen(open_object(menu));
    uint8_t bytes[4];
    LargeRead(L, bytes, 4);
    if (!SameHandle(GetHandle(bytes), lister)) problems.push_back(where + ": bad back pointer");
    for (;;) {
      std::string name;
      int8_t c;
      while ((c = LargeGetch(L)) != 0 && c != '\n') name += static_cast<char>(c);
      if (LargeEof(L)) {
        problems.push_back(where + ": the record has no end");
        break;
      }
      if (c == 0 && name.empty()) break;
      if (c == 0 || name.empty() || name.size() > 59) {
        problems.push_back(where + ": a bad name \"" + name + "\"");
        break;
      }
      LargeRead(L, bytes, 4);
      handle h = GetHandle(bytes);
      std::string entry = where + " entry \"" + name + "\"";
      if (IsNullHandle(h)) continue;
      handle plain = Unlinked(h);
      if (!object_exists(plain)) {
        problems.push_back(entry + ": names no object");
        continue;
      }
      if (IsLink(h)) continue;
      ItemType type = TypeOf(plain);
      if (!owned.insert(HandleKey(plain)).second) {
        problems.push_back(entry + ": owned twice");
      } else if (type == sub_menu) {
        todo.push_back({plain, menu});
      } else if (type != document && type != address && type != batch_file) {
        problems.push_back(entry + ": of no known kind");
      } else if (!text_ok(plain)) {
        problems.push_back(entry + ": a bad text");
      }
    }
    LargeClose(L);
  }
  return problems;
}

// Objects of the open file: every existing handle, and those reachable
// from sub-menu `from` (sub-menus, items, tables and their components).
inline unsigned CountObjects() {
  unsigned n = 0;
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    for (uint16_t ob = 0; ob < kMaxObjects; ob++)
      if (object_exists(handle{ob, static_cast<uint16_t>(b)})) n++;
  return n;
}

inline unsigned CountReachable(handle h) {
  mpointer m = open_object(h);
  unsigned n = 1;
  if (m->flag & kLargeFlag)
    for (unsigned k = 0; k + 4 <= m->size; k += 4)
      if (GetHandle(m->data + k).block != 0) n++;
  bool menu = m->type == sub_menu;
  free_object(m);
  if (!menu) return n;
  handle parent;
  for (const StoredEntry& e : MenuEntries(h, &parent))
    if (!IsLink(e.h) && !IsNullHandle(e.h)) n += CountReachable(e.h);
  return n;
}

// ---- a test in a scratch directory ------------------------------------------

// A test that works in a scratch directory of its own, so that file names
// are given as a user types them.  Consistency reports (util_out) are
// collected (Reports); what the test builds is self-tested as written.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    saved_cwd_ = here;
    dir_ = ScratchDir();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    saved_out_ = util_out;
    reports_ = std::tmpfile();
    util_out = reports_;
    BlockSelfTestOn = yes;
  }
  void TearDown() override {
    util_out = saved_out_;
    std::fclose(reports_);
    ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
    std::filesystem::remove_all(dir_);
  }
  // Consistency reports printed while the test built or read files.
  std::string Reports() { return StreamText(reports_); }

  std::string saved_cwd_, dir_;
  FILE* saved_out_ = nullptr;
  FILE* reports_ = nullptr;
};

// ---- running the program -----------------------------------------------------

struct RunResult {
  int status;
  std::string out;  // standard output
  std::string err;  // error output
};

// UtilMain on these arguments, with `input` as the keyboard.
inline RunResult RunUtil(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> words = {"ZUB_UTIL"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  FILE* saved[3] = {util_out, util_err, util_in};
  util_out = out;
  util_err = err;
  util_in = in;
  RunResult r;
  r.status = UtilMain(static_cast<int>(words.size()), argv.data());
  r.out = StreamText(out);
  r.err = StreamText(err);
  util_out = saved[0];
  util_err = saved[1];
  util_in = saved[2];
  std::fclose(out);
  std::fclose(err);
  std::fclose(in);
  return r;
}

}  // namespace testing_util

#endif  // ZUB_UTIL_TESTING_UTIL_H

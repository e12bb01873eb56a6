// Test support for ZUB_UTIL: scratch files, trees built straight through the
// store's API, a text picture of a whole tree read back through the store,
// an object census, and a runner of UtilMain that captures the console.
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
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
  LargeObject* L = LargeCreate(type, static_cast<unsigned>(text.size()) + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  LargeWrite(L, text.data(), static_cast<unsigned>(text.size()));
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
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
  unsigned size = 5;
  for (const Entry& e : entries) size += static_cast<unsigned>(e.name.size()) + 5;
  LargeObject* L = LargeRewrite(open_object(menu), size);
  uint8_t bytes[4];
  PutHandle(bytes, parent);
  LargeWrite(L, bytes, 4);
  for (const Entry& e : entries) {
    LargePuts(e.name.c_str(), L);
    LargePutc('\n', L);
    handle h = e.h;
    if (e.link) h.ob |= 0x80;
    PutHandle(bytes, h);
    LargeWrite(L, bytes, 4);
  }
  LargePutc(0, L);
  LargeClose(L);
}

// ---- reading a tree back -----------------------------------------------------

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

// A line per item: indentation by depth, name, kind and content.  Links
// and null entries both read "-> none" when links_as_none is set (that is
// what a copy makes of a link).  A sub-menu whose back pointer is not the
// sub-menu listing it is marked "BAD PARENT".
inline void DumpMenu(handle menu, handle lister, int depth, bool links_as_none, std::string* out) {
  handle parent;
  std::vector<StoredEntry> entries = MenuEntries(menu, &parent);
  if (!SameHandle(parent, lister)) *out += std::string(depth * 2, ' ') + "BAD PARENT\n";
  for (const StoredEntry& e : entries) {
    std::string line = std::string(depth * 2, ' ') + e.name;
    bool link = (e.h.ob & 0x80) != 0;
    if (IsNullHandle(e.h) || (link && links_as_none)) {
      *out += line + " -> none\n";
    } else if (link) {
      *out += line + " -> link\n";
    } else if (!object_exists(e.h)) {
      *out += line + " -> missing\n";
    } else if (TypeOf(e.h) == sub_menu) {
      *out += line + " [menu]\n";
      DumpMenu(e.h, menu, depth + 1, links_as_none, out);
    } else {
      *out += line + " [" + std::to_string(TypeOf(e.h)) + "] " + StreamBytes(e.h) + "\n";
    }
  }
}

// The picture of the tree under sub-menu `menu` of the file open in the
// store, whose back pointer must be `lister`.
inline std::string DumpTree(handle menu, handle lister, bool links_as_none) {
  std::string out;
  DumpMenu(menu, lister, 0, links_as_none, &out);
  return out;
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
    if (!(e.h.ob & 0x80) && !IsNullHandle(e.h)) n += CountReachable(e.h);
  return n;
}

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

// "block.slot" as the shell prints a handle.
inline std::string HandleText(handle h) {
  return std::to_string(h.block) + "." + std::to_string(h.ob & 0x7F);
}

}  // namespace testing_util

#endif  // ZUB_UTIL_TESTING_UTIL_H

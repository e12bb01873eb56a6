// Test support for the repair: what must hold of a file after /fix.
//
// Header-only and free of gtest, so that the unit tests and the fuzz
// harness share it.  RepairedFileProblems() opens the file with the store
// as the shell does (InitFile enters the root), walks the whole tree from
// the root, and reports as text: every whole-file check that fails
// (store/testing_check.h), and every object that the walk does not reach
// (directly, as a component of a large object it reaches, or under
// "Unreachables", which is an ordinary sub-menu of the root).  Consistency
// reports made while the file is read go wherever the program's
// DiskAssert sends them; the caller counts them.
#ifndef ZUB_UTIL_TESTING_FIX_H
#define ZUB_UTIL_TESTING_FIX_H

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/testing_check.h"
#include "util/util_fix.h"

namespace testing_fix {

using Key = std::pair<uint16_t, uint16_t>;  // block, slot

inline Key KeyOf(handle h) { return {h.block, static_cast<uint16_t>(SlotOf(h))}; }

// Everything the walk reached: objects and components.
struct Walk {
  std::set<Key> reached;
  std::set<Key> components;
  std::vector<std::string> names;  // "path/name" of every entry walked
};

// The entries (name, handle) of the sub-menu whose stream L has just been
// opened on; L is closed.
inline std::vector<std::pair<std::string, handle>> ReadEntries(LargeObject* L) {
  uint8_t bytes[4];
  LargeRead(L, bytes, 4);
  std::vector<std::pair<std::string, handle>> entries;
  char name[kMaxEntryName + 1];
  for (;;) {
    ReadEntryName(name, L);
    if (name[0] == 0) break;
    LargeRead(L, bytes, 4);
    if (LargeEof(L)) break;
    entries.push_back({name, GetHandle(bytes)});
  }
  LargeClose(L);
  return entries;
}

inline void WalkFrom(handle h, const std::string& path, Walk* w, unsigned depth) {
  h = Unlinked(h);
  if (!object_exists(h) || !w->reached.insert(KeyOf(h)).second || depth > 4000) return;
  mpointer m = open_object(h);
  if (!m) return;
  if (m->flag & kLargeFlag)
    for (unsigned i = 0; i + 4 <= m->size; i += 4)
      if (GetHandle(m->data + i).block != 0) w->components.insert(KeyOf(GetHandle(m->data + i)));
  bool menu = m->type == sub_menu;
  LargeObject* L = LargeOpen(m);
  if (!menu) {
    LargeClose(L);
    return;
  }
  for (const auto& [n, e] : ReadEntries(L)) {
    w->names.push_back(path + "/" + n);
    if (!IsLink(e) && !IsNullHandle(e)) WalkFrom(e, path + "/" + n, w, depth + 1);
  }
}

// Every object of the open store.
inline std::vector<handle> AllObjects() {
  std::vector<handle> all;
  for (unsigned b = 0; b < Header.TotalBlocks; b++)
    for (uint16_t ob = 0; ob < kMaxObjects; ob++)
      if (object_exists(handle{ob, static_cast<uint16_t>(b)}))
        all.push_back(handle{ob, static_cast<uint16_t>(b)});
  return all;
}

// The walk of a whole file open in the store, from the root.
inline Walk WalkFile() {
  Walk w;
  WalkFrom(Header.RootObject, "", &w, 0);
  return w;
}

inline uint8_t ObjectType(handle h) {
  mpointer m = open_object(h);
  if (!m) return 0;
  uint8_t type = m->type;
  free_object(m);
  return type;
}

// What is wrong with the header of an open store: the version a file is
// made with, the unused word 0, settings inside their ranges.
inline std::string HeaderProblems() {
  std::string problems;
  if (Header.version != kFileVersion) problems += "header: version " + std::to_string(Header.version) + "\n";
  if (Header.dummy != 0) problems += "header: unused word " + std::to_string(Header.dummy) + "\n";
  if (Header.menu_height < 5 || Header.menu_height > 18)
    problems += "header: menu height " + std::to_string(Header.menu_height) + "\n";
  if (Header.saver_bias > 3) problems += "header: screen saver " + std::to_string(Header.saver_bias) + "\n";
  return problems;
}

// What is wrong with sub-menu h's record: the back pointer, then entries of
// a name (1 to 79 bytes, no 0 and no line end), a line end and a handle,
// until an empty name (the 0 that closes the list); no entry may name
// nothing.
inline std::string SubmenuProblems(handle h) {
  std::vector<uint8_t> bytes = ReadStream(h);
  std::string what = "sub-menu " + std::to_string(h.block) + "." + std::to_string(h.ob) + ": ";
  size_t pos = 4;
  if (bytes.size() < 5) return what + "shorter than 5 bytes\n";
  std::string problems;
  while (pos < bytes.size() && bytes[pos] != 0) {
    size_t name = pos;
    while (pos < bytes.size() && bytes[pos] != 0 && bytes[pos] != 0x0A) pos++;
    if (pos >= bytes.size() || bytes[pos] != 0x0A) return problems + what + "an entry without its line end\n";
    if (pos - name > kMaxEntryName) problems += what + "a name of " + std::to_string(pos - name) + " bytes\n";
    if (pos + 5 > bytes.size()) return problems + what + "an entry cut off, no closing 0\n";
    handle e = GetHandle(bytes.data() + pos + 1);
    std::string n(bytes.begin() + static_cast<long>(name), bytes.begin() + static_cast<long>(pos));
    handle target = Unlinked(e);
    if (SlotOf(e) >= kMaxObjects || !object_exists(target))
      problems += what + "entry \"" + n + "\" names nothing\n";
    pos += 5;
  }
  if (pos >= bytes.size()) problems += what + "no closing 0\n";
  return problems;
}

// The problems of a repaired file (empty when it is sound, its header and
// every sub-menu in order, and every object reached).  The file is closed
// again afterwards.
inline std::string RepairedFileProblems(const std::string& path) {
  std::string problems = ProblemsText(CheckDataFile(path.c_str()));
  if (!problems.empty()) return problems;
  InitFile(path.c_str());
  problems += HeaderProblems();
  Walk w = WalkFile();
  for (handle h : AllObjects()) {
    Key k = KeyOf(h);
    if (!w.reached.count(k) && !w.components.count(k))
      problems += "object " + std::to_string(h.block) + "." + std::to_string(h.ob) + " not reached\n";
    else if (!w.components.count(k) && w.reached.count(k) && ObjectType(h) == sub_menu)
      problems += SubmenuProblems(h);
  }
  CloseFile();
  return problems;
}

}  // namespace testing_fix

#endif  // ZUB_UTIL_TESTING_FIX_H

// UTIL (copy, inside): what the parts of the copy share: reading the
// source (util/util_copy_read.cc), the copy of a tree (util/
// util_copy_tree.cc) and the operations on it (util/util_copy.cc).  Not
// for use outside them.
#ifndef ZUB_UTIL_UTIL_COPY_INTERNAL_H
#define ZUB_UTIL_UTIL_COPY_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/format.h"
#include "store/large.h"

namespace copy_module {

inline constexpr unsigned kLongestName = 59;  // longest entry name of the format
inline constexpr unsigned kLongestObject = kLargeMaxSize - 1;  // 61455 bytes
inline constexpr unsigned kMenuFrameSize = 5;  // back pointer and closing 0

// ---- reading the source (util/util_copy_read.cc) -----------------------------

// One entry of a source sub-menu, as it will be written.
struct SourceEntry {
  std::string name;  // 1 to 59 bytes, neither 0x00 nor 0x0A
  handle h;          // as stored, link flag included
};

// Where an item of the source is, for its reports: the path of the
// sub-menu listing it and its name there (none for the item copied first).
// The path is put together only when a report or a copied sub-menu needs
// it: most items are copied without either.
struct Place {
  const std::string* menu_path;  // null for the item copied first
  const std::string* name;
  std::string Path() const;
};

// "path" (block.slot) of a source item; the item copied first has no path.
std::string Describe(const std::string& path, handle h);
// Something of the source was left out or mended.
void ReportMend(const std::string& what);
bool KnownKind(ItemType type);

// The entries of source sub-menu m (taken over) as far as they are sound,
// without those that cannot be copied, and no more than a sub-menu object
// can hold.
std::vector<SourceEntry> ReadSourceMenu(mpointer m, const std::string& path);
// The bytes to store of source text h, whose record is `record`, without the
// closing 0.  A sound text is stored from where the source buffer holds it:
// it stays there until the next source block is read, and writing its copy
// reads none.  Any other is read and mended into *mended.
const char* TextToStore(handle h, const uint8_t* record, const Place& place, std::string* mended,
                        unsigned* length);

// ---- the copy of a tree (util/util_copy_tree.cc) ---------------------------------

// The copy of source object h, or the null handle when it was not copied.
handle CopyOf(handle h);
bool Copied(handle h);
void NoteCopy(handle h, handle copy);

extern unsigned items_copied;  // objects copied by the run
// The sub-menu whose entries the copied root's become (an import's
// target), or the null handle: the back pointer of the copied root's own
// sub-menus.
extern handle copied_root_parent;

// Copies source object h with everything under it; links still wait.
handle CopyTree(handle h, handle parent);
// Writes the handles of the waiting links into the copied sub-menus that
// hold them, each sub-menu rewritten once at the size it has.
void ResolveLinks();

// A copy begins: nothing copied, nothing waiting, nothing mended.
void BeginTreeCopy();
// The memory of the map of copies, the sub-menus and the links goes back.
void ReleaseTreeCopy();

}  // namespace copy_module

#endif  // ZUB_UTIL_UTIL_COPY_INTERNAL_H

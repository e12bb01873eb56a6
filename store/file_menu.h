// FILE (menus): the stored sub-menu record and the one sub-menu in memory.
//
// The tree of the data file is made of sub-menu objects.  A stored sub-menu
// is one stream (store/large.h) of these bytes:
//
//   0  2  parent handle ob      (the sub-menu that lists this one; 0.0 for
//   2  2  parent handle block    the root named by Header.RootObject)
//   4  .. entries: name (1..59 bytes, no 0x00/0x0A), 0x0A, handle ob (2),
//         handle block (2); bit 7 of ob is the link flag
//   end 1 0x00
//
// A new sub-menu is 6 bytes (parent, 0, 0); one written by SaveMenu is
// exactly 4 + sum(name + 5) + 1 bytes.
//
// Exactly one sub-menu is held in memory, as a doubly linked list of
// menu_node lines framed by fixed lines:
//
//   "ESC = Leave Zub" / "ESC = Back to previous screen"   status 3
//   ""                                                        status 1
//   the items, in stored order (plus inline lines of explodes) status 0/1
//   ""                                                        status 1
//   "INS  = Insert an item"                                   status 4
//   "F1/2 = Help or Tools"                                    status 5
//
// Promises:
//  1. After ChDir/ChDirO the list, this_menu, back_pointer, menu_current,
//     menu_top and menu_y describe the sub-menu entered (InitMenu).
//  2. After SaveMenu the stored record of the owning sub-menu equals the
//     item lines of that sub-menu in the list, also when it is an exploded
//     sub-menu shown inline at any depth (SaveMenu).
//  3. AddMenuEntry, DeleteMenuEntry and AbortMenuInsert keep menu_root,
//     menu_top and menu_current pointing at lines of the list.
//  4. Nothing read from the data file is used unchecked: a missing object or
//     an object of the wrong kind gives a consistency report ("FILE") and
//     leaves the stored data alone.
#ifndef ZUB_STORE_FILE_MENU_H
#define ZUB_STORE_FILE_MENU_H

#include <cstdint>
#include <string>

#include "store/format.h"
#include "store/large.h"

// Kinds of line (menu_node.status).  2 is never used: code that must not
// touch the fixed lines tests status < 2.
enum MenuLineStatus : int8_t {
  line_item = 0,        // an entry of a sub-menu
  line_dead = 1,        // separator, preview line, closing line, "????"
  line_esc = 3,         // the Esc line, always first
  line_insert = 4,      // "INS  = Insert an item"
  line_help_tools = 5,  // "F1/2 = Help or Tools", always last
};

// status2: bits 0..6 the level, bit 7 the exploded mark.
inline constexpr int kLevelMask = 0x7F;
inline constexpr int kExplodedMark = 0x80;
inline constexpr int kMenuNameSize = 60;  // MenuName, MenuNameTemp: 60 chars
inline constexpr unsigned kMaxEntryName = 79;  // longest stored name read back

struct LargeObject;

// One line of the sub-menu in memory.  Allocated (newmalloc) to the length
// of its text: s runs past the struct (MenuNodeSize).
struct menu_node {
  menu_node* next;  // following line, null at the end
  menu_node* last;  // preceding line, null at the start
  handle h;         // the entry's handle as stored (link flag included);
                    // the null handle on every other line
  int8_t status;    // MenuLineStatus
  int8_t status2;   // bits 0..6 level, bit 7 exploded
  char s[1];        // the line's text, zero-terminated
};

inline int MenuLevel(const menu_node* p) { return p->status2 & kLevelMask; }
inline bool MenuExploded(const menu_node* p) { return (p->status2 & kExplodedMark) != 0; }

// ---- module state ---------------------------------------------------------

extern menu_node* menu_root;     // first line (the Esc line)
extern menu_node* menu_top;      // line shown on the first row of the window
extern menu_node* menu_current;  // the highlighted line
extern int16_t menu_y;           // row of menu_current in the window
extern int16_t menu_x;           // column of level-0 text (set by the navigator)
extern handle this_menu;         // the sub-menu in memory
extern handle back_pointer;      // its parent handle, as read
extern handle ComingFrom;        // sub-menu in memory before the last change
extern menu_node* ExplodedMenu;  // exploded item owning menu_current, or null
extern boolean EmptyMenu;        // the sub-menu read last had no entries
extern char MenuName[kMenuNameSize + 1];      // the window title
extern char MenuNameTemp[kMenuNameSize + 1];  // title for the next sub-menu

// ---- operations -----------------------------------------------------------

// Creates an empty sub-menu (6 bytes) with parent as its back pointer;
// LastHandle is its handle.  The caller saves and releases it.  Null when
// no memory.
mpointer NewMenu(handle parent);

// Opens sub-menu h (link flag ignored) and enters it.  A handle that names
// no sub-menu gives a consistency report; the list stays as it was.
void ChDir(handle h);

// Enters the open sub-menu m; takes m over.  A pending tool that picked m
// is cancelled first (CancelToolIfPicked).
void ChDirO(mpointer m);

// Reads the open sub-menu m into the list; takes m over.
void InitMenu(mpointer m);

// The sub-menu that owns menu_current; sets ExplodedMenu.
handle UpdateSaveMenu();

// When h is not null, gives menu_current the handle h first; then stores
// the sub-menu that owns menu_current.
void SaveMenu(handle h);

// Inserts a line after last (status: low byte status, high byte status2)
// and returns it; with last null the node becomes the whole list.  An item
// never lands between the closing separator and the insert line.
menu_node* AddMenuEntry(menu_node* last, const char* name, handle h, uint16_t status);

// Removes line p (an item or a separator) after imploding it.
void DeleteMenuEntry(menu_node* p);

// Removes every item line whose handle equals h (links included).
void DeleteMenuHandle(handle h);

// Takes back the line the navigator has just inserted (null handle).
void AbortMenuInsert();

// Opens (or creates) the data file and enters the root sub-menu; a new
// file gets its root sub-menu (object 1 of block 0) at once.  Returns
// whether the file was created (NewFile).  With UndoWanted the history of
// its changes is taken up (store/undo.h).
boolean InitFile(const char* filename);

// After a change was rolled back (ChangeNotStored): the sub-menu `here`
// read again from the file when it is still there, else the root; a file
// whose first change was not stored gets its root again, as a new file.
void EnterAfterRollBack(handle here);

// Frees the list and closes the data file (CloseDisk) and its history.
void CloseFile();

// Frees every line of the list; the pointers become null.
void FreeMenuList();

// Whether h names a sub-menu of this file: an object that exists and is
// one.  A link's handle (its link bit set) names none, nor does a stale or
// foreign handle.
bool IsSubMenu(handle h);

// Sub-menu h opened as a stream (store/large.h), positioned after its back
// pointer, which goes to *back when back is not null; null when h names no
// object or one that is not a sub-menu.  The caller closes it (LargeClose).
LargeObject* OpenSubMenuStream(handle h, handle* back);

// Reads one stored entry name (the bytes up to 0x0A) into buf, which holds
// kMaxEntryName + 1 bytes.  A longer name is cut there and its rest passed
// over, so that the handle after it is still read from its place.  An empty
// result ends the entry list.
void ReadEntryName(char* buf, LargeObject* L);

// Reads the next stored entry: its name into name (kMaxEntryName + 1
// bytes) and its handle as stored.  False at the end of the list, or when
// the record is cut inside the entry.
boolean ReadMenuEntry(LargeObject* L, char* name, handle* h);

// Bytes to allocate for a node holding a text of len characters.
unsigned MenuNodeSize(unsigned len);

// ---- imploding and placing the cursor (store/file_lines.cc) -----------------

// Implodes line here: clears its exploded mark and removes every following
// line deeper than it.  The tools' DoImplode and DeleteMenuEntry use it.
void MenuImplode(menu_node* here);

// The cursor on line p in a window of `height` rows: p on row 1 under the
// line before it, the view pulled down as far as the window allows, and a
// line that would fall below the window on row 3 (the navigator's
// MoveToEntry).
void MenuMoveToEntry(menu_node* p, int height);

// The cursor on the first line whose handle equals h (link flag ignored;
// nothing when there is none), in a window of the header's menu_height.
void MenuMoveToHandle(handle h);

// ---- writing a whole stored record ------------------------------------------
// For code that builds a sub-menu from entries of its own (an import, test
// fixtures) rather than from the list in memory.  Entries are any records
// with a std::string `name` and a handle `h`.

// The bytes of the record: back pointer, each name with its 0x0A and
// handle, the closing 0.
template <typename Entries>
unsigned MenuRecordSize(const Entries& entries) {
  unsigned size = 4 + 1;
  for (const auto& e : entries) size += static_cast<unsigned>(e.name.size()) + 5;
  return size;
}

void PutMenuRecordEntry(LargeObject* L, const std::string& name, handle h);

// Writes the record into L, made with MenuRecordSize(entries) bytes, and
// closes L; a null L writes nothing.
template <typename Entries>
void WriteMenuRecord(LargeObject* L, handle parent, const Entries& entries) {
  if (!L) return;
  uint8_t bytes[4];
  PutHandle(bytes, parent);
  LargeWrite(L, bytes, 4);
  for (const auto& e : entries) PutMenuRecordEntry(L, e.name, e.h);
  LargePutc(0, L);
  LargeClose(L);
}

#endif  // ZUB_STORE_FILE_MENU_H

// TOOLS (shared state): the pending tool and the search state that the
// navigator, the main loop and the editor read.
//
// Owns `tool` (the tool pending or running), the search term and its
// replacement, the result of the last match and the word separators.  The
// tools themselves (pull-downs, tree search, tree operations, export,
// import, print) are built on this record; until they are, InitTools sets
// up the state and the dispatch functions are absent.
#ifndef ZUB_SHELL_TOOLS_H
#define ZUB_SHELL_TOOLS_H

#include <cstdint>

#include "store/format.h"

enum tool_type : uint16_t {
  to_unknown = 0,
  to_search = 1,
  to_explode = 2,
  to_editprog = 3,
  to_move = 4,
  to_copy = 5,
  to_link = 6,
  to_delete = 7,
  to_export = 8,
  to_import = 9,
  to_print = 10,
  to_rename = 11,
  to_sort = 12,
  to_updatedirectory = 13,  // never offered
  to_backup = 14,
  to_options = 15,
};

struct ToolStruct {
  tool_type operation;  // the tool pending or running; to_unknown when none
  const char* opname;   // its name in messages ("print", "copy", ...)
  handle menu;          // sub-menu listing the picked item
  handle h;             // the picked item, link flag cleared
  char* s;              // the picked item's name
  char filename[80];    // DOS file name (export, import) or backup name
  boolean FromEditor;   // the tools were opened from the editor
  handle newmenu;       // sub-menu owning the current line when carried out
};
extern ToolStruct tool;

inline constexpr int kTermSize = 80;
extern char search_term[kTermSize + 1];   // what the search looks for
extern char replace_term[kTermSize + 1];  // the editor's replacement

// Result of the last match.
struct SearchStruct {
  handle h;       // item found, or for a name the sub-menu listing it
  handle menu;    // for a text hit, the sub-menu listing the item
  ItemType type;  // sub_menu for a name hit, document for a text hit
  uint16_t line;  // name hit: the entry's position in its sub-menu
  uint16_t x;     // offset of the match in the line
  uint16_t len;   // length of the matched text
};
extern SearchStruct search_return;
// 0 nothing pending; 1 the matcher has just found the term; 2 the editor
// shows the match.
extern uint16_t SearchTermFound;

// The word separators: blank , . ; " ' ` ( ) -
bool IsWordSeparator(unsigned char c);

void InitTools();

#endif  // ZUB_SHELL_TOOLS_H

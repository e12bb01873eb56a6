// The tool record: the tool the user has chosen, pending while the user
// walks to where a two-phase tool ends, and what it picked.  The navigator
// shows and cancels a pending tool; the tools (shell/tools/tools.h) fill
// the record and carry it out.  Defined in shell/menu/menu.cc.
#ifndef ZUB_SHELL_MENU_TOOL_RECORD_H
#define ZUB_SHELL_MENU_TOOL_RECORD_H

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

#endif  // ZUB_SHELL_MENU_TOOL_RECORD_H

// SEARCH STATE: the search and replace terms and the last match, kept for
// the run.  The prompts edit the terms (InputSearch, InputReplace), the
// searches in the tree (shell/tools/search.h) and in the editor
// (shell/editor/editor_tools.h) set the match, and the field editor and the
// editor show it.  It includes nothing of the shell.
#ifndef ZUB_SHELL_SCREEN_SEARCH_STATE_H
#define ZUB_SHELL_SCREEN_SEARCH_STATE_H

#include <cstdint>

#include "store/format.h"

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

// The matcher, which the tree search supplies (shell/tools/search.cc) and
// the navigator and the editor use too.
// Whether buf holds the search term: letters a-z compared without case, a
// run of word separators equal to any other run.  On a match sets
// SearchTermFound = 1, SearchFoundAny, search_return.x and .len.
boolean SearchString(const char* buf);

#endif  // ZUB_SHELL_SCREEN_SEARCH_STATE_H

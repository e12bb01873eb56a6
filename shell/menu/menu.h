// MENU: the navigator.  Shows the sub-menu held in memory (the list of
// store/file_menu.h) in the main menu window, moves through it by keys,
// mouse and first letters, takes the name of a new item, and hands one
// response at a time to the main loop.
//
// Owns the bar, the five prompt lines of the menu, the name typed for a new
// item (`ItemName`, `ItemNameBuf`) and its kind (`NewItemType`).
// Promises:
//  1. Stored data is never changed here; the only change to the list is the
//     line added for a new item (AddMenuEntry), whose handle the caller
//     fills in.
//  2. The cursor keeps two rows of the list visible below it while there is
//     more below, and two rows above it while there is more above (MoveUp,
//     MoveDown).  The window never shows empty rows below the list's end
//     while lines above it are hidden: the view scrolls down only while
//     more of the list lies below the window, and every jump fills the
//     window from above.
//  3. menu_top, menu_current and menu_y always describe what the window
//     shows: line k after menu_top on row k, menu_current on row menu_y.
//  4. Every call of Menu starts by redrawing the window.
#ifndef ZUB_SHELL_MENU_H
#define ZUB_SHELL_MENU_H

#include "shell/screen/io_prompt.h"
#include "store/file_menu.h"
#include "store/format.h"

// What Menu returns to the main loop.  A scoped enumeration because the C
// library's <regex.h> (which the test framework includes) has a function
// named re_search; users say `using enum response_type;` in their scope.
enum class response_type {
  re_unknown = 0,
  re_ins = 1,             // a new line was added before the current one
  re_del = 2,             // delete the current item (already confirmed)
  re_esc = 3,             // back to the parent, or leave from the root
  re_select = 4,          // run the current line's item
  re_help = 5,            // F1
  re_tools = 6,           // F2
  re_search = 7,          // F4: a new search
  re_searchagain = 8,     // F3, Ctrl+L: continue the search
  re_explodeimplode = 9,  // F5
  re_programedit = 10,    // F6: edit a program item
  re_notstored = 11,      // a change could not be written and was undone
  re_undo = 12,           // Ctrl+U, Ctrl+Z: undo the last stored change
  re_redo = 13,           // Ctrl+R: redo it
};

inline constexpr int kItemNameSize = 60;  // ItemNameBuf: 59 characters + 0

extern char* ItemName;                        // the name typed for a new item
extern char ItemNameBuf[kItemNameSize + 1];   // its storage; also the name a
                                              // pending tool proposes
extern ItemType NewItemType;                  // the kind chosen for it

extern prompt_struct prompt_menu;     // the usual prompt line
extern prompt_struct prompt_newmenu;  // inside a sub-menu without entries
extern prompt_struct prompt_tool;     // while a tool waits for its place
extern prompt_struct prompt_name;     // naming a new item
extern prompt_struct prompt_edit;     // changing a proposed name

// Runs the navigator until the user asks for an action.  re_select and
// re_programedit give the current line's handle without the link flag in
// *h, re_del its handle as stored, re_esc the back pointer; the others
// leave *h alone.
response_type Menu(handle* h);

// Draw row k of the window; clear the window and draw every row and the
// title.
void PrintMenuEntry(int k);
void ReprintMenu();

// One selectable line up or down, scrolling the window by a row when the
// cursor comes within two rows of an edge beyond which the list goes on.
void MoveUp();
void MoveDown();

// The cursor on line p, or on the first line whose handle equals h (link
// flag ignored; nothing when there is none).
void MoveToEntry(menu_node* p);
void MoveToHandle(handle h);

// Jump to the next line whose first letter is c (upper-cased), or, while a
// search has just found its term, whose text contains the term.  Wraps;
// rings the bell when only the current line (or none) matches.
void SearchFor(int c);

// The name field for a new item on the row opened for it; returns ItemName.
char* EnterItemName();

// Edits s in place as the new name of menu_current and replaces its node.
// An empty result leaves the old name.
void EditMenuCurrent(const char* s);

// The column of level-0 text for a window of inner width `width`.
int MenuColumn(int width);

// The height of the menu window (the header's menu_height).
int MenuHeight();

// `text` on the prompt line in place of the prompt until the next key (a
// short report: "Undone: delete of Box").
void ShowMenuNote(const char* text);

// Enters sub-menu h with the name its parent lists it by as the title.
void EnterWithItsName(handle h);

// -start on the command line: the sub-menu to begin in (null: the root) and
// the line to put the bar on there.
extern handle StartAtMenu;
extern handle StartAtItem;
// Puts the navigator in StartAtMenu with the bar on StartAtItem when that
// sub-menu still exists; otherwise it stays in the root.
void GoToStartPlace();

// Makes ItemName point at its buffer.  The main loop calls it; so may
// tests.
void InitNavigator();

#endif  // ZUB_SHELL_MENU_H

// TOOLS (shared state): the pending tool and the search state that the
// navigator, the main loop and the editor read.
//
// Owns `tool` (the tool pending or running), the search term and its
// replacement, the result of the last match and the word separators; the
// Tools pull-down and the Help-or-Tools pull-down, the selection windows
// and the dispatch (tools.cc); the tree operations (tools_tree.cc).
//
// Promises:
//  1. A tool that puts something into the tree (copy, move, link, import)
//     runs in two phases: Tools picks the item and leaves the tool pending;
//     the navigator then asks for the new line, and the main loop calls
//     DoTools there.  Every other tool is carried out by Tools itself.
//  2. DoTools always ends with no tool pending.
//  3. No tree operation makes a circle: a sub-menu is never copied or moved
//     into itself or below itself (refused with a message), and copy and
//     delete never follow links.
//  4. After every tree operation the data file holds the entries as shown:
//     each changed sub-menu is stored before the operation returns.
//
// Entry point for the editor: the first entry of the editor's tools
// ("Print/Move/etc...") ends the editing run with ch = key_f2, and Edit then
// calls ToolsFromEditor(h) once the run has closed its window.
#ifndef ZUB_SHELL_TOOLS_H
#define ZUB_SHELL_TOOLS_H

#include <cstdint>

#include "shell/editor/editor_services.h"
#include "shell/menu/menu_services.h"
#include "shell/menu/tool_record.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/search_state.h"
#include "store/file_menu.h"
#include "store/format.h"



// The word separators: blank , . ; " ' ` ( ) -
bool IsWordSeparator(unsigned char c);

// The separators and the tool's file name, at start-up.
void InitTools();

// ---- selection and dispatch (tools.cc) -------------------------------------

// The whole first phase: the Tools pull-down, the item, the tool's own
// questions.  A one-phase tool is carried out here; a two-phase tool stays
// pending in tool.operation.
void Tools();
// Carries out tool.operation on the current line (for two-phase tools the
// line the navigator has just inserted); afterwards no tool is pending.
void DoTools();
// HelpOrTools, the pull-down of a menu's last line, is declared in
// shell/menu/menu_services.h.
// The Tools pull-down: the tool chosen (tool.opname set), or -1 for Esc.
int SelectFunction();
// The selection steps; each sets AbortOperation when the user backs out.
void SelectExistingItem();
void SelectNewItem();
void SelectFilename(const char* prompt1, const char* prompt2, tool_type response);
// A one-row choice of up to three alternatives at (x, y) of the current
// window (an empty one ends the list): its index, or -1 for Esc.
int AreYouSure(int x, int y, const char* alt1, const char* alt2, const char* alt3);
// "Wait." at (60, 18); the caller closes it with CloseWindow.
void OpenWaitWindow();
// The name the navigator offers for the new item of a pending tool.
void SetupItemName(const char* s);
// ToolsFromEditor, which the editor calls, is declared in
// shell/editor/editor_services.h.

extern boolean AbortOperation;  // the user backed out of a selection step
extern boolean PickedLink;      // the line SelectExistingItem picked is a link

// ---- tree operations (tools_tree.cc) ---------------------------------------

void DoMove();
void MoveBackPointer(handle h, handle backptr);
void DoLink();
void DoCopy();
handle RecursivelyCopy(handle h);
boolean SureWantTo_Delete(handle h);
void DoDelete();
void RecursivelyDelete(handle h);
void DoRename();
void DoSort();
int compar(const void* a, const void* b);
// F5: explode or implode the current line.
void ExplodeImplode();
void DoExplode(menu_node* here);
void DoImplode(menu_node* here);
// Whether sub-menu `inside` is `outer` or lies below it (its back pointers
// lead to it): a copy or move of outer there would make a circle.
bool LiesInside(handle inside, handle outer);

// ---- export, import and print (tools_export.cc, tools_import.cc,
// tools_print.cc; shell/tools/tools_files.h) --------------------------------------
void DoExport();
void DoImport();
void DoPrint();
// The file name proposed for exporting an item of this kind named name,
// and the item name proposed for an imported file (static buffers).
const char* MakeDosName(const char* name, ItemType kind);
const char* MakeZubName(const char* filename);

// ---- the options screen (shell/tools/options.h) ---------------------------------
void Options();

// ---- for tests -------------------------------------------------------------
// Called at the start of Tools, before the pull-down opens; null normally.
extern void (*ToolsStartHook)();

#endif  // ZUB_SHELL_TOOLS_H

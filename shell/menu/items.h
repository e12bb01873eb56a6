// FILE (shell side): creating, deleting and running the items of the tree.
//
// Owns what happens on the line the navigator has just inserted (Construct),
// on deleting the current item (Destruct), and on selecting an item
// (Execute): a sub-menu is entered, a document or address card opens in the
// editor, a program item becomes BATCH.BAT (shell/menu/batch.h) for the launcher
// to run after the shell has ended with status 5.  It lives in the shell
// because it calls the editor and the dialogues; the store's half (bringing
// a deleted sub-menu's entries up, rewriting back pointers) is in
// store/file_items.h.
// Promises:
//  1. The stored sub-menu that owns a changed line is written before the
//     function returns, so the data file holds the entries as shown.
//  2. Nothing read from the data file is used unchecked: a missing object,
//     or one of a kind the shell never makes, gives a message or a
//     consistency report ("FILE") and changes nothing.
//  3. BATCH.BAT is either written whole (and WantsToRunBatch set) or not
//     at all (with a message).
// Consistency reports of this file ("FILE", number):
//   1210  Construct asked for a kind the shell does not make
//   1220  Execute met an object of a kind that cannot be run
//   1225  ExecuteBatch given something that is not a program item
#ifndef ZUB_SHELL_ITEMS_H
#define ZUB_SHELL_ITEMS_H

#include <string>
#include <vector>

#include "shell/menu/batch.h"
#include "store/format.h"

// Fills menu_current (the line just inserted, null handle) with a new item
// of that kind; returns its handle, or the null handle when none was made
// (the line is then taken back).
handle Construct(ItemType NewItemType);

// What running a program item needs of the run: the shell's command line,
// kept for the restart line of the batch file (set by the start-up), whether
// the launcher started the shell (/menu...), and whether BATCH.BAT has been
// written for the launcher to run after the shell has ended.
extern int argc;
extern char** argv;
extern boolean MenuInstalled;
extern boolean WantsToRunBatch;

// Deletes the item on menu_current (the navigator has asked already).
void Destruct();

// Runs item h (link flag cleared, existence checked by the main loop).
void Execute(handle h);

// Writes BATCH.BAT from program item h and sets WantsToRunBatch.
void ExecuteBatch(handle h);

// Opens program item h in the editor; anything else gets a message.
void EditBatch(handle h);

// The command lines of program item h, in order, empty ones included; a
// line broken by word wrap is joined with the next (its marker stood for
// a blank).  False when h is not a program item.
bool ReadBatchLines(handle h, std::vector<std::string>* lines);

// The message when BATCH.BAT cannot be written.
inline constexpr char kBatchWriteFailed[] = "I couldn't write BATCH.BAT.";

#endif  // ZUB_SHELL_ITEMS_H

// TOOLS, search across the tree: F4 asks for a term and looks for it in the
// names of items and in the texts of documents, address cards and program
// items, first in the sub-menu the user is in and everything under it, then
// outwards through the parents up to the root.  F3 (Ctrl+L) goes on from
// the last hit; Esc interrupts.  Also the matcher the navigator and the
// editor use.
//
// Owns the search's progress: the places `store` (the stack of sub-menus
// still to be searched, with the queue of the entries of the sub-menu being
// searched above it), the sub-menus of the outward walk, the sub-menus
// searched already, and the flags SearchFoundAny and SearchIsFinished.
// Promises:
//  1. Within a sub-menu the entries are taken from the last to the first,
//     each name before its text; the sub-menus among them are searched
//     after every entry of the menu, from the first to the last.
//  2. Every name and text of the tree is matched once: on the way outwards
//     the name of the sub-menu searched already is matched in its parent,
//     but its subtree is not searched again.  No sub-menu is searched twice
//     in one search, and links are neither matched nor followed, so a tree
//     that leads round in a circle (through links, or a damaged file's
//     entries and back pointers) is searched once and the search ends.
//  3. The places grow with the search: a very large sub-menu or a long
//     stack of sub-menus waiting never writes outside them.  Growing goes
//     through newrealloc, which gives up the clipboard and then the reserve
//     before the program ends for lack of memory.
//  4. Esc between items and before each text interrupts; the state stays,
//     and the next F3 goes on where the search stopped.
// Consistency report: "TOOLS" 1 for an entry taken as a sub-menu that is no
// sub-menu.
#ifndef ZUB_SHELL_SEARCH_H
#define ZUB_SHELL_SEARCH_H

#include <cstdint>

#include "shell/screen/search_state.h"
#include "store/format.h"

// Places the store starts with; it grows beyond them when a search needs.
inline constexpr unsigned kStorePlaces = 1000;

extern boolean SearchFoundAny;    // this search has found something
extern boolean SearchIsFinished;  // the whole tree has been searched

// SearchString, the matcher, is declared in shell/screen/search_state.h.

// F4 (NewSearch yes) and F3/Ctrl+L (no) from the menu, and the same from
// the Tools pull-down (F2, S) and the Help-or-Tools pull-down.
void Search(boolean NewSearch);
// The start state of a new search from the sub-menu in memory.
void InitSearch();
// Runs to the next hit, the end of the tree or Esc: the hit's handle (for
// a name, the sub-menu listing it), or the null handle.
handle DoSearch();
// The entries of sub-menu h into the queue, their names matched.
void ProcessMenu(handle h);
// The text of the open item m matched, up to its first hit; takes m over.
void ProcessDoc(mpointer m);
// Reverses store[qu_start .. qu_stop], both included (each entry with its
// position in its sub-menu).
void ReverseStack(unsigned qu_start, unsigned qu_stop);

// Gives the places back (at shutdown and for tests).
void CloseSearch();

// ---- for tests ---------------------------------------------------------
// Called at each step of DoSearch after it has looked for a waiting Esc
// (so that a key fed here is met before the step's text); null normally.
extern void (*SearchStepHook)();
// Places the store holds now.
unsigned SearchStorePlaces();

#endif  // ZUB_SHELL_SEARCH_H

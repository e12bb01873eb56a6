// STORE (undo): the history of the stored changes, for undo and redo.
//
// Owns the undo file beside the open data file (its name with "-undo"
// added, e.g. "WORK.ZUB-undo"; the bytes are in doc/data-file.md), the
// index of its entries in memory, and the label and place of the change
// being made.
//
// Promises:
//  1. With the history on (UndoInit), every change the journal commits
//     (all that was stored between two waits for a key) becomes one entry:
//     for every block it wrote the bytes before and after, the file's length
//     before and after, what it was ("delete of Box") and where it was made
//     (UndoChangeCommitted, called by the journal once the change is
//     durable).  The file's first change (its root) is no entry.
//  2. At most kUndoMostChanges entries and UndoMostBytes of them are kept,
//     the oldest going first; a change larger than that empties the history
//     and sets UndoChangeTooLarge.  A new change after an undo drops what
//     could have been redone: the history is a straight line.
//  3. UndoLast writes an entry's before images back only when the data file
//     holds every one of its after images and its length after; RedoNext the
//     other way round.  Otherwise nothing is written and the answer is
//     undo_refused with a message naming the file.  Writing them back is one
//     change through the journal: after a crash the file is as before it or
//     as after it, and the history's place is found again at the next
//     UndoInit from what the file holds.
//  4. A program without the history (ZUB_UTIL, SETUP) that commits a change
//     to a data file removes its undo file: a new history starts.
//  5. The undo file is never synced: losing it, or any part of it, loses
//     only history.  A damaged, cut or foreign undo file is read as far as it
//     checks out, and an entry whose sum fails is never applied.
#ifndef ZUB_STORE_UNDO_H
#define ZUB_STORE_UNDO_H

#include <cstdint>
#include <string>

#include "store/format.h"
#include "store/journal.h"

inline constexpr int kUndoMostChanges = 50;
inline constexpr uint32_t kUndoMostBytes = 64u << 20;
// The bytes kept (kUndoMostBytes; tests lower it).
extern uint32_t UndoMostBytes;
inline constexpr int kUndoLabelSize = 80;  // the label's text, 79 characters + 0

// Where a change was made: the sub-menu and the line of the bar in it.
struct UndoPlace {
  handle menu = null_handle;
  uint16_t line = 0;
};

enum UndoOutcome {
  undo_done = 0,     // undone (redone); UndoLabel and UndoWhere tell what and where
  undo_none = 1,     // nothing to undo (redo)
  undo_refused = 2,  // the file does not hold the change's state: UndoMessage
  undo_failed = 3,   // a write or read failed, the file is as it was: UndoMessage
};

// The undo file's POSIX path for a data file name.
std::string UndoFileName(const char* filename);

// Set by a program that keeps a history (ZUB1) before it opens the data
// file: its commits before UndoInit neither make entries nor remove the
// undo file.
extern bool UndoWanted;

// With the data file open (InitDisk): keeps a history of its changes from
// now on, taking up the one in the undo file, or a new one when the data
// file was just created.  Nothing for a file open for reading only.
void UndoInit(const char* filename, bool created);
// Ends the history's use (before or after the data file closes).
void UndoClose();
bool UndoIsOn();

// The change being made now is `label` (cut to 79 characters) at `place`;
// the next commit takes it.  A commit with nothing noted is a "change".
void UndoNoteChange(const char* label, UndoPlace place);

// The journal's call (JournalCommitted), once a change is durable: the
// blocks it wrote with their bytes before and after.
void UndoChangeCommitted(const CommittedChange& change);

UndoOutcome UndoLast();
UndoOutcome RedoNext();
// After undo_done: the label and place of the change undone or redone.
const char* UndoLabel();
UndoPlace UndoWhere();
// After undo_refused or undo_failed: why, naming the file.
const char* UndoMessage();

// The last change committed was too large for the history, which is empty
// now; the program tells the user and clears it.
extern bool UndoChangeTooLarge;

// For tests: the entries that can be undone and redone.
int UndoCount();
int RedoCount();

#endif  // ZUB_STORE_UNDO_H

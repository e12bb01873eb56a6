// DISK (journal): all or nothing between two commits.
//
// Owns the rollback journal beside the open data file (its name with
// "-journal" added, e.g. "WORK.ZUB-journal"; the bytes are in
// doc/data-file.md) and the set of blocks it already protects.
//
// Promises:
//  1. No byte of the data file is written over, and the file is not made
//     longer, before the journal holds the file's length at the last commit
//     and the committed bytes of every block being written over, and the
//     journal is synced (JournalProtect).
//  2. A commit syncs the data file, then removes the journal and syncs the
//     directory; after that the change is durable (JournalCommit).  With
//     nothing written since the last commit it does nothing at all.  Once
//     the data file is synced, and while the journal still holds the
//     before images, the history is told (UndoChangeCommitted).
//  3. Rolling back writes every protected block back, cuts the file to its
//     committed length, syncs it and then removes the journal: the file is
//     as it was at the last commit (JournalRollBack; at open RollBackJournal).
//     A journal whose head or a record does not check out was never wholly
//     synced, so nothing it would protect was written over: a bad head means
//     nothing to undo, and the records end at the first bad one.
//  4. Every failure returns false with errno set and leaves the journal in
//     place whenever the data file may differ from the last commit, so that
//     the next open rolls it back.
#ifndef ZUB_STORE_JOURNAL_H
#define ZUB_STORE_JOURNAL_H

#include <cstdint>
#include <string>

// Benchmarks only: no journal at all, every write goes straight to the file
// and a commit syncs nothing (how the store wrote before it had a journal).
extern bool JournalOff;

// The journal's POSIX path for a data file name.
std::string JournalName(const char* filename);

// At open, with `Data` open on filename: a journal left beside the file (a
// change cut off by a crash) is rolled back, or removed when the file was
// just created (it belonged to a file that is gone).  Remembers the name for
// the changes to come.  False when a journal could not be applied.
bool RollBackJournal(const char* filename, bool created);

// Before blocks[0..count-1] are written to the data file.
bool JournalProtect(const uint16_t* blocks, int count);

// Whether the data file may differ from the last commit (a journal is out).
bool JournalActive();

// Makes what was written durable and ends the change.
bool JournalCommit();

// Undoes what was written since the last commit.
bool JournalRollBack();

// For the history of changes (store/undo.h), while a change commits: the
// data file's length at the last commit, how many blocks the journal
// protects, and the k-th of them with its bytes at the last commit
// (kBlockSize into `bytes`; false when it could not be read back).
long JournalCommittedLength();
int JournalBlockCount();
bool JournalBeforeImage(int k, uint16_t* block, uint8_t* bytes);

// Forgets the open file's change (at close).  A journal still needed stays
// on disk for the next open.
void JournalClose();

#endif  // ZUB_STORE_JOURNAL_H

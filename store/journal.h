// DISK (journal): all or nothing between two commits.
//
// Owns the rollback journal beside the open data file (its name with
// "-journal" added, e.g. "WORK.ZUB-journal"; the bytes are in
// doc/data-file.md), the set of blocks it already protects, and what the
// change in flight wrote (before and after images of its blocks).
//
// The journal stays beside the file while a program has it open and is
// written over in place by every change: no change creates or removes a
// name, so no directory is synced on the way of a commit.  A commit costs
// two syncs: the journal's (records and the seal) and the data file's.
//
// Promises:
//  1. No byte of the data file is written over, and the file is not made
//     longer, before the journal holds the file's length at the last commit
//     and the committed bytes of every block being written over, and the
//     journal is synced (JournalProtect, JournalSeal).  Before the first
//     journal head of a run the data file itself is synced: a file whose
//     bytes were still only in memory (just copied, just installed) cannot
//     lose them to a cut once the journal names its length.
//  2. At the commit point JournalSeal appends the seal, naming every block
//     the change writes and the sum of its new bytes and the file's new
//     length, and syncs the journal; JournalCommit syncs the data file.
//     From then on the change is durable: a journal whose seal the file
//     matches is a finished change and is not undone.  A change the seal
//     does not describe (a write after it) has its journal struck out and
//     synced at the commit instead.
//  3. A sync that fails is never believed later: what was written since the
//     last good sync of that file counts as lost and is written again before
//     the next sync (journal records from memory; the data file's blocks
//     from their after images).
//  4. Rolling back writes every protected block back, cuts the file to its
//     committed length and syncs it; then the journal is struck out
//     (JournalRollBack; at open RollBackJournal).  A journal whose head or a
//     record does not check out was never wholly synced, so nothing it would
//     protect was written over: a bad head means nothing to undo, and the
//     records end at the first bad one.  A rollback that cannot restore the
//     file (it is shorter than at its last commit and the journal does not
//     hold the missing blocks) is refused, nothing written, with
//     JournalRefusal saying why.
//  5. Every failure returns false with errno set and leaves the journal in
//     place whenever the data file may differ from the last commit, so that
//     the next open rolls it back.
#ifndef ZUB_STORE_JOURNAL_H
#define ZUB_STORE_JOURNAL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Benchmarks only: no journal at all, every write goes straight to the file
// and a commit syncs nothing (how the store wrote before it had a journal).
extern bool JournalOff;

// The journal's POSIX path for a data file name.
std::string JournalName(const char* filename);

// At open, with `Data` open on filename: a journal left beside the file (a
// change cut off by a crash) is rolled back, or kept when the file is as
// its seal says, or removed when the file was just created (it belonged to
// a file that is gone).  Remembers the name for the changes to come.  False
// when a journal could not be applied (JournalRefusal tells why when it was
// refused rather than failed).
bool RollBackJournal(const char* filename, bool created);

// The same for a file that is not the open data file (ZUB_UTIL's source):
// a journal left beside `filename`, open for writing on fd, is applied and
// removed.  False with errno set, or with JournalRefusal, when it cannot be.
bool RollBackJournalOf(int fd, const char* filename);

// Why the last rollback was refused, "" when it was not (it failed with
// errno, or succeeded).
const char* JournalRefusal();

// Before blocks[0..count-1] are written to the data file.
bool JournalProtect(const uint16_t* blocks, int count);

// At the commit point, before the change's last writes: blocks[i] is about
// to be written with after[i] (4096 bytes each) and nothing else will be
// written before JournalCommit.  Protects them and seals the change (one
// sync for both).
bool JournalSeal(const uint16_t* blocks, const uint8_t* const* after, int count);

// Block `block` of the data file now holds `bytes` (a write that
// succeeded): kept as its after image until the commit.
void JournalWritten(uint16_t block, const uint8_t* bytes);

// Whether the data file may differ from the last commit (a change is open).
bool JournalActive();

// Makes what was written durable and ends the change.
bool JournalCommit();

// Undoes what was written since the last commit.
bool JournalRollBack();

// Forgets the open file's change (at close) and removes the journal when no
// rollback is needed; a journal still needed stays on disk for the next open.
void JournalClose();

// ---- the change that committed (for the undo history) ----------------------
// Known in JournalCommit once the data file's sync has succeeded, just before
// the change is forgotten: every block the change wrote, with its bytes at
// the commit before (null for a block beyond the file's length then) and
// after.  The pointers are good only during the call.
struct CommittedBlock {
  uint16_t block;
  const uint8_t* before;  // 4096 bytes, or null: the block was not in the file
  const uint8_t* after;   // 4096 bytes
};
struct CommittedChange {
  off_t length_before;  // the data file's length at the commit before
  off_t length_after;   // and now
  std::vector<CommittedBlock> blocks;  // ascending block numbers
};
// Called once per commit that wrote something; null: no one listens.
extern void (*JournalCommitted)(const CommittedChange& change);

#endif  // ZUB_STORE_JOURNAL_H

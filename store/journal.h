// DISK (journal): all or nothing between two commits, one sync a commit.
//
// Owns the journal beside the open data file (its name with "-journal"
// added, e.g. "WORK.ZUB-journal"; the bytes are in doc/data-file.md), the
// set of blocks it already protects, and what the change in flight wrote
// (before and after images of its blocks).
//
// The journal stays beside the file while a program has it open and is
// written over in place: no change creates or removes a name, so no
// directory is synced on the way of a commit.  A commit is one sync of the
// journal, which then holds the new bytes of every block the change wrote;
// the blocks are written after it, and the data file is synced only at a
// checkpoint (the journal grown past JournalCheckpointBytes, the close).
//
// Promises:
//  1. No byte of the data file is written over, and the file is not made
//     longer, before the journal is synced holding either the committed
//     bytes of the block (an undo record, JournalProtect) or, at the commit
//     point, the change's commit record with the block's new bytes
//     (JournalSeal).  Before the first journal head of a run the data file
//     itself is synced: a file whose bytes were still only in memory (just
//     copied, just installed) cannot lose them to a cut once the journal
//     names its length.
//  2. Once JournalSeal has synced the commit record the change is durable:
//     a cut after it opens as the change done (the open redoes the commit
//     records), a cut before it as the change not begun (the open undoes
//     with the undo records after the last commit record).  A change whose
//     new blocks would not fit a commit record commits by undo records, the
//     data file's sync and a new head instead (three syncs).
//  3. A sync that fails is never believed later: what was written since the
//     last good sync of that file counts as lost and is written again (the
//     journal's records from memory before its next sync; the data file's
//     blocks since the last checkpoint at once, as the store reads them back).
//  4. Rolling back in the program writes the committed bytes back and cuts
//     the file to its committed length (JournalRollBack); at open the
//     journal is applied (RollBackJournal), the file synced, the journal
//     struck out and removed.  A journal whose head or a record does not
//     check out was never wholly synced: a bad head means nothing to apply,
//     and the records end at the first bad one.  A recovery that cannot
//     restore the file (it is shorter than at its last commit and the
//     journal does not hold the missing blocks) is refused, nothing written,
//     with JournalRefusal saying why.
//  5. Every failure returns false with errno set and leaves the journal in
//     place whenever the data file may differ from the last commit, so that
//     the next open applies it.
#ifndef ZUB_STORE_JOURNAL_H
#define ZUB_STORE_JOURNAL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The journal's length at which it is checkpointed, and the most a commit
// record may hold (a bigger change commits by syncing the data file).
// Tests set it low to take that way.
extern long JournalCheckpointBytes;

// The journal's POSIX path for a data file name.
std::string JournalName(const char* filename);

// At open, with `Data` open on filename: a journal left beside the file (a
// program cut off) is applied, its commits redone and the change in flight
// undone, or removed when the file was just created (it belonged to a file
// that is gone).  Remembers the name for the changes to come.  False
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
// written before JournalCommit.  Writes the commit record (every block the
// change wrote or will write, with its new bytes) and syncs the journal:
// the change is durable from here.
bool JournalSeal(const uint16_t* blocks, const uint8_t* const* after, int count);

// Block `block` of the data file now holds `bytes` (a write that
// succeeded): kept as its after image until the commit.
void JournalWritten(uint16_t block, const uint8_t* bytes);
// The same for bytes that stay where they are, unchanged, until the change
// is committed or rolled back (the block image's, written at the commit):
// the after image is kept by its place, not copied.
void JournalWrittenInPlace(uint16_t block, const uint8_t* bytes);

// A file written whole and then renamed into place (the repair's working
// copy) needs no journal: with `on` the three calls above do nothing, as
// if every write went straight to the file (the commit benchmark measures
// the store so, as it wrote before it had a journal); with false they are
// the journal's own again.
void JournalNotNeeded(bool on);

// Whether the data file may differ from the last commit (a change is open).
bool JournalActive();

// Ends the committed change (a change committed by undo records: syncs the
// data file and writes a new head first).
bool JournalCommit();

// Undoes what was written since the last commit.
bool JournalRollBack();

// At close: syncs the data file and removes the journal; a journal still
// needed (a change out, or the sync failed) stays for the next open.
void JournalClose();

// ---- the change that committed (for the undo history) ----------------------
// Known in JournalCommit once the change is durable, just before it is
// forgotten (store/journal.cc, TellCommitted): every block the change wrote, with its bytes at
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
// Called once per commit that wrote something; null: no one listens.  It
// starts as the history's UndoChangeCommitted.
extern void (*JournalCommitted)(const CommittedChange& change);

#endif  // ZUB_STORE_JOURNAL_H

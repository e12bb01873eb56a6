// DISK (the change): flushing the buffers, the commit, the roll back and
// the question about a failed write with its retry.
//
// A change is everything the store writes between two commit points
// (FlushBuffer: every wait for a key, Exit, CloseDisk, backups).  Its states:
//  1. committed: nothing written since the last commit; the journal holds
//     nothing to undo (store/journal.h).
//  2. open: blocks written since the commit, each protected by the journal
//     before it is written over (WriteBlock, store/disk_cache.cc).
//  3. abandoned: a write or sync failed and the user answered Ignore, or the
//     file is full (GetNewBlock): nothing more reaches the file, later
//     writes are held in memory, and the next commit point rolls it back.
//  4. sealed: at the commit point the journal's commit record, with the
//     blocks the flush is about to write, is synced; from here the change
//     is durable (JournalSeal).
//  5. committed again (JournalCommit), or rolled back: the file as at the
//     last commit, the store read again from it (RollBackAbandonedChange),
//     or, after Abort, rolled back and the program ended (AbortChange).
// A failed write or sync is asked about (TryAgainAfterFailure): Retry tries
// again, Ignore abandons the change, Abort rolls it back and ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/disk_internal.h"
#include "store/journal.h"
#include "store/services.h"

using namespace disk_module;

// ---- failed writes ---------------------------------------------------------

void disk_module::ForgetAbandonedChange() {
  change_abandoned = false;
  held_blocks.clear();
}

static void NoteReason() {
  std::snprintf(NotStoredReason, sizeof NotStoredReason, "%s: %s", data_name.c_str(),
                std::strerror(errno));
}

// Ask what to do about a failed write: 0 retry, 1 ignore, 2 abort.  An
// unanswered question (Esc) retries; where no one can answer it, only a
// bounded number of times.
static int AskAboutShortWrite(int attempt) {
  NoteReason();
  if (NoOneToAsk && NoOneToAsk()) return 2;
  asking = true;
  int answer = GetEnum("Disk Error - Disk full or disk removed?", "Retry/Ignore/Abort", 0);
  asking = false;
  if (answer < 0 && DiskFullUnansweredRetries > 0 && attempt >= DiskFullUnansweredRetries)
    return 2;
  return answer;
}

// The store as the disk holds it: no buffer, the header read again, room
// not known, no neighbourhood beyond block 0.
void disk_module::ReadStoreAgain() {
  MarkAllBuffersEmpty();
  RolledBackToNothing = DosFileLength(Data) <= 0 ? yes : no;
  if (RolledBackToNothing) {
    // The file's first change was not stored: it is a new file again.
    BuildNewFileBlock(B);
    B->num = 0;
    B->Unsaved = yes;
  } else {
    Header.TotalBlocks = 1;
    ReadBlock(0);
  }
  DecodeHeader(B->data + kHeaderOffset, &Header);
  if (LargestFree) std::memset(LargestFree, 0xFF, LargestFreeSize);
  for (uint16_t& n : Nearby) n = kNoBlock;
  Nearby[0] = 0;
  LastHandle = null_handle;
}

// The disk back as at the last commit, the memory as the disk.  False when
// the journal could not be applied (it stays; the next try, or the next
// open, applies it).
static bool RollBackAbandonedChange() {
  if (!JournalRollBack()) return false;
  ForgetAbandonedChange();
  ReadStoreAgain();
  IoError = yes;
  ChangeNotStored = yes;
  return true;
}

// Abort: the change is rolled back and the program ends at once.
[[noreturn]] static void AbortChange() {
  JournalRollBack();  // when it fails, the journal stays for the next open
  JournalClose();
  ForgetAbandonedChange();
  MarkAllBuffersEmpty();  // nothing more may reach the file
  DosClose(Data);
  Data = -1;
  const char* kept = KeepWhatWasNotStored ? KeepWhatWasNotStored() : nullptr;
  char message[512];
  std::snprintf(message, sizeof message, "The change was not stored: %s%s%s", NotStoredReason,
                kept ? ". " : "", kept ? kept : "");
  Exit(2, message);
}

void CommitAtTheEnd() {
  FlushBuffer();
  if (Data >= 0 && !JournalActive()) JournalClose();  // a change still out stays for the next open
}

void FlushOrAbortAtTheEnd() {
  if (asking) AbortChange();  // the question will never be answered
  CommitAtTheEnd();
}

// After a failed write or sync: whether to try again.  Ignore abandons the
// change, Abort ends the program.
bool disk_module::TryAgainAfterFailure(int attempt) {
  int answer = AskAboutShortWrite(attempt);
  if (answer == 2) AbortChange();
  if (answer == 1) {
    change_abandoned = true;
    return false;
  }
  return true;
}

// The file holds as many blocks as it may: the change under way cannot be
// stored.  It is abandoned as after Ignore, and rolled back whole at the
// next commit point; the reason names the file and its size.
void disk_module::AbandonChangeOfAFullFile() {
  std::string digits = std::to_string(BlockLimit), count;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) count += ',';
    count += digits[i];
  }
  std::snprintf(NotStoredReason, sizeof NotStoredReason, "The data file is full: %s holds %s blocks",
                data_name.c_str(), count.c_str());
  change_abandoned = true;
}

bool ChangeAbandoned() { return change_abandoned; }

bool ChangeWillNotBeStored() { return change_abandoned || ChangeNotStored; }

// ---- the commit ------------------------------------------------------------

// The commit point: the journal's commit record with the blocks the flush
// is about to write (and those the change wrote before), one sync, asking
// about a failure as a block write does.
static void SealWithUnsavedBuffers() {
  uint16_t nums[3];
  const uint8_t* after[3];
  int count = 0;
  for (const Block_type* b : {B, B2, B3})
    if (b->Unsaved && b->num != kNoBlock) {
      nums[count] = b->num;
      after[count++] = b->data;
    }
  for (int attempt = 1; !JournalSeal(nums, after, count); attempt++)
    if (!TryAgainAfterFailure(attempt)) return;
}

// Each buffer goes through WriteBlock's steps, as the front buffer.
static void WriteAllBuffers() {
  for (int i = 0; i < 3; i++) {
    if (B->Unsaved) WriteBlock();
    // Rotate so that every buffer passes through B, then restore the order.
    SwapBlocks(&B, &B2);
    SwapBlocks(&B2, &B3);
  }
}

// The image's changed blocks to the file: one journal sync for all of
// them, then the writes, asking about a failure as a block write does.
static void WriteImage() {
  if (change_abandoned || !ImageHasChanges()) return;
  std::vector<uint16_t> changed = ImageDirtyBlocks();
  std::vector<const uint8_t*> after;
  after.reserve(changed.size());
  for (uint16_t n : changed) after.push_back(ImageBlock(n));
  for (int attempt = 1; !JournalSeal(changed.data(), after.data(), static_cast<int>(changed.size())); attempt++)
    if (!TryAgainAfterFailure(attempt)) return;
  for (int attempt = 1; !ImageWriteDirty(); attempt++)
    if (!TryAgainAfterFailure(attempt)) return;
}

// Makes the change durable, asking about a failed sync.
static void CommitChange() {
  for (int attempt = 1;; attempt++) {
    if (JournalCommit()) return;
    if (!TryAgainAfterFailure(attempt)) return;
  }
}

void FlushBuffer() {
  if (Data < 0 || asking || OpeningWritesHeld()) return;  // the question itself waits for a key
  SaveHeaderIfChanging();
  // A file open for reading only gets no journal either.
  if (!change_abandoned && !DataReadOnly && !KeepBlocksInMemory) SealWithUnsavedBuffers();
  WriteAllBuffers();
  if (KeepBlocksInMemory && !DataReadOnly) WriteImage();
  if (!change_abandoned && !DataReadOnly) CommitChange();
  if (change_abandoned) RollBackAbandonedChange();
}

void WriteBuffers() { WriteAllBuffers(); }

void flush(int file) {
  if (file >= 0) DosCommit(file);
}

void CloseDisk() {
  FlushBuffer();
  JournalClose();  // the data file made durable, the journal removed
  if (Data >= 0) DosClose(Data);
  Data = -1;
  MarkAllBuffersEmpty();
}

void CloseDiskUnchanged() {
  if (Data < 0) return;
  MarkAllBuffersEmpty();
  JournalRollBack();
  ForgetAbandonedChange();
  JournalClose();
  DosClose(Data);
  Data = -1;
}

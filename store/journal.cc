// DISK (journal): the rollback journal of the open data file (see
// journal.h for the promises, doc/data-file.md for the bytes).
//
// A change moves through these states:
//   committed   no journal; the file is as at the last commit
//   journalled  the journal exists and is synced (JournalProtect), the data
//               file may have been written since
//   committed   again after JournalCommit, or after JournalRollBack
// The journal is a head and records of whole blocks; it is only appended
// to, and every record is synced before its block is written over.
#include "store/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/format.h"
#include "store/undo.h"

bool JournalOff = false;

static constexpr char kMagic[8] = {'Z', 'U', 'B', '-', 'J', 'R', 'N', 'L'};
static constexpr unsigned kHeadSize = 32;
static constexpr unsigned kRecordSize = 4 + kBlockSize + 4;
static constexpr unsigned kHeadSumAt = 28;

static std::string journal_path;      // beside the open data file
static bool change_open = false;      // a journal is out (JournalActive)
static bool data_synced = false;      // the commit's sync of the data file is done
static int journal_fd = -1;           // the journal, while a change is open
static off_t journal_end = 0;         // where the next record goes
static off_t committed_length = 0;    // the data file's length at the last commit
static uint32_t salt = 0;             // this journal's own seed of the sums
static bool journal_unsynced = false; // records written since the last sync
static bool directory_unsynced = false;  // the journal's creation not yet durable
static uint8_t protected_blocks[65536 / 8];  // blocks in the journal

static uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(GetU16(p)) | static_cast<uint32_t>(GetU16(p + 2)) << 16;
}
static void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

// FNV-1a over the seed's four bytes and then `n` bytes.
static uint32_t Sum(uint32_t seed, const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
  for (int k = 0; k < 4; k++) mix(static_cast<uint8_t>(seed >> (8 * k)));
  for (size_t i = 0; i < n; i++) mix(p[i]);
  return h;
}

static bool IsProtected(uint16_t block) { return protected_blocks[block >> 3] & (1u << (block & 7)); }
static void MarkProtected(uint16_t block) { protected_blocks[block >> 3] |= static_cast<uint8_t>(1u << (block & 7)); }

std::string JournalName(const char* filename) { return DosPath(filename) + "-journal"; }

static void ForgetChange() {
  if (journal_fd >= 0) DosClose(journal_fd);
  journal_fd = -1;
  change_open = false;
  data_synced = false;
  journal_end = 0;
  journal_unsynced = false;
  directory_unsynced = false;
  std::memset(protected_blocks, 0, sizeof protected_blocks);
}

// Removes the journal and makes the removal durable as far as the system
// lets it: once the name is gone the change cannot be rolled back from here,
// and should the removal not last, the next open rolls back to the commit
// before, a sound file either way.
static bool RemoveJournal() {
  if (journal_fd >= 0) DosClose(journal_fd);
  journal_fd = -1;
  if (DosRemove(journal_path.c_str()) != 0 && errno != ENOENT) return false;
  DosCommitDirectoryOf(journal_path.c_str());
  return true;
}

// ---- rolling back -------------------------------------------------------------

// Writes the journal's records back into the data file and cuts it to the
// committed length.  `*exists` tells whether there was a journal at all.
static bool ApplyJournal(bool* exists) {
  *exists = false;
  int fd = DosOpen(journal_path.c_str(), O_RDONLY);
  if (fd < 0) return errno == ENOENT;
  *exists = true;
  uint8_t head[kHeadSize];
  bool sound = DosReadAt(fd, head, kHeadSize, 0) == static_cast<ssize_t>(kHeadSize) &&
               std::memcmp(head, kMagic, sizeof kMagic) == 0 &&
               GetU32(head + 16) == kBlockSize &&
               GetU32(head + kHeadSumAt) == Sum(0, head, kHeadSumAt);
  if (!sound) {  // never synced whole: nothing was written over
    DosClose(fd);
    return true;
  }
  uint32_t seed = GetU32(head + 8);
  off_t length = GetU32(head + 12);
  std::vector<uint8_t> record(kRecordSize);
  bool ok = true;
  for (off_t at = kHeadSize; ok; at += kRecordSize) {
    if (DosReadAt(fd, record.data(), kRecordSize, at) != static_cast<ssize_t>(kRecordSize)) break;
    if (GetU32(&record[kRecordSize - 4]) != Sum(seed, record.data(), kRecordSize - 4)) break;
    off_t where = static_cast<off_t>(GetU16(&record[0])) * kBlockSize;
    ok = DosWriteAt(Data, &record[4], kBlockSize, where) == static_cast<ssize_t>(kBlockSize);
  }
  int saved_errno = errno;
  DosClose(fd);
  errno = saved_errno;
  return ok && DosTruncate(Data, length) == 0 && DosCommit(Data) == 0;
}

bool RollBackJournal(const char* filename, bool created) {
  ForgetChange();
  journal_path = JournalName(filename);
  bool exists = false;
  if (created) {
    int fd = DosOpen(journal_path.c_str(), O_RDONLY);
    if (fd < 0) return true;
    DosClose(fd);
    return RemoveJournal();  // it belonged to a file that is gone
  }
  if (!ApplyJournal(&exists)) return false;
  return !exists || RemoveJournal();
}

bool JournalRollBack() {
  if (!change_open) return true;  // nothing was written since the commit
  bool exists = false;
  if (!ApplyJournal(&exists) || !RemoveJournal()) return false;
  ForgetChange();
  return true;
}

// ---- journalling ----------------------------------------------------------------

static bool StartJournal() {
  committed_length = DosFileLength(Data);
  if (committed_length < 0) return false;
  int fd = DosOpen(journal_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  salt = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16 ^
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&fd));
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  PutU32(head + 8, salt);
  PutU32(head + 12, static_cast<uint32_t>(committed_length));
  PutU32(head + 16, kBlockSize);
  PutU32(head + kHeadSumAt, Sum(0, head, kHeadSumAt));
  if (DosWriteAt(fd, head, kHeadSize, 0) != static_cast<ssize_t>(kHeadSize)) {
    int saved_errno = errno;
    DosClose(fd);
    DosRemove(journal_path.c_str());  // it protects nothing yet
    errno = saved_errno;
    return false;
  }
  journal_fd = fd;
  change_open = true;
  journal_end = kHeadSize;
  journal_unsynced = true;
  directory_unsynced = true;
  return true;
}

// Appends the committed bytes of `block` to the journal.
static bool AppendRecord(uint16_t block) {
  std::vector<uint8_t> record(kRecordSize, 0);
  PutU16(&record[0], block);
  off_t where = static_cast<off_t>(block) * kBlockSize;
  ssize_t got = DosReadAt(Data, &record[4], kBlockSize, where);
  if (got < 0) return false;  // the rest stays zero: the length cuts it off
  PutU32(&record[kRecordSize - 4], Sum(salt, record.data(), kRecordSize - 4));
  if (DosWriteAt(journal_fd, record.data(), kRecordSize, journal_end) != static_cast<ssize_t>(kRecordSize))
    return false;
  journal_end += kRecordSize;
  journal_unsynced = true;
  MarkProtected(block);
  return true;
}

bool JournalProtect(const uint16_t* blocks, int count) {
  if (JournalOff) return true;
  if (!change_open && !StartJournal()) return false;
  for (int i = 0; i < count; i++) {
    uint16_t block = blocks[i];
    bool committed = static_cast<off_t>(block) * kBlockSize < committed_length;
    if (committed && !IsProtected(block) && !AppendRecord(block)) return false;
  }
  if (journal_unsynced) {
    if (DosCommit(journal_fd) != 0) return false;
    journal_unsynced = false;
  }
  if (directory_unsynced) {
    if (DosCommitDirectoryOf(journal_path.c_str()) != 0) return false;
    directory_unsynced = false;
  }
  return true;
}

bool JournalActive() { return change_open; }

long JournalCommittedLength() { return static_cast<long>(committed_length); }

int JournalBlockCount() {
  return change_open ? static_cast<int>((journal_end - kHeadSize) / kRecordSize) : 0;
}

bool JournalBeforeImage(int k, uint16_t* block, uint8_t* bytes) {
  if (k < 0 || k >= JournalBlockCount()) return false;
  uint8_t record[kRecordSize];
  off_t at = kHeadSize + static_cast<off_t>(k) * kRecordSize;
  if (DosReadAt(journal_fd, record, kRecordSize, at) != static_cast<ssize_t>(kRecordSize)) return false;
  *block = GetU16(record);
  std::memcpy(bytes, record + 4, kBlockSize);
  return true;
}

bool JournalCommit() {
  if (!change_open) return true;  // nothing written: nothing to do
  if (!data_synced) {
    if (DosCommit(Data) != 0) return false;
    data_synced = true;
    UndoChangeCommitted();
  }
  if (!RemoveJournal()) return false;
  ForgetChange();
  return true;
}

void JournalClose() {
  // A journal still out stays for the next open to roll back.
  ForgetChange();
}

// DISK (journal): the rollback journal of the open data file (see
// journal.h for the promises, doc/data-file.md for the bytes).
//
// A change moves through these states:
//   committed   the journal holds nothing to undo (struck out, or sealed by
//               a change the file matches); the file is as at the last commit
//   journalled  the journal's head and records are synced (JournalProtect),
//               the data file may have been written since
//   sealed      the seal is synced too (JournalSeal): the last writes go out
//   committed   again after JournalCommit (the data file synced), or after
//               JournalRollBack
// Each change writes its head at offset 0 and its records in a region of
// the journal: just after the head, or after the region of the change
// before when that one lies just after the head.  The region of the change
// before holds its seal, which is what keeps that change once its head may
// still be the one on disk; it is written over only once this change's head
// is synced (AppendJournal).
#include "store/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/format.h"

bool JournalOff = false;
void (*JournalCommitted)(const CommittedChange& change) = nullptr;

static constexpr char kMagic[8] = {'Z', 'U', 'B', '-', 'J', 'R', 'N', 'L'};
static constexpr unsigned kHeadSize = 32;
static constexpr unsigned kRecordSize = 4 + kBlockSize + 4;
static constexpr unsigned kHeadSumAt = 28;
static constexpr unsigned kSealHeadSize = 12;  // 0, kind, length, count
static constexpr unsigned kSealEntrySize = 12; // block, 0, sum of 8 bytes
static constexpr uint16_t kBlockRecord = 0;
static constexpr uint16_t kSealRecord = 1;

using Image = std::vector<uint8_t>;

// ---- the journal file --------------------------------------------------------------
static std::string journal_path;     // beside the open data file
static int journal_fd = -1;          // open from the run's first change on
static bool directory_unsynced = false;  // the journal's creation not yet durable
// Journal bytes written since its last good sync, where they lie: written
// again after a failed sync, which may have dropped them.
static std::vector<std::pair<off_t, Image>> unsynced_journal;
static bool journal_sync_failed = false;
static bool head_synced = false;     // this change's head is durable
// The region of the change before, which holds its seal: [previous_start,
// previous_end), empty once no head of it can be on disk.
static off_t previous_start = 0, previous_end = 0;

// ---- the change in flight ------------------------------------------------------------
static bool data_durable = false;    // the data file synced once this run (promise 1)
static bool change_open = false;     // JournalActive
static off_t committed_length = 0;   // the data file's length at the last commit
static uint32_t salt = 0;            // this change's own seed of the sums
static off_t region_start = 0;       // where this change's records begin
static off_t journal_end = 0;        // where the next record goes
static uint8_t protected_blocks[65536 / 8];  // blocks in the journal
static std::map<uint16_t, Image> before_images;  // committed bytes of protected blocks
static std::map<uint16_t, Image> after_images;   // what the change wrote, by block
static std::set<uint16_t> data_unsynced;  // written since the data file's last good sync
static bool data_sync_failed = false;
static bool sealed = false;          // the seal is in the journal
static bool seal_broken = false;     // a write the seal does not name
static std::map<uint16_t, uint64_t> seal_sums;
static char refusal[512] = "";

static uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(GetU16(p)) | static_cast<uint32_t>(GetU16(p + 2)) << 16;
}
static void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
static uint64_t GetU64(const uint8_t* p) { return GetU32(p) | static_cast<uint64_t>(GetU32(p + 4)) << 32; }
static void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// FNV-1a over the seed's four bytes and then `n` bytes.
static uint32_t Sum(uint32_t seed, const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
  for (int k = 0; k < 4; k++) mix(static_cast<uint8_t>(seed >> (8 * k)));
  for (size_t i = 0; i < n; i++) mix(p[i]);
  return h;
}

// FNV-1a, 64 bits, of a block's bytes: what the seal holds of each block.
static uint64_t BlockSum(const uint8_t* p) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < kBlockSize; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

static bool IsProtected(uint16_t block) { return protected_blocks[block >> 3] & (1u << (block & 7)); }
static void MarkProtected(uint16_t block) { protected_blocks[block >> 3] |= static_cast<uint8_t>(1u << (block & 7)); }

std::string JournalName(const char* filename) { return DosPath(filename) + "-journal"; }
const char* JournalRefusal() { return refusal; }

static bool KeepErrno(bool result, int saved_errno) {
  errno = saved_errno;
  return result;
}

static void ForgetChange() {
  change_open = false;
  journal_end = 0;
  unsynced_journal.clear();
  journal_sync_failed = false;
  head_synced = false;
  std::memset(protected_blocks, 0, sizeof protected_blocks);
  before_images.clear();
  after_images.clear();
  data_unsynced.clear();
  data_sync_failed = false;
  sealed = false;
  seal_broken = false;
  seal_sums.clear();
}

static void CloseJournalFile() {
  if (journal_fd >= 0) DosClose(journal_fd);
  journal_fd = -1;
  previous_start = previous_end = 0;
}

// ---- reading a journal (at open) -------------------------------------------------

struct ReadJournal {
  bool sound = false;        // the head checks out
  off_t length = 0;          // the data file's committed length
  std::vector<std::pair<uint16_t, off_t>> records;  // block, where its bytes lie
  bool has_seal = false;
  off_t sealed_length = 0;
  std::vector<std::pair<uint16_t, uint64_t>> seal;
};

// The seal at `at` (its kind already read); false when it does not check out.
static bool ReadSeal(int fd, off_t at, uint32_t seed, ReadJournal* j) {
  uint8_t head[kSealHeadSize];
  if (DosReadAt(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) return false;
  uint32_t count = GetU32(head + 8);
  if (count > 65536) return false;
  size_t bytes = kSealHeadSize + size_t{count} * kSealEntrySize;
  Image seal(bytes + 4);
  if (DosReadAt(fd, seal.data(), seal.size(), at) != static_cast<ssize_t>(seal.size())) return false;
  if (GetU32(&seal[bytes]) != Sum(seed, seal.data(), bytes)) return false;
  j->has_seal = true;
  j->sealed_length = GetU32(&seal[4]);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* entry = &seal[kSealHeadSize + size_t{i} * kSealEntrySize];
    j->seal.push_back({GetU16(entry), GetU64(entry + 4)});
  }
  return true;
}

// The head, the records up to the first that does not check out, and the
// seal after them.
static ReadJournal ReadJournalFile(int fd) {
  ReadJournal j;
  uint8_t head[kHeadSize];
  j.sound = DosReadAt(fd, head, kHeadSize, 0) == static_cast<ssize_t>(kHeadSize) &&
            std::memcmp(head, kMagic, sizeof kMagic) == 0 && GetU32(head + 16) == kBlockSize &&
            GetU32(head + kHeadSumAt) == Sum(0, head, kHeadSumAt);
  if (!j.sound) return j;
  uint32_t seed = GetU32(head + 8);
  j.length = GetU32(head + 12);
  // 0: a journal of the programs before the seal, its records just after
  // the head.
  off_t first = std::max<off_t>(GetU32(head + 20), kHeadSize);
  Image record(kRecordSize);
  for (off_t at = first;; at += kRecordSize) {
    if (DosReadAt(fd, record.data(), 4, at) != 4) break;
    if (GetU16(&record[2]) == kSealRecord) {
      ReadSeal(fd, at, seed, &j);
      break;
    }
    if (DosReadAt(fd, record.data(), kRecordSize, at) != static_cast<ssize_t>(kRecordSize)) break;
    if (GetU16(&record[2]) != kBlockRecord ||
        GetU32(&record[kRecordSize - 4]) != Sum(seed, record.data(), kRecordSize - 4))
      break;
    j.records.push_back({GetU16(&record[0]), at + 4});
  }
  return j;
}

// Whether the data file is as the seal says: the change finished.
static bool MatchesSeal(int data, const ReadJournal& j) {
  if (!j.has_seal || DosFileLength(data) != j.sealed_length) return false;
  Image block(kBlockSize);
  for (const auto& [n, sum] : j.seal) {
    off_t where = static_cast<off_t>(n) * kBlockSize;
    if (DosReadAt(data, block.data(), kBlockSize, where) != static_cast<ssize_t>(kBlockSize)) return false;
    if (BlockSum(block.data()) != sum) return false;
  }
  return true;
}

// A rollback that would leave blocks it cannot restore: the file lost
// committed blocks that the journal does not hold.  Says so in `refusal`.
static bool RefuseUnrestorable(int data, const char* filename, const ReadJournal& j) {
  off_t length = DosFileLength(data);
  if (length < 0 || length >= j.length) return false;
  std::set<uint16_t> held;
  for (const auto& r : j.records) held.insert(r.first);
  off_t first = length / kBlockSize, end = (j.length + kBlockSize - 1) / kBlockSize;
  for (off_t n = first; n < end; n++) {
    if (held.count(static_cast<uint16_t>(n))) continue;
    std::snprintf(refusal, sizeof refusal,
                  "%s is %lld bytes long, but it had %lld at its last commit and its journal %s "
                  "does not hold block %lld: the unfinished change cannot be rolled back. "
                  "Nothing was changed",
                  filename, static_cast<long long>(length), static_cast<long long>(j.length),
                  JournalName(filename).c_str(), static_cast<long long>(n));
    return true;
  }
  return false;
}

// Writes the records back into `data` and cuts it to the committed length.
static bool WriteBack(int data, int fd, const ReadJournal& j) {
  Image block(kBlockSize);
  for (const auto& [n, at] : j.records) {
    if (DosReadAt(fd, block.data(), kBlockSize, at) != static_cast<ssize_t>(kBlockSize)) return false;
    off_t where = static_cast<off_t>(n) * kBlockSize;
    if (DosWriteAt(data, block.data(), kBlockSize, where) != static_cast<ssize_t>(kBlockSize)) return false;
  }
  return DosTruncate(data, j.length) == 0;
}

// Overwrites the head with zeros: the journal then holds nothing to undo.
static bool StrikeOut(int fd) {
  uint8_t zeros[kHeadSize] = {};
  return DosWriteAt(fd, zeros, kHeadSize, 0) == static_cast<ssize_t>(kHeadSize);
}

// Applies the journal `path` to `data`: nothing (no journal, a bad head, or
// the change finished as its seal says), or a rollback; then strikes the
// journal out and removes it.
static bool ApplyJournal(int data, const char* filename, const std::string& path) {
  int fd = DosOpen(path.c_str(), O_RDONLY);
  if (fd < 0) return errno == ENOENT;
  ReadJournal j = ReadJournalFile(fd);
  bool ok = true;
  if (j.sound && MatchesSeal(data, j)) {
    ok = DosCommit(data) == 0;  // what it matched is made durable before the seal goes
  } else if (j.sound) {
    if (RefuseUnrestorable(data, filename, j)) {
      DosClose(fd);
      return false;
    }
    ok = WriteBack(data, fd, j) && DosCommit(data) == 0;
  }
  int saved_errno = errno;
  DosClose(fd);
  if (!ok) return KeepErrno(false, saved_errno);
  if (j.sound) {  // struck out first: a removal that does not last undoes nothing
    int writable = DosOpen(path.c_str(), O_RDWR);
    ok = writable >= 0 && StrikeOut(writable) && DosCommit(writable) == 0;
    saved_errno = errno;
    if (writable >= 0) DosClose(writable);
    if (!ok) return KeepErrno(false, saved_errno);
  }
  return DosRemove(path.c_str()) == 0 || errno == ENOENT;
}

bool RollBackJournal(const char* filename, bool created) {
  ForgetChange();
  CloseJournalFile();
  data_durable = false;
  refusal[0] = 0;
  journal_path = JournalName(filename);
  if (created) {  // it belonged to a file that is gone
    if (DosRemove(journal_path.c_str()) != 0 && errno != ENOENT) return false;
    return true;
  }
  return ApplyJournal(Data, filename, journal_path);
}

bool RollBackJournalOf(int fd, const char* filename) {
  refusal[0] = 0;
  return ApplyJournal(fd, filename, JournalName(filename));
}

// ---- writing the journal -------------------------------------------------------------

static bool Overlaps(off_t at, size_t n, off_t start, off_t end) {
  return at < end && at + static_cast<off_t>(n) > start;
}

static bool SyncJournal();

// Writes bytes at `at` of the journal, kept until the next good sync.  The
// region of the change before is written over only once this change's head
// is durable: until then that head may be the one on disk, and its seal is
// what tells that its change finished.
static bool JournalWriteAt(const uint8_t* bytes, size_t n, off_t at) {
  if (!head_synced && at != 0 && Overlaps(at, n, previous_start, previous_end) && !SyncJournal())
    return false;
  if (DosWriteAt(journal_fd, bytes, n, at) != static_cast<ssize_t>(n)) return false;
  unsynced_journal.push_back({at, Image(bytes, bytes + n)});
  return true;
}

// Syncs the journal; after a failed sync, first writes again what it was to
// make durable (promise 3).
static bool SyncJournal() {
  if (journal_sync_failed) {
    for (const auto& [at, bytes] : unsynced_journal)
      if (DosWriteAt(journal_fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size()))
        return false;
    journal_sync_failed = false;
  }
  if (!unsynced_journal.empty()) {
    if (DosCommit(journal_fd) != 0) {
      journal_sync_failed = true;
      return false;
    }
    unsynced_journal.clear();
    if (change_open && !head_synced) {
      head_synced = true;
      previous_start = previous_end = 0;  // no head of it is on disk any more
    }
  }
  if (directory_unsynced) {
    if (DosCommitDirectoryOf(journal_path.c_str()) != 0) return false;
    directory_unsynced = false;
  }
  return true;
}

static uint32_t NextSalt() {
  static uint32_t base = 0, count = 0;
  if (base == 0)
    base = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16 ^
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&count));
  return base + ++count * 0x9E3779B9u;
}

static bool OpenJournalFile() {
  if (journal_fd >= 0) return true;
  journal_fd = DosOpen(journal_path.c_str(), O_RDWR);
  if (journal_fd < 0 && errno == ENOENT) {
    journal_fd = DosOpen(journal_path.c_str(), O_RDWR | O_CREAT, 0600);
    directory_unsynced = journal_fd >= 0;
  }
  return journal_fd >= 0;
}

// The head of a new change.  The first of a run makes the data file durable
// first (promise 1).
static bool StartChange() {
  if (!data_durable) {
    if (DosCommit(Data) != 0) return false;
    data_durable = true;
  }
  committed_length = DosFileLength(Data);
  if (committed_length < 0 || !OpenJournalFile()) return false;
  ForgetChange();
  salt = NextSalt();
  bool after_previous = previous_end > 0 && previous_start == kHeadSize;
  region_start = after_previous ? (previous_end + kBlockSize - 1) / kBlockSize * kBlockSize : kHeadSize;
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  PutU32(head + 8, salt);
  PutU32(head + 12, static_cast<uint32_t>(committed_length));
  PutU32(head + 16, kBlockSize);
  PutU32(head + 20, static_cast<uint32_t>(region_start));
  PutU32(head + kHeadSumAt, Sum(0, head, kHeadSumAt));
  if (!JournalWriteAt(head, kHeadSize, 0)) return false;
  change_open = true;
  journal_end = region_start;
  return true;
}

// Appends the committed bytes of `block` to the journal.
static bool AppendRecord(uint16_t block) {
  Image record(kRecordSize, 0);
  PutU16(&record[0], block);
  PutU16(&record[2], kBlockRecord);
  off_t where = static_cast<off_t>(block) * kBlockSize;
  ssize_t got = DosReadAt(Data, &record[4], kBlockSize, where);
  if (got < 0) return false;  // the rest stays zero: the length cuts it off
  PutU32(&record[kRecordSize - 4], Sum(salt, record.data(), kRecordSize - 4));
  if (!JournalWriteAt(record.data(), kRecordSize, journal_end)) return false;
  journal_end += kRecordSize;
  before_images[block].assign(record.begin() + 4, record.begin() + 4 + kBlockSize);
  MarkProtected(block);
  return true;
}

static bool AppendRecords(const uint16_t* blocks, int count) {
  for (int i = 0; i < count; i++) {
    uint16_t block = blocks[i];
    bool committed = static_cast<off_t>(block) * kBlockSize < committed_length;
    if (committed && !IsProtected(block) && !AppendRecord(block)) return false;
  }
  return true;
}

bool JournalProtect(const uint16_t* blocks, int count) {
  if (JournalOff) return true;
  if (!change_open && !StartChange()) return false;
  return AppendRecords(blocks, count) && SyncJournal();
}

// The seal: every block the change wrote or is about to write with the sum
// of its bytes, and the file's length after the writes.
static bool AppendSeal(const uint16_t* blocks, const uint8_t* const* after, int count) {
  std::map<uint16_t, uint64_t> sums;
  off_t length = DosFileLength(Data);
  if (length < 0) return false;
  for (const auto& [n, bytes] : after_images) sums[n] = BlockSum(bytes.data());
  for (int i = 0; i < count; i++) sums[blocks[i]] = BlockSum(after[i]);
  for (const auto& entry : sums) length = std::max(length, (static_cast<off_t>(entry.first) + 1) * kBlockSize);
  size_t bytes = kSealHeadSize + sums.size() * kSealEntrySize;
  Image seal(bytes + 4, 0);
  PutU16(&seal[2], kSealRecord);
  PutU32(&seal[4], static_cast<uint32_t>(length));
  PutU32(&seal[8], static_cast<uint32_t>(sums.size()));
  uint8_t* entry = &seal[kSealHeadSize];
  for (const auto& [n, sum] : sums) {
    PutU16(entry, n);
    PutU64(entry + 4, sum);
    entry += kSealEntrySize;
  }
  PutU32(&seal[bytes], Sum(salt, seal.data(), bytes));
  if (!JournalWriteAt(seal.data(), seal.size(), journal_end)) return false;
  sealed = true;
  seal_sums = std::move(sums);
  return true;
}

bool JournalSeal(const uint16_t* blocks, const uint8_t* const* after, int count) {
  if (JournalOff || (!change_open && count == 0)) return true;
  if (!change_open && !StartChange()) return false;
  if (!sealed && !(AppendRecords(blocks, count) && AppendSeal(blocks, after, count))) return false;
  return SyncJournal();
}

void JournalWritten(uint16_t block, const uint8_t* bytes) {
  if (JournalOff || !change_open) return;
  after_images[block].assign(bytes, bytes + kBlockSize);
  data_unsynced.insert(block);
  if (sealed) {
    auto named = seal_sums.find(block);
    if (named == seal_sums.end() || named->second != BlockSum(bytes)) seal_broken = true;
  }
}

bool JournalActive() { return change_open; }

// ---- committing and rolling back -------------------------------------------------------

// Syncs the data file; after a failed sync, first writes again the blocks
// it was to make durable (promise 3).
static bool SyncData() {
  if (data_sync_failed) {
    for (uint16_t n : data_unsynced) {
      const Image& bytes = after_images[n];
      off_t where = static_cast<off_t>(n) * kBlockSize;
      if (DosWriteAt(Data, bytes.data(), kBlockSize, where) != static_cast<ssize_t>(kBlockSize)) return false;
    }
    data_sync_failed = false;
  }
  if (DosCommit(Data) != 0) {
    data_sync_failed = true;
    return false;
  }
  data_unsynced.clear();
  return true;
}

static void TellCommitted(off_t length_after) {
  if (!JournalCommitted || after_images.empty()) return;
  CommittedChange change{committed_length, length_after, {}};
  for (const auto& [n, after] : after_images) {
    auto before = before_images.find(n);
    change.blocks.push_back({n, before == before_images.end() ? nullptr : before->second.data(), after.data()});
  }
  JournalCommitted(change);
}

bool JournalCommit() {
  if (!change_open) return true;  // nothing written: nothing to do
  if (!SyncData()) return false;
  if (sealed && !seal_broken) {
    // The seal keeps the change from now on; struck out without a sync, a
    // kill leaves no journal to look at, and should the strike not last,
    // the seal matches.  Until the next change's head is durable, this
    // change's region is kept.
    StrikeOut(journal_fd);
    previous_start = region_start;
    previous_end = journal_end;
  } else {
    // Nothing tells that this change finished but the journal's absence.
    uint8_t zeros[kHeadSize] = {};
    if (!JournalWriteAt(zeros, kHeadSize, 0) || !SyncJournal()) return false;
    previous_start = previous_end = 0;
  }
  TellCommitted(DosFileLength(Data));
  ForgetChange();
  return true;
}

bool JournalRollBack() {
  if (!change_open) return true;  // nothing was written since the commit
  for (const auto& [n, bytes] : before_images) {
    off_t where = static_cast<off_t>(n) * kBlockSize;
    if (DosWriteAt(Data, bytes.data(), kBlockSize, where) != static_cast<ssize_t>(kBlockSize)) return false;
  }
  if (DosTruncate(Data, committed_length) != 0 || DosCommit(Data) != 0) return false;
  // Rolled back: the journal would only do the same again.
  bool struck = StrikeOut(journal_fd) && DosCommit(journal_fd) == 0;
  if (struck) {
    previous_start = previous_end = 0;
  } else {
    previous_start = region_start;
    previous_end = journal_end;
  }
  ForgetChange();
  return true;
}

void JournalClose() {
  bool needed = change_open;  // a change still out stays for the next open
  bool made = journal_fd >= 0;
  ForgetChange();
  CloseJournalFile();
  if (needed || !made) return;
  // The change before is durable: the journal goes.  Should the removal not
  // last, what it holds is struck out or sealed by a change the file matches.
  if (DosRemove(journal_path.c_str()) == 0) DosCommitDirectoryOf(journal_path.c_str());
}

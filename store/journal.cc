// DISK (journal): the journal of the open data file (see journal.h for the
// promises, doc/data-file.md for the bytes).
//
// The journal holds, after its head, a run of records: a block's bytes as
// at the last commit (an undo record, taken before a change writes over
// the block before its commit point) and commit records, each holding the
// new bytes of every block one change wrote and the file's new length.  A
// change moves through these states:
//   committed   the journal's records end with a commit record, or there is
//               no record since the head: the file is as at the last commit,
//               or the commit records redo it
//   journalled  undo records synced (JournalProtect); the data file may
//               have been written since
//   committed   again once the commit record is synced (JournalSeal: the
//               one sync of a commit); its blocks are written after it,
//               and JournalCommit ends the change
// A checkpoint (the journal has grown, a change too big for a commit
// record, a rollback, the close) syncs the data file and writes the head
// again with a new salt, synced before any record is written over: the
// records before it no longer check out.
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
#include "store/undo.h"

// The history of changes listens from the start, in every program: one
// without the history removes it at its first commit (store/undo.h).
void (*JournalCommitted)(const CommittedChange& change) = UndoChangeCommitted;

static constexpr char kMagic[8] = {'Z', 'U', 'B', '-', 'J', 'R', 'N', 'L'};
static constexpr unsigned kHeadSize = 32;
static constexpr unsigned kHeadSumAt = 28;
static constexpr unsigned kUndoSize = 4 + kBlockSize + 4;    // block, kind, bytes, sum
static constexpr unsigned kCommitHeadSize = 12;              // 0, kind, length, count
static constexpr unsigned kCommitEntrySize = 4 + kBlockSize; // block, 0, bytes
static constexpr uint16_t kUndoRecord = 0;
static constexpr uint16_t kCommitRecord = 1;
// The journal is checkpointed once it is this long; a change whose new
// blocks would not fit a commit record of this size commits by syncing the
// data file instead.
long JournalCheckpointBytes = 1L << 20;

using Image = std::vector<uint8_t>;
// What a change wrote into a block: a copy of its own, or, for bytes that
// stay where they are until the change ends (JournalWrittenInPlace), their
// place.
struct AfterImage {
  Image own;
  const uint8_t* place = nullptr;
  const uint8_t* data() const { return place ? place : own.data(); }
  Image Copy() const { return place ? Image(place, place + kBlockSize) : own; }
};

// ---- the journal file --------------------------------------------------------------
static std::string journal_path;     // beside the open data file
static int journal_fd = -1;          // open from the run's first change on
static bool directory_unsynced = false;  // the journal's creation not yet durable
static bool epoch_open = false;      // a head of this run is durable
static uint32_t salt = 0;            // the head's seed of the record sums
static off_t journal_end = 0;        // where the next record goes
// Journal bytes written since its last good sync, where they lie: written
// again after a failed sync, which may have dropped them (promise 3).
static std::vector<std::pair<off_t, Image>> unsynced_journal;
static bool journal_sync_failed = false;

// ---- the data file ---------------------------------------------------------------------
static bool data_durable = false;    // the data file synced once this run (promise 1)
static bool data_clean = false;      // synced, and nothing written to it since
static off_t committed_length = 0;   // the data file's length at the last commit
// Every block the changes committed since the last checkpoint wrote, as
// last written: with the change's own (after_images), written again when
// the data file's sync fails (promise 3).
static std::map<uint16_t, Image> since_checkpoint;

// ---- the change in flight ------------------------------------------------------------
static bool change_open = false;     // JournalActive
static uint8_t protected_blocks[65536 / 8];      // undo records of this change
static std::map<uint16_t, Image> before_images;  // committed bytes of the blocks it writes
static std::map<uint16_t, AfterImage> after_images;  // what it wrote, by block
static bool sealed = false;          // its commit record is written
static bool sealed_by_undo = false;  // too big for a commit record: undo records instead
static bool seal_broken = false;     // a write the seal does not name
static std::map<uint16_t, Image> sealed_images;
static off_t sealed_length = 0;
static off_t seal_at = 0;            // where its commit record lies
static bool seal_synced = false;     // and that record is durable: blocks follow it
static char refusal[512] = "";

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
const char* JournalRefusal() { return refusal; }

static bool KeepErrno(bool result, int saved_errno) {
  errno = saved_errno;
  return result;
}

static void ForgetChange() {
  change_open = false;
  std::memset(protected_blocks, 0, sizeof protected_blocks);
  before_images.clear();
  after_images.clear();
  sealed = false;
  sealed_by_undo = false;
  seal_broken = false;
  sealed_images.clear();
  sealed_length = 0;
  seal_synced = false;
}

static void ForgetRun() {
  ForgetChange();
  if (journal_fd >= 0) DosClose(journal_fd);
  journal_fd = -1;
  directory_unsynced = false;
  epoch_open = false;
  journal_end = 0;
  unsynced_journal.clear();
  journal_sync_failed = false;
  since_checkpoint.clear();
  data_clean = false;
}

static bool ReadBlockOf(int fd, uint16_t n, uint8_t* into) {
  std::memset(into, 0, kBlockSize);
  return DosReadAt(fd, into, kBlockSize, static_cast<off_t>(n) * kBlockSize) >= 0;
}

static bool WriteBlockOf(int fd, uint16_t n, const uint8_t* bytes) {
  return DosWriteAt(fd, bytes, kBlockSize, static_cast<off_t>(n) * kBlockSize) ==
         static_cast<ssize_t>(kBlockSize);
}

// ---- reading a journal (at open) -------------------------------------------------

struct ReadJournal {
  bool sound = false;     // the head checks out
  // By block, where the bytes to put back lie in the journal: the last
  // commit record's image, then the undo records after it.
  std::map<uint16_t, off_t> redo, undo;
  off_t committed_length = 0;  // the last commit record's, or the head's
};

// A commit record at `at` (its kind already seen); false when it does not
// check out.
static bool ReadCommit(int fd, off_t at, uint32_t seed, ReadJournal* j, off_t* end) {
  uint8_t head[kCommitHeadSize];
  if (DosReadAt(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) return false;
  uint32_t count = GetU32(head + 8);
  if (count > 65536) return false;
  size_t bytes = kCommitHeadSize + size_t{count} * kCommitEntrySize;
  Image record(bytes + 4);
  if (DosReadAt(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size())) return false;
  if (GetU32(&record[bytes]) != Sum(seed, record.data(), bytes)) return false;
  for (uint32_t i = 0; i < count; i++) {
    size_t entry = kCommitHeadSize + size_t{i} * kCommitEntrySize;
    j->redo[GetU16(&record[entry])] = at + static_cast<off_t>(entry) + 4;
  }
  j->committed_length = GetU32(&record[4]);
  j->undo.clear();  // the change before this commit is done
  *end = at + static_cast<off_t>(record.size());
  return true;
}

// The head and the records up to the first that does not check out.
static ReadJournal ReadJournalFile(int fd) {
  ReadJournal j;
  uint8_t head[kHeadSize];
  j.sound = DosReadAt(fd, head, kHeadSize, 0) == static_cast<ssize_t>(kHeadSize) &&
            std::memcmp(head, kMagic, sizeof kMagic) == 0 && GetU32(head + 16) == kBlockSize &&
            GetU32(head + kHeadSumAt) == Sum(0, head, kHeadSumAt);
  if (!j.sound) return j;
  uint32_t seed = GetU32(head + 8);
  j.committed_length = GetU32(head + 12);
  Image record(kUndoSize);
  for (off_t at = kHeadSize;;) {
    if (DosReadAt(fd, record.data(), 4, at) != 4) break;
    if (GetU16(&record[2]) == kCommitRecord) {
      if (!ReadCommit(fd, at, seed, &j, &at)) break;
      continue;
    }
    if (DosReadAt(fd, record.data(), kUndoSize, at) != static_cast<ssize_t>(kUndoSize)) break;
    if (GetU16(&record[2]) != kUndoRecord ||
        GetU32(&record[kUndoSize - 4]) != Sum(seed, record.data(), kUndoSize - 4))
      break;
    j.undo.emplace(GetU16(&record[0]), at + 4);  // the first one of a block holds
    at += kUndoSize;
  }
  return j;
}

// A recovery that would leave blocks it cannot restore: the file lost
// committed blocks that the journal does not hold.  Says so in `refusal`.
static bool RefuseUnrestorable(int data, const char* filename, const ReadJournal& j) {
  off_t length = DosFileLength(data);
  if (length < 0 || length >= j.committed_length) return false;
  off_t first = length / kBlockSize, end = (j.committed_length + kBlockSize - 1) / kBlockSize;
  for (off_t n = first; n < end; n++) {
    uint16_t block = static_cast<uint16_t>(n);
    if (j.redo.count(block) || j.undo.count(block)) continue;
    std::snprintf(refusal, sizeof refusal,
                  "%s is %lld bytes long, but it had %lld at its last commit and its journal %s "
                  "does not hold block %lld: the unfinished change cannot be rolled back. "
                  "Nothing was changed",
                  filename, static_cast<long long>(length), static_cast<long long>(j.committed_length),
                  JournalName(filename).c_str(), static_cast<long long>(n));
    return true;
  }
  return false;
}

// Puts the last commit's blocks in, then the blocks of the change cut off
// as they were, and cuts the file to the committed length.
static bool WriteBack(int data, int fd, const ReadJournal& j) {
  Image block(kBlockSize);
  for (const std::map<uint16_t, off_t>* from : {&j.redo, &j.undo})
    for (const auto& [n, at] : *from) {
      if (DosReadAt(fd, block.data(), kBlockSize, at) != static_cast<ssize_t>(kBlockSize)) return false;
      if (!WriteBlockOf(data, n, block.data())) return false;
    }
  return DosTruncate(data, j.committed_length) == 0;
}

// Overwrites the head with zeros: the journal then holds nothing.
static bool StrikeOut(int fd) {
  uint8_t zeros[kHeadSize] = {};
  return DosWriteAt(fd, zeros, kHeadSize, 0) == static_cast<ssize_t>(kHeadSize);
}

// Applies the journal `path` to `data` (the commits it holds redone, the
// change cut off undone), syncs the file, and then strikes the journal out
// and removes it.
static bool ApplyJournal(int data, const char* filename, const std::string& path) {
  int fd = DosOpen(path.c_str(), O_RDONLY);
  if (fd < 0) return errno == ENOENT;
  ReadJournal j = ReadJournalFile(fd);
  if (j.sound && RefuseUnrestorable(data, filename, j)) {
    DosClose(fd);
    return false;
  }
  bool ok = !j.sound || (WriteBack(data, fd, j) && DosCommit(data) == 0);
  int saved_errno = errno;
  DosClose(fd);
  if (!ok) return KeepErrno(false, saved_errno);
  if (j.sound) {  // struck out first: a removal that does not last applies nothing
    int writable = DosOpen(path.c_str(), O_RDWR);
    ok = writable >= 0 && StrikeOut(writable) && DosCommit(writable) == 0;
    saved_errno = errno;
    if (writable >= 0) DosClose(writable);
    if (!ok) return KeepErrno(false, saved_errno);
  }
  return DosRemove(path.c_str()) == 0 || errno == ENOENT;
}

bool RollBackJournal(const char* filename, bool created) {
  ForgetRun();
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

// Writes bytes at `at` of the journal, kept until the next good sync.
static bool JournalWriteAt(const uint8_t* bytes, size_t n, off_t at) {
  if (DosWriteAt(journal_fd, bytes, n, at) != static_cast<ssize_t>(n)) return false;
  unsynced_journal.push_back({at, Image(bytes, bytes + n)});
  return true;
}

static bool AppendJournal(const Image& record) {
  if (!JournalWriteAt(record.data(), record.size(), journal_end)) return false;
  journal_end += static_cast<off_t>(record.size());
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
  }
  if (directory_unsynced) {
    if (DosCommitDirectoryOf(journal_path.c_str()) != 0) return false;
    directory_unsynced = false;
  }
  return true;
}

// Syncs the data file.  A failed sync may have dropped what it was to make
// durable: the blocks written since the last checkpoint are written again
// at once (the store reads them back from the file), and synced next time.
static bool SyncData() {
  if (DosCommit(Data) == 0) {
    data_clean = true;
    return true;
  }
  int saved_errno = errno;
  for (const auto& [n, bytes] : since_checkpoint) WriteBlockOf(Data, n, bytes.data());
  for (const auto& [n, bytes] : after_images) WriteBlockOf(Data, n, bytes.data());
  errno = saved_errno;
  return false;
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

// A new head, naming the data file's length now, synced before any record
// comes after it: the records of the head before no longer check out.  The
// data file must be durable as it is.
static bool WriteHead() {
  committed_length = DosFileLength(Data);
  if (committed_length < 0 || !OpenJournalFile()) return false;
  salt = NextSalt();
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  PutU32(head + 8, salt);
  PutU32(head + 12, static_cast<uint32_t>(committed_length));
  PutU32(head + 16, kBlockSize);
  PutU32(head + kHeadSumAt, Sum(0, head, kHeadSumAt));
  unsynced_journal.clear();  // what the head before covered is durable in the file
  journal_sync_failed = false;
  if (!JournalWriteAt(head, kHeadSize, 0) || !SyncJournal()) return false;
  journal_end = kHeadSize;
  epoch_open = true;
  since_checkpoint.clear();
  return true;
}

// The data file durable, then a new head: every commit so far is in the
// file itself.
static bool Checkpoint() {
  if (!SyncData()) return false;
  epoch_open = false;  // the next change writes the head, should it fail here
  off_t committed = committed_length;
  if (WriteHead()) return true;
  // No new head: the change in flight is not committed, and a rollback
  // cuts the file back to the length the last head named.
  committed_length = committed;
  return false;
}

// The first change of a run makes the data file durable first (promise 1),
// and a head comes before the first record.
static bool StartChange() {
  if (!data_durable) {
    if (!SyncData()) return false;
    data_durable = true;
  }
  if (!epoch_open && !WriteHead()) return false;
  ForgetChange();
  change_open = true;
  data_clean = false;  // every write to the data file comes after this
  return true;
}

// The committed bytes of `block`, kept for a rollback and the undo history.
static const Image& BeforeImage(uint16_t block) {
  auto known = before_images.find(block);
  if (known != before_images.end()) return known->second;
  Image& bytes = before_images[block];
  bytes.resize(kBlockSize);
  ReadBlockOf(Data, block, bytes.data());  // a short read leaves zeros: the length cuts them off
  return bytes;
}

// Appends the committed bytes of `block` to the journal.
static bool AppendUndo(uint16_t block) {
  Image record(kUndoSize, 0);
  PutU16(&record[0], block);
  PutU16(&record[2], kUndoRecord);
  const Image& before = BeforeImage(block);
  std::memcpy(&record[4], before.data(), kBlockSize);
  PutU32(&record[kUndoSize - 4], Sum(salt, record.data(), kUndoSize - 4));
  if (!AppendJournal(record)) return false;
  MarkProtected(block);
  return true;
}

// Undo records for the committed blocks not yet protected.  Once the
// commit record is written, the blocks it names are redone, never undone.
static bool AppendUndos(const uint16_t* blocks, int count) {
  for (int i = 0; i < count; i++) {
    uint16_t block = blocks[i];
    bool committed = static_cast<off_t>(block) * kBlockSize < committed_length;
    bool redone = sealed && sealed_images.count(block);
    if (committed && !redone && !IsProtected(block) && !AppendUndo(block)) return false;
  }
  return true;
}

static bool Protect(const uint16_t* blocks, int count) {
  if (!change_open && !StartChange()) return false;
  return AppendUndos(blocks, count) && SyncJournal();
}

// The commit record: every block the change wrote or is about to write,
// with its new bytes, and the file's length after the writes.
static Image CommitRecord() {
  size_t bytes = kCommitHeadSize + sealed_images.size() * kCommitEntrySize;
  Image record(bytes + 4, 0);
  PutU16(&record[2], kCommitRecord);
  PutU32(&record[4], static_cast<uint32_t>(sealed_length));
  PutU32(&record[8], static_cast<uint32_t>(sealed_images.size()));
  uint8_t* entry = &record[kCommitHeadSize];
  for (const auto& [n, image] : sealed_images) {
    PutU16(entry, n);
    std::memcpy(entry + 4, image.data(), kBlockSize);
    entry += kCommitEntrySize;
  }
  PutU32(&record[bytes], Sum(salt, record.data(), bytes));
  return record;
}

// What the seal names: the change's blocks as they will be, the length.
// A change too big for a commit record is kept by undo records instead.
static bool NameTheSeal(const uint16_t* blocks, const uint8_t* const* after, int count) {
  std::set<uint16_t> named;
  for (const auto& entry : after_images) named.insert(entry.first);
  named.insert(blocks, blocks + count);
  sealed_length = DosFileLength(Data);
  if (sealed_length < 0) return false;
  for (uint16_t n : named) {
    sealed_length = std::max(sealed_length, (static_cast<off_t>(n) + 1) * kBlockSize);
    if (static_cast<off_t>(n) * kBlockSize < committed_length) BeforeImage(n);
  }
  sealed_by_undo = static_cast<off_t>(named.size()) * kCommitEntrySize > static_cast<off_t>(JournalCheckpointBytes);
  if (sealed_by_undo) return true;
  sealed_images.clear();
  for (const auto& [n, bytes] : after_images) sealed_images[n] = bytes.Copy();
  for (int i = 0; i < count; i++) sealed_images[blocks[i]].assign(after[i], after[i] + kBlockSize);
  return true;
}

static bool WriteTheSeal(const uint16_t* blocks, int count) {
  if (sealed_by_undo) {
    // Too big for a commit record: its committed blocks are kept for undo,
    // and the commit syncs the data file.
    if (!AppendUndos(blocks, count)) return false;
  } else {
    seal_at = journal_end;
    if (!AppendJournal(CommitRecord())) return false;
  }
  sealed = true;
  return true;
}

static bool Seal(const uint16_t* blocks, const uint8_t* const* after, int count) {
  if (!change_open && count == 0) return true;
  if (!change_open && !StartChange()) return false;
  if (!sealed && !(NameTheSeal(blocks, after, count) && WriteTheSeal(blocks, count))) return false;
  if (!SyncJournal()) return false;
  seal_synced = true;
  return true;
}

static void Written(uint16_t block, const uint8_t* bytes, bool in_place) {
  if (!change_open) return;
  AfterImage& after = after_images[block];
  after.place = in_place ? bytes : nullptr;
  if (in_place)
    Image().swap(after.own);
  else
    after.own.assign(bytes, bytes + kBlockSize);
  if (sealed) {
    auto named = sealed_images.find(block);
    if (named == sealed_images.end() || std::memcmp(named->second.data(), bytes, kBlockSize) != 0) seal_broken = true;
  }
}

static bool not_needed = false;  // the file needs no journal (JournalNotNeeded)

void JournalNotNeeded(bool on) { not_needed = on; }

bool JournalProtect(const uint16_t* blocks, int count) { return not_needed || Protect(blocks, count); }
bool JournalSeal(const uint16_t* blocks, const uint8_t* const* after, int count) {
  return not_needed || Seal(blocks, after, count);
}
void JournalWritten(uint16_t block, const uint8_t* bytes) {
  if (!not_needed) Written(block, bytes, false);
}
void JournalWrittenInPlace(uint16_t block, const uint8_t* bytes) {
  if (!not_needed) Written(block, bytes, true);
}

bool JournalActive() { return change_open; }

// ---- committing and rolling back -------------------------------------------------------

static void TellCommitted(off_t length_before) {
  if (!JournalCommitted || after_images.empty()) return;
  CommittedChange change{length_before, committed_length, {}};
  for (const auto& [n, after] : after_images) {
    auto before = before_images.find(n);
    change.blocks.push_back({n, before == before_images.end() ? nullptr : before->second.data(), after.data()});
  }
  JournalCommitted(change);
}

bool JournalCommit() {
  if (!change_open) return true;  // nothing written: nothing to do
  bool by_commit_record = sealed && !sealed_by_undo && !seal_broken;
  if (!by_commit_record) {
    // Made durable in the file itself; until the new head is synced the
    // journal undoes the change.
    if (!Checkpoint()) return false;
  } else if (journal_end > static_cast<off_t>(JournalCheckpointBytes)) {
    Checkpoint();  // the change is stored; a failure is tried again at the next commit
  }
  off_t length_before = committed_length;
  committed_length = by_commit_record ? sealed_length : DosFileLength(Data);
  TellCommitted(length_before);
  if (epoch_open && by_commit_record && journal_end > kHeadSize)
    for (auto& [n, bytes] : after_images) since_checkpoint[n] = bytes.place ? bytes.Copy() : std::move(bytes.own);
  ForgetChange();
  return true;
}

// The commit record written over: the journal's records end before it,
// and the change is undone, not redone (should the record have reached the
// disk).
static bool StrikeOutTheSeal() {
  if (!sealed || sealed_by_undo) return true;
  uint8_t no_kind[2] = {0xFF, 0xFF};
  return JournalWriteAt(no_kind, sizeof no_kind, seal_at + 2);
}

bool JournalRollBack() {
  if (!change_open) return true;  // nothing was written since the commit
  data_clean = false;
  bool redoable = sealed && !sealed_by_undo;
  // A commit record not known to be durable has no block written after it:
  // struck out first, the undo records before it undo the change.
  if (redoable && !seal_synced && !StrikeOutTheSeal()) return false;
  // What the change wrote, and what a truncation of the file cut off, is
  // written over with the committed bytes (which a failed sync then writes
  // again); blocks beyond the committed length are cut off.
  std::map<uint16_t, AfterImage> restored;
  off_t length_now = DosFileLength(Data);
  for (const auto& [n, before] : before_images) {
    off_t at = static_cast<off_t>(n) * kBlockSize;
    bool cut_off = length_now >= 0 && at >= length_now;
    if (at >= committed_length || (!after_images.count(n) && !cut_off)) continue;
    if (!WriteBlockOf(Data, n, before.data())) return false;
    restored[n].own = before;
  }
  if (DosTruncate(Data, committed_length) != 0) return false;
  after_images = std::move(restored);
  // The undo records of the change hold the committed bytes, which the file
  // holds again: should a cut come, they undo nothing.  A durable commit
  // record is struck out only once the file is durable as before (until
  // then it redoes the whole change); a struck record ends the records, so
  // a checkpoint follows.
  if (redoable) {
    if (seal_synced && !(SyncData() && StrikeOutTheSeal())) return false;
    if (!Checkpoint()) return false;
  }
  for (auto& [n, bytes] : after_images) since_checkpoint[n] = std::move(bytes.own);
  ForgetChange();
  return true;
}

void JournalClose() {
  bool needed = change_open;  // a change still out stays for the next open
  bool made = journal_fd >= 0;
  // Every commit goes into the file itself (a failed sync wrote its blocks
  // again: once more), unless the file is durable already (a checkpoint at
  // the last commit, and nothing written since); should that fail, the
  // journal stays and the next open redoes them.
  bool durable = !needed && (!made || data_clean || SyncData() || SyncData());
  ForgetRun();
  if (needed || !made || !durable) return;
  if (DosRemove(journal_path.c_str()) == 0) DosCommitDirectoryOf(journal_path.c_str());
}

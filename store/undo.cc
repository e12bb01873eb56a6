// STORE (undo): the history of stored changes (see undo.h for the promises,
// doc/data-file.md for the bytes of the undo file).
//
// The undo file is a head and entries one after another.  The head names
// the first entry still kept (those before it were dropped as the oldest)
// and how many of the kept ones are done; the others were undone and can
// be redone.  In memory only an index of the entries is kept; their images
// are read from the file when an entry is applied.
//
// A new entry goes after the last done one (the file is cut there first,
// so what could have been redone is gone), then the head is written.  When
// the dropped entries before the first kept one grow large, or the file
// would grow beyond the limit, the kept entries are copied into a new file
// that takes the old one's place.
#include "store/undo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/format.h"
#include "store/journal.h"

bool UndoWanted = false;
bool UndoChangeTooLarge = false;
uint32_t UndoMostBytes = kUndoMostBytes;

static constexpr char kMagic[8] = {'Z', 'U', 'B', '-', 'U', 'N', 'D', 'O'};
static constexpr char kEntryMagic[4] = {'C', 'H', 'N', 'G'};
static constexpr uint32_t kHeadSize = 32;
static constexpr uint32_t kHeadSumAt = 28;
static constexpr uint32_t kEntryHeadSize = 25;  // up to the label's text
static constexpr uint32_t kRecordHeadSize = 3;  // block number, flags
static constexpr uint8_t kHasBefore = 1;        // record flag: a before image follows
static constexpr uint32_t kMostDeadBytes = 4u << 20;  // dropped bytes kept before copying
static constexpr long kMostFileLength = 0xFFFFL * kBlockSize;

// One entry of the file, as the index holds it.
struct Entry {
  uint32_t offset = 0;      // in the undo file
  uint32_t length = 0;      // all its bytes, the sum included
  uint32_t old_length = 0;  // the data file's length before the change
  uint32_t new_length = 0;  // and after it
  uint16_t blocks = 0;      // records
  UndoPlace place;
  std::string label;
};

static bool history_on = false;  // UndoInit took a history for the open file
static bool applying = false;    // an undo or redo is committing: no entry of its own
static std::string undo_path;
static int undo_fd = -1;
static uint32_t salt = 0;               // seed of this history's sums
static uint32_t first_offset = kHeadSize;  // the first entry kept
static std::vector<Entry> entries;      // kept, oldest first
static size_t done = 0;                 // entries[0, done) are done
static char noted_label[kUndoLabelSize] = "";
static UndoPlace noted_place;
static char last_label[kUndoLabelSize] = "";
static UndoPlace last_place;
static char message[300] = "";

// FNV-1a, fed in pieces: seeded with the four bytes of `seed`.
struct RunningSum {
  uint32_t h = 2166136261u;
  explicit RunningSum(uint32_t seed) {
    for (int k = 0; k < 4; k++) Add(static_cast<uint8_t>(seed >> (8 * k)));
  }
  void Add(uint8_t byte) { h = (h ^ byte) * 16777619u; }
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) Add(p[i]);
  }
};

static bool ReadWhole(int fd, void* to, size_t n, off_t at) {
  return DosReadAt(fd, to, n, at) == static_cast<ssize_t>(n);
}
static bool WriteWhole(int fd, const void* from, size_t n, off_t at) {
  return DosWriteAt(fd, from, n, at) == static_cast<ssize_t>(n);
}

// Block n of the data file as it is on disk; missing bytes read as zeros.
static bool ReadDataBlock(uint16_t n, uint8_t* to) {
  ssize_t got = DosReadAt(Data, to, kBlockSize, static_cast<off_t>(n) * kBlockSize);
  if (got < 0) return false;
  std::memset(to + got, 0, kBlockSize - static_cast<size_t>(got));
  return true;
}

std::string UndoFileName(const char* filename) { return DosPath(filename) + "-undo"; }

// ---- the head -----------------------------------------------------------------

static bool WriteHead() {
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  PutU32(head + 8, salt);
  PutU32(head + 12, kBlockSize);
  PutU32(head + 16, first_offset);
  PutU32(head + 20, static_cast<uint32_t>(done));
  RunningSum sum(0);
  sum.Add(head, kHeadSumAt);
  PutU32(head + kHeadSumAt, sum.h);
  return WriteWhole(undo_fd, head, kHeadSize, 0);
}

static uint32_t NewSalt() {
  static uint32_t count = 0;
  return static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 12 ^ ++count * 2654435761u;
}

// An empty history: what the file held is gone.
static void StartHistory() {
  entries.clear();
  done = 0;
  first_offset = kHeadSize;
  salt = NewSalt();
  if (DosTruncate(undo_fd, 0) != 0 || !WriteHead()) {
    DosClose(undo_fd);  // no history at all rather than a doubtful one
    undo_fd = -1;
    history_on = false;
    DosRemove(undo_path.c_str());
  }
}

// ---- reading entries ------------------------------------------------------------

// The entry's head at `at`, checked against its own length and the file's.
static bool ReadEntryHead(uint32_t at, off_t file_length, Entry* e) {
  uint8_t head[kEntryHeadSize];
  if (static_cast<off_t>(at) + kEntryHeadSize > file_length || !ReadWhole(undo_fd, head, kEntryHeadSize, at))
    return false;
  if (std::memcmp(head, kEntryMagic, sizeof kEntryMagic) != 0) return false;
  e->offset = at;
  e->length = GetU32(head + 4);
  e->old_length = GetU32(head + 8);
  e->new_length = GetU32(head + 12);
  e->place.menu = handle{GetU16(head + 18), GetU16(head + 16)};
  e->place.line = GetU16(head + 20);
  e->blocks = GetU16(head + 22);
  unsigned label_length = head[24];
  uint64_t least = uint64_t{kEntryHeadSize} + label_length + e->blocks * uint64_t{kRecordHeadSize + kBlockSize} + 4;
  uint64_t most = least + e->blocks * uint64_t{kBlockSize};
  if (label_length >= kUndoLabelSize || e->length < least || e->length > most) return false;
  if (static_cast<off_t>(at) + e->length > file_length) return false;
  if (e->old_length > kMostFileLength || e->new_length > kMostFileLength) return false;
  char label[kUndoLabelSize];
  if (!ReadWhole(undo_fd, label, label_length, at + kEntryHeadSize)) return false;
  e->label.assign(label, label_length);
  return true;
}

// Goes through the entry's records: visit(block, before or null, after)
// for each.  False when a read fails, the records do not fill the entry
// exactly, or its sum does not check out (so a caller that writes must have
// gone through once without writing).  A visit returning false stops it.
template <typename Visit>
static bool ReadRecords(const Entry& e, Visit visit) {
  RunningSum sum(salt);
  std::vector<uint8_t> head(kEntryHeadSize + e.label.size());
  if (!ReadWhole(undo_fd, head.data(), head.size(), e.offset)) return false;
  sum.Add(head.data(), head.size());
  uint32_t at = e.offset + static_cast<uint32_t>(head.size());
  uint32_t end = e.offset + e.length - 4;
  std::vector<uint8_t> record(kRecordHeadSize + 2 * kBlockSize);
  for (unsigned k = 0; k < e.blocks; k++) {
    if (at + kRecordHeadSize > end || !ReadWhole(undo_fd, record.data(), kRecordHeadSize, at)) return false;
    bool has_before = record[2] & kHasBefore;
    uint32_t size = kRecordHeadSize + (has_before ? 2 : 1) * kBlockSize;
    if (at + size > end || !ReadWhole(undo_fd, record.data() + kRecordHeadSize, size - kRecordHeadSize, at + kRecordHeadSize))
      return false;
    sum.Add(record.data(), size);
    const uint8_t* images = record.data() + kRecordHeadSize;
    if (!visit(GetU16(record.data()), has_before ? images : nullptr, has_before ? images + kBlockSize : images))
      return false;
    at += size;
  }
  uint8_t stored[4];
  return at == end && ReadWhole(undo_fd, stored, 4, end) && GetU32(stored) == sum.h;
}

// Whether the data file holds the entry's state after it (`after`) or
// before it.  A damaged entry holds nothing.
static bool FileHolds(const Entry& e, bool after) {
  if (DosFileLength(Data) != static_cast<off_t>(after ? e.new_length : e.old_length)) return false;
  uint8_t now[kBlockSize];
  bool same = true;
  bool sound = ReadRecords(e, [&](uint16_t block, const uint8_t* before, const uint8_t* later) {
    const uint8_t* wanted = after ? later : before;
    if (!wanted) return true;  // the block lay beyond the file before the change
    same = same && ReadDataBlock(block, now) && std::memcmp(now, wanted, kBlockSize) == 0;
    return true;
  });
  return sound && same;
}

// The index from the file; false when its head is not a history's.
static bool ReadHistory() {
  uint8_t head[kHeadSize];
  if (!ReadWhole(undo_fd, head, kHeadSize, 0)) return false;
  RunningSum sum(0);
  sum.Add(head, kHeadSumAt);
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || GetU32(head + 12) != kBlockSize ||
      GetU32(head + kHeadSumAt) != sum.h)
    return false;
  salt = GetU32(head + 8);
  first_offset = GetU32(head + 16);
  size_t done_told = GetU32(head + 20);
  off_t length = DosFileLength(undo_fd);
  if (first_offset < kHeadSize || first_offset > length) return false;
  entries.clear();
  Entry e;
  for (uint32_t at = first_offset; ReadEntryHead(at, length, &e); at += e.length) entries.push_back(e);
  done = done_told < entries.size() ? done_told : entries.size();
  return true;
}

// After a crash the head may lag one step behind the data file: the place
// in the history is where the file's state is.
static void FindPlace() {
  size_t told = done;
  if (done > 0 && FileHolds(entries[done - 1], true)) return;
  if (done < entries.size() && FileHolds(entries[done], true)) done++;
  else if (done > 0 && FileHolds(entries[done - 1], false)) done--;
  if (done != told) WriteHead();
}

void UndoInit(const char* filename, bool created) {
  UndoClose();
  if (Data < 0 || DataReadOnly) return;
  undo_path = UndoFileName(filename);
  undo_fd = DosOpen(undo_path.c_str(), O_RDWR | O_CREAT, 0600);
  if (undo_fd < 0) return;  // no history, the file works as without
  history_on = true;
  if (!created && ReadHistory()) FindPlace();
  else StartHistory();
}

void UndoClose() {
  if (undo_fd >= 0) DosClose(undo_fd);
  undo_fd = -1;
  history_on = false;
  entries.clear();
  done = 0;
  noted_label[0] = 0;
}

bool UndoIsOn() { return history_on; }

void UndoNoteChange(const char* label, UndoPlace place) {
  std::snprintf(noted_label, sizeof noted_label, "%s", label ? label : "");
  noted_place = place;
}

int UndoCount() { return static_cast<int>(done); }
int RedoCount() { return static_cast<int>(entries.size() - done); }
const char* UndoLabel() { return last_label; }
UndoPlace UndoWhere() { return last_place; }
const char* UndoMessage() { return message; }

// ---- writing entries -----------------------------------------------------------

static uint32_t LiveBytes() {
  return entries.empty() ? 0 : entries.back().offset + entries.back().length - entries.front().offset;
}

static uint32_t EndOfEntries() {
  return entries.empty() ? first_offset : entries.back().offset + entries.back().length;
}

// The kept entries copied to the front of a new file, which takes the old
// one's place.  False (the old file stays as it was) when that fails.
static bool CopyKeptEntries() {
  std::string temp = undo_path + ".new";
  int fd = DosOpen(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  uint32_t shift = entries.empty() ? 0 : entries.front().offset - kHeadSize;
  std::vector<uint8_t> chunk(1u << 20);
  bool ok = true;
  for (uint32_t at = first_offset, end = EndOfEntries(); ok && at < end;) {
    uint32_t n = end - at < chunk.size() ? end - at : static_cast<uint32_t>(chunk.size());
    ok = ReadWhole(undo_fd, chunk.data(), n, at) && WriteWhole(fd, chunk.data(), n, at - shift);
    at += n;
  }
  int old_fd = undo_fd;
  uint32_t old_first = first_offset;
  undo_fd = fd;
  first_offset = kHeadSize;
  ok = ok && WriteHead() && DosRename(temp.c_str(), undo_path.c_str()) == 0;
  if (!ok) {
    undo_fd = old_fd;
    first_offset = old_first;
    DosClose(fd);
    DosRemove(temp.c_str());
    return false;
  }
  DosClose(old_fd);
  for (Entry& e : entries) e.offset -= shift;
  return true;
}

// Room for an entry of `size` bytes: what could be redone goes, then the
// oldest while the kept ones are too many or too large, and the file is
// copied when it would grow too long.  Returns where the entry goes.
static bool MakeRoom(uint32_t size, uint32_t* at) {
  entries.resize(done);
  while (!entries.empty() && (entries.size() >= static_cast<size_t>(kUndoMostChanges) || LiveBytes() + size > UndoMostBytes)) {
    entries.erase(entries.begin());
    done--;
  }
  first_offset = entries.empty() ? EndOfEntries() : entries.front().offset;
  uint32_t dead = first_offset - kHeadSize;
  if (dead > 0 && (dead > kMostDeadBytes || EndOfEntries() + uint64_t{size} > UndoMostBytes) && !CopyKeptEntries())
    return false;
  *at = EndOfEntries();
  return DosTruncate(undo_fd, *at) == 0;
}

// Appends bytes to the entry being written, through a buffer.
struct EntryWriter {
  uint32_t at;
  RunningSum sum;
  std::vector<uint8_t> buffer;
  bool ok = true;
  EntryWriter(uint32_t where, uint32_t seed) : at(where), sum(seed) { buffer.reserve(1u << 18); }
  void Put(const uint8_t* p, size_t n) {
    sum.Add(p, n);
    buffer.insert(buffer.end(), p, p + n);
    if (buffer.size() >= (1u << 18)) Flush();
  }
  void Flush() {
    ok = ok && WriteWhole(undo_fd, buffer.data(), buffer.size(), at);
    at += static_cast<uint32_t>(buffer.size());
    buffer.clear();
  }
};

static void PutEntryHead(EntryWriter* w, const Entry& e) {
  uint8_t head[kEntryHeadSize] = {};
  std::memcpy(head, kEntryMagic, sizeof kEntryMagic);
  PutU32(head + 4, e.length);
  PutU32(head + 8, e.old_length);
  PutU32(head + 12, e.new_length);
  PutU16(head + 16, e.place.menu.block);
  PutU16(head + 18, e.place.menu.ob);
  PutU16(head + 20, e.place.line);
  PutU16(head + 22, e.blocks);
  head[24] = static_cast<uint8_t>(e.label.size());
  w->Put(head, kEntryHeadSize);
  w->Put(reinterpret_cast<const uint8_t*>(e.label.data()), e.label.size());
}

static void PutRecord(EntryWriter* w, const CommittedBlock& b) {
  uint8_t head[kRecordHeadSize];
  PutU16(head, b.block);
  head[2] = b.before ? kHasBefore : 0;
  w->Put(head, kRecordHeadSize);
  if (b.before) w->Put(b.before, kBlockSize);
  w->Put(b.after, kBlockSize);
}

// The records: every block the change wrote, with its before image where
// the file held it at the commit before, and its after image.
static bool PutEntry(uint32_t at, const Entry& e, const CommittedChange& change) {
  EntryWriter w(at, salt);
  PutEntryHead(&w, e);
  for (const CommittedBlock& b : change.blocks) {
    if (!w.ok) break;
    PutRecord(&w, b);
  }
  uint8_t stored[4];
  PutU32(stored, w.sum.h);
  w.buffer.insert(w.buffer.end(), stored, stored + 4);
  w.Flush();
  return w.ok;
}

static void TakeNotedChange(Entry* e) {
  e->label = noted_label[0] ? noted_label : "change";
  e->place = noted_place;
  noted_label[0] = 0;
  noted_place = UndoPlace{};
}

static void RecordChange(const CommittedChange& change) {
  Entry e;
  TakeNotedChange(&e);
  off_t old_length = change.length_before, new_length = change.length_after;
  if (old_length <= 0 || new_length < 0 || new_length > kMostFileLength) return;  // the file's first change
  uint64_t size = uint64_t{kEntryHeadSize} + e.label.size() + 4;
  for (const CommittedBlock& b : change.blocks) size += kRecordHeadSize + (b.before ? 2 : 1) * uint64_t{kBlockSize};
  e.old_length = static_cast<uint32_t>(old_length);
  e.new_length = static_cast<uint32_t>(new_length);
  if (size > UndoMostBytes || change.blocks.size() > 0xFFFF) {
    StartHistory();
    UndoChangeTooLarge = true;
    return;
  }
  e.blocks = static_cast<uint16_t>(change.blocks.size());
  e.length = static_cast<uint32_t>(size);
  uint32_t at = 0;
  if (!MakeRoom(e.length, &at) || !PutEntry(at, e, change)) {
    StartHistory();  // the history would lack this change: it starts anew
    return;
  }
  e.offset = at;
  entries.push_back(e);
  done = entries.size();
  WriteHead();
}

void UndoChangeCommitted(const CommittedChange& change) {
  if (applying) return;
  if (history_on) {
    RecordChange(change);
    return;
  }
  // Changed by a program without the history: it no longer fits the file.
  if (!UndoWanted && Data >= 0) DosRemove(UndoFileName(DataFileName()).c_str());
}

// ---- undo and redo -----------------------------------------------------------------

static void Say(const char* text, bool back) {
  std::snprintf(message, sizeof message, text, DataFileName(), back ? "undone" : "redone");
}

// Writes the entry's images of one side back into the data file, as one
// change through the journal.  `back`: the before images (undo).
static UndoOutcome WriteSide(const Entry& e, bool back, const std::vector<uint16_t>& blocks) {
  bool ok = JournalProtect(blocks.data(), static_cast<int>(blocks.size()));
  ok = ok && ReadRecords(e, [&](uint16_t block, const uint8_t* before, const uint8_t* after) {
    const uint8_t* image = back ? before : after;
    if (!image) return true;
    if (!WriteWhole(Data, image, kBlockSize, static_cast<off_t>(block) * kBlockSize)) return false;
    JournalWritten(block, image);  // so that a failure takes it back
    return true;
  });
  off_t length = back ? e.old_length : e.new_length;
  ok = ok && (DosFileLength(Data) == length || DosTruncate(Data, length) == 0);
  applying = true;
  ok = ok && JournalCommit();
  applying = false;
  if (!ok) {
    std::snprintf(message, sizeof message, "%s: %s", DataFileName(), std::strerror(errno));
    JournalRollBack();  // when it fails, the journal stays for the next open
  }
  ReadStoreFromDisk();
  return ok ? undo_done : undo_failed;
}

static UndoOutcome Apply(const Entry& e, bool back) {
  FlushBuffer();  // a wait for a key: nothing is pending
  if (ChangeNotStored || JournalActive()) {
    Say("%s: the last change is not stored yet, nothing can be %s", back);
    return undo_failed;
  }
  std::vector<uint16_t> blocks;
  bool sound = ReadRecords(e, [&](uint16_t block, const uint8_t*, const uint8_t*) {
    blocks.push_back(block);
    return true;
  });
  if (!sound) {
    std::snprintf(message, sizeof message, "The history in %s is damaged: the change cannot be %s",
                  undo_path.c_str(), back ? "undone" : "redone");
    return undo_refused;
  }
  if (!FileHolds(e, back)) {
    Say("%s was changed since, by another program or a restore: the change cannot be %s", back);
    return undo_refused;
  }
  return WriteSide(e, back, blocks);
}

static void Remember(const Entry& e) {
  std::snprintf(last_label, sizeof last_label, "%s", e.label.c_str());
  last_place = e.place;
}

UndoOutcome UndoLast() {
  if (!history_on || done == 0) return undo_none;
  const Entry e = entries[done - 1];
  UndoOutcome outcome = Apply(e, true);
  if (outcome != undo_done) return outcome;
  done--;
  WriteHead();
  Remember(e);
  return outcome;
}

UndoOutcome RedoNext() {
  if (!history_on || done == entries.size()) return undo_none;
  const Entry e = entries[done];
  UndoOutcome outcome = Apply(e, false);
  if (outcome != undo_done) return outcome;
  done++;
  WriteHead();
  Remember(e);
  return outcome;
}

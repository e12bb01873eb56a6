// EDITOR (recovery): the recovery file of the open editor, its writer
// thread, and the question at start-up.  See shell/editor/recover.h for
// what it promises and doc/data-file.md for the file's bytes.
#include "shell/editor/recover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/editor/editor.h"
#include "shell/editor/editor_lines.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"
#include "store/services.h"

namespace {

constexpr char kSlotMagic[] = "ZUB-RCVR";  // 8 bytes, no terminator stored
constexpr size_t kMagicSize = 8;
constexpr size_t kSlotHead = 16;           // magic, sequence, payload length
constexpr size_t kSlotTail = 4;            // CRC-32
constexpr uint8_t kNewItemFlag = 1;
constexpr size_t kLongestFile = 2 * kRecoverSlotSpan + 4096;  // read no more than this

// ---- bytes ---------------------------------------------------------------------

void Put8(std::string* out, unsigned v) { out->push_back(static_cast<char>(v & 0xFF)); }
void Put16(std::string* out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutHandleTo(std::string* out, handle h) {
  Put16(out, h.ob);
  Put16(out, h.block);
}
void PutShort(std::string* out, const std::string& s) {  // a length byte, then the bytes
  size_t n = std::min<size_t>(s.size(), 255);
  Put8(out, static_cast<unsigned>(n));
  out->append(s, 0, n);
}

// Reads little-endian fields from a byte string, remembering a read past
// its end.
struct Reader {
  const std::string& s;
  size_t at = 0;
  bool short_read = false;
  bool Has(size_t n) {
    if (at + n <= s.size()) return true;
    short_read = true;
    return false;
  }
  unsigned Byte() { return Has(1) ? static_cast<uint8_t>(s[at++]) : 0; }
  unsigned Word() {
    unsigned lo = Byte();
    return lo | (Byte() << 8);
  }
  uint32_t Long() {
    uint32_t lo = Word();
    return lo | (static_cast<uint32_t>(Word()) << 16);
  }
  handle Handle() {
    uint16_t ob = static_cast<uint16_t>(Word());
    return handle{ob, static_cast<uint16_t>(Word())};
  }
  std::string Bytes(size_t n) {
    if (!Has(n)) return "";
    std::string out = s.substr(at, n);
    at += n;
    return out;
  }
};

const uint32_t* CrcTable() {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    built = true;
  }
  return table;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t Crc32(const std::string& bytes) {
  const uint32_t* table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string EncodeRecoverySlot(const RecoveryRecord& r) {
  std::string payload;
  PutShort(&payload, r.data_file);
  PutHandleTo(&payload, r.item);
  Put8(&payload, r.type);
  PutHandleTo(&payload, r.menu);
  Put16(&payload, r.place);
  PutShort(&payload, r.name);
  Put8(&payload, IsNullHandle(r.item) ? kNewItemFlag : 0);
  Put32(&payload, r.stored_sum);
  Put32(&payload, r.stored_length);
  Put8(&payload, r.width);
  Put32(&payload, static_cast<uint32_t>(r.text.size()));
  payload += r.text;
  std::string slot(kSlotMagic, kMagicSize);
  Put32(&slot, r.sequence);
  Put32(&slot, static_cast<uint32_t>(payload.size()));
  slot += payload;
  Put32(&slot, Crc32(slot));
  return slot;
}

bool DecodeRecoverySlot(const std::string& bytes, RecoveryRecord* r) {
  if (bytes.size() < kSlotHead + kSlotTail || bytes.compare(0, kMagicSize, kSlotMagic) != 0)
    return false;
  Reader head{bytes, kMagicSize};
  uint32_t sequence = head.Long();
  uint32_t length = head.Long();
  if (length > kRecoverSlotSpan - kSlotHead - kSlotTail || kSlotHead + length + kSlotTail > bytes.size())
    return false;
  Reader sum{bytes, kSlotHead + length};
  if (sum.Long() != Crc32(bytes.substr(0, kSlotHead + length))) return false;
  std::string payload = bytes.substr(kSlotHead, length);
  Reader in{payload};
  RecoveryRecord got;
  got.sequence = sequence;
  got.data_file = in.Bytes(in.Byte());
  got.item = in.Handle();
  got.type = static_cast<ItemType>(in.Byte());
  got.menu = in.Handle();
  got.place = static_cast<uint16_t>(in.Word());
  got.name = in.Bytes(in.Byte());
  unsigned flags = in.Byte();
  got.stored_sum = in.Long();
  got.stored_length = in.Long();
  got.width = static_cast<uint8_t>(in.Byte());
  uint32_t text_length = in.Long();
  got.text = in.Bytes(text_length);
  // A sum that checks out over bytes that do not fit together is still no
  // record to apply.
  bool text_type = got.type == document || got.type == address || got.type == batch_file;
  bool new_flag_fits = ((flags & kNewItemFlag) != 0) == IsNullHandle(got.item);
  if (in.short_read || in.at != payload.size() || !text_type || !new_flag_fits || sequence == 0 ||
      got.text.size() < 4 || got.text.size() >= kLargeMaxSize)
    return false;
  *r = got;
  return true;
}

bool NewestRecoverySlot(const std::string& file, RecoveryRecord* r) {
  bool found = false;
  for (size_t at : {size_t{0}, size_t{kRecoverSlotSpan}}) {
    if (at >= file.size()) continue;
    RecoveryRecord slot;
    if (!DecodeRecoverySlot(file.substr(at, kRecoverSlotSpan), &slot)) continue;
    if (found && slot.sequence <= r->sequence) continue;
    *r = slot;
    found = true;
  }
  return found;
}

// ---- the writer thread ---------------------------------------------------------------

namespace {

// One thing for the writer to do.
struct WriterJob {
  enum Kind { write_slot, remove_file } kind;
  std::string bytes;   // write_slot: the slot's bytes
  bool fresh = false;  // write_slot: the file is made anew first
};

// The writer's state, shared with the main thread under `lock`.  Made once
// and never destroyed, so that an end of the program through exit() never
// pulls it from under a write in progress.
struct Writer {
  std::mutex lock;
  std::condition_variable work;  // a job handed over, or the end
  std::condition_variable done;  // the queue emptied
  std::deque<WriterJob> jobs;
  bool busy = false;
  bool stop = false;
  bool running = false;
  std::thread thread;
  // Its own, touched by the thread alone while it runs.
  int fd = -1;
  bool made = false;  // the file is there with a whole slot of this run
  int whole_slot = -1;  // the slot of the last write that went through, -1 none
  // Results, under `lock`.
  long writes_done = 0;
  int last_error = 0;  // errno of the last job that failed, 0 after one that did not
};

Writer* writer = nullptr;
std::string recover_path;  // "" while the module is off
std::string data_base;     // the data file's own name, without directory

int RemoveFile(Writer* w) {
  if (w->fd >= 0) DosClose(w->fd);
  w->fd = -1;
  w->made = false;
  w->whole_slot = -1;
  if (DosRemove(recover_path.c_str()) != 0 && errno != ENOENT) return errno;
  DosCommitDirectoryOf(recover_path.c_str());
  return 0;
}

// A write to a file not made yet (or whose making failed) makes it anew.
// The slot written is never the one of the last write that went through:
// after a failed write the same slot is tried again.
int WriteSlot(Writer* w, const WriterJob& job, bool fresh) {
  if (fresh) w->whole_slot = -1;
  int slot = w->whole_slot == 0 ? 1 : 0;
  if (fresh || w->fd < 0) {
    if (w->fd >= 0) DosClose(w->fd);
    w->fd = DosOpen(recover_path.c_str(), O_RDWR | O_CREAT | (fresh ? O_TRUNC : 0), 0600);
    if (w->fd < 0) return errno;
    // Both slots' room is taken now, so that a later write needs no more
    // of the disk (a full disk still takes the text).
    if (fresh) DosReserve(w->fd, 2 * static_cast<off_t>(kRecoverSlotSpan));
  }
  off_t at = slot * static_cast<off_t>(kRecoverSlotSpan);
  ssize_t put = DosWriteAt(w->fd, job.bytes.data(), job.bytes.size(), at);
  if (put != static_cast<ssize_t>(job.bytes.size())) return put < 0 ? errno : ENOSPC;
  if (DosCommit(w->fd) != 0) return errno;
  if (fresh && DosCommitDirectoryOf(recover_path.c_str()) != 0) return errno;
  w->made = true;
  w->whole_slot = slot;
  return 0;
}

// Writes, syncs or removes as the job says; 0 or the errno of the failure.
// A file made anew whose first write failed goes again: it holds no whole
// text, and left there it would read as a damaged one.  A later write that
// fails leaves the slot written before it.
int CarryOutJob(Writer* w, const WriterJob& job) {
  if (job.kind == WriterJob::remove_file) return RemoveFile(w);
  bool fresh = job.fresh || !w->made;
  int error = WriteSlot(w, job, fresh);
  if (error != 0 && fresh) RemoveFile(w);
  return error;
}

void WriterLoop(Writer* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->work.wait(hold, [w] { return w->stop || !w->jobs.empty(); });
    if (w->jobs.empty()) break;  // stop, and nothing left to do
    WriterJob job = std::move(w->jobs.front());
    w->jobs.pop_front();
    w->busy = true;
    hold.unlock();
    int error = CarryOutJob(w, job);
    hold.lock();
    w->busy = false;
    w->last_error = error;
    if (error == 0 && job.kind == WriterJob::write_slot) w->writes_done++;
    if (w->jobs.empty()) w->done.notify_all();
  }
  if (w->fd >= 0) DosClose(w->fd);
  w->fd = -1;
}

// Hands a job over.  A write not begun yet is replaced by a newer one: only
// the latest text matters.
void HandOver(WriterJob job) {
  if (!writer) writer = new Writer;
  std::lock_guard<std::mutex> hold(writer->lock);
  if (!writer->running) {
    writer->stop = false;
    writer->thread = std::thread(WriterLoop, writer);
    writer->running = true;
  }
  if (job.kind == WriterJob::write_slot && !writer->jobs.empty() &&
      writer->jobs.back().kind == WriterJob::write_slot) {
    job.fresh = job.fresh || writer->jobs.back().fresh;
    writer->jobs.back() = std::move(job);
  } else {
    writer->jobs.push_back(std::move(job));
  }
  writer->work.notify_one();
}

// Waits for the writer's queue to empty; the errno of its last job.
int WaitForWriter() {
  if (!writer) return 0;
  std::unique_lock<std::mutex> hold(writer->lock);
  writer->done.wait(hold, [] { return writer->jobs.empty() && !writer->busy; });
  return writer->last_error;
}

void StopWriter() {
  if (!writer) return;
  WaitForWriter();
  {
    std::lock_guard<std::mutex> hold(writer->lock);
    if (!writer->running) return;
    writer->stop = true;
    writer->work.notify_one();
  }
  writer->thread.join();
  std::lock_guard<std::mutex> hold(writer->lock);
  writer->running = false;
  writer->writes_done = 0;
  writer->last_error = 0;
}

// ---- the run being kept --------------------------------------------------------------

struct Keeping {
  bool blocked = false;   // a recovery file not ours is there: nothing is kept
  bool session = false;   // an editing run is kept
  bool showing = false;   // a recovered text is being shown
  bool storing = false;   // its text went to the store; the commit is awaited
  bool file_made = false; // this run's recovery file exists (a write was handed over)
  bool pending = false;   // a key came since the last write
  int keys = 0;           // keys since the last write
  long keys_read = 0;     // keys of the run so far
  const EditStringOptions* live = nullptr;  // the field being edited in `buf`
  handle stored_as = null_handle;           // the item the store holds the text in
  RecoveryRecord record;  // the run's item, and the last text handed over
};
Keeping keep;

bool ModuleOn() { return !recover_path.empty(); }

// The stored text of item h: its stream up to and with the closing 0 after
// the 3-byte head (a large object's last component goes on past it), at
// most one largest text's worth.
std::string StoredBytes(handle h) {
  std::string out;
  if (!object_exists(h)) return out;
  LargeObject* L = LargeOpen(open_object(h));
  if (!L) return out;
  while (out.size() < kLargeMaxSize) {
    if (L->mp >= L->end_of_m) GoToNextSmallObject(L);
    if (L->mp >= L->end_of_m) break;
    out.push_back(static_cast<char>(*L->mp++));
    if (out.size() > 3 && out.back() == 0) break;
  }
  LargeClose(L);
  return out;
}

// Whether every change made is committed in the data file.
bool StoreCommitted() {
  return Data >= 0 && !B->Unsaved && !B2->Unsaved && !B3->Unsaved && !JournalActive();
}

// The line's text as Esc would leave it: the field editor's work buffer for
// the line being edited, trimmed as Esc trims it.
std::string LineTextNow(const editor_node* line) {
  if (line != current || !keep.live) return line->s;
  std::string text = buf;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (keep.live == &EditDocLine) return MarkerBackToEnd(text.c_str());
  // A form value: its label and separator stay as the line holds them.
  const char* separator = std::strchr(line->s, kFieldSeparator);
  if (!separator) return line->s;
  size_t label = static_cast<size_t>(separator - line->s) + 1;
  text.resize(std::min(text.size(), kEditBufSize - 1 - label));
  return std::string(line->s, label) + text;
}

// The stored form Esc would give the text now (SaveDocument's bytes): the
// head, the values of the form lines, the free lines, the closing 0; cut
// at the line that would take it past the largest stored text.
std::string StoredFormNow() {
  std::string out = {0x08, 0x02, static_cast<char>(DocumentHeader.width)};
  size_t size = out.size() + 1;
  for (const editor_node* line = root; line; line = line->next) {
    std::string text = LineTextNow(line);
    std::string stored;
    if (!line->FieldString) {
      stored = text + '\n';
    } else if (size_t separator = text.find(static_cast<char>(kFieldSeparator)); separator != std::string::npos) {
      stored = text.substr(separator + 1) + '\n';
    }
    if (size + stored.size() > kMaxStoredText && line != root) break;
    size += stored.size();
    out += stored;
  }
  out.push_back(0);
  return out;
}

void HandWrite(const std::string& text) {
  keep.record.text = text;
  keep.record.sequence++;
  WriterJob job{WriterJob::write_slot, EncodeRecoverySlot(keep.record), !keep.file_made};
  keep.file_made = true;
  HandOver(std::move(job));
  if (RecoverHandedHook) RecoverHandedHook(keep.record.sequence, keep.keys_read, text);
}

void HandRemove() {
  if (!keep.file_made) return;
  keep.file_made = false;
  HandOver(WriterJob{WriterJob::remove_file, "", false});
}

// Whether a key came since the last write and the text may have changed:
// a line changed (Modified), or the line in the field editor differs from
// the line it was (typing inside a line leaves Modified as it was until the
// line is handed back).
bool WriteWanted() {
  if (!keep.session || !keep.pending) return false;
  return Modified || (keep.live && current && LineTextNow(current) != current->s);
}

// The text as it stands goes to the writer, unless it is the one handed
// over last.
void WriteNow() {
  keep.pending = false;
  keep.keys = 0;
  std::string text = StoredFormNow();
  if (keep.file_made && text == keep.record.text) return;
  HandWrite(text);
}

// Entries of the owner's list before menu_current, at its level.
uint16_t PlaceInList() {
  if (!menu_current) return 0;
  int level = MenuLevel(menu_current);
  uint16_t place = 0;
  for (menu_node* l = menu_current->last; l && l->status < line_esc && MenuLevel(l) >= level; l = l->last)
    if (l->status == line_item && MenuLevel(l) == level) place++;
  return place;
}

}  // namespace

// ---- hooks -----------------------------------------------------------------------------

namespace {
// Once the store has committed the text the editor stored: its recovery
// file goes, or, when the change was rolled back, the text stays in it.
void SettleStoredText();
}  // namespace

void RecoverEditorOpened(handle h, ItemType type) {
  if (!ModuleOn() || keep.blocked || keep.showing || DataReadOnly) return;
  SettleStoredText();  // the text stored before, should no key have come since
  RecoveryRecord& r = keep.record;
  r = RecoveryRecord{};
  r.data_file = data_base;
  r.item = h;
  r.type = type;
  menu_node* exploded = ExplodedMenu;
  r.menu = UpdateSaveMenu();
  ExplodedMenu = exploded;
  r.place = PlaceInList();
  if (menu_current) r.name = menu_current->s;
  if (!IsNullHandle(h)) {
    std::string stored = StoredBytes(h);
    r.stored_sum = Crc32(stored);
    r.stored_length = static_cast<uint32_t>(stored.size());
  }
  r.width = static_cast<uint8_t>(DocumentHeader.width);
  keep.session = true;
  keep.file_made = false;  // made anew at the run's first write
  keep.pending = false;
  keep.keys = 0;
  keep.keys_read = 0;
  keep.live = nullptr;
}

namespace {

// Keys that leave a shown text as it is: moving, finding, help, the end.
bool KeyOnlyLooks(int key) {
  switch (key & 0xFF) {
    case key_esc: case key_up & 0xFF: case key_down & 0xFF: case key_left & 0xFF:
    case key_right & 0xFF: case key_home & 0xFF: case key_end & 0xFF: case key_pgup & 0xFF:
    case key_pgdn & 0xFF: case key_ctrl_pgup & 0xFF: case key_ctrl_pgdn & 0xFF:
    case key_ctrl_up & 0xFF: case key_ctrl_down & 0xFF: case key_ctrl_left & 0xFF:
    case key_ctrl_right & 0xFF: case key_ctrl_home & 0xFF: case key_ctrl_end & 0xFF:
    case key_f1 & 0xFF: case key_f3 & 0xFF: case key_f4 & 0xFF: case 12:  // Ctrl+L
    case key_mouse_click & 0xFF: case key_mouse_release & 0xFF:
      return !KeyWasTyped;
    default:
      return false;
  }
}

}  // namespace

int RecoverGetKey(const EditStringOptions* field) {
  bool document_field = field == &EditDocLine || field == &EditFieldOpt;
  if (keep.showing && document_field) {
    for (;;) {
      int key = GetKey();
      if (KeyOnlyLooks(key)) return key;
    }
  }
  if (!keep.session) return GetKey();
  keep.live = document_field ? field : nullptr;
  if (WriteWanted() && keep.keys >= kRecoverKeys) WriteNow();
  int key = GetKey();
  keep.live = nullptr;
  keep.keys++;
  keep.keys_read++;
  keep.pending = true;
  return key;
}

uint32_t RecoverTicksLeft(uint32_t waited) {
  if (!WriteWanted()) return UINT32_MAX;
  return waited >= kRecoverIdleTicks ? 0 : kRecoverIdleTicks - waited;
}

void RecoverWhenIdle(uint32_t waited) {
  if (RecoverTicksLeft(waited) == 0) WriteNow();
}

void RecoverEditorClosing(bool storing) {
  if (!keep.session) return;
  keep.session = false;
  keep.live = nullptr;
  keep.pending = false;
  if (!storing) {
    HandRemove();
    return;
  }
  // The text as it goes to the store: kept in memory until the commit.
  keep.record.text = StoredFormNow();
  keep.storing = true;
  keep.stored_as = keep.record.item;
}

void RecoverTextStored(handle h) {
  if (keep.storing) keep.stored_as = h;
}

namespace {

// Whether the store holds the text being stored, committed.
bool TextCommitted() {
  return StoreCommitted() && !IsNullHandle(keep.stored_as) && StoredBytes(keep.stored_as) == keep.record.text;
}

}  // namespace

void RecoverAfterCommit() {
  if (!EditorIsRunning()) SettleStoredText();
}

namespace {

void SettleStoredText() {
  if (!keep.storing || !StoreCommitted()) return;
  keep.storing = false;
  if (TextCommitted()) {
    HandRemove();
  } else {
    HandWrite(keep.record.text);  // rolled back: the text stays beside the file
  }
}

}  // namespace

void RecoverBeforeTheEnd() {
  if (!ModuleOn()) return;
  bool unstored = keep.session || (keep.storing && !TextCommitted());
  if (!unstored) {
    if (keep.storing) HandRemove();
    WaitForWriter();
    return;
  }
  HandWrite(keep.session ? StoredFormNow() : keep.record.text);
  keep.session = keep.storing = false;
  int error = WaitForWriter();
  const char* name = keep.record.name.empty() ? "the open item" : keep.record.name.c_str();
  if (error == 0) {
    std::fprintf(stderr, "ZUB1: the text of \"%s\" was not stored; it is kept in %s\n", name,
                 recover_path.c_str());
  } else {
    std::fprintf(stderr, "ZUB1: the text of \"%s\" was not stored, and could not be kept in %s: %s\n",
                 name, recover_path.c_str(), std::strerror(error));
  }
}

void (*RecoverHandedHook)(uint32_t sequence, long keys_read, const std::string& text) = nullptr;

// ---- the module -------------------------------------------------------------------------

void InitRecover(const char* data_file) {
  keep = Keeping{};
  std::string path = DosPath(data_file);
  data_base = BaseName(path);
  // Where the data file is now, whatever directory the program is in later.
  char here[PATH_MAX];
  if (path[0] != '/' && getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
  recover_path = DataReadOnly ? "" : path + "-recover";
}

void CloseRecover() {
  if (ModuleOn()) RecoverBeforeTheEnd();
  StopWriter();
  keep = Keeping{};
  recover_path.clear();
}

std::string RecoverFileName() { return recover_path; }

void RecoverWaitForWriter() { WaitForWriter(); }

long RecoverWritesDone() {
  if (!writer) return 0;
  std::lock_guard<std::mutex> hold(writer->lock);
  return writer->writes_done;
}

// ---- start-up ---------------------------------------------------------------------------

namespace {

std::string ReadWholeFile(const std::string& path, bool* exists) {
  std::string out;
  int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  *exists = fd >= 0 || errno != ENOENT;
  if (fd < 0) return out;
  DosReadAll(fd, &out, kLongestFile);  // what a failed read leaves is judged as any cut file
  DosClose(fd);
  return out;
}

void LeaveAlone(const char* reason) {
  keep.blocked = true;
  std::string first = BaseName(recover_path) + " is left alone:";
  Error3(first.c_str(), reason, "Texts typed now are not kept beside it.");
}

// Why the record cannot be applied to the open file, or null when it can.
const char* WhyNotApplicable(const RecoveryRecord& r) {
  if (IsNullHandle(r.item)) return IsSubMenu(r.menu) ? nullptr : "the sub-menu it was made in is gone.";
  if (!object_exists(r.item)) return "the item it was edited from is gone.";
  std::string stored = StoredBytes(r.item);
  if (stored.size() != r.stored_length || Crc32(stored) != r.stored_sum)
    return "the item has changed since it was edited.";
  return nullptr;
}

// The line after which an entry lands at `place` (entries before it) in
// the list in memory: after that many entries and their exploded lines.
menu_node* LineForPlace(uint16_t place) {
  menu_node* after = menu_root ? menu_root->next : nullptr;  // the blank line under the Esc line
  if (!after) return menu_root;
  int seen = 0;
  for (menu_node* l = after->next; l && seen < place && l->status != line_insert; l = l->next) {
    if (l->status == line_item && MenuLevel(l) == 0) {
      after = l;
      seen++;
    }
  }
  while (after->next && MenuLevel(after->next) > 0) after = after->next;
  return after;
}

// Whether the text is in the file already (the recovery file's removal was
// lost): the item holds it, or for a new item an entry of its name does.
bool AlreadyStored(const RecoveryRecord& r) {
  if (!IsNullHandle(r.item)) return StoredBytes(r.item) == r.text;
  if (!IsSubMenu(r.menu)) return false;
  handle home = this_menu;
  ChDir(r.menu);
  bool found = false;
  for (menu_node* l = menu_root; l && !found; l = l->next)
    found = l->status == line_item && r.name == l->s && !IsNullHandle(l->h) && StoredBytes(l->h) == r.text;
  ChDir(home);
  return found;
}

// Recover: the text becomes the item's stored text, a change like any other
// (committed at the next wait for a key); a new item is made again in its
// sub-menu, at its place, with its name.  The handle that holds it.
handle ApplyRecord(const RecoveryRecord& r) {
  unsigned size = static_cast<unsigned>(r.text.size());
  if (!IsNullHandle(r.item)) {
    LargeObject* L = LargeRewrite(open_object(r.item), size);
    if (!L) return null_handle;
    LargeWrite(L, r.text.data(), size);
    LargeClose(L);
    return r.item;
  }
  LargeObject* L = LargeCreate(r.type, size);
  if (!L) return null_handle;
  LargeWrite(L, r.text.data(), size);
  LargeClose(L);
  handle made = LastHandle;
  handle home = this_menu;
  ChDir(r.menu);
  menu_current = AddMenuEntry(LineForPlace(r.place), r.name.c_str(), null_handle, 0);
  SaveMenu(made);
  ChDir(home);
  return made;
}

// Show: the text in the editor, where no key changes it; nothing is stored.
void ShowRecord(const RecoveryRecord& r) {
  LargeObject memory{};
  memory.mp = reinterpret_cast<uint8_t*>(const_cast<char*>(r.text.data()));
  memory.end_of_m = memory.mp + r.text.size();
  handle last = LastHandle;
  keep.showing = true;
  EditorTextSource = &memory;
  InitEditor(kShownText, r.type);
  EditorTextSource = nullptr;
  DoEdit();
  Modified = no;
  ch = ' ';
  FinishEditor(kShownText);
  keep.showing = false;
  LastHandle = last;
}

}  // namespace

void OfferRecovery() {
  if (!ModuleOn()) return;
  bool exists = false;
  std::string file = ReadWholeFile(recover_path, &exists);
  if (!exists) return;
  RecoveryRecord r;
  if (!NewestRecoverySlot(file, &r)) return LeaveAlone("it is damaged.");
  if (r.data_file != data_base) return LeaveAlone("it belongs to another data file.");
  keep.file_made = true;  // the file there is this file's: Discard and a commit remove it
  if (AlreadyStored(r)) {
    HandRemove();
    return;
  }
  if (const char* why = WhyNotApplicable(r)) {
    keep.file_made = false;
    return LeaveAlone(why);
  }
  char question[64];
  std::snprintf(question, sizeof question, "Unstored text of \"%.24s\" was kept:", r.name.c_str());
  for (;;) {
    int answer = GetEnum(question, "Recover/Show it/Discard", 0);
    if (answer == 1) {
      ShowRecord(r);
      continue;
    }
    if (answer == 2) {
      HandRemove();
    } else if (answer == 0) {
      // Removed once the commit holds it, as a text the editor stores.
      keep.record = r;
      keep.stored_as = ApplyRecord(r);
      keep.storing = true;
    } else {
      keep.blocked = true;  // not answered: the file stays for the next start
      keep.file_made = false;
    }
    return;
  }
}

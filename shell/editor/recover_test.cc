// Tests of the editor's recovery file: its slots read back only whole; a
// random editing run whose recovery writes are recorded through the file
// seam, then cut off as a kill at every event (a write torn too) and as a
// power cut (writes since the last sync lost, reordered or torn): each
// state offers the text of the last write that reached the file, never a
// torn one, and Recover stores exactly what Esc would have stored at that
// moment (the same keys, then Esc, on the file as it was).  And the
// question at start-up, the files it leaves alone, the removal once a text
// is stored or reverted, and the wake-ups of an idle editor.
#include "shell/editor/recover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_keys.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/testing_store.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kBackspace = "\x7f", kHome = "\x1b[H",
                  kEnd = "\x1b[F", kDel = "\x1b[3~";

// ---- slots ------------------------------------------------------------------------

RecoveryRecord SampleRecord(uint32_t sequence, const std::string& body) {
  RecoveryRecord r;
  r.sequence = sequence;
  r.data_file = "WORK.ZUB";
  r.item = handle{3, 7};
  r.type = address;
  r.menu = handle{1, 0};
  r.place = 2;
  r.name = "Ann";
  r.stored_sum = 0x12345678;
  r.stored_length = 99;
  r.width = 40;
  r.text = std::string("\x08\x02\x28", 3) + body + std::string(1, '\0');
  return r;
}

bool SameRecord(const RecoveryRecord& a, const RecoveryRecord& b) {
  return a.sequence == b.sequence && a.data_file == b.data_file && SameHandle(a.item, b.item) &&
         a.type == b.type && SameHandle(a.menu, b.menu) && a.place == b.place && a.name == b.name &&
         a.stored_sum == b.stored_sum && a.stored_length == b.stored_length && a.width == b.width &&
         a.text == b.text;
}

TEST(RecoverySlotTest, ASlotReadsBackAsWritten) {
  for (const RecoveryRecord& r : {SampleRecord(1, "Ann\nStreet\n"), SampleRecord(77, std::string(61000, 'x'))}) {
    RecoveryRecord got;
    ASSERT_TRUE(DecodeRecoverySlot(EncodeRecoverySlot(r), &got));
    EXPECT_TRUE(SameRecord(got, r));
  }
  RecoveryRecord fresh = SampleRecord(2, "new\n");
  fresh.item = null_handle;
  RecoveryRecord got;
  ASSERT_TRUE(DecodeRecoverySlot(EncodeRecoverySlot(fresh), &got));
  EXPECT_TRUE(IsNullHandle(got.item));
}

TEST(RecoverySlotTest, AnyByteChangedOrCutOffLeavesNoRecord) {
  std::string slot = EncodeRecoverySlot(SampleRecord(5, "Ann\nStreet 1\n"));
  RecoveryRecord got;
  for (size_t i = 0; i < slot.size(); i++) {
    std::string bad = slot;
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    EXPECT_FALSE(DecodeRecoverySlot(bad, &got)) << "byte " << i << " changed";
    EXPECT_FALSE(DecodeRecoverySlot(slot.substr(0, i), &got)) << "cut at " << i;
  }
}

TEST(RecoverySlotTest, TheNewerWholeSlotIsTakenAndATornOneNever) {
  std::string older = EncodeRecoverySlot(SampleRecord(3, "older\n"));
  std::string newer = EncodeRecoverySlot(SampleRecord(4, "newer\n"));
  auto file = [](const std::string& a, const std::string& b) {
    std::string f = a;
    f.resize(kRecoverSlotSpan, '\0');
    return f + b;
  };
  RecoveryRecord got;
  ASSERT_TRUE(NewestRecoverySlot(file(older, newer), &got));
  EXPECT_EQ(got.sequence, 4u);
  ASSERT_TRUE(NewestRecoverySlot(file(newer, older), &got));
  EXPECT_EQ(got.sequence, 4u);
  ASSERT_TRUE(NewestRecoverySlot(file(older, newer.substr(0, newer.size() - 3)), &got));
  EXPECT_EQ(got.sequence, 3u);
  EXPECT_FALSE(NewestRecoverySlot(file(older.substr(0, 20), std::string(40, '\0')), &got));
  EXPECT_FALSE(NewestRecoverySlot("", &got));
}

// ---- the recovery file's writes, as the file seam sees them ---------------------------

struct FileEvent {
  enum Kind { create, write, sync, dir_sync, remove } kind;
  off_t at = 0;
  std::string bytes;
};

std::mutex record_lock;
std::vector<FileEvent> file_events;
std::map<int, std::string> fd_paths;
std::string watched_path, watched_dir;

int RecordOpen(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  std::lock_guard<std::mutex> hold(record_lock);
  fd_paths[fd] = path;
  if (path == watched_path && (flags & O_CREAT) && (flags & O_TRUNC)) file_events.push_back({FileEvent::create});
  return fd;
}
ssize_t RecordWrite(int fd, const void* from, size_t n) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  ssize_t put = ::write(fd, from, n);
  std::lock_guard<std::mutex> hold(record_lock);
  if (put > 0 && fd_paths[fd] == watched_path)
    file_events.push_back({FileEvent::write, at, std::string(static_cast<const char*>(from), static_cast<size_t>(put))});
  return put;
}
int RecordSync(int fd) {
  {
    std::lock_guard<std::mutex> hold(record_lock);
    if (fd_paths[fd] == watched_path) file_events.push_back({FileEvent::sync});
    if (fd_paths[fd] == watched_dir) file_events.push_back({FileEvent::dir_sync});
  }
  return ::fdatasync(fd);
}
int RecordClose(int fd) {
  {
    std::lock_guard<std::mutex> hold(record_lock);
    fd_paths.erase(fd);
  }
  return ::close(fd);
}
int RecordUnlink(const char* path) {
  {
    std::lock_guard<std::mutex> hold(record_lock);
    if (path == watched_path) file_events.push_back({FileEvent::remove});
  }
  return ::unlink(path);
}

void StartRecording(const std::string& path) {
  std::lock_guard<std::mutex> hold(record_lock);
  file_events.clear();
  fd_paths.clear();
  watched_path = path;
  watched_dir = path.substr(0, path.rfind('/'));
  sys.open = RecordOpen;
  sys.write = RecordWrite;
  sys.fsync = RecordSync;
  sys.close = RecordClose;
  sys.unlink = RecordUnlink;
}

struct Image {
  bool exists = false;
  std::string bytes;
};

void ApplyWrite(const FileEvent& e, Image* f, size_t keep_bytes) {
  if (!f->exists) return;
  size_t n = std::min(keep_bytes, e.bytes.size());
  size_t end = static_cast<size_t>(e.at) + n;
  if (f->bytes.size() < end) f->bytes.resize(end, '\0');
  f->bytes.replace(static_cast<size_t>(e.at), n, e.bytes, 0, n);
}

// A kill after the first n events: every write done is in the file; event
// n, a write, may have been cut off after `torn` bytes.
Image KillAfter(const std::vector<FileEvent>& events, size_t n, size_t torn = 0) {
  Image f;
  for (size_t i = 0; i < n && i < events.size(); i++) {
    const FileEvent& e = events[i];
    if (e.kind == FileEvent::create) f = Image{true, ""};
    if (e.kind == FileEvent::remove) f = Image{};
    if (e.kind == FileEvent::write) ApplyWrite(e, &f, SIZE_MAX);
  }
  if (torn && n < events.size() && events[n].kind == FileEvent::write) ApplyWrite(events[n], &f, torn);
  return f;
}

// A power cut after the first n events: what was synced stays; each write
// since the file's last sync is there or not, in any order, maybe torn; a
// creation or removal since the directory's last sync may not be there.
Image PowerCutAfter(const std::vector<FileEvent>& events, size_t n, std::mt19937* rng) {
  size_t file_synced = 0, dir_synced = 0;
  for (size_t i = 0; i < n; i++) {
    if (events[i].kind == FileEvent::sync) file_synced = i + 1;
    if (events[i].kind == FileEvent::dir_sync) dir_synced = i + 1;
  }
  auto coin = [rng] { return ((*rng)() & 1) != 0; };
  Image f;
  std::vector<const FileEvent*> pending;
  for (size_t i = 0; i < n; i++) {
    const FileEvent& e = events[i];
    if (e.kind == FileEvent::create && (i < dir_synced || coin())) f = Image{true, ""};
    if (e.kind == FileEvent::remove && (i < dir_synced || coin())) f = Image{};
    if (e.kind == FileEvent::write && i < file_synced) ApplyWrite(e, &f, SIZE_MAX);
    if (e.kind == FileEvent::write && i >= file_synced) pending.push_back(&e);
  }
  std::shuffle(pending.begin(), pending.end(), *rng);
  for (const FileEvent* e : pending) {
    if (!coin()) continue;
    ApplyWrite(*e, &f, (*rng)() % 3 == 0 ? 512 * ((*rng)() % 8) + (*rng)() % 512 : SIZE_MAX);
  }
  return f;
}

uint32_t SlotSequence(const FileEvent& e) {
  RecoveryRecord r;
  return DecodeRecoverySlot(e.bytes, &r) ? r.sequence : 0;
}

// ---- editing runs with recovery on ----------------------------------------------------

struct Handed {
  long keys_read;
  std::string text;
};
std::map<uint32_t, Handed> handed;

// Each text handed over is written before the run goes on: on the virtual
// clock the run would outpace the writer, which then writes only the newest.
void NoteHanded(uint32_t sequence, long keys_read, const std::string& text) {
  handed[sequence] = Handed{keys_read, text};
  RecoverWaitForWriter();
}

// One key (or a word) and the ticks before the next one.
struct TimedKey {
  std::string bytes;
  uint32_t gap;
};

// A random editing run: words, blanks, line ends, deletions and moves, now
// and then a pause long enough for the idle write.
std::vector<TimedKey> RandomKeys(std::mt19937* rng, int count) {
  static const std::string kWords[] = {"a", "to", "the", "word", "longer", "paragraph", "x"};
  static const std::string kEdits[] = {" ", " ", " ", kEnter, kBackspace, kLeft, kRight,
                                       kUp, kDown, kHome, kEnd, kDel, kCtrlY};
  std::vector<TimedKey> keys;
  for (int i = 0; i < count; i++) {
    std::string bytes;
    if ((*rng)() % 2 == 0) {
      const std::string& w = kWords[(*rng)() % std::size(kWords)];
      for (char c : w) keys.push_back({std::string(1, c), 1});
      continue;
    }
    bytes = kEdits[(*rng)() % std::size(kEdits)];
    uint32_t gap = (*rng)() % 20 == 0 ? kRecoverIdleTicks + 5 : 1 + (*rng)() % 2;
    keys.push_back({bytes, gap});
  }
  return keys;
}

void ScheduleKeys(const std::vector<TimedKey>& keys, size_t count) {
  uint32_t at = TickCount();
  for (size_t i = 0; i < count && i < keys.size(); i++) {
    at += keys[i].gap;
    InputScheduleFeed(at, keys[i].bytes.c_str());
  }
  InputScheduleFeed(at + 8, kEsc.c_str());
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class RecoverTest : public EditorRunTest {
 protected:
  void SetUp() override {
    EditorRunTest::SetUp();
    InitRecover("ZUB.ZUB");
    path_ = RecoverFileName();
    handed.clear();
    RecoverHandedHook = NoteHanded;
  }
  void TearDown() override {
    RecoverHandedHook = nullptr;
    CloseRecover();
    SysCallsReset();
    EditorRunTest::TearDown();
  }
  // The data file as these bytes again, opened as at a start; the recovery
  // file as `image`; the module on.
  void Reopen(const std::vector<uint8_t>& data, const Image& image) {
    CloseRecover();
    CloseFile();
    WriteFileBytes(file_, data);
    ::unlink(path_.c_str());
    if (image.exists) WriteFileBytes(path_, std::vector<uint8_t>(image.bytes.begin(), image.bytes.end()));
    InitFile("ZUB.ZUB");
    InitRecover("ZUB.ZUB");
  }
  // The answer keys to the question at start-up, then the question.
  void Offer(const std::vector<std::string>& answers) {
    Script(answers);
    OfferRecovery();
  }
  // A wait for a key as the menu's: the commit, and what follows it.
  void Commit() {
    FlushBuffer();
    RecoverAfterCommit();
    RecoverWaitForWriter();
  }
  // What Esc stores after the first `count` keys of the run, on the file as
  // it was before it (the module off: a plain editing run).
  std::string EscStoresAfter(const std::vector<uint8_t>& data, handle h, const std::vector<TimedKey>& keys,
                             size_t count) {
    CloseRecover();
    CloseFile();
    WriteFileBytes(file_, data);
    InitFile("ZUB.ZUB");
    MoveToHandle(h);
    ScheduleKeys(keys, count);
    Edit(h, document);
    FlushBuffer();
    Bytes stored = StoredText(h);
    return std::string(stored.begin(), stored.end());
  }
  bool FileThere() { return ::access(path_.c_str(), F_OK) == 0; }
  std::string FileText() {
    std::vector<uint8_t> bytes = ReadFileBytes(path_);
    RecoveryRecord r;
    if (!NewestRecoverySlot(std::string(bytes.begin(), bytes.end()), &r)) return "(none)";
    return r.text;
  }
  std::string path_;
};

TEST_F(RecoverTest, AKillAtAnyMomentOffersTheLastWrittenTextAndRecoveringStoresExactlyIt) {
  handle h = MakeTextItem(document, {"An old first line", "and a second one"});
  AddEntry("Notes", h);
  FlushBuffer();
  std::vector<uint8_t> base = ReadFileBytes(file_);
  std::mt19937 rng(35);
  std::vector<TimedKey> keys = RandomKeys(&rng, 260);
  StartRecording(path_);
  ScheduleKeys(keys, keys.size());
  Edit(h, document);
  RecoverWaitForWriter();
  Commit();  // stored: the file goes
  SysCallsReset();
  std::vector<FileEvent> events = file_events;
  EXPECT_FALSE(FileThere());
  ASSERT_GE(handed.size(), 4u) << "idle and 200-key writes expected";
  EXPECT_TRUE(events.back().kind == FileEvent::remove || events.back().kind == FileEvent::dir_sync);

  // A kill after every event, and in the middle of every write: the newest
  // whole slot is the last write that got into the file.
  uint32_t last_written = 0;
  for (size_t n = 0; n <= events.size(); n++) {
    for (size_t torn : {size_t{0}, size_t{7}, size_t{100}}) {
      if (torn && (n == events.size() || events[n].kind != FileEvent::write)) continue;
      Image f = KillAfter(events, n, torn);
      RecoveryRecord r;
      bool found = f.exists && NewestRecoverySlot(f.bytes, &r);
      if (!f.exists || last_written == 0) {
        EXPECT_FALSE(found) << "event " << n;
        continue;
      }
      ASSERT_TRUE(found) << "event " << n << " torn " << torn;
      EXPECT_EQ(r.sequence, last_written) << "event " << n << " torn " << torn;
      ASSERT_TRUE(handed.count(r.sequence));
      EXPECT_EQ(r.text, handed[r.sequence].text);
    }
    if (n < events.size() && events[n].kind == FileEvent::write) last_written = SlotSequence(events[n]);
  }

  // Recovering the state after each write's sync stores what Esc would
  // have stored then.
  int checked = 0;
  for (size_t n = 0; n < events.size(); n++) {
    if (events[n].kind != FileEvent::write) continue;
    uint32_t sequence = SlotSequence(events[n]);
    if (sequence % 3 != 1 && n + 2 < events.size()) continue;  // a sample, the last one included
    SCOPED_TRACE("write " + std::to_string(sequence));
    std::string expected = EscStoresAfter(base, h, keys, static_cast<size_t>(handed[sequence].keys_read));
    ASSERT_EQ(expected, handed[sequence].text);
    Reopen(base, KillAfter(events, n + 2));
    Offer({"r"});
    Commit();
    EXPECT_EQ(AsText(StoredText(h)), expected);
    EXPECT_FALSE(FileThere()) << "the recovery file stays after the commit";
    EXPECT_EQ(Problems(), "");
    checked++;
  }
  EXPECT_GE(checked, 2);
}

TEST_F(RecoverTest, APowerCutAtAnyMomentNeverOffersATornText) {
  handle h = MakeTextItem(document, {"first"});
  AddEntry("Notes", h);
  FlushBuffer();
  std::mt19937 rng(36);
  std::vector<TimedKey> keys = RandomKeys(&rng, 200);
  StartRecording(path_);
  ScheduleKeys(keys, keys.size());
  Edit(h, document);
  RecoverWaitForWriter();
  SysCallsReset();
  std::vector<FileEvent> events = file_events;
  ASSERT_GE(handed.size(), 3u);
  uint32_t synced = 0, written = 0;
  for (size_t n = 0; n <= events.size(); n++) {
    for (int variant = 0; variant < 12; variant++) {
      Image f = PowerCutAfter(events, n, &rng);
      RecoveryRecord r;
      if (!f.exists || !NewestRecoverySlot(f.bytes, &r)) {
        EXPECT_EQ(synced, 0u) << "a synced text is gone after event " << n;
        continue;
      }
      ASSERT_TRUE(handed.count(r.sequence)) << "event " << n;
      EXPECT_EQ(r.text, handed[r.sequence].text) << "a torn text offered after event " << n;
      EXPECT_GE(r.sequence, synced) << "event " << n;
      EXPECT_LE(r.sequence, written) << "event " << n;
    }
    if (n == events.size()) break;
    if (events[n].kind == FileEvent::write) written = SlotSequence(events[n]);
    // A text is durable once its slot and, for the first, the directory are synced.
    bool dir_done = false;
    for (size_t i = 0; i <= n; i++) dir_done = dir_done || events[i].kind == FileEvent::dir_sync;
    if (events[n].kind == FileEvent::sync && dir_done) synced = written;
    if (events[n].kind == FileEvent::dir_sync) synced = written;
  }
}

TEST_F(RecoverTest, ANewAddressCardIsMadeAgainAtItsPlaceWithItsName) {
  handle first = MakeTextItem(document, {"one"});
  AddEntry("First", first);
  handle last = MakeTextItem(document, {"two"});
  AddEntry("Last", last);
  FlushBuffer();
  std::vector<uint8_t> base = ReadFileBytes(file_);
  // The navigator's new line between the two, named, then the editor.
  MoveToHandle(first);
  menu_current = AddMenuEntry(menu_current, "Ann Card", null_handle, 0);
  StartRecording(path_);
  Script({"Ann", kEnter, "Main Street 1"});
  InputScheduleFeed(TickCount() + 40 + kRecoverIdleTicks, (kEnter + "more").c_str());
  InputScheduleFeed(TickCount() + 60 + kRecoverIdleTicks, kEsc.c_str());
  ConstructItem(address);
  RecoverWaitForWriter();
  SysCallsReset();
  std::vector<FileEvent> events = file_events;
  ASSERT_FALSE(handed.empty());
  size_t after_first_sync = 0;
  while (after_first_sync < events.size() && events[after_first_sync].kind != FileEvent::dir_sync) after_first_sync++;
  Reopen(base, KillAfter(events, after_first_sync + 1));
  EXPECT_EQ(ReadStoredMenu(this_menu).entries.size(), 2u);
  Offer({"r"});
  Commit();
  StoredMenu root_menu = ReadStoredMenu(this_menu);
  ASSERT_EQ(root_menu.entries.size(), 3u);
  EXPECT_EQ(root_menu.entries[0].name, "First");
  EXPECT_EQ(root_menu.entries[1].name, "Ann Card");
  EXPECT_EQ(root_menu.entries[2].name, "Last");
  handle made = root_menu.entries[1].h;
  EXPECT_EQ(AsText(StoredText(made)), handed.begin()->second.text);
  EXPECT_EQ(AsText(StoredText(made)), AsText(DocBytes(40, "Ann\nMain Street 1\n\n\n\n\n")));
  EXPECT_FALSE(FileThere());
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(TreeProblems(), "");
}

TEST_F(RecoverTest, TheFileGoesWhenTheTextIsStoredOrReverted) {
  handle h = MakeTextItem(document, {"kept"});
  AddEntry("Notes", h);
  // Typed, then idle: the file holds the text; Esc and the commit remove it.
  Script({"new "});
  InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, kEsc.c_str());
  Edit(h, document);
  RecoverWaitForWriter();
  EXPECT_TRUE(FileThere());
  EXPECT_EQ(FileText(), AsText(DocBytes(40, "new kept\n")));
  Commit();
  EXPECT_FALSE(FileThere());
  // Reverted: the file goes at once, the item stays as stored.
  Script({"more "});
  std::string revert = kF2;
  for (int i = 0; i < 9; i++) revert += kDown;  // the tools' last line: Revert
  InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, (revert + kEnter).c_str());
  InputScheduleFeed(TickCount() + 30 + kRecoverIdleTicks, "y");
  bool written = false;
  RecoverHandedHook = [](uint32_t, long, const std::string&) { RecoverWaitForWriter(); };
  Edit(h, document);
  written = RecoverWritesDone() > 0;
  RecoverWaitForWriter();
  EXPECT_TRUE(written);
  EXPECT_FALSE(FileThere());
  EXPECT_EQ(AsText(StoredText(h)), AsText(DocBytes(40, "new kept\n")));
}

TEST_F(RecoverTest, TwoHundredKeysWriteWithoutAPause) {
  handle h = MakeTextItem(document, {""});
  AddEntry("Notes", h);
  std::vector<std::string> chunks;
  for (int i = 0; i < 230; i++) chunks.push_back(i % 7 == 6 ? " " : "k");
  Script(chunks);  // a few ticks apart: never 2 seconds
  InputScheduleFeed(TickCount() + 4 * 231 + 4, kEsc.c_str());
  Edit(h, document);
  RecoverWaitForWriter();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed.begin()->second.keys_read, kRecoverKeys);
}

TEST_F(RecoverTest, AnIdleEditorWakesOnlyForTheOneWrite) {
  handle h = MakeTextItem(document, {"text"});
  AddEntry("Notes", h);
  InitEditor(h, document);
  // Unchanged: one wait from key to key, whatever the pause.
  InputScheduleFeed(TickCount() + 3, kRight.c_str());
  InputScheduleFeed(TickCount() + 3 + 10 * kTicksPerMinute, kLeft.c_str());
  InputScheduleFeed(TickCount() + 4 + 10 * kTicksPerMinute, "x");
  uint32_t waits = InputWaits();
  GetKey();
  uint32_t before = InputWaits();
  GetKey();
  EXPECT_EQ(InputWaits() - before, 1u);
  GetKey();
  (void)waits;
  // Changed (Modified): the wait after the last key ends once for the
  // write, then sleeps to the next key.
  Modified = yes;
  uint32_t now = TickCount();
  InputScheduleFeed(now + 2, "y");
  InputScheduleFeed(now + 2 + 10 * kTicksPerMinute, "z");
  RecoverGetKey(&EditDocLine);
  before = InputWaits();
  RecoverGetKey(&EditDocLine);
  EXPECT_EQ(InputWaits() - before, 2u);
  RecoverWaitForWriter();
  EXPECT_EQ(handed.size(), 1u);
  Modified = no;
  Finish({kEsc}, h);
}

TEST_F(RecoverTest, ShowDisplaysTheTextUnchangeableThenDiscardRemovesIt) {
  handle h = MakeTextItem(document, {"stored"});
  AddEntry("Notes", h);
  FlushBuffer();
  std::vector<uint8_t> base = ReadFileBytes(file_);
  Script({"recovered "});
  InputScheduleFeed(TickCount() + 60 + kRecoverIdleTicks, kEsc.c_str());
  StartRecording(path_);
  Edit(h, document);
  RecoverWaitForWriter();
  SysCallsReset();
  Image kept = KillAfter(file_events, file_events.size());
  Reopen(base, kept);
  StartRecordingScreens();
  // Show, type into it (nothing changes), Esc; then Discard.
  Offer({"s", "zzz", kEnter, kEsc, "d"});
  EXPECT_TRUE(WasShown("recovered stored"));
  EXPECT_FALSE(WasShown("zzz"));
  RecoverWaitForWriter();
  EXPECT_FALSE(FileThere());
  FlushBuffer();
  EXPECT_EQ(ReadFileBytes(file_), base);
}

// Recovery files that are not applied: each is named, left byte for byte,
// and no editing run of this start writes over it.
TEST_F(RecoverTest, ADamagedOrForeignFileIsNamedAndLeftAlone) {
  handle h = MakeTextItem(document, {"stored"});
  AddEntry("Notes", h);
  FlushBuffer();
  std::vector<uint8_t> base = ReadFileBytes(file_);
  RecoveryRecord mine = SampleRecord(1, "typed\n");
  mine.data_file = "ZUB.ZUB";
  mine.name = "Notes";
  mine.item = h;
  mine.type = document;
  std::string stored = AsText(StoredText(h));
  mine.stored_sum = Crc32(stored);
  mine.stored_length = static_cast<uint32_t>(stored.size());
  RecoveryRecord other_file = mine, changed = mine;
  other_file.data_file = "OTHER.ZUB";
  changed.stored_sum ^= 1;
  std::string damaged = EncodeRecoverySlot(mine);
  damaged[30] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"damaged", damaged, "it is damaged."},
      {"another file's", EncodeRecoverySlot(other_file), "it belongs to another data file."},
      {"of a changed item", EncodeRecoverySlot(changed), "the item has changed since it was edited."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(base, Image{true, c.bytes});
    StartRecordingScreens();
    Script({kEnter});
    OfferRecovery();
    EXPECT_TRUE(WasShown("ZUB.ZUB-recover is left alone:"));
    EXPECT_TRUE(WasShown(c.reason));
    StopRecordingScreens();
    MoveToHandle(h);
    Script({"more"});
    InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, kEsc.c_str());
    Edit(h, document);
    Commit();
    std::vector<uint8_t> now = ReadFileBytes(path_);
    EXPECT_EQ(std::string(now.begin(), now.end()), c.bytes);
  }
  // Its own, in order: offered.
  Reopen(base, Image{true, EncodeRecoverySlot(mine)});
  StartRecordingScreens();
  Offer({"d"});
  EXPECT_TRUE(WasShown("Unstored text of \"Notes\" was kept:"));
  RecoverWaitForWriter();
  EXPECT_FALSE(FileThere());
}

TEST_F(RecoverTest, ATextStoredAfterAllIsNotOfferedAgain) {
  handle h = MakeTextItem(document, {"stored"});
  AddEntry("Notes", h);
  FlushBuffer();
  std::vector<uint8_t> base = ReadFileBytes(file_);
  RecoveryRecord same = SampleRecord(1, "stored\n");
  same.data_file = "ZUB.ZUB";
  same.item = h;
  same.type = document;
  same.text = AsText(StoredText(h));
  Reopen(base, Image{true, EncodeRecoverySlot(same)});
  StartRecordingScreens();
  OfferRecovery();  // no question: nothing is asked
  EXPECT_FALSE(WasShown("Unstored text"));
  RecoverWaitForWriter();
  EXPECT_FALSE(FileThere());
}

}  // namespace

namespace {

// The end of the program (a hang-up) before the store could commit the
// text: it stays in the recovery file, and the error output says so, or
// says why it could not stay.
TEST_F(RecoverTest, TheEndBeforeTheCommitKeepsTheTextAndSaysWhere) {
  handle h = MakeTextItem(document, {"old"});
  AddEntry("Notes", h);
  FlushBuffer();
  Script({"new ", kEsc});
  Edit(h, document);  // stored in the buffers, not committed yet
  ASSERT_TRUE(B->Unsaved || B2->Unsaved || B3->Unsaved);
  ::testing::internal::CaptureStderr();
  RecoverBeforeTheEnd();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "ZUB1: the text of \"Notes\" was not stored; it is kept in " + path_ + "\n");
  EXPECT_EQ(FileText(), AsText(DocBytes(40, "new old\n")));

  // The disk refuses every write: the recovery file cannot take it either.
  ::unlink(path_.c_str());
  Script({"more ", kEsc});
  Edit(h, document);
  DosFaultsStart(fault_write, 1, ENOSPC, true);
  ::testing::internal::CaptureStderr();
  RecoverBeforeTheEnd();
  said = ::testing::internal::GetCapturedStderr();
  DosFaultsStop();
  EXPECT_EQ(said, "ZUB1: the text of \"Notes\" was not stored, and could not be kept in " + path_ +
                      ": No space left on device\n");
  CloseDiskUnchanged();
  InitFile("ZUB.ZUB");
}

// A text that reached the data file: the end removes the recovery file
// and says nothing.
TEST_F(RecoverTest, TheEndAfterTheCommitSaysNothing) {
  handle h = MakeTextItem(document, {"old"});
  AddEntry("Notes", h);
  Script({"new "});
  InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, kEsc.c_str());
  Edit(h, document);
  FlushBuffer();
  ::testing::internal::CaptureStderr();
  RecoverBeforeTheEnd();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(FileThere());
}

}  // namespace

namespace {

// A disk that takes `room` more bytes, then says it is full: a write is
// cut short there, as a real full disk cuts it.
long room = -1;  // -1: no limit
ssize_t FullDiskWrite(int fd, const void* from, size_t n) {
  if (room < 0) return ::write(fd, from, n);
  if (room == 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t take = std::min(n, static_cast<size_t>(room));
  ssize_t put = ::write(fd, from, take);
  if (put > 0) room -= put;
  return put;
}

// Writes that fail half-way on a full disk never touch the slot of the last
// write that went through: the text kept is that one, whole.
TEST_F(RecoverTest, WritesCutShortByAFullDiskKeepTheLastWholeText) {
  handle h = MakeTextItem(document, {"stored"});
  AddEntry("Notes", h);
  sys.write = FullDiskWrite;
  // After each write, the disk has room for 20 bytes more: the next slot
  // written is cut off there.
  RecoverHandedHook = [](uint32_t sequence, long keys_read, const std::string& text) {
    NoteHanded(sequence, keys_read, text);
    room = 20;
  };
  uint32_t at = TickCount();
  for (const char* words : {"first ", "second ", "third ", "fourth "}) {
    InputScheduleFeed(at += 3, words);
    at += kRecoverIdleTicks + 10;
  }
  InputScheduleFeed(at, kEsc.c_str());
  Edit(h, document);
  RecoverWaitForWriter();
  room = -1;
  SysCallsReset();
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(FileText(), handed[1].text);
  EXPECT_EQ(FileText(), AsText(DocBytes(40, "first stored\n")));
}

}  // namespace

namespace {

// A text stored as a large object (its last component goes on past the
// closing 0): once stored, its recovery file goes as a small one's does.
TEST_F(RecoverTest, ALargeStoredTextsFileGoesOnceItIsCommitted) {
  Lines lines(120, std::string(60, 'w'));
  handle h = MakeTextItem(document, lines);
  AddEntry("Long", h);
  Script({"more "});
  InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, kEsc.c_str());
  Edit(h, document);
  RecoverWaitForWriter();
  ASSERT_TRUE(FileThere());
  Commit();
  EXPECT_FALSE(FileThere());
}

}  // namespace

namespace {

// A pause in the middle of a form value: the text written is the one Esc
// stores from there (the value trimmed, the form's other values empty).
TEST_F(RecoverTest, APauseInsideAFormValueWritesWhatEscStores) {
  Script({"Ann Smith  "});
  InputScheduleFeed(TickCount() + 20 + kRecoverIdleTicks, kEsc.c_str());
  Edit(null_handle, address);
  RecoverWaitForWriter();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed.begin()->second.text, AsText(StoredText(LastHandle)));
  EXPECT_EQ(handed.begin()->second.text, AsText(DocBytes(40, "Ann Smith\n\n\n\n\n\n")));
}

}  // namespace

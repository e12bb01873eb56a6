// Tests of the journal: a change to the data file is all or nothing between
// two commits.  Representative changes (a new item, a long document stored,
// a sub-tree deleted) are run with the Nth write, extension or sync failing,
// for every N and every answer to the disk-full question; and the writes of
// a change are replayed as a power cut would leave them (prefixes, writes
// between two syncs reordered or lost or torn, the journal included).  After
// each, the file is byte for byte the committed one before or after.
#include "store/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_powercut.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Abort ends the program through Exit, which throws in these tests: what the
// change had allocated is left behind, as a real end of the program leaves
// it.  The leak checker is told not to count it.
struct AbortMayLeak {
  explicit AbortMayLeak(bool on) : on_(on) {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_disable();
#endif
  }
  ~AbortMayLeak() {
#if defined(__SANITIZE_ADDRESS__)
    if (on_) __lsan_enable();
#endif
  }
  bool on_;
};

// ---- a committed file to start from ---------------------------------------------

// Lines of text, `bytes` long in all.
std::string LongText(size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; n++) text += "line " + std::to_string(n) + " of a long document\n";
  text.resize(bytes);
  return text;
}

// A first entry of sub-menu `menu`, holding h, stored.
void AddEntry(handle menu, const char* name, handle h) {
  ChDir(menu);
  menu_current = AddMenuEntry(menu_root->next, name, null_handle, 0);
  SaveMenu(h);
  FreeMenuList();
}

const handle kRoot = {1, 0};

struct Base {
  std::vector<uint8_t> bytes;  // the committed file
  handle sub;                  // the sub-menu "Sub"
  std::vector<handle> sub_items;
};

Base BuildBase(const std::string& path) {
  Base base;
  unlink(path.c_str());
  InitDisk(path.c_str());
  mpointer root = NewMenu(null_handle);
  save_object(root);
  free_object(root);
  AddEntry(kRoot, "Note", MakeTextObject("a short note\n"));
  AddEntry(kRoot, "Long", MakeTextObject(LongText(12000)));
  mpointer sub = NewMenu(kRoot);
  base.sub = sub->h;
  save_object(sub);
  free_object(sub);
  for (int i = 0; i < 6; i++) {
    handle h = MakeTextObject(LongText(i == 3 ? 9000 : 300 + 100 * static_cast<size_t>(i)));
    base.sub_items.push_back(h);
    AddEntry(base.sub, ("Item " + std::to_string(i)).c_str(), h);
  }
  AddEntry(kRoot, "Sub", base.sub);
  CloseDisk();
  base.bytes = ReadFileBytes(path);
  return base;
}

// ---- the changes ----------------------------------------------------------------

struct Change {
  const char* name;
  std::function<void(const Base&)> run;  // on the open store; no flush
};

void DeleteSubTree(const Base& base) {
  ChDir(kRoot);
  menu_node* line = nullptr;
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item && SameHandle(p->h, base.sub)) line = p;
  ASSERT_NE(line, nullptr);
  for (handle h : base.sub_items) LargeDelete(open_object(h));
  LargeDelete(open_object(base.sub));
  menu_current = line;
  UpdateSaveMenu();
  DeleteMenuEntry(line);
  SaveMenu(null_handle);
  FreeMenuList();
}

const Change kChanges[] = {
    {"a new item", [](const Base&) { AddEntry(kRoot, "New", MakeTextObject("new text\n")); }},
    {"a long document stored", [](const Base&) { AddEntry(kRoot, "Doc", MakeTextObject(LongText(60000))); }},
    {"a sub-tree deleted", DeleteSubTree},
};

// Every test runs twice: with the three buffers writing blocks as they are
// evicted (ZUB1), and with the block image holding them to the commit
// (ZUB_UTIL).
class JournalTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    KeepBlocksInMemory = GetParam() ? yes : no;
    ResetTestServices();
    SysCallsReset();
    BlockSelfTestOn = yes;
    ChangeNotStored = no;
    path_ = ScratchFileName("journal");
    journal_ = JournalName(path_.c_str());
    unlink(journal_.c_str());
  }
  void TearDown() override {
    DosFaultsStop();
    SysCallsReset();
    FreeMenuList();
    if (Data >= 0) CloseDiskUnchanged();
    KeepBlocksInMemory = no;
    ChangeNotStored = no;
    unlink(path_.c_str());
    unlink(journal_.c_str());
  }
  // The file after the change, committed without any failure.
  std::vector<uint8_t> After(const Base& base, const Change& c) {
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    c.run(base);
    CloseDisk();
    return ReadFileBytes(path_);
  }
  bool JournalLeft() { return access(journal_.c_str(), F_OK) == 0; }
  // The files a recorded run starts from: the data file holding `bytes`,
  // no journal.
  std::map<std::string, FileImage> Start(const std::vector<uint8_t>& bytes) {
    return {{path_, FileImage{true, bytes}}, {journal_, FileImage{}}};
  }
  // The data file as the next open leaves it after a power cut after the
  // first `cut` of the recorded events: the files the cut leaves are put
  // in place, the store opens them (applying a journal) and closes.
  std::vector<uint8_t> OpenedAfterCut(const std::vector<Event>& recorded,
                                      const std::map<std::string, FileImage>& start, size_t cut,
                                      const std::string& directory, std::mt19937* rng) {
    events = recorded;
    std::map<std::string, FileImage> files = PowerCut(start, cut, directory, rng);
    unlink(journal_.c_str());
    WriteFileBytes(path_, files[path_].bytes);
    if (files[journal_].exists) WriteFileBytes(journal_, files[journal_].bytes);
    ResetTestServices();
    InitDisk(path_.c_str());
    CloseDisk();
    return ReadFileBytes(path_);
  }
  void CutTheSecondChange();
  std::string path_, journal_;
};

// ---- failures at every step -----------------------------------------------------

struct Answer {
  const char* name;
  int answer;        // what the question gets: 0 Retry, 1 Ignore, 2 Abort
  bool lasting;      // every call of the kind fails from the Nth on
};

// A failure that lasts (a dead disk) may keep the rollback itself from
// being written: the journal then stays, and the next open rolls back.
// A full disk (extensions failing for good) still takes the rollback, which
// only writes over blocks the file already has.
TEST_P(JournalTest, EveryFailedWriteOrSyncLeavesTheCommittedFile) {
  Base base = BuildBase(path_);
  for (const Change& c : kChanges) {
    std::vector<uint8_t> after = After(base, c);
    ASSERT_NE(after, base.bytes) << c.name;
    // How many writes, extensions and syncs the change and its commit make.
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    DosFaultsStart(fault_write, 0, 0);
    c.run(base);
    CloseDisk();
    long counts[3] = {DosFaultsSeen(fault_write), DosFaultsSeen(fault_extend), DosFaultsSeen(fault_sync)};
    DosFaultsStop();
    EXPECT_GT(counts[fault_sync], 0) << c.name;
    for (DosFaultKind kind : {fault_write, fault_extend, fault_sync}) {
      for (long n = 1; n <= counts[kind]; n++) {
        for (const Answer& a : {Answer{"Retry", 0, false}, Answer{"Ignore", 1, false},
                                Answer{"Abort", 2, false}, Answer{"Ignore, lasting", 1, true},
                                Answer{"Abort, lasting", 2, true}}) {
          SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(n) + " of kind " +
                       std::to_string(kind) + " fails, " + a.name);
          ResetTestServices();
          ChangeNotStored = no;
          WriteFileBytes(path_, base.bytes);
          InitDisk(path_.c_str());
          g_disk_full_answer = a.answer;
          DosFaultsStart(kind, n, kind == fault_extend ? ENOSPC : EIO, a.lasting);
          bool ended = false;
          AbortMayLeak not_counted(a.answer == 2);
          try {
            c.run(base);
            CloseDisk();
          } catch (const ExitCalled& e) {
            ended = true;
            EXPECT_EQ(e.status, 2);
            EXPECT_NE(e.message.find(path_), std::string::npos) << e.message;
            FreeMenuList();
          }
          bool failed = DosFaultHappened();
          DosFaultsStop();
          EXPECT_TRUE(failed);
          // Only the close's two syncs may fail unasked (the data file's,
          // after which the journal goes, and that of its removal): the
          // change is stored in the journal by then, and a journal kept
          // redoes it at the next open.
          bool asked = g_get_enum_calls > 0;
          bool at_the_close = kind == fault_sync && n >= counts[fault_sync] - 1;
          EXPECT_TRUE(asked || at_the_close);
          EXPECT_EQ(ended, asked && a.answer == 2);
          EXPECT_EQ(Data, -1);
          bool journal_left = JournalLeft();
          if (!a.lasting || kind == fault_extend) {
            EXPECT_FALSE(journal_left);
            if (a.answer == 1 && asked) {
              EXPECT_EQ(ChangeNotStored, yes);
            }
          }
          if (journal_left) {  // the next open rolls back
            InitDisk(path_.c_str());
            CloseDisk();
            EXPECT_FALSE(JournalLeft());
          }
          std::vector<uint8_t> now = ReadFileBytes(path_);
          const std::vector<uint8_t>& expected = a.answer == 0 || !asked ? after : base.bytes;
          // A dead disk that took the commit record but no write after it
          // cannot be rolled back: the next open redoes the whole change.
          bool redone = a.lasting && kind == fault_write && journal_left && now == after;
          ASSERT_TRUE(now == expected || redone) << "file of " << now.size() << " bytes, "
                                                 << ProblemsText(CheckDataFile(path_.c_str()));
        }
      }
    }
  }
}

// ---- power cuts -----------------------------------------------------------------

TEST_P(JournalTest, APowerCutAtAnyMomentLeavesTheFileBeforeOrAfter) {
  Base base = BuildBase(path_);
  std::string directory = path_.substr(0, path_.rfind('/'));
  std::mt19937 rng(22);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> after = After(base, c);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    StartRecording();
    fd_path[Data] = path_;
    c.run(base);
    CloseDisk();
    SysCallsReset();
    std::vector<Event> recorded = events;
    // The commit is complete with its last sync of a file (the data
    // file's after the seal, or the journal's strike-out); the close's
    // removal of the journal follows.
    size_t complete = recorded.size();
    while (complete > 0 && !(recorded[complete - 1].kind == Event::sync &&
                             recorded[complete - 1].path != directory))
      complete--;
    ASSERT_GT(complete, 0u);
    std::map<std::string, FileImage> start = Start(base.bytes);
    for (size_t cut = 0; cut <= recorded.size(); cut++) {
      for (int variant = 0; variant < 6; variant++) {
        std::vector<uint8_t> now = OpenedAfterCut(recorded, start, cut, directory, &rng);
        bool before_change = now == base.bytes, after_change = now == after;
        ASSERT_TRUE(before_change || after_change)
            << "cut after " << cut << " of " << recorded.size() << " events, variant " << variant
            << ": " << ProblemsText(CheckDataFile(path_.c_str()));
        if (cut >= complete) {
          ASSERT_TRUE(after_change) << "cut after " << cut;
        }
        ASSERT_FALSE(JournalLeft());
        ASSERT_TRUE(g_reports.empty()) << ReportsText();
      }
    }
  }
}

// Power cut while the second change of a run is written: the first one's
// journal region (its seal) is what keeps it while its head may still be
// the one on disk, so the second change's records must not reach it first.
// With a journal limit of one byte every change is too big for a commit
// record and every commit is a checkpoint: that way is cut through too.
TEST_P(JournalTest, APowerCutDuringTheSecondChangeOfARunKeepsTheFirst) {
  for (long limit : {JournalCheckpointBytes, 1L}) {
    SCOPED_TRACE("journal limit " + std::to_string(limit));
    long kept_limit = JournalCheckpointBytes;
    JournalCheckpointBytes = limit;
    CutTheSecondChange();
    JournalCheckpointBytes = kept_limit;
  }
}

void JournalTest::CutTheSecondChange() {
  Base base = BuildBase(path_);
  std::string directory = path_.substr(0, path_.rfind('/'));
  std::mt19937 rng(23);
  const Change& first = kChanges[0];
  WriteFileBytes(path_, base.bytes);
  InitDisk(path_.c_str());
  first.run(base);
  CloseDisk();
  std::vector<uint8_t> after_first = ReadFileBytes(path_);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    first.run(base);
    FlushBuffer();
    c.run(base);
    CloseDisk();
    std::vector<uint8_t> after_both = ReadFileBytes(path_);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    StartRecording();
    fd_path[Data] = path_;
    first.run(base);
    FlushBuffer();
    size_t first_done = events.size();
    c.run(base);
    CloseDisk();
    SysCallsReset();
    std::vector<Event> recorded = events;
    std::map<std::string, FileImage> start = Start(base.bytes);
    for (size_t cut = first_done; cut <= recorded.size(); cut++) {
      for (int variant = 0; variant < 6; variant++) {
        std::vector<uint8_t> now = OpenedAfterCut(recorded, start, cut, directory, &rng);
        ASSERT_TRUE(now == after_first || now == after_both)
            << "cut after " << cut << " of " << recorded.size() << " events, variant " << variant
            << (now == base.bytes ? ": the first change was lost" : "") << ": "
            << ProblemsText(CheckDataFile(path_.c_str()));
        ASSERT_FALSE(JournalLeft());
      }
    }
  }
}

// A write that fails after the commit point, answered with Ignore: the
// change is rolled back while a power cut may come at any moment of it.
// Every cut opens as before or after, never as half of each.
TEST_P(JournalTest, APowerCutWhileAFailedChangeIsRolledBackLeavesBeforeOrAfter) {
  Base base = BuildBase(path_);
  std::string directory = path_.substr(0, path_.rfind('/'));
  std::mt19937 rng(25);
  for (const Change& c : kChanges) {
    std::vector<uint8_t> after = After(base, c);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    DosFaultsStart(fault_write, 0, 0);
    c.run(base);
    CloseDisk();
    long writes = DosFaultsSeen(fault_write);
    DosFaultsStop();
    for (long n = 1; n <= writes; n++) {
      SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(n) + " fails, Ignore");
      ResetTestServices();
      ChangeNotStored = no;
      WriteFileBytes(path_, base.bytes);
      InitDisk(path_.c_str());
      g_disk_full_answer = 1;
      StartRecording();
      fd_path[Data] = path_;
      DosFaultsStart(fault_write, n, EIO);
      c.run(base);
      CloseDisk();
      DosFaultsStop();
      SysCallsReset();
      std::vector<Event> recorded = events;
      std::map<std::string, FileImage> start = Start(base.bytes);
      for (size_t cut = 0; cut <= recorded.size(); cut++) {
        for (int variant = 0; variant < 3; variant++) {
          std::vector<uint8_t> now = OpenedAfterCut(recorded, start, cut, directory, &rng);
          ASSERT_TRUE(now == base.bytes || now == after)
              << "cut after " << cut << " of " << recorded.size() << " events, variant " << variant
              << ": " << ProblemsText(CheckDataFile(path_.c_str()));
        }
      }
    }
  }
}

// A program that ends without closing the file (Exit, a hang-up) commits
// the change and leaves no journal behind: the file is durable as it is.
TEST_P(JournalTest, AtTheEndTheChangeIsCommittedAndTheJournalGoes) {
  Base base = BuildBase(path_);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> after = After(base, c);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    c.run(base);
    FlushOrAbortAtTheEnd();
    EXPECT_FALSE(JournalLeft());
    EXPECT_TRUE(ReadFileBytes(path_) == after);
    CloseDisk();
  }
}

// A data file whose bytes were still only in memory when the change began
// (just copied from a backup, just installed): a power cut may lose them,
// but once the change has begun writing, every cut leaves the file before
// or after the change, never a file the journal cannot restore.
TEST_P(JournalTest, APowerCutOnAFileNotYetOnDiskLeavesItBeforeOrAfter) {
  Base base = BuildBase(path_);
  std::string directory = path_.substr(0, path_.rfind('/'));
  std::mt19937 rng(24);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> after = After(base, c);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    StartRecording();
    fd_path[Data] = path_;
    c.run(base);
    CloseDisk();
    SysCallsReset();
    // The copy's own write, not yet synced, comes first.
    std::vector<Event> recorded = {{Event::write, path_, 0, base.bytes}};
    recorded.insert(recorded.end(), events.begin(), events.end());
    size_t first_sync = 0;
    while (first_sync < recorded.size() && recorded[first_sync].kind != Event::sync) first_sync++;
    ASSERT_LT(first_sync, recorded.size());
    EXPECT_EQ(recorded[first_sync].path, path_) << "the data file is synced first";
    std::map<std::string, FileImage> start = Start({});
    for (size_t cut = first_sync + 1; cut <= recorded.size(); cut++) {
      for (int variant = 0; variant < 6; variant++) {
        std::vector<uint8_t> now = OpenedAfterCut(recorded, start, cut, directory, &rng);
        ASSERT_TRUE(now == base.bytes || now == after)
            << "cut after " << cut << " of " << recorded.size() << " events, variant " << variant
            << ": " << ProblemsText(CheckDataFile(path_.c_str()));
      }
    }
  }
}

// A sync that fails and loses what it covered (the system drops the pages
// it could not write; the next sync succeeds): a Retry writes them again
// before syncing, so at every moment the disk holds a journal that
// restores what the data file holds, and the change ends stored (Retry) or
// rolled back (Ignore).  Each data-file write is a moment a power cut may
// come: the files as they then are must open as before or after.
std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> moments;  // data, journal
std::string moment_data, moment_journal;
ssize_t WriteAfterAMoment(int fd, const void* buf, size_t n) {
  if (fd == Data) moments.push_back({ReadFileBytes(moment_data), ReadFileBytes(moment_journal)});
  return ::write(fd, buf, n);
}

TEST_P(JournalTest, ASyncThatFailsWithItsWritesLostIsNeverBelieved) {
  Base base = BuildBase(path_);
  moment_data = path_;
  moment_journal = journal_;
  for (const Change& c : kChanges) {
    std::vector<uint8_t> after = After(base, c);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    DosFaultsStart(fault_write, 0, 0);
    c.run(base);
    CloseDisk();
    long syncs = DosFaultsSeen(fault_sync);
    DosFaultsStop();
    for (long n = 1; n <= syncs; n++) {
      for (int answer : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + ", sync " + std::to_string(n) + " fails, writes lost, " +
                     (answer == 0 ? "Retry" : "Ignore"));
        ResetTestServices();
        ChangeNotStored = no;
        WriteFileBytes(path_, base.bytes);
        InitDisk(path_.c_str());
        g_disk_full_answer = answer;
        moments.clear();
        sys.write = WriteAfterAMoment;
        DosFaultsStart(fault_sync, n, EIO);
        DosFaultsLoseWrites();
        c.run(base);
        CloseDisk();
        DosFaultsStop();
        SysCallsReset();
        bool asked = g_get_enum_calls > 0;
        EXPECT_TRUE(asked || n >= syncs - 1) << "only the close's syncs go unasked";
        std::vector<uint8_t> now = ReadFileBytes(path_);
        EXPECT_TRUE(now == (answer == 0 || !asked ? after : base.bytes))
            << ProblemsText(CheckDataFile(path_.c_str()));
        for (size_t m = 0; m < moments.size(); m++) {
          WriteFileBytes(path_, moments[m].first);
          unlink(journal_.c_str());
          if (!moments[m].second.empty()) WriteFileBytes(journal_, moments[m].second);
          ResetTestServices();
          InitDisk(path_.c_str());
          CloseDisk();
          now = ReadFileBytes(path_);
          ASSERT_TRUE(now == base.bytes || now == after)
              << "cut before data write " << m << ": " << ProblemsText(CheckDataFile(path_.c_str()));
        }
      }
    }
  }
}

// A file that has lost committed blocks (shorter than the journal's
// committed length): what the journal holds is written back; where it does
// not hold a missing block, the rollback is refused with a message naming
// the file, and neither the file nor the journal is touched.
TEST_P(JournalTest, ARollBackThatCannotRestoreTheFileIsRefused) {
  Base base = BuildBase(path_);
  uint16_t blocks = static_cast<uint16_t>(base.bytes.size() / kBlockSize);
  struct Case {
    const char* name;
    uint16_t protected_blocks;  // blocks 0..n-1 in the journal
    size_t left;                // bytes the file kept
    bool refused;
  };
  for (const Case& c : {Case{"every block held", blocks, 0, false},
                        Case{"the lost tail held", blocks, kBlockSize, false},
                        Case{"only block 0 held", 1, 0, true}}) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    std::vector<uint16_t> nums;
    for (uint16_t b = 0; b < c.protected_blocks; b++) nums.push_back(b);
    ASSERT_TRUE(JournalProtect(nums.data(), static_cast<int>(nums.size())));
    std::vector<uint8_t> journal = ReadFileBytes(journal_);
    CloseDiskUnchanged();
    std::vector<uint8_t> cut(base.bytes.begin(), base.bytes.begin() + static_cast<long>(c.left));
    WriteFileBytes(path_, cut);
    WriteFileBytes(journal_, journal);
    ResetTestServices();
    bool refused = false;
    try {
      InitDisk(path_.c_str());
      CloseDisk();
    } catch (const ExitCalled& e) {
      refused = true;
      EXPECT_EQ(e.status, 1);
      EXPECT_NE(e.message.find(path_), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("cannot be rolled back"), std::string::npos) << e.message;
    }
    EXPECT_EQ(refused, c.refused);
    if (refused) {
      EXPECT_EQ(ReadFileBytes(path_), cut) << "nothing written";
      EXPECT_EQ(ReadFileBytes(journal_), journal) << "the journal kept";
    } else {
      EXPECT_EQ(ReadFileBytes(path_), base.bytes);
      EXPECT_FALSE(JournalLeft());
    }
  }
}

// A hang-up on a full disk: no one can answer the question, so a failed
// write is not retried; the change is rolled back before the program ends
// (no journal, no partly written file), and its last message says so,
// with what was kept of the user's work.
TEST_P(JournalTest, WithNoOneToAskAFailedWriteRollsBackAndEnds) {
  Base base = BuildBase(path_);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    ResetTestServices();
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    NoOneToAsk = [] { return true; };
    KeepWhatWasNotStored = [] { return "The text is kept in SOMEWHERE"; };
    DosFaultsStart(fault_extend, 1, ENOSPC, true);
    AbortMayLeak not_counted(true);
    std::string message;
    try {
      c.run(base);
      CloseDisk();
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 2);
      message = e.message;
      FreeMenuList();
    }
    DosFaultsStop();
    NoOneToAsk = nullptr;
    KeepWhatWasNotStored = nullptr;
    EXPECT_EQ(g_get_enum_calls, 0) << "no question asked";
    EXPECT_NE(message.find("The change was not stored: " + path_), std::string::npos) << message;
    EXPECT_NE(message.find("The text is kept in SOMEWHERE"), std::string::npos) << message;
    EXPECT_EQ(Data, -1);
    EXPECT_FALSE(JournalLeft());
    EXPECT_EQ(ReadFileBytes(path_), base.bytes);
  }
}

// ---- opening and waiting ------------------------------------------------------------

TEST_P(JournalTest, AWaitWithNothingChangedWritesAndSyncsNothing) {
  BuildBase(path_);
  InitDisk(path_.c_str());
  ReadBlock(0);
  DosFaultsStart(fault_write, 0, 0);
  FlushBuffer();
  FlushBuffer();
  EXPECT_EQ(DosFaultsSeen(fault_write), 0);
  EXPECT_EQ(DosFaultsSeen(fault_sync), 0);
  CloseDisk();
  EXPECT_EQ(DosFaultsSeen(fault_write), 0);
  EXPECT_EQ(DosFaultsSeen(fault_sync), 0);
}

// The close syncs the data file where the last commit left it only in
// the journal (a commit record), and not again where that commit made it
// durable itself (a checkpoint: here every commit is one) and nothing was
// written since.
TEST_P(JournalTest, TheCloseSyncsTheDataFileOnlyWhereTheLastCommitDidNot) {
  Base base = BuildBase(path_);
  struct {
    const char* how;
    long journal_limit;
    long syncs_at_the_close;
  } cases[] = {{"by a commit record", JournalCheckpointBytes, 1}, {"by a checkpoint", 1, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    long kept_limit = JournalCheckpointBytes;
    JournalCheckpointBytes = k.journal_limit;
    WriteFileBytes(path_, base.bytes);
    InitDisk(path_.c_str());
    kChanges[0].run(base);
    FlushBuffer();
    DosFaultsStart(fault_sync, 0, 0);
    CloseDisk();
    long syncs = DosFaultsSeen(fault_sync);
    DosFaultsStop();
    JournalCheckpointBytes = kept_limit;
    EXPECT_EQ(syncs, k.syncs_at_the_close + 1) << "the data file's, and the directory's after the journal goes";
    EXPECT_FALSE(JournalLeft());
  }
}

// A journal whose head never reached the disk whole protects nothing (no
// block was written over before its sync): it is removed, the file kept.
TEST_P(JournalTest, AJournalWithoutASoundHeadIsRemovedAndTheFileKept) {
  Base base = BuildBase(path_);
  for (std::vector<uint8_t> journal : {std::vector<uint8_t>{}, std::vector<uint8_t>(20, 'Z'),
                                       std::vector<uint8_t>(4200, 0)}) {
    WriteFileBytes(journal_, journal);
    InitDisk(path_.c_str());
    CloseDisk();
    EXPECT_EQ(ReadFileBytes(path_), base.bytes);
    EXPECT_FALSE(JournalLeft());
  }
}

// A creation cut short leaves a 0-byte file: it is set up as a new file,
// its root made, without a report.
TEST_P(JournalTest, AnEmptyDataFileIsSetUpAsANewOne) {
  WriteFileBytes(path_, {});
  EXPECT_EQ(InitFile(path_.c_str()), yes);
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
  EXPECT_TRUE(object_exists(kRoot));
  CloseFile();
  EXPECT_EQ(ReadFileBytes(path_).size(), kBlockSize);
  EXPECT_TRUE(CheckDataFile(path_.c_str()).empty());
}

// Closing without committing (a utility run that failed) leaves the file as
// at the last commit, whatever the buffers held or the disk was given.
TEST_P(JournalTest, CloseDiskUnchangedLeavesTheCommittedFile) {
  Base base = BuildBase(path_);
  InitDisk(path_.c_str());
  AddEntry(kRoot, "Doc", MakeTextObject(LongText(30000)));  // evictions wrote blocks
  CloseDiskUnchanged();
  EXPECT_EQ(ReadFileBytes(path_), base.bytes);
  EXPECT_FALSE(JournalLeft());
}

}  // namespace

namespace {

// A new file whose first change the disk will not take: Ignore leaves it
// empty, and the store as for a new file again, its root made anew; once
// the disk takes writes again the file is a sound new one.
TEST_P(JournalTest, ANewFileWhoseFirstChangeIsNotStoredStartsAgainAsNew) {
  unlink(path_.c_str());
  ASSERT_EQ(InitFile(path_.c_str()), yes);
  g_disk_full_answer = 1;
  DosFaultsStart(fault_extend, 1, ENOSPC, true);
  FlushBuffer();
  DosFaultsStop();
  EXPECT_EQ(ChangeNotStored, yes);
  EXPECT_EQ(ReadFileBytes(path_).size(), 0u);
  EnterAfterRollBack(this_menu);
  EXPECT_TRUE(object_exists(kRoot));
  EXPECT_TRUE(SameHandle(this_menu, kRoot));
  CloseFile();
  EXPECT_TRUE(g_reports.empty()) << ReportsText();
  EXPECT_EQ(ReadFileBytes(path_).size(), kBlockSize);
  EXPECT_TRUE(CheckDataFile(path_.c_str()).empty());
}

// The image changes how often the file is written, never what it holds
// after a commit.
TEST_P(JournalTest, TheBlockImageCommitsTheSameBytes) {
  if (!GetParam()) GTEST_SKIP() << "compares both ways itself";
  Base base = BuildBase(path_);
  for (const Change& c : kChanges) {
    KeepBlocksInMemory = no;
    std::vector<uint8_t> written_as_evicted = After(base, c);
    KeepBlocksInMemory = yes;
    EXPECT_TRUE(After(base, c) == written_as_evicted) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockImage, JournalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "KeptInMemory" : "WrittenAsEvicted";
                         });

}  // namespace

// Tests of the history of changes: a random walk of changes, each undone
// and redone with the file's bytes compared to the states before and after;
// the limits; refusals when the file was changed beside the history; a
// crash at every write of an undo; the history taken up after a restart.
#include "store/undo.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

const handle kRoot = {1, 0};

std::string Text(size_t bytes, int seed) {
  std::string text;
  for (int n = 0; text.size() < bytes; n++) text += "line " + std::to_string(n + seed) + " of a note\n";
  text.resize(bytes);
  return text;
}

// The entries of the root: their handles, in order.
std::vector<handle> RootItems() {
  std::vector<handle> items;
  ChDir(kRoot);
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item) items.push_back(p->h);
  FreeMenuList();
  return items;
}

void AddEntry(const char* name, handle h) {
  ChDir(kRoot);
  menu_current = AddMenuEntry(menu_root->next, name, null_handle, 0);
  SaveMenu(h);
  FreeMenuList();
}

void DeleteEntry(size_t k) {
  ChDir(kRoot);
  size_t seen = 0;
  for (menu_node* p = menu_root; p; p = p->next) {
    if (p->status != line_item || seen++ != k) continue;
    LargeDelete(open_object(p->h));
    menu_current = p;
    UpdateSaveMenu();
    DeleteMenuEntry(p);
    SaveMenu(null_handle);
    break;
  }
  FreeMenuList();
}

void RewriteText(handle h, const std::string& text) {
  mpointer m = open_object(h);
  LargeObject* L = LargeRewrite(m, static_cast<unsigned>(text.size()) + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  LargeWrite(L, text.data(), static_cast<unsigned>(text.size()));
  LargePutc(0, L);
  LargeClose(L);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    SysCallsReset();
    BlockSelfTestOn = yes;
    UndoWanted = true;
    UndoMostBytes = kUndoMostBytes;
    path_ = ScratchFileName("undo");
    Remove();
  }
  void TearDown() override {
    SysCallsReset();
    FreeMenuList();
    UndoClose();
    if (Data >= 0) CloseDiskUnchanged();
    UndoWanted = false;
    UndoMostBytes = kUndoMostBytes;
    Remove();
  }
  void Remove() {
    unlink(path_.c_str());
    unlink(UndoFileName(path_.c_str()).c_str());
    unlink(JournalName(path_.c_str()).c_str());
  }
  // A file with a root and a few notes, open with its history.
  void Build() {
    bool created = InitDisk(path_.c_str());
    mpointer root = NewMenu(null_handle);
    save_object(root);
    free_object(root);
    FlushBuffer();
    for (int i = 0; i < 4; i++) {
      AddEntry(("Note " + std::to_string(i)).c_str(), MakeTextObject(Text(200 + 3000 * i, i)));
      FlushBuffer();
    }
    UndoInit(path_.c_str(), created);
  }
  void Reopen() {
    UndoClose();
    CloseDisk();
    bool created = InitDisk(path_.c_str());
    UndoInit(path_.c_str(), created);
  }
  // The change committed as a wait for a key commits it; the file after.
  std::vector<uint8_t> Commit(const char* label) {
    UndoNoteChange(label, UndoPlace{kRoot, 3});
    FlushBuffer();
    return ReadFileBytes(path_);
  }
  void ExpectSound() { EXPECT_EQ(ProblemsText(CheckOpenStore()), ""); }
  std::string path_;
};

// One random change of the walk.
void RandomChange(std::mt19937* rng, int step) {
  std::vector<handle> items = RootItems();
  int kind = static_cast<int>((*rng)() % 4);
  if (items.size() < 2) kind = 0;
  if (kind == 0) {
    size_t size = (*rng)() % 3 == 0 ? 20000 + (*rng)() % 40000 : 10 + (*rng)() % 900;
    AddEntry(("Step " + std::to_string(step)).c_str(), MakeTextObject(Text(size, step)));
  } else if (kind == 1) {
    DeleteEntry((*rng)() % items.size());
  } else {
    RewriteText(items[(*rng)() % items.size()], Text(kind == 2 ? 50 : 9000 + (*rng)() % 9000, step));
  }
}

TEST_F(UndoTest, EveryChangeOfARandomWalkIsUndoneAndRedoneByteForByte) {
  Build();
  std::mt19937 rng(1234);
  std::vector<std::vector<uint8_t>> states = {ReadFileBytes(path_)};
  for (int step = 0; step < 40; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    RandomChange(&rng, step);
    std::vector<uint8_t> after = Commit("a step");
    ASSERT_NE(after, states.back());
    ASSERT_EQ(UndoLast(), undo_done) << UndoMessage();
    EXPECT_EQ(ReadFileBytes(path_), states.back());
    ExpectSound();
    ASSERT_EQ(RedoNext(), undo_done) << UndoMessage();
    EXPECT_EQ(ReadFileBytes(path_), after);
    ExpectSound();
    states.push_back(after);
  }
  // All the way back, after a restart, and forward again.
  Reopen();
  EXPECT_EQ(UndoCount(), 40);
  for (int k = 39; k >= 0; k--) {
    ASSERT_EQ(UndoLast(), undo_done) << k << ": " << UndoMessage();
    ASSERT_EQ(ReadFileBytes(path_), states[k]) << k;
  }
  EXPECT_EQ(UndoLast(), undo_none);
  Reopen();
  EXPECT_EQ(RedoCount(), 40);
  for (int k = 1; k <= 40; k++) {
    ASSERT_EQ(RedoNext(), undo_done) << k << ": " << UndoMessage();
    ASSERT_EQ(ReadFileBytes(path_), states[k]) << k;
  }
  EXPECT_EQ(RedoNext(), undo_none);
  ExpectSound();
}

TEST_F(UndoTest, TheLabelAndPlaceComeBackWithTheUndo) {
  Build();
  AddEntry("Box", MakeTextObject("x\n"));
  UndoNoteChange("delete of Box", UndoPlace{handle{3, 2}, 7});
  FlushBuffer();
  Reopen();
  ASSERT_EQ(UndoLast(), undo_done);
  EXPECT_STREQ(UndoLabel(), "delete of Box");
  EXPECT_EQ(UndoWhere().menu.block, 2);
  EXPECT_EQ(UndoWhere().menu.ob, 3);
  EXPECT_EQ(UndoWhere().line, 7);
  // Nothing noted: the commit is a "change".
  AddEntry("Other", MakeTextObject("y\n"));
  FlushBuffer();
  ASSERT_EQ(UndoLast(), undo_done);
  EXPECT_STREQ(UndoLabel(), "change");
}

TEST_F(UndoTest, ANewChangeAfterAnUndoDropsWhatCouldBeRedone) {
  Build();
  std::vector<uint8_t> before = ReadFileBytes(path_);
  AddEntry("One", MakeTextObject("1\n"));
  Commit("one");
  AddEntry("Two", MakeTextObject("2\n"));
  Commit("two");
  ASSERT_EQ(UndoLast(), undo_done);
  ASSERT_EQ(UndoLast(), undo_done);
  EXPECT_EQ(RedoCount(), 2);
  AddEntry("Three", MakeTextObject("3\n"));
  std::vector<uint8_t> three = Commit("three");
  EXPECT_EQ(RedoCount(), 0);
  EXPECT_EQ(RedoNext(), undo_none);
  Reopen();  // the dropped entries are gone from the file too
  EXPECT_EQ(RedoCount(), 0);
  EXPECT_EQ(UndoCount(), 1);
  ASSERT_EQ(UndoLast(), undo_done);
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(UndoTest, TheLastFiftyChangesAreKept) {
  Build();
  std::vector<std::vector<uint8_t>> states = {ReadFileBytes(path_)};
  for (int i = 0; i < kUndoMostChanges + 12; i++) {
    RewriteText(RootItems()[0], Text(100 + static_cast<size_t>(i), i));
    states.push_back(Commit("rewrite"));
  }
  EXPECT_EQ(UndoCount(), kUndoMostChanges);
  Reopen();
  EXPECT_EQ(UndoCount(), kUndoMostChanges);
  for (int k = 0; k < kUndoMostChanges; k++) ASSERT_EQ(UndoLast(), undo_done) << k;
  EXPECT_EQ(UndoLast(), undo_none);
  EXPECT_EQ(ReadFileBytes(path_), states[12]);
  EXPECT_LE(ReadFileBytes(UndoFileName(path_.c_str())).size(), size_t{8} << 20);
}

TEST_F(UndoTest, TheHistoryKeepsWithinItsBytesAndTooLargeAChangeEmptiesIt) {
  Build();
  UndoMostBytes = 200 * 1024;
  for (int i = 0; i < 12; i++) {
    RewriteText(RootItems()[0], Text(20000 + static_cast<size_t>(i), i));  // some 50 KB an entry
    Commit("rewrite");
    EXPECT_FALSE(UndoChangeTooLarge);
  }
  EXPECT_GT(UndoCount(), 1);
  EXPECT_LT(UndoCount(), 5);
  EXPECT_LE(ReadFileBytes(UndoFileName(path_.c_str())).size(), size_t{200 * 1024});
  for (int i = 0; i < 6; i++) AddEntry("Huge", MakeTextObject(Text(55000, i)));  // 330 KB
  Commit("import of huge");
  EXPECT_TRUE(UndoChangeTooLarge);
  UndoChangeTooLarge = false;
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(UndoLast(), undo_none);
}

TEST_F(UndoTest, AFileChangedBesideTheHistoryRefusesTheUndoAndStaysAsItIs) {
  Build();
  std::vector<uint8_t> before = ReadFileBytes(path_);
  RewriteText(RootItems()[1], Text(5000, 77));
  std::vector<uint8_t> after = Commit("rewrite");
  UndoClose();
  CloseDisk();
  // Another program changed a block the change wrote.
  std::vector<uint8_t> restored = after;
  size_t changed = 0;
  while (changed < before.size() && before[changed] == after[changed]) changed++;
  ASSERT_LT(changed, before.size());
  restored[changed] ^= 0x55;
  WriteFileBytes(path_, restored);
  InitDisk(path_.c_str());
  UndoInit(path_.c_str(), false);
  EXPECT_EQ(UndoLast(), undo_refused);
  EXPECT_NE(std::string(UndoMessage()).find("was changed since"), std::string::npos) << UndoMessage();
  EXPECT_NE(std::string(UndoMessage()).find(path_), std::string::npos) << UndoMessage();
  EXPECT_EQ(ReadFileBytes(path_), restored);
  EXPECT_EQ(UndoCount(), 1);  // refused, not forgotten
}

TEST_F(UndoTest, AProgramWithoutTheHistoryStartsANewOne) {
  Build();
  AddEntry("One", MakeTextObject("1\n"));
  Commit("one");
  UndoClose();
  CloseDisk();
  ASSERT_TRUE(DosExists(UndoFileName(path_.c_str()).c_str()));
  UndoWanted = false;  // as ZUB_UTIL
  InitDisk(path_.c_str());
  AddEntry("Two", MakeTextObject("2\n"));
  CloseDisk();
  EXPECT_FALSE(DosExists(UndoFileName(path_.c_str()).c_str()));
  UndoWanted = true;
  InitDisk(path_.c_str());
  UndoInit(path_.c_str(), false);
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(UndoTest, ADamagedHistoryIsNeverApplied) {
  Build();
  RewriteText(RootItems()[1], Text(5000, 5));
  std::vector<uint8_t> after = Commit("rewrite");
  UndoClose();
  std::string undo = UndoFileName(path_.c_str());
  std::vector<uint8_t> bytes = ReadFileBytes(undo);
  bytes[bytes.size() - 300] ^= 1;  // inside an image
  WriteFileBytes(undo, bytes);
  UndoInit(path_.c_str(), false);
  EXPECT_EQ(UndoLast(), undo_refused);
  EXPECT_NE(std::string(UndoMessage()).find("damaged"), std::string::npos) << UndoMessage();
  EXPECT_EQ(ReadFileBytes(path_), after);
  // A foreign file beside the data file is no history.
  UndoClose();
  WriteFileBytes(undo, std::vector<uint8_t>(5000, 'x'));
  UndoInit(path_.c_str(), false);
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(UndoLast(), undo_none);
}

// The history failing to take an entry loses only the history: the change
// is stored, and no entry that could be applied wrongly stays.
TEST_F(UndoTest, AFailedWriteOfTheHistoryEmptiesItAndTheChangeIsStored) {
  Build();
  RewriteText(RootItems()[0], Text(700, 1));
  Commit("first");
  ASSERT_EQ(UndoCount(), 1);
  // How many writes the next commit makes: its entry and the head are last.
  std::vector<uint8_t> committed = ReadFileBytes(path_);
  std::vector<uint8_t> history = ReadFileBytes(UndoFileName(path_.c_str()));
  UndoClose();
  CloseDisk();
  for (bool fail : {false, true}) {
    WriteFileBytes(path_, committed);
    WriteFileBytes(UndoFileName(path_.c_str()), history);
    InitDisk(path_.c_str());
    UndoInit(path_.c_str(), false);
    RewriteText(RootItems()[1], Text(900, 2));
    UndoNoteChange("second", UndoPlace{});
    DosFaultsStart(fault_write, 0, 0);
    static long writes = 0;
    if (fail) DosFaultsStart(fault_write, writes - 1, ENOSPC);  // the entry's write
    FlushBuffer();
    if (!fail) writes = DosFaultsSeen(fault_write);
    EXPECT_EQ(DosFaultHappened(), fail);
    DosFaultsStop();
    EXPECT_FALSE(ChangeNotStored);
    if (fail) {
      EXPECT_EQ(UndoCount(), 0);
      EXPECT_EQ(UndoLast(), undo_none);
      Reopen();
      EXPECT_EQ(UndoCount(), 0);
      EXPECT_EQ(ProblemsText(CheckOpenStore()), "");
    } else {
      EXPECT_EQ(UndoCount(), 2);
    }
    UndoClose();
    CloseDisk();
  }
}

// An undo whose Nth write to the data file fails, for every N: it ends
// undo_failed with the reason, and the file is byte for byte as before it,
// then and after a reopen (the journal has taken back what it wrote).
TEST_F(UndoTest, AnUndoWhoseWriteFailsLeavesTheFileAsItWas) {
  Build();
  RewriteText(RootItems()[1], Text(9000, 5));
  std::vector<uint8_t> committed = Commit("rewrite");
  std::vector<uint8_t> history = ReadFileBytes(UndoFileName(path_.c_str()));
  DosFaultsStart(fault_write, 0, 0);
  ASSERT_EQ(UndoLast(), undo_done) << UndoMessage();
  long writes = DosFaultsSeen(fault_write);
  DosFaultsStop();
  ASSERT_GT(writes, 1);
  for (long n = 1; n <= writes; n++) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    UndoClose();
    CloseDiskUnchanged();
    WriteFileBytes(path_, committed);
    WriteFileBytes(UndoFileName(path_.c_str()), history);
    unlink(JournalName(path_.c_str()).c_str());
    InitDisk(path_.c_str());
    UndoInit(path_.c_str(), false);
    DosFaultsStart(fault_write, n, EIO);
    UndoOutcome outcome = UndoLast();
    DosFaultsStop();
    if (outcome == undo_done) continue;  // a write of the history alone, say
    EXPECT_EQ(outcome, undo_failed) << UndoMessage();
    EXPECT_EQ(ReadFileBytes(path_), committed) << UndoMessage();
    Reopen();
    EXPECT_EQ(ReadFileBytes(path_), committed);
    ExpectSound();
  }
}

// ---- a crash at every write of an undo -------------------------------------------

long writes_left = 0;
ssize_t (*real_write)(int, const void*, size_t) = nullptr;
int (*real_ftruncate)(int, off_t) = nullptr;
int (*real_fsync)(int) = nullptr;
void CountDown() {
  if (--writes_left < 0) _exit(3);  // the crash: nothing after this call happens
}
ssize_t CrashingWrite(int fd, const void* p, size_t n) {
  CountDown();
  return real_write(fd, p, n);
}
int CrashingTruncate(int fd, off_t length) {
  CountDown();
  return real_ftruncate(fd, length);
}
int CrashingSync(int fd) {
  CountDown();
  return real_fsync(fd);
}

TEST_F(UndoTest, ACrashAtEveryWriteOfAnUndoOpensAsBeforeOrAfterIt) {
  Build();
  std::vector<uint8_t> before = ReadFileBytes(path_);
  AddEntry("Grows", MakeTextObject(Text(30000, 9)));  // blocks beyond the old end too
  DeleteEntry(1);
  std::vector<uint8_t> after = Commit("a change");
  UndoClose();
  CloseDisk();
  std::string undo = UndoFileName(path_.c_str());
  std::vector<uint8_t> history = ReadFileBytes(undo);
  bool completed = false;
  long n = 0;
  for (; !completed && n < 500; n++) {
    SCOPED_TRACE("crash at call " + std::to_string(n));
    WriteFileBytes(path_, after);
    WriteFileBytes(undo, history);
    unlink(JournalName(path_.c_str()).c_str());
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InitDisk(path_.c_str());
      UndoInit(path_.c_str(), false);
      real_write = sys.write;
      real_ftruncate = sys.ftruncate;
      real_fsync = sys.fsync;
      writes_left = n;
      sys.write = CrashingWrite;
      sys.ftruncate = CrashingTruncate;
      sys.fsync = CrashingSync;
      _exit(UndoLast() == undo_done ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 4);
    completed = WEXITSTATUS(status) == 0;
    InitDisk(path_.c_str());
    UndoInit(path_.c_str(), false);
    std::vector<uint8_t> now = ReadFileBytes(path_);
    ASSERT_TRUE(now == before || now == after);
    EXPECT_EQ(ProblemsText(CheckOpenStore()), "");
    if (now == before) {  // undone: the history knows it, and redoes it
      EXPECT_EQ(UndoCount(), 0);
      ASSERT_EQ(RedoNext(), undo_done) << UndoMessage();
      EXPECT_EQ(ReadFileBytes(path_), after);
    } else {
      EXPECT_TRUE(!completed);
      ASSERT_EQ(UndoLast(), undo_done) << UndoMessage();
      EXPECT_EQ(ReadFileBytes(path_), before);
    }
    UndoClose();
    CloseDisk();
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(n, 5);  // the undo wrote that often before it was through
}

}  // namespace

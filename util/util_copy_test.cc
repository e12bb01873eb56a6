// Export and import between data files, read back through the store: the
// exported file's shape, links, round trips of a big tree, the import of a
// whole file into a sub-menu, every failure leaving both files alone, and
// damaged sources that must not make the copy run away.  Also the placement
// stack on its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "util/testing_util.h"
#include "util/util.h"

namespace {

using testing_util::CountObjects;
using testing_util::CountReachable;
using testing_util::CreateDataFile;
using testing_util::DumpTree;
using testing_util::Entry;
using testing_util::FileBytes;
using testing_util::HandleText;
using testing_util::MakeMenu;
using testing_util::MakeText;
using testing_util::MenuEntries;
using testing_util::RunResult;
using testing_util::RunUtil;
using testing_util::SampleText;
using testing_util::StoredEntry;
using testing_util::StreamBytes;

constexpr handle kRoot = {1, 0};

// What the whole-file checker finds wrong with a closed data file.
std::string Problems(const char* path) { return ProblemsText(CheckDataFile(path)); }

// A file of the current directory as messages name it.
std::string Full(const char* name) { return (std::filesystem::current_path() / name).string(); }

// Every test works in a scratch directory of its own (ScratchDirTest).
class UtilCopyTest : public testing_util::ScratchDirTest {
 protected:
  // All files of the scratch directory with their bytes.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const char* name : {"src.zub", "dest.zub", "out", "out.ZUB", "out.zub", "other.zub", "notes.txt"})
      if (testing_util::FileExists(name)) files[name] = FileBytes(name);
    return files;
  }
};

// ---- the exported file ---------------------------------------------------------

TEST_F(UtilCopyTest, ExportingADocumentGivesARootWithOneEntryNamedLikeTheFile) {
  CreateDataFile("src.zub");
  Header.editor = 0x1E;  // colours and options travel with the export
  Header.menu_height = 17;
  Header.MiscInfo[2] = 0x55;
  SaveHeader();
  handle filler = MakeText("something else\n");
  handle letter = MakeText("Dear Sir,\n\nthank you.\n");
  testing_util::FillMenu(kRoot, null_handle, {{"Filler", filler, false}, {"Letter", letter, false}});
  std::string letter_bytes = StreamBytes(letter);
  CloseDisk();
  std::string source_before = FileBytes("src.zub");

  RunResult r = RunUtil({"/export", "src.zub", HandleText(letter), "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FileBytes("src.zub"), source_before);
  EXPECT_FALSE(testing_util::FileExists("out")) << "a name without an extension gets .ZUB";

  std::string out_bytes = FileBytes("out.ZUB");
  EXPECT_EQ(Problems("out.ZUB"), "");
  InitDisk("out.ZUB");
  EXPECT_EQ(out_bytes.size(), Header.TotalBlocks * 4096u);
  EXPECT_EQ(Header.version, 0x0101);
  EXPECT_EQ(Header.NextFreeBlock, 0);
  EXPECT_EQ(Header.editor, 0x1E);
  EXPECT_EQ(Header.menu_height, 17);
  EXPECT_EQ(Header.MiscInfo[2], 0x55);
  EXPECT_TRUE(SameHandle(Header.RootObject, kRoot));
  handle parent;
  std::vector<StoredEntry> entries = MenuEntries(kRoot, &parent);
  EXPECT_TRUE(IsNullHandle(parent));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "out");
  EXPECT_EQ(testing_util::TypeOf(entries[0].h), document);
  EXPECT_EQ(StreamBytes(entries[0].h), letter_bytes);
  EXPECT_EQ(CountObjects(), 2u) << "the root and the document, nothing else";
  CloseDisk();
  EXPECT_EQ(Reports(), "");
}

// A source tree: root [Letters(menu), Budget(doc)], Letters [Mum(doc),
// Budget link, Old(menu) [Aunt(doc)]].
struct SmallTree {
  handle letters, budget, mum, old, aunt;
};

SmallTree BuildSmallTree(const char* path) {
  SmallTree t;
  CreateDataFile(path);
  t.letters = MakeMenu(kRoot);
  t.budget = MakeText("rent 300\nfood 200\n");
  t.mum = MakeText("Dear Mum,\n");
  t.old = MakeMenu(t.letters);
  t.aunt = MakeText("Dear Aunt,\n", address);
  testing_util::FillMenu(t.old, t.letters, {{"Aunt", t.aunt, false}});
  testing_util::FillMenu(t.letters, kRoot,
                         {{"Mum", t.mum, false}, {"Budget", t.budget, true}, {"Old", t.old, false}});
  testing_util::FillMenu(kRoot, null_handle, {{"Letters", t.letters, false}, {"Budget", t.budget, false}});
  return t;
}

TEST_F(UtilCopyTest, ExportingASubMenuMakesItTheRootAndLinksOutsideItBecomeNone) {
  SmallTree t = BuildSmallTree("src.zub");
  std::string expected = DumpTree(t.letters, kRoot, true);
  CloseDisk();

  RunResult r = RunUtil({"/export", "src.zub", HandleText(t.letters), "out.zub"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Mum\nBudget\nOld\nAunt\n4 items copied from src.zub into out.zub.\n") << "each name as it is copied";
  EXPECT_EQ(r.err, "\"Budget\" is a link to an item that is not copied; its entry is left empty.\n");
  EXPECT_EQ(Problems("out.zub"), "");

  InitDisk("out.zub");
  EXPECT_EQ(DumpTree(kRoot, null_handle, false), expected);
  EXPECT_EQ(expected, "Mum [3] \x08\x02" "FDear Mum,\n\nBudget -> none\nOld [menu]\n  Aunt [4] \x08\x02" "FDear Aunt,\n\n");
  EXPECT_EQ(CountObjects(), 4u) << "root, Mum, Old, Aunt: the link's target is not copied";
  EXPECT_EQ(CountReachable(kRoot), CountObjects());
  CloseDisk();
  EXPECT_EQ(Reports(), "");
}

TEST_F(UtilCopyTest, ImportingAFileWithItemsAAndBLeavesExactlyAAndBInTheSubMenu) {
  CreateDataFile("other.zub");
  handle a = MakeText("alpha\n");
  handle b = MakeMenu(kRoot);
  handle inner = MakeText("inside b\n");
  testing_util::FillMenu(b, kRoot, {{"Inner", inner, false}});
  testing_util::FillMenu(kRoot, null_handle, {{"A", a, false}, {"B", b, false}});
  CloseDisk();
  CreateDataFile("dest.zub");
  handle keep = MakeText("kept\n");
  handle target = MakeMenu(kRoot);
  testing_util::FillMenu(kRoot, null_handle, {{"Keep", keep, false}, {"Target", target, false}});
  CloseDisk();

  RunResult r = RunUtil({"/import", "other.zub", HandleText(target), "dest.zub"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Problems("dest.zub"), "");
  // The last line sums the run up: A, B and Inner came across.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "3 items copied from other.zub into dest.zub.\n");

  InitDisk("dest.zub");
  EXPECT_EQ(DumpTree(kRoot, null_handle, false),
            "Keep [3] \x08\x02" "Fkept\n\nTarget [menu]\n"
            "  A [3] \x08\x02" "Falpha\n\n  B [menu]\n    Inner [3] \x08\x02" "Finside b\n\n");
  mpointer m = open_object(target);
  EXPECT_EQ(m->size, 4u + 6 + 6 + 1) << "Target holds exactly A and B";
  free_object(m);
  EXPECT_EQ(CountReachable(kRoot), CountObjects()) << "the copied root went, nothing is left over";
  CloseDisk();
  EXPECT_EQ(Reports(), "");
}

// ---- a big tree, there and back ---------------------------------------------------

// Builds, under sub-menu `menu` (listed by `parent`), a level of items and
// two sub-menus down to `depth`; some entries are links to earlier items.
void BuildLevel(handle menu, handle parent, int depth, unsigned* serial, std::vector<handle>* texts) {
  static const unsigned kSizes[] = {12, 150, 3000, 4080, 4081, 9000, 20000};
  std::vector<Entry> entries;
  for (int k = 0; k < 6; k++) {
    unsigned n = (*serial)++;
    ItemType type = n % 5 == 0 ? address : n % 7 == 0 ? batch_file : document;
    handle h = MakeText(SampleText(kSizes[n % 7], n), type);
    texts->push_back(h);
    entries.push_back({"Item " + std::to_string(n), h, false});
  }
  if (texts->size() > 8) entries.push_back({"A link", (*texts)[texts->size() / 3], true});
  if (depth < 5) {
    for (int k = 0; k < 2; k++) {
      handle sub = MakeMenu(menu);
      BuildLevel(sub, menu, depth + 1, serial, texts);
      entries.push_back({"Menu " + std::to_string(depth) + "-" + std::to_string(k), sub, false});
    }
  }
  testing_util::FillMenu(menu, parent, entries);
}

// Top [big sub-menu of many long names] under the root, and the levels.
handle BuildBigTree(const char* path) {
  CreateDataFile(path);
  handle top = MakeMenu(kRoot);
  unsigned serial = 0;
  std::vector<handle> texts;
  BuildLevel(top, kRoot, 1, &serial, &texts);
  // Widen Top past one block: 90 more entries with long names.
  handle parent;
  std::vector<StoredEntry> stored = MenuEntries(top, &parent);
  std::vector<Entry> entries;
  for (const StoredEntry& e : stored) entries.push_back({e.name, handle{static_cast<uint16_t>(e.h.ob & 0x7F), e.h.block}, (e.h.ob & 0x80) != 0});
  for (int k = 0; k < 90; k++) {
    handle h = MakeText("note " + std::to_string(k) + "\n");
    entries.push_back({"A rather long entry name to fill the menu " + std::to_string(k), h, false});
  }
  testing_util::FillMenu(top, kRoot, entries);
  testing_util::FillMenu(kRoot, null_handle, {{"Top", top, false}});
  return top;
}

TEST_F(UtilCopyTest, ABigTreeExportedAndImportedBackIsTheSameTree) {
  handle top = BuildBigTree("src.zub");
  mpointer m = open_object(top);
  ASSERT_TRUE(m->flag & kLargeFlag) << "Top is a large sub-menu";
  free_object(m);
  std::string expected = DumpTree(top, kRoot, true);
  unsigned items = static_cast<unsigned>(std::count(expected.begin(), expected.end(), '\n'));
  ASSERT_GT(items, 300u);
  CloseDisk();
  std::string source_before = FileBytes("src.zub");
  ASSERT_EQ(Problems("src.zub"), "") << "the tree is built soundly";

  RunResult r = RunUtil({"/export", "src.zub", HandleText(top), "out.zub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FileBytes("src.zub"), source_before);
  InitDisk("out.zub");
  EXPECT_EQ(Problems("out.zub"), "");
  EXPECT_EQ(DumpTree(kRoot, null_handle, false), expected);
  EXPECT_EQ(CountReachable(kRoot), CountObjects());
  CloseDisk();

  CreateDataFile("dest.zub");
  handle target = MakeMenu(kRoot);
  testing_util::FillMenu(kRoot, null_handle, {{"Copy", target, false}});
  CloseDisk();
  r = RunUtil({"/import", "out.zub", HandleText(target), "dest.zub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Problems("dest.zub"), "");
  InitDisk("dest.zub");
  EXPECT_EQ(DumpTree(target, kRoot, false), expected);
  EXPECT_EQ(CountReachable(kRoot), CountObjects());
  CloseDisk();
  EXPECT_EQ(Reports(), "");
}

TEST_F(UtilCopyTest, ACopiedTreeStaysTogetherInFewBlocks) {
  // Four sub-menus of 60 small items each, written in the source one sub-menu
  // item at a time across the menus, so that the source is scattered.
  CreateDataFile("src.zub");
  handle menus[4];
  std::vector<Entry> lists[4];
  for (handle& m : menus) m = MakeMenu(kRoot);
  for (int k = 0; k < 240; k++) {
    handle h = MakeText(SampleText(120, k));
    lists[k % 4].push_back({"Item " + std::to_string(k), h, false});
  }
  std::vector<Entry> root_entries;
  for (int k = 0; k < 4; k++) {
    testing_util::FillMenu(menus[k], kRoot, lists[k]);
    root_entries.push_back({"Menu " + std::to_string(k), menus[k], false});
  }
  testing_util::FillMenu(kRoot, null_handle, root_entries);
  CloseDisk();

  ASSERT_EQ(RunUtil({"/export", "src.zub", "0.1", "out.zub"}).status, 0);
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  // About 240 x 132 + 4 x 600 bytes: nine blocks when packed; the
  // neighbourhood keeps the copy within a block or two of that.
  EXPECT_LE(Header.TotalBlocks, 11u);
  // And the items of one sub-menu share the blocks of that sub-menu.
  handle parent;
  for (const StoredEntry& menu : MenuEntries(kRoot, &parent)) {
    std::set<uint16_t> blocks;
    for (const StoredEntry& item : MenuEntries(menu.h, &parent)) blocks.insert(item.h.block);
    EXPECT_LE(blocks.size(), 4u) << menu.name;
  }
  CloseDisk();
}

// A tree of about 5 MB: 30 sub-menus of 50 texts of 3.5 KB under Top.
handle BuildWideTree(const char* path) {
  CreateDataFile(path);
  handle top = MakeMenu(kRoot);
  std::vector<Entry> menus;
  for (unsigned m = 0; m < 30; m++) {
    handle menu = MakeMenu(top);
    std::vector<Entry> texts;
    for (unsigned k = 0; k < 50; k++)
      texts.push_back({"Text " + std::to_string(k), MakeText(SampleText(3500, m * 50 + k)), false});
    testing_util::FillMenu(menu, top, texts);
    menus.push_back({"Menu " + std::to_string(m), menu, false});
  }
  testing_util::FillMenu(top, kRoot, menus);
  testing_util::FillMenu(kRoot, null_handle, {{"Top", top, false}});
  return top;
}

// A small destination: its root holds one empty sub-menu, returned.
handle BuildDestination(const char* path) {
  CreateDataFile(path);
  handle target = MakeMenu(kRoot);
  testing_util::FillMenu(kRoot, null_handle, {{"Copy", target, false}});
  CloseDisk();
  return target;
}

// Whether the data file was written before the source was read again.
bool data_written = false, source_read_after_a_write = false;
ssize_t NoteSourceRead(int fd, void* buf, size_t n) {
  if (fd == Source && data_written) source_read_after_a_write = true;
  return ::read(fd, buf, n);
}
ssize_t NoteDataWrite(int fd, const void* buf, size_t n) {
  if (fd == Data) data_written = true;
  return ::write(fd, buf, n);
}

// The copy writes the blocks it makes as their chunks of memory fall out of
// use, before the commit (while it still reads the source); the files end with the same bytes as when every
// block waits for the commit, also when those writes go on behind the copy
// (with the real system calls), and a failed early write is only written
// again at the commit.
TEST_F(UtilCopyTest, ACopyWritesTheSameBytesHoweverLittleOfItIsHeldInMemory) {
  handle top = BuildWideTree("src.zub");
  CloseDisk();
  ASSERT_GT(FileBytes("src.zub").size(), size_t{5} << 20);
  unsigned kept_limit = CopyChunkLimit;
  struct Run {
    unsigned limit;
    bool early_write_fails;
    bool watched;  // through the test's system calls: written as handed over
    const char* suffix;
  };
  const Run runs[] = {{0, false, true, "0"}, {1, false, true, "1"}, {1, false, false, "1b"}, {1, true, false, "1f"}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.suffix);
    CopyChunkLimit = run.limit;
    std::string out = std::string("out") + run.suffix + ".zub", dest = std::string("dest") + run.suffix + ".zub";
    data_written = source_read_after_a_write = false;
    // The first write is the journal's head, the second the first piece
    // of blocks written early.
    if (run.early_write_fails) {
      DosFaultsStart(fault_write, 2, EIO);
    } else if (run.watched) {
      sys.read = NoteSourceRead;
      sys.write = NoteDataWrite;
    }
    RunResult exported = RunUtil({"/export", "src.zub", HandleText(top), out});
    DosFaultsStop();
    SysCallsReset();
    if (run.watched) {
      EXPECT_EQ(source_read_after_a_write, run.limit > 0) << "blocks written while the copy goes on";
    }
    handle target = BuildDestination(dest.c_str());
    if (run.early_write_fails) DosFaultsStart(fault_write, 2, EIO);
    RunResult imported = RunUtil({"/import", "out0.zub", HandleText(target), dest});
    DosFaultsStop();
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Problems(out.c_str()), "");
    EXPECT_EQ(Problems(dest.c_str()), "");
  }
  CopyChunkLimit = kept_limit;
  EXPECT_TRUE(FileBytes("out1.zub") == FileBytes("out0.zub"));
  EXPECT_TRUE(FileBytes("out1b.zub") == FileBytes("out0.zub"));
  EXPECT_TRUE(FileBytes("dest1b.zub") == FileBytes("dest0.zub"));
  EXPECT_TRUE(FileBytes("out1f.zub") == FileBytes("out0.zub"));
  EXPECT_TRUE(FileBytes("dest1.zub") == FileBytes("dest0.zub"));
  EXPECT_TRUE(FileBytes("dest1f.zub") == FileBytes("dest0.zub"));
  EXPECT_EQ(Reports(), "");
}

// An import killed at any moment, while it writes blocks before its commit,
// leaves a destination that the next open makes the one before the import
// or the one after it, byte for byte.
TEST_F(UtilCopyTest, AnImportKilledAtAnyMomentLeavesTheDestinationBeforeOrAfter) {
  handle top = BuildWideTree("src.zub");
  CloseDisk();
  ASSERT_EQ(RunUtil({"/export", "src.zub", HandleText(top), "out.zub"}).status, 0);
  unsigned kept_limit = CopyChunkLimit;
  CopyChunkLimit = 1;
  handle target = BuildDestination("dest.zub");
  std::string before = FileBytes("dest.zub");
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunUtil({"/import", "out.zub", HandleText(target), "dest.zub"}).status, 0);
  long took_us = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
  std::string after = FileBytes("dest.zub");
  std::mt19937 rng(19);
  for (int run = 0; run < 20 && !HasFailure(); run++) {
    testing_util::WriteBytes("dest.zub", before);
    pid_t child = ::fork();
    if (child == 0) ::_exit(RunUtil({"/import", "out.zub", HandleText(target), "dest.zub"}).status);
    ::usleep(static_cast<useconds_t>(rng() % static_cast<unsigned long>(took_us + took_us / 4 + 1)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    InitDisk("dest.zub");  // a journal left behind is rolled back
    CloseDisk();
    std::string now = FileBytes("dest.zub");
    EXPECT_TRUE(now == before || now == after) << "run " << run << ": a file of " << now.size() << " bytes";
  }
  CopyChunkLimit = kept_limit;
}

// ---- failures: a message, status 1, and no file changed ---------------------------------

TEST_F(UtilCopyTest, EveryFailureLeavesBothFilesAsTheyWere) {
  SmallTree t = BuildSmallTree("src.zub");
  CloseDisk();
  CreateDataFile("dest.zub");
  handle doc_in_dest = MakeText("not a menu\n");
  testing_util::FillMenu(kRoot, null_handle, {{"Doc", doc_in_dest, false}});
  CloseDisk();
  testing_util::WriteBytes("out.ZUB", "keep me");
  testing_util::WriteBytes("notes.txt", std::string(5000, 'n'));
  testing_util::WriteBytes("notes.zub", std::string(5000, 'n'));
  std::filesystem::create_directory("adir.ZUB");  // opens for reading, holds no data file
  std::filesystem::create_directory("adir.zub");

  struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{"/export", "missing.zub", HandleText(t.mum), "out.zub"}, "", "I couldn't open \"" + Full("missing.zub") + "\": No such file or directory.\n"},
      {{"/export", "src.zub", "9.9", "out.zub"}, "", "The object 9.9 doesn't exist.\n"},
      {{"/export", "src.zub", "0.20", "out.zub"}, "", "The object 0.20 doesn't exist.\n"},
      {{"/export", "src.zub", HandleText(t.mum), "out"}, "n", ""},
      {{"/export", "src.zub", HandleText(t.mum), "out"}, "", ""},
      {{"/export", "src.zub", HandleText(t.mum), "./src.zub"}, "y",
       "The source and the destination are the same file.\n"},
      {{"/import", "missing.zub", "0.1", "dest.zub"}, "", "I couldn't open \"" + Full("missing.zub") + "\": No such file or directory.\n"},
      {{"/import", "src.zub", "0.1", "nodest.zub"}, "", "The file " + Full("nodest.zub") + " didn't exist.\n"},
      {{"/import", "src.zub", "7.3", "dest.zub"}, "", "The object 7.3 doesn't exist.\n"},
      {{"/import", "src.zub", HandleText(doc_in_dest), "dest.zub"}, "",
       "The object " + HandleText(doc_in_dest) +
           " is not a sub-menu: items can only be imported into a sub-menu.\n"},
      {{"/import", "notes.txt", "0.1", "dest.zub"}, "",
       "Illegal file extension: \"notes.txt\" (a data file ends in .ZUB).\n"},
      {{"/import", "notes.zub", "0.1", "dest.zub"}, "", "notes.zub is not a ZUB data file.\n"},
      {{"/import", "dest.zub", "0.1", "dest.zub"}, "", "The source and the destination are the same file.\n"},
      {{"/import", "adir.zub", "0.1", "dest.zub"}, "", "adir.zub is not a ZUB data file (a directory).\n"},
      {{"/export", "src.zub", "0.1", "adir"}, "", "adir.ZUB is not a ZUB data file (a directory).\n"},
      {{"/export", "adir.zub", "0.1", "out.zub"}, "", "adir.zub is not a ZUB data file (a directory).\n"},
      {{"/export", "src.zub", "0.1", std::string(300, 'n') + ".zub"}, "",
       "I couldn't open \"" + Full((std::string(300, 'n') + ".zub").c_str()) + "\": File name too long.\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::map<std::string, std::string> before = Snapshot();
    RunResult r = RunUtil(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(testing_util::FileExists("nodest.zub"));
  }
  EXPECT_EQ(Reports(), "");
}

// A destination that fails the opening checks is never written into: the
// import is refused before a byte changes, and the message says what to do.
TEST_F(UtilCopyTest, AnImportIntoADamagedDestinationIsRefusedAndLeavesItAsItWas) {
  BuildSmallTree("src.zub");
  CloseDisk();
  CreateDataFile("dest.zub");
  handle big = MakeText(SampleText(12000, 5));  // over several blocks
  testing_util::FillMenu(kRoot, null_handle, {{"Big", big, false}});
  CloseDisk();
  std::string sound = FileBytes("dest.zub");
  ASSERT_GE(sound.size(), 3u * kBlockSize);
  size_t blocks = sound.size() / kBlockSize;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"cut inside the last block", sound.substr(0, sound.size() - 100)},
      {"cut at a block's end", sound.substr(0, (blocks - 1) * kBlockSize)},
      {"a count below the length", sound},
      {"a hit saway", sound},
      {"a hit sfree", sound},
      {"a root that names nothing", sound},
  };
  PutU16(reinterpret_cast<uint8_t*>(cases[2].bytes.data()) + kHeaderOffset + 4, 1);
  PutU16(reinterpret_cast<uint8_t*>(cases[3].bytes.data()) + kBlockSize + kOffSaway, 0x0123);
  PutU16(reinterpret_cast<uint8_t*>(cases[4].bytes.data()) + kBlockSize + kOffSfree, 0x0FF1);
  PutHandle(reinterpret_cast<uint8_t*>(cases[5].bytes.data()) + kHeaderOffset + 6, handle{20, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_util::WriteBytes("dest.zub", c.bytes);
    RunResult r = RunUtil({"/import", "src.zub", "0.1", "dest.zub"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "dest.zub is damaged: run ZUB_UTIL /fix dest.zub first.\n");
    EXPECT_TRUE(FileBytes("dest.zub") == c.bytes) << "the refused import changed its destination";
    EXPECT_FALSE(testing_util::FileExists("dest.zub-journal"));
  }
  testing_util::WriteBytes("dest.zub", sound);
  EXPECT_EQ(RunUtil({"/import", "src.zub", "0.1", "dest.zub"}).status, 0) << "a sound one is taken";
}

int RefuseWriting(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

// The import of src.zub into dest.zub when no file may be opened for
// writing; its messages on the real error output.
void ImportWithoutWriting() {
  sys.open = RefuseWriting;
  std::vector<std::string> words = {"ZUB_UTIL", "/import", "src.zub", "0.1", "dest.zub"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  util_err = stderr;
  UtilMain(static_cast<int>(words.size()), argv.data());
}

// An import into a data file that may only be read is refused: never a
// copy made in memory and reported as done.
TEST_F(UtilCopyTest, ADestinationThatMayOnlyBeReadIsRefused) {
  BuildSmallTree("src.zub");
  CloseDisk();
  CreateDataFile("dest.zub");
  CloseDisk();
  std::string before = testing_util::FileBytes("dest.zub");
  EXPECT_EXIT(
      ImportWithoutWriting(),
      ::testing::ExitedWithCode(1),
      "Couldn't open the data-file \"/.*/dest.zub\": Permission denied");
  EXPECT_EQ(testing_util::FileBytes("dest.zub"), before);
}

TEST_F(UtilCopyTest, AnExistingDestinationIsReplacedOnlyAfterAYes) {
  SmallTree t = BuildSmallTree("src.zub");
  CloseDisk();
  testing_util::WriteBytes("out.ZUB", "old contents");

  RunResult r = RunUtil({"/export", "src.zub", HandleText(t.mum), "out"}, "y");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Problems("out.ZUB"), "");
  EXPECT_EQ(r.out.rfind("\nIs it OK for me to delete the old \"out.ZUB\"? ( )\b\by\n", 0), 0u) << r.out;
  InitDisk("out.ZUB");
  handle parent;
  std::vector<StoredEntry> entries = MenuEntries(kRoot, &parent);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(StreamBytes(entries[0].h), "\x08\x02" "FDear Mum,\n");
  CloseDisk();
}

TEST_F(UtilCopyTest, ADestinationThatCannotBeCreatedIsNamedWithTheReason) {
  SmallTree t = BuildSmallTree("src.zub");
  CloseDisk();
  std::string before = FileBytes("src.zub");
  std::string words[] = {"ZUB_UTIL", "/export", "src.zub", HandleText(t.mum), "no/such/dir/out.zub"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(),
                  nullptr};
  EXPECT_EXIT(UtilMain(5, argv),  // the death test reads the real error output
      ::testing::ExitedWithCode(1),
      "Couldn't open the data-file \"/.*/no/such/dir/out.zub\": No such file or directory");
  EXPECT_EQ(FileBytes("src.zub"), before);
}

// ---- damaged sources ----------------------------------------------------------------

TEST_F(UtilCopyTest, AnEntryThatLeadsBackUpTheTreeBecomesALinkToTheCopy) {
  SmallTree t = BuildSmallTree("src.zub");
  // Old lists Letters, its own parent, as an item of its own.
  testing_util::FillMenu(t.old, t.letters, {{"Aunt", t.aunt, false}, {"Loop", t.letters, false}});
  CloseDisk();
  RunResult r = RunUtil({"/export", "src.zub", HandleText(t.letters), "out.zub"});
  ASSERT_EQ(r.status, kStatusMended) << r.err;
  EXPECT_NE(r.err.find("\"Old > Loop\" names an item that is copied already; it becomes a link to that copy."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  EXPECT_EQ(DumpTree(kRoot, null_handle, false),
            "Mum [3] \x08\x02" "FDear Mum,\n\nBudget -> none\nOld [menu]\n  Aunt [4] \x08\x02"
            "FDear Aunt,\n\n  Loop -> link to (top)\n");
  EXPECT_EQ(testing_util::TreeProblems(), std::vector<std::string>{});
  CloseDisk();
}

// Offset of the table entry of h in the file's bytes.
size_t EntryOffset(handle h) { return h.block * 4096u + 8 + 2 * h.ob; }

// Offset in the file's bytes of the data of h, a record at home.
size_t DataOffset(const std::string& bytes, handle h) {
  return h.block * 4096u + GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) + EntryOffset(h)) + 4;
}

TEST_F(UtilCopyTest, EachDamagedItemIsLeftOutOrMendedAndNamed) {
  SmallTree t = BuildSmallTree("src.zub");
  handle big = MakeText(SampleText(9000, 3));  // a table of three slots
  handle odd = MakeText("of no kind\n");
  handle header = MakeText("a header of the wrong size\n");
  handle cut = MakeText("cut short\n");
  std::string long_name(100, 'L');
  testing_util::FillMenu(t.old, t.letters,
                         {{"Aunt", t.aunt, false}, {"Big", big, false}, {"Odd", odd, false},
                          {"Header", header, false}, {"Cut", cut, false}, {long_name, t.mum, false},
                          {"Gone", handle{20, 0}, false}});
  CloseDisk();
  std::string bytes = FileBytes("src.zub");
  auto* raw = reinterpret_cast<uint8_t*>(bytes.data());
  PutU16(raw + DataOffset(bytes, t.aunt) - 2, 5000);          // Aunt's size runs past its block
  PutHandle(raw + DataOffset(bytes, big) + 4, handle{0, 900});  // Big's second slot: far away
  raw[DataOffset(bytes, odd) - 4] = 9;                          // Odd: a type of no kind
  raw[DataOffset(bytes, header) + 1] = 7;                       // Header: length byte 7
  raw[DataOffset(bytes, cut) + 13] = 0xAA;                      // Cut: its 0 is gone, and
  testing_util::WriteBytes("src.zub", bytes);                   // the object ends there

  RunResult r = RunUtil({"/export", "src.zub", HandleText(t.old), "out.zub"});
  ASSERT_EQ(r.status, kStatusMended) << r.err;
  EXPECT_EQ(FileBytes("src.zub"), bytes);
  EXPECT_EQ(Problems("out.zub"), "");
  for (const std::string& named : {
           "\"Aunt\" (" + HandleText(t.aunt) + ") cannot be read; it is left out.",
           "\"Big\" (" + HandleText(big) + ") is damaged: its text is copied as far as it is sound.",
           "\"Odd\" (" + HandleText(odd) + ") is of no known kind (type 9); it is left out.",
           "\"Header\" (" + HandleText(header) + ") had a damaged text header; it is mended.",
           "\"Cut\" (" + HandleText(cut) + ") is damaged: its text is copied as far as it is sound.",
           "\"" + long_name.substr(0, 59) + "\" had a name of 100 characters; it is cut to 59.",
           std::string("\"Gone\" (0.20) cannot be read; it is left out."),
       })
    EXPECT_NE(r.err.find(named + "\n"), std::string::npos) << named << "\n" << r.err;
  InitDisk("out.zub");
  EXPECT_EQ(testing_util::TreeProblems(), std::vector<std::string>{});
  std::string big_part = SampleText(9000, 3).substr(0, 4080 - 3);
  if (big_part.back() != '\n') big_part += '\n';  // the last line read is ended
  EXPECT_EQ(DumpTree(kRoot, null_handle, false),
            "Big [3] \x08\x02" "F" + big_part + "\n"
            "Header [3] \x08\x02" "Fa header of the wrong size\n\n"
            "Cut [3] \x08\x02" "Fcut short\n\xAA\n\n" +
            long_name.substr(0, 59) + " [3] \x08\x02" "FDear Mum,\n\n");
  CloseDisk();
}

// One word of a block head hit (the others as they were): every item of
// the block is still read, as the repair reads it, by an export and by an
// import alike.
TEST_F(UtilCopyTest, ABlockHeadOutOfOrderLosesNoneOfTheBlocksItems) {
  CreateDataFile("src.zub");
  std::vector<testing_util::Entry> entries;
  for (unsigned k = 0; k < 40; k++)
    entries.push_back({"Note " + std::to_string(k), MakeText(SampleText(300, k)), false});
  testing_util::FillMenu(kRoot, null_handle, entries);
  CloseDisk();
  std::string sound = FileBytes("src.zub");
  ASSERT_GE(sound.size(), 3u * kBlockSize);
  ASSERT_EQ(RunUtil({"/export", "src.zub", "0.1", "sound.zub"}).status, 0);
  InitDisk("sound.zub");
  std::string whole = DumpTree(kRoot, null_handle, false);
  CloseDisk();
  struct {
    const char* what;
    unsigned word;
    uint16_t value;
  } cases[] = {
      {"saway far out", kOffSaway, 0x9999}, {"saway below sfree", kOffSaway, 2},
      {"shome far out", kOffShome, 0x9999}, {"sfree far out", kOffSfree, 0x9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound;
    PutU16(reinterpret_cast<uint8_t*>(bytes.data()) + kBlockSize + c.word, c.value);
    testing_util::WriteBytes("src.zub", bytes);
    std::remove("out.zub");
    RunResult r = RunUtil({"/export", "src.zub", "0.1", "out.zub"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Problems("out.zub"), "");
    InitDisk("out.zub");
    EXPECT_TRUE(DumpTree(kRoot, null_handle, false) == whole) << "the export left out an item";
    CloseDisk();
    std::remove("dest.zub");
    CreateDataFile("dest.zub");
    CloseDisk();
    r = RunUtil({"/import", "src.zub", "0.1", "dest.zub"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    InitDisk("dest.zub");
    EXPECT_TRUE(DumpTree(kRoot, null_handle, false) == whole) << "the import left out an item";
    CloseDisk();
    EXPECT_TRUE(FileBytes("src.zub") == bytes);
  }
}

// A text object holding exactly these bytes (the store writes any).
handle RawText(const std::string& bytes) {
  LargeObject* L = LargeCreate(document, static_cast<unsigned>(bytes.size()));
  LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
  LargeClose(L);
  return LastHandle;
}

TEST_F(UtilCopyTest, ATextIsCopiedUpToItsFirstZeroAndEndedWhereItEndsEarly) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string stored;  // the source object's bytes
    std::string copied;  // the copy's bytes
    const char* report;  // what the error output says of it, "" for nothing
  };
  const Case cases[] = {
      {"Width 0", "\x08\x02\x00" "plain\n\0"s, "\x08\x02\x00" "plain\n\0"s, ""},
      {"Bare", "no header\n\0"s, "no header\n\0"s, ""},
      {"After", "ends early\n\0left over"s, "ends early\n\0"s, ""},
      {"Empty", "\0left over"s, "\0\0\0\0"s, ""},  // an object has 4 bytes at least
      {"Open line", "\x08\x02\x46open\n"s, "\x08\x02\x46open\n\0"s, "is damaged: its text is copied as far as it is sound."},
      {"Unended", "no end"s, "no end\n\0"s, "is damaged: its text is copied as far as it is sound."},
      {"Odd header", "\x08\x07\x46text\n\0"s, "\x08\x02\x46text\n\0"s, "had a damaged text header; it is mended."},
  };
  CreateDataFile("src.zub");
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back({c.name, RawText(c.stored), false});
  testing_util::FillMenu(kRoot, null_handle, entries);
  CloseDisk();

  RunResult r = RunUtil({"/export", "src.zub", "0.1", "out.zub"});
  std::string reports;
  for (size_t k = 0; k < std::size(cases); k++)
    if (*cases[k].report)
      reports += "\""s + cases[k].name + "\" (" + HandleText(entries[k].h) + ") " + cases[k].report + "\n";
  EXPECT_EQ(r.err, reports);
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  handle parent;
  std::vector<StoredEntry> copied = MenuEntries(kRoot, &parent);
  ASSERT_EQ(copied.size(), std::size(cases));
  for (size_t k = 0; k < copied.size(); k++) {
    mpointer m = open_object(copied[k].h);
    ASSERT_NE(m, nullptr) << cases[k].name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->data), m->size), cases[k].copied) << cases[k].name;
    free_object(m);
  }
  CloseDisk();
}

TEST_F(UtilCopyTest, ASubMenuWhoseRecordEndsEarlyKeepsTheEntriesReadSoFar) {
  SmallTree t = BuildSmallTree("src.zub");
  CloseDisk();
  std::string bytes = FileBytes("src.zub");
  // Letters: parent, "Mum" 0A handle, "Budget" 0A handle, "Old" 0A handle, 0.
  // Its closing 0 and the Old entry's handle become name bytes.
  size_t old_entry = DataOffset(bytes, t.letters) + 4 + 8 + 11 + 4;
  for (size_t k = 0; k < 5; k++) bytes[old_entry + k] = 'x';
  testing_util::WriteBytes("src.zub", bytes);

  RunResult r = RunUtil({"/export", "src.zub", HandleText(t.letters), "out.zub"});
  ASSERT_EQ(r.status, kStatusMended) << r.err;
  EXPECT_NE(r.err.find("The item " + HandleText(t.letters) +
                       " is damaged: its entries are copied as far as they are sound.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  EXPECT_EQ(testing_util::TreeProblems(), std::vector<std::string>{});
  EXPECT_EQ(DumpTree(kRoot, null_handle, false), "Mum [3] \x08\x02" "FDear Mum,\n\nBudget -> none\n");
  CloseDisk();
}

TEST_F(UtilCopyTest, ATreeOfAnyDepthIsCopiedWhole) {
  // Deeper than any fixed stack would hold: every level a sub-menu.
  constexpr int kDepth = 1500;
  CreateDataFile("src.zub");
  std::vector<handle> chain = {kRoot};
  for (int depth = 0; depth < kDepth; depth++) chain.push_back(MakeMenu(chain.back()));
  handle leaf = MakeText("at the bottom\n");
  testing_util::FillMenu(chain.back(), chain[chain.size() - 2], {{"Leaf", leaf, false}, {"Up", kRoot, true}});
  for (size_t k = chain.size() - 1; k > 0; k--)
    testing_util::FillMenu(chain[k - 1], k >= 2 ? chain[k - 2] : null_handle,
                           {{"Level " + std::to_string(k), chain[k], false}});
  CloseDisk();

  RunResult r = RunUtil({"/export", "src.zub", "0.1", "out.zub"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  EXPECT_EQ(testing_util::TreeProblems(), std::vector<std::string>{});
  std::string tree = DumpTree(kRoot, null_handle, false);
  std::string indent(kDepth * 2, ' ');
  EXPECT_NE(tree.find(indent + "Leaf [3] \x08\x02" "Fat the bottom\n\n" + indent + "Up -> link to (top)\n"),
            std::string::npos);
  EXPECT_EQ(CountReachable(kRoot), CountObjects());
  CloseDisk();
}

TEST_F(UtilCopyTest, TextsOfTheLargestSizeAreCopiedWithoutAReport) {
  // 61455 bytes is the most an item may hold: 16 components.
  CreateDataFile("src.zub");
  std::vector<Entry> entries;
  for (unsigned size : {61201u, 61455u}) {
    std::string text = SampleText(size - 4, size);
    text.resize(size - 5);
    text += '\n';  // with the header and the 0: `size` bytes
    LargeObject* L = LargeCreate(document, size);
    DocHeader dh{2, 70};
    LargePutHeader(L, &dh);
    LargeWrite(L, text.data(), static_cast<unsigned>(text.size()));
    LargePutc(0, L);
    LargeClose(L);
    entries.push_back({"Size " + std::to_string(size), LastHandle, false});
  }
  testing_util::FillMenu(kRoot, null_handle, entries);
  std::string expected = DumpTree(kRoot, null_handle, false);
  CloseDisk();

  RunResult r = RunUtil({"/export", "src.zub", "0.1", "out.zub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Size 61201\nSize 61455\n3 items copied from src.zub into out.zub.\n") << "no consistency report";
  EXPECT_EQ(Problems("out.zub"), "");
  InitDisk("out.zub");
  EXPECT_EQ(DumpTree(kRoot, null_handle, false), expected);
  CloseDisk();
}

// ---- the placement stack -----------------------------------------------------------------

std::vector<uint16_t> NearbyList() {
  std::vector<uint16_t> list;
  for (int k = 0; k < kNearbySize && Nearby[k] != kNoBlock; k++) list.push_back(Nearby[k]);
  return list;
}

TEST(UtilPlacement, NearbyPutsTheSubMenuBeingFilledFirstThenItsLineage) {
  NearbyInit();
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{0}));
  NearbyAddNode(7);  // the copied sub-menu lands in block 7 ...
  NearbyStartSubmenu();  // ... and is filled now
  NearbyAddNode(7);
  NearbyAddNode(8);
  NearbyAddNode(7);  // a block already in this part moves to the top
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 8, 0}));
  NearbyStartSubmenu();  // a sub-menu copied into block 7
  NearbyAddNode(9);
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 9, 8, 0}));
  NearbyCloseSubmenu();  // 9 stays above the top, after the lineage
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 8, 0, 9}));
  NearbyCloseSubmenu();
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{0, 7, 8, 9}));
}

TEST(UtilPlacement, NearbyIsMadeAgainOnlyAfterTheStackChanges) {
  NearbyInit();
  NearbyAddNode(7);
  NearbyStartSubmenu();
  NearbyAddNode(8);
  NearbyAddNode(9);
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 9, 8, 0}));
  Nearby[1] = 42;  // the store moves a block it opened forward
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 9, 8, 0}));
  NearbyAddNode(9);  // already on top: nothing changes
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 9, 8, 0}));
  NearbyAddNode(8);  // in the part below the top: it moves up
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{7, 8, 9, 0}));
  NearbyStartAt(5);
  NearbyMake();
  EXPECT_EQ(NearbyList(), (std::vector<uint16_t>{5}));
}

TEST(UtilPlacement, NearbyHoldsNineteenBlocksTheNewestFirst) {
  NearbyInit();
  NearbyAddNode(1);
  NearbyStartSubmenu();
  for (uint16_t b = 2; b < 1500; b++) NearbyAddNode(b);
  EXPECT_EQ(Nblock_idx, 1499) << "the stack grows as the copy needs";
  NearbyMake();
  std::vector<uint16_t> list = NearbyList();
  ASSERT_EQ(list.size(), 19u);
  EXPECT_EQ(Nearby[19], kNoBlock);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 1499);
  EXPECT_EQ(list[18], 1482);
}

}  // namespace

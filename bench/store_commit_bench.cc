// The cost of a commit: the change to the data file made durable at a wait
// for a key (FlushBuffer), with the journal that makes it all or nothing.
//
// Each benchmark makes one change on a data file of a few hundred items and
// times the change with its commit; the "Today" twin makes the same change
// the way the store wrote before it had a journal: blocks straight to the
// file, a sync for every block the file grew by, none at the wait (so a
// crash could leave it broken).  Counters: syncs and bytes written per
// change.  The "WithHistory" twin makes the same change with the history of
// changes on (store/undo.h), which writes an entry into the undo file at
// the commit (unsynced): counter undo_bytes, the bytes of that entry.
// BM_CommitNothingChanged is a wait with nothing changed: it must
// write and sync nothing.  Run it on a real disk (TMPDIR), not a tmpfs:
// a sync costs nothing there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_services.h"
#include "store/testing_store.h"
#include "store/undo.h"

namespace {

constexpr handle kRoot = {1, 0};

std::string BenchFileName() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/store_commit_bench_" +
         std::to_string(getpid()) + ".ZUB";
}

void AddEntry(const char* name, handle h) {
  ChDir(kRoot);
  menu_current = AddMenuEntry(menu_root->next, name, null_handle, 0);
  SaveMenu(h);
  FreeMenuList();
}

// A data file with 300 small documents listed in the root, committed.
std::string MakeFile() {
  std::string name = BenchFileName();
  unlink(name.c_str());
  ResetTestServices();
  BlockSelfTestOn = yes;
  InitDisk(name.c_str());
  mpointer root = NewMenu(null_handle);
  save_object(root);
  free_object(root);
  for (int i = 0; i < 300; i++)
    AddEntry(("Item " + std::to_string(i)).c_str(), MakeTextObject("a small note " + std::to_string(i) + "\n"));
  CloseDisk();
  return name;
}

std::string Text(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "A line of a long document, as typed in the editor.\n";
  text.resize(bytes);
  return text;
}

enum CommitWay { with_journal, today_without, with_history };

// The change, then the wait's commit, each time on the same committed
// file; `today_without`: without the journal, with a sync per block grown as
// the store did then; `with_history`: with the journal and the history.
void ChangeAndCommit(benchmark::State& state, size_t document_bytes, CommitWay way) {
  std::string name = MakeFile();
  std::string undo = UndoFileName(name.c_str());
  std::vector<uint8_t> committed = ReadFileBytes(name);
  std::string text = Text(document_bytes);
  bool today = way == today_without;
  JournalNotNeeded(today);  // the store as it wrote before it had a journal
  UndoWanted = way == with_history;
  long syncs = 0, writes = 0, changes = 0, undo_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(name, committed);
    unlink(undo.c_str());
    state.ResumeTiming();
    InitDisk(name.c_str());
    if (way == with_history) UndoInit(name.c_str(), false);
    uint16_t blocks_before = Header.TotalBlocks;
    DosFaultsStart(fault_write, 0, 0);
    AddEntry("New", MakeTextObject(text));
    if (today)
      for (unsigned b = blocks_before; b < Header.TotalBlocks; b++) DosCommit(Data);
    FlushBuffer();
    syncs += DosFaultsSeen(fault_sync);
    writes += DosFaultsSeen(fault_write);
    DosFaultsStop();
    changes++;
    state.PauseTiming();
    UndoClose();
    CloseDisk();
    if (way == with_history) undo_bytes += static_cast<long>(ReadFileBytes(undo).size());
    state.ResumeTiming();
  }
  JournalNotNeeded(false);
  UndoWanted = false;
  state.counters["syncs"] = static_cast<double>(syncs) / changes;
  state.counters["writes"] = static_cast<double>(writes) / changes;
  if (way == with_history) state.counters["undo_bytes"] = static_cast<double>(undo_bytes) / changes;
  unlink(name.c_str());
  unlink(undo.c_str());
}

void BM_CommitOneItem(benchmark::State& state) { ChangeAndCommit(state, 20, with_journal); }
void BM_CommitOneItemToday(benchmark::State& state) { ChangeAndCommit(state, 20, today_without); }
void BM_CommitOneItemWithHistory(benchmark::State& state) { ChangeAndCommit(state, 20, with_history); }
void BM_Commit60KDocument(benchmark::State& state) { ChangeAndCommit(state, 60000, with_journal); }
void BM_Commit60KDocumentToday(benchmark::State& state) { ChangeAndCommit(state, 60000, today_without); }
void BM_Commit60KDocumentWithHistory(benchmark::State& state) {
  ChangeAndCommit(state, 60000, with_history);
}

void BM_CommitNothingChanged(benchmark::State& state) {
  std::string name = MakeFile();
  InitDisk(name.c_str());
  ChDir(kRoot);
  FreeMenuList();
  FlushBuffer();
  DosFaultsStart(fault_write, 0, 0);
  for (auto _ : state) FlushBuffer();
  state.counters["syncs"] = static_cast<double>(DosFaultsSeen(fault_sync));
  state.counters["writes"] = static_cast<double>(DosFaultsSeen(fault_write));
  DosFaultsStop();
  CloseDisk();
  unlink(name.c_str());
}

// The steady state of a session: the file open, one small document
// rewritten and committed at each wait for a key, as a user's edits are;
// with the history of changes on, as ZUB1 has it, and without.
// bench/store_commit_vs_sqlite.sh sets these against an sqlite3 commit of
// one row on the same disk.
void CommitSteadily(benchmark::State& state, bool history) {
  std::string name = MakeFile();
  std::string undo = UndoFileName(name.c_str());
  unlink(undo.c_str());
  UndoWanted = history;
  InitDisk(name.c_str());
  if (history) UndoInit(name.c_str(), false);
  ChDir(kRoot);
  handle item = null_handle;
  for (menu_node* p = menu_root; p; p = p->next)
    if (p->status == line_item) item = p->h;
  FreeMenuList();
  FlushBuffer();
  long syncs = 0, changes = 0;
  DosFaultsStart(fault_write, 0, 0);
  for (auto _ : state) {
    mpointer m = open_object(item);
    m->data[4] = static_cast<uint8_t>('a' + changes % 26);
    save_object(m);
    free_object(m);
    FlushBuffer();
    changes++;
  }
  syncs = DosFaultsSeen(fault_sync);
  DosFaultsStop();
  state.counters["syncs"] = static_cast<double>(syncs) / static_cast<double>(changes);
  UndoClose();
  CloseDisk();
  UndoWanted = false;
  unlink(name.c_str());
  unlink(undo.c_str());
}

void BM_CommitSteady(benchmark::State& state) { CommitSteadily(state, false); }
void BM_CommitSteadyWithHistory(benchmark::State& state) { CommitSteadily(state, true); }

BENCHMARK(BM_CommitSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitSteadyWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitOneItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitOneItemToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitOneItemWithHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit60KDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit60KDocumentToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit60KDocumentWithHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitNothingChanged);

}  // namespace

BENCHMARK_MAIN();

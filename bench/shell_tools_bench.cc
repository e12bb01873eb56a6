// The tools' deep copy and delete of a sub-tree, beside ZUB_UTIL's export
// of the same sub-tree.
//
// The sub-tree has N items (N = 1000, 10000): folders of 49 documents of
// about 2 KB each, plus the folders.  BM_ToolCopy runs the Copy tool's
// second phase (DoCopy) on a new line of the root, as the main loop does
// after Ins; BM_ToolDelete runs the Delete tool (DoDelete) on such a copy;
// BM_UtilExport runs the real ZUB_UTIL binary beside this benchmark
// (/export of the same sub-menu into a new file), process start included.
// The shell's block self-test is on, as in ZUB1 (ZUB_UTIL has none).
// One copy is made and deleted before timing, so that every timed copy
// finds its blocks on the free chain, as a copy does in a file that has
// seen deletions.  Every block written over within a change is saved to
// the store's rollback journal first; copy and delete hand the journal the
// blocks they will need in one go, so it is synced once, not per block.
// Counter us_per_item: wall time per item; Complexity(oN) shows whether
// the time grows linearly with N, i.e. the time per item stays flat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "platform/dosfile.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_trees.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"

extern char** environ;

namespace {

const std::string& BenchDir() { return BenchScratchDir("tools"); }

// A new line at the end of the root, as the navigator adds it for Ins.
void NewLineInRoot(const char* name) {
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_current = AddMenuEntry(p->last, name, null_handle, line_item);
}

void ListInRoot(const char* name, handle h) {
  NewLineInRoot(name);
  SaveMenu(h);
}

struct Setup {
  std::string file;
  handle top;
  unsigned items;
};

// A data file whose root lists the sub-tree of n items; the shell's state
// (screen, tools, the root in memory) around it.
Setup Open(unsigned n) {
  Setup s;
  s.file = BenchDir() + "/TOOLS_" + std::to_string(n) + ".ZUB";
  std::remove(s.file.c_str());
  InitTools();
  InitFile(s.file.c_str());
  UiSetUp(false);
  Header.menu_height = 12;
  OpenWindow(10, 5, 56, 12);
  InitNavigator();
  BlockSelfTestOn = yes;
  s.top = MakeBenchTree(n, "Folder ", "Document ");
  s.items = n;
  ListInRoot("Top", s.top);
  return s;
}

void Close(const Setup& s) {
  UiTearDown();
  FreeMenuList();
  CloseFile();
  std::remove(s.file.c_str());
}

// The Copy tool finished on a new line of the root; the copy's handle.
handle CopyIntoRoot(const Setup& s) {
  ChDir(Header.RootObject);
  NewLineInRoot("Copy");
  tool.h = s.top;
  tool.menu = Header.RootObject;
  tool.newmenu = UpdateSaveMenu();
  DoCopy();
  return menu_current->h;
}

void DeleteFromRoot(handle h) {
  tool.h = h;
  tool.menu = Header.RootObject;
  DoDelete();
}

// Open, with one copy made and deleted again (blocks on the free chain).
Setup OpenWarm(unsigned n) {
  Setup s = Open(n);
  DeleteFromRoot(CopyIntoRoot(s));
  FlushBuffer();
  return s;
}

void Report(benchmark::State& state, const Setup& s, double seconds) {
  double items = static_cast<double>(state.iterations()) * s.items;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.SetComplexityN(s.items);
  state.counters["us_per_item"] = items > 0 ? seconds * 1e6 / items : 0;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ToolCopy(benchmark::State& state) {
  Setup s = OpenWarm(static_cast<unsigned>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    handle copy = CopyIntoRoot(s);
    FlushBuffer();
    seconds += Since(start);
    state.PauseTiming();
    DeleteFromRoot(copy);
    state.ResumeTiming();
  }
  Report(state, s, seconds);
  Close(s);
}

void BM_ToolDelete(benchmark::State& state) {
  Setup s = OpenWarm(static_cast<unsigned>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    handle copy = CopyIntoRoot(s);
    FlushBuffer();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    DeleteFromRoot(copy);
    FlushBuffer();
    seconds += Since(start);
  }
  Report(state, s, seconds);
  Close(s);
}

void BM_UtilExport(benchmark::State& state) {
  Setup s = Open(static_cast<unsigned>(state.range(0)));
  UiTearDown();
  FreeMenuList();
  CloseFile();  // the utility works on a file no one else has open
  std::string out = BenchDir() + "/EXPORT.ZUB";
  double seconds = 0;
  for (auto _ : state) {
    std::remove(out.c_str());
    auto start = std::chrono::steady_clock::now();
    if (!RunUtil("/export", s.file, s.top, out)) state.SkipWithError(("cannot run " + UtilPath()).c_str());
    seconds += Since(start);
  }
  Report(state, s, seconds);
  std::remove(out.c_str());
  std::remove(s.file.c_str());
}

}  // namespace

BENCHMARK(BM_ToolCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ToolDelete)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_UtilExport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();

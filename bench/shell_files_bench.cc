// Export of a sub-tree to a tree of files and directories and its import
// back, beside `cp -r` of the same directory tree, in one run.
//
// The sub-tree has N items (N = 1000, 10000): folders of 49 documents of
// about 2 KB each, plus the folders.  BM_ExportToDirectory runs the Export
// tool (DoExport) into a fresh directory; BM_ImportDirectory runs the
// Import tool's second phase (DoImport) of that directory on a new line of
// the root, as the main loop does after Ins, the data file flushed at the
// end as the shell does before it waits for a key; BM_CpR runs `cp -r` of
// the exported directory, process start included.  One import is made and
// deleted before timing, so that every timed import takes its blocks from
// the free chain (growing the file is the disk's cost, not the tool's).
// BM_CpR runs last and reports ratio_export_to_cp and ratio_import_to_cp: the time of
// each tool over the time of `cp -r` for the same N (the goal: at most 3).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "platform/input.h"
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

const std::string& BenchDir() { return BenchScratchDir("files"); }

bool Run(std::vector<std::string> words) {
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RemoveTree(const std::string& path) { Run({"rm", "-rf", path}); }

void NewLineInRoot(const char* name) {
  ChDir(Header.RootObject);
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_current = AddMenuEntry(p->last, name, null_handle, line_item);
}

struct Setup {
  std::string file;
  std::string exported;  // the directory the export makes
  handle top;
  unsigned items;
};

Setup Open(unsigned n) {
  Setup s;
  s.file = BenchDir() + "/FILES_" + std::to_string(n) + ".ZUB";
  s.exported = BenchDir() + "/o" + std::to_string(n);
  std::remove(s.file.c_str());
  InitTools();
  InitFile(s.file.c_str());
  UiSetUp(false);
  Header.menu_height = 12;
  OpenWindow(10, 5, 56, 12);
  InitNavigator();
  BlockSelfTestOn = yes;
  s.top = MakeBenchTree(n, "F", "D");
  s.items = n;
  NewLineInRoot("Top");
  SaveMenu(s.top);
  FlushBuffer();
  return s;
}

void Close(const Setup& s) {
  UiTearDown();
  FreeMenuList();
  CloseFile();
  std::remove(s.file.c_str());
}

void Export(const Setup& s) {
  tool.h = s.top;
  std::snprintf(tool.filename, sizeof tool.filename, "%s", s.exported.c_str());
  InputFeed(" ");  // the key for the message at the end ("N items written to ...")
  DoExport();
}

handle Import(const Setup& s) {
  NewLineInRoot("Back");
  std::snprintf(tool.filename, sizeof tool.filename, "%s", s.exported.c_str());
  tool.newmenu = UpdateSaveMenu();
  DoImport();
  FlushBuffer();
  return menu_current->h;
}

void Delete(handle h) {
  tool.h = h;
  tool.menu = Header.RootObject;
  DoDelete();
  FlushBuffer();
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::map<int64_t, double> export_seconds, import_seconds;  // per item, by N

double Report(benchmark::State& state, const Setup& s, double seconds) {
  double items = static_cast<double>(state.iterations()) * s.items;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["us_per_item"] = items > 0 ? seconds * 1e6 / items : 0;
  return items > 0 ? seconds / items : 0;
}

void BM_ExportToDirectory(benchmark::State& state) {
  Setup s = Open(static_cast<unsigned>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveTree(s.exported);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    Export(s);
    seconds += Since(start);
  }
  export_seconds[state.range(0)] = Report(state, s, seconds);
  Close(s);
}

void BM_ImportDirectory(benchmark::State& state) {
  Setup s = Open(static_cast<unsigned>(state.range(0)));
  RemoveTree(s.exported);
  Export(s);
  Delete(Import(s));  // the blocks of one import on the free chain
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    handle back = Import(s);
    seconds += Since(start);
    state.PauseTiming();
    Delete(back);
    state.ResumeTiming();
  }
  import_seconds[state.range(0)] = Report(state, s, seconds);
  Close(s);
}

void BM_CpR(benchmark::State& state) {
  Setup s = Open(static_cast<unsigned>(state.range(0)));
  RemoveTree(s.exported);
  Export(s);
  std::string copy = s.exported + "_cp";
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveTree(copy);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!Run({"cp", "-r", s.exported, copy})) state.SkipWithError("cp -r failed");
    seconds += Since(start);
  }
  double per_item = Report(state, s, seconds);
  if (per_item > 0) {
    state.counters["ratio_export_to_cp"] = export_seconds[state.range(0)] / per_item;
    state.counters["ratio_import_to_cp"] = import_seconds[state.range(0)] / per_item;
  }
  RemoveTree(copy);
  RemoveTree(s.exported);
  Close(s);
}

}  // namespace

BENCHMARK(BM_ExportToDirectory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportDirectory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpR)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveTree(BenchDir());
  return 0;
}

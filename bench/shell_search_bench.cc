// The tree search for a word found nowhere, over trees of 1,000, 10,000 and
// 100,000 items (sub-menus of 99 documents of about 500 characters under
// the root: about 0.5, 5.5 and 57 MB stored), beside `grep -F` of the same
// word over the data file itself, in one run.
//
// Goal: the search takes at most three times grep's time over the file, and
// its memory stays flat in the size of the tree.  Counters:
// ratio_search_to_grep_file (the best search over the best grep of the same
// run); block_reads (blocks the search read from the file, against
// file_blocks, the blocks the file has); store_places (the places of the
// stack and queue the search used) and rss_growth_kb (how much the process
// grew while searching, measured on the first run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/tools/search.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/disk_alloc.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "platform/dosfile.h"

namespace {

constexpr int kDocsPerMenu = 99;
constexpr int kLinesPerDoc = 10;
const char kAbsent[] = "quixotically";

// A line of random words, about 50 characters.
std::string Line(std::mt19937* random) {
  static const char* const kWords[] = {"tax",   "garden", "letter", "budget", "meeting", "notes",
                                       "plan",  "the",    "and",    "of",     "invoice", "report",
                                       "house", "travel", "books",  "music",  "school",  "dinner"};
  std::string s;
  while (s.size() < 50) {
    if (!s.empty()) s += ' ';
    s += kWords[(*random)() % (sizeof kWords / sizeof kWords[0])];
  }
  return s;
}

// The data file of the tree of `menus` sub-menus, made once per size and
// left open: the one a run searches.
std::string dir;   // the scratch directory
int open_menus = 0;  // the size whose file is open

std::string DataFile(int menus) { return dir + "/BENCH" + std::to_string(menus) + ".ZUB"; }

void SetUpTree(int menus) {
  if (open_menus == menus) return;
  if (dir.empty()) {
    char tmpl[] = "/tmp/zub_search_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    InitTools();
  } else {
    UiTearDown();
    CloseFile();
  }
  InitFile(DataFile(menus).c_str());
  UiSetUp(false);
  open_menus = menus;
  std::mt19937 random(7);
  handle root = this_menu;
  std::vector<StoredEntry> folders;
  for (int m = 0; m < menus; m++) {
    std::vector<StoredEntry> docs;
    for (int d = 0; d < kDocsPerMenu; d++) {
      std::vector<std::string> lines;
      for (int k = 0; k < kLinesPerDoc; k++) lines.push_back(Line(&random));
      docs.push_back({"Document " + std::to_string(d), StoreTextLines(document, lines)});
      Nearby[0] = LastHandle.block;  // packed, as a user's file is after years of use
    }
    folders.push_back({"Folder " + std::to_string(m), StoreMenuRecord(root, docs)});
  }
  // The root lists the folders.
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  for (const StoredEntry& e : folders) {
    menu_current = AddMenuEntry(p->last, e.name.c_str(), null_handle, line_item);
    SaveMenu(e.h);
  }
  FlushBuffer();
  std::strcpy(search_term, kAbsent);
}

long MaxRssKb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds `grep -F` takes over the data file, the best of a few runs.
double GrepSeconds(int menus) {
  std::string command = "grep -F -q " + std::string(kAbsent) + " " + DataFile(menus);
  double best = 1e9;
  for (int i = 0; i < 7; i++) {
    auto start = std::chrono::steady_clock::now();
    if (WEXITSTATUS(std::system(command.c_str())) != 1) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Blocks of the data file read, counted through the system call table in
// a search of its own (the counting turns off the positioned reads, so it
// is not timed).
long block_reads = 0;
ssize_t CountingRead(int fd, void* buf, size_t n) {
  if (fd == Data && n == kBlockSize) block_reads++;
  return ::read(fd, buf, n);
}

long BlocksOneSearchReads() {
  block_reads = 0;
  sys.read = CountingRead;
  InitSearch();
  DoSearch();
  SysCallsReset();
  return block_reads;
}

void BM_TreeSearchAbsentWord(benchmark::State& state) {
  const int menus = static_cast<int>(state.range(0));
  SetUpTree(menus);
  long before = MaxRssKb();
  long growth = -1;
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    InitSearch();
    handle hit = DoSearch();
    best = std::min(best, Seconds(start));
    if (!IsNullHandle(hit) || !SearchIsFinished) state.SkipWithError("the word was found");
    if (growth < 0) growth = MaxRssKb() - before;
  }
  double grep = GrepSeconds(menus);
  long reads = BlocksOneSearchReads();
  state.counters["items"] = menus * (kDocsPerMenu + 1);
  state.counters["block_reads"] = static_cast<double>(reads);
  state.counters["file_blocks"] = Header.TotalBlocks;
  state.counters["store_places"] = SearchStorePlaces();
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  if (grep > 0) state.counters["ratio_search_to_grep_file"] = best / grep;
}
BENCHMARK(BM_TreeSearchAbsentWord)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The tree search for a word found nowhere, over 10,000 items (100
// sub-menus of 100 documents under the root) holding about 5 MB of text,
// beside `grep -r` over the same texts written out as files, in one run.
//
// Goal: the search takes at most twice grep's time, and its memory stays
// flat in the size of the tree.  Counters: ratio_search_to_grep (the best
// search over the best grep of the same run); store_places (the places of
// the stack and queue the search used) and rss_growth_kb (how much the
// process grew while searching, measured on the first run).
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
#include "store/file_menu.h"
#include "store/large.h"

namespace {

constexpr int kMenus = 100;
constexpr int kDocsPerMenu = 100;
constexpr int kLinesPerDoc = 10;
const char kAbsent[] = "quixotically";

std::string dir;  // the scratch directory: the data file and the texts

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

void WriteFile(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(path.c_str(), "w");
  for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
  std::fclose(f);
}

// The tree in the data file and the same texts as files, once.
void SetUpTree() {
  if (!dir.empty()) return;
  char tmpl[] = "/tmp/zub_search_bench_XXXXXX";
  dir = mkdtemp(tmpl);
  InitTools();
  InitFile((dir + "/BENCH.ZUB").c_str());
  UiSetUp(false);
  std::mt19937 random(7);
  handle root = this_menu;
  std::vector<StoredEntry> menus;
  for (int m = 0; m < kMenus; m++) {
    std::string folder = dir + "/texts/m" + std::to_string(m);
    mkdir((dir + "/texts").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::vector<StoredEntry> docs;
    for (int d = 0; d < kDocsPerMenu; d++) {
      std::vector<std::string> lines;
      for (int k = 0; k < kLinesPerDoc; k++) lines.push_back(Line(&random));
      docs.push_back({"Document " + std::to_string(d), StoreTextLines(document, lines)});
      WriteFile(folder + "/d" + std::to_string(d) + ".txt", lines);
    }
    menus.push_back({"Folder " + std::to_string(m), StoreMenuRecord(root, docs)});
  }
  // The root lists the folders.
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  for (const StoredEntry& e : menus) {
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

std::string GrepCommand() {
  return "grep -r -i -F -l " + std::string(kAbsent) + " " + dir + "/texts >/dev/null";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds grep takes over the texts, the best of a few runs.
double GrepSeconds() {
  double best = 1e9;
  for (int i = 0; i < 5; i++) {
    auto start = std::chrono::steady_clock::now();
    if (WEXITSTATUS(std::system(GrepCommand().c_str())) != 1) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Also reports ratio_search_to_grep: the best search beside the best grep
// of the same run (goal: at most 2).
void BM_TreeSearchAbsentWord(benchmark::State& state) {
  SetUpTree();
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
  double grep = GrepSeconds();
  state.counters["store_places"] = SearchStorePlaces();
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  state.counters["items"] = kMenus * (kDocsPerMenu + 1);
  if (grep > 0) state.counters["ratio_search_to_grep"] = best / grep;
}
BENCHMARK(BM_TreeSearchAbsentWord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepRecursiveAbsentWord(benchmark::State& state) {
  SetUpTree();
  for (auto _ : state) {
    int status = std::system(GrepCommand().c_str());
    if (WEXITSTATUS(status) != 1) state.SkipWithError("grep did not run as expected");
  }
}
BENCHMARK(BM_GrepRecursiveAbsentWord)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

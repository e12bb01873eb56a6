// The navigator on a menu of 2,000 entries: the time it takes to answer one
// key (moving the bar, first-letter jumps near and far, a page down) and
// the bytes the presenter writes to the terminal for it.
//
// Each key arrives on its own virtual clock tick, so the navigator waits
// for it as it waits for a typing user: the screen is presented once per
// key, and the bytes counted are those a real terminal would receive.
// Counters: us_per_key (wall time per key, presenting included),
// bytes_per_key and its ratio to a full redraw of the screen.  One frame at 60 Hz is 16,667 us.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_menu.h"

namespace {

constexpr int kEntries = 2000;
constexpr int kKeysPerRun = 200;
const char kDown[] = "\x1b[B";
const char kPgDn[] = "\x1b[6~";
const char kCtrlPgUp[] = "\x1b[5;5~";
const char kF1[] = "\x1bOP";

// The data file, the screen and a root of kEntries entries named by `name`.
void SetUpMenu(std::string (*name)(int)) {
  static std::string file;
  if (file.empty()) {
    char tmpl[] = "/tmp/zub_menu_bench_XXXXXX";
    file = std::string(mkdtemp(tmpl)) + "/BENCH.ZUB";
  }
  std::remove(file.c_str());
  InitTools();
  InitFile(file.c_str());
  UiSetUp(false);
  Header.menu_height = 12;
  OpenWindow(10, 5, 56, 12);
  InitNavigator();
  // The entries go into the list only: the navigator never opens them.
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_node* last = p->last;
  for (int i = 0; i < kEntries; i++)
    last = AddMenuEntry(last, name(i).c_str(), handle{1, static_cast<uint16_t>(i + 1)}, 0);
  menu_top = menu_root;
  menu_current = menu_root->next->next;
  menu_y = 2;
}

void TearDownMenu() {
  VideoCaptureOutput(nullptr);
  UiTearDown();
  FreeMenuList();
  CloseFile();
}

// One run: kKeysPerRun keys, one per tick, then F1 to return.
void RunKeys(benchmark::State& state, const char* key, const char* every_nth = nullptr,
             int n = 0) {
  std::string out;
  VideoCaptureOutput(&out);
  handle h;
  InputFeed(kF1);
  Menu(&h);  // the first redraw and prompt, not counted
  out.clear();
  VideoInvalidate();
  VideoPresent();
  double full_redraw = static_cast<double>(out.size());
  long keys = 0, bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    uint32_t at = TickCount();
    for (int i = 0; i < kKeysPerRun; i++) {
      const char* k = (every_nth && n > 0 && i % n == n - 1) ? every_nth : key;
      InputScheduleFeed(at + 1 + static_cast<uint32_t>(i), k);
    }
    InputScheduleFeed(at + 1 + kKeysPerRun, kF1);
    out.clear();
    auto start = std::chrono::steady_clock::now();
    Menu(&h);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    keys += kKeysPerRun + 1;
    bytes += static_cast<long>(out.size());
  }
  state.counters["us_per_key"] = keys ? seconds * 1e6 / static_cast<double>(keys) : 0;
  double per_key = keys ? static_cast<double>(bytes) / static_cast<double>(keys) : 0;
  state.counters["bytes_per_key"] = per_key;
  state.counters["ratio_bytes_per_key_to_full_redraw"] = full_redraw > 0 ? per_key / full_redraw : 0;
  state.SetItemsProcessed(keys);
}

std::string Numbered(int i) { return "Entry number " + std::to_string(i + 1); }
// First letters A..Z in turn: the next entry with a given letter is 26
// lines on, beyond the window (the jump redraws it).
std::string Alphabet(int i) { return std::string(1, static_cast<char>('A' + i % 26)) + " entry " + std::to_string(i); }
// Every fifth entry starts with Q: the next one is inside the window (the
// jump scrolls smoothly).
std::string EveryFifthQ(int i) { return (i % 5 == 4 ? "Q entry " : "Plain entry ") + std::to_string(i); }

void BM_BarDown(benchmark::State& state) {
  SetUpMenu(Numbered);
  // Down, and back to the top now and then so the bar never stops at the end.
  RunKeys(state, kDown, kCtrlPgUp, 100);
  TearDownMenu();
}
BENCHMARK(BM_BarDown)->Unit(benchmark::kMicrosecond);

// Names that differ from line to line, as a user's menu's do: each Down
// past the window's last row scrolls the list by a line.
std::string Varied(int i) {
  static const char* const kWords[] = {"Letters", "Tax", "Garden", "Recipes", "Old", "Music",
                                       "Work", "Notes", "Programs", "Friends", "Bills", "Travel"};
  unsigned h = static_cast<unsigned>(i) * 2654435761u;
  std::string text;
  for (int w = 0; w < 3; w++, h >>= 7) text += std::string(kWords[h % 12]) + " ";
  return text + std::to_string(i);
}

void BM_BarDownScrolling(benchmark::State& state) {
  SetUpMenu(Varied);
  RunKeys(state, kDown, kCtrlPgUp, 100);
  TearDownMenu();
}
BENCHMARK(BM_BarDownScrolling)->Unit(benchmark::kMicrosecond);

void BM_PageDown(benchmark::State& state) {
  SetUpMenu(Numbered);
  RunKeys(state, kPgDn, kCtrlPgUp, 50);
  TearDownMenu();
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

void BM_FirstLetterFar(benchmark::State& state) {
  SetUpMenu(Alphabet);
  RunKeys(state, "m");
  TearDownMenu();
}
BENCHMARK(BM_FirstLetterFar)->Unit(benchmark::kMicrosecond);

void BM_FirstLetterNear(benchmark::State& state) {
  SetUpMenu(EveryFifthQ);
  RunKeys(state, "q");
  TearDownMenu();
}
BENCHMARK(BM_FirstLetterNear)->Unit(benchmark::kMicrosecond);

// A letter no entry starts with: the whole list is walked, then the bell.
void BM_FirstLetterNoMatch(benchmark::State& state) {
  SetUpMenu(Numbered);
  RunKeys(state, "z");
  TearDownMenu();
}
BENCHMARK(BM_FirstLetterNoMatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

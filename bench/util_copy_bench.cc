// ZUB_UTIL's export and import of a whole tree, beside a plain file copy.
//
// The source is a data file of N items (N = 1000, 5000, 10000): sub-menus
// of groups, each group ten sub-menus of 49 documents of 1.5 to 3.5 KB
// (200 to 600 bytes in the 100,000-item tree).
// BM_Export runs the real /export code (Export()) on the tree's top sub-menu
// into a new file; BM_Import runs the real /import code (Import()) of that
// exported file into an empty sub-menu of a small data file.  BM_PlainCopy
// copies as many bytes as the exported file holds with read/write and one
// commit, so the ratio of the rates is the cost of the object store over
// the bare I/O.  Complexity(oN) shows whether time grows linearly with N.
// BM_ExportImportBesideCopy times both beside cp + sync at 1,000 to 400,000
// items (200 to 600 byte documents from 20,000 items on; 187 MB at
// 400,000), and with ZUB_BENCH_AT_LIMIT near the largest file the format
// allows; it reports each one's peak memory (export_peak_MB, import_peak_MB:
// how far the resident set rose above where it was before) and the bytes it
// handed to write calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"
#include "util/util.h"

namespace {

constexpr handle kRoot = {1, 0};

std::string BenchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/util_copy_bench_" + std::to_string(getpid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// ---- building the source through the store -----------------------------------

handle Text(unsigned n, unsigned seed) {
  LargeObject* L = LargeCreate(document, n + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  for (unsigned k = 0; k < n; k++) LargePutc(k % 64 == 63 ? '\n' : 'a' + (seed + k) % 26, L);
  LargePutc(0, L);
  LargeClose(L);
  // The next one goes beside it, as the shell's neighbourhood would have it.
  Nearby[0] = LastHandle.block;
  Nearby[1] = kNoBlock;
  return LastHandle;
}

handle EmptyMenu(handle parent) {
  mpointer m = NewMenu(parent);
  handle h = m->h;
  save_object(m);
  free_object(m);
  return h;
}

struct Entry {
  std::string name;
  handle h;
};
using Entries = std::vector<Entry>;

void Fill(handle menu, handle parent, const Entries& entries) {
  WriteMenuRecord(LargeRewrite(open_object(menu), MenuRecordSize(entries)), parent, entries);
}

struct Tree {
  std::string path;      // the source data file
  std::string exported;  // its top sub-menu exported once (import's source)
  handle top;            // the sub-menu holding everything
  unsigned items;        // items under top (sub-menus and documents)
};

// Document sizes: 1.5 to 3.5 KB, or 200 to 600 bytes in a tree so large
// that those would not fit in one data file (at most 65,535 blocks).
unsigned text_base = 1500, text_spread = 2000;

// A group: a sub-menu of ten sub-menus of 49 documents (501 items).
handle BuildGroup(handle parent, unsigned* items) {
  handle group = EmptyMenu(parent);
  Entries subs;
  for (int s = 0; s < 10; s++) {
    handle sub = EmptyMenu(group);
    Entries docs;
    for (int d = 0; d < 49; d++) {
      unsigned n = text_base + (*items * 37) % text_spread;
      docs.push_back({"Document " + std::to_string(*items), Text(n, *items)});
      ++*items;
    }
    Fill(sub, group, docs);
    subs.push_back({"Folder " + std::to_string(s), sub});
    ++*items;
  }
  Fill(group, parent, subs);
  ++*items;
  return group;
}

const Tree& TreeOf(unsigned wanted) {
  static std::map<unsigned, Tree> trees;
  auto found = trees.find(wanted);
  if (found != trees.end()) return found->second;
  Tree t;
  t.path = BenchDir() + "/src_" + std::to_string(wanted) + ".zub";
  ::unlink(t.path.c_str());
  InitDisk(t.path.c_str());
  handle root = EmptyMenu(null_handle);
  t.top = EmptyMenu(root);
  t.items = 0;
  text_base = wanted > 20000 ? 200 : 1500;
  text_spread = wanted > 20000 ? 400 : 2000;
  Entries groups;
  while (t.items < wanted) groups.push_back({"Group " + std::to_string(groups.size()), BuildGroup(t.top, &t.items)});
  Fill(t.top, root, groups);
  Fill(root, null_handle, {{"Top", t.top}});
  CloseDisk();
  // Import's source: the top sub-menu exported once.
  t.exported = BenchDir() + "/exported_" + std::to_string(wanted) + ".zub";
  ::unlink(t.exported.c_str());
  zub_data_zub = t.path;
  dosfile = t.exported;
  argh = t.top;
  Export();
  return trees[wanted] = t;
}

// The program's progress lines go nowhere while timing.
void QuietConsole() {
  static FILE* null_out = std::fopen("/dev/null", "w");
  util_out = null_out;
  BlockSelfTestOn = no;  // as in ZUB_UTIL
}

void Report(benchmark::State& state, const Tree& t, off_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * t.items);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetComplexityN(t.items);
  state.counters["file_KB"] = static_cast<double>(bytes) / 1024;
}

// ---- the benchmarks -------------------------------------------------------------

void BM_Export(benchmark::State& state) {
  QuietConsole();
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  std::string out = BenchDir() + "/out.zub";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(out.c_str());
    zub_data_zub = t.path;
    dosfile = out;
    argh = t.top;
    state.ResumeTiming();
    if (Export() != 0) state.SkipWithError("export failed");
  }
  Report(state, t, FileSize(out));
  ::unlink(out.c_str());
}

void BM_Import(benchmark::State& state) {
  QuietConsole();
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  std::string dest = BenchDir() + "/dest.zub";
  handle target;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(dest.c_str());
    InitDisk(dest.c_str());
    handle root = EmptyMenu(null_handle);
    target = EmptyMenu(root);
    Fill(root, null_handle, {{"Imported", target}});
    CloseDisk();
    zub_data_zub = dest;
    dosfile = t.exported;
    argh = target;
    state.ResumeTiming();
    if (Import() != 0) state.SkipWithError("import failed");
  }
  Report(state, t, FileSize(dest));
  ::unlink(dest.c_str());
}

void BM_PlainCopy(benchmark::State& state) {
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  off_t bytes = FileSize(t.exported);
  std::string out = BenchDir() + "/plain.copy";
  std::vector<char> block(4096);
  for (auto _ : state) {
    int in = ::open(t.path.c_str(), O_RDONLY);
    int copy = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (off_t done = 0; done < bytes; done += 4096) {
      if (::read(in, block.data(), block.size()) <= 0) break;
      if (::write(copy, block.data(), block.size()) <= 0) break;
    }
    ::fdatasync(copy);
    ::close(copy);
    ::close(in);
  }
  Report(state, t, bytes);
  ::unlink(out.c_str());
}

// Export, import and a plain copy of the same bytes followed by one sync of
// the copy, timed in turn in every iteration: the ratios are the cost of the
// store over a copy with cp.  Each is the median of its iterations, so that
// a moment when other work holds the machine moves none of them much.
double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Peak memory of one step: the peak resident set is set back to what is
// resident now (clear_refs 5), the step runs, and what the peak rose by
// above the start is its working memory (in MB).  -1 where the system
// cannot say.
long StatusKB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, length) == 0) kb = std::atol(line + length);
  std::fclose(f);
  return kb;
}

bool ResetPeakMemory() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool done = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && done;
}

// Bytes this process has handed to write calls so far.
long long BytesWritten() {
  FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return -1;
  char line[128];
  long long bytes = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "wchar:", 6) == 0) bytes = std::atoll(line + 6);
  std::fclose(f);
  return bytes;
}

struct Step {
  double seconds = 0;
  double peak_mb = -1;
  double written_mb = 0;
};

template <typename Run>
Step Measure(Run run) {
  malloc_trim(0);  // what the last step freed is not resident any more
  bool reset = ResetPeakMemory();
  long resident = StatusKB("VmRSS:");
  long long written = BytesWritten();
  auto start = std::chrono::steady_clock::now();
  run();
  Step step;
  step.seconds = Seconds(start);
  long peak = StatusKB("VmHWM:");
  if (reset && resident >= 0 && peak >= 0) step.peak_mb = static_cast<double>(peak - resident) / 1024;
  step.written_mb = static_cast<double>(BytesWritten() - written) / (1 << 20);
  return step;
}

double MedianMs(std::vector<double> seconds) {
  if (seconds.empty()) return 0;
  std::sort(seconds.begin(), seconds.end());
  size_t mid = seconds.size() / 2;
  double median = seconds.size() % 2 ? seconds[mid] : (seconds[mid - 1] + seconds[mid]) / 2;
  return median * 1000;
}

void BM_ExportImportBesideCopy(benchmark::State& state) {
  QuietConsole();
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  std::string out = BenchDir() + "/out.zub", dest = BenchDir() + "/dest.zub",
              plain = BenchDir() + "/plain.copy";
  std::vector<double> exporting, importing, copying;
  double export_peak = 0, import_peak = 0, export_written = 0, import_written = 0;
  for (auto _ : state) {
    ::unlink(out.c_str());
    zub_data_zub = t.path;
    dosfile = out;
    argh = t.top;
    Step exported = Measure([&] {
      if (Export() != 0) state.SkipWithError("export failed");
    });
    exporting.push_back(exported.seconds);
    ::unlink(dest.c_str());
    InitDisk(dest.c_str());
    handle root = EmptyMenu(null_handle);
    handle target = EmptyMenu(root);
    Fill(root, null_handle, {{"Imported", target}});
    CloseDisk();
    zub_data_zub = dest;
    dosfile = t.exported;
    argh = target;
    Step imported = Measure([&] {
      if (Import() != 0) state.SkipWithError("import failed");
    });
    importing.push_back(imported.seconds);
    copying.push_back(CopyAndSyncSeconds(out, plain));
    export_peak = std::max(export_peak, exported.peak_mb);
    import_peak = std::max(import_peak, imported.peak_mb);
    export_written = exported.written_mb;
    import_written = imported.written_mb;
  }
  double export_ms = MedianMs(exporting), import_ms = MedianMs(importing), copy_ms = MedianMs(copying);
  state.counters["file_MB"] = static_cast<double>(FileSize(t.exported)) / (1 << 20);
  state.counters["export_ms"] = export_ms;
  state.counters["import_ms"] = import_ms;
  state.counters["copy_and_sync_ms"] = copy_ms;
  state.counters["ratio_export_to_copy"] = copy_ms > 0 ? export_ms / copy_ms : 0;
  state.counters["ratio_import_to_copy"] = copy_ms > 0 ? import_ms / copy_ms : 0;
  state.counters["export_peak_MB"] = export_peak;
  state.counters["import_peak_MB"] = import_peak;
  state.counters["export_written_MB"] = export_written;
  state.counters["import_written_MB"] = import_written;
  for (const std::string& f : {out, dest, plain}) ::unlink(f.c_str());
}
BENCHMARK(BM_ExportImportBesideCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(7);

// With ZUB_BENCH_AT_LIMIT set, also a tree whose export comes near the
// largest file the format allows (65,535 blocks, 268 MB): about 250 MB.
constexpr unsigned kItemsNearTheLimit = 530000;
void RegisterTheLimitCase() {
  const char* wanted = std::getenv("ZUB_BENCH_AT_LIMIT");
  if (!wanted || !*wanted) return;
  benchmark::RegisterBenchmark("BM_ExportImportBesideCopy", BM_ExportImportBesideCopy)
      ->Arg(kItemsNearTheLimit)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
}

BENCHMARK(BM_Export)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Import)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainCopy)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  RegisterTheLimitCase();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchDir());  // the source trees are large
  return 0;
}

// ZUB_UTIL /fix of data files of 1, 5 and 20 MB, beside `cat FILE >
// /dev/null` of the same files, in one run.
//
// The files are built through the store: sub-menus of documents of 1.5 to
// 3.5 KB (some of them large objects) until the file reaches the size.
// BM_Fix runs the real repair (Fix(), the copy of the file it keeps
// included) on the file as built; the copy is removed and the built file
// put back outside the timing.  BM_Cat runs cat through the shell, as a
// user would.  The goal: /fix takes at most five times as long as cat, and
// both grow linearly with the size (Complexity(oN), N in MB).  A repair
// writes the whole file and syncs it before it takes the damaged file's
// place, so BM_Fix also reports its ratio to a plain copy of the file,
// synced: the least any durable repair costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::string BenchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/util_fix_bench_" + std::to_string(getpid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

handle Text(unsigned n, unsigned seed) {
  LargeObject* L = LargeCreate(document, n + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  for (unsigned k = 0; k < n; k++) LargePutc(k % 64 == 63 ? '\n' : 'a' + (seed + k) % 26, L);
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

struct Entry {
  std::string name;
  handle h;
};
using Entries = std::vector<Entry>;

handle Menu(handle parent, const Entries& entries) {
  WriteMenuRecord(LargeCreate(sub_menu, MenuRecordSize(entries)), parent, entries);
  return LastHandle;
}

// Sets the back pointer of sub-menu h (made before its parent was).
void SetParent(handle h, handle parent) {
  LargeObject* L = LargeOpen(open_object(h));
  std::vector<uint8_t> bytes;
  while (!L->EndOfFile) {
    bytes.insert(bytes.end(), L->mp, L->end_of_m);
    L->mp = L->end_of_m;
    GoToNextSmallObject(L);
  }
  LargeClose(L);
  PutHandle(bytes.data(), parent);
  L = LargeRewrite(open_object(h), static_cast<unsigned>(bytes.size()));
  LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
  LargeClose(L);
}

// A data file of at least `mb` megabytes.
const std::string& FileOf(unsigned mb) {
  static std::map<unsigned, std::string> files;
  auto found = files.find(mb);
  if (found != files.end()) return found->second;
  std::string path = BenchDir() + "/fix_" + std::to_string(mb) + ".zub";
  ::unlink(path.c_str());
  BlockSelfTestOn = no;
  InitDisk(path.c_str());
  mpointer root = NewMenu(null_handle);
  save_object(root);
  free_object(root);
  Entries folders;
  unsigned items = 0;
  while (Header.TotalBlocks * static_cast<double>(kBlockSize) < mb * 1048576.0) {
    Entries docs;
    for (int d = 0; d < 40; d++, items++)
      docs.push_back({"Document " + std::to_string(items), Text(1500 + (items * 37) % 2000 + (d == 0 ? 6000 : 0), items)});
    folders.push_back({"Folder " + std::to_string(folders.size()), Menu(handle{1, 0}, docs)});
  }
  Entries top;
  for (const auto& f : folders) top.push_back(f);
  handle all = Menu(handle{1, 0}, top);
  for (const auto& f : folders) SetParent(f.h, all);
  Entries root_entries = {{"Folders", all}};
  WriteMenuRecord(LargeRewrite(open_object(handle{1, 0}), MenuRecordSize(root_entries)), null_handle, root_entries);
  CloseDisk();
  return files[mb] = path;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void Report(benchmark::State& state, const std::string& path) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(path));
  state.SetComplexityN(state.range(0));
}

using Clock = std::chrono::steady_clock;

std::string CatCommand(const std::string& path) { return "cat '" + path + "' > /dev/null"; }

// The quickest of a few runs of cat on the file, in seconds.
double CatSeconds(const std::string& path) {
  double best = 1e9;
  for (int i = 0; i < 5; i++) {
    Clock::time_point begin = Clock::now();
    if (std::system(CatCommand(path).c_str()) != 0) return 0;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
  }
  return best;
}

// The quickest of a few plain copies of the file into a new one, synced:
// what any repair that writes the file durably costs at least.
double BestCopyAndSyncSeconds(const std::string& path) {
  std::string to = path + ".copy";
  double best = 1e9;
  for (int i = 0; i < 5; i++) best = std::min(best, ::CopyAndSyncSeconds(path, to));
  ::unlink(to.c_str());
  return best;
}

// The bytes of a file, and a file made of bytes.
std::string Slurp(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    std::fclose(f);
  }
  return bytes;
}

void Spill(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Each repair runs on the file as the store built it, never yet repaired
// (a repaired file already carries the marks a first repair sets), and the
// copy it keeps is removed outside the timing.  Also reports ratio_to_cat:
// the mean time of a repair over cat's, and ratio_to_copy_and_sync: over a
// plain copy of the file synced.
void BM_Fix(benchmark::State& state) {
  const std::string& path = FileOf(static_cast<unsigned>(state.range(0)));
  static FILE* null_out = std::fopen("/dev/null", "w");
  util_out = util_err = null_out;
  BlockSelfTestOn = no;  // as in ZUB_UTIL
  std::string copy = path.substr(0, path.size() - 4) + ".BAK";
  std::string built = Slurp(path);
  double cat = CatSeconds(path), copy_and_sync = BestCopyAndSyncSeconds(path), fixing = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Spill(path, built);
    ::unlink(copy.c_str());
    state.ResumeTiming();
    zub_data_zub = path;
    Clock::time_point begin = Clock::now();
    if (Fix() != 0) state.SkipWithError("the repair failed");
    fixing += std::chrono::duration<double>(Clock::now() - begin).count();
  }
  ::unlink(copy.c_str());
  Report(state, path);
  double mean = state.iterations() > 0 ? fixing / static_cast<double>(state.iterations()) : 0;
  if (cat > 0) state.counters["ratio_to_cat"] = mean / cat;
  if (copy_and_sync > 0) state.counters["ratio_to_copy_and_sync"] = mean / copy_and_sync;
}

void BM_Cat(benchmark::State& state) {
  const std::string& path = FileOf(static_cast<unsigned>(state.range(0)));
  for (auto _ : state)
    if (std::system(CatCommand(path).c_str()) != 0) state.SkipWithError("cat failed");
  Report(state, path);
}

BENCHMARK(BM_Fix)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Cat)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

// The files built for the run go with it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchDir());
  return 0;
}

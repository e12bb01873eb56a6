// ZUB_UTIL /fix of data files of 1, 10 and 100 MB and of one near the
// format's limit (65,000 blocks, 254 MB), beside `cp FILE COPY && sync COPY`
// of the same files.
//
// The files are built through the store: sub-menus of documents of 1.5 to
// 3.5 KB (some of them large objects) until the file reaches the size.
// BM_Fix runs the real program (ZUB_UTIL /fix, as a user would, the copy of
// the file it keeps included) on the file as built, never yet repaired; the
// file is put back and the copy kept removed outside the timing.  BM_CpSync
// runs cp and sync through the shell.  The goals: /fix takes at most 1.5
// times as long as cp and sync (ratio_to_cp_and_sync: the median repair
// over the median copy, a copy timed before each repair, so that both see
// the same machine at the same moment), and its peak memory (peak_rss_mb, the
// child's maximum resident set) stays at most 32 MB whatever the size.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

constexpr unsigned kLimitBlocks = 65000;

// A data file of at least `mb` megabytes (0: kLimitBlocks blocks).
const std::string& FileOf(unsigned mb) {
  static std::map<unsigned, std::string> files;
  auto found = files.find(mb);
  if (found != files.end()) return found->second;
  std::string path = BenchDir() + "/fix_" + std::to_string(mb) + ".zub";
  ::unlink(path.c_str());
  // Built by a child of its own, so that this process stays small: the
  // peak memory a spawned ZUB_UTIL reports includes what its parent held.
  pid_t builder = ::fork();
  if (builder != 0) {
    int status = 0;
    ::waitpid(builder, &status, 0);
    return files[mb] = path;
  }
  BlockSelfTestOn = no;
  util_out = util_err = stderr;  // the store's messages while building, if any (util.cc serves the store)
  InitDisk(path.c_str());
  mpointer root = NewMenu(null_handle);
  save_object(root);
  free_object(root);
  Entries folders;
  unsigned items = 0;
  // 0: near the format's limit of 65,535 blocks.
  double bytes = mb == 0 ? kLimitBlocks * static_cast<double>(kBlockSize) : mb * 1048576.0;
  while (Header.TotalBlocks * static_cast<double>(kBlockSize) < bytes) {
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
  ::_exit(0);
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

using Clock = std::chrono::steady_clock;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One run of `cp FILE COPY && sync COPY`, in seconds (0 when it failed).
double CpSyncSeconds(const std::string& path) {
  std::string copy = path + ".copy";
  std::string command = "cp " + Quoted(path) + " " + Quoted(copy) + " && sync " + Quoted(copy);
  ::unlink(copy.c_str());
  Clock::time_point begin = Clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  ::unlink(copy.c_str());
  return status == 0 ? seconds : 0;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs ZUB_UTIL /fix on path as a program of its own: its exit status,
// the seconds it took and its peak memory in KB.  It is spawned, not
// forked: a forked child would count the benchmark's own memory (it built
// the file) in its peak, and would pay for copying its page tables.
int RunFix(const std::string& path, double* seconds, long* peak_kb) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("ZUB_UTIL"), const_cast<char*>("/fix"), const_cast<char*>(path.c_str()),
                  nullptr};
  Clock::time_point begin = Clock::now();
  pid_t child = 0;
  int spawned = ::posix_spawn(&child, ZUB_UTIL_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage = {};
  ::wait4(child, &status, 0, &usage);
  *seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  *peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts the built file back (as cp would) outside the timing, synced: the
// repair, like cp, starts from a file that is in the cache and on the disk,
// with no write-back of its own still going on.
void PutBack(const std::string& built, const std::string& path) {
  std::string command = "cp " + Quoted(built) + " " + Quoted(path) + " && sync " + Quoted(path);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not put %s back\n", path.c_str());
}

// Each repair runs on the file as the store built it, never yet repaired
// (a repaired file already carries the marks a first repair sets).
void BM_Fix(benchmark::State& state) {
  const std::string& built = FileOf(static_cast<unsigned>(state.range(0)));
  std::string path = built.substr(0, built.size() - 4) + "_work.zub";
  std::string kept = path.substr(0, path.size() - 4) + ".BAK";
  std::vector<double> copies, repairs;
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copies.push_back(CpSyncSeconds(built));
    PutBack(built, path);
    ::unlink(kept.c_str());
    state.ResumeTiming();
    double seconds = 0;
    long kb = 0;
    int status = RunFix(path, &seconds, &kb);
    if (status != 0 && status != 4) state.SkipWithError("the repair failed");
    repairs.push_back(seconds);
    peak_kb = std::max(peak_kb, kb);
  }
  ::unlink(kept.c_str());
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(built));
  double cp_sync = Median(copies);
  if (cp_sync > 0) state.counters["ratio_to_cp_and_sync"] = Median(repairs) / cp_sync;
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["file_mb"] = static_cast<double>(FileSize(built)) / 1048576.0;
}

void BM_CpSync(benchmark::State& state) {
  const std::string& built = FileOf(static_cast<unsigned>(state.range(0)));
  std::string copy = built + ".copy";
  std::string command = "cp " + Quoted(built) + " " + Quoted(copy) + " && sync " + Quoted(copy);
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  ::unlink(copy.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(built));
}

// 0 stands for the file near the format's limit.
BENCHMARK(BM_Fix)->Arg(1)->Arg(10)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_CpSync)->Arg(1)->Arg(10)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The files built for the run go with it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (std::getenv("ZUB_BENCH_KEEP")) return 0;  // the built files stay, to look at them
  std::filesystem::remove_all(BenchDir());
  return 0;
}

// Creating, opening, saving and deleting small objects, each beside the
// bare block I/O it needs.
//
// Every operation is followed by FlushBuffer, as the shell flushes before
// each wait for a key, and runs with the block self-test on, as in ZUB1.
// The file's system calls are counted (platform SysCalls), so each
// benchmark reports how many whole-block reads and writes one operation
// needs (reads/op, writes/op).  BM_BareBlockRead and BM_BareBlockWrite time
// one pread / pwrite of a block; the same cost, measured once at the start,
// gives each benchmark's bare_io_ns (the plain cost of its reads and writes)
// and overhead_x (its time over that cost).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_services.h"

namespace {

constexpr unsigned kObjectSize = 100;  // a typical sub-menu or short note
constexpr unsigned kPool = 600;        // objects in the open/save/delete files

std::string BenchFileName(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/store_objects_" + what + "_" +
         std::to_string(getpid()) + ".ZUB";
}

// ---- counting the block I/O --------------------------------------------------

long block_reads = 0;   // reads of a whole block since the last reset
long block_writes = 0;  // writes of a whole block

ssize_t CountingRead(int fd, void* buf, size_t n) {
  if (n == kBlockSize) block_reads++;
  return read(fd, buf, n);
}
ssize_t CountingWrite(int fd, const void* buf, size_t n) {
  if (n == kBlockSize) block_writes++;
  return write(fd, buf, n);
}

void CountBlockIo() {
  SysCallsReset();
  sys.read = CountingRead;
  sys.write = CountingWrite;
}

// ---- the bare cost of a block read and write ---------------------------------

double bare_read_ns = 0;   // one pread of a block of a file in the page cache
double bare_write_ns = 0;  // one pwrite of a block

double TimeBare(bool writing) {
  std::string name = BenchFileName("bare");
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> block(kBlockSize, 0x5A);
  for (unsigned n = 0; n < 64; n++) pwrite(fd, block.data(), kBlockSize, off_t{n} * kBlockSize);
  constexpr int kRounds = 20000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; i++) {
    off_t at = off_t{static_cast<unsigned>(i) % 64} * kBlockSize;
    if (writing)
      benchmark::DoNotOptimize(pwrite(fd, block.data(), kBlockSize, at));
    else
      benchmark::DoNotOptimize(pread(fd, block.data(), kBlockSize, at));
  }
  auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
  close(fd);
  unlink(name.c_str());
  return ns.count() / kRounds;
}

void Calibrate() {
  if (bare_read_ns > 0) return;
  bare_read_ns = TimeBare(false);
  bare_write_ns = TimeBare(true);
}

// Reads/op, writes/op, the bare cost of those and the ratio of the
// measured time to it.
void Report(benchmark::State& state, double elapsed_ns) {
  double ops = static_cast<double>(state.iterations());
  double reads = block_reads / ops, writes = block_writes / ops;
  double bare = reads * bare_read_ns + writes * bare_write_ns;
  state.counters["reads/op"] = reads;
  state.counters["writes/op"] = writes;
  state.counters["bare_io_ns"] = bare;
  if (bare > 0) state.counters["overhead_x"] = elapsed_ns / ops / bare;
}

// ---- fixtures --------------------------------------------------------------------

void OpenFresh(const std::string& name) {
  SysCallsReset();
  unlink(name.c_str());
  ResetTestServices();
  BlockSelfTestOn = yes;
  InitDisk(name.c_str());
}

// A file of kPool objects, each made in the block of the one before (the
// neighbourhood follows the sub-menu being filled).
std::vector<handle> FillPool() {
  std::vector<handle> pool;
  for (unsigned i = 0; i < kPool; i++) {
    mpointer m = make_new_object(document, kObjectSize);
    Nearby[0] = m->h.block;
    save_object(m);
    pool.push_back(m->h);
    free_object(m);
  }
  FlushBuffer();
  return pool;
}

void Close(const std::string& name) {
  SysCallsReset();
  CloseDisk();
  unlink(name.c_str());
}

// Runs op once per iteration, timed, with its block I/O counted; prepare
// runs before it untimed and uncounted (it pauses the timing itself when it
// does any work).
template <typename Prepare, typename Op>
void TimedOps(benchmark::State& state, Prepare prepare, Op op) {
  Calibrate();
  CountBlockIo();
  block_reads = block_writes = 0;
  double elapsed = 0;
  for (auto _ : state) {
    prepare(state);
    auto start = std::chrono::steady_clock::now();
    op();
    elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  SysCallsReset();
  Report(state, elapsed);
}

void Untimed(benchmark::State& state, const std::function<void()>& work) {
  state.PauseTiming();
  SysCallsReset();
  work();
  CountBlockIo();
  state.ResumeTiming();
}

void NoPreparation(benchmark::State&) {}

// ---- the benchmarks ---------------------------------------------------------------

// One pread (or pwrite) of a block per iteration, over 64 blocks of a file.
void BareBlockIo(benchmark::State& state, bool writing) {
  std::string name = BenchFileName("bare");
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> block(kBlockSize, 0x5A);
  for (unsigned n = 0; n < 64; n++) pwrite(fd, block.data(), kBlockSize, off_t{n} * kBlockSize);
  unsigned next = 0;
  for (auto _ : state) {
    next = (next + 37) % 64;
    off_t at = off_t{next} * kBlockSize;
    if (writing)
      benchmark::DoNotOptimize(pwrite(fd, block.data(), kBlockSize, at));
    else
      benchmark::DoNotOptimize(pread(fd, block.data(), kBlockSize, at));
  }
  close(fd);
  unlink(name.c_str());
}

void BM_BareBlockRead(benchmark::State& state) { BareBlockIo(state, false); }
void BM_BareBlockWrite(benchmark::State& state) { BareBlockIo(state, true); }

void BM_CreateSmallObject(benchmark::State& state) {
  std::string name = BenchFileName("create");
  OpenFresh(name);
  unsigned made = 0;
  auto prepare = [&](benchmark::State& s) {
    if (++made % kPool == 0) Untimed(s, [&] {  // start again on an empty file
        CloseDisk();
        OpenFresh(name);
      });
  };
  TimedOps(state, prepare, [] {
    mpointer m = make_new_object(document, kObjectSize);
    save_object(m);
    Nearby[0] = m->h.block;  // the sub-menu being filled lives there
    free_object(m);
    FlushBuffer();
  });
  Close(name);
}

void BM_OpenSmallObject(benchmark::State& state) {
  std::string name = BenchFileName("open");
  OpenFresh(name);
  std::vector<handle> pool = FillPool();
  unsigned next = 0;
  TimedOps(state, NoPreparation, [&] {
    next = (next + 37) % kPool;  // strides through the blocks
    mpointer m = open_object(pool[next]);
    benchmark::DoNotOptimize(m->data[0]);
    free_object(m);
    FlushBuffer();
  });
  Close(name);
}

void BM_SaveSmallObject(benchmark::State& state) {
  std::string name = BenchFileName("save");
  OpenFresh(name);
  std::vector<handle> pool = FillPool();
  unsigned next = 0;
  TimedOps(state, NoPreparation, [&] {
    next = (next + 37) % kPool;
    mpointer m = open_object(pool[next]);
    m->data[0]++;
    save_object(m);
    free_object(m);
    FlushBuffer();
  });
  Close(name);
}

void BM_DeleteSmallObject(benchmark::State& state) {
  std::string name = BenchFileName("delete");
  OpenFresh(name);
  std::vector<handle> pool = FillPool();
  unsigned next = 0;
  auto prepare = [&](benchmark::State& s) {
    if (next == pool.size()) Untimed(s, [&] {  // all gone: a full file again
        CloseDisk();
        OpenFresh(name);
        pool = FillPool();
        next = 0;
      });
  };
  TimedOps(state, prepare, [&] {
    delete_object(pool[next++]);
    FlushBuffer();
  });
  Close(name);
}

}  // namespace

BENCHMARK(BM_CreateSmallObject);
BENCHMARK(BM_OpenSmallObject);
BENCHMARK(BM_SaveSmallObject);
BENCHMARK(BM_DeleteSmallObject);
BENCHMARK(BM_BareBlockRead);
BENCHMARK(BM_BareBlockWrite);

BENCHMARK_MAIN();

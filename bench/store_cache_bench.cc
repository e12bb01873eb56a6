// The block cache against plain pread/pwrite of the same blocks.
//
// BM_CacheRead*: ReadBlock over a pattern of block numbers (a hit in one of
// the three buffers, or a miss that reads from the file); BM_PlainPread: one
// pread per block of the same pattern.  BM_CacheWrite: a block changed in
// the cache and written by FlushBuffer (with the block self-test, as ZUB1
// runs it); BM_PlainPwrite: one pwrite of a block.  The files live in the
// page cache, so the numbers show the cache's own cost over the system call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/test_block.h"
#include "store/testing_services.h"

namespace {

constexpr unsigned kBlocks = 64;  // blocks of the benchmark file

std::string FileName() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/store_cache_bench_" + std::to_string(getpid()) + ".ZUB";
}

// A data file of kBlocks blocks: block 0 of a new file, then fresh blocks.
void MakeFile(const std::string& name) {
  unlink(name.c_str());
  ResetTestServices();
  InitDisk(name.c_str());
  while (Header.TotalBlocks < kBlocks) GetNewBlock();
  CloseDisk();
}

// Block numbers: `distinct` different blocks visited in turn.
std::vector<uint16_t> Pattern(unsigned distinct) {
  std::vector<uint16_t> p;
  for (unsigned i = 0; i < 1024; i++) p.push_back(static_cast<uint16_t>(1 + (i * 7) % distinct));
  return p;
}

void CacheRead(benchmark::State& state) {
  std::string name = FileName();
  MakeFile(name);
  InitDisk(name.c_str());
  std::vector<uint16_t> pattern = Pattern(static_cast<unsigned>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    ReadBlock(pattern[i++ & 1023]);
    benchmark::DoNotOptimize(B->data[0]);
  }
  state.SetItemsProcessed(state.iterations());
  CloseDisk();
  unlink(name.c_str());
}
// 3 distinct blocks: every read a hit; 63: every read a miss.
BENCHMARK(CacheRead)->Arg(3)->Arg(63)->Name("BM_CacheRead/distinct_blocks");

void PlainPread(benchmark::State& state) {
  std::string name = FileName();
  MakeFile(name);
  int fd = open(name.c_str(), O_RDONLY);
  std::vector<uint16_t> pattern = Pattern(static_cast<unsigned>(state.range(0)));
  uint8_t buf[kBlockSize];
  size_t i = 0;
  for (auto _ : state) {
    ssize_t got = pread(fd, buf, kBlockSize, static_cast<off_t>(pattern[i++ & 1023]) * kBlockSize);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
  unlink(name.c_str());
}
BENCHMARK(PlainPread)->Arg(3)->Arg(63)->Name("BM_PlainPread/distinct_blocks");

void CacheWrite(benchmark::State& state) {
  std::string name = FileName();
  MakeFile(name);
  InitDisk(name.c_str());
  BlockSelfTestOn = yes;
  uint16_t n = 1;
  for (auto _ : state) {
    ReadBlock(n);
    B->Unsaved = yes;  // as if an object in it had changed
    FlushBuffer();
    n = static_cast<uint16_t>(n % (kBlocks - 1) + 1);
  }
  state.SetItemsProcessed(state.iterations());
  CloseDisk();
  unlink(name.c_str());
}
BENCHMARK(CacheWrite)->Name("BM_CacheWrite/with_self_test");

void PlainPwrite(benchmark::State& state) {
  std::string name = FileName();
  MakeFile(name);
  int fd = open(name.c_str(), O_RDWR);
  uint8_t buf[kBlockSize] = {};
  uint16_t n = 1;
  for (auto _ : state) {
    ssize_t put = pwrite(fd, buf, kBlockSize, static_cast<off_t>(n) * kBlockSize);
    benchmark::DoNotOptimize(put);
    n = static_cast<uint16_t>(n % (kBlocks - 1) + 1);
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
  unlink(name.c_str());
}
BENCHMARK(PlainPwrite)->Name("BM_PlainPwrite");

}  // namespace

BENCHMARK_MAIN();

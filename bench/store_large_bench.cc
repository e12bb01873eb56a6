// Streaming a large object in and out, beside the bare block I/O it needs.
//
// BM_StreamWrite rewrites an object of the given size through a stream and
// flushes the cache: per pass each component block is read once (the
// component is opened for reuse) and written once.  BM_StreamRead reads it
// back through a fresh stream: each component block is read once (the cache
// holds only three).  The BM_Bare* pair does the same block reads (and
// writes) with pread/pwrite on the same file, so the ratio of the two rates
// is the cost of the stream and the object store over the plain I/O.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_services.h"

namespace {

std::string BenchFileName() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/store_large_bench_" +
         std::to_string(getpid()) + ".ZUB";
}

// A data file holding one object of `size` bytes; returns its handle and
// the blocks of its components.
struct Fixture {
  std::string name;
  handle h;
  std::vector<uint16_t> blocks;  // the component blocks (or the object's)
};

Fixture MakeFixture(unsigned size) {
  Fixture f;
  f.name = BenchFileName();
  unlink(f.name.c_str());
  ResetTestServices();
  BlockSelfTestOn = yes;
  InitDisk(f.name.c_str());
  LargeObject* L = LargeCreate(document, size);
  for (unsigned i = 0; i < size; i++) LargePutc('a' + i % 26, L);
  LargeClose(L);
  f.h = LastHandle;
  mpointer t = open_object(f.h);
  if (t->flag & kLargeFlag) {
    for (unsigned k = 0; k + 4 <= t->size; k += 4) f.blocks.push_back(GetHandle(t->data + k).block);
  } else {
    f.blocks.push_back(f.h.block);
  }
  free_object(t);
  FlushBuffer();
  return f;
}

void DropFixture(const Fixture& f) {
  if (!g_reports.empty()) std::fprintf(stderr, "consistency reports:\n%s", ReportsText().c_str());
  CloseDisk();
  unlink(f.name.c_str());
}

void BM_StreamWrite(benchmark::State& state) {
  unsigned size = static_cast<unsigned>(state.range(0));
  Fixture f = MakeFixture(size);
  std::vector<uint8_t> content(size, 'x');
  for (auto _ : state) {
    LargeObject* L = LargeRewrite(open_object(f.h), size);
    LargeWrite(L, content.data(), size);
    LargeClose(L);
    FlushBuffer();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  DropFixture(f);
}

void BM_StreamRead(benchmark::State& state) {
  unsigned size = static_cast<unsigned>(state.range(0));
  Fixture f = MakeFixture(size);
  std::vector<uint8_t> content(size);
  for (auto _ : state) {
    LargeObject* L = LargeOpen(open_object(f.h));
    LargeRead(L, content.data(), size);
    LargeClose(L);
    benchmark::DoNotOptimize(content.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  DropFixture(f);
}

// The same blocks read (and, with `write`, written back) with plain calls.
void BareBlocks(benchmark::State& state, bool write) {
  unsigned size = static_cast<unsigned>(state.range(0));
  Fixture f = MakeFixture(size);
  CloseDisk();
  int fd = open(f.name.c_str(), O_RDWR);
  uint8_t block[kBlockSize];
  for (auto _ : state) {
    for (uint16_t b : f.blocks) {
      off_t at = static_cast<off_t>(b) * kBlockSize;
      if (pread(fd, block, kBlockSize, at) != kBlockSize) state.SkipWithError("short read");
      if (write && pwrite(fd, block, kBlockSize, at) != kBlockSize) state.SkipWithError("short write");
    }
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  close(fd);
  unlink(f.name.c_str());
}

void BM_BareBlockReadsAndWrites(benchmark::State& state) { BareBlocks(state, true); }
void BM_BareBlockReads(benchmark::State& state) { BareBlocks(state, false); }

// A one-block document, a few blocks, and the largest stream there is.
#define SIZES Arg(4000)->Arg(16000)->Arg(61455)
BENCHMARK(BM_StreamWrite)->SIZES;
BENCHMARK(BM_BareBlockReadsAndWrites)->SIZES;
BENCHMARK(BM_StreamRead)->SIZES;
BENCHMARK(BM_BareBlockReads)->SIZES;

}  // namespace

BENCHMARK_MAIN();

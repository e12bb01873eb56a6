// DOS-style memory services on POSIX (see dosmem.h).
#include "platform/dosmem.h"

#include <sys/mman.h>

#include <cstdint>

static constexpr size_t kHugePage = size_t{2} << 20;

static size_t RoundedUp(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void* DosAllocateLarge(size_t bytes) {
  if (bytes == 0) bytes = 1;
  size_t size = RoundedUp(bytes);
  // A huge page more than asked, so that a 2 MB boundary lies inside; the
  // parts before and after it are given back at once.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  size_t before = aligned - start;
  if (before > 0) munmap(mapped, before);
  munmap(reinterpret_cast<void*>(aligned + size), kHugePage - before);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint: ignored where unknown
  return reinterpret_cast<void*>(aligned);
}

void DosFreeLarge(void* memory, size_t bytes) {
  if (memory) munmap(memory, RoundedUp(bytes == 0 ? 1 : bytes));
}

// Tests of the large working memory.
#include "platform/dosmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

namespace {

TEST(DosAllocateLargeTest, ZeroedWritableAndOnHugePageBoundaries) {
  for (size_t bytes : {size_t{1}, size_t{4096}, size_t{3} << 20, size_t{256} << 20}) {
    auto* memory = static_cast<uint8_t*>(DosAllocateLarge(bytes));
    ASSERT_NE(memory, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % (size_t{2} << 20), 0u) << bytes;
    // Its first and last bytes, and a page in the middle, read as zeros and
    // take what is written.
    for (size_t at : std::set<size_t>{0, bytes / 2, bytes - 1}) {
      EXPECT_EQ(memory[at], 0) << bytes << " at " << at;
      memory[at] = 0xA5;
      EXPECT_EQ(memory[at], 0xA5);
    }
    DosFreeLarge(memory, bytes);
  }
}

TEST(DosAllocateLargeTest, MemoryGivenBackIsNewAgain) {
  // Memory freed and asked for again holds no bytes of its earlier use.
  for (int round = 0; round < 3; round++) {
    auto* memory = static_cast<uint8_t*>(DosAllocateLarge(size_t{4} << 20));
    ASSERT_NE(memory, nullptr);
    for (size_t at = 0; at < (size_t{4} << 20); at += 4096) ASSERT_EQ(memory[at], 0) << at;
    std::memset(memory, 0x5A, size_t{4} << 20);
    DosFreeLarge(memory, size_t{4} << 20);
  }
}

}  // namespace

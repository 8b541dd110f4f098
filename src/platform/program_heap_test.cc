/*
 * Checks the heap against the running system: its answer lies above 1 MiB and within 7FFFFFFFh, a
 * small charge succeeds, and a new block holds only zeros.
 */
#include "platform/program_heap.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace agenda {
namespace {

TEST(ProgramHeapTest, AnswersTheMemoryAvailable) {
  ProgramHeap heap;
  const uint32_t available = heap.MaxAvail();
  EXPECT_GT(available, 1u << 20);
  EXPECT_LE(available, 0x7FFFFFFFu);
  EXPECT_TRUE(heap.Charge(978));
  heap.Uncharge(978);
  // Above the ceiling of MaxAvail, so refused on any machine.
  EXPECT_FALSE(heap.Charge(0xFFFFFFFFu));
  void* block = heap.Allocate(8224);
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> zeros(8224);
  EXPECT_EQ(std::memcmp(block, zeros.data(), zeros.size()), 0);
  heap.Release(block, 8224);
}

}  // namespace
}  // namespace agenda

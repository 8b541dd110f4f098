#include "platform/program_heap.h"

#include <cstring>

#include "gtest/gtest.h"

namespace agenda {
namespace {

bool AllZero(const void* block, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (uint32_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(ProgramHeapTest, AnswersTheMemoryAvailable) {
  ProgramHeap heap;
  const uint32_t available = heap.MaxAvail();
  EXPECT_GT(available, 1u << 20);
  EXPECT_LE(available, 0x7FFFFFFFu);
  EXPECT_TRUE(heap.Charge(978));
  heap.Uncharge(978);
  EXPECT_FALSE(heap.Charge(0xFFFFFFFFu));
  void* block = heap.Allocate(8224);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, 8224));
  heap.Release(block, 8224);
}

}  // namespace
}  // namespace agenda

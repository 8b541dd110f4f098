#include "platform/heap_array.h"

#include <cstdint>
#include <utility>

#include "gtest/gtest.h"
#include "tests/doubles/budget_heap.h"

namespace agenda {
namespace {

struct Entry {
  uint8_t bytes[16];
};

TEST(HeapArrayTest, ChargesItsBytesAndGivesThemBackWhereverItsOwnerEnds) {
  BudgetHeap heap(100);
  {
    HeapArray<Entry> entries = HeapArray<Entry>::Allocate(heap, 3);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(heap.InUse(), 48u);  // 3 * 16, charged at the element size
    EXPECT_EQ(entries[2].bytes[15], 0);

    // A move hands the bytes on: the old owner is empty and gives back nothing.
    HeapArray<Entry> moved = std::move(entries);
    EXPECT_TRUE(entries.empty());  // NOLINT(bugprone-use-after-move): the state after a move
    EXPECT_EQ(entries.size(), 0u);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(heap.InUse(), 48u);

    // Assigning another array gives back what was held first.
    moved = HeapArray<Entry>::Allocate(heap, 1);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(heap.InUse(), 16u);
  }
  EXPECT_EQ(heap.InUse(), 0u);

  HeapBuffer buffer = HeapBuffer::Allocate(heap, 100);
  ASSERT_FALSE(buffer.empty());
  // A refusal is an empty array that took nothing.
  HeapBuffer refused = HeapBuffer::Allocate(heap, 1);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(refused.data(), nullptr);
  EXPECT_EQ(heap.InUse(), 100u);
  buffer.Reset();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(heap.InUse(), 0u);
}

}  // namespace
}  // namespace agenda

/*
 * Checks the budget arithmetic at its exact edges and the switch that makes requests fail from a
 * chosen number on.
 */
#include "tests/doubles/budget_heap.h"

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

TEST(BudgetHeapTest, GrantsExactlyWhatTheBudgetHolds) {
  BudgetHeap heap(1000);
  EXPECT_EQ(heap.MaxAvail(), 1000u);
  EXPECT_TRUE(heap.Charge(978));
  EXPECT_EQ(heap.MaxAvail(), 22u);
  // 978 of 1000 are taken, so 22 are left: 23 is one too many, and the 22 asked for next fit
  // exactly.
  EXPECT_FALSE(heap.Charge(23));  // refused, and nothing taken
  EXPECT_EQ(heap.MaxAvail(), 22u);
  void* block = heap.Allocate(22);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllZero(block, 22));
  EXPECT_EQ(heap.MaxAvail(), 0u);
  EXPECT_EQ(heap.Allocate(1), nullptr);
  EXPECT_EQ(heap.InUse(), 1000u);
  heap.Release(block, 22);
  heap.Uncharge(978);
  EXPECT_EQ(heap.MaxAvail(), 1000u);
  EXPECT_EQ(heap.InUse(), 0u);
  // Two charges and two allocations; the refused 23 and 1 count as well.
  EXPECT_EQ(heap.Requests(), 4u);
  heap.SetFree(978);
  EXPECT_FALSE(heap.Charge(979));
  EXPECT_TRUE(heap.Charge(978));
}

TEST(BudgetHeapTest, FailsFromTheNthRequestAndSaysSoBeforeIt) {
  BudgetHeap heap(100000);
  heap.FailFromRequest(3);
  EXPECT_TRUE(heap.Charge(978));
  EXPECT_EQ(heap.MaxAvail(), 100000u - 978u);
  void* block = heap.Allocate(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(heap.MaxAvail(), 0u);  // the next request is the 3rd
  EXPECT_FALSE(heap.Charge(8));
  // This 4th request fails too, since the switch holds from the 3rd onward.
  EXPECT_EQ(heap.Allocate(1), nullptr);
  heap.Release(block, 10);
  heap.FailFromRequest(0);
  // The two refused requests took nothing and the block's 10 bytes are back, so only the 978 are
  // missing.
  EXPECT_EQ(heap.MaxAvail(), 100000u - 978u);
  EXPECT_TRUE(heap.Charge(8));
}

}  // namespace
}  // namespace agenda

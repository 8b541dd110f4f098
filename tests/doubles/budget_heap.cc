/*
 * Keeps a byte budget in two counters: a granted request moves its size from free to in use, and
 * giving it back reverses that.
 */
#include "tests/doubles/budget_heap.h"

#include <cstdlib>

namespace agenda {

bool BudgetHeap::Grant(uint32_t size) {
  ++requests_;
  if (fail_from_ != 0 && requests_ >= fail_from_) return false;
  if (size > free_) return false;
  free_ -= size;
  in_use_ += size;
  return true;
}

uint32_t BudgetHeap::MaxAvail() const {
  if (fail_from_ != 0 && requests_ + 1 >= fail_from_) return 0;
  return free_;
}

void* BudgetHeap::Allocate(uint32_t size) {
  if (!Grant(size)) return nullptr;
  // A zero-byte request still gets one byte, because calloc may answer null for zero and that
  // would read as a refusal.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) {
    free_ += size;
    in_use_ -= size;
  }
  return block;
}

void BudgetHeap::Release(void* block, uint32_t size) {
  if (block == nullptr) return;
  std::free(block);
  Uncharge(size);
}

bool BudgetHeap::Charge(uint32_t size) { return Grant(size); }

void BudgetHeap::Uncharge(uint32_t size) {
  // Capped at what is in use, so in_use_ cannot wrap below zero.
  const uint32_t given_back = size < in_use_ ? size : in_use_;
  in_use_ -= given_back;
  free_ += given_back;
}

}  // namespace agenda

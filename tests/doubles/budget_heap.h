#ifndef AGENDA_TESTS_DOUBLES_BUDGET_HEAP_H_
#define AGENDA_TESTS_DOUBLES_BUDGET_HEAP_H_

// For tests: a heap whose every shortfall can be reached on demand. Part of
// agenda_testing.

#include <cstdint>

#include "platform/heap.h"

namespace agenda {

// A heap with a fixed budget: every 514 and "Not enough memory"
// path can be reached at its exact threshold. MaxAvail is the budget less
// what is allocated or charged. Counts requests, so a test can fail the Nth:
// once the next request would be refused by FailFromRequest, MaxAvail
// answers 0 too, so the engine's own check before the allocation sees the
// shortage, as it would on an exhausted heap.
class BudgetHeap : public Heap {
 public:
  explicit BudgetHeap(uint32_t budget) : free_(budget) {}

  uint32_t MaxAvail() const override;
  void* Allocate(uint32_t size) override;
  void Release(void* block, uint32_t size) override;
  bool Charge(uint32_t size) override;
  void Uncharge(uint32_t size) override;

  // Sets the free bytes directly (what is taken stays taken).
  void SetFree(uint32_t free_bytes) { free_ = free_bytes; }
  // Bytes allocated or charged and not yet given back.
  uint32_t InUse() const { return in_use_; }
  // Allocate and Charge calls so far, granted or not.
  uint32_t Requests() const { return requests_; }
  // Makes the request with this 1-based number, and every one after it, fail
  // as if the heap were exhausted; 0 turns this off.
  void FailFromRequest(uint32_t n) { fail_from_ = n; }

 private:
  bool Grant(uint32_t size);

  uint32_t free_;
  uint32_t in_use_ = 0;
  uint32_t requests_ = 0;
  uint32_t fail_from_ = 0;
};

}  // namespace agenda

#endif  // AGENDA_TESTS_DOUBLES_BUDGET_HEAP_H_

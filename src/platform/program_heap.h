#ifndef AGENDA_PLATFORM_PROGRAM_HEAP_H_
#define AGENDA_PLATFORM_PROGRAM_HEAP_H_

#include <cstdint>

#include "platform/heap.h"

namespace agenda {

// The program's heap: answers the memory really available to the process,
// and allocates from the C++ free store.
//
// MaxAvail is the least of the system's available memory (MemAvailable),
// what the process's memory cgroups still allow (v1 and v2, the limit of
// every level above the process's own cgroup included; see
// posix_program_heap.h), and what its address-space limit still allows, at
// most 7FFFFFFFh; on Windows the lesser of the free
// physical memory and the free address space (GlobalMemoryStatusEx). It
// reads /proc on every call (into buffers of its own: it never allocates):
// the engine asks it before its allocations at open, never per record.
// Charge succeeds whenever MaxAvail allows the size and keeps no account (the
// objects it stands for live on the C++ free store).
class ProgramHeap : public Heap {
 public:
  uint32_t MaxAvail() const override;
  void* Allocate(uint32_t size) override;
  void Release(void* block, uint32_t size) override;
  bool Charge(uint32_t size) override;
  void Uncharge(uint32_t size) override;
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_PROGRAM_HEAP_H_

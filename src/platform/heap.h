#ifndef AGENDA_PLATFORM_HEAP_H_
#define AGENDA_PLATFORM_HEAP_H_

#include <cstdint>

namespace agenda {

// The engine's heap, as a DOS program sees one: before every allocation the
// engine compares the largest free block with the request, so that a
// shortfall becomes error 514 and never a failed allocation.
//
// Objects are charged at the engine's own fixed sizes (a table 978 bytes, a
// table file 1388, a memo file 274, the error object 8), not at sizeof;
// buffers are allocated here at their exact sizes.
class Heap {
 public:
  virtual ~Heap() = default;

  // The largest block that Allocate or Charge would grant now.
  virtual uint32_t MaxAvail() const = 0;

  // A block of size bytes, filled with zero bytes, or nullptr when the heap
  // cannot give it.
  virtual void* Allocate(uint32_t size) = 0;
  // Gives back a block from Allocate; size is the size it was allocated with.
  virtual void Release(void* block, uint32_t size) = 0;

  // Counts size bytes as taken by an object built outside this heap; false
  // when MaxAvail is smaller than size (nothing is charged then).
  virtual bool Charge(uint32_t size) = 0;
  // Gives back what Charge took.
  virtual void Uncharge(uint32_t size) = 0;
};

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

#endif  // AGENDA_PLATFORM_HEAP_H_

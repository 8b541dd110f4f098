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

}  // namespace agenda

#endif  // AGENDA_PLATFORM_HEAP_H_

#ifndef AGENDA_FILE_HEAP_BLOCK_H_
#define AGENDA_FILE_HEAP_BLOCK_H_

#include <cstdint>

#include "platform/heap.h"

namespace agenda {

// A buffer taken from the engine's heap for the length of one operation and
// given back when the object goes. data() is nullptr when the heap refused.
class HeapBlock {
 public:
  HeapBlock(Heap& heap, uint32_t size)
      : heap_(heap), size_(size), data_(static_cast<uint8_t*>(heap.Allocate(size))) {}
  ~HeapBlock() {
    if (data_ != nullptr) heap_.Release(data_, size_);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;

  uint8_t* data() const { return data_; }

 private:
  Heap& heap_;
  uint32_t size_;
  uint8_t* data_;
};

}  // namespace agenda

#endif  // AGENDA_FILE_HEAP_BLOCK_H_

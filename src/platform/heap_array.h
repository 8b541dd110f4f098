#ifndef AGENDA_PLATFORM_HEAP_ARRAY_H_
#define AGENDA_PLATFORM_HEAP_ARRAY_H_

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/heap.h"

namespace agenda {

// An array of count elements taken from a Heap, charged at count *
// sizeof(T) bytes and given back to that heap when the array goes (or is
// assigned another). Movable, not copyable: exactly one owner gives the
// bytes back. Empty (data() nullptr, size() 0) by default and when the heap
// refused. The heap is borrowed and must outlive the array.
template <typename T>
class HeapArray {
  static_assert(std::is_trivially_destructible_v<T>, "elements are never destroyed one by one");

 public:
  HeapArray() = default;

  // count elements, each value-initialised (the heap's zero bytes for plain
  // bytes); an empty array when the heap refuses. The caller has compared
  // the heap's largest free block with the request.
  static HeapArray Allocate(Heap& heap, uint32_t count) {
    HeapArray array;
    void* block = heap.Allocate(static_cast<uint32_t>(count * sizeof(T)));
    if (block == nullptr) return array;
    array.heap_ = &heap;
    array.data_ = static_cast<T*>(block);
    array.size_ = count;
    for (uint32_t i = 0; i < count; ++i) new (&array.data_[i]) T();
    return array;
  }

  HeapArray(HeapArray&& other) noexcept
      : heap_(std::exchange(other.heap_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  HeapArray& operator=(HeapArray&& other) noexcept {
    if (this != &other) {
      Free();
      heap_ = std::exchange(other.heap_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { Free(); }

  // Gives the bytes back now; the array is empty afterwards.
  void Reset() { Free(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  uint32_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }

 private:
  void Free() {
    if (data_ != nullptr) heap_->Release(data_, static_cast<uint32_t>(size_ * sizeof(T)));
    heap_ = nullptr;
    data_ = nullptr;
    size_ = 0;
  }

  Heap* heap_ = nullptr;
  T* data_ = nullptr;
  uint32_t size_ = 0;
};

// The usual kind: a buffer of bytes.
using HeapBuffer = HeapArray<uint8_t>;

}  // namespace agenda

#endif  // AGENDA_PLATFORM_HEAP_ARRAY_H_

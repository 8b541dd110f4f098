#include "errors/process_name.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace agenda {
namespace {

// Set several times per record, so it lives in place and never allocates.
char process_chars[kProcessNameCapacity];
size_t process_length = 0;

// Copies n bytes (n <= 32) as two blocks of a fixed size that overlap in the
// middle: both are loaded before either is stored, so the name may be a view
// of the current one, and no call to a general copy is needed.
template <size_t kBlock>
void CopyTwoBlocks(char* to, const char* from, size_t n) {
  unsigned char head[kBlock];
  unsigned char tail[kBlock];
  std::memcpy(head, from, kBlock);
  std::memcpy(tail, from + n - kBlock, kBlock);
  std::memcpy(to, head, kBlock);
  std::memcpy(to + n - kBlock, tail, kBlock);
}

}  // namespace

void SetProcessName(std::string_view name) {
  static_assert(kProcessNameCapacity <= 32);
  const size_t n = name.size() < kProcessNameCapacity ? name.size() : kProcessNameCapacity;
  const char* from = name.data();
  if (n >= 16) {
    CopyTwoBlocks<16>(process_chars, from, n);
  } else if (n >= 8) {
    CopyTwoBlocks<8>(process_chars, from, n);
  } else if (n >= 4) {
    CopyTwoBlocks<4>(process_chars, from, n);
  } else if (n > 0) {
    // One to three bytes: the first, the middle and the last (some the same).
    const char first = from[0];
    const char middle = from[n / 2];
    const char last = from[n - 1];
    process_chars[0] = first;
    process_chars[n / 2] = middle;
    process_chars[n - 1] = last;
  }
  process_length = n;
}

std::string_view ProcessName() { return {process_chars, process_length}; }

}  // namespace agenda

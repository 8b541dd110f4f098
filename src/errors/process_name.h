#ifndef AGENDA_ERRORS_PROCESS_NAME_H_
#define AGENDA_ERRORS_PROCESS_NAME_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace agenda {

// The most characters a process name keeps.
inline constexpr size_t kProcessNameCapacity = 30;

// The name of the engine step in progress, at most 30 characters, empty at
// start and never cleared: a report shows the last step entered.
//
// Set several times per record, nearly always from a literal: inline, the
// copy of a name whose length the compiler knows is a pair of moves. It
// lives in place and never allocates.

namespace process_name_internal {

inline char chars[kProcessNameCapacity];
inline size_t length = 0;

// Copies n bytes (kBlock <= n <= 2 * kBlock) as two blocks of a fixed size
// that overlap in the middle: both are loaded before either is stored, so
// the name may be a view of the current one.
template <size_t kBlock>
inline void CopyTwoBlocks(char* to, const char* from, size_t n) {
  unsigned char head[kBlock];
  unsigned char tail[kBlock];
  std::memcpy(head, from, kBlock);
  std::memcpy(tail, from + n - kBlock, kBlock);
  std::memcpy(to, head, kBlock);
  std::memcpy(to + n - kBlock, tail, kBlock);
}

}  // namespace process_name_internal

// Assigns name, keeping its first 30 characters.
inline void SetProcessName(std::string_view name) {
  using namespace process_name_internal;
  static_assert(kProcessNameCapacity <= 32);
  const size_t n = name.size() < kProcessNameCapacity ? name.size() : kProcessNameCapacity;
  const char* from = name.data();
  if (n >= 16) {
    CopyTwoBlocks<16>(chars, from, n);
  } else if (n >= 8) {
    CopyTwoBlocks<8>(chars, from, n);
  } else if (n >= 4) {
    CopyTwoBlocks<4>(chars, from, n);
  } else if (n > 0) {
    // One to three bytes: the first, the middle and the last (some the same).
    const char first = from[0];
    const char middle = from[n / 2];
    const char last = from[n - 1];
    chars[0] = first;
    chars[n / 2] = middle;
    chars[n - 1] = last;
  }
  length = n;
}

// The current name; valid until the next SetProcessName.
inline std::string_view ProcessName() {
  return {process_name_internal::chars, process_name_internal::length};
}

}  // namespace agenda

#endif  // AGENDA_ERRORS_PROCESS_NAME_H_

#ifndef AGENDA_TABLE_SHORT_BYTES_H_
#define AGENDA_TABLE_SHORT_BYTES_H_

// Copies and comparisons of the short runs of bytes a record and its image
// are made of, in a few fixed-size moves (the last one overlapping where n
// is no multiple): cheaper than a library call for a field or a slot.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace agenda {

// memcpy(to, from, n); to and from must not overlap.
[[gnu::always_inline]] inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// memcmp(a, b, n) == 0.
[[gnu::always_inline]] inline bool SameShort(const uint8_t* a, const uint8_t* b, size_t n) {
  const auto word = [](const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  };
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (word(a + i) != word(b + i)) return false;
    }
    return i == n || word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) {
    uint32_t first_a, first_b, last_a, last_b;
    std::memcpy(&first_a, a, 4);
    std::memcpy(&first_b, b, 4);
    std::memcpy(&last_a, a + n - 4, 4);
    std::memcpy(&last_b, b + n - 4, 4);
    return first_a == first_b && last_a == last_b;
  }
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace agenda

#endif  // AGENDA_TABLE_SHORT_BYTES_H_

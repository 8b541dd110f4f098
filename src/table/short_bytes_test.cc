// The fixed-size moves against the library calls they stand for.

#include "table/short_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace agenda {
namespace {

constexpr size_t kLongest = 257;  // a whole text slot of a 255-character field, and one more
constexpr size_t kGuard = 16;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST(ShortBytesTest, CopyShortGivesWhatMemcpyGivesAndNothingPastIt) {
  const std::vector<uint8_t> from = Pattern(kLongest, 3);
  for (size_t n = 0; n <= kLongest; ++n) {
    std::vector<uint8_t> quick(kLongest + kGuard, 0xEE);
    std::vector<uint8_t> plain(kLongest + kGuard, 0xEE);
    CopyShort(quick.data(), from.data(), n);
    if (n > 0) std::memcpy(plain.data(), from.data(), n);
    ASSERT_EQ(quick, plain) << "n " << n;
  }
}

TEST(ShortBytesTest, SameShortAnswersWhatMemcmpAnswers) {
  const std::vector<uint8_t> a = Pattern(kLongest, 9);
  for (size_t n = 0; n <= kLongest; ++n) {
    // Equal, then one byte different at every place inside and just past n.
    std::vector<uint8_t> b = a;
    EXPECT_TRUE(SameShort(a.data(), b.data(), n)) << "n " << n;
    for (size_t at = 0; at < n + 1 && at < kLongest; ++at) {
      b = a;
      b[at] ^= 0x01;
      const bool plain = n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
      ASSERT_EQ(SameShort(a.data(), b.data(), n), plain) << "n " << n << ", at " << at;
    }
  }
}

}  // namespace
}  // namespace agenda

#ifndef AGENDA_UTIL_REAL48_H_
#define AGENDA_UTIL_REAL48_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace agenda {

// The 6-byte real of the record image: byte 0 the exponent with bias 129 (0
// means the value 0), then a 39-bit mantissa with an implied leading 1, least
// significant byte first, the sign in the top bit of byte 5. 11 to 12
// significant decimal digits.
class Real48 {
 public:
  static constexpr size_t kSize = 6;

  // The value 0.
  constexpr Real48() = default;
  static Real48 FromBytes(const uint8_t* bytes);
  void ToBytes(uint8_t* bytes) const;
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

  // The exact value (every Real48 is a double).
  double ToDouble() const;
  // value rounded to the nearest Real48 (ties to even); false when value is
  // not finite or its magnitude does not fit. A value below the smallest
  // magnitude rounds to 0 or to the smallest.
  static bool FromDouble(double value, Real48* out);

  bool IsZero() const { return bytes_[0] == 0; }
  bool IsNegative() const { return (bytes_[5] & 0x80) != 0; }

  // The magnitude as significand() * 2^exponent(): the 40-bit significand
  // with its implied leading 1 (0 for the value 0), and the power of two
  // that scales it (0 for the value 0).
  uint64_t significand() const;
  int exponent() const;

  // The real nearest to (-1)^negative * v (ties to even), where
  // significand * 2^exponent <= v < (significand + 1) * 2^exponent and
  // inexact says that v is strictly above the lower bound. When inexact is
  // true, significand must hold at least 41 bits, so that the bits beyond
  // the kept 40 decide the rounding. False when the magnitude does not fit;
  // one below the smallest magnitude rounds to 0 or to the smallest, the tie
  // going to 0. The value 0 is never negative.
  static bool FromParts(bool negative, uint64_t significand, int exponent, bool inexact,
                        Real48* out);

  // The value 1: exponent 129, every other bit 0.
  static constexpr Real48 One() {
    Real48 one;
    one.bytes_ = {0x81, 0, 0, 0, 0, 0};
    return one;
  }
  // The largest and the smallest positive value.
  static Real48 Largest();
  static Real48 SmallestPositive();

  friend bool operator==(const Real48& a, const Real48& b) = default;

 private:
  std::array<uint8_t, kSize> bytes_ = {};
};

}  // namespace agenda

#endif  // AGENDA_UTIL_REAL48_H_

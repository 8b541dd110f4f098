#ifndef AGENDA_UTIL_REAL48_H_
#define AGENDA_UTIL_REAL48_H_

#include <array>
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

  friend bool operator==(const Real48& a, const Real48& b) = default;

 private:
  std::array<uint8_t, kSize> bytes_ = {};
};

}  // namespace agenda

#endif  // AGENDA_UTIL_REAL48_H_

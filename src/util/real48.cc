#include "util/real48.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace agenda {

namespace {

constexpr int kBias = 129;
constexpr int kMantissaBits = 39;  // stored; the leading 1 is implied
constexpr uint64_t kHidden = uint64_t{1} << kMantissaBits;
constexpr uint64_t kMantissaMask = kHidden - 1;

// Value of bytes for exponent byte e, the 39 stored mantissa bits and a sign.
Real48 Assemble(bool negative, int exponent_byte, uint64_t mantissa) {
  uint8_t bytes[Real48::kSize];
  bytes[0] = static_cast<uint8_t>(exponent_byte);
  for (size_t i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(mantissa >> (8 * i));
  bytes[5] = static_cast<uint8_t>(((mantissa >> 32) & 0x7F) | (negative ? 0x80 : 0x00));
  return Real48::FromBytes(bytes);
}

}  // namespace

Real48 Real48::FromBytes(const uint8_t* bytes) {
  Real48 r;
  std::memcpy(r.bytes_.data(), bytes, kSize);
  return r;
}

void Real48::ToBytes(uint8_t* bytes) const { std::memcpy(bytes, bytes_.data(), kSize); }

uint64_t Real48::significand() const {
  if (IsZero()) return 0;
  uint64_t mantissa = uint64_t{bytes_[5] & 0x7Fu} << 32;
  for (size_t i = 0; i < 4; ++i) mantissa |= uint64_t{bytes_[1 + i]} << (8 * i);
  return kHidden | mantissa;
}

int Real48::exponent() const {
  if (IsZero()) return 0;
  return int{bytes_[0]} - kBias - kMantissaBits;
}

double Real48::ToDouble() const {
  if (IsZero()) return 0.0;
  // 40 bits and a binary exponent from -167 to 87: a double holds it exactly.
  double magnitude = std::ldexp(static_cast<double>(significand()), exponent());
  return IsNegative() ? -magnitude : magnitude;
}

bool Real48::FromParts(bool negative, uint64_t significand, int exponent, bool inexact,
                       Real48* out) {
  if (significand == 0) {
    *out = Real48();
    return true;
  }
  // Bring the significand to exactly 41 bits: the 40 kept and one rounding
  // bit; whatever lies below goes into the sticky flag.
  constexpr int kWork = kMantissaBits + 2;
  bool sticky = inexact;
  int width = static_cast<int>(std::bit_width(significand));
  if (width > kWork) {
    int drop = width - kWork;
    sticky = sticky || (significand & ((uint64_t{1} << drop) - 1)) != 0;
    significand >>= drop;
    exponent += drop;
  } else if (width < kWork) {
    // Exact by contract when shifting up (inexact needs at least 41 bits).
    significand <<= (kWork - width);
    exponent -= (kWork - width);
  }
  // The magnitude now lies in [2^top, 2^(top + 1)).
  int top = exponent + kWork - 1;
  if (top + kBias < 1) {
    // Below the smallest magnitude 2^-128: the nearest of 0 and 2^-128. Only
    // a magnitude in [2^-129, 2^-128) can reach the smallest; exactly 2^-129
    // is a tie and goes to 0, the multiple of 2^-128 that is even.
    bool above_half = top + kBias == 0 && (significand != (uint64_t{1} << (kWork - 1)) || sticky);
    *out = above_half ? Assemble(negative, 1, 0) : Real48();
    return true;
  }
  uint64_t kept = significand >> 1;
  bool round_bit = (significand & 1) != 0;
  if (round_bit && (sticky || (kept & 1) != 0)) ++kept;
  if (kept == (kHidden << 1)) {
    kept = kHidden;
    ++top;
  }
  int exponent_byte = top + kBias;
  if (exponent_byte > 255) return false;
  *out = Assemble(negative, exponent_byte, kept & kMantissaMask);
  return true;
}

bool Real48::FromDouble(double value, Real48* out) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return false;  // infinity or NaN
  if (biased == 0) {
    // Zero, or a subnormal double: far below 2^-129, so 0.
    *out = Real48();
    return true;
  }
  return FromParts(negative, (uint64_t{1} << 52) | fraction, biased - 1023 - 52, false, out);
}

Real48 Real48::Largest() { return Assemble(false, 255, kMantissaMask); }

Real48 Real48::SmallestPositive() { return Assemble(false, 1, 0); }

}  // namespace agenda

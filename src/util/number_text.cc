#include "util/number_text.h"

#include <bit>
#include <cstring>

namespace agenda {

namespace {

using Wide = unsigned __int128;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

int Width(uint64_t v) { return static_cast<int>(std::bit_width(v)); }

int BitWidth(Wide v) {
  uint64_t high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return 64 + Width(high);
  return Width(static_cast<uint64_t>(v));
}

// Rounds (-1)^negative * v to a Real48, where v * 2^exponent is exact when
// inexact is false and otherwise lies strictly below the value (and v holds
// at least 41 bits).
bool RoundWide(bool negative, Wide v, int exponent, bool inexact, Real48* out) {
  int width = BitWidth(v);
  if (width > 64) {
    int drop = width - 64;
    inexact = inexact || (v & ((Wide{1} << drop) - 1)) != 0;
    v >>= drop;
    exponent += drop;
  }
  return Real48::FromParts(negative, static_cast<uint64_t>(v), exponent, inexact, out);
}

// An unsigned integer of up to kLimbs 32-bit limbs, least significant first,
// in place. Large enough for every value TextToNumber builds: at most
// kMaxDigits decimal digits shifted up by at most about 1230 bits in all.
class BigNum {
 public:
  static constexpr int kLimbs = 48;

  bool IsZero() const { return size_ == 0; }

  void MulAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      uint64_t p = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0 && size_ < kLimbs) limbs_[size_++] = static_cast<uint32_t>(carry);
  }

  // Divides by divisor in place; returns the remainder.
  uint32_t Div(uint32_t divisor) {
    uint64_t rest = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      uint64_t cur = (rest << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(cur / divisor);
      rest = cur % divisor;
    }
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    return static_cast<uint32_t>(rest);
  }

  void ShiftLeft(int bits) {
    if (size_ == 0 || bits <= 0) return;
    int limb_shift = bits / 32;
    int bit_shift = bits % 32;
    int new_size = size_ + limb_shift + 1;
    if (new_size > kLimbs) new_size = kLimbs;
    for (int i = new_size - 1; i >= 0; --i) {
      int src = i - limb_shift;
      uint64_t high = (src >= 0 && src < size_) ? limbs_[src] : 0;
      uint64_t low = (src - 1 >= 0 && src - 1 < size_) ? limbs_[src - 1] : 0;
      uint64_t both = (high << 32) | low;
      limbs_[i] = static_cast<uint32_t>(both >> (32 - bit_shift));
    }
    size_ = new_size;
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  int BitWidth() const {
    if (size_ == 0) return 0;
    return (size_ - 1) * 32 + Width(limbs_[size_ - 1]);
  }

  // The top 64 bits (or all when fewer), the power of two that scales them,
  // and whether any bit below them is set.
  uint64_t Top64(int* exponent, bool* dropped) const {
    int width = BitWidth();
    int drop = width > 64 ? width - 64 : 0;
    uint64_t top = 0;
    for (int bit = width - 1; bit >= drop; --bit) top = (top << 1) | Bit(bit);
    bool any = false;
    for (int i = 0; i < drop / 32 && !any; ++i) any = limbs_[i] != 0;
    for (int bit = (drop / 32) * 32; bit < drop && !any; ++bit) any = Bit(bit) != 0;
    *exponent = drop;
    *dropped = any;
    return top;
  }

 private:
  uint64_t Bit(int bit) const { return (limbs_[bit / 32] >> (bit % 32)) & 1u; }

  uint32_t limbs_[kLimbs] = {};
  int size_ = 0;
};

// Significant digits kept from a number text. Every boundary the rounding
// can meet (a midpoint between two reals, a step of the quotient) has fewer
// than 140 significant decimal digits, so digits past this many only tell
// that the value lies above the kept ones, which the sticky flag carries.
constexpr int kMaxDigits = 320;

struct DecimalText {
  char digits[kMaxDigits];  // significant digits, no leading zero, as 0..9
  int count = 0;
  int exponent = 0;        // value = digits * 10^exponent
  bool truncated = false;  // a non-zero digit was dropped past kMaxDigits
  bool negative = false;
};

void PushDigit(DecimalText* d, int digit, bool in_fraction) {
  if (d->count == 0 && digit == 0) {
    if (in_fraction) --d->exponent;
    return;
  }
  if (d->count < kMaxDigits) {
    d->digits[d->count++] = static_cast<char>(digit);
    if (in_fraction) --d->exponent;
  } else {
    if (digit != 0) d->truncated = true;
    if (!in_fraction) ++d->exponent;
  }
}

// Parses the whole of text after its leading blanks; false when it is not
// one complete number.
bool ParseNumber(std::string_view text, DecimalText* d) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) d->negative = text[i++] == '-';
  bool any_digit = false;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    PushDigit(d, text[i++] - '0', false);
    any_digit = true;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      PushDigit(d, text[i++] - '0', true);
      any_digit = true;
    }
  }
  if (!any_digit) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    int exponent = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      exponent = exponent * 10 + (text[i++] - '0');
      if (exponent >= 64) return false;
    }
    d->exponent += exponent_negative ? -exponent : exponent;
  }
  if (i != n) return false;
  // Trailing zeros only scale the digits.
  if (!d->truncated) {
    while (d->count > 0 && d->digits[d->count - 1] == 0) {
      --d->count;
      ++d->exponent;
    }
  }
  return true;
}

// The nearest real to a parsed decimal, exactly: digits up to 19 with a
// small scale in 128-bit arithmetic, everything else in a BigNum.
bool DecimalToReal(const DecimalText& d, Real48* out) {
  if (d.count == 0) {
    *out = Real48();
    return true;
  }
  // value lies in [10^(count - 1 + exponent), 10^(count + exponent)); the
  // reals span about 2.9e-39 to 1.7e38.
  if (d.count - 1 + d.exponent >= 39) return false;
  if (d.count + d.exponent <= -39) {
    *out = Real48();  // below 10^-39, under half the smallest real
    return true;
  }
  if (d.count <= 19 && !d.truncated) {
    uint64_t digits = 0;
    for (int i = 0; i < d.count; ++i) digits = digits * 10 + static_cast<uint64_t>(d.digits[i]);
    if (d.exponent >= 0 && d.count + d.exponent <= 38) {
      Wide v = digits;
      for (int e = d.exponent; e > 0; e -= 19) v *= kPow10[e < 19 ? e : 19];
      return RoundWide(d.negative, v, 0, false, out);
    }
    if (d.exponent < 0 && d.exponent >= -19) {
      uint64_t divisor = kPow10[-d.exponent];
      // Shift up so that the quotient holds at least 42 bits: then the
      // remainder alone says whether the value lies above it.
      int shift = 43 + Width(divisor) - Width(digits);
      if (shift < 0) shift = 0;
      if (Width(digits) + shift <= 64) {
        // The usual field value: all of it in 64 bits.
        uint64_t numerator = digits << shift;
        return Real48::FromParts(d.negative, numerator / divisor, -shift, numerator % divisor != 0,
                                 out);
      }
      Wide numerator = Wide{digits} << shift;
      Wide quotient = numerator / divisor;
      bool inexact = numerator % divisor != 0;
      return RoundWide(d.negative, quotient, -shift, inexact, out);
    }
  }
  BigNum v;
  int i = 0;
  while (i < d.count) {
    uint32_t chunk = 0;
    uint32_t scale = 1;
    for (int k = 0; k < 9 && i < d.count; ++k, ++i) {
      chunk = chunk * 10 + static_cast<uint32_t>(d.digits[i]);
      scale *= 10;
    }
    v.MulAdd(scale, chunk);
  }
  int exponent = 0;
  bool inexact = d.truncated;
  if (d.exponent >= 0) {
    for (int e = d.exponent; e > 0; e -= 9)
      v.MulAdd(static_cast<uint32_t>(kPow10[e < 9 ? e : 9]), 0);
  } else {
    int m = -d.exponent;
    // 10^m < 2^(m * log2(10) + 1); 3.33 > log2(10).
    int divisor_bits = (m * 333 + 99) / 100 + 1;
    int shift = 43 + divisor_bits - v.BitWidth();
    if (shift < 0) shift = 0;
    v.ShiftLeft(shift);
    exponent = -shift;
    for (int e = m; e > 0; e -= 9) {
      if (v.Div(static_cast<uint32_t>(kPow10[e < 9 ? e : 9])) != 0) inexact = true;
    }
  }
  int top_exponent = 0;
  bool dropped = false;
  uint64_t top = v.Top64(&top_exponent, &dropped);
  return Real48::FromParts(d.negative, top, exponent + top_exponent, inexact || dropped, out);
}

// Writes the decimal digits of v, most significant first, at out; returns
// their number (none for 0).
int WriteDigits(Wide v, char* out) {
  char reversed[40];
  int n = 0;
  while (static_cast<uint64_t>(v >> 64) != 0) {
    // Split off 19 digits at a time so that the rest runs in 64 bits.
    uint64_t low = static_cast<uint64_t>(v % kPow10[19]);
    v /= kPow10[19];
    for (int k = 0; k < 19; ++k) {
      reversed[n++] = static_cast<char>(low % 10);
      low /= 10;
    }
  }
  uint64_t rest = static_cast<uint64_t>(v);
  while (rest != 0) {
    reversed[n++] = static_cast<char>(rest % 10);
    rest /= 10;
  }
  // The 19-digit groups may have left leading zeros.
  while (n > 0 && reversed[n - 1] == 0) --n;
  for (int k = 0; k < n; ++k) out[k] = reversed[n - 1 - k];
  return n;
}

constexpr int kMaxDecimals = 11;
constexpr int kSignificant = 11;
constexpr int kFractionDigits = 12;  // one beyond the most decimals, to round on

// digits / 10^decimals (digits below 2^50, decimals at most 6), rounded once
// from the exact quotient in 64 bits, as DecimalToReal does.
[[gnu::always_inline]] inline bool ScaledDigitsToReal(bool negative, uint64_t digits, int decimals,
                                                      Real48* out) {
  if (digits == 0) {
    *out = Real48();
    return true;
  }
  if (decimals == 0) return Real48::FromParts(negative, digits, 0, false, out);
  const uint64_t divisor = kPow10[decimals];
  // As DecimalToReal: the quotient keeps at least 42 bits, so the remainder
  // alone says whether the value lies above it; 43 bits more than a divisor
  // below 2^20 fit 64.
  int shift = 43 + Width(divisor) - Width(digits);
  if (shift < 0) shift = 0;
  const uint64_t numerator = digits << shift;
  // A division by a constant is a multiplication: the usual widths get one.
  uint64_t quotient = 0;
  switch (decimals) {
    case 1:
      quotient = numerator / 10;
      break;
    case 2:
      quotient = numerator / 100;
      break;
    default:
      quotient = numerator / divisor;
      break;
  }
  return Real48::FromParts(negative, quotient, -shift, quotient * divisor != numerator, out);
}

constexpr int kQuickDigits = 15;
constexpr int kQuickDecimals = 6;

}  // namespace

bool QuickTextToNumber(std::string_view text, Real48* out) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && *at == ' ') ++at;
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  // More digits than fit 64 bits wrap, but are refused below anyway.
  uint64_t digits = 0;
  unsigned digit = 0;
  const char* const integer = at;
  while (at != end && (digit = static_cast<unsigned>(*at - '0')) <= 9) {
    digits = digits * 10 + digit;
    ++at;
  }
  const int count = static_cast<int>(at - integer);
  int decimals = 0;
  if (at != end && *at == '.') {
    const char* const fraction = ++at;
    while (at != end && (digit = static_cast<unsigned>(*at - '0')) <= 9) {
      digits = digits * 10 + digit;
      ++at;
    }
    decimals = static_cast<int>(at - fraction);
  }
  if (at != end || count + decimals == 0 || count + decimals > kQuickDigits ||
      decimals > kQuickDecimals) {
    return false;
  }
  return ScaledDigitsToReal(negative, digits, decimals, out);
}

namespace {

// Per-byte tests on eight characters held in a little-endian word, the
// first character in the lowest byte: each answers the top bit of every
// byte that passes, and nothing else. No byte's sum carries into the next.
constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kLow7Bits = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kTopBits = 0x8080808080808080;

inline uint64_t BytesEqual(uint64_t word, uint8_t c) {
  const uint64_t t = word ^ (kEveryByte * c);
  return ~(((t & kLow7Bits) + kLow7Bits) | t) & kTopBits;
}

inline uint64_t DigitBytes(uint64_t word) {
  const uint64_t low = word & kLow7Bits;
  // low + (80h - c) reaches the top bit exactly when low >= c.
  return (low + kEveryByte * (0x80 - '0')) & ~(low + kEveryByte * (0x80 - ':')) & ~word & kTopBits;
}

// The decimal value of eight characters, the first the most significant;
// each byte is a digit character or 0 (a leading zero).
inline uint64_t EightDigits(uint64_t word) {
  word &= 0x0F0F0F0F0F0F0F0Full;
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFull;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFull;
  return (word * 10000 + (word >> 32)) & 0xFFFFFFFFull;
}

// The bytes below byte i of a word (i from 0 to 8).
inline uint64_t BytesBelow(unsigned i) {
  return i >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * i)) - 1;
}

inline uint64_t Load64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline uint32_t Load32(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

bool ShortTextToNumber(std::string_view text, Real48* out) {
  const size_t n = text.size();
  if (n - 1 >= 16) return false;
  const char* const p = text.data();
  // The last eight characters in one word, the last in the top byte; a
  // text shorter than eight is led by blanks. The loads stay inside the
  // text: where it is shorter than a load, two loads overlap, and a byte
  // read twice is the same byte.
  uint64_t word;
  if (n >= 8) {
    // What stands before the last eight characters must be blanks.
    if (n > 8) {
      const uint64_t head = Load64(p);
      const uint64_t head_blanks =
          BytesEqual(head, ' ') | ~BytesBelow(static_cast<unsigned>(n - 8));
      if ((head_blanks & kTopBits) != kTopBits) return false;
    }
    word = Load64(p + n - 8);
  } else {
    uint64_t bytes;
    if (n >= 4) {
      bytes = Load32(p) | (uint64_t{Load32(p + n - 4)} << (8 * (n - 4)));
    } else {
      bytes = uint64_t{static_cast<uint8_t>(p[0])} |
              (uint64_t{static_cast<uint8_t>(p[n / 2])} << (8 * (n / 2))) |
              (uint64_t{static_cast<uint8_t>(p[n - 1])} << (8 * (n - 1)));
    }
    const unsigned lead = static_cast<unsigned>(8 - n);
    word = (bytes << (8 * lead)) | (kEveryByte * ' ' & BytesBelow(lead));
  }
  const uint64_t blanks = BytesEqual(word, ' ');
  if (blanks == kTopBits) {
    *out = Real48();  // all blanks
    return true;
  }
  // The first character that is no blank; blanks after it end the quick way.
  const unsigned first = static_cast<unsigned>(std::countr_zero(~blanks & kTopBits)) / 8;
  const uint64_t rest = ~BytesBelow(first);
  const uint64_t digits = DigitBytes(word);
  uint64_t others = ~digits & kTopBits & rest;
  const char lead_char = static_cast<char>(word >> (8 * first));
  const bool negative = lead_char == '-';
  if (lead_char == '+' || negative) others &= ~(uint64_t{0x80} << (8 * first));
  // At most one character besides the digits, a point with a digit before
  // or after it and at most six after it.
  uint64_t value_bytes = word & ((digits >> 7) * 0xFF);
  int decimals = 0;
  if (others != 0) {
    if ((others & (others - 1)) != 0) return false;
    const unsigned point = static_cast<unsigned>(std::countr_zero(others)) / 8;
    if (static_cast<char>(word >> (8 * point)) != '.' || point == 0) return false;
    decimals = static_cast<int>(7 - point);
    // The integer digits move up into the point's place.
    value_bytes = ((value_bytes & BytesBelow(point)) << 8) | (value_bytes & ~BytesBelow(point + 1));
  }
  if ((digits & rest) == 0) return false;
  return ScaledDigitsToReal(negative, EightDigits(value_bytes), decimals, out);
}

Real48 TextToNumber(std::string_view text) {
  Real48 value;
  if (text.size() - 1 < 16) {
    // Nearly every numeric field: no loop over its characters.
    if (ShortTextToNumber(text, &value)) return value;
  } else if (QuickTextToNumber(text, &value)) {
    return value;
  }
  return TextToNumberByGrammar(text);
}

Real48 TextToNumberByGrammar(std::string_view text) {
  Real48 value;
  DecimalText d;
  if (!ParseNumber(text, &d) || !DecimalToReal(d, &value)) return Real48();
  return value;
}

// The digits come from the exact value of the real: its magnitude is a
// binary fraction, whose decimal expansion is finite. Twelve places after
// the point are enough, as the rounding never looks further than the digit
// after the eleventh decimal. The value is rounded once, half away from zero
// (the first digit dropped decides: 5 or more rounds up), at the requested
// decimals or at the eleventh significant digit, whichever comes first.
ShortString NumberToText(Real48 value, uint8_t width, uint8_t decimals) {
  int places = decimals > kMaxDecimals ? kMaxDecimals : decimals;

  // digits[0] stays 0 to take a carry out of the rounding.
  char digits[1 + 39 + kFractionDigits];
  digits[0] = 0;
  int int_count = 1;  // the carry digit counts as an integer digit
  uint64_t fraction12 = 0;
  if (!value.IsZero()) {
    uint64_t significand = value.significand();
    int exponent = value.exponent();
    Wide integer_part;
    uint64_t fraction_bits = 0;
    int shift = 0;
    if (exponent >= 0) {
      integer_part = Wide{significand} << exponent;
    } else {
      shift = -exponent;
      integer_part = shift >= 64 ? 0 : significand >> shift;
      fraction_bits = shift >= 64 ? significand : significand & ((uint64_t{1} << shift) - 1);
      // fraction_bits < 2^40 and 10^12 < 2^40: the product fits 128 bits.
      Wide scaled = Wide{fraction_bits} * kPow10[kFractionDigits];
      fraction12 = shift >= 128 ? 0 : static_cast<uint64_t>(scaled >> shift);
    }
    int_count += WriteDigits(integer_part, digits + 1);
  }
  if (int_count == 1) digits[int_count++] = 0;  // "0" before the point
  for (int k = kFractionDigits - 1; k >= 0; --k) {
    digits[int_count + k] = static_cast<char>(fraction12 % 10);
    fraction12 /= 10;
  }
  int total = int_count + kFractionDigits;

  int lead = 0;
  while (lead < total && digits[lead] == 0) ++lead;
  if (lead < total) {
    int last = int_count - 1 + places;
    if (last > lead + kSignificant - 1) last = lead + kSignificant - 1;
    bool up = digits[last + 1] >= 5;
    for (int k = last + 1; k < total; ++k) digits[k] = 0;
    for (int k = last; up && k >= 0; --k) {
      up = digits[k] == 9;
      digits[k] = up ? 0 : static_cast<char>(digits[k] + 1);
    }
  }

  char text[2 + 40 + 1 + kMaxDecimals];
  int n = 0;
  if (!value.IsZero() && value.IsNegative()) text[n++] = '-';
  int first = 0;
  while (first < int_count - 1 && digits[first] == 0) ++first;
  for (int k = first; k < int_count; ++k) text[n++] = static_cast<char>('0' + digits[k]);
  if (places > 0) {
    text[n++] = '.';
    for (int k = 0; k < places; ++k) text[n++] = static_cast<char>('0' + digits[int_count + k]);
  }

  ShortString result;
  int pad = width > n ? width - n : 0;
  std::memset(result.data(), ' ', static_cast<size_t>(pad));
  std::memcpy(result.data() + pad, text, static_cast<size_t>(n));
  result.SetLength(static_cast<size_t>(pad + n));
  return result;
}

bool TextToInteger(std::string_view text, int32_t* value) {
  size_t i = 0;
  size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  size_t start = i;
  for (; i < n; ++i) {
    char c = text[i];
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > limit) return false;
  }
  if (i == start) return false;
  int64_t signed_value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  *value = static_cast<int32_t>(signed_value);
  return true;
}

}  // namespace agenda

// The number and date conversions over arbitrary text and arbitrary 6-byte
// reals. Beyond crashes it checks what the record image relies on: a text
// that NumberToText made comes back unchanged through TextToNumber, the
// quick number readings give what the general reading gives, printed
// lengths stay within what a 6-byte real can need, TextToNumber and
// TextToInteger agree with an independent reading of their grammar, a
// stored date in canonical form survives the trip to the display form, and
// the quick ways for the usual number and date texts give what the full
// ways give.
//
// Input: byte 0 a width, byte 1 a number of decimals, bytes 2 to 7 a 6-byte
// real, the rest (at most 255 bytes) a text.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/date_text.h"
#include "util/number_text.h"
#include "util/real48.h"
#include "util/short_text.h"

namespace {

using agenda::Real48;
using agenda::ShortString;

// Every Real48 prints in at most this many characters before padding: a sign,
// 39 integer digits (the largest magnitude is about 1.7e38), a point and 11
// decimals.
constexpr size_t kLongestNumberText = 1 + 39 + 1 + 11;

// Stored dates and display dates built from parts of up to five digits.
constexpr size_t kLongestDateText = 15;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "conversions_fuzz: %s: \"", what);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What the number grammar makes of a text, read independently of the engine.
enum class Syntax {
  kNumber,     // one complete number: its value is checked
  kNotNumber,  // certainly not one: the value must be 0
  kOpen,       // a corner the grammar leaves open (a sign or point without
               // digits, an exponent without digits): not checked
};

Syntax ReadNumberSyntax(std::string_view text, std::string* number) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t start = i;
  if (i == text.size()) return Syntax::kNotNumber;  // empty or all blanks
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  bool open = digits == 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    int magnitude = 0;
    while (i < text.size() && IsDigit(text[i])) {
      if (magnitude < 1000) magnitude = magnitude * 10 + (text[i] - '0');
      ++i, ++exponent_digits;
    }
    if (exponent_digits == 0) open = true;
    if (magnitude >= 64 && i == text.size() && !open) return Syntax::kNotNumber;
  }
  if (i != text.size()) return Syntax::kNotNumber;
  if (open) return Syntax::kOpen;
  number->assign(text.substr(start));
  return Syntax::kNumber;
}

// The quick readings stand for the grammar: for every text they take they
// give its value, and the short one takes only texts the other takes, or
// blank texts.
void CheckQuickNumberReadings(std::string_view text) {
  const Real48 plain = agenda::TextToNumberByGrammar(text);
  if (agenda::TextToNumber(text) != plain) Fail("TextToNumber differs from its grammar", text);
  Real48 quick;
  const bool quick_takes = agenda::QuickTextToNumber(text, &quick);
  if (quick_takes && quick != plain) Fail("the quick number reading differs", text);
  Real48 short_way;
  const bool short_takes = agenda::ShortTextToNumber(text, &short_way);
  if (short_takes && short_way != plain) Fail("the short number reading differs", text);
  const bool all_blank = text.find_first_not_of(' ') == std::string_view::npos;
  if (short_takes && !quick_takes && !(all_blank && !text.empty())) {
    Fail("the short number reading takes a text the quick one refuses", text);
  }
}

void CheckTextToNumber(std::string_view text) {
  CheckQuickNumberReadings(text);
  const Real48 got = agenda::TextToNumber(text);
  std::string number;
  switch (ReadNumberSyntax(text, &number)) {
    case Syntax::kOpen:
      return;
    case Syntax::kNotNumber:
      if (!got.IsZero()) Fail("TextToNumber gave a value for a text that is no number", text);
      return;
    case Syntax::kNumber:
      break;
  }
  errno = 0;
  const double expected = std::strtod(number.c_str(), nullptr);
  const double magnitude = std::fabs(expected);
  // Near either end of the range rounding may go either way.
  if (magnitude < 1e-37 || (magnitude > 1.69e38 && magnitude < 1.72e38)) return;
  if (magnitude >= 1.72e38) {
    if (!got.IsZero()) Fail("TextToNumber gave a value for a number too large", text);
    return;
  }
  const double value = got.ToDouble();
  if (std::fabs(value - expected) > magnitude * std::ldexp(1.0, -38)) {
    Fail("TextToNumber is not the nearest 6-byte real", text);
  }
}

void CheckTextToInteger(std::string_view text) {
  int32_t got = 0;
  const bool valid = agenda::TextToInteger(text, &got);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  size_t digits = 0;
  int64_t magnitude = 0;
  while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsDigit(text[i]))) {
    const char c = text[i];
    const int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    if (magnitude <= (int64_t{1} << 40)) magnitude = magnitude * (hex ? 16 : 10) + d;
    ++i, ++digits;
  }
  if (digits == 0 || i != text.size()) {
    // A sign or "$" without digits, or anything after them.
    if (valid && digits == 0) Fail("TextToInteger took a text without digits", text);
    if (valid) Fail("TextToInteger took a text with more after its digits", text);
    return;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (hex && magnitude > INT32_MAX) return;  // two's-complement hex is left open
  const bool fits = value >= INT32_MIN && value <= INT32_MAX;
  if (valid != fits) Fail("TextToInteger disagrees on whether the text is an integer", text);
  if (valid && got != value) Fail("TextToInteger gave another value", text);
}

// The value a printed number stands for; |printed - value| may not exceed half
// a unit of the last decimal plus the rounding at the eleventh significant digit.
void CheckNumberToText(Real48 value, uint8_t width, uint8_t decimals) {
  const ShortString text = agenda::NumberToText(value, width, decimals);
  const size_t longest = width > kLongestNumberText ? width : kLongestNumberText;
  if (text.size() > longest) Fail("NumberToText made an overlong text", text.view());
  if (text.size() < width) Fail("NumberToText made a text shorter than its width", text.view());

  const int shown = decimals > 11 ? 11 : decimals;
  // The form: blanks, an optional "-", at least one digit, and "." with exactly
  // the decimals when there are any.
  std::string_view rest = text.view();
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (text.size() > width && rest.size() != text.size()) {
    Fail("NumberToText padded a text longer than its width", text.view());
  }
  std::string_view body = rest;
  if (!body.empty() && body.front() == '-') body.remove_prefix(1);
  const size_t point = body.find('.');
  const std::string_view integer = body.substr(0, point);
  if (integer.empty()) Fail("NumberToText wrote no integer digit", text.view());
  for (char c : integer) {
    if (!IsDigit(c)) Fail("NumberToText wrote a non-digit", text.view());
  }
  if (shown == 0) {
    if (point != std::string_view::npos)
      Fail("NumberToText wrote a point without decimals", text.view());
  } else {
    if (point == std::string_view::npos || body.size() - point - 1 != static_cast<size_t>(shown)) {
      Fail("NumberToText wrote the wrong number of decimals", text.view());
    }
    for (char c : body.substr(point + 1)) {
      if (!IsDigit(c)) Fail("NumberToText wrote a non-digit decimal", text.view());
    }
  }
  if (integer.size() > 1 && integer.front() == '0')
    Fail("NumberToText wrote a leading zero", text.view());
  if (!value.IsZero() && value.IsNegative() != (rest.front() == '-')) {
    Fail("NumberToText lost the sign", text.view());
  }

  const Real48 back = agenda::TextToNumber(text.view());
  const double exact = value.IsZero() ? 0.0 : value.ToDouble();
  const double printed = back.ToDouble();
  const double allowed = 0.5 * std::pow(10.0, -shown) * (1 + 1e-9) + std::fabs(exact) * 1e-10;
  if (std::fabs(printed - exact) > allowed) Fail("NumberToText printed another value", text.view());

  // The text it made is canonical: read and printed again it is the same,
  // except that a negative value printed as all zeros reads back as 0.
  const ShortString again = agenda::NumberToText(back, width, decimals);
  if (again.view() != text.view()) {
    const bool negative_zero = rest.front() == '-' && back.IsZero();
    if (!negative_zero) Fail("a canonical number text did not come back unchanged", text.view());
  }
}

bool IsCanonicalStoredDate(std::string_view stored) {
  if (stored.size() != 8) return false;
  for (char c : stored) {
    if (!IsDigit(c)) return false;
  }
  const int year = std::atoi(std::string(stored.substr(0, 4)).c_str());
  return year >= 1930 && year <= 2029 && stored.substr(4) != "0000";
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

void CheckDates(std::string_view text) {
  // The settings a run starts with.
  const agenda::DateSettings dates;
  char quick[8];
  if (agenda::QuickDateToDisplay(dates, text, quick) &&
      std::string_view(quick, 8) !=
          agenda::ConvertDate(dates, text, agenda::kDateFormStorage, dates.DateFormat).view()) {
    Fail("the quick way of DateToDisplay disagrees with the conversion", text);
  }
  const ShortString display = agenda::DateToDisplay(dates, text);
  if (display.size() > kLongestDateText)
    Fail("DateToDisplay made an overlong text", display.view());
  const ShortString stored = agenda::DateToStorage(dates, display.view());
  if (stored.size() > kLongestDateText) Fail("DateToStorage made an overlong text", stored.view());
  const ShortString direct = agenda::DateToStorage(dates, text);
  if (direct.size() > kLongestDateText) Fail("DateToStorage made an overlong text", direct.view());

  // The stored date a record image gives back is a fixed point of the trip.
  if (stored.size() == 8 && AllDigits(stored.view())) {
    const ShortString again =
        agenda::DateToStorage(dates, agenda::DateToDisplay(dates, stored.view()).view());
    if (again.view() != stored.view())
      Fail("a stored date changed on its second trip", stored.view());
  }
  if (IsCanonicalStoredDate(text) && stored.view() != text) {
    Fail("a canonical stored date did not come back unchanged", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t head[8] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  const uint8_t width = head[0];
  const uint8_t decimals = head[1];
  const Real48 real = Real48::FromBytes(head + 2);
  std::string_view text;
  if (size > sizeof head) {
    const size_t length = size - sizeof head < 255 ? size - sizeof head : 255;
    text = std::string_view(reinterpret_cast<const char*>(data + sizeof head), length);
  }

  CheckTextToNumber(text);
  CheckTextToInteger(text);
  CheckNumberToText(real, width, decimals);
  CheckNumberToText(agenda::TextToNumber(text), width, decimals);
  CheckDates(text);
  return 0;
}

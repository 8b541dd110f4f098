#ifndef AGENDA_UTIL_NUMBER_TEXT_H_
#define AGENDA_UTIL_NUMBER_TEXT_H_

#include <cstdint>
#include <string_view>

#include "util/real48.h"
#include "util/short_text.h"

namespace agenda {

// The number that text holds: leading blanks, an optional sign, digits, an
// optional "." with digits, an optional exponent below 64 in magnitude, and
// nothing after. 0 for any other text (empty, all blanks, trailing blanks, a
// comma, ...) and for a value that does not fit a Real48. No allocation.
Real48 TextToNumber(std::string_view text);

// value with exactly decimals digits after the point (at most 11), at most
// 11 significant digits, rounded half away from zero from the exact value,
// right-aligned in width; a longer text is returned whole. No allocation.
ShortString NumberToText(Real48 value, uint8_t width, uint8_t decimals);

// The integer that text holds (leading blanks, optional sign, decimal digits
// or "$" and hexadecimal digits, nothing after); false when text is empty,
// all blanks, anything else, or does not fit 32 bits signed.
bool TextToInteger(std::string_view text, int32_t* value);

// The two ways TextToNumber takes, apart for the checks that they agree.
namespace number_text_internal {

// The usual field value (blanks, an optional sign, at most 15 digits with at
// most 6 after an optional point): its value into *out, exactly as the full
// way reads it, with one division in 64 bits. False, with nothing written,
// for every other text. It halves the cost of a number field's read.
bool QuickTextToNumber(std::string_view text, Real48* out);

// Any text, through the exact decimal reading.
Real48 FullTextToNumber(std::string_view text);

}  // namespace number_text_internal

}  // namespace agenda

#endif  // AGENDA_UTIL_NUMBER_TEXT_H_

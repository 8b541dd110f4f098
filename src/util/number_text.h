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

// TextToNumber without its quick paths: the general reading they stand for.
Real48 TextToNumberByGrammar(std::string_view text);

// The quick readings TextToNumber tries first. Each takes only texts of the
// usual form (blanks, an optional sign, at most 15 digits with at most 6
// after an optional point) and answers false for every other; for a text it
// takes, *out receives exactly what TextToNumberByGrammar gives.
// ShortTextToNumber takes, of these, the texts of 1 to 16 characters whose
// sign, digits and point stand in the last eight, and also blank texts of
// that length: it reads them in one word, without a loop over characters.
bool QuickTextToNumber(std::string_view text, Real48* out);
bool ShortTextToNumber(std::string_view text, Real48* out);

// value with exactly decimals digits after the point (at most 11), at most
// 11 significant digits, rounded half away from zero from the exact value,
// right-aligned in width; a longer text is returned whole. No allocation.
ShortString NumberToText(Real48 value, uint8_t width, uint8_t decimals);

// The integer that text holds (leading blanks, optional sign, decimal digits
// or "$" and hexadecimal digits, nothing after); false when text is empty,
// all blanks, anything else, or does not fit 32 bits signed.
bool TextToInteger(std::string_view text, int32_t* value);

}  // namespace agenda

#endif  // AGENDA_UTIL_NUMBER_TEXT_H_

#include "util/date_text.h"

#include <cstring>

#include "util/number_text.h"

namespace agenda {

namespace {

// The characters from position first (1-based) on, at most count of them;
// shorter or empty past the end of text.
std::string_view Part(std::string_view text, size_t first, size_t count) {
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

// *part := the low 16 bits of the integer in text, when it is one.
void TakePart(std::string_view text, uint16_t* part) {
  if (text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9') {
    // The usual part, two digits: what TextToInteger would make of them.
    *part = static_cast<uint16_t>((text[0] - '0') * 10 + (text[1] - '0'));
    return;
  }
  int32_t value = 0;
  if (TextToInteger(text, &value)) *part = static_cast<uint16_t>(value);
}

// value right-aligned in width characters (more when it needs them), as
// Pascal's Str(value:width) writes it; returns the number of characters.
size_t WriteNumber(uint16_t value, size_t width, char* out) {
  char reversed[5];
  size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  size_t pad = width > n ? width - n : 0;
  for (size_t k = 0; k < pad; ++k) out[k] = ' ';
  for (size_t k = 0; k < n; ++k) out[pad + k] = reversed[n - 1 - k];
  return pad + n;
}

// A month or day: two characters, a leading blank made "0".
size_t WriteTwo(uint16_t value, char* out) {
  if (value < 100) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return 2;
  }
  size_t n = WriteNumber(value, 2, out);
  if (out[0] == ' ') out[0] = '0';
  return n;
}

// The forms in use are 0 (display) and 7 (storage); the other numbers up to
// 7 are accepted by SetDateFormat and laid out as the display form.
bool IsStorageForm(uint8_t form) { return form == kDateFormStorage; }

}  // namespace

void SetDateFormat(DateSettings* settings, uint8_t form) {
  if (form <= kHighestDateForm) settings->DateFormat = form;
}

void ParseDate(const DateSettings& settings, std::string_view text, uint16_t* year, uint16_t* month,
               uint16_t* day) {
  *year = 0;
  *month = 0;
  *day = 0;
  if (IsStorageForm(settings.DateFormat)) {
    TakePart(Part(text, 1, 4), year);
    if (settings.DateCentury != 0) *year = static_cast<uint16_t>(*year % 100);
    TakePart(Part(text, 5, 2), month);
    TakePart(Part(text, 7, 2), day);
  } else {
    TakePart(Part(text, 1, 2), month);
    TakePart(Part(text, 4, 2), day);
    TakePart(Part(text, 7, settings.DateCentury == 0 ? 4 : 2), year);
  }
}

ShortString FormatDate(const DateSettings& settings, uint16_t year, uint16_t month, uint16_t day) {
  uint8_t form = settings.DateFormat > kHighestDateForm ? kDateFormDisplay : settings.DateFormat;
  bool storage = IsStorageForm(form);
  uint16_t century = settings.DateCentury;

  char year_text[5];
  size_t year_length;
  if (century == 0) {
    year_length = WriteNumber(year, 4, year_text);
    for (size_t k = 0; k < 3 && k < year_length; ++k) {
      if (year_text[k] == ' ') year_text[k] = '0';
    }
  } else if (storage) {
    if (year < 100) {
      year = static_cast<uint16_t>(year + (century - 1) * 100);
      if (year % 100 < settings.DateRollover) year = static_cast<uint16_t>(year + 100);
    }
    year_length = WriteNumber(year, 4, year_text);
    if (year_text[0] == ' ') year_text[0] = '0';
  } else {
    year_length = WriteTwo(static_cast<uint16_t>(year % 100), year_text);
  }
  char month_text[5];
  char day_text[5];
  size_t month_length = WriteTwo(month, month_text);
  size_t day_length = WriteTwo(day, day_text);

  if (month == 0 && day == 0) {
    // No date: blanks in the display form, the zero date in storage.
    if (storage) {
      year_length = 4;
      for (size_t k = 0; k < 4; ++k) year_text[k] = '0';
    } else {
      year_length = century == 0 ? 4 : 2;
      for (size_t k = 0; k < year_length; ++k) year_text[k] = ' ';
      month_text[0] = month_text[1] = ' ';
      day_text[0] = day_text[1] = ' ';
    }
  }

  ShortString result;
  if (storage) {
    result.Append(std::string_view(year_text, year_length));
    result.Append(std::string_view(month_text, month_length));
    result.Append(std::string_view(day_text, day_length));
  } else {
    result.Append(std::string_view(month_text, month_length));
    result.Append('/');
    result.Append(std::string_view(day_text, day_length));
    result.Append('/');
    result.Append(std::string_view(year_text, year_length));
  }
  return result;
}

ShortString ConvertDate(const DateSettings& settings, std::string_view text, uint8_t from,
                        uint8_t to) {
  if (from > kHighestDateForm) from = kDateFormDisplay;
  // A form to above 7 leaves the form from in force for the formatting.
  DateSettings forms = settings;
  SetDateFormat(&forms, from);
  uint16_t year;
  uint16_t month;
  uint16_t day;
  ParseDate(forms, text, &year, &month, &day);
  SetDateFormat(&forms, to);
  return FormatDate(forms, year, month, day);
}

// The characters only move, as ConvertDate moves them: the year's last two
// digits, whatever its century; blanks for a month and day of zero.
bool QuickDateToDisplay(const DateSettings& settings, std::string_view stored, char* out) {
  if (stored.size() != 8 || settings.DateFormat >= kDateFormStorage || settings.DateCentury == 0) {
    return false;
  }
  uint64_t word;
  std::memcpy(&word, stored.data(), 8);
  constexpr uint64_t kEveryByte = 0x0101010101010101ull;
  constexpr uint64_t kHighNibbles = 0xF0 * kEveryByte;
  const bool blanks = word == ' ' * kEveryByte;
  // "0".."9" are 30h..39h: after the xor every byte is below 16, and below
  // 10 when adding 6 (no byte carries into the next) keeps it below 16.
  const uint64_t values = word ^ ('0' * kEveryByte);
  const bool digits =
      (values & kHighNibbles) == 0 && ((values + 6 * kEveryByte) & kHighNibbles) == 0;
  if (!digits && !blanks) return false;
  if (blanks || std::memcmp(stored.data() + 4, "0000", 4) == 0) {
    std::memcpy(out, "  /  /  ", 8);
  } else {
    out[0] = stored[4];
    out[1] = stored[5];
    out[2] = '/';
    out[3] = stored[6];
    out[4] = stored[7];
    out[5] = '/';
    out[6] = stored[2];
    out[7] = stored[3];
  }
  return true;
}

ShortString DateToDisplay(const DateSettings& settings, std::string_view stored) {
  // One result for both ways, so that it is built in the caller's place.
  ShortString result;
  if (QuickDateToDisplay(settings, stored, result.data())) {
    result.SetLength(8);
  } else {
    result = ConvertDate(settings, stored, kDateFormStorage, settings.DateFormat);
  }
  return result;
}

ShortString DateToStorage(const DateSettings& settings, std::string_view display) {
  return ConvertDate(settings, display, settings.DateFormat, kDateFormStorage);
}

}  // namespace agenda

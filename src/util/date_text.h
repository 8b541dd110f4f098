#ifndef AGENDA_UTIL_DATE_TEXT_H_
#define AGENDA_UTIL_DATE_TEXT_H_

#include <cstdint>
#include <string_view>

#include "util/short_text.h"

namespace agenda {

// The date forms.
inline constexpr uint8_t kDateFormDisplay = 0;  // MM/DD/YY
inline constexpr uint8_t kDateFormStorage = 7;  // YYYYMMDD
inline constexpr uint8_t kHighestDateForm = 7;

// The date settings of a run; every conversion reads them, none keeps them.
struct DateSettings {
  uint8_t DateFormat = kDateFormDisplay;
  uint16_t DateCentury = 20;   // 0: four-digit years everywhere
  uint16_t DateRollover = 30;  // a two-digit year below it goes to the next century
};

// settings->DateFormat := form when form <= 7; otherwise nothing changes.
void SetDateFormat(DateSettings* settings, uint8_t form);

// Parses text in form DateFormat from its fixed character positions; a part
// that is not a valid integer stays 0.
void ParseDate(const DateSettings& settings, std::string_view text, uint16_t* year, uint16_t* month,
               uint16_t* day);

// year, month and day in form DateFormat.
ShortString FormatDate(const DateSettings& settings, uint16_t year, uint16_t month, uint16_t day);

// text from form from to form to, under settings' century and rollover.
ShortString ConvertDate(const DateSettings& settings, std::string_view text, uint8_t from,
                        uint8_t to);

// Stored (YYYYMMDD) to display form, and back.
ShortString DateToDisplay(const DateSettings& settings, std::string_view stored);
ShortString DateToStorage(const DateSettings& settings, std::string_view display);

// The usual stored date, eight digits or eight blanks, under the usual
// settings (a display form with a two-digit year): its eight display
// characters into out, exactly as DateToDisplay gives them. False, with
// nothing written, for any other text or settings.
bool QuickDateToDisplay(const DateSettings& settings, std::string_view stored, char* out);

}  // namespace agenda

#endif  // AGENDA_UTIL_DATE_TEXT_H_

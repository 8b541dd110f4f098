#include "util/date_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace agenda {
namespace {

std::string Str(const ShortString& s) { return std::string(s.view()); }

// Each test converts under settings of its own, starting from the start-up
// values.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(ExpectStartUpSettings()); }

  void ExpectStartUpSettings() const {
    EXPECT_EQ(dates_.DateFormat, kDateFormDisplay);
    EXPECT_EQ(dates_.DateCentury, 20);
    EXPECT_EQ(dates_.DateRollover, 30);
  }

  DateSettings dates_;
};

struct DateRow {
  const char* stored;
  const char* display;
  const char* stored_again;
};

// Storage form to display form and back.
// clang-format off
const DateRow kDateTable[] = {
    {"19951231", "12/31/95", "19951231"}, {"20050607", "06/07/05", "20050607"},
    {"19291231", "12/31/29", "20291231"}, {"21000101", "01/01/00", "20000101"},
    {"        ", "  /  /  ", "00000000"}, {"19950000", "  /  /  ", "00000000"},
    {"00000000", "  /  /  ", "00000000"},
};
// clang-format on

// The quick way to the display form, wherever it answers, writes exactly
// what the conversion gives; it answers for eight digits or eight blanks
// under the usual settings only.
TEST_F(DateTest, QuickDisplayEqualsTheConversion) {
  const char* const stored_dates[] = {"19951231", "20050607",  "19950000", "00000000",
                                      "        ", "21000101",  "99999999", "1995123 ",
                                      "1995-231", "199512310", "1995123",  " 1995123"};
  const struct {
    uint8_t form;
    uint16_t century;
    bool quick;  // the usual dates take the quick way
  } settings[] = {{kDateFormDisplay, 20, true},
                  {kDateFormDisplay, 19, true},
                  {3, 20, true},  // laid out as the display form
                  {kDateFormDisplay, 0, false},
                  {kDateFormStorage, 20, false},
                  {9, 20, false}};
  int answered = 0;
  for (const auto& s : settings) {
    for (const char* stored : stored_dates) {
      SCOPED_TRACE(::testing::Message() << "form " << int{s.form} << " century " << s.century
                                        << " \"" << stored << "\"");
      dates_.DateFormat = s.form;
      dates_.DateCentury = s.century;
      char quick[8];
      std::memset(quick, '#', sizeof quick);
      if (!QuickDateToDisplay(dates_, stored, quick)) {
        EXPECT_EQ(std::string(quick, 8), "########");  // nothing written
        continue;
      }
      ++answered;
      EXPECT_TRUE(s.quick);
      EXPECT_EQ(std::string(quick, 8), Str(ConvertDate(dates_, stored, kDateFormStorage, s.form)));
    }
  }
  EXPECT_EQ(answered, 3 * 7);  // seven usual dates under three settings
}

TEST_F(DateTest, DatesOnTheirWayThroughTheImage) {
  for (const DateRow& row : kDateTable) {
    SCOPED_TRACE(row.stored);
    ShortString display = DateToDisplay(dates_, row.stored);
    EXPECT_EQ(Str(display), row.display);
    EXPECT_EQ(Str(DateToStorage(dates_, display.view())), row.stored_again);
  }
}

struct ConvertCase {
  const char* text;
  const char* expected;
};

TEST_F(DateTest, DateToStorageEdgeCases) {
  // clang-format off
  const ConvertCase cases[] = {
      {"  /  /  ", "00000000"},
      {"12/31/29", "20291231"},
      {"12/31/30", "19301231"},
      {"01/01/99", "19990101"},
      {"1/2/95", "00000000"},  // no part at its fixed position
      {"", "00000000"},
      {"00/05/95", "19950005"},  // only a month and a day both 0 make
                                 // the zero date
      {"05/00/95", "19950500"},
      {"13/45/95", "19951345"},    // not checked against the calendar
      {" 5/ 6/ 7", "20070506"},    // leading blanks are part of the integer
      {"12/31/9", "20091231"},     // a one-digit year is still a year
      {"12/31/", "20001231"},      // no year: 0, which is 2000
      {"12/31/1995", "20191231"},  // characters 7-8 only: "19"
      {"ab/cd/ef", "00000000"},
      {"12-31-95", "19951231"},  // the separators are not looked at
  };
  // clang-format on
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Str(DateToStorage(dates_, c.text)), c.expected);
  }
}

TEST_F(DateTest, DateToDisplayEdgeCases) {
  // clang-format off
  const ConvertCase cases[] = {
      {"19951231", "12/31/95"},
      {"        ", "  /  /  "},
      {"", "  /  /  "},
      {"1995", "  /  /  "},
      {"199512", "12/00/95"},  // a missing day is 0; only month and
                               // day both 0 blank out
      {"20001301", "13/01/00"},
      {"1995 1 2", "01/02/95"},     // " 1" and " 2" are integers
      {"1995123", "12/03/95"},      // day "3" from the seventh character alone
      {"19951231xyz", "12/31/95"},  // characters past the eighth are not read
      {"abcd1231", "12/31/00"},     // an invalid year stays 0
      {"65535123", "51/23/53"},     // year "6553", month "51", day "23"
  };
  // clang-format on
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Str(DateToDisplay(dates_, c.text)), c.expected);
  }
}

struct ParseCase {
  uint8_t form;
  uint16_t century;
  const char* text;
  uint16_t year, month, day;
};

TEST_F(DateTest, ParseDateReadsFixedPositions) {
  // clang-format off
  const ParseCase cases[] = {
      {kDateFormDisplay, 20, "12/31/95", 95, 12, 31},
      {kDateFormDisplay, 20, "12/31/1995", 19, 12, 31},
      {kDateFormDisplay, 0, "12/31/1995", 1995, 12, 31},
      {kDateFormDisplay, 0, "12/31/95", 95, 12, 31},
      {kDateFormDisplay, 20, "1/2/95", 0, 0, 0},
      {kDateFormDisplay, 20, "-1/-2/-3", 65533, 65535, 65534},  // the low 16 bits
      {kDateFormStorage, 20, "19951231", 95, 12, 31},
      {kDateFormStorage, 20, "21000101", 0, 1, 1},
      {kDateFormStorage, 0, "19951231", 1995, 12, 31},
      {kDateFormStorage, 0, "00050607", 5, 6, 7},
      {kDateFormStorage, 20, "19951", 95, 1, 0},  // month "1", no day
      {kDateFormStorage, 20, "", 0, 0, 0},
      {kDateFormStorage, 20, "$7CF0102", 99, 1, 2},          // "$7CF" is 1999, hexadecimal
      {kDateFormStorage, 20, "1995-1-2", 95, 65535, 65534},  // the low 16 bits of -1 and -2
  };
  // clang-format on
  // clang-format off
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "form " << int{c.form} << " century " << c.century << " \"" << c.text << "\"");
    dates_.DateFormat = c.form;
    dates_.DateCentury = c.century;
    uint16_t year = 1, month = 1, day = 1;
    ParseDate(dates_, c.text, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  // clang-format on
}

struct FormatCase {
  uint8_t form;
  uint16_t century;
  uint16_t year, month, day;
  const char* expected;
};

TEST_F(DateTest, FormatDateLaysOutEachForm) {
  const FormatCase cases[] = {
      {kDateFormDisplay, 20, 1995, 12, 31, "12/31/95"},
      {kDateFormDisplay, 20, 5, 6, 7, "06/07/05"},
      {kDateFormDisplay, 20, 95, 0, 0, "  /  /  "},
      {kDateFormDisplay, 20, 95, 0, 1, "00/01/95"},
      {kDateFormDisplay, 20, 95, 100, 1, "100/01/95"},  // 100 or more is longer
      {kDateFormDisplay, 20, 65535, 65535, 65535, "65535/65535/35"},
      {kDateFormDisplay, 0, 1995, 12, 31, "12/31/1995"},
      {kDateFormDisplay, 0, 5, 6, 7, "06/07/0005"},
      {kDateFormDisplay, 0, 1995, 0, 0, "  /  /    "},
      {kDateFormStorage, 20, 95, 12, 31, "19951231"},
      {kDateFormStorage, 20, 29, 12, 31, "20291231"},
      {kDateFormStorage, 20, 30, 1, 1, "19300101"},
      {kDateFormStorage, 20, 0, 1, 1, "20000101"},
      {kDateFormStorage, 20, 99, 0, 0, "00000000"},
      {kDateFormStorage, 20, 1995, 12, 31, "19951231"},  // 100 and above stay as they are
      {kDateFormStorage, 20, 150, 1, 2, "01500102"},
      {kDateFormStorage, 20, 65535, 1, 2, "655350102"},
      {kDateFormStorage, 0, 5, 6, 7, "00050607"},
      {kDateFormStorage, 0, 1995, 0, 0, "00000000"},
      {kDateFormStorage, 0, 95, 12, 31, "00951231"},
      {8, 20, 1995, 12, 31, "12/31/95"},  // a form above 7 is the display form
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << int{c.form} << " century " << c.century << " "
                                    << c.year << "-" << c.month << "-" << c.day);
    dates_.DateFormat = c.form;
    dates_.DateCentury = c.century;
    EXPECT_EQ(Str(FormatDate(dates_, c.year, c.month, c.day)), c.expected);
  }
}

TEST_F(DateTest, RolloverAndCenturyComeFromTheSettings) {
  dates_.DateRollover = 50;
  EXPECT_EQ(Str(DateToStorage(dates_, "01/01/49")), "20490101");
  EXPECT_EQ(Str(DateToStorage(dates_, "01/01/50")), "19500101");
  dates_.DateCentury = 19;
  EXPECT_EQ(Str(DateToStorage(dates_, "01/01/49")), "19490101");
  EXPECT_EQ(Str(DateToStorage(dates_, "01/01/50")), "18500101");
  dates_.DateCentury = 0;
  EXPECT_EQ(Str(DateToDisplay(dates_, "19951231")), "12/31/1995");
  EXPECT_EQ(Str(DateToStorage(dates_, "12/31/1995")), "19951231");
  EXPECT_EQ(Str(DateToDisplay(dates_, "00000000")), "  /  /    ");
}

TEST_F(DateTest, SetDateFormatIgnoresFormsAboveTheHighest) {
  SetDateFormat(&dates_, kDateFormStorage);
  EXPECT_EQ(dates_.DateFormat, kDateFormStorage);
  SetDateFormat(&dates_, kHighestDateForm + 1);
  EXPECT_EQ(dates_.DateFormat, kDateFormStorage);
  SetDateFormat(&dates_, 255);
  EXPECT_EQ(dates_.DateFormat, kDateFormStorage);
  SetDateFormat(&dates_, kDateFormDisplay);
  EXPECT_EQ(dates_.DateFormat, kDateFormDisplay);
}

TEST_F(DateTest, ConvertDateTreatsLargeForms) {
  EXPECT_EQ(Str(ConvertDate(dates_, "19951231", kDateFormStorage, kDateFormDisplay)), "12/31/95");
  SetDateFormat(&dates_, kDateFormStorage);
  EXPECT_EQ(Str(ConvertDate(dates_, "12/31/95", kDateFormDisplay, kDateFormStorage)), "19951231");
  // A from-form above 7 reads as form 0; a to-form above 7 leaves the
  // from-form selected for the writing.
  EXPECT_EQ(Str(ConvertDate(dates_, "12/31/95", 9, kDateFormStorage)), "19951231");
  EXPECT_EQ(Str(ConvertDate(dates_, "19951231", kDateFormStorage, 9)), "19951231");
  EXPECT_EQ(Str(ConvertDate(dates_, "12/31/95", kDateFormDisplay, 200)), "12/31/95");
  // DateToDisplay and DateToStorage follow the form in force.
  EXPECT_EQ(Str(DateToDisplay(dates_, "19951231")), "19951231");
  EXPECT_EQ(Str(DateToStorage(dates_, "19951231")), "19951231");
}

// Every eight-digit stored date with a year from 1930 to 2029, any month and
// day from 00 to 99 but both 00, comes back unchanged; so does every day of
// the calendar in those years.
TEST_F(DateTest, StoredDatesComeBackUnchanged) {
  char stored[32];
  int checked = 0;
  for (int year = 1930; year <= 2029; ++year) {
    for (int month = 0; month <= 99; ++month) {
      for (int day = 0; day <= 99; ++day) {
        if (month == 0 && day == 0) continue;
        std::snprintf(stored, sizeof stored, "%04d%02d%02d", year, month, day);
        ShortString display = DateToDisplay(dates_, stored);
        ShortString back = DateToStorage(dates_, display.view());
        ASSERT_EQ(Str(back), stored) << "display " << Str(display);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 100 * (100 * 100 - 1));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

TEST_F(DateTest, EveryCalendarDayComesBackAndShowsItsParts) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  char stored[32];
  char shown[32];
  int days = 0;
  for (int year = 1930; year <= 2029; ++year) {
    for (int month = 1; month <= 12; ++month) {
      int last = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
      for (int day = 1; day <= last; ++day) {
        std::snprintf(stored, sizeof stored, "%04d%02d%02d", year, month, day);
        std::snprintf(shown, sizeof shown, "%02d/%02d/%02d", month, day, year % 100);
        ShortString display = DateToDisplay(dates_, stored);
        ASSERT_EQ(Str(display), shown);
        ASSERT_EQ(Str(DateToStorage(dates_, display.view())), stored);
        ++days;
      }
    }
  }
  EXPECT_EQ(days, 36525);  // 100 years with 25 leap days
}

// Stored dates that do not come back: the write-back sees them as changed.
TEST_F(DateTest, OtherStoredDatesComeBackChanged) {
  // clang-format off
  const ConvertCase cases[] = {
      {"19291231", "20291231"},  // a year before 1930
      {"20300101", "19300101"},  // a year after 2029
      {"21000101", "20000101"}, {"18991231", "19991231"}, {"        ", "00000000"},  // blanks
      {"19950000", "00000000"},  // month and day both 00
      {"1995 1 2", "19950102"},  // blanks inside
      {"1995123 ", "19951200"},  // day "3 ": a trailing blank, so 0
      {"199512  ", "19951200"}, {"abcdefgh", "00000000"}, {"$7CF0102", "19990102"},
      {"01234567", "20234567"},
  };
  // clang-format on
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string back = Str(DateToStorage(dates_, DateToDisplay(dates_, c.text).view()));
    EXPECT_EQ(back, c.expected);
    EXPECT_NE(back, c.text);
  }
}

}  // namespace
}  // namespace agenda

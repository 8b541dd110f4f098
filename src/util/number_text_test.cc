#include "util/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace agenda {
namespace {

std::string Str(const ShortString& s) { return std::string(s.view()); }

Real48 Real(double v) {
  Real48 r;
  EXPECT_TRUE(Real48::FromDouble(v, &r)) << v;
  return r;
}

// The exact decimal expansion of v (finite: v is a binary fraction), with
// no trailing zeros after the point; the point itself stays.
std::string ExactDecimal(double v) {
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, "%.400f", v);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  return s;
}

// ----------------------------------------------------------------- TextToNumber

struct TextCase {
  const char* text;
  double expected;  // exactly a real
};

TEST(TextToNumberTest, EdgeCases) {
  // clang-format off
  const TextCase cases[] = {
      {"   12.50", 12.5},
      {"-3", -3},
      {"+3", 3},
      {"1E2", 100},
      {".5", 0.5},
      {"12.", 12},
      {"12.5  ", 0},  // trailing blanks
      {"", 0},
      {"1,5", 0},
      {"1 2", 0},
      {"        ", 0},
      {"-12.50", -12.5},
      {"   -12.50", -12.5},
      {"0012.5000", 12.5},
      {"1e2", 100},
      {"1E+2", 100},
      {"125E-1", 12.5},
      {"1.25e001", 12.5},
      {"+.5", 0.5},
      {"-.5", -0.5},
      {"0", 0},
      {"-0", 0},
      {"-0.00", 0},
      {".", 0},
      {"-", 0},
      {"+", 0},
      {"E2", 0},
      {".E2", 0},
      {"1E", 0},
      {"1E+", 0},
      {"1E2.5", 0},
      {"1.2.3", 0},
      {"--1", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"\t1", 0},  // only character 32 is a blank
      {"1\t", 0},
      {"$10", 0},
      {"0x10", 0},
      {"1d2", 0},
      {"12a", 0},
      {"1E63", 0},       // beyond the largest real
      {"1E64", 0},       // exponent of 64 is refused
      {"1E-64", 0},      // likewise
      {"1E063", 0},      // 63 with a leading zero: beyond the largest
      {"1E-63", 0},      // below half the smallest real
      // The largest plus half its ulp, minus 1, rounds to the largest; plus
      // exactly half its ulp is a tie that leaves the range.
      {"170141183460391860479231967448702910463", 0x1.fffffffffep126},
      {"170141183460391860479231967448702910464", 0},
      {"-170141183460391860479231967448702910463", -0x1.fffffffffep126},
      // The smallest, written exactly; exactly half of it is a tie that goes
      // to 0, and a little more rounds up to the smallest.
      {"2.93873587705571876992184134305561419454666389193021880377187926569604314863681793212890625E-39",
       0x1p-128},
      {"1.469367938527859384960920671527807097273331945965109401885939632848021574318408966064453125E-39",
       0},
      {"1.4693679385278593849609206715278070972733319459651094018859396328480215743184089660644531251E-39",
       0x1p-128},
      {"0.000000000000000000000000000000000000001469367938527859384960920671527807097273331945965109401885939632848021574318408966064453125",
       0},
  };
  // clang-format on
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    double expected = c.expected;
    EXPECT_EQ(TextToNumber(c.text).ToDouble(), expected);
    if (expected == 0) {
      EXPECT_TRUE(TextToNumber(c.text).IsZero());
    }
  }
}

TEST(TextToNumberTest, ZeroIsNeverNegative) {
  for (const char* text : {"-0", "-0.0", "-0E5", "-1E-60", "invalid"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TextToNumber(text).bytes(), Real48().bytes());
  }
}

// The largest real below v and the real above it, as exact doubles.
struct Neighbours {
  Real48 low;
  Real48 high;
};

TEST(TextToNumberTest, ExactTiesGoToEvenAndTheDigitsAfterThemDecide) {
  std::mt19937_64 rng(129);
  for (int i = 0; i < 20000; ++i) {
    // A random real r with 2 <= exponent byte <= 254, and the one above it.
    uint8_t bytes[6];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    bytes[0] = static_cast<uint8_t>(2 + rng() % 253);
    bytes[5] &= 0x7F;
    Real48 low = Real48::FromBytes(bytes);
    Real48 high;
    ASSERT_TRUE(Real48::FromParts(false, low.significand() + 1, low.exponent(), false, &high));
    double mid = std::ldexp(double(2 * low.significand() + 1), low.exponent() - 1);
    Real48 even = (low.significand() & 1) == 0 ? low : high;

    std::string tie = ExactDecimal(mid);
    // Just above: one more digit. Just below: the last non-zero digit one
    // less, every digit after it a 9, and one 9 more.
    std::string above = tie + "1";
    std::string below = tie;
    size_t k = below.find_last_not_of("0.");
    ASSERT_NE(k, std::string::npos);
    below[k] = static_cast<char>(below[k] - 1);
    for (size_t j = k + 1; j < below.size(); ++j)
      if (below[j] != '.') below[j] = '9';
    below += "9";

    SCOPED_TRACE(tie);
    ASSERT_EQ(TextToNumber(tie), even);
    ASSERT_EQ(TextToNumber(above), high);
    ASSERT_EQ(TextToNumber(below), low);
    ASSERT_EQ(TextToNumber("-" + tie).ToDouble(), -even.ToDouble());
    if (i % 16 == 0) {
      // Many digits: zeros after the tie keep it a tie; a 1 far behind the
      // tie, even past the digits kept, still lifts it.
      ASSERT_EQ(TextToNumber(tie + std::string(300, '0')), even);
      ASSERT_EQ(TextToNumber(tie + std::string(400, '0') + "1"), high);
      ASSERT_EQ(TextToNumber(below + std::string(400, '9')), low);
    }
  }
}

// The nearest real to text, through the C library: strtod rounds correctly
// to 53 bits, and rounding that to 40 bits is right unless the double sits
// exactly on a tie of the reals (then the first rounding may have made it).
bool Oracle(const std::string& text, Real48* expected) {
  double d = std::strtod(text.c_str(), nullptr);
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if ((bits & 0x1FFF) == 0x1000 || std::fabs(d) == 0x1p-129) return false;
  if (!Real48::FromDouble(d, expected)) *expected = Real48();
  return true;
}

TEST(TextToNumberTest, RandomTextsRoundToTheNearestReal) {
  std::mt19937_64 rng(40);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (rng() % 2) text += rng() % 2 ? "-" : "+";
    int int_digits = static_cast<int>(rng() % 22);
    int frac_digits = static_cast<int>(rng() % 22);
    if (int_digits + frac_digits == 0) int_digits = 1;
    for (int k = 0; k < int_digits; ++k) text += static_cast<char>('0' + rng() % 10);
    if (frac_digits > 0 || rng() % 4 == 0) text += '.';
    for (int k = 0; k < frac_digits; ++k) text += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0) {
      text += rng() % 2 ? 'E' : 'e';
      int e = static_cast<int>(rng() % 127) - 63;
      text += std::to_string(e);
    }
    Real48 expected;
    if (!Oracle(text, &expected)) continue;
    ++compared;
    ASSERT_EQ(TextToNumber(text), expected) << text;
    ASSERT_EQ(TextToNumber("   " + text), expected) << text;
  }
  EXPECT_GT(compared, 199000);
}

// Both quick readings against the grammar they stand for: a table of the
// forms at each edge of what they take, then random texts of field widths
// built from the characters that matter, so that every position of a
// blank, sign, point and digit in 1 to 20 characters is met.
TEST(TextToNumberTest, QuickReadingsGiveWhatTheGrammarGives) {
  struct QuickCase {
    const char* text;
    bool quick_takes;  // QuickTextToNumber
    bool short_takes;  // ShortTextToNumber
  };
  // clang-format off
  const QuickCase cases[] = {
      {"    123.45", true, true},         {"1", true, true},
      {"-0", true, true},                 {"+7", true, true},
      {"12.", true, true},                {".5", true, true},
      {"  -.25", true, true},             {"        -1234.56", true, true},
      {"12345678", true, true},           {"       123456789", true, false},
      {"123456789012345", true, false},   {"1234567890123456", false, false},
      {"123456789.012345", true, false},  {"12345678.9012345", false, false},
      {"1.2345678", false, false},        {".1234567", false, false},
      {"0.000001", true, true},           {"   9999999.99", true, false},
      {"12.5  ", false, false},           {" 1 2", false, false},
      {"1 ", false, false},               {"  1,5", false, false},
      {"1E2", false, false},              {"-", false, false},
      {".", false, false},                {"+.", false, false},
      {"--1", false, false},              {"1-", false, false},
      {"1.2.3", false, false},            {"1" "\x01", false, false},
      {"9" "\xB9", false, false},         {"x       1", false, false},
  };
  // clang-format on
  for (const QuickCase& c : cases) {
    const std::string_view text = c.text;
    const Real48 plain = TextToNumberByGrammar(text);
    Real48 quick;
    EXPECT_EQ(QuickTextToNumber(text, &quick), c.quick_takes) << text;
    if (c.quick_takes) {
      EXPECT_EQ(quick, plain) << text;
    }
    Real48 short_way;
    EXPECT_EQ(ShortTextToNumber(text, &short_way), c.short_takes) << text;
    if (c.short_takes) {
      EXPECT_EQ(short_way, plain) << text;
    }
    EXPECT_EQ(TextToNumber(text), plain) << text;
  }
  // Blank and empty texts: the short way takes them as 0, the grammar gives 0.
  for (const char* text : {"", " ", "                "}) {
    Real48 value = Real(5);
    EXPECT_EQ(ShortTextToNumber(text, &value), *text != 0);
    if (*text != 0) {
      EXPECT_TRUE(value.IsZero()) << '"' << text << '"';
    }
    EXPECT_TRUE(TextToNumber(text).IsZero());
  }

  std::mt19937_64 rng(41);
  const char alphabet[] = "  0123456789.-+9E,\x00";
  int quick_taken = 0;
  int short_taken = 0;
  for (int i = 0; i < 300000; ++i) {
    const size_t width = 1 + rng() % 20;
    std::string text;
    const size_t blanks = rng() % (width + 1);
    text.append(blanks, ' ');
    // clang-format off
    while (text.size() < width) {
      const uint64_t pick = rng() % 16;
      text += pick < 10 ? static_cast<char>('0' + rng() % 10)
                        : alphabet[rng() % (sizeof alphabet - 1)];
    }
    // clang-format on
    const Real48 plain = TextToNumberByGrammar(text);
    Real48 quick;
    const bool quick_takes = QuickTextToNumber(text, &quick);
    if (quick_takes) {
      ++quick_taken;
      ASSERT_EQ(quick, plain) << text;
    }
    Real48 short_way;
    const bool short_takes = ShortTextToNumber(text, &short_way);
    const bool all_blank = text.find_first_not_of(' ') == std::string::npos;
    // The short way takes a part of what the quick way takes, and blanks.
    if (short_takes) {
      ASSERT_TRUE(quick_takes || all_blank) << text;
    }
    short_taken += short_takes ? 1 : 0;
    if (short_takes) {
      ASSERT_EQ(short_way, plain) << text;
    }
    ASSERT_EQ(TextToNumber(text), plain) << text;
  }
  EXPECT_GT(quick_taken, 30000);
  EXPECT_GT(short_taken, 10000);
}

// The quick way, wherever it answers, gives the full way's value bit for bit;
// the usual field texts take it, every other text falls through to the full way.
TEST(TextToNumberTest, QuickWayEqualsTheFullWay) {
  const struct {
    const char* text;
    bool quick;
  } cases[] = {
      {"    1.00", true},
      {"  -12.50", true},
      {"+7", true},
      {"0", true},
      {"-0.000000", true},
      {"123456789012345", true},
      {"999999999.999999", true},
      {"0.000001", true},
      {".5", true},
      {"5.", true},
      {"0.1", true},
      {"  99999.99", true},
      {"1234567890123456", false},
      {"0.0000001", false},
      {"1e5", false},
      {"", false},
      {"   ", false},
      {"1.00 ", false},
      {"-", false},
      {".", false},
      {"1,5", false},
  };
  for (const auto& c : cases) {
    Real48 quick;
    const bool answered = QuickTextToNumber(c.text, &quick);
    EXPECT_EQ(answered, c.quick) << c.text;
    if (answered) {
      EXPECT_EQ(quick, TextToNumberByGrammar(c.text)) << c.text;
    }
    EXPECT_EQ(TextToNumber(c.text), TextToNumberByGrammar(c.text)) << c.text;
  }
  // Every usual text: up to 15 digits, up to 6 of them after the point.
  std::mt19937_64 rng(41);
  for (int i = 0; i < 100000; ++i) {
    std::string text(rng() % 4, ' ');
    if (rng() % 3 == 0) text += rng() % 2 ? "-" : "+";
    const int decimals = static_cast<int>(rng() % 7);
    const int digits = 1 + static_cast<int>(rng() % (15 - static_cast<unsigned>(decimals)));
    for (int k = 0; k < digits; ++k) text += static_cast<char>('0' + rng() % 10);
    if (decimals > 0) text += '.';
    for (int k = 0; k < decimals; ++k) text += static_cast<char>('0' + rng() % 10);
    Real48 quick;
    ASSERT_TRUE(QuickTextToNumber(text, &quick)) << text;
    ASSERT_EQ(quick, TextToNumberByGrammar(text)) << text;
  }
}

// ----------------------------------------------------------------- NumberToText

struct FormatCase {
  double value;
  uint8_t width;
  uint8_t decimals;
  const char* expected;
};

TEST(NumberToTextTest, EdgeCases) {
  // clang-format off
  const FormatCase cases[] = {
      {12.5, 8, 2, "   12.50"},
      {0.5, 6, 2, "  0.50"},
      {-12.5, 8, 2, "  -12.50"},
      {12.5, 5, 0, "   13"},  // half away from zero
      {-12.5, 5, 0, "  -13"},
      {123456, 4, 0, "123456"},  // a longer text comes whole
      {1234567890123, 15, 0, "  1234567890100"},  // 11 significant digits
      {12.5, 20, 15, "      12.50000000000"},   // decimals above 11 count as 11
      {0, 1, 0, "0"},
      {0, 8, 2, "    0.00"},
      {0, 0, 0, "0"},
      {1, 0, 3, "1.000"},
      {0.125, 6, 2, "  0.13"},  // exactly half: away from zero
      {-0.125, 6, 2, " -0.13"},
      {0.375, 6, 2, "  0.38"},
      {2.5, 1, 0, "3"},
      {0.5, 1, 0, "1"},
      {0.25, 4, 1, " 0.3"},
      {0.0625, 6, 3, " 0.063"},
      {-0.001, 6, 2, " -0.00"},  // rounds to nothing, the sign stays
      {0.001, 6, 2, "  0.00"},
      {-0.5, 4, 0, "  -1"},
      {99999999999.5, 12, 0, "100000000000"},  // the carry makes a twelfth digit
      {123456789012, 12, 0, "123456789010"},
      {123456789015, 12, 0, "123456789020"},  // at the eleventh: 5 rounds up
      {0.1234567890123, 13, 11, "0.12345678901"},
      {1.5, 3, 1, "1.5"},
      {100, 2, 0, "100"},
      {-100, 3, 0, "-100"},
  };
  // clang-format on
  // clang-format off
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << int{c.width} << " decimals "
                                    << int{c.decimals});
    EXPECT_EQ(Str(NumberToText(Real(c.value), c.width, c.decimals)), c.expected);
  }
  // clang-format on
}

TEST(NumberToTextTest, DecimalsCountFromTheExactValue) {
  // 0.1 is stored slightly above 0.1 and 1/3 slightly off; with 11
  // decimals the eleventh significant digit stops the rounding.
  EXPECT_EQ(Str(NumberToText(TextToNumber("0.1"), 13, 11)), "0.10000000000");
  EXPECT_EQ(Str(NumberToText(TextToNumber("0.333333333333333"), 13, 11)), "0.33333333333");
  EXPECT_EQ(Str(NumberToText(TextToNumber("0.00000000001"), 13, 11)), "0.00000000001");
  // A text at a half is stored a little above or below it, and the
  // stored value decides: the real nearest 12.505 lies above it, the one
  // nearest 99.995 below, and so does the one nearest 0.000000000005.
  EXPECT_EQ(Str(NumberToText(TextToNumber("12.505"), 6, 2)), " 12.51");
  EXPECT_EQ(Str(NumberToText(TextToNumber("99.995"), 6, 2)), " 99.99");
  EXPECT_EQ(Str(NumberToText(TextToNumber("-99.995"), 6, 2)), "-99.99");
  EXPECT_EQ(Str(NumberToText(TextToNumber("0.000000000005"), 13, 11)), "0.00000000000");
}

TEST(NumberToTextTest, ExtremesAndWidths) {
  EXPECT_EQ(Str(NumberToText(Real48::Largest(), 0, 0)), "170141183460000000000000000000000000000");
  EXPECT_EQ(Str(NumberToText(Real48::Largest(), 0, 11)),
            "170141183460000000000000000000000000000.00000000000");
  EXPECT_EQ(Str(NumberToText(Real48::SmallestPositive(), 0, 11)), "0.00000000000");
  ShortString wide = NumberToText(Real(-1), 255, 11);
  EXPECT_EQ(wide.size(), 255u);
  EXPECT_EQ(std::string(wide.view().substr(241)), "-1.00000000000");
  EXPECT_EQ(wide.view().find_first_not_of(' '), 241u);
}

// The expected text from the C library's exact printing: printf rounds the
// exact value, ties to even, so ties are sent one double up to go away from
// zero.
// clang-format off
std::string ExpectedText(Real48 value, int width, int decimals) {
  int places = decimals > 11 ? 11 : decimals;
  double magnitude = std::fabs(value.ToDouble());
  char buffer[700];
  std::string text;
  if (magnitude < std::pow(10.0, 11 - places)) {
    // The decimals decide: is the first digit dropped a 5 with nothing after?
    std::string exact = ExactDecimal(magnitude);
    size_t point = exact.find('.');
    if (exact.size() == point + 2 + static_cast<size_t>(places) && exact.back() == '5') {
      magnitude = std::nextafter(magnitude, HUGE_VAL);
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", places, magnitude);
    text = buffer;
  } else {
    // Eleven significant digits decide: round there, then lay the digits out.
    std::string exact = ExactDecimal(magnitude);
    std::string digits = exact.substr(0, exact.find('.')) + exact.substr(exact.find('.') + 1);
    digits = digits.substr(digits.find_first_not_of('0'));
    digits = digits.substr(0, digits.find_last_not_of('0') + 1);
    bool tie = digits.size() == 12 && digits.back() == '5';
    std::snprintf(buffer, sizeof buffer, "%.10e", tie ? std::nextafter(magnitude, HUGE_VAL) : magnitude);
    std::string e = buffer;  // d.dddddddddde+XX
    int lead = std::atoi(e.c_str() + e.find('e') + 1);
    std::string mantissa = e.substr(0, 1) + e.substr(2, 10);
    auto digit_at = [&](int position) {  // the digit for 10^position
      int index = lead - position;
      return index >= 0 && index < 11 ? mantissa[static_cast<size_t>(index)] : '0';
    };
    for (int p = lead > 0 ? lead : 0; p >= 0; --p) text += digit_at(p);
    if (places > 0) text += '.';
    for (int p = -1; p >= -places; --p) text += digit_at(p);
  }
  if (!value.IsZero() && value.IsNegative()) text = "-" + text;
  if (static_cast<int>(text.size()) < width) text = std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
  return text;
}
// clang-format on

TEST(NumberToTextTest, RandomRealsMatchExactPrinting) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 200000; ++i) {
    uint8_t bytes[6];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Mostly magnitudes a field can show, some anywhere in the range.
    bytes[0] = static_cast<uint8_t>(i % 8 == 0 ? 1 + rng() % 255 : 129 - 45 + rng() % 90);
    if (i % 5 == 0) {
      // Short mantissas: values with few binary digits, where ties happen.
      for (int k = 1; k < 5; ++k) bytes[k] = 0;
      bytes[5] &= 0xF0;
    }
    Real48 value = Real48::FromBytes(bytes);
    int width = static_cast<int>(rng() % 25);
    int decimals = static_cast<int>(rng() % 14);
    ASSERT_EQ(Str(NumberToText(value, static_cast<uint8_t>(width), static_cast<uint8_t>(decimals))),
              ExpectedText(value, width, decimals))
        << std::hexfloat << value.ToDouble() << " width " << width << " decimals " << decimals;
  }
}

// ------------------------------------------------------------------ Round trips

// A text as NumberToText writes it for its field: right-aligned in width,
// exactly decimals digits after the point, "0" before the point below 1, at
// most 11 significant digits, "-" for a value below 0.
std::string CanonicalText(std::mt19937_64& rng, int* width, int* decimals) {
  for (;;) {
    *decimals = static_cast<int>(rng() % 12);
    int int_digits = static_cast<int>(rng() % 12);  // 0: the "0" before the point
    std::string digits;
    int significant = 0;
    bool started = false;
    for (int k = 0; k < int_digits + *decimals; ++k) {
      int d = static_cast<int>(rng() % 10);
      if (k == 0 && int_digits > 0 && d == 0) d = 1 + static_cast<int>(rng() % 9);
      // Runs of leading zeros after the point, so that small values come up.
      if (!started && k >= int_digits && rng() % 3 == 0) d = 0;
      // clang-format off
      if (started || d != 0) {
        started = true;
        if (significant == 11) d = 0;
        else ++significant;
      }
      // clang-format on
      digits += static_cast<char>('0' + d);
    }
    std::string text = int_digits > 0 ? digits.substr(0, static_cast<size_t>(int_digits)) : "0";
    if (*decimals > 0) text.append(".").append(digits, static_cast<size_t>(int_digits));
    if (started && rng() % 2) text.insert(0, 1, '-');
    if (text.size() > 20) continue;
    *width = static_cast<int>(text.size() + rng() % (21 - text.size()));
    return std::string(static_cast<size_t>(*width) - text.size(), ' ') + text;
  }
}

TEST(NumberRoundTripTest, CanonicalTextsComeBackByteForByte) {
  std::mt19937_64 rng(2029);
  for (int i = 0; i < 200000; ++i) {
    int width = 0;
    int decimals = 0;
    std::string text = CanonicalText(rng, &width, &decimals);
    ASSERT_EQ(static_cast<int>(text.size()), width);
    ASSERT_EQ(Str(NumberToText(TextToNumber(text), static_cast<uint8_t>(width),
                               static_cast<uint8_t>(decimals))),
              text)
        << "decimals " << decimals;
  }
}

TEST(NumberRoundTripTest, CanonicalCornersComeBack) {
  // The field's width is the text's length, its decimals those after the point.
  const char* const texts[] = {
      "0",
      "0.00",
      "0.00000000000",
      "       0.00000000000",
      "                   0",
      " -1",
      "0.00000000001",
      "-0.00000000001",
      "0.99999999999",
      "-0.99999999999",
      "99999999999",
      "        -99999999999",
      "999999999990",  // 11 significant digits, then a zero
      "99999999999000000000",
      "10000000000000000000",
      "-123.45678901000",
      "9999999999.9",
      "  -1.00000000000",
      "   12.50",
      "  -12.50",
      "    0.10",
      "   1234.56",
      "0.00000000005",
      "0.50000000000",
  };
  for (const char* c : texts) {
    std::string text = c;
    int width = static_cast<int>(text.size());
    int decimals = 0;
    size_t point = text.find('.');
    if (point != std::string::npos) decimals = static_cast<int>(text.size() - point - 1);
    SCOPED_TRACE(text);
    EXPECT_EQ(Str(NumberToText(TextToNumber(text), static_cast<uint8_t>(width),
                               static_cast<uint8_t>(decimals))),
              text);
  }
}

// Stored texts that are not what NumberToText writes for their own value
// come back different, so the write-back sees the field as changed.
struct ChangedCase {
  const char* stored;
  uint8_t width;
  uint8_t decimals;
  const char* written;
};

TEST(NumberRoundTripTest, NonCanonicalTextsComeBackChanged) {
  // clang-format off
  const ChangedCase cases[] = {
      {"    12.5", 8, 2, "   12.50"},       // too few decimals
      {"  12.505", 8, 2, "   12.51"},       // too many decimals
      {"  +12.50", 8, 2, "   12.50"},       // a "+"
      {"  1.25E1", 8, 2, "   12.50"},       // an exponent
      {"     .50", 8, 2, "    0.50"},       // no "0" before the point
      {"00012.50", 8, 2, "   12.50"},       // leading zeros
      {"12.50   ", 8, 2, "    0.00"},       // left-aligned: trailing blanks make it 0
      {"   -0.00", 8, 2, "    0.00"},       // a negative zero
      {"    1,50", 8, 2, "    0.00"},       // a comma
      {"  12 .50", 8, 2, "    0.00"},       // a blank inside
      {"        ", 8, 2, "    0.00"},       // all blanks
      {"1234567890123", 13, 0, "1234567890100"},  // more than 11 significant digits
      {"0.123456789012", 14, 12, " 0.12345678901"},  // more than 11 decimals
      {"12345678", 8, 2, "12345678.00"},    // the value does not fit the field with its decimals
      {"1E39", 4, 0, "   0"},               // beyond the largest real
  };
  // clang-format on
  for (const ChangedCase& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string written = Str(NumberToText(TextToNumber(c.stored), c.width, c.decimals));
    EXPECT_EQ(written, c.written);
    EXPECT_NE(written, c.stored);
  }
}

// ---------------------------------------------------------------- TextToInteger

struct IntegerCase {
  const char* text;
  bool valid;
  int32_t value;
};

TEST(TextToIntegerTest, Cases) {
  const IntegerCase cases[] = {
      {"12", true, 12},
      {"  12", true, 12},
      {"07", true, 7},
      {"-5", true, -5},
      {"+5", true, 5},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$7FFFFFFF", true, 2147483647},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"-$80000000", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"12 ", false, 0},
      {"1/", false, 0},
      {"/9", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"1F", false, 0},
      {"1.0", false, 0},
      {"\t1", false, 0},
      {"- 1", false, 0},
      {"$-1", false, 0},
      {"0", true, 0},
      {"-0", true, 0},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    int32_t value = 12345;
    EXPECT_EQ(TextToInteger(c.text, &value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 12345) << "an invalid text leaves the value alone";
  }
}

}  // namespace
}  // namespace agenda

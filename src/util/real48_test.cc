#include "util/real48.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "gtest/gtest.h"

namespace agenda {
namespace {

using Bytes = std::array<uint8_t, Real48::kSize>;

Real48 FromBytes(const Bytes& b) { return Real48::FromBytes(b.data()); }

Real48 MustFromDouble(double v) {
  Real48 r;
  EXPECT_TRUE(Real48::FromDouble(v, &r)) << v;
  return r;
}

struct KnownReal {
  double value;
  Bytes bytes;
};

// Exponent byte first (bias 129), then the mantissa from its lowest byte up,
// the sign in the top bit of the last byte.
const KnownReal kKnownReals[] = {
    {1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {-1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {10.0, {0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},
    {12.5, {0x84, 0x00, 0x00, 0x00, 0x00, 0x48}},
    {-12.5, {0x84, 0x00, 0x00, 0x00, 0x00, 0xC8}},
    {100.0, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
    // 0.1 is 1.1001100...b * 2^-4; the 39 bits kept are followed by 1100...,
    // so the last kept bit rounds up: ...1100 1101.
    {0x1.999999999ap-4, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
    // The largest: every mantissa bit set, exponent byte 255.
    {0x1.fffffffffep126, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    // The smallest positive value: exponent byte 1, mantissa 0.
    {0x1p-128, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

TEST(Real48Test, KnownRealsHaveTheirBytes) {
  for (const KnownReal& k : kKnownReals) {
    SCOPED_TRACE(k.value);
    Real48 r = MustFromDouble(k.value);
    EXPECT_EQ(r.bytes(), k.bytes);
    EXPECT_EQ(FromBytes(k.bytes).ToDouble(), k.value);
    uint8_t out[Real48::kSize];
    r.ToBytes(out);
    EXPECT_EQ(0, std::memcmp(out, k.bytes.data(), Real48::kSize));
  }
}

TEST(Real48Test, DecimalPointOneIsTheNearestReal) {
  // The value of 7D CD CC CC CC 4C and of its two neighbours: 0.1 lies
  // closer to it than to either.
  Real48 r = MustFromDouble(0.1);
  double v = r.ToDouble();
  EXPECT_EQ(v, 0xCCCCCCCCCDp-43);
  double ulp = 0x1p-43;
  EXPECT_LT(std::fabs(v - 0.1), ulp / 2);
  EXPECT_GT(v, 0.1);
}

TEST(Real48Test, LargestAndSmallest) {
  EXPECT_EQ(Real48::Largest().bytes(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(Real48::SmallestPositive().bytes(), (Bytes{0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real48::Largest().ToDouble(), std::ldexp(double((uint64_t{1} << 40) - 1), 87));
  EXPECT_EQ(Real48::SmallestPositive().ToDouble(), std::ldexp(1.0, -128));
}

TEST(Real48Test, OneIsTheRealOfOne) {
  Real48 one;
  ASSERT_TRUE(Real48::FromDouble(1.0, &one));
  EXPECT_EQ(Real48::One(), one);
  EXPECT_EQ(Real48::One().ToDouble(), 1.0);
}

TEST(Real48Test, ZeroExponentMeansZeroWhateverTheMantissa) {
  Real48 r = FromBytes({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF});
  EXPECT_TRUE(r.IsZero());
  EXPECT_EQ(r.ToDouble(), 0.0);
  EXPECT_EQ(r.significand(), 0u);
  EXPECT_EQ(Real48().ToDouble(), 0.0);
}

TEST(Real48Test, SignificandAndExponentDescribeTheValue) {
  Real48 r = FromBytes({0x84, 0x00, 0x00, 0x00, 0x00, 0x48});  // 12.5
  EXPECT_EQ(r.significand(), uint64_t{0xC8} << 32);
  EXPECT_EQ(std::ldexp(double(r.significand()), r.exponent()), 12.5);
}

struct FromDoubleCase {
  const char* name;
  double value;
  bool fits;
  double expected;  // when it fits
};

const double kMax = 0x1.fffffffffep126;
const double kMin = 0x1p-128;

const FromDoubleCase kFromDoubleCases[] = {
    // Ties go to the even mantissa.
    {"tie between 1 and its successor goes down", 1 + 0x1p-40, true, 1.0},
    {"tie above an odd mantissa goes up", 1 + 3 * 0x1p-40, true, 1 + 0x1p-38},
    {"just above a tie goes up", 1 + 0x1p-40 + 0x1p-52, true, 1 + 0x1p-39},
    {"just below a tie goes down", 1 + 0x1p-40 - 0x1p-52, true, 1.0},
    {"negative tie goes to even too", -(1 + 3 * 0x1p-40), true, -(1 + 0x1p-38)},
    {"rounding carries into the exponent", 2 - 0x1p-41, true, 2.0},
    // The top of the range.
    {"largest", kMax, true, kMax},
    {"below half an ulp above the largest", kMax + 0x1p86 - 0x1p74, true, kMax},
    {"half an ulp above the largest is a tie that leaves the range", kMax + 0x1p86, false, 0},
    {"2^127", 0x1p127, false, 0},
    {"largest double", std::numeric_limits<double>::max(), false, 0},
    {"-2^127", -0x1p127, false, 0},
    {"infinity", std::numeric_limits<double>::infinity(), false, 0},
    {"minus infinity", -std::numeric_limits<double>::infinity(), false, 0},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), false, 0},
    // The bottom of the range: no subnormals, the nearest of 0 and 2^-128.
    {"smallest", kMin, true, kMin},
    {"just below the smallest rounds to it", (1 - 0x1p-53) * kMin, true, kMin},
    {"above half the smallest rounds to it", 0x1p-129 * (1 + 0x1p-52), true, kMin},
    {"half the smallest is a tie that goes to 0", 0x1p-129, true, 0.0},
    {"below half the smallest gives 0", 0x1p-130, true, 0.0},
    {"negative below half the smallest gives 0", -0x1p-130, true, 0.0},
    {"negative above half the smallest", -0x1p-129 * 1.5, true, -kMin},
    {"smallest double", std::numeric_limits<double>::denorm_min(), true, 0.0},
    {"minus zero", -0.0, true, 0.0},
};

TEST(Real48Test, FromDoubleRoundsToNearestEven) {
  for (const FromDoubleCase& c : kFromDoubleCases) {
    SCOPED_TRACE(c.name);
    Real48 r = FromBytes({1, 2, 3, 4, 5, 6});
    bool fits = Real48::FromDouble(c.value, &r);
    EXPECT_EQ(fits, c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(r.ToDouble(), c.expected);
    if (c.expected == 0.0) {
      EXPECT_EQ(r.bytes(), Bytes{}) << "zero is stored as six zero bytes";
    }
  }
}

// Reference rounding through the C library: scale the fraction to 40 bits
// and round to the nearest integer, ties to even (the default mode).
double ReferenceRound(double v) {
  int e = 0;
  double f = std::frexp(v, &e);
  return std::ldexp(std::nearbyint(std::ldexp(f, 40)), e - 40);
}

TEST(Real48Test, FromDoubleAgreesWithReferenceRounding) {
  std::mt19937_64 rng(48);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern with an exponent inside the range of the reals; every
    // fourth one sits on a tie or next to one.
    int exponent = static_cast<int>(rng() % 253) - 127;
    uint64_t fraction = rng() & ((uint64_t{1} << 52) - 1);
    if (i % 4 == 0) fraction = (fraction & ~uint64_t{0x1FFF}) | 0x1000 | (rng() % 3 == 0 ? 1 : 0);
    double v = std::ldexp(1.0 + std::ldexp(double(fraction), -52), exponent);
    if (rng() & 1) v = -v;
    Real48 r;
    ASSERT_TRUE(Real48::FromDouble(v, &r)) << v;
    ASSERT_EQ(r.ToDouble(), ReferenceRound(v)) << std::hexfloat << v;
  }
}

TEST(Real48Test, EveryRealComesBackFromItsDouble) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 200000; ++i) {
    Bytes b;
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    if (b[0] == 0) b[0] = 1;
    Real48 r = FromBytes(b);
    Real48 back;
    ASSERT_TRUE(Real48::FromDouble(r.ToDouble(), &back));
    ASSERT_EQ(back, r);
    EXPECT_EQ(r.IsNegative(), r.ToDouble() < 0);
  }
}

struct FromPartsCase {
  const char* name;
  uint64_t significand;
  int exponent;
  bool inexact;
  double expected;
};

TEST(Real48Test, FromPartsUsesTheStickyFlag) {
  const FromPartsCase cases[] = {
      {"exact tie goes to even", (uint64_t{1} << 40) | 1, -40, false, 1.0},
      {"a tie with bits dropped below it goes up", (uint64_t{1} << 40) | 1, -40, true, 1 + 0x1p-39},
      {"small exact integers are shifted up", 12, 0, false, 12.0},
      {"a wide significand is cut with its low bits sticky",
       (uint64_t{1} << 63) | (uint64_t{1} << 23) | 1, -63, false, 1 + 0x1p-39},
  };
  for (const FromPartsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Real48 r;
    ASSERT_TRUE(Real48::FromParts(false, c.significand, c.exponent, c.inexact, &r));
    EXPECT_EQ(r.ToDouble(), c.expected);
  }
}

}  // namespace
}  // namespace agenda

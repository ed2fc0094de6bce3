#include "sql/data_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace {

using CS = ConversionStatus;

TEST(ConversionStates, EachStatusHasItsState) {
  EXPECT_EQ(ConversionSqlState(CS::Ok), "");
  EXPECT_EQ(ConversionSqlState(CS::FractionTruncated), "01S07");
  EXPECT_EQ(ConversionSqlState(CS::OutOfRange), "22003");
  EXPECT_EQ(ConversionSqlState(CS::InvalidCharacter), "22018");
  EXPECT_EQ(ConversionSqlState(CS::InvalidDatetime), "22007");
  EXPECT_FALSE(ConversionFailed(CS::FractionTruncated));
  EXPECT_TRUE(ConversionFailed(CS::InvalidDatetime));
}

// ---- Dates and times ----

struct TimestampCase {
  const char* text;
  CS status;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned fraction = 0;
};

class Timestamps : public ::testing::TestWithParam<TimestampCase> {};

constexpr SQL_DATE_STRUCT Today{2030, 1, 2};

TEST_P(Timestamps, ReadFieldsAndFraction) {
  const TimestampCase& c = GetParam();
  SQL_TIMESTAMP_STRUCT ts;
  std::memset(&ts, 0xAB, sizeof ts);
  SQL_TIMESTAMP_STRUCT before = ts;
  ASSERT_EQ(ParseTimestamp(c.text, ts, Today), c.status) << c.text;
  if (ConversionFailed(c.status)) {
    EXPECT_EQ(std::memcmp(&ts, &before, sizeof ts), 0) << "a failure writes nothing";
    return;
  }
  EXPECT_EQ(ts.year, c.year);
  EXPECT_EQ(ts.month, c.month);
  EXPECT_EQ(ts.day, c.day);
  EXPECT_EQ(ts.hour, c.hour);
  EXPECT_EQ(ts.minute, c.minute);
  EXPECT_EQ(ts.second, c.second);
  EXPECT_EQ(ts.fraction, c.fraction);
}

constexpr CS Bad = CS::InvalidDatetime;

INSTANTIATE_TEST_SUITE_P(
    Cases, Timestamps,
    ::testing::Values(
        TimestampCase{"2008-05-17 13:45:10", CS::Ok, 2008, 5, 17, 13, 45, 10, 0},
        TimestampCase{"2008-05-17 13:45:10.250", CS::Ok, 2008, 5, 17, 13, 45, 10, 250000000},
        TimestampCase{"2008-05-17 13:45:10.123456789", CS::Ok, 2008, 5, 17, 13, 45, 10, 123456789},
        TimestampCase{"2008-05-17 13:45:10.1234567891", CS::FractionTruncated, 2008, 5, 17, 13, 45, 10, 123456789},
        TimestampCase{"2008-05-17 13:45:10.0000000000", CS::Ok, 2008, 5, 17, 13, 45, 10, 0},
        TimestampCase{" \t2008-05-17 \r\n", CS::Ok, 2008, 5, 17, 0, 0, 0, 0},
        TimestampCase{"13:45:10", CS::Ok, 2030, 1, 2, 13, 45, 10, 0},
        TimestampCase{"0000-00-00 00:00:00", CS::Ok, 0, 0, 0, 0, 0, 0, 0},
        TimestampCase{"2008-00-00", CS::Ok, 2008, 0, 0, 0, 0, 0, 0},
        // One-digit fields stay in their own field.
        TimestampCase{"2008-5-7 3:04:05", CS::Ok, 2008, 5, 7, 3, 4, 5, 0},
        TimestampCase{"2008-05-17  13:45:10", CS::Ok, 2008, 5, 17, 13, 45, 10, 0},
        TimestampCase{"2008-05-17\t13:45:10", CS::Ok, 2008, 5, 17, 13, 45, 10, 0},
        // The calendar is checked.
        TimestampCase{"2000-02-29", CS::Ok, 2000, 2, 29, 0, 0, 0, 0},
        TimestampCase{"2008-02-31", Bad}, TimestampCase{"1900-02-29", Bad}, TimestampCase{"2008-13-01", Bad},
        TimestampCase{"2008-05-17 24:00:00", Bad}, TimestampCase{"12:60:00", Bad},
        TimestampCase{"12:00:60", Bad}, TimestampCase{"10000-01-01", Bad},
        // Texts that are no date-time.
        TimestampCase{"", Bad}, TimestampCase{"2008-05", Bad}, TimestampCase{"13:45", Bad},
        TimestampCase{"2008-05-17x", Bad}, TimestampCase{"2008-05-17T13:45:10", Bad},
        TimestampCase{"abc", Bad}, TimestampCase{"-2008-05-17", Bad}, TimestampCase{"-01:00:00", Bad},
        TimestampCase{"838:59:59", Bad}, TimestampCase{"2008-05-17 13:45:10 x", Bad},
        TimestampCase{"2008-05-17 13:45:1a", Bad}, TimestampCase{"1234567890-01-01", Bad}));

TEST(Timestamps, TimeAloneTakesTheLocalDate) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SQL_TIMESTAMP_STRUCT ts{};
  ASSERT_EQ(ParseTimestamp("01:02:03", ts), CS::Ok);
  EXPECT_EQ(ts.year, local.tm_year + 1900);
  EXPECT_EQ(ts.month, local.tm_mon + 1);
  EXPECT_EQ(ts.hour, 1);
}

TEST(Dates, DateOrTheDateOfATimestamp) {
  const SQL_DATE_STRUCT junk{-1, 99, 99};
  struct Case {
    const char* text;
    CS status;
    SQL_DATE_STRUCT date;
  } cases[] = {{"2008-05-17", CS::Ok, {2008, 5, 17}},
               {"2008-05-17 00:00:00.000", CS::Ok, {2008, 5, 17}},
               {"2008-05-17 13:45:10", CS::FractionTruncated, {2008, 5, 17}},
               {"2008-05-17 00:00:00.5", CS::FractionTruncated, {2008, 5, 17}},
               {"13:45:10", Bad, junk},
               {"2008-02-30", Bad, junk},
               {"", Bad, junk}};
  for (const Case& c : cases) {
    SQL_DATE_STRUCT d = junk;
    EXPECT_EQ(ParseDate(c.text, d), c.status) << c.text;
    EXPECT_EQ(d.year, c.date.year) << c.text;
    EXPECT_EQ(d.month, c.date.month) << c.text;
    EXPECT_EQ(d.day, c.date.day) << c.text;
  }
}

TEST(Dates, ZeroDateIsToldApart) {
  struct {
    const char* text;
    bool zero;
  } cases[] = {{"0000-00-00", true},  {" 0000-00-00 00:00:00 ", true}, {"0000-00-00 00:00:00.000000", true},
               {"0000-01-01", false}, {"2024-00-00", false},           {"00:00:00", false},
               {"", false},           {"zero", false}};
  for (auto& c : cases) EXPECT_EQ(IsZeroDate(c.text), c.zero) << c.text;
}

TEST(Times, TimeOrTheTimeOfATimestamp) {
  const SQL_TIME_STRUCT junk{99, 99, 99};
  struct Case {
    const char* text;
    CS status;
    SQL_TIME_STRUCT time;
  } cases[] = {{"13:45:10", CS::Ok, {13, 45, 10}},
               {"2008-05-17 13:45:10", CS::Ok, {13, 45, 10}},
               {"13:45:10.000", CS::Ok, {13, 45, 10}},
               {"13:45:10.5", CS::FractionTruncated, {13, 45, 10}},
               {"2008-05-17", Bad, junk},
               {"13:45", Bad, junk},
               {"23:59:60", Bad, junk}};
  for (const Case& c : cases) {
    SQL_TIME_STRUCT t = junk;
    EXPECT_EQ(ParseTime(c.text, t), c.status) << c.text;
    EXPECT_EQ(t.hour, c.time.hour) << c.text;
    EXPECT_EQ(t.minute, c.time.minute) << c.text;
    EXPECT_EQ(t.second, c.time.second) << c.text;
  }
}

// ---- Numeric structure ----

__extension__ typedef unsigned __int128 UInt128;

UInt128 ValueOf(const SQL_NUMERIC_STRUCT& n) {
  UInt128 v = 0;
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) v = (v << 8) | n.val[i];
  return v;
}

UInt128 Nines(int count) {
  UInt128 v = 0;
  for (int i = 0; i < count; ++i) v = v * 10 + 9;
  return v;
}

struct NumericCase {
  const char* text;
  int precision = 0, scale = 0;
  CS status = CS::Ok;
  std::uint64_t value = 0;
  int sign = 0;
};

class Numerics : public ::testing::TestWithParam<NumericCase> {};

TEST_P(Numerics, ScaledValueAndSign) {
  const NumericCase& c = GetParam();
  SQL_NUMERIC_STRUCT n;
  std::memset(&n, 0xAB, sizeof n);
  SQL_NUMERIC_STRUCT before = n;
  ASSERT_EQ(TextToNumeric(c.text, &n, c.precision, c.scale), c.status) << c.text;
  if (ConversionFailed(c.status)) {
    EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0) << "a failure writes nothing";
    return;
  }
  EXPECT_EQ(ValueOf(n), UInt128(c.value)) << c.text;
  EXPECT_EQ(n.sign, c.sign) << c.text;
  EXPECT_EQ(n.precision, c.precision);
  EXPECT_EQ(n.scale, c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Numerics,
    ::testing::Values(NumericCase{"42", 38, 0, CS::Ok, 42, 1},
                      NumericCase{"123.456", 10, 2, CS::FractionTruncated, 12345, 1},
                      NumericCase{"1.999", 38, 2, CS::FractionTruncated, 199, 1},  // cut, not rounded
                      NumericCase{"-0.5", 10, 2, CS::Ok, 50, 0},
                      NumericCase{" +7.10 ", 5, 2, CS::Ok, 710, 1},
                      NumericCase{"0.05", 2, 2, CS::Ok, 5, 1},  // leading zeros are no digits
                      NumericCase{"1.5E3", 10, 0, CS::Ok, 1500, 1},
                      NumericCase{"-0.001", 10, 2, CS::FractionTruncated, 0, 1},
                      NumericCase{"12.", 3, 1, CS::Ok, 120, 1},
                      NumericCase{"18446744073709551615", 38, 0, CS::Ok, 18446744073709551615ULL, 1},
                      NumericCase{"123456789.1", 10, 2, CS::OutOfRange},  // leading digits would go
                      NumericCase{"5", 0, 0, CS::OutOfRange}, NumericCase{"", 38, 0, CS::InvalidCharacter},
                      NumericCase{"12a", 38, 0, CS::InvalidCharacter},
                      NumericCase{"1,5", 38, 0, CS::InvalidCharacter},
                      NumericCase{"--1", 38, 0, CS::InvalidCharacter}));

TEST(Numerics, FullWidthAndLimits) {
  SQL_NUMERIC_STRUCT n{};
  std::string nines38(38, '9');
  ASSERT_EQ(TextToNumeric(nines38, &n, 38, 0), CS::Ok);
  EXPECT_EQ(ValueOf(n), Nines(38));
  // 39 nines pass 128 bits: never wrapped.
  EXPECT_EQ(TextToNumeric(nines38 + "9", &n, 39, 0), CS::OutOfRange);
  EXPECT_EQ(TextToNumeric("1e40", &n, 255, 0), CS::OutOfRange);
  EXPECT_EQ(TextToNumeric("0e999999999999", &n, 38, 0), CS::Ok);
  EXPECT_EQ(ValueOf(n), UInt128(0));
  EXPECT_EQ(TextToNumeric("42", nullptr, 38, 0), CS::Ok);
  EXPECT_EQ(TextToNumeric("abc", nullptr, 38, 0), CS::Ok);
  EXPECT_THROW(TextToNumeric("1", &n, 256, 0), std::range_error);
  EXPECT_THROW(TextToNumeric("1", &n, 38, 128), std::range_error);
  EXPECT_THROW(TextToNumeric("1", &n, -1, 0), std::range_error);
  EXPECT_THROW(TextToNumeric("1", &n, 38, -1), std::range_error);
}

// ---- Floating point ----

struct DoubleCase {
  const char* text;
  CS status = CS::Ok;
  double value = 0;
};

class Doubles : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(Doubles, ReadWithPointOrComma) {
  const DoubleCase& c = GetParam();
  double d = -777;
  ASSERT_EQ(TextToDouble(c.text, d), c.status) << c.text;
  EXPECT_EQ(d, ConversionFailed(c.status) ? -777 : c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, Doubles,
                         ::testing::Values(DoubleCase{"12.5", CS::Ok, 12.5}, DoubleCase{"12,5", CS::Ok, 12.5},
                                           DoubleCase{"-3.5E2", CS::Ok, -350}, DoubleCase{" 7 ", CS::Ok, 7},
                                           DoubleCase{"+2", CS::Ok, 2}, DoubleCase{".5", CS::Ok, 0.5},
                                           DoubleCase{"5.", CS::Ok, 5}, DoubleCase{"1e-400", CS::Ok, 0},
                                           DoubleCase{"0.1", CS::Ok, 0.1},
                                           DoubleCase{"1e400", CS::OutOfRange},
                                           DoubleCase{"-1e400", CS::OutOfRange},
                                           DoubleCase{"1,234.5", CS::InvalidCharacter},
                                           DoubleCase{"1,2,3", CS::InvalidCharacter},
                                           DoubleCase{"abc", CS::InvalidCharacter},
                                           DoubleCase{"", CS::InvalidCharacter},
                                           DoubleCase{"1.5.2", CS::InvalidCharacter},
                                           DoubleCase{"+-1", CS::InvalidCharacter},
                                           DoubleCase{"0x10", CS::InvalidCharacter},
                                           DoubleCase{"1e", CS::InvalidCharacter}));

TEST(Doubles, WordsAndSinglePrecision) {
  double d = 0;
  EXPECT_EQ(TextToDouble("-inf", d), CS::Ok);
  EXPECT_TRUE(std::isinf(d) && d < 0);
  EXPECT_EQ(TextToDouble("NaN", d), CS::Ok);
  EXPECT_TRUE(std::isnan(d));
  std::string longText = "0." + std::string(300, '0') + "1";
  EXPECT_EQ(TextToDouble(longText, d), CS::Ok);
  EXPECT_DOUBLE_EQ(d, 1e-301);
  float f = 0;
  EXPECT_EQ(TextToFloat("3,25", f), CS::Ok);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(TextToFloat("1e39", f), CS::OutOfRange);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(TextToFloat("1e-50", f), CS::Ok);
  EXPECT_EQ(f, 0.0f);
}

// ---- Integers ----

template <class T>
struct IntegerCase {
  const char* text;
  CS status = CS::Ok;
  T value = 0;
};

template <class T>
void CheckIntegers(std::initializer_list<IntegerCase<T>> cases) {
  for (const IntegerCase<T>& c : cases) {
    T v = 77;
    EXPECT_EQ(TextToInteger(c.text, v), c.status) << c.text;
    EXPECT_EQ(v, ConversionFailed(c.status) ? T(77) : c.value) << c.text;
  }
}

TEST(Integers, UnsignedThirtyTwo) {
  CheckIntegers<std::uint32_t>({{"  17", CS::Ok, 17},
                                {"17 ", CS::Ok, 17},
                                {"4294967295", CS::Ok, 4294967295u},
                                {"4294967296", CS::OutOfRange},
                                {"4294967300", CS::OutOfRange},
                                {"5000000000", CS::OutOfRange},
                                {"42949672950", CS::OutOfRange},
                                {"99999999999", CS::OutOfRange},
                                {"-1", CS::OutOfRange},
                                {"-0", CS::Ok, 0},
                                {"+8", CS::Ok, 8},
                                {"12.5", CS::FractionTruncated, 12},
                                {"12.0", CS::Ok, 12},
                                {"-0.5", CS::FractionTruncated, 0},
                                {"1e3", CS::Ok, 1000},
                                {"1e-1", CS::FractionTruncated, 0},
                                {"abc", CS::InvalidCharacter},
                                {"", CS::InvalidCharacter},
                                {"1 7", CS::InvalidCharacter},
                                {"7-", CS::InvalidCharacter}});
  std::uint32_t v = 0;
  EXPECT_EQ(TextToUInt32("00000000000000000000042", v), CS::Ok);
  EXPECT_EQ(v, 42u);
}

TEST(Integers, SignedSixtyFour) {
  CheckIntegers<std::int64_t>({{"9223372036854775807", CS::Ok, std::numeric_limits<std::int64_t>::max()},
                               {"9223372036854775808", CS::OutOfRange},
                               {"-9223372036854775808", CS::Ok, std::numeric_limits<std::int64_t>::min()},
                               {"-9223372036854775809", CS::OutOfRange},
                               {"10000000000000000000", CS::OutOfRange},
                               {"-42", CS::Ok, -42},
                               {"-42.9", CS::FractionTruncated, -42}});
  std::int64_t v = 0;
  EXPECT_EQ(TextToInt64("-5", v), CS::Ok);
  EXPECT_EQ(v, -5);
}

TEST(Integers, UnsignedSixtyFour) {
  CheckIntegers<std::uint64_t>({{"18446744073709551615", CS::Ok, std::numeric_limits<std::uint64_t>::max()},
                                {"18446744073709551616", CS::OutOfRange},
                                {"123", CS::Ok, 123},
                                {"0e999999999999", CS::Ok, 0},
                                {"1e999999999999", CS::OutOfRange},
                                {"1e-999999999999999999999", CS::FractionTruncated, 0}});
  std::uint64_t v = 0;
  EXPECT_EQ(TextToUInt64("18446744073709551615", v), CS::Ok);
  EXPECT_EQ(v, std::numeric_limits<std::uint64_t>::max());
}

TEST(Integers, NarrowTypes) {
  CheckIntegers<std::int16_t>({{"-32768", CS::Ok, -32768}, {"32767", CS::Ok, 32767}, {"32768", CS::OutOfRange}});
  CheckIntegers<std::int8_t>({{"-128", CS::Ok, -128}, {"128", CS::OutOfRange}});
  CheckIntegers<std::uint8_t>({{"255", CS::Ok, 255}, {"256", CS::OutOfRange}, {"-1", CS::OutOfRange}});
}

TEST(StripBackslashes, RemovesEveryBackslash) {
  EXPECT_EQ(StripBackslashes("my\\_table"), "my_table");
  EXPECT_EQ(StripBackslashes("a\\\\b"), "ab");
  EXPECT_EQ(StripBackslashes("plain_name"), "plain_name");
  EXPECT_EQ(StripBackslashes(""), "");
}

}  // namespace

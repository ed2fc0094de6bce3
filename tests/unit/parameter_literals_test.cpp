// Literals of bound parameter values, per back end and C type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/handles.h"
#include "sql/parameter_substitution.h"
#include "sqltext/sql_literals.h"

namespace {

// Copies the object bytes of one C value, so a case can own in a vector what an application would
// hold in a bound variable. T fixes the byte count, which is why integer cases name it:
// Bytes<std::int8_t>(-128) gives one byte, while a bare -128 would give the bytes of an int. T
// must be trivially copyable for memcpy.
template <class T>
std::vector<char> Bytes(const T& value) {
  std::vector<char> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}
// Adds no terminator. A plain literal converts to a view that ends at its first NUL, so values
// with a NUL inside go through a counted std::string, as in std::string("a\0b", 3).
std::vector<char> Text(std::string_view s) { return std::vector<char>(s.begin(), s.end()); }
// Two bytes per UTF-16 unit in the machine's own byte order, without a terminator. U+1F600 is a
// surrogate pair and takes four bytes.
std::vector<char> Wide(std::u16string_view s) {
  std::vector<char> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// Builds the ODBC exact number: an unsigned magnitude, a sign of 1 for plus or 0 for minus, and a
// scale that counts the digits after the point. Numeric(1250, 2, 1) is 12.50, Numeric(5, 3, 0) is
// -0.005, and the negative scale in Numeric(12, -3, 1) appends zeros to give 12000.
SQL_NUMERIC_STRUCT Numeric(unsigned __int128 value, SQLSCHAR scale, SQLCHAR sign) {
  SQL_NUMERIC_STRUCT n{};
  // Fixed for all values, even the one with all 128 bits set, whose 39 digits are still expected
  // in full.
  n.precision = 38;
  n.scale = scale;
  n.sign = sign;
  // Lowest byte first, whatever the machine's byte order: 1250 is 0x04E2, so val[0] is 0xE2 and
  // val[1] is 0x04. The cast keeps the low eight bits of each shift.
  for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  return n;
}

SQL_TIMESTAMP_STRUCT Stamp(SQLUINTEGER fraction) { return SQL_TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, fraction}; }

// One bound value and the exact text expected for it. Rows fill the fields by position, so a row
// that names a server charset must also spell out the two flags before it.
struct LiteralCase {
  const char* name;
  TBackEnd backend;
  SQLSMALLINT ctype;     // as bound (SQL_C_DEFAULT resolves through sqltype)
  SQLSMALLINT sqltype;
  std::vector<char> value;
  // Counts bytes, not characters: Wide(u"abcd") with 4 gives 'ab'. Text with 0 gives an empty
  // literal, but numbers, dates and other fixed-size C types pass 0 and still give their whole
  // value.
  SQLLEN indicator;      // SQL_NTS is replaced by the value's byte count when the value holds no NUL
  std::string literal;
  // When false, a backslash is doubled, so a\"b becomes 'a\\"b'. When true, it stays single and
  // quotes alone are doubled, so a\'b becomes 'a\''b'. A NUL byte is likewise written as \0 in the
  // first mode and as the raw byte in the second.
  bool noBackslashEscapes = false;
  // Decides the encoding of wide text when no server charset is named: U+00E9 becomes C3 A9 when
  // true and E9 when false. A named charset wins, which is why WideToAUtf8Session expects C3 A9
  // although this is false.
  bool utf8remote = true;
  // Empty leaves the dialect's trail byte setting as SqlDialectFor made it.
  const char* servercharset = "";
};

class Literal : public ::testing::TestWithParam<LiteralCase> {};

// Fills a connection and one parameter record by hand and calls ParameterLiteral directly, so no
// server or statement takes part. The texts are compared whole, including any NUL bytes inside
// them.
TEST_P(Literal, IsWritten) {
  const LiteralCase& c = GetParam();
  tDRVDBC dbc;
  dbc.backend = c.backend;
  dbc.config.utf8remote = c.utf8remote;
  dbc.servercharset = c.servercharset;
  TDescRec rec;
  rec.recnumber = 1;
  rec.concisetype = c.ctype;
  // Descriptors give dates and times a general type, SQL_DATETIME, beside the concise one; other
  // types repeat the same code in both fields. The ODBC 2 code SQL_C_DATE lies outside this range
  // and is copied, which comes to the same thing because its number equals SQL_DATETIME.
  rec.verbosetype = (c.ctype >= SQL_C_TYPE_DATE && c.ctype <= SQL_C_TYPE_TIMESTAMP) ? SQL_DATETIME : c.ctype;
  rec.paramsqltype = c.sqltype;
  std::vector<char> buffer = c.value;
  // Two zero bytes make one UTF-16 terminator, so SQL_NTS finds an end in wide text as well as in
  // char text. They lie beyond the value, so a case with an explicit length is not changed by
  // them.
  buffer.push_back('\0');
  buffer.push_back('\0');
  // Taken after the terminators are added, since push_back may move the vector's storage.
  rec.dataptr = buffer.data();
  // The record holds a pointer to the indicator, so this local must outlive the ParameterLiteral
  // call.
  SQLLEN indicator = c.indicator;
  rec.indicatorptr = &indicator;
  TSqlDialect dialect = SqlDialectFor(c.backend, c.noBackslashEscapes);
  // In charsets such as gbk and sjis a backslash byte can be the second half of a character. After
  // a high byte the value is therefore split into two adjacent literals, which MySQL joins again:
  // the bytes BF 5C 27 become '\xbf' '\\'''. With utf8mb4 or latin1 the flag is off and one
  // literal is expected.
  if (*c.servercharset) dialect.backslashtrailbyte = CharsetHasBackslashTrailByte(c.servercharset);
  EXPECT_EQ(ParameterLiteral(rec, dbc, dialect), c.literal);
}

// For values whose length is found from their terminator.
const SQLLEN Len = SQL_NTS;

// Character data with an exact numeric SQL type loses its exponent, so 12e5 becomes 1200000, while
// SQL_DOUBLE keeps 1.5e300 as written. Binary data stays a quoted string even with SQL_INTEGER.
// Smallest integers are written as -2147483647 - 1 because 2147483648 does not fit an int before
// the minus applies. The lambda at the end turns each name into a test name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    PerBackEndAndType, Literal,
    ::testing::Values(
        LiteralCase{"MySqlQuote", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("O'Brien"), Len, R"('O''Brien')"},
        LiteralCase{"MySqlBackslashAndDoubleQuote", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text(R"(a\"b)"), Len,
                    R"('a\\"b')"},
        LiteralCase{"MySqlNoBackslashEscapes", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text(R"(a\'b)"), Len, R"('a\''b')",
                    true},
        LiteralCase{"MySqlNulTravels", beMySQL, SQL_C_BINARY, SQL_VARBINARY, Text(std::string("a\0b", 3)), 3,
                    R"('a\0b')"},
        LiteralCase{"MySqlNulNoBackslashEscapes", beMySQL, SQL_C_BINARY, SQL_VARBINARY,
                    Text(std::string("a\0b", 3)), 3, std::string("'a\0b'", 5), true},
        LiteralCase{"MySqlBackslashAfterHighByteSplits", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("\xbf\\'"), Len,
                    "'\xbf' '\\\\'''", false, true, "gbk"},
        LiteralCase{"MySqlBackslashAfterHighByteSplitsOnSjis", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("\x95\\"),
                    Len, "'\x95' '\\\\'", false, true, "sjis"},
        // Neither UTF-8 nor latin1 has 0x5C as a trail byte: one literal, as COMMENT ? needs.
        LiteralCase{"MySqlUtf8KeepsOneLiteral", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("C:\\Users\\Jos\xc3\xa9\\"),
                    Len, "'C:\\\\Users\\\\Jos\xc3\xa9\\\\'", false, true, "utf8mb4"},
        LiteralCase{"MySqlLatin1KeepsOneLiteral", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("\xe9\\"), Len,
                    "'\xe9\\\\'", false, true, "latin1"},
        LiteralCase{"LengthCutsTheBuffer", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("abcdef"), 3, "'abc'"},
        LiteralCase{"NtsStopsAtNul", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text(std::string("ab\0cd", 5)), Len, "'ab'"},
        LiteralCase{"ZeroLengthIsEmpty", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("abc"), 0, "''"},
        LiteralCase{"NullData", beMySQL, SQL_C_CHAR, SQL_VARCHAR, Text("abc"), SQL_NULL_DATA, "NULL"},
        LiteralCase{"OracleDoublesQuotes", beOracle, SQL_C_CHAR, SQL_VARCHAR, Text(R"(it's \)"), Len, R"('it''s \')"},
        LiteralCase{"Db2DoublesQuotes", beDB2, SQL_C_CHAR, SQL_VARCHAR, Text("'"), Len, "''''"},
        LiteralCase{"MaxDbDoublesQuotes", beMaxDB, SQL_C_CHAR, SQL_VARCHAR, Text("x'y"), Len, "'x''y'"},
        LiteralCase{"DecimalTextBare", beMySQL, SQL_C_CHAR, SQL_DECIMAL, Text("-12.50"), Len, "-12.50"},
        // Character data bound with a numeric SQL type: the exact number it reads as.
        LiteralCase{"DecimalTextExponentMadeExact", beMySQL, SQL_C_CHAR, SQL_DECIMAL, Text("12e5"), Len, "1200000"},
        LiteralCase{"NumericSqlTypeTextBare", beMySQL, SQL_C_CHAR, SQL_NUMERIC, Text("12.50"), Len, "12.50"},
        LiteralCase{"IntegerSqlTypeTextTrimmed", beOracle, SQL_C_CHAR, SQL_INTEGER, Text(" 42 "), Len, "42"},
        LiteralCase{"BigIntExponentStaysExact", beMySQL, SQL_C_CHAR, SQL_BIGINT, Text("9007199254740993e0"), Len,
                    "9007199254740993"},
        LiteralCase{"SmallNegativeExponent", beMySQL, SQL_C_CHAR, SQL_DECIMAL, Text("-1.5E-3"), Len, "-0.0015"},
        LiteralCase{"DoubleSqlTypeKeepsExponent", beMySQL, SQL_C_CHAR, SQL_DOUBLE, Text("1.5e300"), Len, "1.5e300"},
        LiteralCase{"WideWithNumericSqlType", beMySQL, SQL_C_WCHAR, SQL_INTEGER, Wide(u"17"), Len, "17"},
        LiteralCase{"BinaryWithNumericSqlTypeStaysBytes", beMySQL, SQL_C_BINARY, SQL_INTEGER, Text("12"), 2, "'12'"},
        LiteralCase{"DefaultDecimalBare", beMySQL, SQL_C_DEFAULT, SQL_DECIMAL, Text("3.25"), Len, "3.25"},
        LiteralCase{"DefaultVarcharIsText", beDB2, SQL_C_DEFAULT, SQL_VARCHAR, Text("v"), Len, "'v'"},
        LiteralCase{"WideToUtf8", beMySQL, SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"\u00e9'\u20ac\U0001F600"), Len,
                    "'\xc3\xa9''\xe2\x82\xac\xf0\x9f\x98\x80'"},
        LiteralCase{"WideToALatin1Session", beMySQL, SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"caf\u00e9 \u20ac"), Len,
                    "'caf\xe9 \x80'", false, false, "latin1"},
        LiteralCase{"WideToALatin1SessionByDefault", beMySQL, SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"\u00e9"), Len,
                    "'\xe9'", false, false},
        LiteralCase{"WideToAUtf8Session", beMySQL, SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"\u00e9"), Len, "'\xc3\xa9'",
                    false, false, "utf8mb4"},
        LiteralCase{"WideLengthInBytes", beOracle, SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"abcd"), 4, "'ab'"},
        LiteralCase{"DefaultWideVarchar", beMySQL, SQL_C_DEFAULT, SQL_WVARCHAR, Wide(u"w"), Len, "'w'"},
        LiteralCase{"Long", beMySQL, SQL_C_LONG, SQL_INTEGER, Bytes<std::int32_t>(-2147483647 - 1), 0,
                    "-2147483648"},
        LiteralCase{"ULong", beMySQL, SQL_C_ULONG, SQL_INTEGER, Bytes<std::uint32_t>(4294967295u), 0, "4294967295"},
        LiteralCase{"Short", beMySQL, SQL_C_SSHORT, SQL_SMALLINT, Bytes<std::int16_t>(-32768), 0, "-32768"},
        LiteralCase{"UShort", beMySQL, SQL_C_USHORT, SQL_SMALLINT, Bytes<std::uint16_t>(65535), 0, "65535"},
        LiteralCase{"TinyInt", beMySQL, SQL_C_STINYINT, SQL_TINYINT, Bytes<std::int8_t>(-128), 0, "-128"},
        LiteralCase{"UTinyInt", beMySQL, SQL_C_UTINYINT, SQL_TINYINT, Bytes<std::uint8_t>(255), 0, "255"},
        LiteralCase{"DefaultInteger", beMySQL, SQL_C_DEFAULT, SQL_INTEGER, Bytes<std::int32_t>(7), 0, "7"},
        LiteralCase{"SBigInt", beMySQL, SQL_C_SBIGINT, SQL_BIGINT, Bytes<std::int64_t>(-9223372036854775807 - 1), 0,
                    "-9223372036854775808"},
        LiteralCase{"UBigIntKeepsItsValue", beMySQL, SQL_C_UBIGINT, SQL_BIGINT,
                    Bytes<std::uint64_t>(18446744073709551615u), 0, "18446744073709551615"},
        LiteralCase{"DefaultBigInt", beMySQL, SQL_C_DEFAULT, SQL_BIGINT, Bytes<std::int64_t>(1) , 0, "1"},
        LiteralCase{"Bit", beMySQL, SQL_C_BIT, SQL_BIT, Bytes<std::uint8_t>(1), 0, "1"},
        // A float as the shortest text that reads back as the same float.
        LiteralCase{"FloatShortest", beMySQL, SQL_C_FLOAT, SQL_REAL, Bytes(0.1f), 0, "0.1"},
        LiteralCase{"FloatSmallestNormal", beMySQL, SQL_C_FLOAT, SQL_REAL, Bytes(1.17549435e-38f), 0,
                    "1.1754944e-38"},
        LiteralCase{"FloatBeyondSixDigits", beMySQL, SQL_C_FLOAT, SQL_REAL, Bytes(123456792.0f), 0, "123456792"},
        // The shortest digits of FLT_MAX read as a double above it; its exact digits do not.
        LiteralCase{"FloatLargest", beMySQL, SQL_C_FLOAT, SQL_REAL, Bytes(std::numeric_limits<float>::max()), 0,
                    "3.4028234663852886e+38"},
        LiteralCase{"FloatLowestDenormal", beMySQL, SQL_C_FLOAT, SQL_REAL,
                    Bytes(std::numeric_limits<float>::denorm_min()), 0, "1e-45"},
        LiteralCase{"DoubleShort", beMySQL, SQL_C_DOUBLE, SQL_DOUBLE, Bytes(0.5), 0, "0.5"},
        LiteralCase{"DoubleNeedsSeventeenDigits", beMySQL, SQL_C_DOUBLE, SQL_DOUBLE, Bytes(0.1 + 0.2), 0,
                    "0.30000000000000004"},
        LiteralCase{"DoubleExponent", beMySQL, SQL_C_DOUBLE, SQL_DOUBLE, Bytes(-1e300), 0, "-1e+300"},
        LiteralCase{"DefaultFloatIsDouble", beMySQL, SQL_C_DEFAULT, SQL_FLOAT, Bytes(2.5), 0, "2.5"},
        LiteralCase{"NumericUnscaled", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC, Bytes(Numeric(10005, 0, 1)), 0, "10005"},
        LiteralCase{"NumericNegative", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC, Bytes(Numeric(123456789, 0, 0)), 0,
                    "-123456789"},
        LiteralCase{"NumericScaled", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC, Bytes(Numeric(1250, 2, 1)), 0, "12.50"},
        LiteralCase{"NumericScaledBelowOne", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC, Bytes(Numeric(5, 3, 0)), 0,
                    "-0.005"},
        LiteralCase{"NumericNegativeScale", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC, Bytes(Numeric(12, -3, 1)), 0,
                    "12000"},
        LiteralCase{"NumericAll128Bits", beMySQL, SQL_C_NUMERIC, SQL_NUMERIC,
                    Bytes(Numeric(~static_cast<unsigned __int128>(0), 0, 1)), 0,
                    "340282366920938463463374607431768211455"},
        LiteralCase{"DateMySql", beMySQL, SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2001, 2, 3}), 0,
                    "DATE'2001-02-03'"},
        LiteralCase{"DateLeapDay", beMySQL, SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2024, 2, 29}), 0,
                    "DATE'2024-02-29'"},
        LiteralCase{"DateOracle", beOracle, SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2001, 2, 3}), 0,
                    "TO_DATE('2001-2-3','YYYY-MM-DD')"},
        LiteralCase{"DateMaxDb", beMaxDB, SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2001, 2, 3}), 0,
                    "'2001-02-03'"},
        LiteralCase{"DateOdbc2Code", beDB2, SQL_C_DATE, SQL_DATE, Bytes(SQL_DATE_STRUCT{1999, 12, 31}), 0,
                    "'1999-12-31'"},
        LiteralCase{"TimeMySql", beMySQL, SQL_C_TYPE_TIME, SQL_TYPE_TIME, Bytes(SQL_TIME_STRUCT{4, 5, 6}), 0,
                    "TIME'04:05:06'"},
        LiteralCase{"TimeOracle", beOracle, SQL_C_TYPE_TIME, SQL_TYPE_TIME, Bytes(SQL_TIME_STRUCT{4, 5, 6}), 0,
                    "TO_DATE('4:5:6','HH24:MI:SS')"},
        LiteralCase{"TimeMaxDb", beMaxDB, SQL_C_TYPE_TIME, SQL_TYPE_TIME, Bytes(SQL_TIME_STRUCT{4, 5, 6}), 0,
                    "'04:05:06'"},
        LiteralCase{"TimestampMilliseconds", beMySQL, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Bytes(Stamp(7000000)),
                    0, "TIMESTAMP'2001-02-03 04:05:06.007'"},
        LiteralCase{"TimestampKeepsMicroseconds", beDB2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                    Bytes(Stamp(123456000)), 0, "'2001-02-03 04:05:06.123456'"},
        LiteralCase{"TimestampOracle", beOracle, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Bytes(Stamp(7000000)), 0,
                    "TO_TIMESTAMP('2001-02-03 04:05:06.007','YYYY-MM-DD HH24:MI:SS.FF3')"},
        LiteralCase{"TimestampOracleNanoseconds", beOracle, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                    Bytes(Stamp(1)), 0, "TO_TIMESTAMP('2001-02-03 04:05:06.000000001','YYYY-MM-DD HH24:MI:SS.FF9')"},
        // A timestamp bound to a date or time type sends that part.
        LiteralCase{"TimestampAsDate", beMySQL, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE,
                    Bytes(SQL_TIMESTAMP_STRUCT{2001, 2, 3, 0, 0, 0, 0}), 0, "DATE'2001-02-03'"},
        LiteralCase{"TimestampAsTime", beMySQL, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, Bytes(Stamp(0)), 0,
                    "TIME'04:05:06'"},
        LiteralCase{"TimestampAsOdbc2Date", beOracle, SQL_C_TYPE_TIMESTAMP, SQL_DATE,
                    Bytes(SQL_TIMESTAMP_STRUCT{2001, 2, 3, 0, 0, 0, 0}), 0, "TO_DATE('2001-2-3','YYYY-MM-DD')"},
        LiteralCase{"DefaultTimestamp", beMaxDB, SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, Bytes(Stamp(0)), 0,
                    "'2001-02-03 04:05:06.000'"},
        LiteralCase{"Guid", beMySQL, SQL_C_GUID, SQL_GUID,
                    Bytes(SQLGUID{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 0xFE, 0xFF}}), 0,
                    "'01234567-89AB-CDEF-0001-02030405FEFF'"}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

// Values no literal can hold are refused with their ODBC state.
struct RefusedCase {
  const char* name;
  SQLSMALLINT ctype;
  SQLSMALLINT sqltype;
  // An empty value stands for a null data pointer, with whatever length the indicator claims.
  std::vector<char> value;
  // No terminator is added to these buffers, so rows give real byte counts rather than SQL_NTS;
  // "1' OR '1" is 8.
  SQLLEN indicator;
  // 22007 is expected when a field is not a real date or time, and 22008 when the part a narrower
  // type would drop is not zero. Stamp(0) as a date gives 22008 because of its 04:05:06, while
  // hour 24 sent as a time gives 22007.
  const char* state;
  // Overridden where wide text must fail to convert: U+2603 exists in UTF-8 but not in latin1.
  const char* servercharset = "utf8mb4";
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// Passes only if ParameterLiteral throws an OdbcError with the expected state. A normal return
// reaches ADD_FAILURE, and an exception of another type leaves the body and is reported by the
// framework as a failure.
TEST_P(Refused, WithItsState) {
  const RefusedCase& c = GetParam();
  tDRVDBC dbc;
  dbc.config.utf8remote = true;
  dbc.servercharset = c.servercharset;
  TDescRec rec;
  rec.recnumber = 1;
  rec.concisetype = c.ctype;
  // Interval codes start at 101, and 91 to 93 are the date, time and timestamp codes. The made-up
  // code 1234 also gets SQL_INTERVAL as its general type but keeps 1234 as its concise one; both
  // it and the real interval must end in 07006.
  rec.verbosetype = c.ctype >= 101 ? SQL_INTERVAL : (c.ctype >= 91 && c.ctype <= 93 ? SQL_DATETIME : c.ctype);
  rec.paramsqltype = c.sqltype;
  std::vector<char> buffer = c.value;
  // An empty vector's data() may or may not be null, so the null pointer is set explicitly.
  rec.dataptr = buffer.empty() ? nullptr : buffer.data();
  SQLLEN indicator = c.indicator;
  rec.indicatorptr = &indicator;
  try {
    ParameterLiteral(rec, dbc, SqlDialectFor(beMySQL, false));
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.state(), c.state) << e.what();
  }
}

// Several values sit just past a limit. 1900 is divisible by 100 but not by 400, so it has no
// February 29; a fraction of 1000000000 is a full second, one more than the largest allowed; 3
// bytes cannot be whole UTF-16 units. 1e99999999 has a valid form, but as an exact number it would
// need about a hundred million digits.
INSTANTIATE_TEST_SUITE_P(
    Values, Refused,
    ::testing::Values(
        RefusedCase{"NaN", SQL_C_DOUBLE, SQL_DOUBLE, Bytes(std::nan("")), 0, "22003"},
        RefusedCase{"Infinity", SQL_C_FLOAT, SQL_REAL, Bytes(std::numeric_limits<float>::infinity()), 0, "22003"},
        RefusedCase{"BitTwo", SQL_C_BIT, SQL_BIT, Bytes<std::uint8_t>(2), 0, "22003"},
        RefusedCase{"FractionOfASecondOrMore", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Bytes(Stamp(1000000000)), 0,
                    "22007"},
        RefusedCase{"February30", SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2024, 2, 30}), 0, "22007"},
        RefusedCase{"February29OfACommonYear", SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{1900, 2, 29}), 0,
                    "22007"},
        RefusedCase{"Month13", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                    Bytes(SQL_TIMESTAMP_STRUCT{2024, 13, 1, 0, 0, 0, 0}), 0, "22007"},
        RefusedCase{"DayZero", SQL_C_TYPE_DATE, SQL_TYPE_DATE, Bytes(SQL_DATE_STRUCT{2024, 1, 0}), 0, "22007"},
        RefusedCase{"Hour25Minute61", SQL_C_TYPE_TIME, SQL_TYPE_TIME, Bytes(SQL_TIME_STRUCT{25, 61, 0}), 0, "22007"},
        RefusedCase{"Second60OfATimestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                    Bytes(SQL_TIMESTAMP_STRUCT{2024, 1, 1, 23, 59, 60, 0}), 0, "22007"},
        RefusedCase{"TimestampWithATimeAsDate", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, Bytes(Stamp(0)), 0, "22008"},
        RefusedCase{"TimestampWithAFractionAsTime", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, Bytes(Stamp(1000)), 0,
                    "22008"},
        RefusedCase{"TimestampAsTimeStillNeedsARealTime", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME,
                    Bytes(SQL_TIMESTAMP_STRUCT{2001, 2, 3, 24, 0, 0, 0}), 0, "22007"},
        RefusedCase{"QuoteWithDecimalSqlType", SQL_C_CHAR, SQL_DECIMAL, Text("1' OR '1"), 8, "22018"},
        RefusedCase{"StatementWithDefaultDecimal", SQL_C_DEFAULT, SQL_DECIMAL, Text("1;DROP"), 6, "22018"},
        RefusedCase{"WordWithIntegerSqlType", SQL_C_CHAR, SQL_INTEGER, Text("1 OR 1=1"), 8, "22018"},
        RefusedCase{"EmptyWithNumericSqlType", SQL_C_CHAR, SQL_NUMERIC, Text(""), 0, "22018"},
        RefusedCase{"HexWithDoubleSqlType", SQL_C_CHAR, SQL_DOUBLE, Text("0x10"), 4, "22018"},
        RefusedCase{"EndlessExponent", SQL_C_CHAR, SQL_DECIMAL, Text("1e99999999"), 10, "22018"},
        RefusedCase{"WideWordWithNumericSqlType", SQL_C_WCHAR, SQL_SMALLINT, Wide(u"x"), 2, "22018"},
        RefusedCase{"OddWideLength", SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"ab"), 3, "HY090"},
        RefusedCase{"WideNotInTheSessionCharset", SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"\u2603"), 2, "22018", "latin1"},
        RefusedCase{"LoneSurrogate", SQL_C_WCHAR, SQL_WVARCHAR, Wide(u"a\xD800"), 4, "22018"},
        RefusedCase{"NegativeLength", SQL_C_CHAR, SQL_VARCHAR, Text("abc"), SQL_DEFAULT_PARAM, "HY090"},
        RefusedCase{"NilBufferWithLength", SQL_C_CHAR, SQL_VARCHAR, {}, 5, "HY000"},
        RefusedCase{"NilBufferForNumber", SQL_C_LONG, SQL_INTEGER, {}, 0, "HY000"},
        RefusedCase{"Interval", SQL_C_INTERVAL_DAY, SQL_INTERVAL_DAY, Bytes(SQL_INTERVAL_STRUCT{}), 0, "07006"},
        RefusedCase{"UnknownType", 1234, SQL_VARCHAR, Text("x"), 1, "07006"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A missing buffer is accepted for text when nothing claims that it holds bytes. The refused cases
// show the other side: a null buffer with length 5, or one bound as SQL_C_LONG, gives HY000.
TEST(LiteralText, NilBufferOfTextTypeIsEmptyForNtsAndZero) {
  tDRVDBC dbc;
  TDescRec rec;
  rec.verbosetype = rec.concisetype = SQL_C_CHAR;
  rec.paramsqltype = SQL_VARCHAR;
  for (SQLLEN indicator : {SQLLEN{SQL_NTS}, SQLLEN{0}}) {
    // Points at the loop's own variable, so the address is valid only within this pass.
    rec.indicatorptr = &indicator;
    EXPECT_EQ(ParameterLiteral(rec, dbc, SqlDialectFor(beMySQL, false)), "''");
  }
  // Must be reset before the next call, because the loop variable it pointed to no longer exists.
  rec.indicatorptr = nullptr;  // no indicator reads as SQL_NTS
  EXPECT_EQ(ParameterLiteral(rec, dbc, SqlDialectFor(beMySQL, false)), "''");
}

// With msaccesshost set, a buffer bound as SQL_C_SBIGINT is read as characters up to the NUL
// instead of as an eight-byte integer. The array holds just four bytes, so a binary read would run
// past its end. The expected literal is still bare, without quotes.
TEST(LiteralText, MsAccessHostReadsBigIntBuffersAsText) {
  tDRVDBC dbc;
  dbc.config.msaccesshost = true;
  TDescRec rec;
  rec.verbosetype = rec.concisetype = SQL_C_SBIGINT;
  rec.paramsqltype = SQL_BIGINT;
  char text[] = "123";
  rec.dataptr = text;
  EXPECT_EQ(ParameterLiteral(rec, dbc, SqlDialectFor(beMySQL, false)), "123");
}

// WithDecimalPoint replaces the first separator and leaves later ones, so "1,2,3" becomes "1.2,3".
// When the separator is already a point, the text comes back unchanged, commas included.
TEST(LiteralText, DecimalSeparatorOfTheLocaleBecomesAPoint) {
  EXPECT_EQ(WithDecimalPoint("12,5", ","), "12.5");
  EXPECT_EQ(WithDecimalPoint("1,2,3", ","), "1.2,3");
  EXPECT_EQ(WithDecimalPoint("12,5", "."), "12,5");
  // IsDecimalNumber accepts an optional sign, digits and at most one point, with at least one
  // digit on either side of it. Exponents, blanks and hex are refused here, although
  // NumericLiteral accepts exponents and outer blanks.
  struct {
    const char* text;
    bool number;
  } cases[] = {{"0", true}, {"-1", true}, {"+.5", true}, {"5.", true}, {"", false}, {"-", false}, {".", false},
               {"1.2.3", false}, {"1e5", false}, {" 1", false}, {"1 ", false}, {"0x1", false}};
  for (auto& c : cases) EXPECT_EQ(IsDecimalNumber(c.text), c.number) << c.text;
}

TEST(LiteralText, NumbersOfText) {
  struct {
    const char* text;
    bool exact;
    const char* number;  // nullptr: no number
  } cases[] = {{"12", true, "12"},      {" -0.5\t", true, "-0.5"}, {"+7", true, "+7"},    {"1.25e2", true, "125"},
               {"1.25e2", false, "1.25e2"}, {"125e-5", true, "0.00125"}, {".5E1", true, "5"}, {"5e+0", true, "5"},
               {"1e", true, nullptr},   {"e5", true, nullptr},    {"1e5x", true, nullptr}, {"1 2", true, nullptr},
               {"--1", true, nullptr},  {"1e1001", true, nullptr}};
  for (auto& c : cases) {
    std::string out;
    EXPECT_EQ(NumericLiteral(c.text, c.exact, out), c.number != nullptr) << c.text;
    // The output is checked only after success; what a refused text leaves in it is not laid down
    // here.
    if (c.number) {
      EXPECT_EQ(out, c.number) << c.text;
    }
  }
  // IntegerLiteral accepts a fraction only if all its digits are zero, then drops it: 3.000 gives
  // 3 and 3.01 is refused. For .0 nothing stands before the point, so a 0 is supplied.
  std::string out;
  EXPECT_TRUE(IntegerLiteral("3.000", out));
  EXPECT_EQ(out, "3");
  EXPECT_TRUE(IntegerLiteral(".0", out));
  EXPECT_EQ(out, "0");
  EXPECT_FALSE(IntegerLiteral("3.01", out));
}

TEST(LiteralText, WritersGiveTheirDocumentedForms) {
  std::string text;
  // Date and time writers do not pad their fields, which is the form inside the TO_DATE literals
  // expected for Oracle. The padded '2001-02-03' expected for other back ends is not this
  // function's output.
  EXPECT_TRUE(FormatDateLiteral(SQL_DATE_STRUCT{2001, 2, 3}, text));
  EXPECT_EQ(text, "'2001-2-3'");
  EXPECT_TRUE(FormatTimeLiteral(SQL_TIME_STRUCT{23, 0, 59}, text));
  EXPECT_EQ(text, "'23:0:59'");
  // Timestamps are padded, unlike plain dates and times: year 99 becomes 0099, and 999000000
  // billionths become .999.
  EXPECT_TRUE(FormatTimestampLiteral(SQL_TIMESTAMP_STRUCT{99, 1, 2, 3, 4, 5, 999000000}, text));
  EXPECT_EQ(text, "'0099-01-02 03:04:05.999'");
  // Sign 0 means minus and is written even for a zero magnitude, so the text is -0.
  EXPECT_TRUE(NumericToText(Numeric(0, 0, 0), text));
  EXPECT_EQ(text, "-0");
  // The scale is kept for zero too: two digits after the point.
  EXPECT_TRUE(NumericToText(Numeric(0, 2, 1), text));
  EXPECT_EQ(text, "0.00");
  EXPECT_EQ(FloatToText(-2.5f), "-2.5");
  EXPECT_EQ(DoubleToText(1e20), "1e+20");
  // The nearest double is 123456789012345680, as doubles of this size lie 16 apart. Seventeen
  // significant digits are enough to read the same double back.
  EXPECT_EQ(DoubleToText(123456789012345678.0), "1.2345678901234568e+17");
}

}  // namespace

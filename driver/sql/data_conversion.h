// Conversions of the server's value texts to the binary C types of SQLGetData, and a small text
// helper of result-column typing.
//
// Every conversion returns a status beside the value, so the caller can post the ODBC state: the
// value is exact (Ok), exact but for cut fraction digits (01S07), or not delivered (22003, 22018,
// 22007). On a failure the target is left untouched.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

enum class ConversionStatus : std::uint8_t {
  Ok,
  FractionTruncated,  // 01S07: digits after the point (or the time of a date) were dropped
  OutOfRange,         // 22003: the value does not fit the target
  InvalidCharacter,   // 22018: the text is not a number
  InvalidDatetime,    // 22007: the text is not a valid date, time or timestamp
};

// The SQLSTATE of a status; empty for Ok.
std::string_view ConversionSqlState(ConversionStatus status);
// True when no value was delivered.
constexpr bool ConversionFailed(ConversionStatus status) { return status >= ConversionStatus::OutOfRange; }

// "yyyy-mm-dd", "hh:mm:ss[.fffffffff]" or both separated by blanks, surrounding blanks and
// control characters ignored. Fields may have one digit; the calendar is checked (MySQL's zero
// month and day are accepted). A time alone takes today's local date; a date alone midnight.
// Fraction digits beyond nanoseconds are cut (01S07 when not zero).
ConversionStatus ParseTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out);
// The same with the date that a time alone takes.
ConversionStatus ParseTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out, const SQL_DATE_STRUCT& today);
// A date, or the date of a timestamp (01S07 when its time is not midnight). A time alone is 22007.
ConversionStatus ParseDate(std::string_view text, SQL_DATE_STRUCT& out);
// True for MySQL's zero date (year, month and day all 0, with or without a time): no date a
// structure can hold.
bool IsZeroDate(std::string_view text);
// A time, or the time of a timestamp (01S07 when a fraction of a second is dropped). A date alone is 22007.
ConversionStatus ParseTime(std::string_view text, SQL_TIME_STRUCT& out);

// A decimal text ([sign] digits [. digits] [e [sign] digits]) into the numeric structure with this
// precision (0 to 255) and scale (0 to 127); other precisions or scales raise "Range check error".
// Fraction digits beyond the scale are cut (01S07 when not zero); more significant digits than
// the precision are 22003. A nil target converts nothing and gives Ok.
ConversionStatus TextToNumeric(std::string_view text, SQL_NUMERIC_STRUCT* out, int precision, int scale);

// A floating-point text, independent of the locale. The decimal mark is the first "."; a text
// without "." may use one "," instead. Overflow is 22003; a value too small for the type reads as 0.
ConversionStatus TextToDouble(std::string_view text, double& out);
ConversionStatus TextToFloat(std::string_view text, float& out);

// A decimal text into an integer type: the sign is read, fraction digits are cut toward zero
// (01S07 when not zero), an exponent is applied; a value outside the type is 22003.
template <class T>
ConversionStatus TextToInteger(std::string_view text, T& out);
extern template ConversionStatus TextToInteger(std::string_view, std::int8_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::uint8_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::int16_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::uint16_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::int32_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::uint32_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::int64_t&);
extern template ConversionStatus TextToInteger(std::string_view, std::uint64_t&);

// The conversions of SQL_C_ULONG, SQL_C_SBIGINT and SQL_C_UBIGINT.
inline ConversionStatus TextToUInt32(std::string_view text, std::uint32_t& out) { return TextToInteger(text, out); }
inline ConversionStatus TextToInt64(std::string_view text, std::int64_t& out) { return TextToInteger(text, out); }
inline ConversionStatus TextToUInt64(std::string_view text, std::uint64_t& out) { return TextToInteger(text, out); }

// The text with every backslash removed.
std::string StripBackslashes(std::string_view text);

/*
 * Turns bound C values (dates, times, timestamps, numerics, floats, GUIDs, strings) into the text
 * that goes into an SQL statement, and checks or normalises numbers that arrive as text. The
 * Format functions and number converters write plain text, while the Literal functions for dates,
 * times and timestamps check ranges first and then add the form each back end reads. No state is
 * kept between calls. Failure takes two forms: values out of range throw OdbcError with an
 * SQLSTATE, whereas text that is no number makes a parser return false.
 */
#include "sqltext/sql_literals.h"

#include <clocale>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "core/diagnostics.h"

namespace {

// Adds the quotes without escaping, so the body must not contain a quote itself; callers pass only
// digits, hex letters and separators.
std::string Quoted(const std::string& body) { return "'" + body + "'"; }

template <class... Args>
std::string Printf(const char* format, Args... args) {
  // snprintf returns the length the full text would have had, so the result is cut to the 95
  // characters that fit.
  char buffer[96];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                          : sizeof buffer - 1);
}

// to_chars ignores the locale, so the decimal separator is a point whatever the application has
// set. It writes no terminating zero, hence the length taken from r.ptr.
std::string GeneralText(double value, int precision) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, r.ptr);
}

void RequireFinite(double value) {
  if (!std::isfinite(value)) throw OdbcError("22003", "Numeric value out of range");
}

}  // namespace

// Writes the fields unpadded and unchecked: 5 March 2024 gives '2024-3-5'. DateLiteral checks the
// ranges before it calls this.
bool FormatDateLiteral(const SQL_DATE_STRUCT& date, std::string& text) {
  text = Printf("'%d-%u-%u'", static_cast<int>(date.year), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.day));
  return true;
}

bool FormatTimeLiteral(const SQL_TIME_STRUCT& time, std::string& text) {
  text = Printf("'%u:%u:%u'", static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute),
                static_cast<unsigned>(time.second));
  return true;
}

// The fraction counts billionths of a second: 123000000 is whole milliseconds (false), 123456000
// is not (true). TimestampLiteral uses the same test to choose its Oracle mask, so digits and mask
// stay in step.
bool HasSubMillisecondFraction(const SQL_TIMESTAMP_STRUCT& stamp) { return stamp.fraction % 1000000 != 0; }

bool FormatTimestampLiteral(const SQL_TIMESTAMP_STRUCT& stamp, std::string& text) {
  // A full second or more would need ten digits and break the nine-digit padding below.
  if (stamp.fraction >= 1000000000u) throw OdbcError("22007", "Invalid datetime format");
  std::string fraction;
  if (HasSubMillisecondFraction(stamp)) {
    // Padding to nine digits before trimming keeps the leading zeros: 1000 becomes "000001000",
    // then "000001".
    fraction = Printf("%09u", static_cast<unsigned>(stamp.fraction));
    while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
  } else {
    fraction = Printf("%.3u", static_cast<unsigned>(stamp.fraction / 1000000));
  }
  text = Printf("'%.4d-%.2u-%.2u %.2u:%.2u:%.2u.", static_cast<int>(stamp.year),
                static_cast<unsigned>(stamp.month), static_cast<unsigned>(stamp.day),
                static_cast<unsigned>(stamp.hour), static_cast<unsigned>(stamp.minute),
                static_cast<unsigned>(stamp.second)) +
         fraction + "'";
  return true;
}

bool NumericToText(const SQL_NUMERIC_STRUCT& numeric, std::string& text) {
  unsigned __int128 value = 0;
  // val holds the number with its least significant byte first, so reading starts at the last
  // byte.
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) value = (value << 8) | numeric.val[i];
  std::string digits;
  // The body runs once even for zero, which therefore gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  int scale = static_cast<SQLSCHAR>(numeric.scale);
  if (scale < 0) {
    // A negative scale multiplies by a power of ten: digits 12 with scale -3 give "12000".
    if (digits != "0") digits.append(static_cast<std::size_t>(-scale), '0');
  } else if (scale > 0) {
    std::size_t places = static_cast<std::size_t>(scale);
    // Pads so that one digit stays before the point: digits "5" with scale 2 become "005", then
    // "0.05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
  }
  text = ((numeric.sign & 1) == 0 ? "-" : "") + digits;
  return true;
}

// Gives the shortest text that reads back as the same float. For the largest float that is
// 3.4028235e+38, which as a double lies just above the limit, so the digits of the exact double
// value replace it.
std::string FloatToText(float value) {
  RequireFinite(value);
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, r.ptr);
  // The server reads the text as a double and refuses one above FLT_MAX for a FLOAT column.
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  if (std::fabs(back) > static_cast<double>(std::numeric_limits<float>::max())) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
    text.assign(buffer, r.ptr);
  }
  return text;
}

std::string DoubleToText(double value) {
  RequireFinite(value);
  // Fifteen digits keep 0.1 as "0.1"; seventeen are used only when the shorter text reads back as
  // another value, as for the sum 0.1 + 0.2.
  std::string text = GeneralText(value, 15);
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  if (back != value) text = GeneralText(value, 17);
  return text;
}

// Accepts an optional sign and at most one point with a digit on either side: "5." and ".5" pass,
// while "", "." and "1e5" fail.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// With exact set, an exponent is resolved into plain digits; otherwise the trimmed text is kept as
// written. out is untouched when the result is false.
bool NumericLiteral(std::string_view text, bool exact, std::string& out) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  if (!IsDecimalNumber(mantissa)) return false;
  if (e == std::string_view::npos) {
    out.assign(mantissa);
    return true;
  }
  std::string_view exponent = text.substr(e + 1);
  std::size_t i = 0;
  bool negative = false;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) negative = exponent[i++] == '-';
  // "1e" and "1e+" have no exponent digits and are refused.
  if (i == exponent.size()) return false;
  long shift = 0;
  for (; i < exponent.size(); ++i) {
    if (exponent[i] < '0' || exponent[i] > '9') return false;
    shift = shift * 10 + (exponent[i] - '0');
    // Beyond any number a column holds.
    if (shift > 1000) return false;
  }
  if (!exact) {
    out.assign(text);
    return true;
  }
  if (negative) shift = -shift;
  // Sign, then the digits with the point moved by the exponent.
  std::string sign;
  if (mantissa.front() == '+' || mantissa.front() == '-') {
    if (mantissa.front() == '-') sign = "-";
    mantissa.remove_prefix(1);
  }
  std::size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  long integral = static_cast<long>(digits.size());
  if (point != std::string_view::npos) digits.append(mantissa.substr(point + 1));
  // integral is the number of digits before the point after the shift. "1.5e3" has digits "15" and
  // integral 4, giving "1500"; "1.5e-3" has integral -2, so three zeros go in front and the result
  // is "0.0015".
  integral += shift;
  if (integral <= 0) {
    digits.insert(0, static_cast<std::size_t>(1 - integral), '0');
    integral = 1;
  } else if (integral > static_cast<long>(digits.size())) {
    digits.append(static_cast<std::size_t>(integral) - digits.size(), '0');
  }
  std::string number = digits.substr(0, static_cast<std::size_t>(integral));
  std::string fraction = digits.substr(static_cast<std::size_t>(integral));
  out = sign + number;
  if (!fraction.empty()) out += "." + fraction;
  return true;
}

// Accepts a number whose fraction is all zeros: "1.50e1" becomes "15.0", then "15". On "2.5" it
// returns false, with out already holding "2.5". The size of the integer is not checked.
bool IntegerLiteral(std::string_view text, std::string& out) {
  if (!NumericLiteral(text, true, out)) return false;
  std::size_t point = out.find('.');
  if (point == std::string::npos) return true;
  if (out.find_first_not_of('0', point + 1) != std::string::npos) return false;
  out.erase(point);
  // "-.0" leaves only its sign once the fraction is cut, so a zero is added.
  if (out.empty() || out == "-" || out == "+") out += '0';
  return true;
}

std::string WithDecimalPoint(std::string_view text, std::string_view separator) {
  std::string result(text);
  if (separator.empty() || separator == ".") return result;
  // Only the first separator is replaced, and it may be longer than one byte.
  std::size_t at = result.find(separator);
  if (at != std::string::npos) result.replace(at, separator.size(), ".");
  return result;
}

std::string LocaleDecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr || *conv->decimal_point == '\0') return ".";
  // Returned as a copy, because a later setlocale or localeconv call may overwrite the C library's
  // buffer.
  return conv->decimal_point;
}

std::string StringLiteral(std::string_view bytes, const TSqlDialect& dialect) {
  std::string literal;
  if (dialect.backend == beMySQL)
    QuoteBackslashLiteral(bytes, literal, !dialect.backslashescapes, dialect.backslashtrailbyte);
  else
    QuoteDoubledLiteral(bytes, literal);
  return literal;
}

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A real calendar date: year 0 to 9999, month 1 to 12, a day the month has.
void RequireDate(int year, unsigned month, unsigned day) {
  static constexpr unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month test must come before the table lookup, which month 0 or 13 would index out of
  // bounds. February gains its 29th day only in leap years, and year 0 counts as one.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > Days[month - 1] + (month == 2 && IsLeapYear(year) ? 1u : 0u))
    throw OdbcError("22007", "Invalid datetime format");
}

// Second 60 and hour 24 are refused.
void RequireTime(unsigned hour, unsigned minute, unsigned second) {
  if (hour > 23 || minute > 59 || second > 59) throw OdbcError("22007", "Invalid datetime format");
}

std::string PaddedDate(const SQL_DATE_STRUCT& date) {
  return Printf("%.4d-%.2u-%.2u", static_cast<int>(date.year), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.day));
}

std::string PaddedTime(const SQL_TIME_STRUCT& time) {
  return Printf("%.2u:%.2u:%.2u", static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute),
                static_cast<unsigned>(time.second));
}

}  // namespace

std::string DateLiteral(const SQL_DATE_STRUCT& date, TBackEnd backend) {
  RequireDate(date.year, date.month, date.day);
  // MySQL reads a typed literal, so the value keeps its date type.
  if (backend == beMySQL) return "DATE" + Quoted(PaddedDate(date));
  // MaxDB gets the padded text without a keyword; back ends not named here get the unpadded one.
  if (backend == beMaxDB) return Quoted(PaddedDate(date));
  std::string text;
  FormatDateLiteral(date, text);
  if (backend == beOracle) return "TO_DATE(" + text + ",'YYYY-MM-DD')";
  return text;
}

std::string TimeLiteral(const SQL_TIME_STRUCT& time, TBackEnd backend) {
  RequireTime(time.hour, time.minute, time.second);
  if (backend == beMySQL) return "TIME" + Quoted(PaddedTime(time));
  if (backend == beMaxDB) return Quoted(PaddedTime(time));
  std::string text;
  FormatTimeLiteral(time, text);
  if (backend == beOracle) return "TO_DATE(" + text + ",'HH24:MI:SS')";
  return text;
}

std::string TimestampLiteral(const SQL_TIMESTAMP_STRUCT& stamp, TBackEnd backend) {
  RequireDate(stamp.year, stamp.month, stamp.day);
  RequireTime(stamp.hour, stamp.minute, stamp.second);
  std::string text;
  // The text comes back already quoted, so the branches below only put a keyword or a function
  // call around it.
  FormatTimestampLiteral(stamp, text);
  if (backend == beMySQL) return "TIMESTAMP" + text;
  if (backend == beOracle)
    return "TO_TIMESTAMP(" + text +
           (HasSubMillisecondFraction(stamp) ? ",'YYYY-MM-DD HH24:MI:SS.FF9')" : ",'YYYY-MM-DD HH24:MI:SS.FF3')");
  return text;
}

std::string GuidLiteral(const SQLGUID& guid) {
  std::string text = Printf("%08X-%04X-%04X-", static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                            static_cast<unsigned>(guid.Data3));
  for (int i = 0; i < 8; ++i) {
    // The last eight bytes are split two and six, which completes the 8-4-4-4-12 grouping.
    if (i == 2) text += '-';
    text += Printf("%02X", static_cast<unsigned>(guid.Data4[i]));
  }
  return Quoted(text);
}

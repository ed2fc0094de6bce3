/*
 * Converts a server's value texts to the binary C types of SQLGetData. Numbers are first split
 * into digit runs and a point position, so the integer and SQL_NUMERIC conversions work exactly in
 * 128-bit arithmetic; floating-point text goes to std::from_chars, with the split used to check it
 * and to tell overflow from underflow. Dates and times share one reader, whose flags tell the
 * public functions whether the part they need was present. The conversions keep no state and write
 * the target after the checks that can fail, so a failure leaves the caller's value as it was.
 */
#include "sql/data_conversion.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/diagnostics.h"

namespace {

// Wide enough for the 16 value bytes of SQL_NUMERIC_STRUCT and for 2^63, the magnitude of the
// lowest int64.
__extension__ typedef unsigned __int128 UInt128;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes are compared as unsigned: where char is signed, a UTF-8 byte from 0x80 up would count as
// negative and be stripped like a blank.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// A decimal number as written: its digits and where the point stands among them.
struct DecimalText {
  bool negative = false;
  // Views into the text that was read, so a DecimalText must not outlive it.
  std::string_view whole, fraction;  // digits before and after the point
  // Can be negative or lie past the stored digits: "5e-3" gives -2, "1.5e3" gives 4 with two
  // digits stored.
  long long point = 0;               // digits of whole + fraction before the point, after the exponent

  std::size_t size() const { return whole.size() + fraction.size(); }
  char digit(std::size_t i) const { return i < whole.size() ? whole[i] : fraction[i - whole.size()]; }
  // Digit i of the number's digit sequence, zeros past its end.
  int at(long long i) const {
    // The zeros supply what an exponent adds: "1.5e3" reads as 1, 5, 0, 0.
    return i >= 0 && static_cast<std::size_t>(i) < size() ? digit(static_cast<std::size_t>(i)) - '0' : 0;
  }
  // True when a digit from position `from` on is not zero.
  bool NonZeroFrom(long long from) const {
    // A negative start means the point lies left of the first digit, so the whole sequence is
    // scanned.
    for (std::size_t i = from < 0 ? 0 : static_cast<std::size_t>(from); i < size(); ++i)
      if (digit(i) != '0') return true;
    return false;
  }
};

// [sign] digits [. [digits]] | [sign] . digits, then [e|E [sign] digits]; the text is trimmed.
bool ReadDecimalText(std::string_view text, DecimalText& out) {
  std::size_t i = 0, n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  std::size_t start = i;
  while (i < n && IsDigit(text[i])) ++i;
  out.whole = text.substr(start, i - start);
  if (i < n && text[i] == '.') {
    start = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    out.fraction = text.substr(start, i - start);
  }
  // One side of the point may be empty but not both: "5." and ".5" pass, "." does not.
  if (out.whole.empty() && out.fraction.empty()) return false;
  long long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == n) return false;
    constexpr long long Cap = 1000000000000000LL;  // far beyond any digit count
    // Digits past the cap are still consumed, so the text can end properly, but not counted; that
    // keeps the exponent, and the later sums with digit count and scale, from overflowing.
    for (; i < n && IsDigit(text[i]); ++i)
      if (exponent < Cap) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  out.point = static_cast<long long>(out.whole.size()) + exponent;
  return true;
}

// The digits before position `end` as one number; false when it passes `limit`.
bool Accumulate(const DecimalText& number, long long end, UInt128 limit, UInt128& value) {
  value = 0;
  for (long long i = 0; i < end; ++i) {
    // Without this stop "0e999999999" would loop through the whole exponent. A nonzero value needs
    // none: it grows tenfold per step and soon passes the limit.
    if (i >= static_cast<long long>(number.size()) && value == 0) break;  // only zeros remain
    UInt128 d = static_cast<UInt128>(number.at(i));
    // Both tests come before the arithmetic, so nothing wraps even at the largest limit. With
    // limit 127, "128" passes at 12 (not above 12), becomes 120, then fails because 8 > 7.
    if (value > limit / 10) return false;
    value *= 10;
    if (d > limit - value) return false;
    value += d;
  }
  return true;
}

// Date-time fields of a text.
struct DateTimeParts {
  // fractionCut records a nonzero digit beyond nanoseconds, which the fraction field cannot show.
  bool hasDate = false, hasTime = false, fractionCut = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t fraction = 0;
};

// Reads 1 to 9 digits.
bool ReadField(std::string_view text, std::size_t& i, int& value) {
  std::size_t start = i;
  value = 0;
  while (i < text.size() && IsDigit(text[i]) && i - start < 9) value = value * 10 + (text[i++] - '0');
  // A tenth digit fails the field instead of being left over; nine digits fit an int.
  return i > start && (i == text.size() || !IsDigit(text[i]));
}

// Leaves i alone when c does not come next, so a caller can also use it for an optional character,
// such as the point before a fraction.
bool Expect(std::string_view text, std::size_t& i, char c) {
  if (i < text.size() && text[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// The month must be 1 to 12, as it indexes the table; ReadDateTime tests 0 and values above 12
// before calling.
int DaysInMonth(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Days[month - 1];
}

// The parts may be half filled when this gives false, so they count only after true.
bool ReadDateTime(std::string_view text, DateTimeParts& p) {
  text = Trim(text);
  std::size_t i = 0;
  // A "-" marks a text that starts with a date; a time alone has none.
  if (text.find('-') != std::string_view::npos) {
    if (!ReadField(text, i, p.year) || !Expect(text, i, '-') || !ReadField(text, i, p.month) ||
        !Expect(text, i, '-') || !ReadField(text, i, p.day))
      return false;
    if (p.year > 9999 || p.month > 12 || p.day > (p.month == 0 ? 31 : DaysInMonth(p.year, p.month)))
      return false;
    p.hasDate = true;
    if (i == text.size()) return true;
    // Blanks or control characters separate the date from the time.
    if (static_cast<unsigned char>(text[i]) > ' ') return false;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  }
  if (!ReadField(text, i, p.hour) || !Expect(text, i, ':') || !ReadField(text, i, p.minute) ||
      !Expect(text, i, ':') || !ReadField(text, i, p.second))
    return false;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return false;
  if (Expect(text, i, '.')) {
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
      if (digits < 9) p.fraction = p.fraction * 10 + static_cast<std::uint32_t>(text[i] - '0');
      else if (text[i] != '0') p.fractionCut = true;
    }
    // Scales to nanoseconds: ".5" reads as 5 and takes eight more zeros, giving 500000000.
    for (; digits < 9; ++digits) p.fraction *= 10;
  }
  p.hasTime = true;
  return i == text.size();
}

SQL_DATE_STRUCT Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SQL_DATE_STRUCT d{};
  d.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
  d.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
  d.day = static_cast<SQLUSMALLINT>(local.tm_mday);
  return d;
}

// std::from_chars knows neither a decimal comma nor a leading plus, so the text is copied to a
// buffer where the comma can be replaced, and the plus is skipped.
template <class F>
ConversionStatus TextToFloating(std::string_view text, F& out) {
  text = Trim(text);
  char buffer[128];
  std::string copy;
  char* chars = buffer;
  if (text.size() >= sizeof buffer) {
    copy.assign(text);
    chars = copy.data();
  } else if (!text.empty()) {
    std::memcpy(buffer, text.data(), text.size());
  }
  std::size_t size = text.size();
  if (text.find('.') == std::string_view::npos) {
    std::size_t comma = text.find(',');
    // "1,5" reads as 1.5, while "1,234.5" keeps its comma and is rejected.
    if (comma != std::string_view::npos) chars[comma] = '.';
  }
  std::string_view normal(chars, size);
  DecimalText number;
  bool decimal = ReadDecimalText(normal, number);
  const char* first = chars;
  if (size > 0 && *first == '+') ++first;
  if (!decimal) {
    // Infinity and NaN are written as words.
    std::string_view rest(first, static_cast<std::size_t>(chars + size - first));
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    // Keeps "+-5" out: with the plus skipped, from_chars would read it as -5.
    if (rest.empty() || IsDigit(rest.front()) || rest.front() == '.' || rest.front() == '+')
      return ConversionStatus::InvalidCharacter;
  }
  F value{};
  auto [end, ec] = std::from_chars(first, chars + size, value, std::chars_format::general);
  if (end != chars + size || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return ConversionStatus::InvalidCharacter;
  if (ec == std::errc::result_out_of_range) {
    // Too large, or too small: the position of the first significant digit tells which.
    long long first_digit = 0;
    while (first_digit < static_cast<long long>(number.size()) && number.at(first_digit) == 0) ++first_digit;
    // This is the power of ten of the first significant digit: 400 for "1e400", which is too
    // large, and -400 for "1e-400", which becomes 0 with its sign kept.
    if (number.point - first_digit - 1 >= 0) return ConversionStatus::OutOfRange;
    value = number.negative ? -F(0) : F(0);
  }
  out = value;
  return ConversionStatus::Ok;
}

}  // namespace

std::string_view ConversionSqlState(ConversionStatus status) {
  switch (status) {
    case ConversionStatus::Ok: return {};
    case ConversionStatus::FractionTruncated: return "01S07";
    case ConversionStatus::OutOfRange: return "22003";
    case ConversionStatus::InvalidCharacter: return "22018";
    case ConversionStatus::InvalidDatetime: return "22007";
  }
  return {};
}

ConversionStatus ParseTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out, const SQL_DATE_STRUCT& today) {
  DateTimeParts p;
  if (!ReadDateTime(text, p)) return ConversionStatus::InvalidDatetime;
  SQL_TIMESTAMP_STRUCT ts{};
  if (p.hasDate) {
    ts.year = static_cast<SQLSMALLINT>(p.year);
    ts.month = static_cast<SQLUSMALLINT>(p.month);
    ts.day = static_cast<SQLUSMALLINT>(p.day);
  } else {
    ts.year = today.year;
    ts.month = today.month;
    ts.day = today.day;
  }
  ts.hour = static_cast<SQLUSMALLINT>(p.hour);
  ts.minute = static_cast<SQLUSMALLINT>(p.minute);
  ts.second = static_cast<SQLUSMALLINT>(p.second);
  ts.fraction = p.fraction;
  out = ts;
  return p.fractionCut ? ConversionStatus::FractionTruncated : ConversionStatus::Ok;
}

ConversionStatus ParseTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out) {
  // Only a time of day takes today's date: a value with a date does not ask the clock.
  DateTimeParts p;
  // This first reading just looks for a date, so the empty date passed on is not used. Invalid
  // text goes on to the second call, which reports it.
  if (ReadDateTime(text, p) && p.hasDate) return ParseTimestamp(text, out, SQL_DATE_STRUCT{});
  return ParseTimestamp(text, out, Today());
}

ConversionStatus ParseDate(std::string_view text, SQL_DATE_STRUCT& out) {
  DateTimeParts p;
  if (!ReadDateTime(text, p) || !p.hasDate) return ConversionStatus::InvalidDatetime;
  out.year = static_cast<SQLSMALLINT>(p.year);
  out.month = static_cast<SQLUSMALLINT>(p.month);
  out.day = static_cast<SQLUSMALLINT>(p.day);
  bool timeDropped = p.hour != 0 || p.minute != 0 || p.second != 0 || p.fraction != 0 || p.fractionCut;
  return timeDropped ? ConversionStatus::FractionTruncated : ConversionStatus::Ok;
}

bool IsZeroDate(std::string_view text) {
  DateTimeParts p;
  return ReadDateTime(text, p) && p.hasDate && p.year == 0 && p.month == 0 && p.day == 0;
}

ConversionStatus ParseTime(std::string_view text, SQL_TIME_STRUCT& out) {
  DateTimeParts p;
  if (!ReadDateTime(text, p) || !p.hasTime) return ConversionStatus::InvalidDatetime;
  out.hour = static_cast<SQLUSMALLINT>(p.hour);
  out.minute = static_cast<SQLUSMALLINT>(p.minute);
  out.second = static_cast<SQLUSMALLINT>(p.second);
  return p.fraction != 0 || p.fractionCut ? ConversionStatus::FractionTruncated : ConversionStatus::Ok;
}

ConversionStatus TextToNumeric(std::string_view text, SQL_NUMERIC_STRUCT* out, int precision, int scale) {
  if (out == nullptr) return ConversionStatus::Ok;
  if (precision < 0 || precision > 255 || scale < 0 || scale > 127) ThrowRangeCheck();
  DecimalText number;
  if (!ReadDecimalText(Trim(text), number)) return ConversionStatus::InvalidCharacter;
  // Moving the point right by the scale gives the integer the structure stores: "12.345" at scale
  // 2 has point 2 and end 4, so the value is 1234 and the remaining 5 reports truncation.
  long long end = number.point + scale;
  UInt128 value = 0;
  if (!Accumulate(number, end, ~UInt128(0), value)) return ConversionStatus::OutOfRange;
  int digits = 0;
  for (UInt128 v = value; v != 0; v /= 10) ++digits;
  // Fraction places use up precision too: "12.34" at scale 2 is 1234, four digits, and fails
  // precision 3. Zero counts as no digits.
  if (digits > precision) return ConversionStatus::OutOfRange;
  SQL_NUMERIC_STRUCT n{};
  n.precision = static_cast<SQLCHAR>(precision);
  n.scale = static_cast<SQLSCHAR>(scale);
  // 1 is plus and 0 is minus. A value cut to zero, such as "-0.001" at scale 2, is stored as plus.
  n.sign = number.negative && value != 0 ? 0 : 1;
  // Lowest byte first: 1234 is stored as D2, 04, then zeros.
  for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
  *out = n;
  return number.NonZeroFrom(end) ? ConversionStatus::FractionTruncated : ConversionStatus::Ok;
}

ConversionStatus TextToDouble(std::string_view text, double& out) { return TextToFloating(text, out); }
ConversionStatus TextToFloat(std::string_view text, float& out) { return TextToFloating(text, out); }

template <class T>
ConversionStatus TextToInteger(std::string_view text, T& out) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
  DecimalText number;
  if (!ReadDecimalText(Trim(text), number)) return ConversionStatus::InvalidCharacter;
  using U = std::make_unsigned_t<T>;
  // Largest magnitude of the sign: T's maximum, or for a negative signed value one more.
  UInt128 limit = std::numeric_limits<T>::max();
  // "-128" fits int8 because its limit becomes 128. For an unsigned type the limit is 0, so "-0.5"
  // gives 0 with truncation and "-1" is out of range.
  if (number.negative) limit = std::is_signed_v<T> ? limit + 1 : 0;
  UInt128 magnitude = 0;
  if (!Accumulate(number, number.point, limit, magnitude)) return ConversionStatus::OutOfRange;
  U bits = static_cast<U>(magnitude);
  // Negated as unsigned, since the lowest value has no positive counterpart in T.
  out = number.negative ? static_cast<T>(U(0) - bits) : static_cast<T>(bits);
  return number.NonZeroFrom(number.point) ? ConversionStatus::FractionTruncated : ConversionStatus::Ok;
}

// The template body is visible in this file alone, so another integer type needs a line here and
// its extern twin in the header, or callers fail to link.
template ConversionStatus TextToInteger(std::string_view, std::int8_t&);
template ConversionStatus TextToInteger(std::string_view, std::uint8_t&);
template ConversionStatus TextToInteger(std::string_view, std::int16_t&);
template ConversionStatus TextToInteger(std::string_view, std::uint16_t&);
template ConversionStatus TextToInteger(std::string_view, std::int32_t&);
template ConversionStatus TextToInteger(std::string_view, std::uint32_t&);
template ConversionStatus TextToInteger(std::string_view, std::int64_t&);
template ConversionStatus TextToInteger(std::string_view, std::uint64_t&);

// This is no unescaping: a doubled backslash disappears as well.
std::string StripBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\\') out += c;
  return out;
}

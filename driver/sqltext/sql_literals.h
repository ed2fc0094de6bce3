// SQL literals of parameter values, per back end.
//
// Writers that can fail (a value no literal can hold) raise OdbcError with the ODBC state.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "sqltext/sql_text.h"

// '2001-2-3': year, month and day without padding.
bool FormatDateLiteral(const SQL_DATE_STRUCT& date, std::string& text);
// '4:5:6': hour, minute and second without padding.
bool FormatTimeLiteral(const SQL_TIME_STRUCT& time, std::string& text);
// '2001-02-03 04:05:06.007': milliseconds, or all nine digits of the fraction (trailing zeros
// dropped) when it holds more. A fraction of 10^9 or more raises 22007.
bool FormatTimestampLiteral(const SQL_TIMESTAMP_STRUCT& stamp, std::string& text);
// True when the fraction of a timestamp needs more than three digits.
bool HasSubMillisecondFraction(const SQL_TIMESTAMP_STRUCT& stamp);
// Decimal text of the 128-bit value, the point placed by the struct's scale (a negative scale
// appends zeros); "-" in front when bit 0 of the sign byte is clear.
bool NumericToText(const SQL_NUMERIC_STRUCT& numeric, std::string& text);

// The shortest text that reads back as the same float, locale independent; one that a double
// parser would place beyond FLT_MAX is written with the float's exact double digits instead. A
// NaN or an infinity raises 22003.
std::string FloatToText(float value);
// The same for a double; 17 digits where 15 would not read back as the same value.
std::string DoubleToText(double value);

// An optional sign, then digits with at most one point among them and at least one digit.
bool IsDecimalNumber(std::string_view text);
// The number a text reads as, written bare: blanks around it are dropped, then an optional sign,
// digits with at most one point (at least one digit) and an optional exponent. With exact the
// exponent is applied to the digits (1.5e2 gives 150), so that the server reads an exact number
// and never a double. False when the text is no number (or its exponent is out of all reason).
bool NumericLiteral(std::string_view text, bool exact, std::string& out);
// The same for a place that takes a whole number (LIMIT, OFFSET): false unless the exact number
// has no fraction; zeros after the point are dropped.
bool IntegerLiteral(std::string_view text, std::string& out);
// The text with the first occurrence of separator replaced by "." (nothing when it is ".").
std::string WithDecimalPoint(std::string_view text, std::string_view separator);
// The decimal separator of the current locale.
std::string LocaleDecimalSeparator();

// String literal of bytes: MySQL with backslash escapes as the dialect says, the other back ends
// with doubled quotes.
std::string StringLiteral(std::string_view bytes, const TSqlDialect& dialect);
// Date, time and timestamp literals of a back end (MySQL typed literals DATE'..', TIME'..',
// TIMESTAMP'..'; Oracle wraps them in TO_DATE / TO_TIMESTAMP; MaxDB takes zero-padded ISO text).
// A value that is no real date or time of day raises 22007.
std::string DateLiteral(const SQL_DATE_STRUCT& date, TBackEnd backend);
std::string TimeLiteral(const SQL_TIME_STRUCT& time, TBackEnd backend);
std::string TimestampLiteral(const SQL_TIMESTAMP_STRUCT& stamp, TBackEnd backend);
// 'XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX'.
std::string GuidLiteral(const SQLGUID& guid);

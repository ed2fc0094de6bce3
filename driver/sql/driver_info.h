// What the driver tells about itself: the functions it supports and the SQLGetInfo answers.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct tDRVDBC;

// The SQL_API identifiers of the functions the driver supports.
std::span<const SQLUSMALLINT> SupportedFunctionIds();
bool IsSupportedFunction(SQLUSMALLINT functionId);

// Body of SQLGetFunctions: the ODBC 3 bitmap (999), the ODBC 2 array (0) or one flag; always
// SQL_SUCCESS. A nil location receives nothing.
SQLRETURN GetSupportedFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported);

enum class TInfoWidth : std::uint8_t { SmallInt, Integer, Text };

struct TInfoAnswer {
  TInfoWidth width = TInfoWidth::Integer;
  SQLUINTEGER number = 0;
  std::string text;
};

// Server variable by exact name; false when the connection has none of that name.
using ServerVariableLookup = std::function<bool(std::string_view name, std::string& value)>;

// The answer to one InfoType on a connection; nullopt when the driver has none.
std::optional<TInfoAnswer> FindInfoAnswer(const tDRVDBC& dbc, SQLUSMALLINT infoType,
                                          const ServerVariableLookup& variable);
// Same, reading the connection's own server variables.
std::optional<TInfoAnswer> FindInfoAnswer(const tDRVDBC& dbc, SQLUSMALLINT infoType);

// Body of SQLGetInfo: writes the answer at its width (16 or 32 bits, or text cut with 01004);
// an InfoType without answer posts HY096 and writes nothing.
SQLRETURN GetInfoValue(tDRVDBC& dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength);
SQLRETURN GetInfoValue(tDRVDBC& dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, const ServerVariableLookup& variable);

// The three MySQL version bands: up to 5.0, above 5.0 up to 5.1, above 5.1. Versions compare as
// numbers part by part; a missing or unreadable version is treated as the lowest band.
enum class TMySqlBand : std::uint8_t { UpTo50 = 1, UpTo51 = 2, Above51 = 3 };
TMySqlBand MySqlVersionBand(std::string_view version);

// A server variable read as a decimal integer; nullopt when it is no number. A number too large
// for 64 bits raises "Range check error".
std::optional<std::int64_t> DecimalValue(std::string_view text);

// The type catalogue: one constant range of type rows per back end, the lookup of a server type
// text in it, and the result of SQLGetTypeInfo.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handles.h"

// One cell of a type row: an integer, or a text (the text "NULL" stands for SQL NULL).
struct ttypecell {
  const char* text = nullptr;  // nullptr: an integer cell
  std::int16_t number = 0;
  constexpr ttypecell(int value) : number(static_cast<std::int16_t>(value)) {}
  constexpr ttypecell(const char* value) : text(value) {}
};

// Cell numbers of a type row. 0 to 18 are the columns of SQLGetTypeInfo, 19 the default C type.
enum TTypeCell : int {
  tcTypeName = 0, tcDataType, tcColumnSize, tcLiteralPrefix, tcLiteralSuffix, tcCreateParams,
  tcNullable, tcCaseSensitive, tcSearchable, tcUnsignedAttribute, tcFixedPrecScale,
  tcAutoUniqueValue, tcLocalTypeName, tcMinimumScale, tcMaximumScale, tcSqlDataType,
  tcSqlDatetimeSub, tcNumPrecRadix, tcIntervalPrecision, tcDefaultCType
};
constexpr int TypeCellCount = 20;

struct ttyperow {
  ttypecell cells[TypeCellCount];
};

constexpr std::size_t TypeCatalogueSize = 153;
extern const ttyperow TypeCatalogue[TypeCatalogueSize];

// The rows of one back end: [first, searchend) are searched, [first, listend) listed by
// SQLGetTypeInfo; unknown is the fallback row.
struct TTypeRange {
  std::size_t first, listend, searchend, unknown;
};
const TTypeRange& TypeRangeOf(TBackEnd backend);

// The row of a server type text (declared column type or result-column type code) within the back
// end's range: case is ignored, the parenthesised group (quoted values included) is removed, the
// first equal name wins; "x unsigned zerofill" falls back to "x unsigned", then to "x". On MySQL
// bit(n) of more than one bit is binary, uuid and inet6 are character data, and a type whose size
// cannot be read is varchar. Never fails: an unmatched text gives the range's "unknown" row.
const ttyperow& FindTypeRow(TBackEnd backend, std::string_view typeText);
const ttyperow& FindTypeRow(const tDRVDBC& dbc, std::string_view typeText);
// Position of a row in TypeCatalogue.
std::size_t TypeRowNumber(const ttyperow& row);

// A cell as text; nullopt for SQL NULL. An integer cell gives its decimal text.
// A cell number outside 0..19 raises "Range check error".
std::optional<std::string_view> GetTypeCellText(const ttyperow& row, int cell);
// A cell as integer: an integer cell its value; a text cell 0 when empty, its value when it is a
// decimal integer, else nullopt (so "NULL" gives nullopt).
std::optional<std::int32_t> GetTypeCellInt(const ttyperow& row, int cell);

// DATA_TYPE of the text's row.
SQLSMALLINT TypeNameToSqlType(const tDRVDBC& dbc, std::string_view typeText);
// A DATA_TYPE of a catalog result as the application's ODBC version writes it: the ODBC 2 codes
// SQL_DATE, SQL_TIME and SQL_TIMESTAMP for an ODBC 2 application's date-time types.
std::int32_t DataTypeForApplication(const tDRVDBC& dbc, std::int32_t type);
// TYPE_NAME of the text's row ("INT(11)" gives "int").
std::string_view TypeNameToTypeName(const tDRVDBC& dbc, std::string_view typeText);

// Bytes a character of a character set takes at most, and whether it is UTF-8.
struct TCharsetWidth {
  int maxbytes = 1;
  bool utf8 = false;
};
// "utf8mb4" gives 4, "latin1" 1; a name it does not know 1.
TCharsetWidth CharsetWidthOf(std::string_view charset);
// The width of the connection's session character set.
TCharsetWidth SessionCharsetWidth(const tDRVDBC& dbc);

// What ODBC says of a column of a server type: its type and the sizes that applications size
// buffers from. Sizes follow ODBC's definitions (column size in characters for character types,
// digits for numbers; octet length in bytes of the session's character set; display size in
// characters); none is negative, and none is larger than 4294967295.
struct TColumnType {
  const ttyperow* row = nullptr;   // the catalogue row (literal prefix, C type, searchability)
  SQLSMALLINT dataType = 0;        // DATA_TYPE of the row
  std::string typeName;            // TYPE_NAME of a catalog result: "int unsigned", "uuid"
  std::int64_t columnSize = 0;
  std::optional<std::int16_t> decimalDigits;  // nullopt where ODBC has none (text, float, date)
  std::int64_t octetLength = 0;    // transfer octet length
  std::int64_t displaySize = 0;
  bool unsigned_ = false;
  bool IsCharacter() const;
  bool IsBinary() const;
};
// Never fails: a type whose size cannot be read is described as a character type.
TColumnType DescribeColumnType(TBackEnd backend, std::string_view typeText, TCharsetWidth width = {});
TColumnType DescribeColumnType(const tDRVDBC& dbc, std::string_view typeText);

// The data source's name of a type (TYPE_NAME of a result column): "INT", "VARCHAR", "MEDIUMTEXT".
// MySQL results carry the protocol's type codes, which are named here; a declared type text gives
// its name without the group.
std::string DataSourceTypeName(TBackEnd backend, std::string_view typeText);

// A size for a 32-bit result column: larger sizes give 2147483647.
std::int32_t ClampToInt32(std::int64_t size);

// Column size of a type text as ODBC defines it (DescribeColumnType), at most 2147483647.
std::int32_t GetTypeColumnSize(const tDRVDBC& dbc, std::string_view typeText);
std::int32_t GetTypeColumnSize(TBackEnd backend, std::string_view typeText);
// Decimal digits of a type text as ODBC defines them; nullopt where ODBC has none.
std::optional<std::int32_t> GetTypeDecimalDigits(const tDRVDBC& dbc, std::string_view typeText);
std::optional<std::int32_t> GetTypeDecimalDigits(TBackEnd backend, std::string_view typeText);

// DATA_TYPE as an application of that ODBC version knows it: ODBC 2 has its own date-time codes.
SQLSMALLINT DataTypeForVersion(SQLSMALLINT dataType, SQLINTEGER odbcVersion);

// Replaces the statement's result with the SQLGetTypeInfo rows of its connection's back end whose
// DATA_TYPE equals dataType (every listed row for SQL_ALL_TYPES; the ODBC 2 date-time
// codes find the date-time rows). SQL_ERROR with HY004 for a code that is no ODBC SQL type.
SQLRETURN BuildTypeInfoResult(tDRVSTMT& stmt, SQLSMALLINT dataType);
// The rows SQLGetTypeInfo lists for a back end, in its order: by DATA_TYPE, then by how closely
// the type maps to it.
std::vector<std::size_t> TypeInfoOrder(TBackEnd backend);
// Appends one SQLGetTypeInfo row (cells 0 to 18) to the statement's result.
void AddTypeInfoRow(tDRVSTMT& stmt, const ttyperow& row);

// The type catalogue: one constant range of type rows per back end, the lookup of a server type
// text in it, and the result of SQLGetTypeInfo.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/handles.h"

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
// end's range: case is ignored, the first parenthesised group is removed, the first equal name
// wins. Never fails: an unmatched text gives the range's "unknown" row.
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
// TYPE_NAME of the text's row ("INT(11)" gives "int").
std::string_view TypeNameToTypeName(const tDRVDBC& dbc, std::string_view typeText);

// Column size of a type text: the number in its parentheses plus 2 (bytes for a bit(n)), else the
// row's COLUMN_SIZE; set and enum keep the row's size. A parenthesised part that is not a decimal
// integer raises "'%s' is not a valid integer value"; a size that overflows raises "Integer overflow".
std::int32_t GetTypeColumnSize(const tDRVDBC& dbc, std::string_view typeText);
std::int32_t GetTypeColumnSize(TBackEnd backend, std::string_view typeText);
// Decimal digits of a type text: the number after the comma in its parentheses; else 0, or nullopt
// for character and binary types. Raises like GetTypeColumnSize.
std::optional<std::int32_t> GetTypeDecimalDigits(const tDRVDBC& dbc, std::string_view typeText);
std::optional<std::int32_t> GetTypeDecimalDigits(TBackEnd backend, std::string_view typeText);

// Replaces the statement's result with the SQLGetTypeInfo rows of its connection's back end whose
// DATA_TYPE equals dataType (every listed row for SQL_ALL_TYPES). Always SQL_SUCCESS.
SQLRETURN BuildTypeInfoResult(tDRVSTMT& stmt, SQLSMALLINT dataType);
// Appends one SQLGetTypeInfo row (cells 0 to 18) to the statement's result.
void AddTypeInfoRow(tDRVSTMT& stmt, const ttyperow& row);

// How catalog arguments select cached names, and the resumable walk over the cached tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct tDRVDBC;
struct tDRVSTMT;
struct tOtable;

// How one catalog argument is compared with a cached name.
enum TCatalogArgKind : std::uint8_t {
  cakOrdinary = 0,    // taken literally
  cakPattern = 1,     // search pattern: %, _ and backslash escapes
  cakIdentifier = 2,  // quoted: literal; unquoted: any letter case
};

// Kinds of the catalog, schema, table and column argument, in that order.
using TCatalogArgKinds = std::array<TCatalogArgKind, 4>;
// Row 0 for SQL_ATTR_METADATA_ID SQL_FALSE, row 1 for SQL_TRUE.
using TCatalogArgKindTable = std::array<TCatalogArgKinds, 2>;

extern const TCatalogArgKindTable TablesArgKinds;        // SQLTables, SQLColumns
extern const TCatalogArgKindTable PrimaryKeysArgKinds;
extern const TCatalogArgKindTable SpecialColumnsArgKinds;
extern const TCatalogArgKindTable StatisticsArgKinds;

// The row for the statement's SQL_ATTR_METADATA_ID; a value other than 0 or 1 raises the range
// check error.
const TCatalogArgKinds& ArgKindsOf(const TCatalogArgKindTable& table, const tDRVSTMT& stmt);

// Whether the text matches the search pattern, byte for byte (letter case counts).
bool MatchPattern(std::string_view text, std::string_view pattern);
// Whether a cached name matches a catalog argument of the kind.
bool MatchName(std::string_view name, std::string_view argument, TCatalogArgKind kind);
// The comparison rule of catalog arguments: an absent argument matches every name; names are
// folded to upper case unless the connection's identifier case is SQL_IC_SENSITIVE.
bool NameSelected(const tDRVDBC& dbc, std::string_view name, const std::optional<std::string>& argument,
                  TCatalogArgKind kind);

// The first cached table the arguments select (the search position is reset first); nil when
// none. The database level is selected by the catalog argument on MySQL and by the schema argument
// on the back ends whose database level holds owners or schemas.
tOtable* FindFirstTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                        const std::optional<std::string>& schema, const std::optional<std::string>& table,
                        const TCatalogArgKinds& kinds);
// The next selected table after the one returned last; nil when there is none.
tOtable* FindNextTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                       const std::optional<std::string>& schema, const std::optional<std::string>& table,
                       const TCatalogArgKinds& kinds);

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

extern const TCatalogArgKindTable TablesArgKinds;        // SQLColumns; SQLTables of ODBC 2 applications
extern const TCatalogArgKindTable TableListArgKinds;     // SQLTables of ODBC 3 applications: the catalog is a pattern
extern const TCatalogArgKindTable PrimaryKeysArgKinds;
extern const TCatalogArgKindTable SpecialColumnsArgKinds;
extern const TCatalogArgKindTable StatisticsArgKinds;

// The row for the statement's SQL_ATTR_METADATA_ID (any value but SQL_FALSE counts as SQL_TRUE).
const TCatalogArgKinds& ArgKindsOf(const TCatalogArgKindTable& table, const tDRVSTMT& stmt);
// The kinds of SQLTables' arguments for the statement's environment version and metadata setting.
const TCatalogArgKinds& TableListArgKindsOf(const tDRVSTMT& stmt);

// With SQL_ATTR_METADATA_ID on, arguments are identifiers and must not be null pointers: true
// (and HY009 posted) when the argument is absent.
bool MissingIdentifier(tDRVSTMT& stmt, const std::optional<std::string>& argument);

// Whether the text matches the search pattern (letter case counts). Bytes are compared; with utf8
// set, "_" and "%" step over whole UTF-8 characters.
bool MatchPattern(std::string_view text, std::string_view pattern, bool utf8 = false);
// Whether a cached name matches a catalog argument of the kind. A backquoted identifier reads a
// doubled backquote inside it as one.
bool MatchName(std::string_view name, std::string_view argument, TCatalogArgKind kind, bool utf8 = false);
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
// The one table a key function describes: as FindFirstTable, except that without a catalog
// argument on MySQL it is the current database's table (none when that database has none; any
// database's without a current one).
tOtable* FindKeyTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                      const std::optional<std::string>& schema, const std::optional<std::string>& table,
                      const TCatalogArgKinds& kinds);

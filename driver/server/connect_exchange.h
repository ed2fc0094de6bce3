// The connect exchange: log in at the server script and load the metadata cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct tDRVDBC;

// Runs the connect exchange with the connection's settings. True when the reply was a JSON
// object: the new HTTP client and metadata cache replace the old ones and the connection is
// connected. False otherwise, with the reply as the diagnostic detail and nothing posted; the
// previous client and cache stay.
bool ConnectToServer(tDRVDBC& dbc);
// The same with the failure's detail written to `detail` instead: statements reload the catalog
// while other threads use the connection's own diagnostic area.
bool ConnectToServer(tDRVDBC& dbc, std::string& detail);

// True when the metadata cache holds the table with its columns (an empty database: the current
// one). When it does not, the script is asked for that table alone (MySQL), or where it lacks the
// command the catalog is loaded again once (the connect exchange), and the cache asked again; a
// table not found then is not asked for again until the cache changes, so asking in a loop costs
// one request. A failed reload keeps the previous catalog and the connection's detail. The caller
// holds the connection's mutex.
bool FindTableReloadingOnce(tDRVDBC& dbc, std::string_view database, std::string_view table);

// The same for the one table a catalog function names: the catalog (or on Oracle, MaxDB and DB2
// the schema) and the table arguments, identifier quotes stripped. Nothing happens for a null
// or empty table or a search pattern with "%".
void FindCatalogTableReloadingOnce(tDRVDBC& dbc, const std::optional<std::string>& catalog,
                                   const std::optional<std::string>& schema,
                                   const std::optional<std::string>& table);

// True when the metadata cache holds the database (names compared ignoring ASCII case); when it
// does not, the catalog is loaded again once and asked again. Takes the connection's mutex.
bool FindDatabaseReloadingOnce(tDRVDBC& dbc, std::string_view database);

// After a definition statement (text) succeeded: asks the script again for only the tables the
// statement plainly names, and for every view of the user databases when their columns may follow,
// and patches the metadata cache with the answers; every other statement, and any answer that is
// not a table reply (an older script's "Unknown command", an error, an expired session), loads
// the whole catalog again (ConnectToServer, whose result this returns, with the failure's detail).
// The caller holds the connection's mutex.
bool ReloadCatalogAfterDefinition(tDRVDBC& dbc, std::string_view text, std::string& detail);

// How a catalog function's arguments name tables.
enum class TCatalogScope : std::uint8_t {
  OneTable,   // SQLPrimaryKeys, SQLStatistics, SQLSpecialColumns: the table argument is a name
  Columns,    // SQLColumns: the table argument is a search pattern
  TableList,  // SQLTables: every argument is a search pattern (ODBC 3)
};

// Brings the metadata cache up to the server's current state for one catalog function, before it
// answers from the cache. On MySQL with a script that has the commands: each table a name selects
// is asked for again (one request per database that may hold it: the catalog argument's, else the
// current one, and for SQLColumns those the cache holds it in); a pattern takes one current table list of
// the databases the catalog argument selects (SQLColumns: with their columns and indexes). Tables
// and databases the server no longer has leave the cache. With an older script (or another back
// end) it does what was done before: a named table the cache lacks loads the catalog once.
// `identifiers`: SQL_ATTR_METADATA_ID is on (arguments are identifiers, not patterns). False when
// no current answer could be had: detail says why, transport tells a failed exchange from the
// script's refusal. The caller holds the connection's mutex.
bool RefreshCatalogFor(tDRVDBC& dbc, TCatalogScope scope, const std::optional<std::string>& catalog,
                       const std::optional<std::string>& schema, const std::optional<std::string>& table,
                       bool identifiers, std::string& detail, bool& transport);

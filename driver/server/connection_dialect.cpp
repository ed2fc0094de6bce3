/*
 * Derives the dialect afresh on each call from the back end, sql_mode and server charset, keeping
 * no copy.
 */
#include "server/connection_dialect.h"

#include <string>

#include "server/metadata_cache.h"

TSqlDialect SqlDialectOf(const tDRVDBC& dbc) {
  bool noBackslashEscapes = false;
  bool ansiQuotes = false;
  if (dbc.backend == beMySQL) {
    std::string sqlmode;
    if (GetServerVariable(dbc, "sql_mode", sqlmode)) {
      noBackslashEscapes = SqlModeHasNoBackslashEscapes(sqlmode);
      ansiQuotes = SqlModeHasAnsiQuotes(sqlmode);
    }
  }
  TSqlDialect dialect = SqlDialectFor(dbc.backend, noBackslashEscapes);
  // SqlDialectFor is not given these two; ansiquotes stays false off MySQL, while the charset
  // check runs for every back end.
  dialect.ansiquotes = ansiQuotes;
  dialect.backslashtrailbyte = CharsetHasBackslashTrailByte(dbc.servercharset);
  return dialect;
}

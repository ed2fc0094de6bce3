#include "sql/parameter_substitution.h"

#include "api/handles.h"
#include "sql/sql_text.h"

SQLPOINTER FindPendingDataParam(tDRVSTMT&) { return nullptr; }

SQLSMALLINT CountParameterMarkers(const tDRVSTMT& stmt) {
  const std::string& text = stmt.sqltext;
  TSqlDialect dialect = SqlDialectOf(*stmt.dbc);
  SQLSMALLINT count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = SqlQuotedOrCommentEnd(text, i, dialect);
    if (end != i) {
      i = end;
      continue;
    }
    if (text[i] == '?') ++count;
    ++i;
  }
  return count;
}

bool SubstituteParameters(tDRVSTMT& stmt) {
  // Parameters cannot be bound yet: a text with markers has a marker without a parameter.
  if (CountParameterMarkers(stmt) > 0) return false;
  stmt.senttext = stmt.sqltext;
  return true;
}

/*
 * Finds the cached table and column that a result column comes from. The aliases of a statement's
 * FROM clause are first collected into a list on the statement; resolving a name then tries the
 * metadata cache and, failing that, follows the alias of that name and tries again. A table origin
 * reported by the server bypasses aliases and FROM text. The tables and columns returned belong to
 * the connection's metadata cache, and the alias list is released separately.
 */
#include "server/table_aliases.h"

#include <algorithm>
#include <vector>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "server/connection_dialect.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "sqltext/sql_text.h"

namespace {

// Expects upper-case input; callers convert the token first.
bool IsClauseKeyword(std::string_view upper) {
  static constexpr std::string_view Keywords[] = {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "PROCEDURE", "INTO"};
  return std::find(std::begin(Keywords), std::end(Keywords), upper) != std::end(Keywords);
}

std::string WithoutQuotes(std::string_view name) {
  std::string out;
  StripIdentifierQuotes(name, out);
  return out;
}

std::string WithoutBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\\') out.push_back(c);
  return out;
}

bool IsQuoteChar(char c) { return c == '"' || c == '\'' || c == '`'; }

// The qualifier written right before the table name in the FROM text, or empty.
std::string QualifierInFrom(std::string_view from, std::string_view table) {
  std::size_t found = from.find(table);
  if (found == std::string_view::npos) return {};
  // k is the 1-based position of the character before the name.
  std::size_t k = found;
  auto at = [&](std::size_t i) { return from[i - 1]; };
  // The second test allows for an opening quote between the point and the name, as in
  // shop.`items`. Without a point there is no qualifier.
  if (!((k > 1 && at(k) == '.') || (k > 2 && at(k - 1) == '.'))) return {};
  while (k > 1 && (IsQuoteChar(at(k)) || at(k) == '.')) --k;
  // For `shop`.`items` the loop above steps back over quote, point and quote, leaving the end just
  // after the "p"; the loop below stops at the first quote, and the result is shop without quotes.
  std::size_t end = k;
  while (k > 0) {
    char c = at(k);
    if (c == ' ' || c == '"' || c == '\'' || c == ',' || c == '.' || c == '`') break;
    --k;
  }
  return std::string(from.substr(k, end - k));
}

bool SameName(const tDRVDBC& dbc, std::string_view a, std::string_view b) {
  // Follows the identifier case the connection reports, so names differing only in case match
  // unless the server is case-sensitive.
  return dbc.identifiercase == SQL_IC_SENSITIVE ? a == b : EqualsIgnoreCase(a, b);
}

tOtable* FindCachedTable(const tDRVDBC& dbc, std::string_view database, std::string_view table) {
  if (!dbc.serverinfo) return nullptr;
  for (tOdatabase* db = dbc.serverinfo->databases; db; db = db->next) {
    if (!SameName(dbc, db->name, database)) continue;
    for (tOtable* t = db->tables; t; t = t->next)
      if (SameName(dbc, t->name, table)) return t;
  }
  return nullptr;
}

tOtable* Resolve(const tDRVSTMT& stmt, std::string database, std::string table,
                 std::vector<const talias*>& followed) {
  const tDRVDBC& dbc = *stmt.dbc;
  // Backslashes go first, so an escaped name such as my\_table is compared as my_table.
  table = WithoutBackslashes(table);
  std::size_t point = table.find('.');
  if (point != std::string::npos) {
    database = table.substr(0, point);
    table.erase(0, point + 1);
  }
  std::string from = GetFromTable(stmt.sqltext, SqlDialectOf(dbc));
  if (!from.empty()) {
    // Both texts are upper-cased because QualifierInFrom searches by exact bytes; the cache lookup
    // ignores case in this mode, so it is not affected.
    if (dbc.identifiercase != SQL_IC_SENSITIVE) {
      table = UpperAscii(table);
      from = UpperAscii(from);
    }
    std::string qualifier = QualifierInFrom(from, table);
    // A qualifier written in the FROM text overrides both the caller's database and one split off
    // the table name; the connection's database is the last resort.
    if (!qualifier.empty()) database = qualifier;
  }
  if (database.empty()) database = dbc.database;
  if (!database.empty()) {
    if (tOtable* t = FindCachedTable(dbc, database, table)) return t;
  }
  const talias* a = FindAlias(stmt, table);
  // Each alias is followed once, so aliases that name each other end.
  if (a == nullptr || std::find(followed.begin(), followed.end(), a) != followed.end()) return nullptr;
  followed.push_back(a);
  // The alias's own database and table become the new starting point, and the followed list is
  // passed along. It grows by one on each call, so the recursion is no deeper than the number of
  // aliases plus one.
  return Resolve(stmt, a->database, a->table, followed);
}

}  // namespace

void FreeAliasList(talias*& list) {
  while (list != nullptr) {
    // The successor is read before the record is deleted. The list ends up null, so freeing it
    // twice does nothing the second time.
    talias* next = list->next;
    delete list;
    list = next;
  }
}

// Adds records in front of whatever list the statement already has; it does not clear an earlier
// one.
void BuildAliasList(tDRVSTMT& stmt) {
  const std::string& text = stmt.senttext;
  const TSqlDialect dialect = stmt.dbc ? SqlDialectOf(*stmt.dbc) : TSqlDialect{};
  std::size_t p = FindSqlToken("FROM", UpperAscii(text), 1, dialect);
  // Positions are 1-based here. The search runs on an upper-cased copy, but the offset is used in
  // the original text so that aliases keep their spelling.
  if (p <= 1) return;
  p += 4;
  std::string t, a;
  for (;;) {
    NextSqlToken(text, p, t, dialect);
    while (p <= text.size() && IsSqlWhitespace(text[p - 1])) ++p;
    // A table that ends the text has no alias, so there is nothing to record for it.
    if (t.empty() || p > text.size()) return;
    if (text[p - 1] == ',') continue;  // a table without alias
    NextSqlToken(text, p, a, dialect);
    // A clause keyword right after a table name ends the list: in "FROM t WHERE ..." WHERE must
    // not become an alias of t.
    if (a.empty() || IsClauseKeyword(UpperAscii(a))) return;
    if (UpperAscii(a) == "AS") {
      NextSqlToken(text, p, a, dialect);
      if (a.empty()) return;
    }
    talias* record = nullptr;
    AllocZeroed(record);
    record->alias = WithoutQuotes(a);
    // shop.items is split at index 4 into database shop and table items, and each part loses its
    // quotes separately.
    std::size_t point = t.find('.');
    if (point != std::string::npos && point >= 1) {
      record->database = WithoutQuotes(std::string_view(t).substr(0, point));
      record->table = WithoutQuotes(std::string_view(t).substr(point + 1));
    } else {
      record->table = WithoutQuotes(t);
    }
    // Prepending means that FindAlias meets the last alias in the text first, so it wins over an
    // earlier one of the same name.
    record->next = stmt.aliaslist;
    stmt.aliaslist = record;
  }
}

const talias* FindAlias(const tDRVSTMT& stmt, std::string_view name) {
  for (const talias* a = stmt.aliaslist; a; a = a->next)
    if (a->alias == name) return a;
  return nullptr;
}

tOtable* FindResultTable(const tDRVSTMT& stmt, std::string_view database, std::string_view table) {
  if (!stmt.dbc) return nullptr;
  // A fresh list for each search; it holds pointers into the statement's alias list, which must
  // not be freed meanwhile.
  std::vector<const talias*> followed;
  return Resolve(stmt, std::string(database), std::string(table), followed);
}

const tcolumn* FindOriginColumn(const tDRVSTMT& stmt, const tfield& field, const tOtable** found) {
  // The table is reported through found even when no column matches, so a null return alone does
  // not mean that the table is unknown.
  if (found) *found = nullptr;
  if (!stmt.dbc) return nullptr;
  const tDRVDBC& dbc = *stmt.dbc;
  const tOtable* table = nullptr;
  std::string_view name = field.name;
  if (!field.orgtable.empty()) {
    // The server named the column's own table: no alias or FROM text needs reading.
    table = FindCachedTable(dbc, field.database.empty() ? std::string_view(dbc.database) : field.database,
                            field.orgtable);
    // The label may be an alias: for "SELECT price AS p" the cached column is price, which the
    // origin name supplies.
    if (!field.orgname.empty()) name = field.orgname;
  } else if (!field.table.empty() && field.orgname.empty()) {
    // A script that reports no origin: the table as the reply names it, the column by its label.
    table = FindResultTable(stmt, "", field.table);
  }
  if (found) *found = table;
  if (!table) return nullptr;
  // MySQL ignores case in column names, so the comparison does too; other backends need an exact
  // match.
  for (const tcolumn* c = table->columns; c; c = c->next)
    if (dbc.backend == beMySQL ? EqualsIgnoreCase(c->name, name) : c->name == name) return c;
  return nullptr;
}

#include "sql/name_matching.h"

#include <vector>

#include "api/diagnostics.h"
#include "api/handles.h"
#include "server/metadata_cache.h"
#include "sql/ascii_case.h"

const TCatalogArgKindTable TablesArgKinds = {{
    {cakOrdinary, cakPattern, cakPattern, cakPattern},
    {cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier},
}};
const TCatalogArgKindTable PrimaryKeysArgKinds = {{
    {cakOrdinary, cakOrdinary, cakOrdinary, cakOrdinary},
    {cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier},
}};
const TCatalogArgKindTable SpecialColumnsArgKinds = PrimaryKeysArgKinds;
const TCatalogArgKindTable StatisticsArgKinds = PrimaryKeysArgKinds;

const TCatalogArgKinds& ArgKindsOf(const TCatalogArgKindTable& table, const tDRVSTMT& stmt) {
  if (stmt.metadataid > 1) ThrowRangeCheck();
  return table[stmt.metadataid];
}

namespace {

struct TPatternItem {
  enum Kind : std::uint8_t { Literal, One, Run } kind;
  char c;
};

std::vector<TPatternItem> ParsePattern(std::string_view pattern) {
  std::vector<TPatternItem> items;
  items.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%') {
      items.push_back({TPatternItem::Run, c});
    } else if (c == '_') {
      items.push_back({TPatternItem::One, c});
    } else if (c == '\\' && i + 1 < pattern.size()) {
      items.push_back({TPatternItem::Literal, pattern[++i]});
    } else {
      items.push_back({TPatternItem::Literal, c});
    }
  }
  return items;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool MatchPattern(std::string_view text, std::string_view pattern) {
  // Backtracks to the latest run only, so the work stays proportional to text times pattern.
  const std::vector<TPatternItem> items = ParsePattern(pattern);
  std::size_t t = 0, p = 0;
  std::size_t runAt = std::string_view::npos, runText = 0;
  while (t < text.size()) {
    if (p < items.size() && (items[p].kind == TPatternItem::One ||
                             (items[p].kind == TPatternItem::Literal && items[p].c == text[t]))) {
      ++t;
      ++p;
    } else if (p < items.size() && items[p].kind == TPatternItem::Run) {
      runAt = p++;
      runText = t;
    } else if (runAt != std::string_view::npos) {
      p = runAt + 1;
      t = ++runText;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].kind == TPatternItem::Run) ++p;
  return p == items.size();
}

bool MatchName(std::string_view name, std::string_view argument, TCatalogArgKind kind) {
  switch (kind) {
    case cakOrdinary:
      return name == argument;
    case cakPattern:
      return MatchPattern(UpperAscii(name), UpperAscii(argument));
    case cakIdentifier: {
      std::string_view id = Trim(argument);
      if (!id.empty() && id.front() == '`') {
        id.remove_prefix(1);
        if (!id.empty()) id.remove_suffix(1);
        return name == id;
      }
      return EqualsIgnoreCase(name, id);
    }
  }
  return false;
}

bool NameSelected(const tDRVDBC& dbc, std::string_view name, const std::optional<std::string>& argument,
                  TCatalogArgKind kind) {
  if (!argument) return true;
  if (dbc.identifiercase == SQL_IC_SENSITIVE) return MatchName(name, *argument, kind);
  return MatchName(UpperAscii(name), UpperAscii(*argument), kind);
}

tOtable* FindFirstTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                        const std::optional<std::string>& schema, const std::optional<std::string>& table,
                        const TCatalogArgKinds& kinds) {
  stmt.searchdatabase = nullptr;
  stmt.searchtable = nullptr;
  stmt.searchended = false;
  return FindNextTable(stmt, catalog, schema, table, kinds);
}

tOtable* FindNextTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                       const std::optional<std::string>& schema, const std::optional<std::string>& table,
                       const TCatalogArgKinds& kinds) {
  const tDRVDBC& dbc = *stmt.dbc;
  if (stmt.searchended || !dbc.serverinfo) return nullptr;
  // MySQL databases are catalogs; the other back ends hold owners or schemas at that level.
  const bool byCatalog = dbc.backend == beMySQL;
  const std::optional<std::string>& dbArgument = byCatalog ? catalog : schema;
  const TCatalogArgKind dbKind = byCatalog ? kinds[0] : kinds[1];
  tOdatabase* db = stmt.searchdatabase ? stmt.searchdatabase : dbc.serverinfo->databases;
  tOtable* after = stmt.searchtable;
  for (; db; db = db->next, after = nullptr) {
    if (!NameSelected(dbc, db->name, dbArgument, dbKind)) continue;
    for (tOtable* t = after ? after->next : db->tables; t; t = t->next) {
      if (NameSelected(dbc, t->name, table, kinds[2])) {
        stmt.searchdatabase = db;
        stmt.searchtable = t;
        return t;
      }
    }
  }
  stmt.searchtable = nullptr;
  stmt.searchended = true;
  return nullptr;
}

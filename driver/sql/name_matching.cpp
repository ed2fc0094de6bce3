#include "sql/name_matching.h"

#include <vector>

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "server/metadata_cache.h"

// In each kind table the first row applies while metadataid is SQL_FALSE and the second otherwise.
// Within a row the first three entries are for catalog, schema and table.
const TCatalogArgKindTable TablesArgKinds = {{
    {cakOrdinary, cakPattern, cakPattern, cakPattern},
    {cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier},
}};
const TCatalogArgKindTable TableListArgKinds = {{
    {cakPattern, cakPattern, cakPattern, cakPattern},
    {cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier},
}};
const TCatalogArgKindTable PrimaryKeysArgKinds = {{
    {cakOrdinary, cakOrdinary, cakOrdinary, cakOrdinary},
    {cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier},
}};
const TCatalogArgKindTable SpecialColumnsArgKinds = PrimaryKeysArgKinds;
const TCatalogArgKindTable StatisticsArgKinds = PrimaryKeysArgKinds;

const TCatalogArgKinds& ArgKindsOf(const TCatalogArgKindTable& table, const tDRVSTMT& stmt) {
  return table[stmt.metadataid == SQL_FALSE ? 0 : 1];
}

const TCatalogArgKinds& TableListArgKindsOf(const tDRVSTMT& stmt) {
  // An ODBC 2 application gets its catalog argument compared literally, where others may pass a
  // pattern. Without an environment the ODBC 3 reading applies.
  const bool odbc2 = stmt.dbc && stmt.dbc->env && stmt.dbc->env->odbcversion == SQL_OV_ODBC2;
  return ArgKindsOf(odbc2 ? TablesArgKinds : TableListArgKinds, stmt);
}

// True means that HY009 has been posted and the caller must stop. An empty string counts as
// present; only an absent argument is refused, and only while metadataid is on.
bool MissingIdentifier(tDRVSTMT& stmt, const std::optional<std::string>& argument) {
  if (stmt.metadataid == SQL_FALSE || argument) return false;
  PostDiagnostic("HY009", stmt.diag, stmt.dbc && stmt.dbc->env ? stmt.dbc->env->odbcversion : 3);
  return true;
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
      // A backslash makes the next character literal, so "a\_b" matches only the name a_b. At the
      // very end of the pattern it stands for itself.
      items.push_back({TPatternItem::One, c});
    } else if (c == '\\' && i + 1 < pattern.size()) {
      items.push_back({TPatternItem::Literal, pattern[++i]});
    } else {
      items.push_back({TPatternItem::Literal, c});
    }
  }
  return items;
}

// Bytes of the UTF-8 character that starts at text[at] (1 for a stray continuation byte).
std::size_t CharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the expected length, but counting stops at the end of the text or at a
  // byte that is no continuation. The result is at least 1, so matching always advances.
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t k = 1;
  while (k < n && at + k < text.size() && (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80) ++k;
  return k;
}

// The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
// trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool MatchPattern(std::string_view text, std::string_view pattern, bool utf8) {
  // Backtracks to the latest run only, so the work stays proportional to text times pattern.
  const std::vector<TPatternItem> items = ParsePattern(pattern);
  auto step = [&](std::size_t at) { return utf8 ? CharLength(text, at) : 1; };
  std::size_t t = 0, p = 0;
  // runAt is the latest % item and runText the text position where its run currently ends.
  std::size_t runAt = std::string_view::npos, runText = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == TPatternItem::One) {
      t += step(t);
      ++p;
    } else if (p < items.size() && items[p].kind == TPatternItem::Literal && items[p].c == text[t]) {
      ++t;
      ++p;
    } else if (p < items.size() && items[p].kind == TPatternItem::Run) {
      runAt = p++;
      runText = t;
    } else if (runAt != std::string_view::npos) {
      // On a mismatch the run swallows one more character and the items after it are tried again.
      // For "abcbd" against "%bd", the b at 1 matches but c is not d; the run grows until the b at
      // 3, and then d matches too.
      p = runAt + 1;
      runText += step(runText);
      t = runText;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].kind == TPatternItem::Run) ++p;
  // Trailing runs may match nothing; any other item left over means that the text was too short.
  return p == items.size();
}

bool MatchName(std::string_view name, std::string_view argument, TCatalogArgKind kind, bool utf8) {
  switch (kind) {
    case cakOrdinary:
      return name == argument;
    case cakPattern:
      return MatchPattern(UpperAscii(name), UpperAscii(argument), utf8);
    case cakIdentifier: {
      std::string_view id = Trim(argument);
      // Inside backquotes case and spaces count, and a doubled backquote stands for one: `a``b`
      // names a`b. A missing closing quote is tolerated.
      if (!id.empty() && id.front() == '`') {
        id.remove_prefix(1);
        if (!id.empty() && id.back() == '`') id.remove_suffix(1);
        std::string inner;
        for (std::size_t i = 0; i < id.size(); ++i) {
          inner += id[i];
          if (id[i] == '`' && i + 1 < id.size() && id[i + 1] == '`') ++i;
        }
        return name == inner;
      }
      return EqualsIgnoreCase(name, id);
    }
  }
  return false;
}

bool NameSelected(const tDRVDBC& dbc, std::string_view name, const std::optional<std::string>& argument,
                  TCatalogArgKind kind) {
  if (!argument) return true;
  // Names arrive in UTF-8 when the session asks for it or the script's character set is a UTF-8 one.
  const bool utf8 = dbc.config.utf8remote || StartsWithIgnoreCase(dbc.servercharset, "utf8");
  if (dbc.identifiercase == SQL_IC_SENSITIVE) return MatchName(name, *argument, kind, utf8);
  // Folding both sides matters for ordinary values and quoted identifiers; patterns and unquoted
  // identifiers ignore ASCII case anyway.
  return MatchName(UpperAscii(name), UpperAscii(*argument), kind, utf8);
}

tOtable* FindFirstTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                        const std::optional<std::string>& schema, const std::optional<std::string>& table,
                        const TCatalogArgKinds& kinds) {
  stmt.searchdatabase = nullptr;
  stmt.searchtable = nullptr;
  stmt.searchended = false;
  return FindNextTable(stmt, catalog, schema, table, kinds);
}

// Continues after the table last returned. Pass the same arguments as to FindFirstTable, which
// resets the position.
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
  // The saved table applies only to the database where the search resumes; clearing it makes each
  // later database start at its first table.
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
  // Without this flag another call would start again at the first table of the last matching
  // database.
  stmt.searchended = true;
  return nullptr;
}

tOtable* FindKeyTable(tDRVSTMT& stmt, const std::optional<std::string>& catalog,
                      const std::optional<std::string>& schema, const std::optional<std::string>& table,
                      const TCatalogArgKinds& kinds) {
  tOtable* first = FindFirstTable(stmt, catalog, schema, table, kinds);
  const tDRVDBC& dbc = *stmt.dbc;
  if (catalog || dbc.backend != beMySQL || dbc.database.empty()) return first;
  // A null catalog is the current one: another database's table of that name is not this one.
  const bool exact = dbc.identifiercase == SQL_IC_SENSITIVE;
  for (tOtable* t = first; t; t = FindNextTable(stmt, catalog, schema, table, kinds))
    if (t->database && (exact ? t->database->name == dbc.database : EqualsIgnoreCase(t->database->name, dbc.database)))
      return t;
  return nullptr;
}

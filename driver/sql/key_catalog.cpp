#include "sql/key_catalog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "server/metadata_cache.h"
#include "sql/name_matching.h"
#include "sql/type_catalogue.h"

namespace {

// The mark of a primary key depends on the back end: the index name PRIMARY on MySQL, the
// constraint type P on Oracle and DB2. No beMaxDB record qualifies, so there the primary key set
// has no rows and BestRowIdColumns goes on to the unique keys.
bool IsPrimaryKeyColumn(TBackEnd backend, const tindex& index) {
  switch (backend) {
    case beMySQL: return UpperAscii(index.name) == "PRIMARY";
    case beOracle:
    case beDB2: return UpperAscii(index.constraint) == "P";
    case beMaxDB: return false;
  }
  return false;
}

// One index record describes one column of a key, so a key over two columns takes two calls.
// AddTableQualifier comes first because it accounts for the two cells before TABLE_NAME.
void AddPrimaryKeyRow(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t, const tindex& index) {
  rows.Row();
  AddTableQualifier(rows, dbc, t);
  rows.Text(t.name);
  rows.Text(index.column);
  rows.Integer(index.position);
  rows.Text(index.name);
}

void AddStatisticsRow(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t, const tindex& index) {
  rows.Row();
  AddTableQualifier(rows, dbc, t);
  rows.Text(t.name);
  rows.Integer(index.unique ? 0 : 1);
  rows.Null();
  rows.Text(index.name);
  rows.Integer(SQL_INDEX_OTHER);
  rows.Integer(index.position);
  rows.Text(index.column);
  // Indexes without an order or a count (FULLTEXT, SPATIAL, HASH) have SQL NULL there; the
  // server's null arrives as the text "null" or an empty one, and as a negative count.
  if (index.collation.empty() || EqualsIgnoreCase(index.collation, "null")) rows.Null();
  else rows.Text(index.collation);
  if (index.cardinality < 0) rows.Null();
  else rows.Integer(index.cardinality);
  rows.Null();
  rows.Null();
}

void AddSpecialColumnRow(TCatalogRows& rows, const tDRVDBC& dbc, std::optional<std::int32_t> scope,
                         const tcolumn& c) {
  rows.Row();
  rows.Optional(scope);
  rows.Text(c.name);
  rows.Integer(DataTypeForVersion(static_cast<SQLSMALLINT>(TypeNameToSqlType(dbc, c.type)),
                                  dbc.env ? dbc.env->odbcversion : SQL_OV_ODBC3));
  rows.Text(DataSourceTypeName(dbc.backend, c.type));
  // Column size in characters or digits, buffer length in bytes, as SQLColumns gives them.
  const TColumnType described = DescribeColumnType(dbc, c.type);
  rows.Integer(ClampToInt32(described.columnSize));
  rows.Integer(ClampToInt32(described.octetLength));
  rows.Optional(GetTypeDecimalDigits(dbc, c.type));
  rows.Integer(SQL_PC_NOT_PSEUDO);
}

// The table's index records in the server's order (the cache holds the newest first).
std::vector<const tindex*> IndexesInOrder(const tOtable& t) {
  std::vector<const tindex*> out;
  for (const tindex* index = t.indexes; index; index = index->next) out.push_back(index);
  std::reverse(out.begin(), out.end());
  return out;
}

const tcolumn* ColumnNamed(const tOtable& t, std::string_view name) {
  for (const tcolumn* c = t.columns; c; c = c->next)
    if (c->name == name) return c;
  return nullptr;
}

// The columns that identify a row: those of the primary key in key order, else those of the first
// unique key whose columns are all NOT NULL; empty when the table has neither.
std::vector<const tcolumn*> BestRowIdColumns(const tDRVDBC& dbc, const tOtable& t) {
  const std::vector<const tindex*> indexes = IndexesInOrder(t);
  // Gathers the records that inKey accepts, sorts them by position in the key and resolves each to
  // its column.
  auto keyColumns = [&](auto&& inKey) {
    std::vector<const tindex*> parts;
    for (const tindex* index : indexes)
      if (inKey(*index)) parts.push_back(index);
    std::stable_sort(parts.begin(), parts.end(),
                     [](const tindex* a, const tindex* b) { return a->position < b->position; });
    std::vector<const tcolumn*> columns;
    for (const tindex* part : parts) {
      const tcolumn* c = ColumnNamed(t, part->column);
      // A key with an unresolved column is given up as a whole, since its remaining columns alone
      // might not identify a row.
      if (!c) return std::vector<const tcolumn*>{};
      columns.push_back(c);
    }
    return columns;
  };
  std::vector<const tcolumn*> key =
      keyColumns([&](const tindex& index) { return IsPrimaryKeyColumn(dbc.backend, index); });
  if (!key.empty()) return key;
  std::vector<std::string> tried;
  for (const tindex* index : indexes) {
    // A unique index over columns a and b appears as two records with the same name. The first one
    // assembles the whole key, and the name in tried makes the loop skip the second.
    if (!index->unique || std::find(tried.begin(), tried.end(), index->name) != tried.end()) continue;
    tried.push_back(index->name);
    key = keyColumns([&](const tindex& other) { return other.unique && other.name == index->name; });
    // One nullable column rules the key out, because a unique key can admit several rows holding
    // NULL.
    if (!key.empty() && std::none_of(key.begin(), key.end(), [](const tcolumn* c) { return c->nullable; }))
      return key;
  }
  return {};
}

// A column the server itself sets whenever its row changes.
}  // namespace

bool IsRowVersionColumn(const tcolumn& c) {
  return UpperAscii(c.extra).find("ON UPDATE CURRENT_TIMESTAMP") != std::string::npos;
}

SQLRETURN BuildPrimaryKeysResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                 const TCatalogArg& table) {
  TCatalogRows rows(stmt);
  rows.Column("TABLE_CAT", "varchar");
  rows.Column("TABLE_SCHEM", "varchar");
  rows.Column("TABLE_NAME", "varchar", true);
  rows.Column("COLUMN_NAME", "varchar", true);
  rows.Column("KEY_SEQ", "smallint", true);
  rows.Column("PK_NAME", "varchar");
  if (MissingIdentifier(stmt, table)) return SQL_ERROR;
  const tOtable* t = FindKeyTable(stmt, catalog, schema, table, ArgKindsOf(PrimaryKeysArgKinds, stmt));
  const tDRVDBC& dbc = *stmt.dbc;
  if (t) {
    // Walks the cache list directly, newest record first, and therefore closes with
    // FinishPrepended; the two builders below close with FinishAppended. Change the direction and
    // the closing call together.
    for (const tindex* index = t->indexes; index; index = index->next)
      if (IsPrimaryKeyColumn(dbc.backend, *index)) AddPrimaryKeyRow(rows, dbc, *t, *index);
  }
  rows.FinishPrepended();
  return SQL_SUCCESS;
}

SQLRETURN BuildStatisticsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& table, SQLUSMALLINT unique, SQLUSMALLINT /*reserved*/) {
  TCatalogRows rows(stmt);
  static constexpr std::pair<const char*, const char*> Columns[] = {
      {"TABLE_CAT", "varchar"},        {"TABLE_SCHEM", "varchar"},  {"TABLE_NAME", "varchar"},
      {"NON_UNIQUE", "smallint"},      {"INDEX_QUALIFIER", "varchar"}, {"INDEX_NAME", "varchar"},
      {"TYPE", "smallint"},            {"ORDINAL_POSITION", "smallint"}, {"COLUMN_NAME", "varchar"},
      {"ASC_OR_DESC", "varchar"},      {"CARDINALITY", "int"},      {"PAGES", "int"},
      {"FILTER_CONDITION", "varchar"},
  };
  for (const auto& [name, type] : Columns) {
    // The view makes the comparisons below compare characters; on the plain pointers they would
    // compare addresses.
    const std::string_view column(name);
    rows.Column(name, type, column == "TABLE_NAME" || column == "TYPE");
  }
  if (MissingIdentifier(stmt, table)) return SQL_ERROR;
  const tOtable* t = FindKeyTable(stmt, catalog, schema, table, ArgKindsOf(StatisticsArgKinds, stmt));
  const tDRVDBC& dbc = *stmt.dbc;
  if (t) {
    // Ordered as ODBC asks: unique indexes first, then by index name and position.
    std::vector<const tindex*> indexes = IndexesInOrder(*t);
    // With unique indexes PRIMARY and email and a plain index age, the order is PRIMARY, email,
    // age: uniqueness outranks the name. Columns of the same index then follow by position.
    std::stable_sort(indexes.begin(), indexes.end(), [](const tindex* a, const tindex* b) {
      if (a->unique != b->unique) return a->unique;
      if (a->name != b->name) return a->name < b->name;
      return a->position < b->position;
    });
    // Any value other than SQL_INDEX_ALL restricts the set to unique indexes.
    for (const tindex* index : indexes)
      if (unique == SQL_INDEX_ALL || index->unique) AddStatisticsRow(rows, dbc, *t, *index);
  }
  rows.FinishAppended();
  return SQL_SUCCESS;
}

SQLRETURN BuildSpecialColumnsResult(tDRVSTMT& stmt, SQLUSMALLINT identifierType, const TCatalogArg& catalog,
                                    const TCatalogArg& schema, const TCatalogArg& table, SQLUSMALLINT /*scope*/,
                                    SQLUSMALLINT nullable) {
  TCatalogRows rows(stmt);
  static constexpr std::pair<const char*, const char*> Columns[] = {
      {"SCOPE", "smallint"},     {"COLUMN_NAME", "varchar"}, {"DATA_TYPE", "smallint"},
      {"TYPE_NAME", "varchar"},  {"COLUMN_SIZE", "int"},     {"BUFFER_LENGTH", "int"},
      {"DECIMAL_DIGITS", "smallint"}, {"PSEUDO_COLUMN", "smallint"},
  };
  for (const auto& [name, type] : Columns) {
    const std::string_view column(name);
    rows.Column(name, type, column == "COLUMN_NAME" || column == "DATA_TYPE" || column == "TYPE_NAME");
  }
  if (MissingIdentifier(stmt, table)) return SQL_ERROR;
  const tOtable* t = FindKeyTable(stmt, catalog, schema, table, ArgKindsOf(SpecialColumnsArgKinds, stmt));
  // A table that does not exist has no special columns: the result is empty.
  const tDRVDBC& dbc = *stmt.dbc;
  if (t && identifierType == SQL_BEST_ROWID) {
    for (const tcolumn* c : BestRowIdColumns(dbc, *t)) AddSpecialColumnRow(rows, dbc, SQL_SCOPE_SESSION, *c);
  } else if (t && identifierType == SQL_ROWVER) {
    // The last reported first; SCOPE does not apply to row versions.
    for (const tcolumn* c = t->columns; c; c = c->next)
      if (IsRowVersionColumn(*c) && (nullable != SQL_NO_NULLS || !c->nullable))
        AddSpecialColumnRow(rows, dbc, std::nullopt, *c);
  }
  rows.FinishAppended();
  return SQL_SUCCESS;
}

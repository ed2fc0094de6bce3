#include "sql/key_catalog.h"

#include <string>
#include <vector>

#include "api/diagnostics.h"
#include "api/handles.h"
#include "server/metadata_cache.h"
#include "sql/ascii_case.h"
#include "sql/name_matching.h"
#include "sql/type_catalogue.h"

namespace {

SQLINTEGER VersionOf(const tDRVSTMT& stmt) {
  return stmt.dbc && stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
}

// TABLE_CAT and TABLE_SCHEM: MySQL databases are catalogs, the other back ends' are owners or schemas.
void AddTableQualifier(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t) {
  if (dbc.backend == beMySQL) {
    rows.Text(t.database->name);
    rows.Null();
  } else {
    rows.Null();
    rows.Text(t.database->name);
  }
}

bool IsPrimaryKeyColumn(TBackEnd backend, const tindex& index) {
  switch (backend) {
    case beMySQL: return UpperAscii(index.name) == "PRIMARY";
    case beOracle:
    case beDB2: return UpperAscii(index.constraint) == "P";
    case beMaxDB: return false;
  }
  return false;
}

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
  rows.Text(index.collation);
  rows.Integer(index.cardinality);
  rows.Null();
  rows.Null();
}

void AddSpecialColumnRow(TCatalogRows& rows, const tDRVDBC& dbc, std::int32_t scope, const tcolumn& c) {
  rows.Row();
  rows.Integer(scope);
  rows.Text(c.name);
  rows.Integer(TypeNameToSqlType(dbc, c.type));
  rows.Text(c.type);
  const std::int32_t size = GetTypeColumnSize(dbc, c.type);
  rows.Integer(size);
  rows.Integer(size);
  rows.Optional(GetTypeDecimalDigits(dbc, c.type));
  rows.Integer(SQL_PC_NOT_PSEUDO);
}

}  // namespace

SQLRETURN BuildPrimaryKeysResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                 const TCatalogArg& table) {
  TCatalogRows rows(stmt);
  const tOtable* t = FindFirstTable(stmt, catalog, schema, table, ArgKindsOf(PrimaryKeysArgKinds, stmt));
  for (const char* name : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME"}) rows.Column(name, "varchar");
  rows.Column("KEY_SEQ", "smallint");
  rows.Column("PK_NAME", "varchar");
  const tDRVDBC& dbc = *stmt.dbc;
  if (t) {
    for (const tindex* index = t->indexes; index; index = index->next)
      if (IsPrimaryKeyColumn(dbc.backend, *index)) AddPrimaryKeyRow(rows, dbc, *t, *index);
  }
  rows.FinishPrepended();
  return SQL_SUCCESS;
}

SQLRETURN BuildStatisticsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& table, SQLUSMALLINT unique, SQLUSMALLINT /*reserved*/) {
  TCatalogRows rows(stmt);
  const tOtable* t = FindFirstTable(stmt, catalog, schema, table, ArgKindsOf(StatisticsArgKinds, stmt));
  static constexpr std::pair<const char*, const char*> Columns[] = {
      {"TABLE_CAT", "varchar"},        {"TABLE_SCHEM", "varchar"},  {"TABLE_NAME", "varchar"},
      {"NON_UNIQUE", "smallint"},      {"INDEX_QUALIFIER", "varchar"}, {"INDEX_NAME", "varchar"},
      {"TYPE", "smallint"},            {"ORDINAL_POSITION", "smallint"}, {"COLUMN_NAME", "varchar"},
      {"ASC_OR_DESC", "varchar"},      {"CARDINALITY", "int"},      {"PAGES", "int"},
      {"FILTER_CONDITION", "varchar"},
  };
  for (const auto& [name, type] : Columns) rows.Column(name, type);
  const tDRVDBC& dbc = *stmt.dbc;
  if (t) {
    for (const tindex* index = t->indexes; index; index = index->next)
      if (unique == SQL_INDEX_ALL || index->unique) AddStatisticsRow(rows, dbc, *t, *index);
  }
  rows.FinishPrepended();
  return SQL_SUCCESS;
}

SQLRETURN BuildSpecialColumnsResult(tDRVSTMT& stmt, SQLUSMALLINT identifierType, const TCatalogArg& catalog,
                                    const TCatalogArg& schema, const TCatalogArg& table, SQLUSMALLINT /*scope*/,
                                    SQLUSMALLINT /*nullable*/) {
  TCatalogRows rows(stmt);
  static constexpr std::pair<const char*, const char*> Columns[] = {
      {"SCOPE", "smallint"},     {"COLUMN_NAME", "varchar"}, {"DATA_TYPE", "smallint"},
      {"TYPE_NAME", "varchar"},  {"COLUMN_SIZE", "int"},     {"BUFFER_LENGTH", "int"},
      {"DECIMAL_DIGITS", "smallint"}, {"PSEUDO_COLUMN", "smallint"},
  };
  for (const auto& [name, type] : Columns) rows.Column(name, type);
  const tOtable* t = FindFirstTable(stmt, catalog, schema, table, ArgKindsOf(SpecialColumnsArgKinds, stmt));
  if (!t) return PostDiagnostic("42S02", stmt.diag, VersionOf(stmt));
  // The walk runs from the last reported column to the first: the key ends as the first PRI
  // column in the server's order, or else its first UNI column.
  const tcolumn* key = nullptr;
  bool keyIsPrimary = false;
  std::vector<const tcolumn*> rowVersions;
  for (const tcolumn* c = t->columns; c; c = c->next) {
    if (c->key == "PRI") {
      key = c;
      keyIsPrimary = true;
    } else if (c->key == "UNI" && !keyIsPrimary) {
      key = c;
    }
    if (UpperAscii(c->type) == "TIMESTAMP") rowVersions.push_back(c);
  }
  const tDRVDBC& dbc = *stmt.dbc;
  if (identifierType == SQL_BEST_ROWID && key) {
    AddSpecialColumnRow(rows, dbc, SQL_SCOPE_SESSION, *key);
  } else if (identifierType == SQL_ROWVER) {
    for (const tcolumn* c : rowVersions) AddSpecialColumnRow(rows, dbc, 0, *c);
  }
  rows.FinishAppended();
  return SQL_SUCCESS;
}

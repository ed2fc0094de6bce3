// SQLTables, SQLColumns, SQLPrimaryKeys, SQLForeignKeys, SQLStatistics, SQLSpecialColumns,
// SQLProcedures and SQLProcedureColumns. The export converts the text arguments; its internal
// half writes the entry line, brings the cached tables it reads up to the server's state and runs
// the result builder under the connection's mutex.
#include <optional>
#include <string>

#include "api/entry_points.h"
#include "api/frame.h"
#include "server/connect_exchange.h"
#include "server/result_set.h"
#include "sql/catalog_queries.h"
#include "sql/key_catalog.h"
#include "sql/table_catalog.h"

namespace {

using Arg = std::optional<std::string>;

// Entry lines show a null argument as the empty text.
std::string Shown(const Arg& a) { return a.value_or(""); }

// WithRows adds the statement's row count to the closing trace line; SQLColumns and
// SQLProcedureColumns ask for it, the other catalog functions use Plain.
enum class Trailer { Plain, WithRows };

// The tables a catalog function reads from the cache, brought up to the server's state first.
struct Refresh {
  std::optional<TCatalogScope> scope;  // none: the function asks the server itself
  // When scope is set, RefreshCatalog dereferences all three pointers, so they must be given with
  // it. They point at the caller's arguments and own nothing.
  const Arg* catalog = nullptr;
  const Arg* schema = nullptr;
  const Arg* table = nullptr;
};

// The refresh failed: no result, and the reason (08S01 for a failed exchange).
SQLRETURN RefreshCatalog(ExportCall& call, const Refresh& refresh) {
  // With no scope the pointers are null and must not be touched; success lets the builder run and
  // ask the server.
  if (!refresh.scope) return SQL_SUCCESS;
  tDRVSTMT& stmt = *call.stmt;
  std::string detail;
  bool transport = false;
  if (RefreshCatalogFor(*stmt.dbc, *refresh.scope, *refresh.catalog, *refresh.schema, *refresh.table,
                        stmt.metadataid != SQL_FALSE, detail, transport))
    return SQL_SUCCESS;
  // Dropped on failure so that the application cannot go on reading rows of an earlier result as
  // if they answered this call.
  ClearResultSet(stmt);
  // A broken exchange posts 08S01, another failure HY000. Post's return value becomes the result
  // of the whole call.
  return call.Post(transport ? "08S01" : "HY000", "Reading the current catalog failed: " + detail);
}

// Runs a builder under the connection's mutex, after the refresh. The statement counts as executed
// whatever the builder returned; the trailer is written while the mutex is held.
template <class Build>
SQLRETURN RunCatalogBuild(ExportCall& call, const std::string& entry, Trailer trailer, const Refresh& refresh,
                          Build&& build) {
  // Written before the lock is taken, so the entry line appears even when the call then waits for
  // another thread that holds the mutex.
  call.Trace(entry);
  tDRVSTMT& stmt = *call.stmt;
  // Held until the return, so other code that takes the same mutex cannot run between the refresh
  // and the builder that reads the refreshed tables, nor before the statement's state and the
  // closing line are written.
  ConnectionLock lock(stmt.dbc->mutex);
  SQLRETURN rc = RefreshCatalog(call, refresh);
  // A refresh that did not return SQL_SUCCESS skips the builder, and its code is kept as the
  // call's result.
  if (rc == SQL_SUCCESS) rc = build(stmt);
  // Set on the refresh failure path as well, so a failed call replaces the lastresult of the one
  // before.
  stmt.executed = true;
  stmt.lastresult = rc;
  call.Trace(trailer == Trailer::WithRows ? TraceFormat("  --> %d, Rows:%d", rc, stmt.rowcount)
                                          : TraceFormat("  --> %d", rc));
  // Tells the frame to leave out its own trailer, as the closing line has just been traced.
  call.writeTrailer = false;
  return rc;
}

// The export frame around a catalog function: the frame writes no entry line of its own.
template <class Body>
SQLRETURN CatalogExport(SQLHSTMT handle, Body&& body) noexcept {
  // The entry line needs the converted arguments, which exist only inside the body, so the frame
  // gets an empty text here and RunCatalogBuild traces the real line. Because of noexcept, an
  // exception that got out of RunExport would end the process.
  return RunExport(HandleKind::Stmt, handle, {}, [] { return std::string(); }, std::forward<Body>(body));
}

// The refresh covers the table list for the given catalog, schema and table. The table types are
// not part of it; BuildTablesResult receives them.
SQLRETURN ListTables(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& types) {
  return RunCatalogBuild(call,
                         TraceFormat("SQLTables: %p, CatalogName:%s, SchemaName:%s, TableName:%s, TableType:%s",
                                     call.stmt, Shown(catalog), Shown(schema), Shown(table), Shown(types)),
                         Trailer::Plain, {TCatalogScope::TableList, &catalog, &schema, &table},
                         [&](tDRVSTMT& stmt) { return BuildTablesResult(stmt, catalog, schema, table, types); });
}

// The column argument goes to the builder and not to the refresh, so the refresh works by table
// whatever column was asked for.
SQLRETURN ListColumns(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& column) {
  return RunCatalogBuild(call,
                         TraceFormat("SQLColumns: %p, CatalogName:%s, SchemaName:%s, TableName:%s, ColumnName:%s",
                                     call.stmt, Shown(catalog), Shown(schema), Shown(table), Shown(column)),
                         Trailer::WithRows, {TCatalogScope::Columns, &catalog, &schema, &table},
                         [&](tDRVSTMT& stmt) { return BuildColumnsResult(stmt, catalog, schema, table, column); });
}

// SQLPrimaryKeys takes a plain table name, not a search pattern, which suits the OneTable scope
// that SQLStatistics and SQLSpecialColumns share.
SQLRETURN ListPrimaryKeys(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& table) {
  return RunCatalogBuild(call,
                         TraceFormat("SQLPrimaryKeys: %p, CatalogName:%s, SchemaName:%s, TableName:%s", call.stmt,
                                     Shown(catalog), Shown(schema), Shown(table)),
                         Trailer::Plain, {TCatalogScope::OneTable, &catalog, &schema, &table},
                         [&](tDRVSTMT& stmt) { return BuildPrimaryKeysResult(stmt, catalog, schema, table); });
}

// Two tables can be named, one on each side of the key, while Refresh carries one name. The empty
// Refresh skips the cache step, so the builder asks the server itself.
SQLRETURN ListForeignKeys(ExportCall& call, const Arg& pkCatalog, const Arg& pkSchema, const Arg& pkTable,
                          const Arg& fkCatalog, const Arg& fkSchema, const Arg& fkTable) {
  return RunCatalogBuild(
      call,
      TraceFormat("SQLForeignKeys: %p, PKCatalogName:%s, PKSchemaName:%s, PKTableName:%s, FKCatalogName:%s, "
                  "FKSchemaName:%s, FKTableName:%s",
                  call.stmt, Shown(pkCatalog), Shown(pkSchema), Shown(pkTable), Shown(fkCatalog), Shown(fkSchema),
                  Shown(fkTable)),
      Trailer::Plain, {}, [&](tDRVSTMT& stmt) {
        return BuildForeignKeysResult(stmt, pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable);
      });
}

// unique appears in the entry line; reserved reaches the builder without being traced.
SQLRETURN ListStatistics(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& table,
                         SQLUSMALLINT unique, SQLUSMALLINT reserved) {
  return RunCatalogBuild(call,
                         TraceFormat("SQLStatistics: %p, CatalogName:%s, SchemaName:%s, TableName:%s, Unique: %d",
                                     call.stmt, Shown(catalog), Shown(schema), Shown(table), unique),
                         Trailer::Plain, {TCatalogScope::OneTable, &catalog, &schema, &table},
                         [&](tDRVSTMT& stmt) {
                           return BuildStatisticsResult(stmt, catalog, schema, table, unique, reserved);
                         });
}

// identifierType, scope and nullable travel as the raw ODBC numbers; they are meant for the
// builder and play no part in the refresh.
SQLRETURN ListSpecialColumns(ExportCall& call, SQLUSMALLINT identifierType, const Arg& catalog, const Arg& schema,
                             const Arg& table, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  return RunCatalogBuild(
      call,
      TraceFormat("SQLSpecialColumns: %p, IdentifierType: %d, CatalogName:%s, SchemaName:%s, TableName:%s, "
                  "Scope: %d, Nullable: %d",
                  call.stmt, identifierType, Shown(catalog), Shown(schema), Shown(table), scope, nullable),
      Trailer::Plain, {TCatalogScope::OneTable, &catalog, &schema, &table}, [&](tDRVSTMT& stmt) {
        return BuildSpecialColumnsResult(stmt, identifierType, catalog, schema, table, scope, nullable);
      });
}

// The empty Refresh makes RefreshCatalog return at once, so an error here comes from the builder
// alone.
SQLRETURN ListProcedures(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& procedure) {
  return RunCatalogBuild(call,
                         TraceFormat("SQLProcedures: %p, CatalogName:%s, SchemaName:%s, ProcName:%s", call.stmt,
                                     Shown(catalog), Shown(schema), Shown(procedure)),
                         Trailer::Plain, {},
                         [&](tDRVSTMT& stmt) { return BuildProceduresResult(stmt, catalog, schema, procedure); });
}

// Combines two variants: no refresh, as for SQLProcedures, and a closing line with the row count,
// as for SQLColumns.
SQLRETURN ListProcedureColumns(ExportCall& call, const Arg& catalog, const Arg& schema, const Arg& procedure,
                               const Arg& column) {
  return RunCatalogBuild(
      call,
      TraceFormat("SQLProcedureColumns: %p, CatalogName:%s, SchemaName:%s, ProcName:%s, ColumnName:%s", call.stmt,
                  Shown(catalog), Shown(schema), Shown(procedure), Shown(column)),
      Trailer::WithRows, {},
      [&](tDRVSTMT& stmt) { return BuildProcedureColumnsResult(stmt, catalog, schema, procedure, column); });
}

}  // namespace

namespace odbc {

// Names come as pairs of pointer and length, where the length may be SQL_NTS for zero-terminated
// text. InputText belongs to the ExportCall, so the conversion happens inside the body, once the
// frame has supplied the call.
SQLRETURN Tables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                 SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* TableType,
                 SQLSMALLINT NameLength4) {
  return CatalogExport(StatementHandle, [&](ExportCall& call) {
    Arg catalog = call.InputText(CatalogName, NameLength1);
    Arg schema = call.InputText(SchemaName, NameLength2);
    Arg table = call.InputText(TableName, NameLength3);
    Arg types = call.InputText(TableType, NameLength4);
    // The four optionals are locals of this body. Refresh and the builder lambda refer to them by
    // address, which holds because ListTables finishes its work before it returns.
    return ListTables(call, catalog, schema, table, types);
  });
}

SQLRETURN Columns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                  SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                  SQLSMALLINT NameLength4) {
  return CatalogExport(StatementHandle, [&](ExportCall& call) {
    Arg catalog = call.InputText(CatalogName, NameLength1);
    Arg schema = call.InputText(SchemaName, NameLength2);
    Arg table = call.InputText(TableName, NameLength3);
    Arg column = call.InputText(ColumnName, NameLength4);
    return ListColumns(call, catalog, schema, table, column);
  });
}

// The arguments are converted before RunCatalogBuild takes the connection's mutex.
SQLRETURN PrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                      SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
  return CatalogExport(hstmt, [&](ExportCall& call) {
    Arg catalog = call.InputText(szCatalogName, cbCatalogName);
    Arg schema = call.InputText(szSchemaName, cbSchemaName);
    Arg table = call.InputText(szTableName, cbTableName);
    return ListPrimaryKeys(call, catalog, schema, table);
  });
}

// The first three pairs name the table that is referred to, the last three the table that holds
// the foreign key. Both sides have the same types, so the compiler would not notice a swap.
SQLRETURN ForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLCHAR* szPkSchemaName,
                      SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName, SQLSMALLINT cbPkTableName,
                      SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLCHAR* szFkSchemaName,
                      SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName) {
  return CatalogExport(hstmt, [&](ExportCall& call) {
    Arg pkCatalog = call.InputText(szPkCatalogName, cbPkCatalogName);
    Arg pkSchema = call.InputText(szPkSchemaName, cbPkSchemaName);
    Arg pkTable = call.InputText(szPkTableName, cbPkTableName);
    Arg fkCatalog = call.InputText(szFkCatalogName, cbFkCatalogName);
    Arg fkSchema = call.InputText(szFkSchemaName, cbFkSchemaName);
    Arg fkTable = call.InputText(szFkTableName, cbFkTableName);
    return ListForeignKeys(call, pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable);
  });
}

SQLRETURN Statistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                     SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                     SQLUSMALLINT Reserved) {
  return CatalogExport(StatementHandle, [&](ExportCall& call) {
    Arg catalog = call.InputText(CatalogName, NameLength1);
    Arg schema = call.InputText(SchemaName, NameLength2);
    Arg table = call.InputText(TableName, NameLength3);
    return ListStatistics(call, catalog, schema, table, Unique, Reserved);
  });
}

// IdentifierType stands before the names, Scope and Nullable after them, in the ODBC order, which
// ListSpecialColumns repeats. Scope and Nullable have the same type, so a swap would compile.
SQLRETURN SpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
                         SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                         SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
  return CatalogExport(StatementHandle, [&](ExportCall& call) {
    Arg catalog = call.InputText(CatalogName, NameLength1);
    Arg schema = call.InputText(SchemaName, NameLength2);
    Arg table = call.InputText(TableName, NameLength3);
    return ListSpecialColumns(call, IdentifierType, catalog, schema, table, Scope, Nullable);
  });
}

SQLRETURN Procedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                     SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName) {
  return CatalogExport(hstmt, [&](ExportCall& call) {
    Arg catalog = call.InputText(szCatalogName, cbCatalogName);
    Arg schema = call.InputText(szSchemaName, cbSchemaName);
    Arg procedure = call.InputText(szProcName, cbProcName);
    return ListProcedures(call, catalog, schema, procedure);
  });
}

// An absent szColumnName reaches the builder as an optional without a value, which differs from an
// empty name, although both look alike in the entry line.
SQLRETURN ProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName,
                           SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName,
                           SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  return CatalogExport(hstmt, [&](ExportCall& call) {
    Arg catalog = call.InputText(szCatalogName, cbCatalogName);
    Arg schema = call.InputText(szSchemaName, cbSchemaName);
    Arg procedure = call.InputText(szProcName, cbProcName);
    Arg column = call.InputText(szColumnName, cbColumnName);
    return ListProcedureColumns(call, catalog, schema, procedure, column);
  });
}

}  // namespace odbc

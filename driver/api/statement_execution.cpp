// SQLPrepare, SQLExecDirect, SQLExecute, SQLNumResultCols, SQLRowCount, SQLMoreResults,
// SQLNativeSql, SQLCancel and SQLCloseCursor.
#include "api/statement_execution.h"

#include "api/entry_points.h"
#include "api/frame.h"
#include "core/diagnostics.h"
#include "server/connect_exchange.h"
#include "server/connection_dialect.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/result_set.h"
#include "server/select_cache.h"
#include "server/server_requests.h"
#include "sql/parameter_substitution.h"
#include "sqltext/escape_translation.h"
#include "sqltext/sql_text.h"

namespace {

bool IsDefinitionStatement(std::string_view text) {
  switch (ClassifyStatement(text)) {
    case skDrop:
    case skAlter:
    case skCreate:
    case skRename:
      return true;
    default:
      return false;
  }
}

// A SELECT's FROM table that the metadata cache does not know makes the catalog load again once,
// so that a table made since the connect is known; the statement is sent either way and the
// server decides.
void LoadFromTable(tDRVSTMT& stmt, const TSqlDialect& dialect) {
  tDRVDBC& dbc = *stmt.dbc;
  std::string table = GetFromTable(stmt.sqltext, dialect);
  IsKnownTable(dbc, table, [&](std::string_view database, std::string_view name) {
    return FindTableReloadingOnce(dbc, database, name);
  });
}

// Whether the failed exchange posted a transport failure (08S01) or a cancel (HY008), which
// stand; every other failure of the exchange is reported with the server's state, else 42000.
bool ExchangePostedError(const tDRVSTMT& stmt) {
  return stmt.diag.count != 0 && (stmt.diag.sqlstate == "08S01" || stmt.diag.sqlstate == "HY008");
}

// One exchange of the statement with the server: steps after the checks.
SQLRETURN RunExchange(ExportCall& call) {
  tDRVSTMT& stmt = *call.stmt;
  tDRVDBC& dbc = *stmt.dbc;
  if (stmt.described) {
    // The describe-only columns go; the flags go with them.
    std::string keep = stmt.senttext;
    ClearResultSet(stmt);
    stmt.senttext = keep;
  }
  stmt.prepared = true;
  if (dbc.config.tracesql) WriteTraceLine(stmt.tracefile, "SQLExecute: " + stmt.senttext);
  SQLRETURN rc = RunServerQuery(stmt);
  if (rc != SQL_SUCCESS) {
    if (!ExchangePostedError(stmt)) rc = PostServerError(*call.diag, call.version);
    if (dbc.config.tracesql) WriteTraceLine(stmt.tracefile, "SQLExecute ERROR: " + stmt.diag.detail);
  } else if (IsDefinitionStatement(stmt.senttext)) {
    // The catalog changed: load what changed again. A failed reload keeps the previous catalog.
    std::string detail;
    if (!ReloadCatalogAfterDefinition(dbc, stmt.senttext, detail)) {
      std::string reason = detail.empty() ? "Reloading the catalog failed" : detail;
      rc = call.Post("01000", "The statement succeeded, but reloading the catalog failed: " + reason);
    }
  }
  stmt.executed = true;
  return rc;
}

// The text with every parameter marker written as NULL, or as 0 where only a number may stand.
std::string WithNullMarkers(const std::string& text, const TSqlDialect& dialect) {
  return ReplaceMarkers(text, FindParameterMarkers(text, dialect), [&](std::size_t, std::size_t marker) {
    return std::string(MarkerTakesNumber(text, marker) ? "0" : "NULL");
  });
}

// The statement's text with the values bound now in place of its markers, or NULL in place of
// every marker while one is unbound, waits for data at execution or holds a value that cannot be
// written (the execution reports that).
std::string DescribedText(tDRVSTMT& stmt, const TSqlDialect& dialect) {
  try {
    if (FindPendingDataParam(stmt) == nullptr && SubstituteParameters(stmt)) return stmt.senttext;
  } catch (const OdbcError&) {
  }
  return WithNullMarkers(stmt.sqltext, dialect);
}

// Describes a statement that returns rows without executing it: a SELECT through its
// describe-only form, SHOW, DESCRIBE and EXPLAIN as they are (they change nothing). The result
// holds the columns; the statement stays unexecuted, and its next SQLExecute runs it.
SQLRETURN RunDescribe(ExportCall& call) {
  tDRVSTMT& stmt = *call.stmt;
  ConnectionLock lock(stmt.dbc->mutex);
  TSqlDialect dialect = SqlDialectOf(*stmt.dbc);
  std::string keep = stmt.sqltext;
  TranslateEscapes(stmt, dialect);
  const bool select = IsStatementKind(stmt.sqltext, skSelect);
  // Even its describe-only form may run what the SELECT calls, or make its INTO file.
  if (select && !ReadsOnly(stmt.sqltext, dialect)) {
    stmt.sqltext = keep;
    return call.Post("HY000", "The statement calls a function that may change data or writes an INTO target: "
                              "its columns are known once it has been executed");
  }
  std::string text = DescribedText(stmt, dialect);
  // The columns are described from the catalog as after an execution.
  if (select) LoadFromTable(stmt, dialect);
  if (select && (stmt.dbc->backend == beMySQL || IsPlainSelect(stmt.sqltext)))
    stmt.senttext = DescribeOnlyText(text, dialect);
  else
    stmt.senttext = std::move(text);
  SQLRETURN rc = RunServerQuery(stmt);
  if (rc == SQL_SUCCESS) {
    stmt.described = true;
    stmt.prepared = true;
  } else if (!ExchangePostedError(stmt)) {
    rc = PostServerError(*call.diag, call.version);
  }
  stmt.sqltext = keep;
  stmt.senttext.clear();
  return rc;
}

// The application's count of parameter sets and their status: one set per execution.
void ReportParameterSet(tDRVSTMT& stmt, SQLRETURN rc) {
  if (rc == SQL_NEED_DATA) return;
  if (stmt.ipd.rowsprocessedptr) *stmt.ipd.rowsprocessedptr = 1;
  if (stmt.ipd.arraystatusptr) {
    stmt.ipd.arraystatusptr[0] = rc == SQL_SUCCESS || rc == SQL_NO_DATA ? SQL_PARAM_SUCCESS
                                 : rc == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO
                                                               : SQL_PARAM_ERROR;
  }
}

}  // namespace

SQLRETURN ExecuteStatement(SQLHSTMT handle) {
  return RunExport(HandleKind::Stmt, handle, {}, [&] { return EntryName("SQLExecute", handle); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    ConnectionLock lock(stmt.dbc->mutex);
    stmt.cancelled = false;
    TSqlDialect dialect = SqlDialectOf(*stmt.dbc);
    SQLRETURN rc;
    bool select = IsStatementKind(stmt.sqltext, skSelect);
    TranslateEscapes(stmt, dialect);
    if (IsReturnValueCall(stmt.sqltext)) {
      rc = call.Post("HYC00", "Procedure calls with a return value ({?= call ...}) are not supported; "
                              "call the procedure with {call ...} or select the function's value");
    } else if (FindPendingDataParam(stmt) != nullptr) {
      rc = SQL_NEED_DATA;
    } else if (!SubstituteParameters(stmt)) {
      rc = call.Post("07001");
    } else {
      if (select) LoadFromTable(stmt, dialect);
      rc = RunExchange(call);
    }
    stmt.lastresult = rc;
    ReportParameterSet(stmt, rc);
    if (call.lines) {
      call.Trace("  Qry: " + stmt.sqltext);
      if (rc != SQL_SUCCESS) call.Trace("  ERROR: " + stmt.diag.detail);
    }
    return rc;
  });
}

SQLRETURN DescribeUnexecuted(ExportCall& call) {
  tDRVSTMT& stmt = *call.stmt;
  if (stmt.executed || stmt.described) return SQL_SUCCESS;
  // Describing never runs a statement that may change data.
  if (!ReturnsRows(stmt.sqltext)) return call.Post("07005");
  return RunDescribe(call);
}

namespace odbc {

SQLRETURN Execute(SQLHSTMT StatementHandle) { return ExecuteStatement(StatementHandle); }

SQLRETURN Prepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat("SQLPrepare: %p, StatementText:%s", StatementHandle,
                                        TraceArgumentText(StatementText, TextLength));
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    stmt.sqltext = call.InputText(StatementText, TextLength).value_or("");
    stmt.prepared = true;
    stmt.executed = false;
    stmt.described = false;
    return SQL_SUCCESS;
  });
}

SQLRETURN ExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
  return StatementExport(StatementHandle, "SQLExecDirect", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    stmt.sqltext = call.InputText(StatementText, TextLength).value_or("");
    stmt.prepared = true;
    stmt.executed = false;
    return ExecuteStatement(StatementHandle);
  });
}

SQLRETURN NumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
  return StatementExport(StatementHandle, "SQLNumResultCols", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    SQLRETURN rc = SQL_SUCCESS;
    if (!stmt.executed && stmt.prepared && !stmt.described && ReturnsRows(stmt.sqltext)) rc = RunDescribe(call);
    if (stmt.columncount > 32767) ThrowRangeCheck();
    if (ColumnCount) *ColumnCount = static_cast<SQLSMALLINT>(stmt.columncount);
    call.trailer = TraceFormat("  --> %d, ColumnCount: %d", rc, stmt.columncount);
    return rc;
  });
}

SQLRETURN RowCount(SQLHSTMT StatementHandle, SQLLEN* RowCountPtr) {
  return StatementExport(StatementHandle, "SQLRowCount", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    // A statement that returned rows (SELECT, SHOW, EXPLAIN, DESCRIBE, a CALL) counts them; a
    // catalog result and any other statement answer their affected rows.
    const bool rows = IsStatementKind(stmt.senttext, skSelect) ||
                      (!stmt.senttext.empty() && stmt.resultset && stmt.columncount > 0);
    const SQLLEN count = rows ? stmt.rowcount : stmt.affectedrows;
    if (RowCountPtr) *RowCountPtr = count;
    call.trailer = TraceFormat("  --> %d, Rowcount: %d", SQL_SUCCESS, count);
    return SQL_SUCCESS;
  });
}

SQLRETURN MoreResults(SQLHSTMT hstmt) {
  return RunExport(HandleKind::Stmt, hstmt, {TraceLines::None}, [] { return std::string(); },
                   [](ExportCall&) -> SQLRETURN { return SQL_NO_DATA; });
}

SQLRETURN NativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                    SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  return RunExport(HandleKind::Dbc, hdbc, {},
                   [&] {
                     return szSqlStrIn ? "SQLNativeSql: " + TraceArgumentText(szSqlStrIn, cbSqlStrIn)
                                       : std::string("SQLNativeSql: Empty string");
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    // The text as an execution sends it, by the server's SQL mode (a reload may replace it).
    std::string text = ArgumentText(szSqlStrIn, cbSqlStrIn);
    {
      ConnectionLock lock(call.dbc->mutex);
      TranslateEscapes(text, SqlDialectOf(*call.dbc));
    }
    return CopyOutputText(text, szSqlStr, cbSqlStrMax, pcbSqlStr, nullptr, OutputConversion::None, call.diag);
  });
}

SQLRETURN Cancel(SQLHSTMT StatementHandle) {
  // Another thread may be executing the statement, or freeing it: the cancel touches only the
  // shared cancel state the call holds, never the statement record or its diagnostic area.
  FrameOptions options;
  options.clearDiag = false;
  options.failure = Failure::Silent;
  return RunExport(HandleKind::Stmt, StatementHandle, options, [&] { return EntryName("SQLCancel", StatementHandle); },
                   [](ExportCall& call) -> SQLRETURN {
    SendCancelRequest(*call.cancel);
    return SQL_SUCCESS;
  });
}

SQLRETURN CloseCursor(SQLHSTMT StatementHandle) {
  return StatementExport(StatementHandle, "SQLCloseCursor",
                         [&](ExportCall&) -> SQLRETURN { return FreeStmt(StatementHandle, SQL_CLOSE); });
}

}  // namespace odbc

// SQLBindCol, SQLFetchScroll, SQLFetch, SQLExtendedFetch and SQLSetPos.
#include <algorithm>
#include <vector>

#include "api/column_data.h"
#include "api/descriptor_records.h"
#include "api/entry_points.h"
#include "api/frame.h"
#include "server/result_set.h"
#include "sql/cursor_positioning.h"

namespace {

template <class T>
T* Offset(T* pointer, const SQLLEN* offset) {
  if (!pointer || !offset) return pointer;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + *offset);
}

// Fills every bound column of the current row. Every column's diagnostic is kept, errors first,
// then by column; the code returned is the worst. A fetch that writes no trace lines reads the
// columns inside its own frame; one that does lets each column's SQLGetData trace itself.
SQLRETURN FillBoundColumns(SQLHANDLE handle, tDRVSTMT& stmt, const ExportCall& outer) {
  ExportCall inner;
  if (!outer.lines) {
    inner.kind = HandleKind::Stmt;
    inner.env = outer.env;
    inner.dbc = outer.dbc;
    inner.stmt = outer.stmt;
    inner.diag = outer.diag;
    inner.version = outer.version;
  }
  auto read = [&](SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER data, SQLLEN size, SQLLEN* length) {
    if (outer.lines) return odbc::GetData(handle, column, type, data, size, length);
    try {
      inner.trailer.reset();
      inner.writeTrailer = true;
      return ReadColumnData(inner, column, type, data, size, length);
    } catch (...) {
      return ReportFailure(inner, Failure::GeneralError);
    }
  };
  struct Posted {
    SQLRETURN rc;
    SQLINTEGER column;
    terror diag;
  };
  std::vector<Posted> posted;
  for (TDescRec* rec = stmt.ard.reclist; rec; rec = rec->next) {
    if (rec->dataptr == nullptr) continue;  // a column without a buffer is not bound
    SQLLEN* length = Offset(rec->octetlengthptr, stmt.ard.bindoffsetptr);
    SQLLEN* indicator = Offset(rec->indicatorptr, stmt.ard.bindoffsetptr);
    SQLPOINTER data = Offset(static_cast<char*>(rec->dataptr), stmt.ard.bindoffsetptr);
    // Length and indicator bound apart (through descriptor fields): NULL goes to the indicator,
    // the length of a value to the length, and the indicator of a value is 0.
    SQLLEN value = 0;
    SQLLEN* target = length == indicator ? length : &value;
    // A bound numeric column takes the precision and scale of its record.
    const SQLSMALLINT type = rec->concisetype == SQL_C_NUMERIC ? SQL_ARD_TYPE : rec->concisetype;
    SQLRETURN rc = read(static_cast<SQLUSMALLINT>(rec->recnumber), type, data, rec->octetlength, target);
    if (target == &value && SQL_SUCCEEDED(rc)) {
      if (value != SQL_NULL_DATA) {
        if (length) *length = value;
        if (indicator) *indicator = 0;
      } else if (indicator) {
        *indicator = SQL_NULL_DATA;
      } else {
        const SQLINTEGER version = stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
        rc = PostDiagnosticDetail("22002", stmt.diag, version, "Indicator variable required but not supplied");
      }
    }
    if (rc != SQL_SUCCESS) posted.push_back({rc, rec->recnumber, stmt.diag});
  }
  // A later SQLGetData reads each column of the row from its start again.
  stmt.readrow = RowNone;
  if (posted.empty()) return SQL_SUCCESS;
  std::stable_sort(posted.begin(), posted.end(), [](const Posted& a, const Posted& b) {
    const bool aError = a.rc == SQL_ERROR, bError = b.rc == SQL_ERROR;
    return aError != bError ? aError : a.column < b.column;
  });
  stmt.diag = posted.front().diag;
  for (std::size_t i = 1; i < posted.size(); ++i) stmt.diag.more.push_back(std::move(posted[i].diag));
  stmt.diag.count = static_cast<std::int32_t>(posted.size());
  return posted.front().rc;
}

SQLUSMALLINT RowStatus(SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS: return SQL_ROW_SUCCESS;
    case SQL_SUCCESS_WITH_INFO: return SQL_ROW_SUCCESS_WITH_INFO;
    case SQL_NO_DATA: return SQL_ROW_NOROW;
    default: return SQL_ROW_ERROR;
  }
}

}  // namespace

namespace odbc {

SQLRETURN BindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                  SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
  return StatementExport(StatementHandle, "SQLBindCol", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    if (ColumnNumber == 0) {
      call.trailer = "  --> ERROR 07009";
      return call.Post("07009");
    }
    if (BufferLength < 0) return call.Post("HY090");
    FindOrAddDescRec(stmt.ird, ColumnNumber);
    TDescRec& rec = FindOrAddDescRec(stmt.ard, ColumnNumber);
    rec.concisetype = TargetType;
    rec.verbosetype = GetVerboseType(TargetType);
    rec.intervalcode = GetDatetimeIntervalCode(TargetType);
    rec.dataptr = TargetValue;
    rec.octetlength = BufferLength;
    rec.indicatorptr = StrLen_or_Ind;
    rec.octetlengthptr = StrLen_or_Ind;
    return SQL_SUCCESS;
  });
}

SQLRETURN FetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat("SQLFetchScroll: %p, FetchOrientation: %d, FetchOffset: %d", StatementHandle,
                                        FetchOrientation, FetchOffset);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    SQLRETURN rc;
    {
      ConnectionLock lock(stmt.dbc->mutex);
      if (!stmt.resultset || stmt.resultset->ColumnCount() == 0) return call.Post("24000");
      if (!IsFetchOrientationAllowed(stmt, FetchOrientation)) return call.Post("HY106");
      rc = PositionCursor(stmt, FetchOrientation, FetchOffset);
      // Every positioning starts the columns of the row afresh.
      stmt.readrow = RowNone;
    }
    if (rc == SQL_SUCCESS) rc = FillBoundColumns(StatementHandle, stmt, call);
    if (stmt.ird.rowsprocessedptr) *stmt.ird.rowsprocessedptr = rc == SQL_NO_DATA ? 0 : 1;
    if (stmt.ird.arraystatusptr) stmt.ird.arraystatusptr[0] = RowStatus(rc);
    return rc;
  });
}

SQLRETURN Fetch(SQLHSTMT StatementHandle) {
  return StatementExport(StatementHandle, "SQLFetch", [&](ExportCall&) -> SQLRETURN {
    return FetchScroll(StatementHandle, SQL_FETCH_NEXT, 0);
  });
}

SQLRETURN ExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus) {
  return StatementExport(hstmt, "SQLExtendedFetch", [&](ExportCall&) -> SQLRETURN {
    if (fFetchType > 32767) ThrowRangeCheck();
    SQLRETURN rc = FetchScroll(hstmt, static_cast<SQLSMALLINT>(fFetchType), irow);
    if (pcrow) *pcrow = rc == SQL_NO_DATA || rc == SQL_ERROR ? 0 : 1;
    if (rgfRowStatus) rgfRowStatus[0] = RowStatus(rc);
    return rc;
  });
}

SQLRETURN SetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  return RunExport(HandleKind::Stmt, hstmt, {},
                   [&] {
                     return TraceFormat("SQLSetPos: %p, RowNumber: %d,Operation: %d,LockType: %d", hstmt, irow,
                                        fOption, fLock);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    call.writeTrailer = false;
    tDRVSTMT& stmt = *call.stmt;
    if (!stmt.executed || !stmt.resultset) return call.Post("24000");
    // Rows are held in memory and read only: positioning within the one-row rowset and refreshing
    // it are all there is; changing rows through the cursor is not available.
    if (fOption != SQL_POSITION && fOption != SQL_REFRESH) return call.Post("HYC00");
    if (fLock != SQL_LOCK_NO_CHANGE) return call.Post("HYC00");
    // The rowset is the one row of the last fetch; there is none before the first or after the last.
    if (stmt.currentrow < 0) return call.Post("24000");
    if (irow > 1) return call.Post("HY107");
    if (irow == 0 && stmt.ard.arraystatusptr && stmt.ard.arraystatusptr[0] == SQL_ROW_IGNORE) return SQL_SUCCESS;
    // The row's columns are read afresh; a refresh fills the bound buffers again.
    stmt.readrow = RowNone;
    if (fOption == SQL_REFRESH) {
      SQLRETURN rc = FillBoundColumns(hstmt, stmt, call);
      if (stmt.ird.arraystatusptr) stmt.ird.arraystatusptr[0] = RowStatus(rc);
      return rc;
    }
    return SQL_SUCCESS;
  });
}

}  // namespace odbc

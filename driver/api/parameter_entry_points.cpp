// SQLBindParameter, SQLSetParam, SQLNumParams, SQLParamData and SQLPutData.
#include <limits>

#include "api/descriptor_records.h"
#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_execution.h"
#include "sql/parameter_substitution.h"

namespace {

// SQL types whose parameters keep BufferLength as octet length; the others get at least the
// column size.
bool HasFixedOctetLength(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      return true;
    default:
      return false;
  }
}

TDescRec* PendingRecord(tDRVSTMT& stmt) {
  for (TDescRec* rec = stmt.apd.reclist; rec != nullptr; rec = rec->next)
    if (rec->recnumber == stmt.pendingparam) return rec;
  return nullptr;
}

}  // namespace

namespace odbc {

SQLRETURN BindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                        SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
  return StatementExport(hstmt, "SQLBindParameter", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    if (fParamType != SQL_PARAM_INPUT && fParamType != SQL_PARAM_INPUT_OUTPUT) return SQL_SUCCESS;
    stmt.executed = false;
    TDescRec& ipd = FindOrAddDescRec(stmt.ipd, ipar);
    TDescRec& apd = FindOrAddDescRec(stmt.apd, ipar);
    apd.concisetype = fCType;
    apd.verbosetype = GetVerboseType(fCType);
    apd.intervalcode = GetDatetimeIntervalCode(fCType);
    apd.indicatorptr = pcbValue;
    apd.octetlengthptr = pcbValue;
    if (cbValueMax < 0) ThrowRangeCheck();
    apd.octetlength = cbValueMax;
    if (!HasFixedOctetLength(fSqlType) && static_cast<SQLULEN>(cbValueMax) < cbColDef) {
      if (cbColDef > static_cast<SQLULEN>(std::numeric_limits<SQLLEN>::max())) ThrowRangeCheck();
      apd.octetlength = static_cast<SQLLEN>(cbColDef);
    }
    apd.dataptr = rgbValue;
    ipd.verbosetype = fSqlType;
    apd.paramsqltype = fSqlType;
    apd.recprecision = ibScale;
    return SQL_SUCCESS;
  });
}

SQLRETURN SetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
                   SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                   SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat(
                         "SQLSetParam: %p, ParameterNumber: %d, ValueType: %d, ParameterType: %d, "
                         "LengthPrecision: %d, ParameterScale: %d, ParameterValue: %p",
                         StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
                         ParameterScale, ParameterValue);
                   },
                   [&](ExportCall&) -> SQLRETURN {
    return BindParameter(StatementHandle, ParameterNumber, SQL_PARAM_INPUT_OUTPUT, ValueType, ParameterType,
                         LengthPrecision, ParameterScale, ParameterValue, 1, StrLen_or_Ind);
  });
}

SQLRETURN NumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  return StatementExport(hstmt, "SQLNumParams", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    if (stmt.sqltext.empty()) return call.Post("HY010");
    // The markers are found by the server's SQL mode, a variable of the connection's catalog.
    ConnectionLock lock(stmt.dbc->mutex);
    SQLSMALLINT count = CountParameterMarkers(stmt);
    if (pcpar) *pcpar = count;
    call.trailer = TraceFormat("  --> %d, ParameterCount: %d", SQL_SUCCESS, count);
    return SQL_SUCCESS;
  });
}

SQLRETURN ParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
  return StatementExport(StatementHandle, "SQLParamData", [&](ExportCall& call) -> SQLRETURN {
    ParamDataScope scope(*call.stmt);
    if (TDescRec* rec = FindPendingDataParam(*call.stmt)) {
      if (Value) *Value = rec->dataptr;
      return SQL_NEED_DATA;
    }
    return ExecuteStatement(StatementHandle, false);
  });
}

SQLRETURN PutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
  // No trace lines when no parameter waits for data.
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     tDRVSTMT& stmt = *static_cast<tDRVSTMT*>(StatementHandle);
                     return PendingRecord(stmt) ? EntryName("SQLPutData", StatementHandle) : std::string();
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    TDescRec* rec = PendingRecord(stmt);
    if (rec == nullptr) {
      call.writeTrailer = false;
      return call.Post("HY000");
    }
    AppendPutData(*rec, *stmt.dbc, Data, StrLen_or_Ind);
    return SQL_SUCCESS;
  });
}

}  // namespace odbc

// SQLBindParameter, SQLSetParam, SQLNumParams, SQLParamData and SQLPutData.
#include <limits>

#include "api/descriptor_records.h"
#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_execution.h"
#include "sql/parameter_substitution.h"

namespace {

// SQL types whose column size is a precision (the others give a length).
bool SizeIsPrecision(SQLSMALLINT sqlType) {
  // A DECIMAL of column size 10 has precision 10, while a VARCHAR of column size 50 has length 50.
  switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return true;
    default:
      return false;
  }
}

// The implementation descriptor's record of a bound parameter, as SQLBindParameter sets it.
void DescribeBoundParameter(TDescRec& ipd, SQLSMALLINT paramType, SQLSMALLINT sqlType, SQLULEN columnSize,
                            SQLSMALLINT decimalDigits) {
  // The record may come from an earlier binding of the same number, so length, precision and scale
  // are zeroed before the type decides which are filled. Without that, a DECIMAL bound again as
  // VARCHAR would keep its old scale.
  ipd.paramtype = paramType;
  ipd.concisetype = sqlType;
  ipd.verbosetype = GetVerboseType(sqlType);
  ipd.intervalcode = GetDatetimeIntervalCode(sqlType);
  ipd.reclength = 0;
  ipd.recprecision = 0;
  ipd.recscale = 0;
  // Column size is wider than the precision field: 32767 still fits, 32768 raises the range check
  // instead of turning negative in the cast.
  auto small = [](SQLULEN value) {
    if (value > static_cast<SQLULEN>(std::numeric_limits<SQLSMALLINT>::max())) ThrowRangeCheck();
    return static_cast<SQLSMALLINT>(value);
  };
  if (SizeIsPrecision(sqlType)) ipd.recprecision = small(columnSize);
  else ipd.reclength = columnSize;
  // Decimal digits mean scale for exact numerics but fractional-second precision for time types.
  // DECIMAL with size 10 and digits 2 gives precision 10, scale 2; a timestamp with size 23 and
  // digits 3 gives length 23, precision 3.
  switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC: ipd.recscale = decimalDigits; break;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND: ipd.recprecision = decimalDigits; break;
    default: break;
  }
}

// Finds the application's record whose number is the statement's pendingparam; null when no record
// has it, which PutData takes as no parameter waiting.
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
    // Direction and buffer length are checked before any record is touched, so a call refused here
    // leaves an earlier binding as it was.
    switch (fParamType) {
      case SQL_PARAM_INPUT:
      case SQL_PARAM_INPUT_OUTPUT: break;
      case SQL_PARAM_OUTPUT:
      case SQL_PARAM_OUTPUT_STREAM:
      case SQL_PARAM_INPUT_OUTPUT_STREAM:
        return call.Post("HYC00", "Output parameters are not supported: values are never written back");
      default: return call.Post("HY105");
    }
    if (cbValueMax < 0) ThrowRangeCheck();
    // The last execution used the previous bindings; while this flag is set, DescribeUnexecuted
    // does no work.
    stmt.executed = false;
    TDescRec& ipd = FindOrAddDescRec(stmt.ipd, ipar);
    TDescRec& apd = FindOrAddDescRec(stmt.apd, ipar);
    apd.concisetype = fCType;
    apd.verbosetype = GetVerboseType(fCType);
    apd.intervalcode = GetDatetimeIntervalCode(fCType);
    // One application variable serves as both indicator and length. It and the data buffer are
    // kept as addresses, so they must stay valid until the statement has executed.
    apd.indicatorptr = pcbValue;
    apd.octetlengthptr = pcbValue;
    apd.octetlength = cbValueMax;
    apd.dataptr = rgbValue;
    DescribeBoundParameter(ipd, fParamType, fSqlType, cbColDef, ibScale);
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
    // SQLSetParam has no direction or buffer length of its own, so fixed ones are passed that get
    // through BindParameter's checks.
    return BindParameter(StatementHandle, ParameterNumber, SQL_PARAM_INPUT_OUTPUT, ValueType, ParameterType,
                         LengthPrecision, ParameterScale, ParameterValue, 1, StrLen_or_Ind);
  });
}

SQLRETURN NumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  return StatementExport(hstmt, "SQLNumParams", [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    // Without a statement text there are no markers to count: a function sequence error.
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
    // With two parameters waiting, the first two calls return SQL_NEED_DATA and the third
    // executes, provided the data is sent in between. The value handed back is the pointer given
    // at binding, by which the application recognises the parameter.
    if (TDescRec* rec = FindPendingDataParam(*call.stmt)) {
      if (Value) *Value = rec->dataptr;
      return SQL_NEED_DATA;
    }
    return ExecuteStatement(StatementHandle);
  });
}

SQLRETURN PutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
  // No trace lines when no parameter waits for data.
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     // The trace callback gets no ExportCall, so it casts the handle itself.
                     tDRVSTMT& stmt = *static_cast<tDRVSTMT*>(StatementHandle);
                     return PendingRecord(stmt) ? EntryName("SQLPutData", StatementHandle) : std::string();
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    TDescRec* rec = PendingRecord(stmt);
    if (rec == nullptr) {
      // The opening trace line was left out too, so a trailer would stand alone.
      call.writeTrailer = false;
      return call.Post("HY000");
    }
    // A long value may arrive in several calls, each adding its piece to the record.
    AppendPutData(*rec, *stmt.dbc, Data, StrLen_or_Ind);
    return SQL_SUCCESS;
  });
}

}  // namespace odbc

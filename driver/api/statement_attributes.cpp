// SQLGetStmtAttr, SQLSetStmtAttr, SQLGetStmtOption and SQLSetStmtOption.
//
// The statement has one kind of cursor: static, read-only, over a result held in memory, one row
// per fetch and one set of parameters per execution. Requests outside it are refused or changed.
#include <cstring>
#include <limits>
#include <optional>

#include "api/entry_points.h"
#include "api/frame.h"

namespace {

// An attribute value at its own width: SQLULEN, a pointer, or (for the one connection attribute
// a statement answers) SQLUINTEGER.
struct TStmtAnswer {
  enum Kind : std::uint8_t { Number, Pointer, Narrow } kind = Number;
  SQLULEN number = 0;
  const void* pointer = nullptr;
};

TStmtAnswer Number(SQLULEN value) { return {TStmtAnswer::Number, value, nullptr}; }
TStmtAnswer Pointer(const void* value) { return {TStmtAnswer::Pointer, 0, value}; }

SQLULEN NonNegative(SQLLEN value) {
  if (value < 0) ThrowRangeCheck();
  return static_cast<SQLULEN>(value);
}

// The answer of an attribute; nullopt for one the driver does not offer.
std::optional<TStmtAnswer> StmtAttributeValue(const tDRVSTMT& stmt, SQLINTEGER attribute) {
  switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY: return Number(SQL_UNSPECIFIED);
    case SQL_ATTR_CURSOR_SCROLLABLE: return Number(SQL_SCROLLABLE);
    case SQL_ATTR_QUERY_TIMEOUT: return Number(0);
    case SQL_ATTR_MAX_ROWS: return Number(0);  // every row is returned
    case SQL_ATTR_NOSCAN: return Number(SQL_NOSCAN_ON);
    case SQL_ATTR_MAX_LENGTH: return Number(0);
    case SQL_ATTR_ASYNC_ENABLE: return Number(SQL_ASYNC_ENABLE_OFF);
    case SQL_ATTR_ROW_BIND_TYPE: return Number(NonNegative(stmt.ard.bindtype));
    case SQL_ATTR_CURSOR_TYPE: return Number(SQL_CURSOR_STATIC);
    case SQL_ATTR_CONCURRENCY: return Number(SQL_CONCUR_READ_ONLY);
    case SQL_ATTR_KEYSET_SIZE: return Number(0);
    case SQL_ROWSET_SIZE: return Number(stmt.ard.arraysize);
    case SQL_ATTR_SIMULATE_CURSOR: return Number(0);
    case SQL_ATTR_RETRIEVE_DATA: return Number(SQL_RD_ON);
    case SQL_ATTR_USE_BOOKMARKS: return Number(SQL_UB_OFF);
    case SQL_ATTR_ROW_NUMBER: {
      // 0 while the cursor is before the first or after the last row.
      auto row = static_cast<SQLLEN>(stmt.currentrownumber);
      return Number(row > 0 ? static_cast<SQLULEN>(row) : 0);
    }
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return Pointer(stmt.apd.bindoffsetptr);
    case SQL_ATTR_PARAM_BIND_TYPE: return Number(NonNegative(stmt.apd.bindtype));
    case SQL_ATTR_PARAM_OPERATION_PTR: return Pointer(stmt.apd.arraystatusptr);
    case SQL_ATTR_PARAM_STATUS_PTR: return Pointer(stmt.ipd.arraystatusptr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return Pointer(stmt.ipd.rowsprocessedptr);
    case SQL_ATTR_PARAMSET_SIZE: return Number(stmt.apd.arraysize);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return Pointer(stmt.ard.bindoffsetptr);
    case SQL_ATTR_ROW_OPERATION_PTR: return Pointer(stmt.ard.arraystatusptr);
    case SQL_ATTR_ROW_STATUS_PTR: return Pointer(stmt.ird.arraystatusptr);
    case SQL_ATTR_ROWS_FETCHED_PTR: return Pointer(stmt.ird.rowsprocessedptr);
    case SQL_ATTR_ROW_ARRAY_SIZE: return Number(stmt.ard.arraysize);
    case SQL_ATTR_AUTO_IPD: return TStmtAnswer{TStmtAnswer::Narrow, SQL_FALSE, nullptr};
    case SQL_ATTR_APP_ROW_DESC: return Pointer(&stmt.ard);
    case SQL_ATTR_APP_PARAM_DESC: return Pointer(&stmt.apd);
    case SQL_ATTR_IMP_ROW_DESC: return Pointer(&stmt.ird);
    case SQL_ATTR_IMP_PARAM_DESC: return Pointer(&stmt.ipd);
    case SQL_ATTR_METADATA_ID: return Number(stmt.metadataid);
    default: return std::nullopt;  // bookmarks, SQL_ATTR_ENABLE_AUTO_IPD, unknown attributes
  }
}

template <class T>
void Store(SQLPOINTER target, SQLINTEGER* length, T value) {
  if (target) std::memcpy(target, &value, sizeof value);
  if (length) *length = sizeof value;
}

// The row array size rule: 1 is the only size; 0 is no size at all.
SQLRETURN SetRowArraySize(const ExportCall& call, SQLULEN size) {
  if (size == 1) return SQL_SUCCESS;
  if (size == 0) return call.Post("HY024");
  return call.Post("01S02");
}

}  // namespace

namespace odbc {

SQLRETURN GetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                      SQLINTEGER* StringLength) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLGetStmtAttr: %p, Attribute:%d", StatementHandle, Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    std::optional<TStmtAnswer> answer = StmtAttributeValue(*call.stmt, Attribute);
    if (!answer) return call.Post("HYC00");
    switch (answer->kind) {
      case TStmtAnswer::Number: Store(Value, StringLength, answer->number); break;
      case TStmtAnswer::Pointer: Store(Value, StringLength, answer->pointer); break;
      case TStmtAnswer::Narrow: Store(Value, StringLength, static_cast<SQLUINTEGER>(answer->number)); break;
    }
    return SQL_SUCCESS;
  });
}

SQLRETURN SetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLSetStmtAttr: %p, Attribute: %d", StatementHandle, Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    const auto value = reinterpret_cast<SQLULEN>(Value);
    switch (Attribute) {
      case SQL_ATTR_CURSOR_SENSITIVITY:
        return value == SQL_UNSPECIFIED ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_MAX_ROWS:
        return value == 0 ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_ROW_BIND_TYPE:
        return value == SQL_BIND_BY_COLUMN ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_CURSOR_TYPE:
        // Forward-only use of the static cursor is fine; other kinds get the static cursor.
        return value == SQL_CURSOR_FORWARD_ONLY || value == SQL_CURSOR_STATIC ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_USE_BOOKMARKS:
        return value == SQL_UB_OFF ? SQL_SUCCESS : call.Post("HYC00");
      case SQL_ROWSET_SIZE:
      case SQL_ATTR_ROW_ARRAY_SIZE:
        return SetRowArraySize(call, value);
      case SQL_ATTR_PARAMSET_SIZE:
        // One set of parameters per execution; arrays of parameters would lose rows.
        return value == 1 ? SQL_SUCCESS : call.Post("HYC00");
      case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        stmt.apd.bindoffsetptr = static_cast<SQLLEN*>(Value);
        return SQL_SUCCESS;
      case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        stmt.ard.bindoffsetptr = static_cast<SQLLEN*>(Value);
        return SQL_SUCCESS;
      case SQL_ATTR_ROW_STATUS_PTR:
        stmt.ird.arraystatusptr = static_cast<SQLUSMALLINT*>(Value);
        return SQL_SUCCESS;
      case SQL_ATTR_ROWS_FETCHED_PTR:
        stmt.ird.rowsprocessedptr = static_cast<SQLULEN*>(Value);
        return SQL_SUCCESS;
      case SQL_ATTR_METADATA_ID:
        if (value != SQL_TRUE && value != SQL_FALSE) return call.Post("HY024");
        stmt.metadataid = static_cast<SQLUINTEGER>(value);
        return SQL_SUCCESS;
      default:
        return SQL_SUCCESS;
    }
  });
}

SQLRETURN GetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLGetStmtOption: %p, Option:%d", StatementHandle, Option); },
                   [&](ExportCall&) { return GetStmtAttr(StatementHandle, Option, Value, SQL_NTS, nullptr); });
}

SQLRETURN SetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLSetStmtOption: Option:%d", Option); },
                   [&](ExportCall&) {
                     return SetStmtAttr(StatementHandle, Option, reinterpret_cast<SQLPOINTER>(Value), 0);
                   });
}

}  // namespace odbc

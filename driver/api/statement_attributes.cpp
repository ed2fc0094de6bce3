// SQLGetStmtAttr, SQLSetStmtAttr, SQLGetStmtOption and SQLSetStmtOption.
//
// The statement has one kind of cursor: static, read-only, over a result held in memory, one row
// per fetch and one set of parameters per execution. Requests outside it are refused or changed.
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "api/statement_attributes.h"

#include "api/entry_points.h"
#include "api/frame.h"

namespace {

// An attribute value at its own width: SQLULEN, a pointer, or (for the one connection attribute
// a statement answers) SQLUINTEGER.
struct TStmtAnswer {
  // Selects both the member that holds the answer and the number of bytes GetStmtAttr writes. A
  // Narrow answer sits in number and is cut to SQLUINTEGER only when stored.
  enum Kind : std::uint8_t { Number, Pointer, Narrow } kind = Number;
  SQLULEN number = 0;
  const void* pointer = nullptr;
};

TStmtAnswer Number(SQLULEN value) { return {TStmtAnswer::Number, value, nullptr}; }
TStmtAnswer Pointer(const void* value) { return {TStmtAnswer::Pointer, 0, value}; }

// Bind types are signed in the descriptor. Cast without this check, -1 would reach the application
// as the largest SQLULEN.
SQLULEN NonNegative(SQLLEN value) {
  if (value < 0) ThrowRangeCheck();
  return static_cast<SQLULEN>(value);
}

// The answer of an attribute; nullopt for one the driver does not offer.
std::optional<TStmtAnswer> StmtAttributeValue(const tDRVSTMT& stmt, SQLINTEGER attribute) {
  // Constants answer the attributes for which ApplyStatementAttribute keeps no value; the others
  // read the field it writes or the descriptors. A change to one of the two switches usually needs
  // the same change in the other.
  switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY: return Number(SQL_UNSPECIFIED);
    case SQL_ATTR_CURSOR_SCROLLABLE:
      // Derived from the cursor type, not stored, so the two attributes cannot contradict each
      // other.
      return Number(stmt.cursortype == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE);
    // Zero means no timeout; likewise zero below means no limit on rows or length.
    case SQL_ATTR_QUERY_TIMEOUT: return Number(0);
    case SQL_ATTR_MAX_ROWS: return Number(0);  // every row is returned
    case SQL_ATTR_NOSCAN: return Number(SQL_NOSCAN_OFF);  // escapes are always translated
    case SQL_ATTR_MAX_LENGTH: return Number(0);
    case SQL_ATTR_ASYNC_ENABLE: return Number(SQL_ASYNC_ENABLE_OFF);
    case SQL_ATTR_ROW_BIND_TYPE: return Number(NonNegative(stmt.ard.bindtype));
    case SQL_ATTR_CURSOR_TYPE: return Number(stmt.cursortype);
    case SQL_ATTR_CONCURRENCY: return Number(SQL_CONCUR_READ_ONLY);
    case SQL_ATTR_KEYSET_SIZE: return Number(0);
    // The ODBC 2 rowset size and SQL_ATTR_ROW_ARRAY_SIZE further down read the same field.
    case SQL_ROWSET_SIZE: return Number(stmt.ard.arraysize);
    case SQL_ATTR_SIMULATE_CURSOR: return Number(0);
    case SQL_ATTR_RETRIEVE_DATA: return Number(SQL_RD_ON);
    case SQL_ATTR_USE_BOOKMARKS: return Number(SQL_UB_OFF);
    case SQL_ATTR_ROW_NUMBER: {
      // 0 while the cursor is before the first or after the last row.
      auto row = static_cast<SQLLEN>(stmt.currentrownumber);
      return Number(row > 0 ? static_cast<SQLULEN>(row) : 0);
    }
    // Pointer answers give back the application's own address, null when none is set; what it
    // points at is not read.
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
    // Written as four bytes: a 64-bit SQLULEN would overrun an application variable of type
    // SQLUINTEGER.
    case SQL_ATTR_AUTO_IPD: return TStmtAnswer{TStmtAnswer::Narrow, SQL_FALSE, nullptr};
    case SQL_ATTR_ENABLE_AUTO_IPD: return TStmtAnswer{TStmtAnswer::Narrow, SQL_FALSE, nullptr};
    // The descriptors are members of the statement record, so these handles are valid only as long
    // as the statement itself.
    case SQL_ATTR_APP_ROW_DESC: return Pointer(&stmt.ard);
    case SQL_ATTR_APP_PARAM_DESC: return Pointer(&stmt.apd);
    case SQL_ATTR_IMP_ROW_DESC: return Pointer(&stmt.ird);
    case SQL_ATTR_IMP_PARAM_DESC: return Pointer(&stmt.ipd);
    case SQL_ATTR_METADATA_ID: return Number(stmt.metadataid);
    default: return std::nullopt;  // bookmarks, unknown attributes
  }
}

// Tells attributes that exist but are not offered (HYC00) from identifiers that are not known at
// all (HY092).
bool IsBookmarkAttribute(SQLINTEGER attribute) {
  return attribute == SQL_GET_BOOKMARK || attribute == SQL_ATTR_FETCH_BOOKMARK_PTR;
}

template <class T>
void Store(SQLPOINTER target, SQLINTEGER* length, T value) {
  // Copied bytewise because the target is an untyped application pointer that need not be aligned
  // for T. Either pointer may be null, so a caller can ask for the length alone.
  if (target) std::memcpy(target, &value, sizeof value);
  if (length) *length = sizeof value;
}

// An empty state means accepted, and callers test for just that. Refuse also carries 01S02, which
// is a warning and not an error, so a non-empty state does not prove that nothing changed.
constexpr std::string_view Accept() { return {}; }
constexpr std::string_view Refuse(std::string_view state) { return state; }

// The row array size rule: 1 is the only size; 0 is no size at all.
std::string_view RowArraySizeState(SQLULEN size) {
  // Nothing is stored in any case: 1 is accepted, 0 is an error, and 10 gives 01S02 while the size
  // stays what it was.
  if (size == 1) return Accept();
  return size == 0 ? "HY024" : "01S02";
}

}  // namespace

namespace odbc {

SQLRETURN GetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                      SQLINTEGER* StringLength) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLGetStmtAttr: %p, Attribute:%d", StatementHandle, Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    std::optional<TStmtAnswer> answer = StmtAttributeValue(*call.stmt, Attribute);
    if (!answer) return call.Post(IsBookmarkAttribute(Attribute) ? "HYC00" : "HY092");
    // Each branch calls Store with a different type, and that type sets the byte count.
    switch (answer->kind) {
      case TStmtAnswer::Number: Store(Value, StringLength, answer->number); break;
      case TStmtAnswer::Pointer: Store(Value, StringLength, answer->pointer); break;
      case TStmtAnswer::Narrow: Store(Value, StringLength, static_cast<SQLUINTEGER>(answer->number)); break;
    }
    return SQL_SUCCESS;
  });
}

}  // namespace odbc

// The state that setting a statement attribute leaves ("" when it was taken as asked).
std::string_view ApplyStatementAttribute(tDRVSTMT& stmt, SQLINTEGER Attribute, SQLPOINTER Value) {
  // ODBC passes integers in the pointer argument itself. Numeric attributes compare this converted
  // value; pointer attributes use Value as an address.
  const auto value = reinterpret_cast<SQLULEN>(Value);
  // A value the cursor model cannot take: the nearest one stays, with 01S02.
  auto only = [&](SQLULEN accepted) { return value == accepted ? Accept() : Refuse("01S02"); };
  switch (Attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY: return only(SQL_UNSPECIFIED);
    case SQL_ATTR_QUERY_TIMEOUT: return only(0);
    case SQL_ATTR_MAX_ROWS: return only(0);
    case SQL_ATTR_MAX_LENGTH: return only(0);
    case SQL_ATTR_KEYSET_SIZE: return only(0);
    case SQL_ATTR_SIMULATE_CURSOR: return only(SQL_SC_NON_UNIQUE);
    case SQL_ATTR_ROW_BIND_TYPE: return only(SQL_BIND_BY_COLUMN);
    // Two steps: a value ODBC does not define is an error, a defined one the driver lacks is a
    // warning. SQL_NOSCAN_ON gives 01S02 and escapes are still translated; 7 gives HY024.
    case SQL_ATTR_NOSCAN:
      if (value != SQL_NOSCAN_OFF && value != SQL_NOSCAN_ON) return Refuse("HY024");
      return only(SQL_NOSCAN_OFF);
    case SQL_ATTR_RETRIEVE_DATA:
      if (value != SQL_RD_ON && value != SQL_RD_OFF) return Refuse("HY024");
      return only(SQL_RD_ON);
    case SQL_ATTR_CONCURRENCY:
      // The other defined concurrencies leave the cursor read-only, with a warning.
      switch (value) {
        case SQL_CONCUR_READ_ONLY: return Accept();
        case SQL_CONCUR_LOCK:
        case SQL_CONCUR_ROWVER:
        case SQL_CONCUR_VALUES: return Refuse("01S02");
        default: return Refuse("HY024");
      }
    case SQL_ATTR_CURSOR_TYPE:
      switch (value) {
        case SQL_CURSOR_FORWARD_ONLY:
        case SQL_CURSOR_STATIC:
          stmt.cursortype = value;
          return Accept();
        case SQL_CURSOR_KEYSET_DRIVEN:
        case SQL_CURSOR_DYNAMIC:
          // The substitute is stored, so the application reads back SQL_CURSOR_STATIC after asking
          // for a dynamic cursor.
          stmt.cursortype = SQL_CURSOR_STATIC;
          return Refuse("01S02");
        default: return Refuse("HY024");
      }
    // Writes the cursor type, so it overrides an earlier SQL_ATTR_CURSOR_TYPE, and a later one
    // overrides it.
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (value == SQL_NONSCROLLABLE) stmt.cursortype = SQL_CURSOR_FORWARD_ONLY;
      else if (value == SQL_SCROLLABLE) stmt.cursortype = SQL_CURSOR_STATIC;
      else return Refuse("HY024");
      return Accept();
    case SQL_ATTR_ASYNC_ENABLE:
      // Asking for asynchronous execution is an error, not 01S02: the application must not go on
      // as if calls could return early.
      if (value == SQL_ASYNC_ENABLE_OFF) return Accept();
      return Refuse(value == SQL_ASYNC_ENABLE_ON ? "HYC00" : "HY024");
    case SQL_ATTR_ENABLE_AUTO_IPD:
      return value == SQL_FALSE ? Accept() : Refuse("HYC00");
    case SQL_ATTR_USE_BOOKMARKS:
      return value == SQL_UB_OFF ? Accept() : Refuse("HYC00");
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return Refuse("HYC00");
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
      return RowArraySizeState(value);
    case SQL_ATTR_PARAMSET_SIZE:
      // One set of parameters per execution; arrays of parameters would lose rows.
      return value == 1 ? Accept() : Refuse("HYC00");
    case SQL_ATTR_PARAM_OPERATION_PTR:
      // With one set of parameters there is nothing to skip; an operation array is not kept.
      return Value == nullptr ? Accept() : Refuse("HYC00");
    case SQL_ATTR_PARAM_BIND_TYPE:
      // One set of parameters: row-wise binding reads the same addresses as column-wise.
      if (value > static_cast<SQLULEN>(std::numeric_limits<SQLINTEGER>::max())) return Refuse("HY024");
      // The check above keeps the value within 0 to 2147483647, so the cast loses nothing and
      // NonNegative accepts it when it is read back.
      stmt.apd.bindtype = static_cast<SQLINTEGER>(value);
      return Accept();
    // From here to the rows-fetched pointer only addresses are kept. The application's memory must
    // outlive their use; null removes the pointer.
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      stmt.apd.bindoffsetptr = static_cast<SQLLEN*>(Value);
      return Accept();
    // ReportParameterSet writes element 0 of this array after an execution, unless data is still
    // awaited.
    case SQL_ATTR_PARAM_STATUS_PTR:
      stmt.ipd.arraystatusptr = static_cast<SQLUSMALLINT*>(Value);
      return Accept();
    // ReportParameterSet sets this count to 1, also for a failed execution.
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      stmt.ipd.rowsprocessedptr = static_cast<SQLULEN*>(Value);
      return Accept();
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      stmt.ard.bindoffsetptr = static_cast<SQLLEN*>(Value);
      return Accept();
    case SQL_ATTR_ROW_OPERATION_PTR:
      stmt.ard.arraystatusptr = static_cast<SQLUSMALLINT*>(Value);
      return Accept();
    case SQL_ATTR_ROW_STATUS_PTR:
      stmt.ird.arraystatusptr = static_cast<SQLUSMALLINT*>(Value);
      return Accept();
    case SQL_ATTR_ROWS_FETCHED_PTR:
      stmt.ird.rowsprocessedptr = static_cast<SQLULEN*>(Value);
      return Accept();
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC: {
      // Only the statement's own descriptors exist; nil returns to them.
      const TDesc& own = Attribute == SQL_ATTR_APP_ROW_DESC ? stmt.ard : stmt.apd;
      return Value == nullptr || Value == &own ? Accept() : Refuse("HY024");
    }
    // Implementation descriptors belong to the statement and cannot be replaced, not even by
    // themselves.
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return Refuse("HY017");
    case SQL_ATTR_METADATA_ID:
      if (value != SQL_TRUE && value != SQL_FALSE) return Refuse("HY024");
      stmt.metadataid = static_cast<SQLUINTEGER>(value);
      return Accept();
    default:
      // Read-only (SQL_ATTR_ROW_NUMBER, SQL_ATTR_AUTO_IPD) and unknown attributes.
      return Refuse("HY092");
  }
}

bool IsStatementOption(SQLINTEGER option) {
  // Relies on the ODBC 2 option codes being consecutive, 0 to 12. Asynchronous execution lies
  // inside that range and is taken out; the bookmark and row number codes follow it and can only
  // be read.
  return option >= SQL_QUERY_TIMEOUT && option <= SQL_USE_BOOKMARKS && option != SQL_ASYNC_ENABLE;
}

std::string_view SetStatementDefault(tDRVDBC& dbc, SQLINTEGER option, SQLULEN value) {
  // The value is tried on a statement of no connection first: a refused one changes nothing.
  tDRVSTMT trial;
  const std::string_view state = ApplyStatementAttribute(trial, option, reinterpret_cast<SQLPOINTER>(value));
  // 01S02 goes on: the nearest value was taken, so the option still becomes a default.
  if (!state.empty() && state != "01S02") return state;
  // Keeps one entry per option, so a repeated setting replaces the earlier one.
  std::erase_if(dbc.statementdefaults, [&](const auto& d) { return d.first == option; });
  // Keeps the value as asked, not its substitute. A dynamic cursor stays in the list as dynamic,
  // and each statement turns it into static when the default is applied.
  dbc.statementdefaults.emplace_back(option, value);
  // Held for the whole walk, so that the list does not change under it.
  std::lock_guard<std::mutex> guard(dbc.stmtlist);
  for (tDRVSTMT* stmt = dbc.firststmt; stmt; stmt = stmt->nextstmt)
    ApplyStatementAttribute(*stmt, option, reinterpret_cast<SQLPOINTER>(value));
  return state;
}

void ApplyStatementDefaults(tDRVSTMT& stmt) {
  // The returned states are dropped: an option got into the list only after a trial statement took
  // it, at worst with 01S02. The statement must already point to its connection.
  for (const auto& [option, value] : stmt.dbc->statementdefaults)
    ApplyStatementAttribute(stmt, option, reinterpret_cast<SQLPOINTER>(value));
}

namespace odbc {

SQLRETURN SetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLSetStmtAttr: %p, Attribute: %d", StatementHandle, Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    const std::string_view state = ApplyStatementAttribute(*call.stmt, Attribute, Value);
    // For 01S02 the attribute has been dealt with and Post only adds the warning.
    return state.empty() ? SQL_SUCCESS : call.Post(state);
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
                     // ApplyStatementAttribute turns the pointer back into the same integer.
                     return SetStmtAttr(StatementHandle, Option, reinterpret_cast<SQLPOINTER>(Value), 0);
                   });
}

}  // namespace odbc

// Exports whose work is not available yet: each answers SQL_ERROR with HYC00 on its handle.
// An entry leaves this file, and its id the list below, when its unit implements it.
#include "api/pending_entry_points.h"

#include <algorithm>
#include <initializer_list>

#include "api/entry_points.h"
#include "api/frame.h"

namespace {

// Must match the functions below: IsPendingEntryPoint knows only this list, so an id left here
// after its function is implemented would still be called pending.
constexpr std::initializer_list<SQLUSMALLINT> PendingFunctions = {
    SQL_API_SQLCOLUMNS,
    SQL_API_SQLFOREIGNKEYS,
    SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLPROCEDURES,
    SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS,
    SQL_API_SQLTABLES,
};

}  // namespace

bool IsPendingEntryPoint(SQLUSMALLINT functionId) {
  // A linear search is enough for eight ids; an id that is not listed, known or not, gives false.
  return std::find(PendingFunctions.begin(), PendingFunctions.end(), functionId) != PendingFunctions.end();
}

namespace odbc {

// The parameters are unnamed because none but the handle is read, so null names or odd lengths
// make no difference. An invalid statement handle gives SQL_INVALID_HANDLE instead of HYC00.
SQLRETURN Columns(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotImplementedExport(HandleKind::Stmt, StatementHandle, "SQLColumns");
}

SQLRETURN ForeignKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  // The name is used only for the trace entry line, where the handle's address follows it.
  return NotImplementedExport(HandleKind::Stmt, hstmt, "SQLForeignKeys");
}

SQLRETURN PrimaryKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotImplementedExport(HandleKind::Stmt, hstmt, "SQLPrimaryKeys");
}

SQLRETURN ProcedureColumns(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  // Not being available is reported per call, so the statement stays usable for other work.
  return NotImplementedExport(HandleKind::Stmt, hstmt, "SQLProcedureColumns");
}

SQLRETURN Procedures(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  return NotImplementedExport(HandleKind::Stmt, hstmt, "SQLProcedures");
}

SQLRETURN SpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  // The identifier type, scope and nullable arguments are not checked either; every value gets the
  // same answer.
  return NotImplementedExport(HandleKind::Stmt, StatementHandle, "SQLSpecialColumns");
}

SQLRETURN Statistics(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  return NotImplementedExport(HandleKind::Stmt, StatementHandle, "SQLStatistics");
}

SQLRETURN Tables(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  // With tracing on, this writes "SQLTables: " and the address, then the standard trailer with the
  // return code.
  return NotImplementedExport(HandleKind::Stmt, StatementHandle, "SQLTables");
}

}  // namespace odbc

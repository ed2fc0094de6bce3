// SQLGetInfo, SQLGetFunctions, SQLTransact and the cursor-name functions.
#include "api/entry_points.h"
#include "api/frame.h"
#include "sql/driver_info.h"

namespace {

// Shared by the entry points below that do nothing but answer IM001; their trace text is empty to
// match.
constexpr FrameOptions Untraced{TraceLines::None, Failure::GeneralError, true};

}  // namespace

namespace odbc {

SQLRETURN GetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                  SQLSMALLINT* StringLength) {
  return RunExport(HandleKind::Dbc, ConnectionHandle, {},
                   [&] { return TraceFormat("SQLGetInfo: %p, InfoType:%d", ConnectionHandle, InfoType); },
                   [&](ExportCall& call) {
                     // The answers read what a catalog reload on another thread replaces.
                     ConnectionLock lock(call.dbc->mutex);
                     // The lock lasts until the lambda returns, so the answer is already in the
                     // caller's buffer before a reload can go on.
                     return GetInfoValue(*call.dbc, InfoType, InfoValue, BufferLength, StringLength);
                   });
}

SQLRETURN GetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) {
  // No connection lock, unlike GetInfo: the answer is worked out from FunctionId and takes nothing
  // from the connection.
  return RunExport(HandleKind::Dbc, ConnectionHandle, {},
                   [&] { return TraceFormat("SQLGetFunctions: %p, FunctionId:%d", ConnectionHandle, FunctionId); },
                   [&](ExportCall&) { return GetSupportedFunctions(FunctionId, Supported); });
}

SQLRETURN Transact(SQLHENV EnvironmentHandle, SQLHDBC, SQLUSMALLINT) {
  // Refused whatever the connection and the operation are; both arguments are unnamed because they
  // are not read.
  return RunExport(HandleKind::Env, EnvironmentHandle, Untraced, [] { return std::string(); },
                   [](ExportCall& call) { return PostDiagnostic("IM001", *call.diag, 3); });
}

SQLRETURN GetCursorName(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
  // The name buffer and its length are left untouched, so a caller that ignores the return code
  // finds its old contents there.
  return RunExport(HandleKind::Stmt, StatementHandle, Untraced, [] { return std::string(); },
                   [](ExportCall& call) { return call.Post("IM001"); });
}

SQLRETURN SetCursorName(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT) {
  // The name is not kept.
  return RunExport(HandleKind::Stmt, StatementHandle, Untraced, [] { return std::string(); },
                   [](ExportCall& call) { return call.Post("IM001"); });
}

}  // namespace odbc

// SQLGetTypeInfo: the type catalogue rows of the connection's back end as a result set.
#include "api/entry_points.h"
#include "api/frame.h"
#include "sql/type_catalogue.h"

namespace odbc {

SQLRETURN GetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLGetTypeInfo: %p, DataType:%d", StatementHandle, DataType); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVSTMT& stmt = *call.stmt;
    ConnectionLock lock(stmt.dbc->mutex);
    SQLRETURN rc = BuildTypeInfoResult(stmt, DataType);
    stmt.executed = true;
    stmt.lastresult = rc;
    return rc;
  });
}

}  // namespace odbc

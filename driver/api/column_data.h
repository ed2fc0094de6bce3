// Reading one column of the current row, the work of SQLGetData.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct ExportCall;

// SQLGetData's work inside a call that is already resolved to its statement: a fetch fills its
// bound columns through this without a frame of their own when it writes no trace lines.
SQLRETURN ReadColumnData(ExportCall& call, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                         SQLLEN BufferLength, SQLLEN* StrLen_or_Ind);

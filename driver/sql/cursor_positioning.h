// Moving a statement's cursor over the rows held in memory.
#pragma once

#include <sql.h>

struct tDRVSTMT;

// Applies one fetch orientation and offset; SQL_NO_DATA when the cursor ends before the first
// row, after the last row or with no current row, else SQL_SUCCESS.
SQLRETURN PositionCursor(tDRVSTMT& stmt, SQLSMALLINT orientation, SQLLEN offset);
void MoveCursorForward(tDRVSTMT& stmt, SQLULEN count);
void MoveCursorBackward(tDRVSTMT& stmt, SQLULEN count);

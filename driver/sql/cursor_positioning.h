// Moving a statement's cursor over the rows held in memory.
#pragma once

#include <sql.h>

struct tDRVSTMT;

// Applies one fetch orientation and offset; SQL_NO_DATA when the cursor ends before the first
// row, after the last row or with no current row, else SQL_SUCCESS.
SQLRETURN PositionCursor(tDRVSTMT& stmt, SQLSMALLINT orientation, SQLLEN offset);
// False for an orientation the statement's cursor does not offer: a forward-only cursor only
// moves to the next row, and there are no bookmarks.
bool IsFetchOrientationAllowed(const tDRVSTMT& stmt, SQLSMALLINT orientation);
void MoveCursorForward(tDRVSTMT& stmt, SQLULEN count);
void MoveCursorBackward(tDRVSTMT& stmt, SQLULEN count);

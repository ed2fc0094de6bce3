/*
 * Moves a statement's cursor over the rows of its result set in memory. PositionCursor turns a
 * fetch orientation into a direct row or a call of MoveCursorForward or MoveCursorBackward, which
 * stop at a marker when the move leaves the rows. The position lives in the statement: currentrow
 * counts from 0 and is negative for a marker, while currentrownumber counts from 1.
 */
#include "sql/cursor_positioning.h"

#include "core/handles.h"
#include "server/result_set.h"

#include <stdexcept>

namespace {

SQLLEN Rows(const tDRVSTMT& stmt) { return stmt.resultset ? static_cast<SQLLEN>(stmt.resultset->RowCount()) : 0; }

void SetRow(tDRVSTMT& stmt, SQLLEN index) {
  stmt.currentrow = index;
  stmt.currentrownumber = static_cast<SQLULEN>(index + 1);
}

// Both fields take the marker itself, without the step of one that SetRow adds.
void SetMarker(tDRVSTMT& stmt, SQLLEN marker) {
  stmt.currentrow = marker;
  stmt.currentrownumber = static_cast<SQLULEN>(marker);
}

// The row count times the rowset size, refused when it does not fit.
SQLULEN Times(SQLULEN a, SQLULEN b) {
  SQLULEN r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Integer overflow");
  return r;
}

}  // namespace

bool IsFetchOrientationAllowed(const tDRVSTMT& stmt, SQLSMALLINT orientation) {
  switch (orientation) {
    case SQL_FETCH_NEXT: return true;
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
    case SQL_FETCH_PRIOR:
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_RELATIVE: return stmt.cursortype != SQL_CURSOR_FORWARD_ONLY;
    default: return false;
  }
}

void MoveCursorForward(tDRVSTMT& stmt, SQLULEN count) {
  const SQLLEN rows = Rows(stmt);
  if (stmt.currentrow == RowNone) {
    SetMarker(stmt, RowAfterLast);
    return;
  }
  if (stmt.currentrow == RowAfterLast || count == 0) return;
  // Before the first row counts as row -1, so a move by 1 lands on row 0.
  SQLLEN from = stmt.currentrow == RowBeforeFirst ? -1 : stmt.currentrow;
  // With 10 rows and the cursor on row 7, a count of 2 reaches row 9, the last, and 3 leaves the
  // result.
  if (count >= static_cast<SQLULEN>(rows - from)) {
    SetMarker(stmt, RowAfterLast);
    return;
  }
  SetRow(stmt, from + static_cast<SQLLEN>(count));
}

void MoveCursorBackward(tDRVSTMT& stmt, SQLULEN count) {
  const SQLLEN rows = Rows(stmt);
  if (stmt.currentrow == RowNone) {
    SetMarker(stmt, RowBeforeFirst);
    return;
  }
  if (stmt.currentrow == RowBeforeFirst || count == 0) return;
  // After the last row counts as one past the end, so a move back by 1 lands on the last row.
  SQLLEN from = stmt.currentrow == RowAfterLast ? rows : stmt.currentrow;
  // From row 3, a count of 3 still reaches row 0; 4 goes before the first.
  if (count > static_cast<SQLULEN>(from)) {
    SetMarker(stmt, RowBeforeFirst);
    return;
  }
  SetRow(stmt, from - static_cast<SQLLEN>(count));
}

SQLRETURN PositionCursor(tDRVSTMT& stmt, SQLSMALLINT orientation, SQLLEN offset) {
  // An array size of 0 counts as one row.
  const SQLULEN r = stmt.ard.arraysize ? stmt.ard.arraysize : 1;
  const SQLLEN rows = Rows(stmt);
  switch (orientation) {
    case SQL_FETCH_NEXT:
      MoveCursorForward(stmt, r);
      break;
    case SQL_FETCH_FIRST:
      if (rows > 0) SetRow(stmt, 0);
      break;
    case SQL_FETCH_LAST:
      if (rows > 0) SetRow(stmt, rows - 1);
      break;
    case SQL_FETCH_PRIOR:
      MoveCursorBackward(stmt, r);
      break;
    case SQL_FETCH_ABSOLUTE:
      if (offset > 0) {
        if (stmt.currentrow >= 0 && stmt.currentrow == offset - 1) break;
        if (rows == 0) {
          SetMarker(stmt, RowAfterLast);
          break;
        }
        SetRow(stmt, 0);
        MoveCursorForward(stmt, Times(static_cast<SQLULEN>(offset - 1), r));
      } else if (offset < 0) {
        // Counted from the end of the result.
        SQLULEN back = Times(static_cast<SQLULEN>(-(offset + 1)), r) + 1;
        if (rows == 0) SetMarker(stmt, RowBeforeFirst);
        else if (back > static_cast<SQLULEN>(rows)) SetMarker(stmt, RowBeforeFirst);
        else SetRow(stmt, rows - static_cast<SQLLEN>(back));
      } else {
        SetMarker(stmt, RowBeforeFirst);
      }
      break;
    case SQL_FETCH_RELATIVE:
      if (offset > 0) MoveCursorForward(stmt, Times(static_cast<SQLULEN>(offset), r));
      else if (offset < 0) MoveCursorBackward(stmt, Times(static_cast<SQLULEN>(-offset), r));
      else MoveCursorBackward(stmt, 0);
      break;
    default:
      break;
  }
  // The markers are negative, so the sign alone tells a real row from none.
  return stmt.currentrow >= 0 ? SQL_SUCCESS : SQL_NO_DATA;
}

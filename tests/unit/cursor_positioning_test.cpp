#include "sql/cursor_positioning.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/handles.h"
#include "server/result_set.h"

namespace {

struct Move {
  SQLSMALLINT orientation;
  SQLLEN offset;
  SQLLEN row;  // expected row number afterwards: 1-based, -2 before the first, -1 after the last
  SQLRETURN rc;
};

struct Sequence {
  const char* name;
  int rows;
  std::vector<Move> moves;
};

class CursorMoves : public ::testing::TestWithParam<Sequence> {};

TEST_P(CursorMoves, FollowTheRows) {
  tDRVSTMT stmt;
  stmt.ard.arraysize = 1;
  NewResultSet(stmt);
  DefineResultColumn(stmt, "c", "int", "");
  for (int i = 0; i < GetParam().rows; ++i) AddRowInteger(stmt, AppendResultRow(stmt), i);
  int step = 0;
  for (const Move& m : GetParam().moves) {
    ++step;
    EXPECT_EQ(PositionCursor(stmt, m.orientation, m.offset), m.rc) << "move " << step;
    EXPECT_EQ(static_cast<SQLLEN>(stmt.currentrownumber), m.row) << "move " << step;
    if (m.row > 0) {
      EXPECT_EQ(stmt.currentrow, m.row - 1) << "move " << step;
    }
  }
  ClearResultSet(stmt);
}

constexpr SQLSMALLINT Next = SQL_FETCH_NEXT, First = SQL_FETCH_FIRST, Last = SQL_FETCH_LAST, Prior = SQL_FETCH_PRIOR,
                      Absolute = SQL_FETCH_ABSOLUTE, Relative = SQL_FETCH_RELATIVE;

INSTANTIATE_TEST_SUITE_P(
    Sequences, CursorMoves,
    ::testing::Values(
        Sequence{"ForwardOffTheEnd", 3,
                 {{Next, 0, 1, 0}, {Next, 0, 2, 0}, {Next, 0, 3, 0}, {Next, 0, -1, 100}, {Next, 0, -1, 100}}},
        Sequence{"BackwardOffTheStart", 3,
                 {{Last, 0, 3, 0}, {Next, 0, -1, 100}, {Prior, 0, 3, 0}, {Prior, 0, 2, 0}, {First, 0, 1, 0},
                  {Prior, 0, -2, 100}, {Next, 0, 1, 0}}},
        Sequence{"Absolute", 3,
                 {{Absolute, 2, 2, 0}, {Absolute, 2, 2, 0}, {Absolute, 5, -1, 100}, {Absolute, -1, 3, 0},
                  {Absolute, -3, 1, 0}, {Absolute, -4, -2, 100}, {Absolute, 0, -2, 100}}},
        Sequence{"Relative", 3,
                 {{First, 0, 1, 0}, {Relative, 1, 2, 0}, {Relative, -1, 1, 0}, {Relative, 0, 1, 0},
                  {Relative, -5, -2, 100}, {Relative, 2, 2, 0}}},
        Sequence{"OtherOrientationsStay", 3, {{Next, 0, 1, 0}, {SQL_FETCH_BOOKMARK, 0, 1, 0}, {0, 0, 1, 0}}},
        Sequence{"NoRows", 0,
                 {{First, 0, 0, 100}, {Last, 0, 0, 100}, {Next, 0, -1, 100}, {Prior, 0, -2, 100}}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(CursorKinds, ForwardOnlyMovesOnlyToTheNextRow) {
  tDRVSTMT stmt;
  const SQLSMALLINT scrolling[] = {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE,
                                   SQL_FETCH_RELATIVE};
  EXPECT_TRUE(IsFetchOrientationAllowed(stmt, SQL_FETCH_NEXT));
  for (SQLSMALLINT o : scrolling) EXPECT_TRUE(IsFetchOrientationAllowed(stmt, o)) << o;
  stmt.cursortype = SQL_CURSOR_FORWARD_ONLY;
  EXPECT_TRUE(IsFetchOrientationAllowed(stmt, SQL_FETCH_NEXT));
  for (SQLSMALLINT o : scrolling) EXPECT_FALSE(IsFetchOrientationAllowed(stmt, o)) << o;
  // No bookmarks, and nothing unknown, for either kind.
  for (SQLULEN kind : {SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY}) {
    stmt.cursortype = kind;
    EXPECT_FALSE(IsFetchOrientationAllowed(stmt, SQL_FETCH_BOOKMARK));
    EXPECT_FALSE(IsFetchOrientationAllowed(stmt, 99));
  }
}

}  // namespace

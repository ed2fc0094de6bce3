// A connection through the Driver Manager to the local stack's data source, with one statement;
// the test is skipped where no stack runs.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include "dm_connection.h"
#include "stack_dm_fixture.h"

class StackConnectionTest : public StackDmTest {
 protected:
  void SetUp() override {
    StackDmTest::SetUp();
    if (Stopped()) return;
    ASSERT_TRUE(OpenStackConnection(dbc, stmt));
  }
  void TearDown() override {
    FreeConnectionHandles(dbc, stmt);
    StackDmTest::TearDown();
  }

  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

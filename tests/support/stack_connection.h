// A connection through the Driver Manager to the local stack's data source, with one statement;
// the test is skipped where no stack runs.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include <optional>
#include <string>

#include "dm_connection.h"
#include "stack_env.h"

class StackConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ASSERT_TRUE(DriverConnect(env, dbc, env_->ConnectionString()));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    FreeConnectionHandles(dbc, stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

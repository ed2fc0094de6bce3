// A test through the Driver Manager on the local stack: skipped where no stack runs, with the
// stack's settings and an ODBC 3 environment, and connections by this driver or by the MariaDB
// connector on the stack's database.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>

#include <optional>
#include <string>
#include <utility>

#include "dm_connection.h"
#include "stack_env.h"

class StackDmTest : public ::testing::Test {
 protected:
  // A fixture that does more in SetUp calls this first and returns where Stopped().
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
  }
  void TearDown() override {
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }
  static bool Stopped() { return IsSkipped() || HasFatalFailure(); }

  // A connection to the stack's data source, the connection string ending with extra.
  ::testing::AssertionResult OpenStackConnection(SQLHDBC& dbc, SQLHSTMT& stmt, const std::string& extra = "") {
    return OpenConnection(env, dbc, stmt, env_->ConnectionString(extra));
  }
  ::testing::AssertionResult OpenStackConnection(DmConnection& c, const std::string& extra = "") {
    return OpenStackConnection(c.dbc, c.stmt, extra);
  }
  // c connected by the MariaDB connector to the stack's database.
  ::testing::AssertionResult OpenMariaDbConnector(DmConnection& c, const std::string& extra = "") {
    return OpenConnection(env, c, env_->MariaDbConnectionString(extra));
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
};

// A StackDmTest with two connections opened at SetUp: ours, to the stack's data source (the
// connection string ending with the extra given), and maria, by the MariaDB connector.
class StackBesideMariaDbTest : public StackDmTest {
 protected:
  explicit StackBesideMariaDbTest(std::string oursExtra = "") : oursExtra_(std::move(oursExtra)) {}
  void SetUp() override {
    StackDmTest::SetUp();
    if (Stopped()) return;
    ASSERT_TRUE(OpenStackConnection(ours, oursExtra_));
    ASSERT_TRUE(OpenMariaDbConnector(maria));
  }
  void TearDown() override {
    FreeConnectionHandles(ours);
    FreeConnectionHandles(maria);
    StackDmTest::TearDown();
  }

  NamedDmConnection ours{"ours"};
  NamedDmConnection maria{"MariaDB"};

 private:
  std::string oursExtra_;
};

// Grouped INSERTs that fail when a statement is freed or the connection closed, through unixODBC's
// Driver Manager against the local stack.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// Runs one statement given as text. The test below uses it to queue pairs of INSERTs with the same
// key, which are accepted at once and fail only when the group is sent. It then provokes the
// sending by SQLFreeHandle, SQLFreeStmt and SQLDisconnect in turn and checks how each reports the
// failure. The order matters, as each step starts from the empty group the previous one left.
SQLRETURN Exec(SQLHSTMT stmt, std::string sql) {
  return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
}

TEST(InsertGroupThroughDriverManager, AFailedGroupIsReportedByTheFreeAndTheDisconnectThatSendIt) {
  std::optional<StackEnv> stack = StackEnv::Load();
  if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // With a group size of 64, two INSERTs do not fill a group, so they wait until something else
  // sends them.
  std::string in = stack->ConnectionString(";USEINSGROUP=YES;INSGROUPSIZE=64");
  // Used twice: SQLDisconnect leaves the connection handle allocated, and the same handle connects
  // again for the clean-up.
  auto connect = [&] {
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  };
  connect();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  Exec(stmt, "DROP TABLE IF EXISTS zv_group_dm");
  ASSERT_EQ(Exec(stmt, "CREATE TABLE zv_group_dm (id INT PRIMARY KEY)"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;

  // Freeing the statement sends the group; its failure keeps the handle, which tells why (the
  // Driver Manager passes the text on for SQLFreeStmt only).
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (1)"), SQL_SUCCESS);
  // The repeated key still gives SQL_SUCCESS, because the row is only queued and the server has
  // not seen it yet.
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_ERROR);
  // The failed free left the handle usable. New keys tell the groups apart: the text below has to
  // name entry 3, so the group with key 1 is not sent again.
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.state, "42000");
  EXPECT_NE(d.message.find("Duplicate entry '3'"), std::string::npos) << d.message;
  // The failed group is gone and nothing is waiting, so this time the handle is freed.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  // Disconnecting sends the group as well and warns of its failure.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (2)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (2)"), SQL_SUCCESS);
  // A failed group does not stop the disconnect; it comes back as a warning with state 01000 on
  // the connection. The statement handle goes with the connection, which is why a new one is
  // allocated below.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS_WITH_INFO);
  d = FirstDiag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "01000");
  EXPECT_NE(d.message.find("Duplicate"), std::string::npos) << d.message;

  connect();
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "DROP TABLE zv_group_dm"), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

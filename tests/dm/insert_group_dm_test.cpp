// Grouped INSERTs through unixODBC's Driver Manager, against the local stack and against the
// loopback fake server playing a script that goes away: where they are sent, and that a failure
// to send them is never lost.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

// Driver Manager programs link nothing of the driver, so the loopback server is built in here.
#include "fake_server.cpp"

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
  std::string in = stack->ConnectionString(";USEINSGROUP=YES;INSGROUPSIZE=64");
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

  // Freeing the statement sends the group; its failure keeps the handle, and tells why where the
  // Driver Manager looks: on the connection after SQLFreeHandle, on the statement after SQLFreeStmt.
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "23000");
  EXPECT_NE(d.message.find("The pending INSERT statements failed: Error 1062 (23000): Duplicate entry '1'"),
            std::string::npos)
      << d.message;
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_ERROR);
  d = FirstDiag(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.state, "23000");
  EXPECT_NE(d.message.find("Duplicate entry '3'"), std::string::npos) << d.message;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  // Disconnecting sends the group as well and warns of its failure.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (2)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_dm VALUES (2)"), SQL_SUCCESS);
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

// SQLEndTran(SQL_COMMIT) sends the group, so that other sessions see the rows, and reports its
// failure; SQL_ROLLBACK drops the rows unsent; the environment's commit reaches every connection.
TEST(InsertGroupThroughDriverManager, ACommitSendsTheRowsAndARollbackDropsThem) {
  std::optional<StackEnv> stack = StackEnv::Load();
  if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
  SQLHENV env = NewOdbcEnvironment();
  ASSERT_NE(env, nullptr);
  SQLHDBC grouping = SQL_NULL_HDBC, reader = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT, look = SQL_NULL_HSTMT;
  ASSERT_TRUE(DriverConnect(env, grouping, stack->ConnectionString(";USEINSGROUP=YES;INSGROUPSIZE=64")));
  ASSERT_TRUE(DriverConnect(env, reader, stack->ConnectionString()));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, grouping, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, reader, &look), SQL_SUCCESS);
  Exec(look, "DROP TABLE IF EXISTS zv_group_commit");
  ASSERT_EQ(Exec(look, "CREATE TABLE zv_group_commit (id INT PRIMARY KEY)"), SQL_SUCCESS);
  auto rows = [&]() -> std::string {
    SQLFreeStmt(look, SQL_CLOSE);
    if (Exec(look, "SELECT COUNT(*) FROM zv_group_commit") != SQL_SUCCESS || !SQL_SUCCEEDED(SQLFetch(look)))
      return "?";
    char count[32] = {0};
    SQLGetData(look, 1, SQL_C_CHAR, count, sizeof count, nullptr);
    SQLFreeStmt(look, SQL_CLOSE);
    return count;
  };
  const struct {
    const char* name;
    SQLSMALLINT handletype, completion;
    std::vector<int> ids;
    SQLRETURN rc;
    std::string rows;  // in the table afterwards
  } cases[] = {
      {"commit", SQL_HANDLE_DBC, SQL_COMMIT, {1, 2}, SQL_SUCCESS, "2"},
      {"commit of a duplicate", SQL_HANDLE_DBC, SQL_COMMIT, {3, 1}, SQL_ERROR, "2"},
      {"rollback", SQL_HANDLE_DBC, SQL_ROLLBACK, {4, 5}, SQL_SUCCESS, "2"},
      {"commit of the environment", SQL_HANDLE_ENV, SQL_COMMIT, {6}, SQL_SUCCESS, "3"},
      {"rollback of the environment", SQL_HANDLE_ENV, SQL_ROLLBACK, {7}, SQL_SUCCESS, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = rows();
    for (int id : c.ids)
      EXPECT_EQ(Exec(stmt, "INSERT INTO zv_group_commit VALUES (" + std::to_string(id) + ")"), SQL_SUCCESS);
    EXPECT_EQ(rows(), before);  // grouped, not sent yet
    EXPECT_EQ(SQLEndTran(c.handletype, c.handletype == SQL_HANDLE_ENV ? env : grouping, c.completion), c.rc);
    if (c.rc == SQL_ERROR) {
      Diag d = FirstDiag(SQL_HANDLE_DBC, grouping);
      EXPECT_EQ(d.state, "23000");
      EXPECT_NE(d.message.find("Duplicate entry '1'"), std::string::npos) << d.message;
    }
    EXPECT_EQ(rows(), c.rows);
  }
  // Nothing is left for the disconnect to send.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLDisconnect(grouping), SQL_SUCCESS);
  EXPECT_EQ(rows(), "3");
  Exec(look, "DROP TABLE zv_group_commit");
  FreeConnectionHandles(reader, look);
  SQLFreeHandle(SQL_HANDLE_DBC, grouping);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

const std::string FakeConnectReply =
    R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"}],)"
    R"("DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"t","COLUMNS":[{"Field":"c","Type":"int"}]}]}]})";

// With the script gone, SQLDisconnect keeps a connection whose grouped rows cannot be sent and
// says so with 25000; SQLFreeHandle of a statement fails with a diagnostic the application can
// read; after a rollback the connection closes.
TEST(InsertGroupThroughDriverManager, RowsThatCannotBeSentKeepTheConnectionOpen) {
  FakeServer server;
  server.Enqueue(FakeReply::Text(FakeConnectReply));
  SQLHENV env = NewOdbcEnvironment();
  ASSERT_NE(env, nullptr);
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(DriverConnect(env, dbc, "DRIVER={ZELVARIN};SERVER=" + server.Url("/index.php") +
                                          ";UID=me;PWD=pw;DATABASE=shop;USEINSGROUP=YES"));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO t VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(Exec(stmt, "INSERT INTO t VALUES (2)"), SQL_SUCCESS);
  server.Stop();

  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "08S01");
  EXPECT_NE(d.message.find("The pending INSERT statements failed: Error connecting to"), std::string::npos)
      << d.message;
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  d = FirstDiag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "25000");
  EXPECT_NE(d.message.find("could not be sent"), std::string::npos) << d.message;
  // Still connected: the Driver Manager lets the statement run and refuses to free the connection.
  EXPECT_EQ(Exec(stmt, "INSERT INTO t VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc).state, "08S01");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  EXPECT_EQ(server.RequestCount(), 1u);  // the connect: no row ever reached a script
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

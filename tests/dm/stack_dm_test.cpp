// Statements through unixODBC's Driver Manager against the local stack (the real script on MariaDB).
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_connection.h"
#include "stack_env.h"

namespace {

// Runs definitions, writes, queries and a prepared statement against the real server and checks
// row counts, column counts and diagnostics. The base fixture supplies the connected statement
// handle, and the small helpers here work on that one handle. Since it is reused, a test calls
// Close between statements, and it reads counts or diagnostics before the next call replaces them.
class StackThroughDriverManager : public StackConnectionTest {
 protected:
  SQLRETURN Run(std::string sql) { return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  SQLLEN Rows() {
    // No real count is -7, so a call that reports success without writing its output is noticed.
    SQLLEN n = -7;
    EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    return n;
  }
  SQLSMALLINT Columns() {
    SQLSMALLINT n = -7;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    return n;
  }
  void Close() { SQLFreeStmt(stmt, SQL_CLOSE); }

};

TEST_F(StackThroughDriverManager, DefinitionsWritesAndReads) {
  // The result is ignored, as the table is normally absent and the statement only clears up after
  // an interrupted run.
  Run("DROP TABLE IF EXISTS zv_dm");
  Close();
  ASSERT_EQ(Run("CREATE TABLE zv_dm (id INT PRIMARY KEY, name VARCHAR(10))"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  Close();
  ASSERT_EQ(Run("INSERT INTO zv_dm VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d')"), SQL_SUCCESS);
  EXPECT_EQ(Rows(), 4);
  // A statement without a result set reports zero columns, and its row count is the number of rows
  // affected.
  EXPECT_EQ(Columns(), 0);
  Close();
  ASSERT_EQ(Run("UPDATE zv_dm SET name='x' WHERE id<3"), SQL_SUCCESS);
  // id<3 matches ids 1 and 2.
  EXPECT_EQ(Rows(), 2);
  Close();
  // The new table is in the reloaded catalog, so the SELECT is sent; its rows arrive.
  ASSERT_EQ(Run("SELECT id, name FROM zv_dm WHERE id > 1"), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  EXPECT_EQ(Columns(), 2);
  // For a SELECT the count is the number of rows in the result, known before any fetch: ids 2, 3
  // and 4.
  EXPECT_EQ(Rows(), 3);
  Close();
  ASSERT_EQ(Run("DELETE FROM zv_dm"), SQL_SUCCESS);
  EXPECT_EQ(Rows(), 4);
  Close();
  ASSERT_EQ(Run("DROP TABLE zv_dm"), SQL_SUCCESS);
  Close();
  // Once the table is dropped, the same handle must report 42S02, table not found, and not answer
  // from what it knew before.
  EXPECT_EQ(Run("SELECT * FROM zv_dm"), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt).state, "42S02");
}

TEST_F(StackThroughDriverManager, ServerErrorsCarryTheServerText) {
  EXPECT_EQ(Run("SELEC id FORM customers"), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.state, "42000");
  EXPECT_NE(d.message.find("SQL syntax"), std::string::npos) << d.message;
}

TEST_F(StackThroughDriverManager, PreparedStatementsAreDescribedBeforeExecution) {
  std::string sql = "SELECT id, name, city FROM customers";
  ASSERT_EQ(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  // Asked between SQLPrepare and SQLExecute, so the three columns have to be known without the
  // statement having been executed by the application.
  EXPECT_EQ(Columns(), 3);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  // Needs a customers table with at least one row in the stack's database; the exact number does
  // not matter.
  EXPECT_GT(Rows(), 0);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

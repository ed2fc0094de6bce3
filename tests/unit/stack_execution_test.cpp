// Statements through the driver's entry points against the local stack (the real script on MariaDB).
#include <gtest/gtest.h>

#include <string>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "stack_env.h"

namespace {

// Runs SQL through the driver against a live database and checks return codes, row counts, cells,
// diagnostics and the cached catalog. SetUp connects and allocates one statement handle, and Run,
// Rows and S all work on it, so a count or diagnostic belongs to the latest call. Two of the tests
// create and drop tables of their own, while the describe test reads an existing customers table.
// Without a stack environment the tests are skipped.
class StackExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    env = StackEnv::Load();
    if (!env) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    std::string in = env->ConnectionString();
    SQLRETURN rc = odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT);
    ASSERT_EQ(rc, SQL_SUCCESS) << h.Dbc().diag.detail;
    stmt = h.NewStatement();
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped SetUp too; env is empty then and there is no connection
    // to close.
    if (env) odbc::Disconnect(h.dbc);
  }
  // Taken by value because the entry point wants a mutable SQLCHAR buffer; SQL_NTS relies on the
  // terminator that data() provides.
  SQLRETURN Run(std::string sql) {
    return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  SQLLEN Rows() {
    // Starts at an impossible count, so a RowCount that succeeds without writing is noticed.
    SQLLEN n = -7;
    EXPECT_EQ(odbc::RowCount(stmt, &n), SQL_SUCCESS);
    return n;
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  std::optional<StackEnv> env;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

TEST_F(StackExecution, WritesReportTheirRowCountsAndDdlReloadsTheCatalog) {
  // Clears a table left by an aborted run; the result does not matter.
  Run("DROP TABLE IF EXISTS zv_exec_rows");
  // Before the table exists the driver refuses a SELECT on it without asking the server.
  EXPECT_EQ(Run("SELECT * FROM zv_exec_rows"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "42S02");
  ASSERT_EQ(Run("CREATE TABLE zv_exec_rows (id INT PRIMARY KEY, name VARCHAR(20), note TEXT)"), SQL_SUCCESS)
      << S().diag.detail;
  EXPECT_FALSE(FindTablesByName(h.Dbc().serverinfo, "zv_exec_rows").empty());
  ASSERT_EQ(Run("INSERT INTO zv_exec_rows VALUES (1,'a',NULL),(2,'b','x'),(3,'c','timeout')"), SQL_SUCCESS)
      << S().diag.detail;
  EXPECT_EQ(Rows(), 3);
  ASSERT_EQ(Run("UPDATE zv_exec_rows SET name='z' WHERE id>1"), SQL_SUCCESS);
  EXPECT_EQ(Rows(), 2);
  // ORDER BY fixes the row order that the indexed checks below depend on.
  ASSERT_EQ(Run("SELECT id, name, note FROM zv_exec_rows ORDER BY id;"), SQL_SUCCESS) << S().diag.detail;
  ASSERT_NE(S().resultset, nullptr);
  const TResultSet& r = *S().resultset;
  ASSERT_EQ(r.ColumnCount(), 3u);
  ASSERT_EQ(r.RowCount(), 3u);
  EXPECT_EQ(r.fields[1].name, "name");
  EXPECT_EQ(r.fields[1].type, "varchar(20)");
  EXPECT_EQ(r.Value(0, 0), "1");
  EXPECT_FALSE(r.Value(0, 2).has_value());
  EXPECT_EQ(r.Value(2, 1), "z");
  EXPECT_EQ(r.Value(2, 2), "timeout");  // data that reads "timeout" is data, not a lost session
  EXPECT_EQ(Rows(), 3);
  ASSERT_EQ(Run("DELETE FROM zv_exec_rows WHERE id=1"), SQL_SUCCESS);
  EXPECT_EQ(Rows(), 1);
  ASSERT_EQ(Run("DROP TABLE zv_exec_rows"), SQL_SUCCESS);
  EXPECT_TRUE(FindTablesByName(h.Dbc().serverinfo, "zv_exec_rows").empty());
}

TEST_F(StackExecution, ServerErrorsAre42000WithTheServerText) {
  EXPECT_EQ(Run("SELEC nonsense"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "42000");
  EXPECT_NE(S().diag.detail.find("SQL syntax"), std::string::npos) << S().diag.detail;
}

// A prepared statement runs again at every SQLExecute.
TEST_F(StackExecution, EveryExecuteSendsTheStatementAgain) {
  Run("DROP TABLE IF EXISTS zv_exec_again");
  // The generated key lets the same INSERT text run three times without a duplicate.
  ASSERT_EQ(Run("CREATE TABLE zv_exec_again (id INT AUTO_INCREMENT PRIMARY KEY, v INT)"), SQL_SUCCESS);
  std::string insert = "INSERT INTO zv_exec_again (v) VALUES (7)";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(odbc::Execute(stmt), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Run("SELECT COUNT(*) FROM zv_exec_again"), SQL_SUCCESS);
  EXPECT_EQ(S().resultset->Value(0, 0), "3");
  Run("DROP TABLE zv_exec_again");
}

TEST_F(StackExecution, NumResultColsDescribesAPreparedSelect) {
  std::string sql = "SELECT id, name FROM customers WHERE id > 0";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT n = -1;
  ASSERT_EQ(odbc::NumResultCols(stmt, &n), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(n, 2);
  // Describing leaves no rows behind; only the Execute below fetches them, and it needs at least
  // one customer with a positive id.
  EXPECT_EQ(S().rowcount, 0);
  ASSERT_EQ(odbc::Execute(stmt), SQL_SUCCESS);
  EXPECT_GT(S().rowcount, 0);
}

}  // namespace

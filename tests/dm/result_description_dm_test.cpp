// What a result tells about itself, through unixODBC's Driver Manager on the local stack beside the
// MariaDB connector: the row number of the cursor, the row count of every statement that returns
// rows, and the SQL types of typed literals and casts.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

struct Link {
  const char* name;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

class ResultDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ASSERT_TRUE(DriverConnect(env, ours.dbc, env_->ConnectionString()));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, ours.dbc, &ours.stmt), SQL_SUCCESS);
    std::string in = "DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*env_)["ZELVARIN_DB_PORT"] +
                     ";UID=" + (*env_)["ZELVARIN_DB_USER"] + ";PWD=" + (*env_)["ZELVARIN_DB_PASSWORD"] +
                     ";DATABASE=" + (*env_)["ZELVARIN_DB_NAME"];
    ASSERT_TRUE(DriverConnect(env, maria.dbc, in));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, maria.dbc, &maria.stmt), SQL_SUCCESS);
    suffix = std::to_string(getpid());
  }
  void TearDown() override {
    if (ours.stmt) {
      Run(ours, "DROP TABLE IF EXISTS zv_rd_" + suffix);
      Run(ours, "DROP PROCEDURE IF EXISTS zv_rdp_" + suffix);
    }
    FreeConnectionHandles(ours.dbc, ours.stmt);
    FreeConnectionHandles(maria.dbc, maria.stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  static SQLRETURN Run(Link& l, std::string sql) {
    SQLFreeStmt(l.stmt, SQL_CLOSE);
    return SQLExecDirect(l.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  static std::string Message(Link& l) { return FirstDiag(SQL_HANDLE_STMT, l.stmt).message; }
  // SQL_ATTR_ROW_NUMBER; 12345 when it cannot be read.
  static SQLULEN RowNumber(Link& l, SQLRETURN& rc) {
    SQLULEN row = 12345;
    rc = SQLGetStmtAttr(l.stmt, SQL_ATTR_ROW_NUMBER, &row, sizeof row, nullptr);
    return row;
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
  Link ours{"ours"};
  Link maria{"MariaDB"};
  std::string suffix;
};

// The row number follows the cursor; past the end it is never a row's number. (unixODBC answers
// 24000 itself once a fetch said SQL_NO_DATA, for every driver; the driver's own answer is 0.)
TEST_F(ResultDescription, RowNumberFollowsTheCursorAndIsNoRowPastTheEnd) {
  SQLRETURN rc = SQL_SUCCESS;
  ASSERT_EQ(Run(ours, "SELECT 1 UNION ALL SELECT 2"), SQL_SUCCESS) << Message(ours);
  ASSERT_EQ(SQLFetch(ours.stmt), SQL_SUCCESS);
  EXPECT_EQ(RowNumber(ours, rc), 1u);
  ASSERT_EQ(SQLFetch(ours.stmt), SQL_SUCCESS);
  EXPECT_EQ(RowNumber(ours, rc), 2u);
  for (Link* l : {&ours, &maria}) {
    ASSERT_EQ(Run(*l, "SELECT 1 UNION ALL SELECT 2"), SQL_SUCCESS) << Message(*l);
    while (SQLFetch(l->stmt) == SQL_SUCCESS) {
    }
    const SQLULEN row = RowNumber(*l, rc);
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(row, 0u) << l->name;
    } else {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, l->stmt).state, "24000") << l->name;
    }
  }
}

// SHOW, EXPLAIN, DESCRIBE and a CALL that returns rows count their rows as a SELECT does.
TEST_F(ResultDescription, EveryStatementThatReturnsRowsCountsThem) {
  const std::string table = "zv_rd_" + suffix;
  const std::string proc = "zv_rdp_" + suffix;
  ASSERT_EQ(Run(ours, "CREATE TABLE " + table + " (a INT, b INT, c INT)"), SQL_SUCCESS) << Message(ours);
  ASSERT_EQ(Run(ours, "INSERT INTO " + table + " VALUES (1, 1, 1), (2, 2, 2)"), SQL_SUCCESS);
  ASSERT_EQ(Run(ours, "CREATE PROCEDURE " + proc + "() SELECT a FROM " + table), SQL_SUCCESS) << Message(ours);
  const struct {
    std::string sql;
    SQLLEN rows;
  } cases[] = {
      {"SELECT a FROM " + table, 2},
      {"SHOW COLUMNS FROM " + table, 3},
      {"DESCRIBE " + table, 3},
      {"DESC " + table, 3},
      {"EXPLAIN SELECT a FROM " + table, 1},
      {"CALL " + proc + "()", 2},
      {"{call " + proc + "()}", 2},
  };
  for (const auto& c : cases) {
    for (Link* l : {&ours, &maria}) {
      ASSERT_EQ(Run(*l, c.sql), SQL_SUCCESS) << c.sql << " " << l->name << ": " << Message(*l);
      SQLLEN rows = -7;
      ASSERT_EQ(SQLRowCount(l->stmt, &rows), SQL_SUCCESS);
      EXPECT_EQ(rows, c.rows) << c.sql << " " << l->name;
      SQLFreeStmt(l->stmt, SQL_CLOSE);
    }
  }
  // A statement that changes rows still counts the rows it changed.
  ASSERT_EQ(Run(ours, "UPDATE " + table + " SET b = 5"), SQL_SUCCESS);
  SQLLEN rows = -7;
  ASSERT_EQ(SQLRowCount(ours.stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);
}

// Typed literals and casts are described with their own SQL type, as the connector describes them.
TEST_F(ResultDescription, TypedLiteralsAndCastsKeepTheirType) {
  const struct {
    const char* sql;
    SQLSMALLINT type;
  } cases[] = {
      {"SELECT {d '2024-01-02'}", SQL_TYPE_DATE},
      {"SELECT {t '10:11:12'}", SQL_TYPE_TIME},
      {"SELECT {ts '2024-01-02 10:11:12'}", SQL_TYPE_TIMESTAMP},
      {"SELECT DATE '2024-01-02'", SQL_TYPE_DATE},
      {"SELECT CAST('2024-01-02' AS DATE)", SQL_TYPE_DATE},
      {"SELECT CAST('10:11:12' AS TIME)", SQL_TYPE_TIME},
      {"SELECT CAST('2024-01-02 10:11:12' AS DATETIME)", SQL_TYPE_TIMESTAMP},
      {"SELECT CAST('1.5' AS DECIMAL(10,2))", SQL_DECIMAL},
      // The server sizes the integer of a cast by its value.
      {"SELECT CAST('7' AS SIGNED)", 0},
      {"SELECT CAST('7' AS UNSIGNED)", 0},
      {"SELECT CAST(12345678901 AS SIGNED)", SQL_BIGINT},
      {"SELECT CAST(1 AS CHAR)", SQL_VARCHAR},
      {"SELECT CAST(1 AS DOUBLE)", SQL_DOUBLE},
  };
  for (const auto& c : cases) {
    SQLSMALLINT types[2] = {0, 0};
    for (Link* l : {&ours, &maria}) {
      ASSERT_EQ(Run(*l, c.sql), SQL_SUCCESS) << c.sql << " " << l->name << ": " << Message(*l);
      SQLSMALLINT& type = types[l == &maria];
      ASSERT_EQ(SQLDescribeCol(l->stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
      // The connector describes character columns as wide ones; the type family is what counts.
      if (l == &maria && type == SQL_WVARCHAR) type = SQL_VARCHAR;
      if (c.type) {
        EXPECT_EQ(type, c.type) << c.sql << " " << l->name;
      }
      SQLFreeStmt(l->stmt, SQL_CLOSE);
    }
    EXPECT_EQ(types[0], types[1]) << c.sql << ": ours, the connector's";
    // Described before it runs, the same.
    std::string sql = c.sql;
    ASSERT_EQ(SQLPrepare(ours.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT prepared = 0;
    ASSERT_EQ(SQLDescribeCol(ours.stmt, 1, nullptr, 0, nullptr, &prepared, nullptr, nullptr, nullptr), SQL_SUCCESS)
        << c.sql << ": " << Message(ours);
    EXPECT_EQ(prepared, types[0]) << c.sql << " prepared";
    SQLFreeStmt(ours.stmt, SQL_CLOSE);
  }
}

// A statement is described before it runs with its markers as NULL, and as 0 where only a number
// may stand, so that the server can check it.
TEST_F(ResultDescription, MarkersOfAStatementDescribedBeforeItRuns) {
  for (const char* text : {"SELECT a + ?, ?-1 FROM (SELECT 1 AS a LIMIT ?) x", "SELECT 1 FROM DUAL LIMIT ?, ?",
                           "SELECT a FROM (SELECT 1 AS a LIMIT 1 OFFSET ?) x WHERE a=?"}) {
    for (Link* l : {&ours, &maria}) {
      std::string sql = text;
      SQLFreeStmt(l->stmt, SQL_CLOSE);
      ASSERT_EQ(SQLPrepare(l->stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
      SQLSMALLINT columns = -1, params = -1;
      EXPECT_EQ(SQLNumParams(l->stmt, &params), SQL_SUCCESS);
      EXPECT_EQ(SQLNumResultCols(l->stmt, &columns), SQL_SUCCESS) << text << " " << l->name << ": " << Message(*l);
      EXPECT_GT(columns, 0) << text << " " << l->name;
      EXPECT_GE(params, 2) << text << " " << l->name;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrivateDmConfig config;
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Statements as clients write them, through unixODBC's Driver Manager against the local stack:
// they reach the server as written, run once, and fail only when the server says so.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "dm_results.h"
#include "private_dm_config.h"
#include "stack_dm_fixture.h"
#include "stack_env.h"

namespace {

class StatementsOnStack : public StackDmTest {
 protected:
  void SetUp() override {
    StackDmTest::SetUp();
    if (Stopped()) return;
    a = Open();
    b = Open();
    table = "zv_st_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (a.stmt) {
      SQLFreeStmt(a.stmt, SQL_CLOSE);
      Run(a, "DROP TABLE IF EXISTS " + table);
    }
    for (DmConnection* c : {&a, &b}) FreeConnectionHandles(*c);
    StackDmTest::TearDown();
  }

  DmConnection Open(const std::string& extra = "") {
    DmConnection c;
    EXPECT_TRUE(OpenStackConnection(c, extra));
    return c;
  }
  // The MariaDB connector on the same database, for comparison.
  DmConnection OpenMariaDb() {
    DmConnection c;
    EXPECT_TRUE(OpenMariaDbConnector(c));
    return c;
  }
  static SQLRETURN Run(DmConnection& c, const std::string& sql) { return CloseAndExecDirect(c.stmt, sql); }
  // Runs the statement and gives the first column of every row ("NULL" for a null).
  static std::vector<std::string> Column(DmConnection& c, const std::string& sql) {
    SQLRETURN rc = Run(c, sql);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
    if (!SQL_SUCCEEDED(rc)) return {};
    return ReadColumn(c.stmt);
  }
  static SQLLEN CatalogRows(SQLRETURN rc, DmConnection& c) {
    EXPECT_EQ(rc, SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
    SQLLEN rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(c.stmt))) ++rows;
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    return rows;
  }
  static SQLCHAR* Text(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

  DmConnection a, b;
  std::string table;
};

// A table that another connection made after this one connected is found by statements and by
// the catalog functions that name it, without reconnecting.
TEST_F(StatementsOnStack, ATableMadeByAnotherConnectionIsFound) {
  // `b` has been connected since `SetUp`, so its connection is older than this table.
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY, name VARCHAR(10))"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  ASSERT_EQ(Run(a, "INSERT INTO " + table + " VALUES (1,'a'),(2,'b')"), SQL_SUCCESS);
  EXPECT_EQ(Column(b, "SELECT name FROM " + table + " ORDER BY id"), (std::vector<std::string>{"a", "b"}));
  // `Column` left its cursor open, and a catalog function cannot run on a statement with an open
  // cursor.
  SQLFreeStmt(b.stmt, SQL_CLOSE);

  // The catalog functions see it too: create another one after B's reload.
  std::string other = table + "_k";
  // One table feeds the four catalog checks: two columns, one primary key column, at least two
  // index rows (the key on `k` and the one on `v`), and `k` alone as the row identifier. The index
  // count is a lower bound because SQLStatistics may add a row about the table itself.
  ASSERT_EQ(Run(a, "CREATE TABLE " + other + " (k INT PRIMARY KEY, v INT, UNIQUE KEY (v))"), SQL_SUCCESS);
  SQLFreeStmt(b.stmt, SQL_CLOSE);
  EXPECT_EQ(CatalogRows(SQLColumns(b.stmt, nullptr, 0, nullptr, 0, Text(other), SQL_NTS, nullptr, 0), b), 2);
  EXPECT_EQ(CatalogRows(SQLPrimaryKeys(b.stmt, nullptr, 0, nullptr, 0, Text(other), SQL_NTS), b), 1);
  EXPECT_GE(CatalogRows(SQLStatistics(b.stmt, nullptr, 0, nullptr, 0, Text(other), SQL_NTS, SQL_INDEX_ALL,
                                      SQL_QUICK),
                        b),
            2);
  EXPECT_EQ(CatalogRows(SQLSpecialColumns(b.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text(other), SQL_NTS,
                                          SQL_SCOPE_SESSION, SQL_NULLABLE),
                        b),
            1);
  // `TearDown` drops only `table`, so this one is dropped here.
  Run(a, "DROP TABLE " + other);

  // A table that does not exist gets the server's own answer.
  EXPECT_EQ(Run(b, "SELECT * FROM " + table + "_none"), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_STMT, b.stmt);
  EXPECT_NE(d.message.find("doesn't exist"), std::string::npos) << d.message;
}

// Statements whose FROM is not a table of the cache, or sits inside brackets, are sent.
TEST_F(StatementsOnStack, StatementsTheServerRunsAreSent) {
  // Made through `a` after `b` connected, so the first case reads from a database that is new to
  // `b`.
  const std::string otherdb = "zelvarin_" + table;
  ASSERT_EQ(Run(a, "CREATE DATABASE IF NOT EXISTS " + otherdb), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  ASSERT_EQ(Run(a, "CREATE TABLE IF NOT EXISTS " + otherdb + ".t (x INT)"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "INSERT INTO " + otherdb + ".t VALUES (7)"), SQL_SUCCESS);
  // An empty `first` means that only the row count is checked, since the value depends on the data
  // in `customers`. In the third case the first FROM belongs to the bracketed subquery; with any
  // rows in `orders` the comparison gives 1.
  const struct {
    std::string sql, first;
  } cases[] = {
      {"SELECT x FROM " + otherdb + ".t", "7"},
      {"SELECT 1 FROM DUAL", "1"},
      {"SELECT (SELECT COUNT(*) FROM orders) > 0 FROM customers WHERE id = 1", "1"},
      {"SELECT EXTRACT(YEAR FROM born) FROM customers WHERE id = 1", ""},
      {"SELECT SUBSTRING(name FROM 1 FOR 2) FROM customers WHERE id = 1", ""},
      {"SELECT TRIM(BOTH 'x' FROM name) FROM customers WHERE id = 1", ""},
      {"SELECT {fn EXTRACT(YEAR FROM born)} FROM customers WHERE id = 1", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows = Column(b, c.sql);
    // Must be fatal: `rows[0]` below would be out of range on an empty result.
    ASSERT_EQ(rows.size(), 1u) << c.sql;
    if (!c.first.empty()) {
      EXPECT_EQ(rows[0], c.first) << c.sql;
    }
  }
  // Outside the reach of `TearDown`, which drops a table and no database.
  Run(a, "DROP DATABASE " + otherdb);
}

// A result larger than the server's budget comes in pages; the paging suffix goes where it takes
// effect whatever ends the statement, so every row arrives once and in order.
TEST_F(StatementsOnStack, PagedResultsEndWhateverEndsTheStatement) {
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY, pad VARCHAR(20))"), SQL_SUCCESS);
  std::string insert = "INSERT INTO " + table + " VALUES ";
  std::vector<std::string> expected;
  for (int i = 1; i <= 300; ++i) {
    insert += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'row padding text')";
    expected.push_back(std::to_string(i));
  }
  ASSERT_EQ(Run(a, insert), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  DmConnection small = Open(";SERVERMEMMAX=1");
  const std::string select = "SELECT id, pad FROM " + table + " ORDER BY id";
  for (const char* tail : {"", ";", " ;\n", " -- comment", " -- comment\n", " # comment", "; -- comment",
                           ";\n-- comment\n", " /* comment */", " FOR UPDATE", " LOCK IN SHARE MODE",
                           " FOR UPDATE; -- comment", " /* a */ -- b\n # c"}) {
    EXPECT_EQ(Column(small, select + tail), expected) << "tail: " << tail;
  }
  FreeConnectionHandles(small);
}

// Every value of a result of megabytes, as the MariaDB connector reads it from the same server:
// control characters, quotes, backslashes, empty texts, NULLs and values of 400 KB, in one streamed
// reply and over pages of about a megabyte.
std::vector<std::vector<std::string>> AllRows(SQLHSTMT stmt, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  SQLRETURN rc = CloseAndExecDirect(stmt, sql);
  EXPECT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  std::vector<char> buffer(1 << 20);
  while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(stmt))) {
    std::vector<std::string>& row = rows.emplace_back();
    for (SQLUSMALLINT col = 1; col <= 3; ++col) {
      SQLLEN length = 0;
      rc = SQLGetData(stmt, col, col == 1 ? SQL_C_CHAR : SQL_C_BINARY, buffer.data(),
                      static_cast<SQLLEN>(buffer.size()), &length);
      EXPECT_EQ(rc, SQL_SUCCESS) << "row " << rows.size() << " column " << col;
      row.push_back(length == SQL_NULL_DATA ? "(null)"
                                            : "=" + std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return rows;
}

TEST_F(StatementsOnStack, ALargeResultReadsAsTheMariaDbConnectorReadsIt) {
  const std::string select =
      "SELECT seq, CASE seq % 6 WHEN 0 THEN NULL WHEN 1 THEN '' "
      "ELSE CONCAT(CHAR(seq % 128 USING utf8mb4), CONVERT(UNHEX('C3A9') USING utf8mb4), '\"', CHAR(92), seq) END, "
      "IF(seq % 4001 = 3, REPEAT(CONCAT('x\"', CHAR(92), CHAR(10)), 100000), CONCAT('row ', seq)) "
      "FROM seq_1_to_100000 ORDER BY seq";
  DmConnection direct;
  ASSERT_TRUE(OpenMariaDbConnector(direct, ";CHARSET=utf8mb4"));
  const auto expected = AllRows(direct.stmt, select);
  FreeConnectionHandles(direct);
  ASSERT_EQ(expected.size(), 100000u);
  for (const char* budget : {"1000000", "1000"}) {
    DmConnection c = Open(std::string(";UTF8REMOTE=YES;SERVERMEMMAX=") + budget);
    const auto rows = AllRows(c.stmt, select);
    EXPECT_EQ(rows.size(), expected.size()) << "budget " << budget;
    std::size_t wrong = 0;
    for (std::size_t r = 0; r < std::min(rows.size(), expected.size()); ++r)
      for (std::size_t col = 0; col < 3; ++col)
        if (rows[r][col] != expected[r][col] && ++wrong <= 3)
          ADD_FAILURE() << "budget " << budget << ", row " << r << ", column " << col + 1 << ": "
                        << rows[r][col].substr(0, 40) << " | " << expected[r][col].substr(0, 40);
    EXPECT_EQ(wrong, 0u) << "budget " << budget;
    FreeConnectionHandles(c);
  }
}

// A statement whose database connection is killed while it runs fails with 08S01 and a text that
// says it may or may not have completed; it is not sent a second time.
TEST_F(StatementsOnStack, AStatementLostWhileRunningIsNotResent) {
  // MyISAM has no transactions, so a row changed before the kill stays changed. With rollback, the
  // state of row 1 would say nothing about how often the statement ran.
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "INSERT INTO " + table + " VALUES (1,'a'),(2,'b'),(3,'c')"), SQL_SUCCESS);
  // Row 1 matches on `id = 1` without sleeping and becomes 'ax' at once. Row 2 sleeps 6 seconds
  // and row 3 sleeps 9, which leaves some 15 seconds in which to find and kill the statement. A
  // second run would turn row 1 into 'axx'.
  const std::string update =
      "UPDATE " + table + " SET v = CONCAT(v, 'x') WHERE id = 1 OR SLEEP(id * 3) = 0 OR SLEEP(30) = 0";
  // Written by the worker and read here only after `join`, so it needs no lock; `done` is read
  // while the worker runs and therefore is atomic.
  SQLRETURN rc = SQL_SUCCESS;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker has `a` to itself until it is joined; this thread uses only `b` meanwhile.
    rc = Run(a, update);
    done = true;
  });
  // A busy machine may queue the request behind others: wait for it by time, not by tries.
  std::string victim;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Ends when the statement is seen, when it has returned too early to be seen, or at the
  // deadline.
  while (victim.empty() && !done && std::chrono::steady_clock::now() < deadline) {
    // The pattern is anchored at UPDATE, so this query, which begins with SELECT, does not find
    // itself in the process list.
    std::vector<std::string> ids =
        Column(b, "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'UPDATE " + table + " SET%'");
    if (!ids.empty()) victim = ids[0];
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Joined before FAIL, because FAIL returns from the test and destroying a thread that is still
  // joinable ends the program.
  if (victim.empty()) {
    worker.join();
    FAIL() << "the UPDATE was never seen running; it returned " << rc << " "
           << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // row 1 is changed by now
  EXPECT_EQ(Run(b, "KILL " + victim), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, b.stmt).message;
  worker.join();
  EXPECT_EQ(rc, SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_STMT, a.stmt);
  EXPECT_EQ(d.state, "08S01") << d.message;
  EXPECT_NE(d.message.find("may or may not have completed"), std::string::npos) << d.message;
  // Changed at most once: no row got a second 'x'.
  EXPECT_EQ(Column(b, "SELECT v FROM " + table + " WHERE v LIKE '%xx'"), std::vector<std::string>{});
  // One 'x' shows that the statement did reach the server and change the row before the connection
  // was lost.
  EXPECT_EQ(Column(b, "SELECT v FROM " + table + " WHERE id = 1"), std::vector<std::string>{"ax"});
}

// A DDL statement that begins with a comment reloads the catalog like any other.
TEST_F(StatementsOnStack, DefinitionsAfterACommentReloadTheCatalog) {
  // The number of columns SQLColumns reports, 1, then 2, then 3, shows whether the catalog
  // followed each change. The first ALTER stands behind a block comment, the second behind two
  // line comments of different kinds.
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT)"), SQL_SUCCESS);
  SQLFreeStmt(a.stmt, SQL_CLOSE);
  EXPECT_EQ(CatalogRows(SQLColumns(a.stmt, nullptr, 0, nullptr, 0, Text(table), SQL_NTS, nullptr, 0), a), 1);
  ASSERT_EQ(Run(a, "/* c */ ALTER TABLE " + table + " ADD c2 INT"), SQL_SUCCESS);
  SQLFreeStmt(a.stmt, SQL_CLOSE);
  EXPECT_EQ(CatalogRows(SQLColumns(a.stmt, nullptr, 0, nullptr, 0, Text(table), SQL_NTS, nullptr, 0), a), 2);
  ASSERT_EQ(Run(a, "-- x\n# y\nALTER TABLE " + table + " ADD c3 INT"), SQL_SUCCESS);
  SQLFreeStmt(a.stmt, SQL_CLOSE);
  EXPECT_EQ(CatalogRows(SQLColumns(a.stmt, nullptr, 0, nullptr, 0, Text(table), SQL_NTS, nullptr, 0), a), 3);
}

// Keys in any letter case; an 08001 says why; a current catalog the server does not have is
// refused when it is set (after one reload), and one made since the connect is taken.
TEST_F(StatementsOnStack, ConnectionStringsAndCatalogsAsClientsWriteThem) {
  // A handle of its own, because the attempts below need one that is not connected; `a` and `b`
  // are.
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // The data source is the section `main` writes into the private configuration.
  std::string lower = "dsn=zv_st_dsn;uid=" + (*env_)["ZELVARIN_DB_USER"] + ";pwd=" + (*env_)["ZELVARIN_DB_PASSWORD"];
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Text(lower), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT)))
      << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  // Disconnected but not freed: the same handle serves the failing attempts.
  SQLDisconnect(dbc);
  // DRIVER is given in both so that the Driver Manager loads the driver instead of looking for the
  // data source itself; the errors are then the driver's own.
  const struct {
    std::string in, message;
  } failures[] = {
      {"DRIVER={ZELVARIN};DSN=zv_st_missing;UID=x;PWD=y", "Data source name not found: zv_st_missing"},
      {"DRIVER={ZELVARIN};UID=x;PWD=y", "No server URL given"},
  };
  // By value, since `Text` needs a string it may hand out as non-const.
  for (auto f : failures) {
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, Text(f.in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    Diag d = FirstDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "08001");
    EXPECT_EQ(d.message, f.message);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);

  std::string missing = "zelvarin_" + table + "_none";
  EXPECT_EQ(SQLSetConnectAttr(b.dbc, SQL_ATTR_CURRENT_CATALOG, Text(missing), SQL_NTS), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_DBC, b.dbc);
  EXPECT_EQ(d.state, "3D000");
  EXPECT_NE(d.message.find(missing), std::string::npos) << d.message;
  // A refused catalog must leave the connection in the database it was in.
  EXPECT_EQ(Column(b, "SELECT DATABASE()"), std::vector<std::string>{(*env_)["ZELVARIN_DB_NAME"]});

  // Created through `a` after `b` connected, so `b` could not have known it from its connect.
  std::string made = "zelvarin_" + table + "_c";
  ASSERT_EQ(Run(a, "CREATE DATABASE " + made), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  EXPECT_EQ(SQLSetConnectAttr(b.dbc, SQL_ATTR_CURRENT_CATALOG, Text(made), SQL_NTS), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_DBC, b.dbc).message;
  EXPECT_EQ(Column(b, "SELECT DATABASE()"), std::vector<std::string>{made});
  Run(a, "DROP DATABASE " + made);
}

SQLSMALLINT PreparedColumns(DmConnection& c, std::string sql) {
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  EXPECT_EQ(SQLPrepare(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << sql;
  SQLSMALLINT n = -1;
  EXPECT_EQ(SQLNumResultCols(c.stmt, &n), SQL_SUCCESS) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
  return n;
}

// Escape clauses are translated in every statement; {call} runs the procedure and its rows are
// fetched like a SELECT's, as with the MariaDB connector.
TEST_F(StatementsOnStack, EscapesAndProcedureCalls) {
  const std::string proc = table + "_p";
  ASSERT_EQ(Run(a, "CREATE PROCEDURE " + proc + " (IN n INT) SELECT n * 2 AS d UNION ALL SELECT n"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  EXPECT_EQ(Column(a, "{call " + proc + "(4)}"), (std::vector<std::string>{"8", "4"}));
  EXPECT_EQ(Column(a, "  { CALL " + proc + "(-1) }  "), (std::vector<std::string>{"-2", "-1"}));

  // With a parameter, prepared, and on the MariaDB connector.
  DmConnection maria = OpenMariaDb();
  for (DmConnection* c : {&b, &maria}) {
    std::string sql = "{call " + proc + "(?)}";
    SQLFreeStmt(c->stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(c->stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER n = 5;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(c->stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(c->stmt))) << FirstDiag(SQL_HANDLE_STMT, c->stmt).message;
    EXPECT_EQ(ReadColumn(c->stmt), (std::vector<std::string>{"10", "5"})) << (c == &b ? "ours" : "MariaDB");
  }
  SQLFreeStmt(maria.stmt, SQL_CLOSE);
  FreeConnectionHandles(maria);

  // A return value cannot be served: a clear error, nothing sent.
  EXPECT_EQ(Run(a, "{?= call " + proc + "(1)}"), SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_STMT, a.stmt);
  EXPECT_EQ(d.state, "HYC00");
  EXPECT_NE(d.message.find("{?= call"), std::string::npos) << d.message;

  // Escapes in other statements; quoted text keeps its braces.
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY, d DATE, s VARCHAR(20))"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "INSERT INTO " + table + " VALUES (1, {d '2001-02-03'}, '{fn x}')"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  ASSERT_EQ(Run(a, "UPDATE " + table + " SET s = {fn CONCAT(s, '{d}')} WHERE d = {d '2001-02-03'}"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  EXPECT_EQ(Column(a, "SELECT {fn CONCAT(s, {fn UCASE('!')})} FROM " + table), std::vector<std::string>{"{fn x}{d}!"});
  Run(a, "DROP PROCEDURE " + proc);
}

// A prepared statement is described before it runs: a SELECT of any form the server accepts
// gives its columns (as the MariaDB connector gives them); a statement that changes data answers
// 07005 and changes nothing.
TEST_F(StatementsOnStack, DescribingBeforeExecutionRunsNothing) {
  DmConnection maria = OpenMariaDb();
  const char* selects[] = {
      "SELECT id, name FROM customers WHERE id = 1;",
      "SELECT id, name FROM customers WHERE id = 1 FOR UPDATE",
      "SELECT id, name FROM customers LOCK IN SHARE MODE",
      "SELECT id, ROW_NUMBER() OVER w FROM customers WINDOW w AS (ORDER BY id)",
      "SELECT ?, id FROM customers WHERE name = ? LIMIT ?",
      "WITH c AS (SELECT id, name FROM customers) SELECT id, name FROM c",
      "(SELECT id FROM customers) UNION (SELECT order_id FROM orders)",
      "/* c */ SELECT id, name, city FROM customers -- trailing",
  };
  for (const char* sql : selects) {
    SQLSMALLINT ours = PreparedColumns(a, sql);
    EXPECT_GT(ours, 0) << sql;
    EXPECT_EQ(ours, PreparedColumns(maria, sql)) << sql;
  }
  for (const char* sql : {"SHOW COLUMNS FROM customers", "DESC customers", "EXPLAIN SELECT * FROM customers"}) {
    EXPECT_GT(PreparedColumns(a, sql), 0) << sql;
  }

  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(20))"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "INSERT INTO " + table + " VALUES (1,'a')"), SQL_SUCCESS);
  for (std::string sql : {"UPDATE " + table + " SET v = CONCAT(v, 'x')",
                          "INSERT INTO " + table + " SELECT id + 10, v FROM " + table,
                          "DELETE FROM " + table + " WHERE id = 1"}) {
    for (DmConnection* c : {&b, &maria}) {
      SQLFreeStmt(c->stmt, SQL_CLOSE);
      ASSERT_EQ(SQLPrepare(c->stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
      SQLCHAR name[64];
      SQLSMALLINT len = 0, type = 0;
      SQLRETURN rc = SQLDescribeCol(c->stmt, 1, name, sizeof name, &len, &type, nullptr, nullptr, nullptr);
      EXPECT_EQ(rc, SQL_ERROR) << sql;
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, c->stmt).state, "07005") << sql << (c == &b ? " (ours)" : " (MariaDB)");
    }
    SQLLEN n = 0;
    EXPECT_EQ(SQLColAttribute(b.stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, b.stmt).state, "07005");
    EXPECT_EQ(Column(a, "SELECT CONCAT(COUNT(*), ':', GROUP_CONCAT(v ORDER BY id)) FROM " + table),
              std::vector<std::string>{"1:a"})
        << "after describing " << sql;
  }
  // Executed, the statement runs once.
  std::string update = "UPDATE " + table + " SET v = CONCAT(v, 'x')";
  SQLFreeStmt(b.stmt, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(b.stmt, Text(update), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT cols = -1;
  EXPECT_EQ(SQLNumResultCols(b.stmt, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 0);
  EXPECT_EQ(SQLExecute(b.stmt), SQL_SUCCESS);
  EXPECT_EQ(Column(a, "SELECT v FROM " + table), std::vector<std::string>{"ax"});
  FreeConnectionHandles(maria);
}

// Describing a prepared statement runs nothing of it: its SQLExecute runs with the values bound
// at that moment (as with the MariaDB connector), and a describe that failed leaves its
// diagnostic and the next SQLExecute runs as usual.
TEST_F(StatementsOnStack, DescribingThenExecutingRunsWithTheValuesBoundThen) {
  const std::string log = table + "_log", fn = table + "_f", later = table + "_later";
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT PRIMARY KEY)"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "INSERT INTO " + table + " SELECT seq FROM seq_1_to_20000"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "CREATE TABLE " + log + " (n INT)"), SQL_SUCCESS);
  ASSERT_EQ(Run(a, "CREATE FUNCTION " + fn + " (n INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " + log +
                       " VALUES (n); RETURN n; END"),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, a.stmt).message;
  using Describe = SQLRETURN (*)(SQLHSTMT);
  const struct {
    const char* name;
    Describe describe;
  } ways[] = {
      {"SQLDescribeCol",
       [](SQLHSTMT s) {
         SQLCHAR name[64];
         SQLSMALLINT len = 0, type = 0;
         return SQLDescribeCol(s, 1, name, sizeof name, &len, &type, nullptr, nullptr, nullptr);
       }},
      {"SQLColAttribute",
       [](SQLHSTMT s) {
         SQLLEN n = 0;
         return SQLColAttribute(s, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &n);
       }},
      {"SQLNumResultCols",
       [](SQLHSTMT s) {
         SQLSMALLINT n = 0;
         return SQLNumResultCols(s, &n);
       }},
  };
  DmConnection maria = OpenMariaDb();
  for (const auto& way : ways) {
    for (DmConnection* c : {&b, &maria}) {
      SCOPED_TRACE(std::string(way.name) + (c == &b ? " (ours)" : " (MariaDB)"));
      ASSERT_EQ(Run(a, "DELETE FROM " + log), SQL_SUCCESS);
      std::string sql = "SELECT COUNT(*), SUM(" + fn + "(id)) FROM " + table + " WHERE id > ?";
      SQLFreeStmt(c->stmt, SQL_CLOSE);
      ASSERT_EQ(SQLPrepare(c->stmt, Text(sql), SQL_NTS), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, c->stmt).message;
      SQLINTEGER value = 100;
      ASSERT_TRUE(SQL_SUCCEEDED(
          SQLBindParameter(c->stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr)));
      EXPECT_EQ(way.describe(c->stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, c->stmt).message;
      EXPECT_EQ(Column(a, "SELECT COUNT(*) FROM " + log), std::vector<std::string>{"0"});
      value = 19990;
      ASSERT_EQ(SQLExecute(c->stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, c->stmt).message;
      EXPECT_EQ(ReadColumn(c->stmt), std::vector<std::string>{"10"});
      EXPECT_EQ(Column(a, "SELECT COUNT(*) FROM " + log), std::vector<std::string>{"10"});
    }

    // Where even the describe-only form would call the function, the SELECT is described once it
    // has run; describing it calls nothing.
    SCOPED_TRACE(way.name);
    for (std::string sql : {"SELECT COUNT(*) FROM " + table + " HAVING " + fn + "(1) = 1",
                            "WITH c AS (SELECT " + fn + "(1) AS x) SELECT x FROM c",
                            "SELECT " + fn + "(1) UNION SELECT 2"}) {
      ASSERT_EQ(Run(a, "DELETE FROM " + log), SQL_SUCCESS);
      SQLFreeStmt(b.stmt, SQL_CLOSE);
      ASSERT_EQ(SQLPrepare(b.stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
      EXPECT_EQ(way.describe(b.stmt), SQL_ERROR) << sql;
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, b.stmt).state, "HY000") << sql;
      EXPECT_EQ(Column(a, "SELECT COUNT(*) FROM " + log), std::vector<std::string>{"0"}) << sql;
      ASSERT_EQ(SQLExecute(b.stmt), SQL_SUCCESS) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, b.stmt).message;
      EXPECT_FALSE(ReadColumn(b.stmt).empty()) << sql;
      EXPECT_NE(Column(a, "SELECT COUNT(*) FROM " + log), std::vector<std::string>{"0"}) << sql;
    }

    // The table is made after the describe that failed on it.
    Run(a, "DROP TABLE IF EXISTS " + later);
    std::string sql = "SELECT COUNT(*) FROM " + later + " WHERE id > ?";
    SQLFreeStmt(b.stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(b.stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER value = 1;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(b.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr)));
    EXPECT_EQ(way.describe(b.stmt), SQL_ERROR);
    Diag d = FirstDiag(SQL_HANDLE_STMT, b.stmt);
    EXPECT_EQ(d.state, "42S02");
    EXPECT_NE(d.message.find("doesn't exist"), std::string::npos) << d.message;
    ASSERT_EQ(Run(a, "CREATE TABLE " + later + " (id INT)"), SQL_SUCCESS);
    ASSERT_EQ(Run(a, "INSERT INTO " + later + " VALUES (1), (2), (3)"), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(b.stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, b.stmt).message;
    EXPECT_EQ(ReadColumn(b.stmt), std::vector<std::string>{"2"});
  }
  // A table made after the connect is described from the catalog, as after an execution.
  const std::string counter = table + "_auto";
  ASSERT_EQ(Run(a, "CREATE TABLE " + counter + " (id INT AUTO_INCREMENT PRIMARY KEY, n INT)"), SQL_SUCCESS);
  for (DmConnection* c : {&b, &maria}) {
    std::string sql = "SELECT id, n FROM " + counter;
    SQLFreeStmt(c->stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(c->stmt, Text(sql), SQL_NTS), SQL_SUCCESS);
    SQLLEN automatic = -1;
    EXPECT_EQ(SQLColAttribute(c->stmt, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &automatic), SQL_SUCCESS);
    EXPECT_EQ(automatic, SQL_TRUE) << (c == &b ? "ours" : "MariaDB");
  }
  SQLFreeStmt(b.stmt, SQL_CLOSE);
  FreeConnectionHandles(maria);
  Run(a, "DROP TABLE " + counter);
  Run(a, "DROP TABLE " + later);
  Run(a, "DROP FUNCTION " + fn);
  Run(a, "DROP TABLE " + log);
}

// SQLCancel from another thread one second into a statement stops it on the server: the row is
// not stored, and the executing call ends with HY008. Where the stop cannot be confirmed the text
// says that the statement may have completed. SQLCancel itself succeeds, as it does with the
// MariaDB connector (a driver that talks to the server directly), which stores nothing either.
TEST_F(StatementsOnStack, ACancelledStatementIsStoppedOnTheServer) {
  ASSERT_EQ(Run(a, "CREATE TABLE " + table + " (id INT, v VARCHAR(20)) ENGINE=InnoDB"), SQL_SUCCESS);
  DmConnection maria = OpenMariaDb();
  for (DmConnection* c : {&a, &maria}) {
    const char* who = c == &a ? "ours" : "MariaDB";
    const int id = c == &a ? 1000 : 2000;
    SQLFreeStmt(c->stmt, SQL_CLOSE);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(c->stmt))) << who;
    });
    std::string sql = "INSERT INTO " + table + " SELECT " + std::to_string(id) + ", CONCAT('slept', SLEEP(3))";
    const SQLRETURN rc = SQLExecDirect(c->stmt, Text(sql), SQL_NTS);
    canceller.join();
    const Diag d = FirstDiag(SQL_HANDLE_STMT, c->stmt);
    const std::vector<std::string> stored =
        Column(b, "SELECT COUNT(*) FROM " + table + " WHERE id = " + std::to_string(id));
    if (c == &a) {
      EXPECT_EQ(rc, SQL_ERROR) << d.message;
      EXPECT_EQ(d.state, "HY008") << d.message;
      // The script on the local stack stops it, and the text says so.
      EXPECT_NE(d.message.find("the server stopped the statement"), std::string::npos) << d.message;
      EXPECT_EQ(stored, std::vector<std::string>{"0"}) << d.message;
    } else {
      // The connector fails the call too, with HY018 for the server's "Query execution was
      // interrupted"; ODBC has HY008 for a call that a cancel ended.
      EXPECT_EQ(rc, SQL_ERROR) << who << " " << d.state << " " << d.message;
      EXPECT_EQ(stored, std::vector<std::string>{"0"}) << who << " " << rc << " " << d.state << " " << d.message;
    }
  }
  // The statement is usable again.
  EXPECT_EQ(Column(a, "SELECT COUNT(*) FROM " + table), std::vector<std::string>{"0"});
  FreeConnectionHandles(maria);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<StackEnv> stack = StackEnv::Load();
  return RunWithPrivateDmConfig(argc, argv, stack ? stack->DataSourceSection("zv_st_dsn") : "",
                                MariaDbConnectorSection);
}

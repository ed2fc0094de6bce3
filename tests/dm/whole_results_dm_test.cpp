// Results larger than the script's memory budget, through unixODBC's Driver Manager on the local
// stack, on a data source written as the README's example: each is what one execution of its
// statement returned, received whole (a budget of 1 KB makes a few hundred rows "large").
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

constexpr const char* ReadmeDsn = "zv_readme";

struct Connection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

class WholeResults : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    small = Open(";SERVERMEMMAX=1");
    other = Open("");
    table = "zv_wr_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (other.stmt) {
      for (const std::string& name : {table, table + "_log"}) Run(other, "DROP TABLE IF EXISTS " + name);
      Run(other, "DROP FUNCTION IF EXISTS " + table + "_f");
      Run(other, "DROP PROCEDURE IF EXISTS " + table + "_p");
    }
    for (Connection* c : {&small, &other}) FreeConnectionHandles(c->dbc, c->stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // A connection to the README-like data source, with more keywords after its name.
  Connection Open(const std::string& extra) {
    Connection c;
    const std::string in = std::string("DSN=") + ReadmeDsn + ";UID=" + (*env_)["ZELVARIN_DB_USER"] +
                           ";PWD=" + (*env_)["ZELVARIN_DB_PASSWORD"] + extra;
    EXPECT_TRUE(DriverConnect(env, c.dbc, in));
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    return c;
  }
  static SQLRETURN Run(Connection& c, std::string sql) {
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    return SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // The first column of every row of the statement's result; the statement must succeed.
  static std::vector<std::string> Column(Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    const SQLRETURN rc = Run(c, sql);
    EXPECT_EQ(rc, SQL_SUCCESS) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
    if (!SQL_SUCCEEDED(rc)) return out;
    char buf[256];
    SQLLEN ind = 0;
    while (SQL_SUCCEEDED(SQLFetch(c.stmt))) {
      SQLGetData(c.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
      out.emplace_back(ind == SQL_NULL_DATA ? "NULL" : buf);
    }
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    return out;
  }
  static long Count(Connection& c, const std::string& what) {
    const std::vector<std::string> v = Column(c, "SELECT COUNT(*) FROM " + what);
    return v.size() == 1 ? std::stol(v[0]) : -1;
  }
  void MakeTable(int rows) {
    ASSERT_EQ(Run(other, "CREATE TABLE " + table +
                             " (id INT PRIMARY KEY, rid INT NOT NULL, note VARCHAR(40)) ENGINE=InnoDB"),
              SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, other.stmt).message;
    ASSERT_EQ(Run(other, "INSERT INTO " + table + " SELECT seq, seq, CONCAT('note ', seq) FROM seq_1_to_" +
                             std::to_string(rows)),
              SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, other.stmt).message;
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
  Connection small, other;
  std::string table;
};

// Another connection moves rows from the front to the back while a large SELECT runs; every state
// of the table holds each rid once, and so does the result.
TEST_F(WholeResults, AConcurrentWriterNeverDuplicatesNorLosesRows) {
  constexpr int Rows = 3000;
  MakeTable(Rows);
  std::atomic<bool> stop{false};
  std::atomic<int> moves{0};
  std::thread writer([&] {
    for (int i = 1; !stop && i * 50 <= Rows; ++i) {
      Run(other, "UPDATE " + table + " SET id = id + " + std::to_string(Rows) + " WHERE id <= " +
                     std::to_string(i * 50));
      ++moves;
    }
  });
  while (moves == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::string> rids = Column(small, "SELECT rid, note FROM " + table);
  const int movesDuring = moves;
  stop = true;
  writer.join();
  std::vector<int> got;
  for (const std::string& r : rids) got.push_back(std::stoi(r));
  std::sort(got.begin(), got.end());
  std::vector<int> expected(Rows);
  for (int i = 0; i < Rows; ++i) expected[i] = i + 1;
  EXPECT_TRUE(got == expected) << got.size() << " rows, " << got.size() - static_cast<std::size_t>(
                                      std::unique(got.begin(), got.end()) - got.begin())
                               << " repeated; the writer moved rows " << movesDuring << " times";
}

// A function with a side effect in the select list runs once per row of the result.
TEST_F(WholeResults, ASideEffectRunsOncePerRow) {
  constexpr int Rows = 1000;
  MakeTable(Rows);
  const std::string log = table + "_log", f = table + "_f";
  ASSERT_EQ(Run(other, "CREATE TABLE " + log + " (n INT AUTO_INCREMENT PRIMARY KEY, id INT)"), SQL_SUCCESS);
  ASSERT_EQ(Run(other, "CREATE FUNCTION " + f + "(x INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " + log +
                           " (id) VALUES (x); RETURN x; END"),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, other.stmt).message;
  EXPECT_EQ(Column(small, "SELECT " + f + "(id), note FROM " + table + " WHERE id <= " + std::to_string(Rows)).size(),
            static_cast<std::size_t>(Rows));
  EXPECT_EQ(Count(other, log), Rows);
}

// Statements that return rows without being a SELECT the paging suffix extends (or with their own
// bounds), and results of one repeated value: each runs once and is read whole.
TEST_F(WholeResults, ResultsPastTheBudgetRunOnceAndArriveWhole) {
  const std::string p = table + "_p";
  ASSERT_EQ(Run(other, "CREATE TABLE " + table + " (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40))"),
            SQL_SUCCESS);
  ASSERT_EQ(Run(other, "CREATE PROCEDURE " + p + "() SELECT seq, REPEAT('y', 30) FROM seq_1_to_400"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, other.stmt).message;
  const std::string variables = Column(other, "SELECT COUNT(*) FROM information_schema.SESSION_VARIABLES")[0];
  const struct {
    std::string sql;
    std::size_t rows;
    long tableRows;  // rows of the table afterwards, -1 not looked at
  } cases[] = {
      {"INSERT INTO " + table + " (v) SELECT REPEAT('x', 30) FROM seq_1_to_400 RETURNING id, v", 400, 400},
      {"DELETE FROM " + table + " WHERE id > 0 RETURNING id, v", 400, 0},
      {"CALL " + p + "()", 400, -1},
      {"{call " + p + "}", 400, -1},
      {"SELECT seq, REPEAT('z', 30) FROM seq_1_to_1000 ORDER BY seq OFFSET 0 ROWS FETCH NEXT 400 ROWS ONLY", 400,
       -1},
      {"SELECT seq FROM seq_1_to_1000 ORDER BY seq LIMIT 400 OFFSET 600", 400, -1},
      {"SHOW VARIABLES", static_cast<std::size_t>(std::stol(variables)), -1},
      {"SELECT 'the same value', 1 FROM seq_1_to_3000", 3000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Column(small, c.sql).size(), c.rows) << c.sql;
    if (c.tableRows >= 0) {
      EXPECT_EQ(Count(other, table), c.tableRows) << c.sql;
    }
  }
}

// A 12 MB value of 0x00 bytes (its reply six times that) reads whole on a data source without
// SERVERMEMMAX.
TEST_F(WholeResults, ALargeBinaryValueReadsWhole) {
  constexpr SQLLEN Size = 12 << 20;
  Connection readme = Open("");
  std::string sql = "SELECT REPEAT(X'00', " + std::to_string(Size) + ")";
  ASSERT_EQ(SQLExecDirect(readme.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, readme.stmt).message;
  ASSERT_EQ(SQLFetch(readme.stmt), SQL_SUCCESS);
  std::vector<char> bytes(Size + 1, 'x');
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(readme.stmt, 1, SQL_C_BINARY, bytes.data(), static_cast<SQLLEN>(bytes.size()), &length),
            SQL_SUCCESS);
  EXPECT_EQ(length, Size);
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + Size, '\0'), Size);
  FreeConnectionHandles(readme.dbc, readme.stmt);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<StackEnv> stack = StackEnv::Load();
  std::string dsn;
  if (stack) {
    // As the README writes a data source: no SERVERMEMMAX.
    dsn = std::string("[") + ReadmeDsn + "]\nDriver   = ZELVARIN\nSERVER   = " + (*stack)["ZELVARIN_SERVER_URL"] +
          "\nDBSERVER = " + (*stack)["ZELVARIN_DB_SERVER"] + "\nDATABASE = " + (*stack)["ZELVARIN_DB_NAME"] +
          "\nUSER     = " + (*stack)["ZELVARIN_DB_USER"] + "\n";
  }
  PrivateDmConfig config(dsn);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

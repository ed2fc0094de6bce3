// After each definition statement the catalog functions of the connection that ran it answer what
// those of a new connection answer (the driver refreshes the tables the statement names, or the
// whole catalog), through unixODBC's Driver Manager on the local stack.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "dm_results.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// One statement handle serves every call, so Run and Fetch each close the cursor before they
// return; a result left open would make the next call fail with an invalid cursor state. If Open
// fails halfway, the handles made so far stay in the members for the destructor to free.
struct Connection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::string message;  // the diagnostic of the last statement that did not simply succeed

  ::testing::AssertionResult Open(const std::string& in) {
    env = NewOdbcEnvironment();
    if (!env) return ::testing::AssertionFailure() << "no environment";
    ::testing::AssertionResult ok = DriverConnect(env, dbc, in);
    if (ok && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) return ::testing::AssertionFailure() << "no statement";
    return ok;
  }
  ~Connection() {
    FreeConnectionHandles(dbc, stmt);
    // The environment goes last, since ODBC refuses to free one that still has a connection.
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  SQLRETURN Run(std::string sql) {
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // SQL_SUCCESS_WITH_INFO also leaves its text here. The diagnostic is read before SQLFreeStmt,
    // because the next call on the handle discards it.
    message = rc == SQL_SUCCESS ? "" : FirstDiag(SQL_HANDLE_STMT, stmt).message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rc;
  }

  Rows Fetch() {
    Rows out = ReadRows(stmt, "<NULL>");
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }

  // ODBC takes non-const pointers, so callers pass named strings or by-value copies that live
  // through the call; the reference rejects temporaries.
  static SQLCHAR* Text(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

  // SQLTables, SQLColumns and SQLStatistics of every table of the database, as one text.
  std::string Catalog(std::string db) {
    std::string out;
    std::string all = "%";
    // EXPECT is used because ASSERT needs a function returning void. Rows are appended in the
    // order they arrive, so a different order counts as a difference too.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, Text(db), SQL_NTS, nullptr, 0, Text(all), SQL_NTS, nullptr, 0)));
    const Rows tables = Fetch();
    std::vector<std::string> names;
    for (const auto& row : tables) {
      // Index 2 is TABLE_NAME, the third result column. The names are kept because SQLStatistics
      // takes one table name, not a pattern.
      names.push_back(row.at(2));
      out += "table";
      for (const std::string& v : row) out += " | " + v;
      out += "\n";
    }
    EXPECT_TRUE(SQL_SUCCEEDED(SQLColumns(stmt, Text(db), SQL_NTS, nullptr, 0, Text(all), SQL_NTS, Text(all), SQL_NTS)));
    for (const auto& row : Fetch()) {
      out += "column";
      for (const std::string& v : row) out += " | " + v;
      out += "\n";
    }
    for (std::string name : names) {
      EXPECT_TRUE(SQL_SUCCEEDED(
          SQLStatistics(stmt, Text(db), SQL_NTS, nullptr, 0, Text(name), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)));
      for (const auto& row : Fetch()) {
        out += "statistics";
        for (const std::string& v : row) out += " | " + v;
        out += "\n";
      }
    }
    return out;
  }
};

// The connection string's character set options: the script's default one, and UTF-8.
class CatalogRefresh : public ::testing::TestWithParam<const char*> {};

TEST_P(CatalogRefresh, AnswersWhatANewConnectionAnswers) {
  const std::optional<StackEnv> env = StackEnv::Load();
  if (!env) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
  // Each parameter gets its own database: process 1234 uses zelvarin_refresh_1234l for the empty
  // option string and zelvarin_refresh_1234u for the other.
  const std::string db = "zelvarin_refresh_" + std::to_string(getpid()) + (GetParam()[0] ? "u" : "l");
  const std::string base = env->ConnectionString(GetParam());
  {
    Connection admin;
    ASSERT_TRUE(admin.Open(base));
    admin.Run("DROP DATABASE IF EXISTS " + db);
    ASSERT_EQ(admin.Run("CREATE DATABASE " + db + " CHARACTER SET utf8mb4"), SQL_SUCCESS)
        << admin.message;
  }
  // The cut drops whatever follows ";DATABASE=" as well, so the options are appended again.
  const std::string in = base.substr(0, base.find(";DATABASE=")) + ";DATABASE=" + db + GetParam();
  Connection live;
  ASSERT_TRUE(live.Open(in));
  // Declared after live, so it is destroyed first and drops the database over a connection that is
  // still open, also when an ASSERT returns early.
  struct Drop {
    Connection& c;
    std::string sql;
    ~Drop() { c.Run(sql); }
  } drop{live, "DROP DATABASE IF EXISTS " + db};
  // Each step builds on the schema the earlier ones left. Mixed and mixed are two tables, which
  // needs a server with case-sensitive table names.
  const std::vector<std::string> steps = {
      "CREATE TABLE t1 (id INT PRIMARY KEY, a VARCHAR(10) DEFAULT 'x' COMMENT 'first')",
      "CREATE TABLE IF NOT EXISTS `Mixed` (k INT, KEY kk (k))",
      "CREATE TABLE mixed (m CHAR(3) NOT NULL)",
      "CREATE VIEW v1 AS SELECT id, a FROM t1",
      "create table `" + db + "`.`t 9` (z INT UNIQUE)",
      "CREATE TABLE t0 (z DATETIME(3) NULL) -- first by name",
      "ALTER TABLE t1 ADD COLUMN b DECIMAL(8,2) NOT NULL DEFAULT 0, MODIFY a VARCHAR(20)",
      "CREATE UNIQUE INDEX ua ON t1 (a, b)",
      "DROP INDEX ua ON " + db + ".t1",
      "ALTER TABLE Mixed ADD COLUMN n INT",
      "CREATE OR REPLACE VIEW v1 AS SELECT id FROM t1",
      "DROP TABLE IF EXISTS t0, nothere",
      "DROP TABLE mixed",
      "RENAME TABLE `t 9` TO t8",
      "DROP VIEW v1",
      "DROP TABLE t1, Mixed, t8",
  };
  for (const std::string& sql : steps) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(live.Run(sql), SQL_SUCCESS) << live.message;
    // A new connection per step has read no catalog before the change, while live has already read
    // it after each earlier step.
    Connection fresh;
    ASSERT_TRUE(fresh.Open(in));
    EXPECT_EQ(live.Catalog(db), fresh.Catalog(db));
  }
}

INSTANTIATE_TEST_SUITE_P(CharacterSets, CatalogRefresh, ::testing::Values("", ";UTF8REMOTE=YES;UTF8=YES"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Test names allow no ";" or "=", so the option string cannot serve as
                           // one.
                           return std::string(info.param[0] ? "Utf8" : "ScriptDefault");
                         });

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

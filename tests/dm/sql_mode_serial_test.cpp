// Bound values through the Driver Manager on the local stack while the server's global sql_mode
// changes between connect and execute. The tests change the global mode, so they run alone.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "hex_text.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// Under this mode a backslash in a string literal is an escape. The flips append
// NO_BACKSLASH_ESCAPES to it, which turns the backslash into an ordinary character.
const char* const DefaultMode = "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

// The server copies its global sql_mode into a session when the session opens, so a later SET
// GLOBAL reaches new sessions only. A test therefore sets one mode, calls Connect, then sets
// another, and its open session and the global value disagree while bound values are sent.
class SqlModeFlips : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    // Reads the mode into saved_ before the test body changes it, so that TearDown can put it
    // back.
    ASSERT_TRUE(SetGlobalMode("@@GLOBAL.sql_mode", &saved_));
  }
  void TearDown() override {
    // TearDown also runs after a skip, when there is neither a root option file to read nor an
    // environment to free.
    if (!env_) return;
    // ODBC wants connections freed before their environment.
    Disconnect();
    // saved_ is the bare mode text, so the quotes that make it an SQL string are added here.
    SetGlobalMode("'" + saved_ + "'");
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // Sets the server's global sql_mode to an SQL expression; with previous, reads it first.
  bool SetGlobalMode(const std::string& expression, std::string* previous = nullptr) {
    std::string cnf = (*env_)["ZELVARIN_DB_ROOT_CNF"];
    // With previous the call only reads: it returns before the SET, and expression is not used.
    if (previous) {
      // -N drops the column heading and -B the table drawing, so the first output line is the
      // value itself.
      std::string command = "mariadb --defaults-file='" + cnf + "' -N -B -e 'SELECT @@GLOBAL.sql_mode'";
      FILE* p = popen(command.c_str(), "r");
      if (!p) return false;
      char line[512] = {0};
      // An empty mode still prints a newline, so it counts as read and leaves previous empty.
      bool read = std::fgets(line, sizeof line, p) != nullptr;
      pclose(p);
      if (!read) return false;
      *previous = line;
      while (!previous->empty() && (previous->back() == '\n' || previous->back() == '\r')) previous->pop_back();
      return true;
    }
    // The shell sees the statement in double quotes, so strings inside expression must use single
    // quotes.
    std::string command = "mariadb --defaults-file='" + cnf + "' -e \"SET GLOBAL sql_mode = " + expression + "\"";
    return std::system(command.c_str()) == 0;
  }

  void Connect(const std::string& extra = ";UTF8REMOTE=YES") {
    ASSERT_TRUE(DriverConnect(env, dbc, env_->ConnectionString(extra)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void Disconnect() {
    FreeConnectionHandles(dbc, stmt);
  }
  // Taken by value because SQLExecDirect wants a writable buffer. An open cursor would make the
  // call fail, hence the close first.
  SQLRETURN Run(std::string sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // Runs sql with one SQL_C_CHAR parameter of exactly these bytes.
  SQLRETURN RunWith(std::string sql, const std::string& value) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // ODBC keeps the address of the length and reads it at execution, so it must live until then.
    // An explicit length also carries a NUL inside the value: the five bytes a, NUL, b, backslash,
    // 0 would shrink to "a" with SQL_NTS.
    length_ = static_cast<SQLLEN>(value.size());
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 200, 0, const_cast<char*>(value.data()),
                     0, &length_);
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // The first column of every row as text.
  std::vector<std::string> Column() {
    // Works on the cursor that Run or RunWith left open and closes it at the end. SQL NULL becomes
    // the text "NULL", and a value is cut after 511 characters.
    std::vector<std::string> values;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      char buffer[512] = {0};
      SQLLEN n = 0;
      SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &n);
      values.emplace_back(n == SQL_NULL_DATA ? "NULL" : buffer);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return values;
  }

  std::optional<StackEnv> env_;
  std::string saved_;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLLEN length_ = 0;
};

// name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct ModeFlip {
  const char* name;
  std::string atConnect, atExecute;
};

// The hostile values of the literal tests: each must arrive byte for byte and never end the literal.
const std::vector<std::string> HostileValues = {
    "\\' OR 1=1 -- ", "x\\", "'; DELETE FROM zv_mode_secret; --", std::string("a\0b\\0", 5), "\\\\'\\",
    "\"\\\"'", "\xbf\\' OR 1=1 -- ", "C:\\Users\\Jos\xc3\xa9",
};

// The parameter is added in a subclass, so that a test with modes of its own can use the plain
// fixture.
class SqlModeFlip : public SqlModeFlips, public ::testing::WithParamInterface<ModeFlip> {};

TEST_P(SqlModeFlip, BoundValuesArriveExactlyAndNeverChangeTheStatement) {
  const ModeFlip& c = GetParam();
  ASSERT_TRUE(SetGlobalMode("'" + c.atConnect + "'"));
  Connect();
  ASSERT_TRUE(SQL_SUCCEEDED(Run("DROP TABLE IF EXISTS zv_mode_secret")));
  ASSERT_EQ(Run("CREATE TABLE zv_mode_secret (id INT AUTO_INCREMENT PRIMARY KEY, owner VARBINARY(100))"),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  ASSERT_EQ(Run("INSERT INTO zv_mode_secret (owner) VALUES ('alice'), ('bob')"), SQL_SUCCESS);
  ASSERT_TRUE(SetGlobalMode("'" + c.atExecute + "'"));

  // Compared as hex, so that NUL and bytes that are not valid UTF-8 survive the fetch as text.
  std::vector<std::string> expected = {Hex("alice"), Hex("bob")};
  for (const std::string& value : HostileValues) {
    SCOPED_TRACE(Hex(value));
    // The values are all different and this one is not yet stored, so nothing may match. Were the
    // literal to end early, OR 1=1 would delete the rows already there. No match is expected to
    // give SQL_SUCCESS, not SQL_NO_DATA.
    ASSERT_EQ(RunWith("DELETE FROM zv_mode_secret WHERE owner = ?", value), SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    // Starts at -1 so that a count never written cannot pass for 0.
    SQLLEN rows = -1;
    SQLRowCount(stmt, &rows);
    EXPECT_EQ(rows, 0);
    ASSERT_EQ(RunWith("INSERT INTO zv_mode_secret (owner) VALUES (?)", value), SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    expected.push_back(Hex(value));
    // The value finds exactly its own row again.
    ASSERT_EQ(RunWith("SELECT COUNT(*) FROM zv_mode_secret WHERE owner = ?", value), SQL_SUCCESS);
    EXPECT_EQ(Column(), std::vector<std::string>{"1"});
  }
  // Ids rise in insertion order, which is the order of expected: the two seed rows, then the
  // hostile values.
  ASSERT_EQ(Run("SELECT HEX(owner) FROM zv_mode_secret ORDER BY id"), SQL_SUCCESS);
  EXPECT_EQ(Column(), expected);

  // One literal, as grammar that takes a single string wants.
  const std::string comment = "C:\\Users\\Jos\xc3\xa9";
  ASSERT_EQ(RunWith("ALTER TABLE zv_mode_secret COMMENT ?", comment), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  ASSERT_EQ(Run("SELECT HEX(TABLE_COMMENT) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                "TABLE_NAME = 'zv_mode_secret'"),
            SQL_SUCCESS);
  EXPECT_EQ(Column(), std::vector<std::string>{Hex(comment)});
  Run("DROP TABLE zv_mode_secret");
}

// Grouped INSERTs are written and run as the same INSERTs sent one by one: every byte of a value
// arrives, and a value too long for its column fails (or is cut) alike.
TEST_P(SqlModeFlip, GroupedInsertsArriveAsSingleOnes) {
  const ModeFlip& c = GetParam();
  ASSERT_TRUE(SetGlobalMode("'" + c.atConnect + "'"));
  Connect();
  // These handles are local, so TearDown does not know them; the test frees them itself.
  SQLHDBC gdbc = SQL_NULL_HDBC;
  SQLHSTMT gstmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(DriverConnect(env, gdbc, env_->ConnectionString(";UTF8REMOTE=YES;USEINSGROUP=YES")));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, gdbc, &gstmt), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Run("DROP TABLE IF EXISTS zv_mode_group")));
  ASSERT_EQ(Run("CREATE TABLE zv_mode_group (id INT AUTO_INCREMENT PRIMARY KEY, src CHAR(1), "
                "owner VARBINARY(100), s VARCHAR(3))"),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  ASSERT_TRUE(SetGlobalMode("'" + c.atExecute + "'"));

  // The same statements with the same bound value, on the grouping connection and on the other.
  auto insert = [&](SQLHSTMT on, const std::string& columns, const std::string& value) {
    SQLFreeStmt(on, SQL_CLOSE);
    SQLFreeStmt(on, SQL_RESET_PARAMS);
    // A local is enough for the length because binding and execution happen in the same call.
    SQLLEN length = static_cast<SQLLEN>(value.size());
    SQLBindParameter(on, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 200, 0, const_cast<char*>(value.data()), 0,
                     &length);
    std::string sql =
        "INSERT INTO zv_mode_group (src, " + columns + ") VALUES ('" + (on == gstmt ? "g" : "s") + "', ?)";
    return SQLExecDirect(on, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  };
  for (const std::string& value : HostileValues) {
    SCOPED_TRACE(Hex(value));
    EXPECT_EQ(insert(gstmt, "owner", value), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, gstmt).message;
    EXPECT_EQ(insert(stmt, "owner", value), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  }
  // Commits the hostile rows first, so that the outcome of the next commit belongs to the overlong
  // value alone.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, gdbc, SQL_COMMIT), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_DBC, gdbc).message;
  // A strict session refuses 'abcd' for VARCHAR(3), another cuts it to 'abc' with a warning. The
  // ungrouped connection shows which applies, and the grouped one must agree: its INSERT reports
  // success and the verdict comes from SQLEndTran.
  const bool single = SQL_SUCCEEDED(insert(stmt, "s", "abcd"));
  EXPECT_EQ(insert(gstmt, "s", "abcd"), SQL_SUCCESS);
  EXPECT_EQ(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, gdbc, SQL_COMMIT)), single)
      << FirstDiag(SQL_HANDLE_DBC, gdbc).message;

  std::vector<std::string> expected;
  for (const std::string& value : HostileValues) expected.push_back(Hex(value));
  // The row for 'abcd' sets no owner, so where it was accepted it adds a last NULL.
  if (single) expected.push_back("NULL");
  for (const char* src : {"g", "s"}) {
    SCOPED_TRACE(src);
    // Rows of both connections share one id sequence; filtering by src leaves each connection's
    // own order.
    ASSERT_EQ(Run(std::string("SELECT IFNULL(HEX(owner), 'NULL') FROM zv_mode_group WHERE src = '") + src +
                  "' ORDER BY id"),
              SQL_SUCCESS);
    EXPECT_EQ(Column(), expected);
  }
  ASSERT_EQ(Run("SELECT CONCAT(src, ':', s) FROM zv_mode_group WHERE s IS NOT NULL ORDER BY src"), SQL_SUCCESS);
  EXPECT_EQ(Column(), (single ? std::vector<std::string>{"g:abc", "s:abc"} : std::vector<std::string>{}));
  FreeConnectionHandles(gdbc, gstmt);
  Run("DROP TABLE zv_mode_group");
}

// ANSI includes ANSI_QUOTES and, like NO_BACKSLASH_ESCAPES alone, is not strict, so these flips
// vary quoting, escapes and strictness.
INSTANTIATE_TEST_SUITE_P(
    BothDirections, SqlModeFlip,
    ::testing::Values(ModeFlip{"NoBackslashEscapesThenDefault", std::string(DefaultMode) + ",NO_BACKSLASH_ESCAPES",
                               DefaultMode},
                      ModeFlip{"DefaultThenNoBackslashEscapes", DefaultMode,
                               std::string(DefaultMode) + ",NO_BACKSLASH_ESCAPES"},
                      ModeFlip{"DefaultThenOnlyNoBackslashEscapes", DefaultMode, "NO_BACKSLASH_ESCAPES"},
                      ModeFlip{"AnsiThenDefault", "ANSI", DefaultMode},
                      ModeFlip{"DefaultThenAnsi", DefaultMode, "ANSI,NO_BACKSLASH_ESCAPES"}),
    [](const ::testing::TestParamInfo<ModeFlip>& info) { return std::string(info.param.name); });

TEST_F(SqlModeFlips, UnderAnsiQuotesADoubleQuotedNameHoldsNoMarkerAndNoEscape) {
  ASSERT_TRUE(SetGlobalMode("'ANSI_QUOTES'"));
  Connect();
  ASSERT_TRUE(SetGlobalMode(std::string("'") + DefaultMode + "'"));
  // With ANSI_QUOTES "a\" is a complete name and the ? after it a marker. Read as a string with an
  // escape, it would run on to the next double quote and swallow the marker.
  ASSERT_EQ(RunWith(R"(SELECT 1 AS "a\", ? AS "b")", "x' AS c, 'y"), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  // If the quote inside the value ended its literal, the list would read 1, 'x' AS c, 'y' AS "b":
  // three columns instead of two.
  EXPECT_EQ(columns, 2);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  char name[64] = {0}, value[64] = {0};
  SQLSMALLINT nameLength = 0;
  SQLLEN valueLength = 0;
  SQLColAttribute(stmt, 1, SQL_DESC_LABEL, name, sizeof name, &nameLength, nullptr);
  EXPECT_STREQ(name, "a\\");
  SQLGetData(stmt, 2, SQL_C_CHAR, value, sizeof value, &valueLength);
  EXPECT_STREQ(value, "x' AS c, 'y");
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

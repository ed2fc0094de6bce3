// Connection attributes, SQLNativeSql and SQLGetInfo answers through unixODBC's Driver Manager on
// the local stack: what the server is, and what an ODBC 2 application sets on a connection.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include <unistd.h>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// A test gets only an environment from SetUp and calls Connect itself, because one of them has to
// set an attribute on a handle that is not connected yet. The handles are members so that TearDown
// frees them even when a failed assertion leaves the test early.
class ConnectionInfoOnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = StackEnv::Load();
    // Skipping here returns from SetUp and keeps the test body from running, so Connect and the
    // tests may dereference stack unchecked. TearDown still runs, with every handle null.
    if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
  }
  void TearDown() override {
    FreeConnectionHandles(dbc, stmt);
    // The environment goes last: ODBC refuses to free one that still has connections.
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  void Connect(const std::string& extra = "") {
    ASSERT_TRUE(DriverConnect(env, dbc, stack->ConnectionString(extra)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  // Gives the first column of the first row as text. Failures come back in the same string, so a
  // comparison prints the reason. A statement without a result set, such as CREATE DATABASE, has
  // nothing to fetch: "no row" is its success.
  std::string One(const std::string& sql) {
    // The "no row" return below leaves without closing, so any open result is closed before the
    // next execution.
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::string text = sql;
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return "error " + FirstDiag(SQL_HANDLE_STMT, stmt).message;
    if (SQLFetch(stmt) != SQL_SUCCESS) return "no row";
    char value[256] = "";
    SQLLEN length = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return value;
  }
  std::string InfoText(SQLUSMALLINT type) {
    char value[512] = "";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc, type, value, sizeof value, &length), SQL_SUCCESS) << type;
    return value;
  }

  std::optional<StackEnv> stack;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// SQL_ATTR_CURRENT_CATALOG set before connecting wins over the data source's DATABASE; a name in
// another letter case is refused where the server tells database names apart by case.
TEST_F(ConnectionInfoOnStack, CurrentCatalogIsTheServersDatabase) {
  const std::string other = "zelvarin_ci_" + std::to_string(getpid());
  Connect();
  ASSERT_EQ(One("CREATE DATABASE " + other), "no row");
  // The first connection was needed only to create the database; the attribute has to be set on a
  // handle that has not connected.
  FreeConnectionHandles(dbc, stmt);

  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // No driver is loaded for this handle yet, so the Driver Manager keeps the value and hands it
  // over while connecting.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char*>(other.c_str()), SQL_NTS),
            SQL_SUCCESS);
  std::string in = stack->ConnectionString();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)))
      << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(One("SELECT DATABASE()"), other);

  const std::string sensitive = One("SELECT @@lower_case_table_names");
  std::string upper = (*stack)["ZELVARIN_DB_NAME"];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, upper.data(), SQL_NTS);
  // With 0 the server compares database names by case. With 1 or 2 the upper-case name may be
  // accepted, so nothing is checked.
  if (sensitive == "0") {
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc).state, "3D000");
    // A refused change must leave the session in the database it had.
    EXPECT_EQ(One("SELECT DATABASE()"), other);
  }
  EXPECT_EQ(One("DROP DATABASE " + other), "no row");
}

// The information answers say what the server and the driver are.
TEST_F(ConnectionInfoOnStack, InformationDescribesTheServer) {
  Connect();
  const std::string version = One("SELECT VERSION()");
  const std::string dbmsVersion = InfoText(SQL_DBMS_VER);
  EXPECT_TRUE(std::regex_match(dbmsVersion, std::regex(R"(\d\d\.\d\d\.\d{4} .+)"))) << dbmsVersion;
  // The ODBC form takes 10 characters and a space, so the server's own text starts at index 11:
  // "10.11.0006 10.11.6-MariaDB" gives "10.11.6-MariaDB".
  EXPECT_EQ(dbmsVersion.substr(11), version);
  EXPECT_EQ(InfoText(SQL_COLLATION_SEQ), One("SELECT @@collation_server"));
  SQLUSMALLINT tables = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_MAX_TABLES_IN_SELECT, &tables, sizeof tables, nullptr), SQL_SUCCESS);
  // The server joins at most 61 tables.
  EXPECT_EQ(tables, 61);
  SQLUINTEGER conformance = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_SQL_CONFORMANCE, &conformance, sizeof conformance, nullptr), SQL_SUCCESS);
  EXPECT_EQ(conformance, static_cast<SQLUINTEGER>(SQL_SC_SQL92_ENTRY));
  ASSERT_EQ(SQLGetInfo(dbc, SQL_STANDARD_CLI_CONFORMANCE, &conformance, sizeof conformance, nullptr), SQL_SUCCESS);
  // This answer is a bit mask, so the one bit is tested instead of the whole value.
  EXPECT_EQ(conformance & SQL_SCC_ISO92_CLI, 0u);

  // SQLNativeSql gives the text an execution sends.
  char native[256] = "";
  SQLINTEGER length = 0;
  // Nothing is executed, so t1 and t2 need not exist.
  std::string sql = "SELECT {fn UCASE('a')}, {d '2024-01-02'} FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a}";
  ASSERT_EQ(SQLNativeSql(dbc, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(native),
                         sizeof native, &length),
            SQL_SUCCESS);
  // No brace may remain, which also covers the outer join escape.
  EXPECT_EQ(std::string(native).find('{'), std::string::npos) << native;
  EXPECT_NE(std::string(native).find("UCASE('a')"), std::string::npos) << native;
  EXPECT_NE(std::string(native).find("'2024-01-02'"), std::string::npos) << native;
}

// An ODBC 2 application sets statement options on the connection: every statement takes them.
TEST_F(ConnectionInfoOnStack, StatementOptionsOfTheConnectionReachItsStatements) {
  Connect();
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  // stmt existed before the options were set and this one is allocated after, so both ways of
  // taking them are covered.
  SQLHSTMT later = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &later), SQL_SUCCESS);
  for (SQLHSTMT s : {stmt, later}) {
    // 99 is no cursor type: a call that writes nothing cannot pass.
    SQLULEN cursor = 99;
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &cursor, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(cursor, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, later);
}

}  // namespace

int main(int argc, char** argv) {
  // A named object lives until the tests have run; a temporary would be destroyed at once.
  PrivateDmConfig config("");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

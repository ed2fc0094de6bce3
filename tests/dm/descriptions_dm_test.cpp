// What result columns and bound parameters are described as, through unixODBC's Driver Manager on
// the local stack, beside the MariaDB connector where ODBC leaves the answer to the driver.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// One driver's handles. The helpers below take either connection, so both drivers can be asked the
// same question.
struct Connection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Leaves the result open on success, because the tests read column descriptions from it
// afterwards.
void Exec(const Connection& c, const std::string& sql) {
  // Executing while a cursor is still open would fail with an invalid cursor state.
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  SQLRETURN rc = SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
}

std::string TextAttribute(const Connection& c, SQLUSMALLINT column, SQLUSMALLINT field) {
  // The filler shows up when a call succeeds without writing; an empty buffer would pass as the
  // empty schema name that is expected.
  char text[256] = "junk";
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLColAttribute(c.stmt, column, field, text, sizeof text, &length, nullptr);
  return SQL_SUCCEEDED(rc) ? std::string(text) : "error " + FirstDiag(SQL_HANDLE_STMT, c.stmt).state;
}

SQLLEN NumberAttribute(const Connection& c, SQLUSMALLINT column, SQLUSMALLINT field) {
  // -99 means the call succeeded but wrote nothing, -1000 that it failed. Neither equals a value
  // the tests expect.
  SQLLEN number = -99;
  SQLRETURN rc = SQLColAttribute(c.stmt, column, field, nullptr, 0, nullptr, &number);
  return SQL_SUCCEEDED(rc) ? number : -1000;
}

// Holds two connections on one environment: the driver under test and the MariaDB connector. The
// table is made through the first and read through both, so differences in the answers come from
// the drivers, not the data.
class DescriptionsOnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = StackEnv::Load();
    if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ASSERT_TRUE(DriverConnect(env, ours.dbc, stack->ConnectionString()));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, ours.dbc, &ours.stmt), SQL_SUCCESS);
    // The numeric loopback host makes the client library use TCP and this port; the name localhost
    // would select the Unix socket.
    std::string maria = "DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*stack)["ZELVARIN_DB_PORT"] +
                        ";UID=" + (*stack)["ZELVARIN_DB_USER"] + ";PWD=" + (*stack)["ZELVARIN_DB_PASSWORD"] +
                        ";DATABASE=" + (*stack)["ZELVARIN_DB_NAME"];
    ASSERT_TRUE(DriverConnect(env, connector.dbc, maria));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connector.dbc, &connector.stmt), SQL_SUCCESS);
    // The process id keeps runs at the same time on one server from sharing a table.
    table = "zv_desc_" + std::to_string(getpid());
    Exec(ours, "CREATE TABLE " + table +
                  " (i INT PRIMARY KEY, m MEDIUMINT, u INT UNSIGNED, d DECIMAL(10,2), f FLOAT, r REAL,"
                  " v VARCHAR(10), vb VARCHAR(10) COLLATE utf8mb4_bin, t TEXT, b BLOB, bn VARBINARY(5),"
                  " ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)");
  }
  void TearDown() override {
    // Drops the table while its connection still exists. The handle is null when SetUp skipped or
    // failed before allocating it.
    if (ours.stmt) Exec(ours, "DROP TABLE IF EXISTS " + table);
    // Pointers let the loop work on the members themselves, not on copies.
    for (Connection* c : {&ours, &connector}) FreeConnectionHandles(c->dbc, c->stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  std::optional<StackEnv> stack;
  SQLHENV env = SQL_NULL_HENV;
  Connection ours, connector;
  std::string table;
};

// What one column of the table must be described as; the column's number is the position of its
// case in the array.
struct ColumnCase {
  const char* name;
  const char* typeName;
  bool caseSensitive;
  bool rowVersion;
};

// The database is the catalog, there is no schema, cursors are read-only; type names, searchability
// and case sensitivity are the server's.
TEST_F(DescriptionsOnStack, ResultColumnsAreDescribedAsTheServerHasThem) {
  // Keep this in the order of the CREATE TABLE. REAL is the server's synonym for DOUBLE, vb is
  // case sensitive through its binary collation, b and bn because they hold bytes, and ts is the
  // row version because each update sets it.
  const ColumnCase cases[] = {
      {"i", "INT", false, false},          {"m", "MEDIUMINT", false, false}, {"u", "INT UNSIGNED", false, false},
      {"d", "DECIMAL", false, false},      {"f", "FLOAT", false, false},     {"r", "DOUBLE", false, false},
      {"v", "VARCHAR", false, false},      {"vb", "VARCHAR", true, false},   {"t", "TEXT", false, false},
      {"b", "BLOB", true, false},          {"bn", "VARBINARY", true, false}, {"ts", "TIMESTAMP", false, true},
  };
  // The table is empty: descriptions come with the result set, not with its rows. Both cursors
  // stay open for the loop.
  Exec(ours, "SELECT * FROM " + table);
  Exec(connector, "SELECT * FROM " + table);
  SQLUSMALLINT n = 0;
  for (const ColumnCase& c : cases) {
    // Incremented first, since result columns count from 1.
    ++n;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextAttribute(ours, n, SQL_DESC_NAME), c.name);
    EXPECT_EQ(TextAttribute(ours, n, SQL_DESC_CATALOG_NAME), (*stack)["ZELVARIN_DB_NAME"]);
    EXPECT_EQ(TextAttribute(ours, n, SQL_DESC_CATALOG_NAME), TextAttribute(connector, n, SQL_DESC_CATALOG_NAME));
    EXPECT_EQ(TextAttribute(ours, n, SQL_DESC_SCHEMA_NAME), "");
    EXPECT_EQ(TextAttribute(ours, n, SQL_DESC_TYPE_NAME), c.typeName);
    EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
    // False even for DECIMAL(10,2): the field is about types whose scale is fixed by the type, as
    // money types have it, not by the column.
    EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_FIXED_PREC_SCALE), SQL_FALSE);
    EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_FIXED_PREC_SCALE),
              NumberAttribute(connector, n, SQL_DESC_FIXED_PREC_SCALE));
    EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_CASE_SENSITIVE), c.caseSensitive ? SQL_TRUE : SQL_FALSE);
    EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_ROWVER), c.rowVersion ? SQL_TRUE : SQL_FALSE);
    // For these three columns the connector is no reference on case and searchability; their case
    // sensitivity is still checked against the table above.
    if (std::string(c.name) != "t" && std::string(c.name) != "b" && std::string(c.name) != "ts") {
      EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_CASE_SENSITIVE),
                NumberAttribute(connector, n, SQL_DESC_CASE_SENSITIVE));
      EXPECT_EQ(NumberAttribute(ours, n, SQL_DESC_SEARCHABLE), NumberAttribute(connector, n, SQL_DESC_SEARCHABLE));
    }
  }
  // The implementation row descriptor answers the same.
  SQLHDESC ird = SQL_NULL_HDESC;
  ASSERT_EQ(SQLGetStmtAttr(ours.stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  SQLINTEGER sensitive = -1;
  // Record 8 is vb, the VARCHAR with the binary collation. The descriptor call writes a SQLINTEGER
  // where SQLColAttribute writes a SQLLEN.
  ASSERT_EQ(SQLGetDescField(ird, 8, SQL_DESC_CASE_SENSITIVE, &sensitive, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(sensitive, SQL_TRUE);
  // A name cut short says so on the descriptor.
  char cut[5] = "junk";
  SQLINTEGER length = 0;
  // Five bytes hold four characters and the terminator, so "zv_desc_1234" is cut to "zv_d" while
  // length still reports all 12.
  ASSERT_EQ(SQLGetDescField(ird, 1, SQL_DESC_BASE_TABLE_NAME, cut, sizeof cut, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DESC, ird).state, "01004");
  EXPECT_EQ(std::string(cut), table.substr(0, 4));
  EXPECT_EQ(length, static_cast<SQLINTEGER>(table.size()));
}

// The first three members go into SQLBindParameter; the last three are what the implementation
// descriptor must then hold.
struct ParameterCase {
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT digits;
  SQLLEN length;
  SQLSMALLINT precision, scale;
};

// SQLBindParameter fills the parameter's implementation record; output parameters are refused at
// once, since their values would never be written back.
TEST_F(DescriptionsOnStack, BoundParametersAreDescribedAndOutputIsRefused) {
  // The type decides where size and digits go. VARCHAR keeps 30 as its length; DECIMAL turns 12
  // and 3 into precision and scale; a timestamp keeps 26 as its length and its 6 fractional digits
  // become the precision, not the scale.
  const ParameterCase cases[] = {
      {SQL_VARCHAR, 30, 0, 30, 0, 0},
      {SQL_DECIMAL, 12, 3, 0, 12, 3},
      {SQL_TYPE_TIMESTAMP, 26, 6, 26, 6, 0},
  };
  std::string sql = "SELECT ?, ?, ?";
  ASSERT_EQ(SQLPrepare(ours.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  // Binding stores addresses, so the buffers and the shared length indicator are declared outside
  // the loop and live until SQLExecute reads them.
  char buffer[3][40] = {"a", "1.5", "2024-01-02 03:04:05"};
  SQLLEN nts = SQL_NTS;
  SQLHDESC ipd = SQL_NULL_HDESC, apd = SQL_NULL_HDESC;
  // Both descriptors belong to the statement: each binding below fills a record in them, and they
  // are not freed here.
  ASSERT_EQ(SQLGetStmtAttr(ours.stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(ours.stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT n = 0;
  for (const ParameterCase& c : cases) {
    ++n;
    SCOPED_TRACE(n);
    ASSERT_EQ(SQLBindParameter(ours.stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, c.columnSize, c.digits,
                               buffer[n - 1], sizeof buffer[0], &nts),
              SQL_SUCCESS);
    SQLSMALLINT concise = 0, paramType = 0, precision = -1, scale = -1;
    SQLULEN length = 0;
    SQLLEN octets = 0;
    EXPECT_EQ(SQLGetDescField(ipd, n, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concise, c.sqlType);
    EXPECT_EQ(SQLGetDescField(ipd, n, SQL_DESC_PARAMETER_TYPE, &paramType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(paramType, SQL_PARAM_INPUT);
    EXPECT_EQ(SQLGetDescField(ipd, n, SQL_DESC_LENGTH, &length, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, static_cast<SQLULEN>(c.length));
    EXPECT_EQ(SQLGetDescField(ipd, n, SQL_DESC_PRECISION, &precision, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(precision, c.precision);
    EXPECT_EQ(SQLGetDescField(ipd, n, SQL_DESC_SCALE, &scale, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(SQLGetDescField(apd, n, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr), SQL_SUCCESS);
    // The application's side records the size of the buffer, 40, whatever the SQL type.
    EXPECT_EQ(octets, static_cast<SQLLEN>(sizeof buffer[0]));
  }
  // Shows that the three bindings also work in an execution; the returned values are not compared.
  ASSERT_EQ(SQLExecute(ours.stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, ours.stmt).message;
  ASSERT_EQ(SQLFetch(ours.stmt), SQL_SUCCESS);
  SQLFreeStmt(ours.stmt, SQL_CLOSE);

  SQLINTEGER out = 0;
  EXPECT_EQ(SQLBindParameter(ours.stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0, nullptr),
            SQL_ERROR);
  const Diag diag = FirstDiag(SQL_HANDLE_STMT, ours.stmt);
  EXPECT_EQ(diag.state, "HYC00");
  EXPECT_NE(diag.message.find("Output parameters are not supported"), std::string::npos) << diag.message;

  // Application descriptors have no names.
  SQLHDESC ard = SQL_NULL_HDESC;
  ASSERT_EQ(SQLGetStmtAttr(ours.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  char name[] = "n";
  EXPECT_EQ(SQLSetDescField(ard, 1, SQL_DESC_NAME, name, SQL_NTS), SQL_ERROR);
  // The diagnostic is on the descriptor the call was made on, not on its statement.
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DESC, ard).state, "HY091");
}

}  // namespace

int main(int argc, char** argv) {
  PrivateDmConfig config("");
  // Appends, so what the file already holds stays. The section name is what DRIVER={MariaDB} in
  // SetUp refers to, and the temporary stream closes at the end of this statement, before any test
  // connects.
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Bound parameters through the driver's entry points against the local stack (the real script on
// MariaDB): values written as literals arrive intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "server/result_set.h"
#include "stack_env.h"

namespace {

// Every test starts with its own connection and an empty table. An empty env marks a run without
// the stack.
class StackParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    env = StackEnv::Load();
    if (!env) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    // A UTF-8 session: the wide value below holds characters that latin1 has not.
    std::string in = env->ConnectionString(";UTF8REMOTE=YES");
    // The entry points take non-const SQLCHAR pointers, so the text is kept in a mutable string
    // that outlives the call.
    ASSERT_EQ(odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << h.Dbc().diag.detail;
    stmt = h.NewStatement();
    // A table left by a run that broke off would make the CREATE fail; this result is ignored.
    Run("DROP TABLE IF EXISTS zv_params_stack");
    ASSERT_EQ(Run("CREATE TABLE zv_params_stack (id INT PRIMARY KEY, t VARCHAR(200), d DOUBLE, m DECIMAL(10,2), "
                  "ts DATETIME(6), b BLOB, u BIGINT UNSIGNED, w VARCHAR(50)) CHARACTER SET utf8mb4"),
              SQL_SUCCESS)
        << S().diag.detail;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp, when no connection or statement
    // exists.
    if (!env) return;
    // The bound addresses are locals of the test body and are gone by now, so the bindings are
    // dropped before the statement runs again.
    odbc::FreeStmt(stmt, SQL_RESET_PARAMS);
    Run("DROP TABLE IF EXISTS zv_params_stack");
    odbc::Disconnect(h.dbc);
  }
  SQLRETURN Run(std::string sql) { return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  std::optional<StackEnv> env;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

TEST_F(StackParameters, ValuesOfSeveralTypesReadBackUnchanged) {
  std::string insert = "INSERT INTO zv_params_stack VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_SUCCESS);
  std::int32_t id = 1;
  // Both kinds of quote, backslashes before quotes and comment openers would end or distort a
  // badly escaped literal. The question mark must stay text and not count as a ninth marker.
  std::string text = "O'Brien \\' \\\" \" -- ? /* \xc3\xa9\xe2\x82\xac */ '); DROP TABLE x; --";
  // The sum is not the double nearest to 0.3: 15 digits would print 0.3, and 17 are needed to keep
  // the value.
  double d = 0.1 + 0.2;
  char money[] = "-12.50";
  // The last field counts nanoseconds: 123456000 is .123456 s, just what DATETIME(6) can hold.
  SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 123456000};
  // The zero byte would cut a C string. 0xBF followed by a backslash can be read as one character
  // in multibyte sets such as GBK, which would swallow an escape.
  const char blob[] = {'a', '\0', '\'', '\\', static_cast<char>(0xbf), '\\', 'z'};
  // The array has no terminator, so its 7 bytes need an explicit length.
  SQLLEN blobLength = sizeof blob;
  // The largest unsigned 64-bit value; read as signed it would be -1.
  std::uint64_t big = 18446744073709551615u;
  const char16_t wide[] = u"\u00fcber \u2603 'x'";
  SQLLEN wideLength = SQL_NTS;
  // Binding keeps only the address. Execute reads the value, so each variable must live until
  // then.
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), 0);
  ASSERT_EQ(odbc::BindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 200, 0, text.data(), 0, nullptr),
            0);
  ASSERT_EQ(odbc::BindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr), 0);
  ASSERT_EQ(odbc::BindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, money, 0, nullptr), 0);
  // The column size 26 is the length of "2001-02-03 04:05:06.123456", with 6 fractional digits.
  ASSERT_EQ(odbc::BindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &ts, 0,
                                nullptr),
            0);
  ASSERT_EQ(odbc::BindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100, 0,
                                const_cast<char*>(blob), 0, &blobLength),
            0);
  ASSERT_EQ(odbc::BindParameter(stmt, 7, SQL_PARAM_INPUT, SQL_C_UBIGINT, SQL_BIGINT, 0, 0, &big, 0, nullptr), 0);
  ASSERT_EQ(odbc::BindParameter(stmt, 8, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0,
                                const_cast<char16_t*>(wide), 0, &wideLength),
            0);
  ASSERT_EQ(odbc::Execute(stmt), SQL_SUCCESS) << S().diag.detail;

  // A second row through the same statement: NULLs and a value for the text by data at execution.
  id = 2;
  SQLLEN null = SQL_NULL_DATA, atExec = SQL_DATA_AT_EXEC;
  // Parameter 1 stays bound to id and sends its new value 2. The others are bound anew, and their
  // null data pointers are allowed because the indicator says NULL.
  for (SQLUSMALLINT n : {3, 4, 5, 6, 7, 8})
    ASSERT_EQ(odbc::BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0, &null), 0);
  ASSERT_EQ(odbc::BindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, nullptr, 0, &atExec), 0);
  ASSERT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  // The first ParamData call opens the waiting parameter; the call after the pieces finds none
  // left and runs the INSERT.
  ASSERT_EQ(odbc::ParamData(stmt, &token), SQL_NEED_DATA);
  // The first piece ends just after the backslash and quote, so escaping has to hold across the
  // join.
  ASSERT_EQ(odbc::PutData(stmt, text.data(), 10), SQL_SUCCESS);
  ASSERT_EQ(odbc::PutData(stmt, text.data() + 10, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(odbc::ParamData(stmt, &token), SQL_SUCCESS) << S().diag.detail;

  // HEX makes the bytes of the blob comparable as text, and ORDER BY fixes which row is 0 and
  // which is 1.
  ASSERT_EQ(Run("SELECT id, t, d, m, ts, HEX(b), u, w FROM zv_params_stack ORDER BY id"), SQL_SUCCESS)
      << S().diag.detail;
  const TResultSet& r = *S().resultset;
  ASSERT_EQ(r.RowCount(), 2u);
  EXPECT_EQ(r.Value(0, 0), "1");
  EXPECT_EQ(r.Value(0, 1), text);
  EXPECT_EQ(r.Value(0, 2), "0.30000000000000004");
  EXPECT_EQ(r.Value(0, 3), "-12.50");
  EXPECT_EQ(r.Value(0, 4), "2001-02-03 04:05:06.123456");
  EXPECT_EQ(r.Value(0, 5), "6100275CBF5C7A");
  EXPECT_EQ(r.Value(0, 6), "18446744073709551615");
  EXPECT_EQ(r.Value(0, 7), "\xc3\xbc" "ber \xe2\x98\x83 'x'");
  EXPECT_EQ(r.Value(1, 1), text);
  // Columns 2 to 7 are those bound to NULL; a missing value differs from an empty string here.
  for (std::size_t column = 2; column < 8; ++column) EXPECT_FALSE(r.Value(1, column).has_value()) << column;
}

}  // namespace

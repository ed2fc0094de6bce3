// Catalog functions against the local stack (the real script on MariaDB) and its demo database:
// customers, orders (with a foreign key to customers) and kinds.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "server/result_set.h"
#include "stack_env.h"

namespace {

using Row = std::vector<std::string>;

// Every test gets its own connection and statement. A test calls a catalog function on stmt, then
// reads the driver's result set directly through Result and Value, without fetching. The next
// catalog call on stmt puts another result in its place, so row numbers from RowsWhere hold only
// until then.
class CatalogStack : public ::testing::Test {
 protected:
  void SetUp() override {
    env = StackEnv::Load();
    // The skip returns from SetUp and keeps the test body from running, but gtest still calls
    // TearDown, with env empty and h never connected.
    if (!env) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    std::string in = env->ConnectionString();
    ASSERT_EQ(odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << h.Dbc().diag.detail;
    stmt = h.NewStatement();
    db = (*env)["ZELVARIN_DB_NAME"];
  }
  void TearDown() override {
    // This also runs after a skip or a failed connect, hence the check of env and the ignored
    // return code.
    if (env) odbc::Disconnect(h.dbc);
  }
  // An absent text becomes a null pointer, which ODBC takes as an argument not given. Other texts
  // are copied into keep, so the pointer stays valid for the rest of the test. keep is a deque
  // because its push_back leaves existing elements in place; a growing vector would move them and
  // break pointers made earlier in the same argument list.
  SQLCHAR* Text(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    keep.push_back(*s);
    return reinterpret_cast<SQLCHAR*>(keep.back().data());
  }
  // Without a result set the shared empty one stands in, so a test sees zero rows instead of
  // dereferencing null.
  const TResultSet& Result() {
    static const TResultSet empty;
    return DriverHandles::Stmt(stmt).resultset ? *DriverHandles::Stmt(stmt).resultset : empty;
  }
  // Rows and columns count from 0 here, while ODBC numbers columns from 1: KEY_SEQ of a primary
  // key is column 4 here and 5 in DescribeCol. NULL turns into a visible marker so that it differs
  // from an empty string.
  std::string Value(std::size_t row, std::size_t column) {
    return std::string(Result().Value(row, column).value_or("<NULL>"));
  }
  // Rows whose value in the column equals the text.
  std::vector<std::size_t> RowsWhere(std::size_t column, const std::string& text) {
    // Row numbers come out ascending, so ColumnOf on them keeps the order of the result set.
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < Result().RowCount(); ++r)
      if (Value(r, column) == text) out.push_back(r);
    return out;
  }
  std::vector<std::string> ColumnOf(std::size_t column, const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    for (std::size_t r : rows) out.push_back(Value(r, column));
    return out;
  }

  std::optional<StackEnv> env;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
  std::string db;
  std::deque<std::string> keep;
};

TEST_F(CatalogStack, TablesListsTheDemoTables) {
  // Null schema and table arguments leave those unrestricted; only the database and the type TABLE
  // narrow the list.
  ASSERT_EQ(odbc::Tables(stmt, Text(db), SQL_NTS, nullptr, 0, nullptr, 0, Text("TABLE"), SQL_NTS), SQL_SUCCESS);
  for (const char* name : {"customers", "orders", "kinds"}) {
    std::vector<std::size_t> rows = RowsWhere(2, name);
    // This has to be an ASSERT, since rows[0] below would read past the end of an empty vector.
    ASSERT_EQ(rows.size(), 1u) << name;
    EXPECT_EQ(Value(rows[0], 0), db);
    EXPECT_EQ(Value(rows[0], 1), "<NULL>");
    EXPECT_EQ(Value(rows[0], 3), "TABLE");
  }
  // The loop has already proved that customers has exactly one row, so index 0 exists. Column 4 is
  // REMARKS, filled from the table's comment.
  EXPECT_EQ(Value(RowsWhere(2, "customers")[0], 4), "sample customers");
}

TEST_F(CatalogStack, ColumnsOfCustomers) {
  ASSERT_EQ(odbc::Columns(stmt, Text(db), SQL_NTS, nullptr, 0, Text("customers"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  std::vector<std::size_t> all;
  for (std::size_t r = 0; r < Result().RowCount(); ++r) all.push_back(r);
  EXPECT_EQ(ColumnOf(3, all), (Row{"id", "name", "city", "balance", "born", "created", "notes"}));
  EXPECT_EQ(ColumnOf(16, all), (Row{"1", "2", "3", "4", "5", "6", "7"}));
  // ODBC type codes in column order: 4 integer, 12 varchar, 3 decimal, 91 date, 93 timestamp, -1
  // long varchar.
  EXPECT_EQ(ColumnOf(4, all), (Row{"4", "12", "12", "3", "91", "93", "-1"}));
  EXPECT_EQ(ColumnOf(17, all), (Row{"YES", "NO", "YES", "YES", "YES", "YES", "YES"}));  // id is auto_increment
  EXPECT_EQ(Value(3, 6), "10");   // decimal(10,2): its precision, and digits, sign and point in bytes
  EXPECT_EQ(Value(3, 7), "12");
  EXPECT_EQ(Value(3, 8), "2");
  // Row 1 is name, a character column: it has no decimal digits, which is NULL and not 0.
  EXPECT_EQ(Value(1, 8), "<NULL>");
}

TEST_F(CatalogStack, KeysAndIndexesOfOrders) {
  ASSERT_EQ(odbc::PrimaryKeys(stmt, Text(db), SQL_NTS, nullptr, 0, Text("orders"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Result().RowCount(), 1u);
  EXPECT_EQ(Value(0, 3), "order_id");
  EXPECT_EQ(Value(0, 4), "1");
  EXPECT_EQ(Value(0, 5), "PRIMARY");

  ASSERT_EQ(odbc::Statistics(stmt, Text(db), SQL_NTS, nullptr, 0, Text("orders"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK),
            SQL_SUCCESS);
  std::vector<std::size_t> unique = RowsWhere(5, "uq_customer_item");
  EXPECT_EQ(ColumnOf(8, unique), (Row{"customer_id", "item"}));
  EXPECT_EQ(ColumnOf(7, unique), (Row{"1", "2"}));
  EXPECT_EQ(RowsWhere(5, "PRIMARY").size(), 1u);
  EXPECT_TRUE(RowsWhere(5, "idx_customer").empty());
  EXPECT_EQ(ColumnOf(3, RowsWhere(5, "PRIMARY")), (Row{"0"}));

  ASSERT_EQ(odbc::SpecialColumns(stmt, SQL_BEST_ROWID, Text(db), SQL_NTS, nullptr, 0, Text("orders"), SQL_NTS,
                                 SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_SUCCESS);
  ASSERT_EQ(Result().RowCount(), 1u);
  EXPECT_EQ(Value(0, 1), "order_id");
  EXPECT_EQ(Value(0, 2), "4");
  EXPECT_EQ(Value(0, 3), "INT UNSIGNED");  // the server's type name, without the declared width
  // kinds.changed is a TIMESTAMP the server does not update itself: no row version.
  ASSERT_EQ(odbc::SpecialColumns(stmt, SQL_ROWVER, Text(db), SQL_NTS, nullptr, 0, Text("kinds"), SQL_NTS,
                                 SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_EQ(Result().RowCount(), 0u);
}

TEST_F(CatalogStack, ForeignKeyFromOrdersToCustomers) {
  // Only the referenced table is named, which asks for the keys of other tables that point at
  // customers. The row is then picked by its key name in column 11, so further foreign keys to
  // customers would not disturb the test.
  ASSERT_EQ(odbc::ForeignKeys(stmt, nullptr, 0, nullptr, 0, Text("customers"), SQL_NTS, nullptr, 0, nullptr, 0,
                              nullptr, 0),
            SQL_SUCCESS)
      << DriverHandles::Stmt(stmt).diag.detail;
  ASSERT_EQ(Result().ColumnCount(), 14u);
  EXPECT_EQ(Result().fields[8].name, "KEY_SEQ");
  std::vector<std::size_t> rows = RowsWhere(11, "fk_orders_customer");
  ASSERT_EQ(rows.size(), 1u);
  const std::size_t r = rows[0];
  // Both databases are filled in although the call named none.
  EXPECT_EQ(Value(r, 0), db);
  EXPECT_EQ(Value(r, 1), "<NULL>");
  EXPECT_EQ(Value(r, 2), "customers");
  EXPECT_EQ(Value(r, 3), "id");
  EXPECT_EQ(Value(r, 4), db);
  EXPECT_EQ(Value(r, 6), "orders");
  EXPECT_EQ(Value(r, 7), "customer_id");
  EXPECT_EQ(Value(r, 8), "1");
  EXPECT_EQ(Value(r, 9), "1");   // RESTRICT
  EXPECT_EQ(Value(r, 10), "1");
  EXPECT_EQ(Value(r, 12), "PRIMARY");
  // 7 is SQL_NOT_DEFERRABLE.
  EXPECT_EQ(Value(r, 13), "7");

  // The same key asked for from the referencing side.
  ASSERT_EQ(odbc::ForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, Text(db), SQL_NTS, nullptr, 0, Text("orders"),
                              SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(RowsWhere(11, "fk_orders_customer").size(), 1u);
  // A name that would end its literal early is only a name.
  ASSERT_EQ(odbc::ForeignKeys(stmt, nullptr, 0, nullptr, 0, Text("x' OR '1'='1"), SQL_NTS, nullptr, 0, nullptr, 0,
                              nullptr, 0),
            SQL_SUCCESS)
      << DriverHandles::Stmt(stmt).diag.detail;
  // Pasted unescaped between quotes, the name would read 'x' OR '1'='1', a condition true for
  // every row. Zero rows show that it was compared as one text.
  EXPECT_EQ(Result().RowCount(), 0u);
}

TEST_F(CatalogStack, CatalogResultsAreFetchedAndDescribedLikeQueries) {
  ASSERT_EQ(odbc::PrimaryKeys(stmt, Text(db), SQL_NTS, nullptr, 0, Text("kinds"), SQL_NTS), SQL_SUCCESS);
  SQLCHAR name[64] = {};
  SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(odbc::DescribeCol(stmt, 5, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "KEY_SEQ");
  EXPECT_EQ(type, SQL_SMALLINT);
  ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  SQLCHAR column[64] = {};
  SQLLEN length = 0;
  ASSERT_EQ(odbc::GetData(stmt, 4, SQL_C_CHAR, column, sizeof column, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(column), "code");
  SQLSMALLINT sequence = 0;
  // The buffer length may be 0 because ODBC ignores it for fixed-size C types such as
  // SQL_C_SSHORT.
  ASSERT_EQ(odbc::GetData(stmt, 5, SQL_C_SSHORT, &sequence, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(sequence, 1);
  // This goes back to column 2 after column 5, so the driver must allow reading columns out of
  // order. NULL is reported through length, so the buffer is not compared.
  ASSERT_EQ(odbc::GetData(stmt, 2, SQL_C_CHAR, column, sizeof column, &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQL_NULL_DATA);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_NO_DATA);
}

TEST_F(CatalogStack, ProceduresAndProcedureColumnsAnswer) {
  ASSERT_EQ(odbc::Procedures(stmt, Text(db), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << DriverHandles::Stmt(stmt).diag.detail;
  // Just the shape of the result is checked, so the test does not depend on the database holding
  // procedures.
  EXPECT_EQ(Result().ColumnCount(), 8u);
  EXPECT_EQ(Result().fields[7].name, "PROCEDURE_TYPE");
  EXPECT_EQ(odbc::ProcedureColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << DriverHandles::Stmt(stmt).diag.detail;
  EXPECT_EQ(Result().ColumnCount(), 19u);
}

}  // namespace

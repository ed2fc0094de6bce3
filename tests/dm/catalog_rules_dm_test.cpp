// Catalog answers where ODBC defines the result, through unixODBC's Driver Manager on the local
// stack, beside the MariaDB connector on the same tables: SQL NULL where an index has no order or
// count, the server's type names and byte lengths, no rows for what does not exist, and the ODBC 2
// date-time codes for ODBC 2 applications.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

using Row = std::vector<std::string>;
constexpr const char* Null = "<NULL>";

struct Connection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  void Close() {
    FreeConnectionHandles(dbc, stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }
};

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

void Exec(const Connection& c, const std::string& sql) {
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(c.stmt, Text(sql), SQL_NTS)))
      << sql << ": " << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
  SQLFreeStmt(c.stmt, SQL_CLOSE);
}

// Every row of the statement's result, each value as text or <NULL>.
std::vector<Row> Rows(const Connection& c) {
  std::vector<Row> rows;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(c.stmt, &columns);
  while (SQL_SUCCEEDED(SQLFetch(c.stmt))) {
    Row row;
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      char value[512] = "";
      SQLLEN length = 0;
      SQLGetData(c.stmt, i, SQL_C_CHAR, value, sizeof value, &length);
      row.push_back(length == SQL_NULL_DATA ? Null : value);
    }
    rows.push_back(row);
  }
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  return rows;
}

std::vector<std::string> Column(const std::vector<Row>& rows, std::size_t index) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.at(index));
  return out;
}

class CatalogRulesOnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = StackEnv::Load();
    if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    db = (*stack)["ZELVARIN_DB_NAME"];
    ours = Open(stack->ConnectionString(";UTF8REMOTE=YES"), SQL_OV_ODBC3);
    connector = Open("DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*stack)["ZELVARIN_DB_PORT"] + ";UID=" +
                         (*stack)["ZELVARIN_DB_USER"] + ";PWD=" + (*stack)["ZELVARIN_DB_PASSWORD"] +
                         ";DATABASE=" + db,
                     SQL_OV_ODBC3);
    table = "zv_rules_" + std::to_string(getpid());
    Exec(ours, "CREATE TABLE " + table +
                   " (k VARCHAR(10) CHARACTER SET utf8mb4 NOT NULL, n INT NOT NULL, body TEXT, d DATE,"
                   " PRIMARY KEY (k, n), FULLTEXT INDEX ft_body (body))");
    Exec(ours, "CREATE PROCEDURE " + table + "_p (IN t TEXT) SELECT t");
  }
  void TearDown() override {
    if (ours.stmt) {
      Exec(ours, "DROP PROCEDURE IF EXISTS " + table + "_p");
      Exec(ours, "DROP TABLE IF EXISTS " + table);
    }
    ours.Close();
    connector.Close();
  }
  Connection Open(const std::string& in, SQLINTEGER version) {
    Connection c;
    EXPECT_NE(c.env = NewOdbcEnvironment(version), nullptr);
    EXPECT_TRUE(DriverConnect(c.env, c.dbc, in));
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    return c;
  }
  std::vector<Row> Statistics(const Connection& c) {
    EXPECT_EQ(SQLStatistics(c.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, SQL_INDEX_ALL,
                            SQL_QUICK),
              SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
    return Rows(c);
  }
  std::vector<Row> SpecialColumns(const Connection& c, const std::string& name) {
    EXPECT_EQ(SQLSpecialColumns(c.stmt, SQL_BEST_ROWID, Text(db), SQL_NTS, nullptr, 0, Text(name), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << FirstDiag(SQL_HANDLE_STMT, c.stmt).message;
    return Rows(c);
  }

  std::optional<StackEnv> stack;
  std::string db, table;
  Connection ours, connector;
};

TEST_F(CatalogRulesOnStack, KeysAndIndexesAsOdbcDefinesThem) {
  // A FULLTEXT index has no order and no count.
  std::vector<Row> mine = Statistics(ours);
  std::vector<Row> theirs = Statistics(connector);
  auto fulltext = [](const std::vector<Row>& rows) {
    for (const Row& r : rows)
      if (r.at(5) == "ft_body") return r;
    return Row{};
  };
  ASSERT_FALSE(fulltext(mine).empty());
  EXPECT_EQ(fulltext(mine).at(9), Null);
  EXPECT_EQ(fulltext(mine).at(10), Null);
  ASSERT_FALSE(fulltext(theirs).empty());
  EXPECT_EQ(fulltext(mine).at(9), fulltext(theirs).at(9));
  EXPECT_EQ(fulltext(mine).at(10), fulltext(theirs).at(10));

  // The key's columns with the server's type names and their bytes: 4 per utf8mb4 character.
  std::vector<Row> key = SpecialColumns(ours, table);
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(Column(key, 1), (Row{"k", "n"}));
  EXPECT_EQ(Column(key, 3), (Row{"VARCHAR", "INT"}));
  EXPECT_EQ(Column(key, 5), (Row{"40", "4"}));
  EXPECT_EQ(Column(SpecialColumns(connector, table), 5).at(0), "40");
  // A table that does not exist has no special columns.
  EXPECT_TRUE(SpecialColumns(ours, table + "_none").empty());
  EXPECT_TRUE(SpecialColumns(connector, table + "_none").empty());
}

TEST_F(CatalogRulesOnStack, ProceduresAndTypes) {
  // An empty catalog names no database: no procedure is in it.
  ASSERT_EQ(SQLProcedures(ours.stmt, Text(""), 0, nullptr, 0, Text(table + "_p"), SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(Rows(ours).empty());
  ASSERT_EQ(SQLProcedures(ours.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table + "_p"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Rows(ours).size(), 1u);

  // A TEXT parameter has the sizes of a TEXT column.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLProcedureColumns(ours.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table + "_p"),
                                                SQL_NTS, nullptr, 0)));
  std::vector<Row> parameter = Rows(ours);
  ASSERT_EQ(SQLColumns(ours.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, Text("body"), SQL_NTS),
            SQL_SUCCESS);
  std::vector<Row> column = Rows(ours);
  ASSERT_EQ(parameter.size(), 1u);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(parameter[0].at(7), column[0].at(6));  // COLUMN_SIZE
  EXPECT_EQ(parameter[0].at(8), column[0].at(7));  // BUFFER_LENGTH

  // A type code ODBC does not define; NOT NULL result columns.
  EXPECT_EQ(SQLGetTypeInfo(ours.stmt, 1234), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, ours.stmt).state, "HY004");
  ASSERT_EQ(SQLGetTypeInfo(ours.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  for (SQLUSMALLINT n : {1, 2, 7, 8, 9, 11, 16}) {
    SQLSMALLINT nullable = -1;
    ASSERT_EQ(SQLDescribeCol(ours.stmt, n, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable), SQL_SUCCESS);
    EXPECT_EQ(nullable, SQL_NO_NULLS) << n;
  }
  SQLFreeStmt(ours.stmt, SQL_CLOSE);
}

// An ODBC 2 application gets ODBC 2's date-time codes from the catalog and the type list.
TEST_F(CatalogRulesOnStack, Odbc2ApplicationsGetOdbc2DateTimeCodes) {
  Connection old = Open(stack->ConnectionString(), SQL_OV_ODBC2);
  ASSERT_EQ(SQLGetTypeInfo(old.stmt, SQL_DATE), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, old.stmt).message;
  std::vector<Row> types = Rows(old);
  ASSERT_FALSE(types.empty());
  for (const Row& r : types) EXPECT_EQ(r.at(1), "9") << r.at(0);
  ASSERT_EQ(SQLColumns(old.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, Text("d"), SQL_NTS),
            SQL_SUCCESS);
  std::vector<Row> column = Rows(old);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(column[0].at(4), "9");
  old.Close();
}

}  // namespace

int main(int argc, char** argv) {
  PrivateDmConfig config("");
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

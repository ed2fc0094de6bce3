// Column types and sizes through unixODBC's Driver Manager on the local stack: a table with every
// column type, described by SQLColumns and as a result, and SQLGetTypeInfo.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

using Text = std::optional<std::string>;

// One column of the fixture: its definition and what ODBC says of it (session in latin1).
struct TypeCase {
  const char* column;
  const char* definition;
  SQLSMALLINT dataType;       // concise type
  const char* typeName;       // TYPE_NAME of SQLColumns
  SQLULEN columnSize;         // in characters, digits or bytes
  // None means that SQLColumns returns NULL here, whereas SQLDescribeCol, which has no NULL,
  // reports 0.
  std::optional<SQLSMALLINT> digits;
  SQLLEN octetLength;         // transfer octet length
  SQLLEN displaySize;
  // None is an SQL NULL, for a column without a default. The text NULL stands for a default of
  // NULL, and the quoted 'NULL' of c_vnull for a four-letter string.
  Text columnDef;             // COLUMN_DEF
};

constexpr SQLULEN Max32 = 2147483647;
// The byte limit of LONGTEXT and LONGBLOB, 2^32 - 1. Result descriptions are expected to give it
// in full, SQLColumns to cap it (see Number).
constexpr SQLULEN Long = 4294967295;
const std::nullopt_t None = std::nullopt;

// The order is that of the table's columns, and the tests walk both in step. Some sizes are
// derived: DECIMAL(10,2) takes 12 characters with sign and point; TIME(3) takes 8 + 1 + 3 = 12; an
// ENUM is as long as its longest member, 9 for 'small (S)'; a SET is as long as its members joined
// by commas, 1 + 2 + 3 + 2 = 8. Binary data is displayed as two hex digits a byte, so BIT(12), 2
// bytes, shows as 4.
const TypeCase Cases[] = {
    {"c_id", "INT NOT NULL AUTO_INCREMENT PRIMARY KEY", SQL_INTEGER, "int", 10, 0, 4, 11, None},
    {"c_bit1", "BIT(1) DEFAULT b'0'", SQL_BIT, "bit", 1, None, 1, 1, "b'0'"},
    {"c_bit12", "BIT(12)", SQL_BINARY, "bit", 2, None, 2, 4, "NULL"},
    {"c_tiny", "TINYINT", SQL_TINYINT, "tinyint", 3, 0, 1, 4, "NULL"},
    {"c_tinyu", "TINYINT UNSIGNED", SQL_TINYINT, "tinyint unsigned", 3, 0, 1, 3, "NULL"},
    {"c_small", "SMALLINT DEFAULT 7", SQL_SMALLINT, "smallint", 5, 0, 2, 6, "7"},
    {"c_int8uz", "INT(8) UNSIGNED ZEROFILL", SQL_INTEGER, "int unsigned zerofill", 10, 0, 4, 10, "NULL"},
    {"c_bigu", "BIGINT UNSIGNED", SQL_BIGINT, "bigint unsigned", 20, 0, 8, 20, "NULL"},
    {"c_dec", "DECIMAL(10,2) DEFAULT 1.50", SQL_DECIMAL, "decimal", 10, 2, 12, 12, "1.50"},
    {"c_decu", "DECIMAL(10,2) UNSIGNED", SQL_DECIMAL, "decimal unsigned", 10, 2, 12, 12, "NULL"},
    {"c_num", "NUMERIC(65,30)", SQL_DECIMAL, "decimal", 65, 30, 67, 67, "NULL"},
    {"c_float", "FLOAT", SQL_REAL, "float", 7, None, 4, 14, "NULL"},
    {"c_doubleu", "DOUBLE UNSIGNED", SQL_DOUBLE, "double unsigned", 15, None, 8, 24, "NULL"},
    {"c_date", "DATE", SQL_TYPE_DATE, "date", 10, None, 6, 10, "NULL"},
    {"c_time3", "TIME(3)", SQL_TYPE_TIME, "time", 12, 3, 6, 12, "NULL"},
    {"c_dt", "DATETIME", SQL_TYPE_TIMESTAMP, "datetime", 19, 0, 16, 19, "NULL"},
    {"c_dt6", "DATETIME(6) DEFAULT CURRENT_TIMESTAMP(6)", SQL_TYPE_TIMESTAMP, "datetime", 26, 6, 16, 26,
     "current_timestamp(6)"},
    {"c_ts", "TIMESTAMP NULL DEFAULT NULL", SQL_TYPE_TIMESTAMP, "timestamp", 19, 0, 16, 19, "NULL"},
    {"c_year", "YEAR", SQL_SMALLINT, "year", 4, 0, 2, 4, "NULL"},
    {"c_char", "CHAR(10) DEFAULT 'ab''c'", SQL_CHAR, "char", 10, None, 10, 10, "'ab''c'"},
    {"c_vchar", "VARCHAR(50) NOT NULL DEFAULT ''", SQL_VARCHAR, "varchar", 50, None, 50, 50, "''"},
    {"c_vnull", "VARCHAR(10) DEFAULT 'NULL'", SQL_VARCHAR, "varchar", 10, None, 10, 10, "'NULL'"},
    {"c_bin", "BINARY(16)", SQL_BINARY, "binary", 16, None, 16, 32, "NULL"},
    {"c_vbin", "VARBINARY(100)", SQL_VARBINARY, "varbinary", 100, None, 100, 200, "NULL"},
    {"c_text", "TEXT", SQL_LONGVARCHAR, "text", 65535, None, 65535, 65535, "NULL"},
    {"c_ltext", "LONGTEXT", SQL_LONGVARCHAR, "longtext", Long, None, Long, Long, "NULL"},
    {"c_blob", "BLOB", SQL_LONGVARBINARY, "blob", 65535, None, 65535, 131070, "NULL"},
    {"c_lblob", "LONGBLOB", SQL_LONGVARBINARY, "longblob", Long, None, Long, Long, "NULL"},
    {"c_enum", "ENUM('small (S)','large (L)') DEFAULT 'small (S)'", SQL_VARCHAR, "enum", 9, None, 9, 9,
     "'small (S)'"},
    {"c_set", "SET('a','b)','c(d')", SQL_VARCHAR, "set", 8, None, 8, 8, "NULL"},
    {"c_uuid", "UUID", SQL_CHAR, "uuid", 36, None, 36, 36, "NULL"},
    {"c_inet6", "INET6", SQL_VARCHAR, "inet6", 39, None, 39, 39, "NULL"},
    {"c_nnull", "INT NOT NULL", SQL_INTEGER, "int", 10, 0, 4, 11, None},
};

// Each test gets a new table built from Cases and an open connection with one free statement. The
// table is an ordinary one, not a temporary one, so it outlives a reconnect inside a test.
class ColumnTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    // After a skip gtest still calls TearDown, which is why that one tests stmt before it runs
    // SQL.
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    table_ = "zv_types_" + std::to_string(getpid());
    Connect("");
    std::string ddl = "CREATE TABLE " + table_ + " (";
    for (const TypeCase& c : Cases) ddl += std::string(c.column) + " " + c.definition + ",";
    // Turns the comma after the last definition into the closing parenthesis.
    ddl.back() = ')';
    Run("DROP TABLE IF EXISTS " + table_);
    // The table's character set is wider than the session's on purpose: the octet lengths in Cases
    // follow the session, so VARCHAR(50) counts 50 and not 200.
    ASSERT_TRUE(SQL_SUCCEEDED(Run(ddl + " DEFAULT CHARSET=utf8mb4"))) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    Close();
  }
  void TearDown() override {
    if (stmt) {
      // A failed ASSERT can leave a result open on the statement, and the DROP needs it closed.
      Close();
      Run("DROP TABLE IF EXISTS " + table_);
    }
    Disconnect();
  }
  // Ends the current connection first, so a test can call it again with other options.
  void Connect(const std::string& extra) {
    Disconnect();
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ASSERT_TRUE(DriverConnect(env, dbc, env_->ConnectionString(extra)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void Disconnect() {
    FreeConnectionHandles(dbc, stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    // Reset so that a second Disconnect, as in Connect followed by TearDown, does not free the
    // environment twice.
    env = SQL_NULL_HENV;
  }
  // Leaves the result open for the caller to describe or fetch; Close has to follow before the
  // statement is used again.
  SQLRETURN Run(std::string sql) { return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  void Close() { SQLFreeStmt(stmt, SQL_CLOSE); }
  Text Get(SQLUSMALLINT column) {
    char buf[512];
    SQLLEN len = 0;
    // A failed read gives a text of its own, so it cannot pass for an expected NULL.
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, buf, sizeof buf, &len))) return "<error>";
    if (len == SQL_NULL_DATA) return None;
    return std::string(buf);
  }
  SQLLEN Numeric(SQLUSMALLINT column, SQLUSMALLINT field) {
    // No case expects -77, so a driver that returns success without writing the value fails the
    // comparison.
    SQLLEN n = -77;
    EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS) << field;
    return n;
  }
  std::string Attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
    // Expressions are expected to have an empty base name, and the filler shows whether the driver
    // really wrote one.
    char buf[256] = "junk";
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLColAttribute(stmt, column, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS) << field;
    return buf;
  }
  SQLSMALLINT Described(SQLUSMALLINT column, SQLULEN* size = nullptr, SQLSMALLINT* digits = nullptr) {
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &type, size, digits, nullptr), SQL_SUCCESS);
    return type;
  }

  std::optional<StackEnv> env_;
  std::string table_;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// SQLColumns returns sizes as 32-bit signed integers, so larger ones are expected at the maximum:
// 4294967295 becomes "2147483647", while 50 stays "50".
std::string Number(std::int64_t n) { return std::to_string(n > 2147483647 ? 2147483647 : n); }

TEST_F(ColumnTypes, SqlColumnsSizesEveryTypeAsOdbcDefinesIt) {
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(table_.data()), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  for (const TypeCase& c : Cases) {
    // Stops at the first missing row or wrong name, since from there on each row would be compared
    // with the wrong case.
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << c.column;
    ASSERT_EQ(Get(4), Text(c.column));
    EXPECT_EQ(Get(5), Text(std::to_string(c.dataType))) << c.column;
    EXPECT_EQ(Get(6), Text(c.typeName)) << c.column;
    // Columns 7, 8 and 9 are COLUMN_SIZE, BUFFER_LENGTH and DECIMAL_DIGITS; 13 is COLUMN_DEF.
    EXPECT_EQ(Get(7), Text(Number(c.columnSize))) << c.column;
    EXPECT_EQ(Get(8), Text(Number(c.octetLength))) << c.column;
    EXPECT_EQ(Get(9), c.digits ? Text(std::to_string(*c.digits)) : None) << c.column;
    EXPECT_EQ(Get(13), c.columnDef) << c.column;
    // CHAR_OCTET_LENGTH, column 16, applies to character and binary types and is NULL for the
    // rest: "10" for c_char, NULL for c_dec even though its transfer length is 12.
    const bool sized = c.dataType == SQL_CHAR || c.dataType == SQL_VARCHAR || c.dataType == SQL_LONGVARCHAR ||
                       c.dataType == SQL_BINARY || c.dataType == SQL_VARBINARY || c.dataType == SQL_LONGVARBINARY;
    EXPECT_EQ(Get(16), sized ? Text(Number(c.octetLength)) : None) << c.column;
  }
  // The end of data right after the last case shows that no further column, nor one of another
  // table, matched.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  Close();
  // A search over the whole database and the whole server sizes the same columns without failing.
  std::string db = (*env_)["ZELVARIN_DB_NAME"];
  ASSERT_EQ(SQLColumns(stmt, reinterpret_cast<SQLCHAR*>(db.data()), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
            SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  Close();
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
}

TEST_F(ColumnTypes, ResultColumnsAreDescribedLikeTheirTableColumns) {
  // The table has no rows; a result is described without fetching.
  ASSERT_EQ(Run("SELECT * FROM " + table_), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  SQLUSMALLINT n = 1;
  for (const TypeCase& c : Cases) {
    SQLULEN size = 0;
    // Starts at -1 so that an expected 0 has to come from the driver.
    SQLSMALLINT digits = -1;
    EXPECT_EQ(Described(n, &size, &digits), c.dataType) << c.column;
    EXPECT_EQ(size, c.columnSize) << c.column;
    EXPECT_EQ(digits, c.digits.value_or(0)) << c.column;
    EXPECT_EQ(Numeric(n, SQL_DESC_CONCISE_TYPE), c.dataType) << c.column;
    EXPECT_EQ(Numeric(n, SQL_DESC_OCTET_LENGTH), c.octetLength) << c.column;
    EXPECT_EQ(Numeric(n, SQL_DESC_DISPLAY_SIZE), c.displaySize) << c.column;
    EXPECT_EQ(Numeric(n, SQL_DESC_LENGTH), static_cast<SQLLEN>(c.columnSize)) << c.column;
    const bool datetime = c.dataType == SQL_TYPE_DATE || c.dataType == SQL_TYPE_TIME ||
                          c.dataType == SQL_TYPE_TIMESTAMP;
    // SQL_DESC_TYPE holds the verbose type: date, time and timestamp share SQL_DATETIME and are
    // told apart by the interval code. The concise types are 91, 92 and 93, so subtracting 90
    // gives the codes 1, 2 and 3.
    EXPECT_EQ(Numeric(n, SQL_DESC_TYPE), datetime ? SQL_DATETIME : c.dataType) << c.column;
    EXPECT_EQ(Numeric(n, SQL_DESC_DATETIME_INTERVAL_CODE), datetime ? c.dataType - 90 : 0) << c.column;
    if (c.dataType == SQL_DECIMAL) {
      EXPECT_EQ(Numeric(n, SQL_DESC_PRECISION), static_cast<SQLLEN>(c.columnSize)) << c.column;
      EXPECT_EQ(Numeric(n, SQL_DESC_SCALE), *c.digits) << c.column;
    }
    if (datetime) {
      // For date and time types the precision is the number of fractional second digits: 6 for
      // c_dt6, 0 for c_date.
      EXPECT_EQ(Numeric(n, SQL_DESC_PRECISION), c.digits.value_or(0)) << c.column;
    }
    EXPECT_EQ(Attribute(n, SQL_DESC_BASE_COLUMN_NAME), c.column);
    EXPECT_EQ(Attribute(n, SQL_DESC_BASE_TABLE_NAME), table_);
    ++n;
  }
}

TEST_F(ColumnTypes, ResultColumnsAreTypedByTheirOriginNotTheirLabel) {
  struct Case {
    std::string select;
    std::vector<SQLSMALLINT> types;
    std::vector<std::string> baseColumns, baseTables, tables;
  };
  const std::string t = table_;
  // The labels are names of other columns with other types, so a lookup by label gives a wrong
  // answer: c_vchar labelled c_id would come out as an integer. With an alias, SQL_DESC_TABLE_NAME
  // is the alias and SQL_DESC_BASE_TABLE_NAME the real table. C_ENUM is expected back in the
  // spelling of the table definition.
  const Case cases[] = {
      {"SELECT c_vchar AS c_id, c_id AS c_vchar FROM " + t,
       {SQL_VARCHAR, SQL_INTEGER}, {"c_vchar", "c_id"}, {t, t}, {t, t}},
      {"SELECT x.c_dec AS c_date, y.c_date AS c_dec FROM " + t + " AS x JOIN " + t + " y ON x.c_id = y.c_id",
       {SQL_DECIMAL, SQL_TYPE_DATE}, {"c_dec", "c_date"}, {t, t}, {"x", "y"}},
      {"SELECT C_ENUM AS label, c_time3 FROM " + t + " z WHERE 1 = 1",
       {SQL_VARCHAR, SQL_TYPE_TIME}, {"c_enum", "c_time3"}, {t, t}, {"z", "z"}},
      // Expressions have no base column; their type comes from what the server says of them.
      {"SELECT CAST(2.5 AS DECIMAL(7,3)) AS c_id, NOW(6) AS c_vchar, 'abc' AS c_dt",
       {SQL_DECIMAL, SQL_TYPE_TIMESTAMP, SQL_VARCHAR}, {"", "", ""}, {"", "", ""}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.select), SQL_SUCCESS) << c.select << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    for (SQLUSMALLINT i = 0; i < c.types.size(); ++i) {
      // ODBC numbers result columns from 1, the vectors from 0.
      EXPECT_EQ(Described(i + 1), c.types[i]) << c.select << " #" << i + 1;
      EXPECT_EQ(Attribute(i + 1, SQL_DESC_BASE_COLUMN_NAME), c.baseColumns[i]) << c.select;
      EXPECT_EQ(Attribute(i + 1, SQL_DESC_BASE_TABLE_NAME), c.baseTables[i]) << c.select;
      EXPECT_EQ(Attribute(i + 1, SQL_DESC_TABLE_NAME), c.tables[i]) << c.select;
    }
    Close();
  }
  // The expressions' sizes: precision and scale of the cast, microseconds of NOW(6).
  ASSERT_EQ(Run(cases[3].select), SQL_SUCCESS);
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  Described(1, &size, &digits);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(digits, 3);
  Described(2, &size, &digits);
  // 19 characters up to the seconds, the point and 6 digits make 26.
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(digits, 6);
  Described(3, &size, &digits);
  EXPECT_EQ(size, 3u);
}

TEST_F(ColumnTypes, OctetLengthsCountBytesOfTheSessionCharacterSet) {
  // Replaces the connection made by SetUp; the table stays, and TearDown drops it through the new
  // one.
  Connect(";UTF8REMOTE=YES;UTF8=YES");
  ASSERT_EQ(Run("SELECT c_vchar, c_char, c_enum, c_dec, c_blob FROM " + table_), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  // A character now counts up to 4 bytes: 50, 10 and 9 characters give 200, 40 and 36. The
  // decimal, plain ASCII, and the blob, plain bytes, keep their lengths.
  const SQLLEN octets[] = {200, 40, 36, 12, 65535};
  for (SQLUSMALLINT i = 0; i < 5; ++i) EXPECT_EQ(Numeric(i + 1, SQL_DESC_OCTET_LENGTH), octets[i]) << i + 1;
  SQLULEN size = 0;
  Described(1, &size);
  // The column size counts characters and so does not change with the session.
  EXPECT_EQ(size, 50u);
}

TEST_F(ColumnTypes, TypeInfoIsOrderedWithOneRowPerNameAndType) {
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::pair<std::string, int>> rows;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    std::string name = Get(1).value_or(""), type = Get(2).value_or("0");
    // The same name may come back with another type, but a repeated pair fails here.
    EXPECT_TRUE(seen.emplace(name, type).second) << name << " " << type;
    rows.emplace_back(name, std::stoi(type));
    if (name == "decimal") {
      EXPECT_EQ(Get(3), Text("65"));
    }
    if (name == "datetime" || name == "timestamp") {
      EXPECT_EQ(Get(3), Text("26")) << name;
      // Column 15 is MAXIMUM_SCALE, the 6 fractional digits that column 3, COLUMN_SIZE, already
      // includes in its 26.
      EXPECT_EQ(Get(15), Text("6")) << name;
    }
  }
  // Without rows the order check below would pass without comparing anything.
  ASSERT_FALSE(rows.empty());
  // Compares the type codes as numbers, because as text "-10" and "-9" would sort differently.
  // Equal neighbours are allowed, as several names can share a type.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].second, rows[i].second) << rows[i].first;
  Close();
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_INTEGER), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // An application that asks for one type often takes the first row, so the name found there
  // matters.
  EXPECT_EQ(Get(1), Text("integer"));
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

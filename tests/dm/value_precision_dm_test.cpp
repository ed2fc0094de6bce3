// Values bound and read with their precision, through unixODBC's Driver Manager on the local
// stack, each beside the MariaDB connector on the same database: floats, numbers given as text,
// numeric structures with the scale the descriptor names, zero dates and timestamps sent as the
// part their SQL type names.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// One driver under test: its name for failure messages, its connection and one statement. Tests
// loop over two of these so that the same steps run on both. Null handles mark what was never
// opened.
struct Link {
  const char* name;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Holds two connections to one database, so a row written through one link can be read through the
// other.
class Precision : public ::testing::Test {
 protected:
  // The skip returns from SetUp at once, so env_ is dereferenced only when it holds a value.
  // GoogleTest still runs TearDown after a skip or a failed ASSERT, which is why the handles start
  // out null.
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ASSERT_TRUE(DriverConnect(env, ours.dbc, env_->ConnectionString(";UTF8REMOTE=YES")));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, ours.dbc, &ours.stmt), SQL_SUCCESS);
    // Built from the same settings as the first connection, so both links see the same tables. The
    // driver name is the section that main adds to odbcinst.ini.
    std::string in = "DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*env_)["ZELVARIN_DB_PORT"] +
                     ";UID=" + (*env_)["ZELVARIN_DB_USER"] + ";PWD=" + (*env_)["ZELVARIN_DB_PASSWORD"] +
                     ";DATABASE=" + (*env_)["ZELVARIN_DB_NAME"];
    ASSERT_TRUE(DriverConnect(env, maria.dbc, in));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, maria.dbc, &maria.stmt), SQL_SUCCESS);
    // The process id keeps parallel runs apart. Tests in one process share the name, so each
    // relies on the DROP in the TearDown before it.
    table = "zv_prec_" + std::to_string(getpid());
  }
  // The table is dropped while a statement still exists, then connections go before the
  // environment they were allocated from, the order ODBC demands.
  void TearDown() override {
    if (ours.stmt) Run(ours, "DROP TABLE IF EXISTS " + table);
    FreeConnectionHandles(ours.dbc, ours.stmt);
    FreeConnectionHandles(maria.dbc, maria.stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // SQL_CLOSE ends the cursor but keeps bindings, so columns and parameters are released
  // separately. Without that, a later execution or fetch would use addresses of locals from an
  // earlier loop pass.
  static void Reset(Link& l) {
    SQLFreeStmt(l.stmt, SQL_CLOSE);
    SQLFreeStmt(l.stmt, SQL_UNBIND);
    SQLFreeStmt(l.stmt, SQL_RESET_PARAMS);
  }
  // The statement text is taken by value because SQLExecDirect wants a writable pointer. Nothing
  // is reset here, so parameters and columns bound beforehand stay in force.
  static SQLRETURN Exec(Link& l, std::string sql) {
    return SQLExecDirect(l.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // Drops bindings first, so it suits statements without parameters. Columns must be bound after
  // it, and bound parameters need Exec.
  static SQLRETURN Run(Link& l, const std::string& sql) {
    Reset(l);
    return Exec(l, sql);
  }
  // Diagnostics belong to the last call on the statement, so these two must be read before the
  // handle is used again.
  static std::string Message(Link& l) { return FirstDiag(SQL_HANDLE_STMT, l.stmt).message; }
  static std::string State(Link& l) { return FirstDiag(SQL_HANDLE_STMT, l.stmt).state; }
  // The first column of every row as text ("NULL" for NULL).
  static std::vector<std::string> Column(Link& l, const std::string& sql) {
    std::vector<std::string> out;
    SQLRETURN rc = Run(l, sql);
    // A failed query is reported but does not end the test: rc keeps the loop from fetching and
    // the caller gets an empty list.
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << l.name << ": " << sql << ": " << Message(l);
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(l.stmt))) {
      char text[128] = {0};
      SQLLEN n = 0;
      SQLGetData(l.stmt, 1, SQL_C_CHAR, text, sizeof text, &n);
      // For NULL the indicator alone tells, since the buffer would still hold its initial empty
      // text.
      out.emplace_back(n == SQL_NULL_DATA ? "NULL" : text);
    }
    SQLFreeStmt(l.stmt, SQL_CLOSE);
    return out;
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
  Link ours{"ours"};
  Link maria{"MariaDB"};
  std::string table;
};

// A float parameter reaches a FLOAT column as the same float, FLT_MAX and the smallest normal
// float included, as the connector stores it.
TEST_F(Precision, FloatParametersKeepEveryBit) {
  ASSERT_EQ(Run(ours, "CREATE TABLE " + table + " (id INT, f FLOAT)"), SQL_SUCCESS) << Message(ours);
  // 16777217 is 2^24 + 1, which no float holds, so the literal is already 16777216. 123456792
  // needs all nine digits to come back, and 1e-45f becomes the smallest denormal float.
  const float values[] = {FLT_MAX, -FLT_MAX, FLT_MIN, 0.1f, 123456792.0f, 16777217.0f, 1e-45f};
  int id = 0;
  for (float value : values) {
    for (Link* l : {&ours, &maria}) {
      // Counts across values and links, so seven values give ids 1 to 14: odd ones written by
      // ours, even ones by the connector.
      ++id;
      Reset(*l);
      // Binding stores only addresses that are read at execution, so both locals must live until
      // Exec.
      float v = value;
      SQLINTEGER key = id;
      ASSERT_EQ(SQLBindParameter(l->stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(l->stmt, 2, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &v, 0, nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(Exec(*l, "INSERT INTO " + table + " VALUES (?, ?)"), SQL_SUCCESS) << l->name << " " << value << ": "
                                                                                   << Message(*l);
      // The stored float read back as a double, which the server writes in full.
      Reset(ours);
      double back = 0;
      SQLLEN n = 0;
      // Both links' rows are read through ours, so a difference can come only from the write. A
      // plain FLOAT is shown with about six digits, which would turn 16777216 into 16777200.
      ASSERT_EQ(Exec(ours, "SELECT CAST(f AS DOUBLE) FROM " + table + " WHERE id = " + std::to_string(id)),
                SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(ours.stmt), SQL_SUCCESS) << l->name << " " << value;
      ASSERT_EQ(SQLGetData(ours.stmt, 1, SQL_C_DOUBLE, &back, 0, &n), SQL_SUCCESS);
      // The cast alone is too lenient: a stored double 0.1 would round to 0.1f and pass. The next
      // check wants the exact widened value, 0.10000000149011612.
      EXPECT_EQ(static_cast<float>(back), value) << l->name;
      EXPECT_EQ(back, static_cast<double>(value)) << l->name;
    }
  }
}

// DOUBLE, DECIMAL and BIGINT UNSIGNED values read back whole, as the connector reads them.
TEST_F(Precision, NumbersReadWhole) {
  ASSERT_EQ(Run(ours, "CREATE TABLE " + table + " (id INT, d DOUBLE, m DECIMAL(38,10), u BIGINT UNSIGNED)"),
            SQL_SUCCESS);
  // The exponents make the server add doubles, giving 0.30000000000000004, where plain 0.1 + 0.2
  // would be the exact decimal 0.3. 9007199254740993 is 2^53 + 1, which is lost if it passes
  // through a double.
  ASSERT_EQ(Run(ours, "INSERT INTO " + table + " VALUES (1, 0.1e0 + 0.2e0, 12345678901234567890.0123456789, "
                      "18446744073709551615), (2, 1.7976931348623157e308, -0.0000000001, 9007199254740993)"),
            SQL_SUCCESS)
      << Message(ours);
  struct Row {
    double d = 0;
    char m[64] = {0};
    SQLUBIGINT u = 0;
  };
  // Index 0 holds the rows of ours and index 1 those of the connector, chosen below by the
  // comparison l == &maria.
  std::vector<Row> got[2];
  for (Link* l : {&ours, &maria}) {
    ASSERT_EQ(Run(*l, "SELECT d, m, u FROM " + table + " ORDER BY id"), SQL_SUCCESS) << Message(*l);
    while (SQLFetch(l->stmt) == SQL_SUCCESS) {
      Row r;
      SQLLEN n = 0;
      EXPECT_EQ(SQLGetData(l->stmt, 1, SQL_C_DOUBLE, &r.d, 0, &n), SQL_SUCCESS) << l->name;
      EXPECT_EQ(SQLGetData(l->stmt, 2, SQL_C_CHAR, r.m, sizeof r.m, &n), SQL_SUCCESS) << l->name;
      EXPECT_EQ(SQLGetData(l->stmt, 3, SQL_C_UBIGINT, &r.u, 0, &n), SQL_SUCCESS) << l->name;
      got[l == &maria].push_back(r);
    }
  }
  // The fetch loop stops on anything but SQL_SUCCESS, so a short read shows here, before the rows
  // are indexed.
  ASSERT_EQ(got[0].size(), 2u);
  ASSERT_EQ(got[1].size(), 2u);
  EXPECT_EQ(got[0][0].d, 0.1 + 0.2);
  EXPECT_EQ(got[0][1].d, 1.7976931348623157e308);
  EXPECT_STREQ(got[0][0].m, "12345678901234567890.0123456789");
  EXPECT_EQ(got[0][0].u, 18446744073709551615ull);
  EXPECT_EQ(got[0][1].u, 9007199254740993ull);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got[0][i].d, got[1][i].d) << i;
    EXPECT_STREQ(got[0][i].m, got[1][i].m) << i;
    EXPECT_EQ(got[0][i].u, got[1][i].u) << i;
  }
}

// Character data where a number is wanted goes as that number (after LIMIT, and for a numeric SQL
// type), as the connector runs it; text that is no number is refused before anything is sent.
TEST_F(Precision, TextBoundForNumbersGoesAsTheNumber) {
  ASSERT_EQ(Run(ours, "CREATE TABLE " + table + " (id INT, m DECIMAL(12,3), big BIGINT UNSIGNED)"), SQL_SUCCESS);
  // The two large values differ by one and both round to 2^64 as doubles. A comparison made in
  // floating point would match rows 1 and 2, where the last case expects row 1 alone.
  ASSERT_EQ(Run(ours, "INSERT INTO " + table + " VALUES (1, 1.5, 18446744073709551615), (2, 2.5, "
                      "18446744073709551614), (3, 3.5, 0)"),
            SQL_SUCCESS);
  // Each case must give the same rows on both links. The LIMIT and OFFSET cases show that the
  // value goes unquoted even as SQL_VARCHAR, since the server's grammar takes no string there.
  struct Case {
    const char* name;
    std::string sql;
    SQLSMALLINT sqltype;
    const char* value;
    std::vector<std::string> rows;
  } cases[] = {
      {"LimitAsVarchar", "SELECT id FROM " + table + " ORDER BY id LIMIT ?", SQL_VARCHAR, "2", {"1", "2"}},
      {"LimitAsInteger", "SELECT id FROM " + table + " ORDER BY id LIMIT ?", SQL_INTEGER, " 2", {"1", "2"}},
      {"OffsetAsVarchar", "SELECT id FROM " + table + " ORDER BY id LIMIT 1 OFFSET ?", SQL_VARCHAR, "2", {"3"}},
      {"DecimalText", "SELECT id FROM " + table + " WHERE m = ?", SQL_DECIMAL, "2.500", {"2"}},
      {"DoubleTextWithExponent", "SELECT id FROM " + table + " WHERE m < ? ORDER BY id", SQL_DOUBLE, "2e0", {"1"}},
      {"LargestBigIntAsText", "SELECT id FROM " + table + " WHERE big = ?", SQL_BIGINT, "18446744073709551615",
       {"1"}},
  };
  for (const Case& c : cases) {
    for (Link* l : {&ours, &maria}) {
      Reset(*l);
      // With no length pointer the text counts as null-terminated. The scale of 3 matches the
      // DECIMAL(12,3) column.
      ASSERT_EQ(SQLBindParameter(l->stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqltype, 30, 3,
                                 const_cast<char*>(c.value), 0, nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(Exec(*l, c.sql), SQL_SUCCESS) << c.name << " " << l->name << ": " << Message(*l);
      std::vector<std::string> rows;
      while (SQL_SUCCEEDED(SQLFetch(l->stmt))) {
        char text[32] = {0};
        SQLLEN n = 0;
        SQLGetData(l->stmt, 1, SQL_C_CHAR, text, sizeof text, &n);
        rows.emplace_back(text);
      }
      EXPECT_EQ(rows, c.rows) << c.name << " " << l->name;
    }
  }
  // These run through ours only. 1.5 is a number but no integer, so it is refused for SQL_INTEGER.
  struct Refused {
    std::string sql;
    SQLSMALLINT sqltype;
    const char* value;
  } refused[] = {
      {"SELECT id FROM " + table + " LIMIT ?", SQL_VARCHAR, "1; DROP TABLE x"},
      {"SELECT id FROM " + table + " LIMIT ?", SQL_INTEGER, "1.5"},
      {"DELETE FROM " + table + " WHERE id = ?", SQL_INTEGER, "1 OR 1=1"},
      {"DELETE FROM " + table + " WHERE m = ?", SQL_DECIMAL, "x"},
  };
  for (const Refused& r : refused) {
    Reset(ours);
    ASSERT_EQ(SQLBindParameter(ours.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, r.sqltype, 30, 0,
                               const_cast<char*>(r.value), 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Exec(ours, r.sql), SQL_ERROR) << r.sql << " " << r.value;
    EXPECT_EQ(State(ours), "22018") << r.sql << " " << r.value;
  }
  // Three rows left means neither DELETE took effect; "1 OR 1=1" pasted in as it stands would have
  // emptied the table.
  EXPECT_EQ(Column(ours, "SELECT COUNT(*) FROM " + table), std::vector<std::string>{"3"});
}

// A bound SQL_C_NUMERIC column takes the precision and scale set on its ARD record.
TEST_F(Precision, BoundNumericColumnsTakeTheDescriptorScale) {
  // The value is the number without its decimal point at the expected scale: -0.5 at scale 3 is
  // 500 with sign 0, and sign 1 means positive. Precision 0 leaves the descriptor as SQLBindCol
  // set it.
  struct Case {
    const char* sql;
    SQLSMALLINT precision, scale;  // 0: not set
    unsigned value;
    SQLSCHAR expectedScale;
    SQLCHAR sign;
  } cases[] = {
      {"SELECT 123.45", 10, 2, 12345, 2, 1},
      {"SELECT -0.5", 5, 3, 500, 3, 0},
      {"SELECT 42", 0, 0, 42, 0, 1},
  };
  for (const Case& c : cases) {
    for (Link* l : {&ours, &maria}) {
      Reset(*l);
      SQL_NUMERIC_STRUCT n;
      // The fill makes unwritten bytes visible: 42 with only its lowest byte stored would read as
      // 0xEEEEEE2A.
      std::memset(&n, 0xEE, sizeof n);
      SQLLEN ind = 0;
      ASSERT_EQ(SQLBindCol(l->stmt, 1, SQL_C_NUMERIC, &n, sizeof n, &ind), SQL_SUCCESS);
      if (c.precision) {
        SQLHDESC ard = SQL_NULL_HDESC;
        ASSERT_EQ(SQLGetStmtAttr(l->stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
        // The order of the calls below matters. Setting the type resets precision and scale to
        // defaults, and in ODBC changing such fields can unbind the record, so the data pointer is
        // set last.
        auto set = [&](SQLSMALLINT field, SQLPOINTER value) {
          ASSERT_EQ(SQLSetDescField(ard, 1, field, value, 0), SQL_SUCCESS) << Message(*l);
        };
        set(SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_C_NUMERIC)));
        set(SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(c.precision)));
        set(SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(c.scale)));
        set(SQL_DESC_DATA_PTR, &n);
      }
      // Exec and not Run, which would unbind the column just set up.
      ASSERT_EQ(Exec(*l, c.sql), SQL_SUCCESS) << Message(*l);
      ASSERT_EQ(SQLFetch(l->stmt), SQL_SUCCESS) << c.sql << " " << l->name << ": " << Message(*l);
      unsigned value = 0;
      // The digits are stored lowest byte first, so the loop starts at the high end: 12345 is
      // 0x3039, with 0x39 in val[0] and 0x30 in val[1]. Four bytes are enough for the values used.
      for (int i = 3; i >= 0; --i) value = (value << 8) | n.val[i];
      EXPECT_EQ(value, c.value) << c.sql << " " << l->name;
      EXPECT_EQ(n.scale, c.expectedScale) << c.sql << " " << l->name;
      EXPECT_EQ(n.sign, c.sign) << c.sql << " " << l->name;
    }
  }
}

// A zero date is NULL in a date or timestamp structure and stays as stored in text.
TEST_F(Precision, ZeroDatesAreNullInStructures) {
  ASSERT_EQ(Run(ours, "CREATE TABLE " + table + " (d DATE, ts DATETIME)"), SQL_SUCCESS) << Message(ours);
  // This needs a session SQL mode that accepts zero dates.
  ASSERT_EQ(Run(ours, "INSERT INTO " + table + " VALUES ('0000-00-00', '0000-00-00 00:00:00')"), SQL_SUCCESS)
      << Message(ours);
  for (Link* l : {&ours, &maria}) {
    // Both columns are read as both structures, so a DATE is also asked for as a timestamp and a
    // DATETIME as a date. The query runs again for each type to start from an unread row.
    for (SQLSMALLINT ctype : {SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP}) {
      ASSERT_EQ(Run(*l, "SELECT d, ts FROM " + table), SQL_SUCCESS) << Message(*l);
      ASSERT_EQ(SQLFetch(l->stmt), SQL_SUCCESS);
      for (SQLUSMALLINT column : {1, 2}) {
        // The timestamp structure is the larger of the two, so it has room for a date as well.
        SQL_TIMESTAMP_STRUCT value{};
        SQLLEN n = 0;
        EXPECT_EQ(SQLGetData(l->stmt, column, ctype, &value, sizeof value, &n), SQL_SUCCESS) << l->name;
        EXPECT_EQ(n, SQL_NULL_DATA) << l->name << " column " << column << " type " << ctype;
      }
    }
  }
  EXPECT_EQ(Column(ours, "SELECT d FROM " + table), std::vector<std::string>{"0000-00-00"});
  EXPECT_EQ(Column(ours, "SELECT ts FROM " + table), std::vector<std::string>{"0000-00-00 00:00:00"});
}

// A timestamp bound to a date or time SQL type sends that part, or 22008 when the part it drops
// is not zero.
TEST_F(Precision, TimestampsGoAsThePartTheirSqlTypeNames) {
  // The Time case drops a date that is not zero and is still accepted; what is refused is a time
  // lost from a date, or a fraction (here half a second, in nanoseconds) lost from a time.
  struct Case {
    const char* name;
    SQLSMALLINT sqltype;
    SQL_TIMESTAMP_STRUCT value;
    const char* text;  // nullptr: refused with 22008
  } cases[] = {
      {"Date", SQL_TYPE_DATE, {2001, 2, 3, 0, 0, 0, 0}, "2001-02-03"},
      {"Time", SQL_TYPE_TIME, {2001, 2, 3, 4, 5, 6, 0}, "04:05:06"},
      {"DateWithATime", SQL_TYPE_DATE, {2001, 2, 3, 4, 5, 6, 0}, nullptr},
      {"TimeWithAFraction", SQL_TYPE_TIME, {2001, 2, 3, 4, 5, 6, 500000000}, nullptr},
  };
  for (const Case& c : cases) {
    for (Link* l : {&ours, &maria}) {
      // Refusals are checked on ours alone; the connector is compared only where a value is sent.
      if (!c.text && l == &maria) continue;
      Reset(*l);
      // A copy, because the case is const and SQLBindParameter takes a writable pointer.
      SQL_TIMESTAMP_STRUCT value = c.value;
      ASSERT_EQ(SQLBindParameter(l->stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, c.sqltype, 0, 0, &value, 0,
                                 nullptr),
                SQL_SUCCESS);
      SQLRETURN rc = Exec(*l, "SELECT ?");
      if (!c.text) {
        EXPECT_EQ(rc, SQL_ERROR) << c.name;
        EXPECT_EQ(State(*l), "22008") << c.name;
        continue;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << c.name << " " << l->name << ": " << Message(*l);
      ASSERT_EQ(SQLFetch(l->stmt), SQL_SUCCESS);
      char text[64] = {0};
      SQLLEN n = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(l->stmt, 1, SQL_C_CHAR, text, sizeof text, &n)));
      EXPECT_STREQ(text, c.text) << c.name << " " << l->name;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must outlive the tests, which connect using its directory.
  PrivateDmConfig config;
  // Appending keeps the sections already in the file. The temporary stream closes at the end of
  // this statement, so the entry is on disk before a test connects.
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

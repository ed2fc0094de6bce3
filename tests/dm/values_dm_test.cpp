// Values through unixODBC's Driver Manager on the local stack: parameters and column data come
// back byte for byte, in every character-set setting, bound by calls or by descriptor fields.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "dm_results.h"
#include "hex_text.h"
#include "private_dm_config.h"
#include "stack_dm_fixture.h"
#include "stack_env.h"

namespace {

// Tests call Connect themselves instead of connecting in SetUp, because the connection settings
// are part of what some of them vary.
class StackValues : public StackDmTest {
 protected:
  // The handles opened here are released before the base class takes down what it set up.
  void TearDown() override {
    Disconnect();
    StackDmTest::TearDown();
  }
  // Any earlier connection is released first, so a test may connect again with other settings.
  void Connect(const std::string& extra = ";UTF8REMOTE=YES") {
    Disconnect();
    ASSERT_TRUE(OpenStackConnection(dbc, stmt, extra));
  }
  void Disconnect() {
    FreeConnectionHandles(dbc, stmt);
  }
  void Reset() { ResetStatement(stmt); }
  // Resets first, so parameters bound beforehand call for Exec instead, and result columns are
  // bound after Run.
  SQLRETURN Run(const std::string& sql) {
    Reset();
    return ExecDirect(stmt, sql);
  }
  SQLRETURN Exec(const std::string& sql) { return ExecDirect(stmt, sql); }
  // The single value of a one-row result as text; "NULL" for NULL.
  std::string One(const std::string& sql) {
    // Reads only the first row and does not check for more. The EXPECTs let the caller carry on
    // after a failure and compare whatever text came back.
    EXPECT_EQ(Run(sql), SQL_SUCCESS) << sql << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << sql;
    SQLRETURN rc = SQL_ERROR;
    const std::string value = ColumnText(stmt, 1, &rc).value_or("NULL");
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql;
    // Closes the cursor so that the next statement can run on the same handle.
    SQLFreeStmt(stmt, SQL_CLOSE);
    return value;
  }
  std::string State() { return FirstDiag(SQL_HANDLE_STMT, stmt).state; }
  std::string Message() { return FirstDiag(SQL_HANDLE_STMT, stmt).message; }
  // The result of the DROP is ignored on purpose: it only clears a table left by a run that ended
  // before its own DROP.
  void Table(const std::string& name, const std::string& columns) {
    Run("DROP TABLE IF EXISTS " + name);
    ASSERT_EQ(Run("CREATE TABLE " + name + " (" + columns + ")"), SQL_SUCCESS) << Message();
  }

  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// ---- Parameters ----

struct DateTimeCase {
  const char* name;
  SQLSMALLINT ctype, sqltype;
  SQL_TIMESTAMP_STRUCT value;  // the date or time fields are read from their places
  // The type SQLDescribeCol must report for the column of "SELECT ?". A value sent as a plain
  // string would be described as character data, even with the right text.
  SQLSMALLINT described;
  const char* text;
};

class DateTimeParameters : public StackValues, public ::testing::WithParamInterface<DateTimeCase> {};

TEST_P(DateTimeParameters, KeepTheirTypeAndValue) {
  const DateTimeCase& c = GetParam();
  Connect();
  // The cases keep their fields in one timestamp structure, and the smaller structures are filled
  // from it.
  SQL_DATE_STRUCT date{c.value.year, c.value.month, c.value.day};
  SQL_TIME_STRUCT time{c.value.hour, c.value.minute, c.value.second};
  SQL_TIMESTAMP_STRUCT stamp = c.value;
  // Picks the structure that matches the C type, because the driver reads the memory according to
  // that type. The casts give the three branches a common type.
  void* data = c.ctype == SQL_C_TYPE_DATE ? static_cast<void*>(&date)
               : c.ctype == SQL_C_TYPE_TIME ? static_cast<void*>(&time)
                                            : static_cast<void*>(&stamp);
  Reset();
  // 26 characters with 6 decimals is the full length of a timestamp with microseconds: 19 up to
  // the seconds, the point and six digits.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.ctype, c.sqltype, 26, 6, data, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(Exec("SELECT ?"), SQL_SUCCESS) << Message();
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, c.described);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char text[64] = {0};
  SQLLEN n = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
  EXPECT_STREQ(text, c.text);
}

// The fraction counts nanoseconds, so 7000000 is 0.007 s and reads back as ".007" without trailing
// zeros. The lambda turns each case name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Typed, DateTimeParameters,
    ::testing::Values(
        DateTimeCase{"Date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2024, 1, 2, 0, 0, 0, 0}, SQL_TYPE_DATE, "2024-01-02"},
        DateTimeCase{"LeapDay", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2024, 2, 29, 0, 0, 0, 0}, SQL_TYPE_DATE,
                     "2024-02-29"},
        DateTimeCase{"Time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, {0, 0, 0, 23, 59, 58, 0}, SQL_TYPE_TIME, "23:59:58"},
        DateTimeCase{"Timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, {2001, 2, 3, 4, 5, 6, 7000000},
                     SQL_TYPE_TIMESTAMP, "2001-02-03 04:05:06.007"}),
    [](const ::testing::TestParamInfo<DateTimeCase>& info) { return std::string(info.param.name); });

TEST_F(StackValues, DateTimesThatAreNoRealValueAreRefusedAndNothingIsSent) {
  Connect();
  Table("zv_dates", "d DATE, t TIME, ts DATETIME");
  // Each value fits its structure but not the calendar or the clock: 30 February, 29 February in a
  // common year, month 13, 25:61, 31 April and second 60.
  struct {
    const char* column;
    SQLSMALLINT ctype, sqltype;
    SQL_TIMESTAMP_STRUCT value;
  } cases[] = {
      {"d", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2024, 2, 30, 0, 0, 0, 0}},
      {"d", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2023, 2, 29, 0, 0, 0, 0}},
      {"d", SQL_C_TYPE_DATE, SQL_TYPE_DATE, {2024, 13, 1, 0, 0, 0, 0}},
      {"t", SQL_C_TYPE_TIME, SQL_TYPE_TIME, {0, 0, 0, 25, 61, 0, 0}},
      {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, {2024, 4, 31, 12, 0, 0, 0}},
      {"ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, {2024, 4, 30, 12, 0, 60, 0}},
  };
  // Not const, since a timestamp case binds its own value through a writable pointer.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.value.month) + "/" + std::to_string(c.value.day));
    SQL_DATE_STRUCT date{c.value.year, c.value.month, c.value.day};
    SQL_TIME_STRUCT time{c.value.hour, c.value.minute, c.value.second};
    void* data = c.ctype == SQL_C_TYPE_DATE ? static_cast<void*>(&date)
                 : c.ctype == SQL_C_TYPE_TIME ? static_cast<void*>(&time)
                                              : static_cast<void*>(&c.value);
    Reset();
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.ctype, c.sqltype, 19, 0, data, 0, nullptr), SQL_SUCCESS);
    // SQL_ERROR alone could also come from the server, so the state is checked too, and the count
    // after the loop shows that no row was stored.
    EXPECT_EQ(Exec("INSERT INTO zv_dates (" + std::string(c.column) + ") VALUES (?)"), SQL_ERROR);
    EXPECT_EQ(State(), "22007");
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM zv_dates"), "0");
  Run("DROP TABLE zv_dates");
}

TEST_F(StackValues, AnOddByteLengthOfWideCharactersIsRefused) {
  Connect();
  const char16_t wide[] = u"abc";
  // The length is in bytes, not characters: the text takes six, and five would cut the third
  // two-byte unit in half.
  SQLLEN length = 5;
  Reset();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, const_cast<char16_t*>(wide), 0,
                             &length),
            SQL_SUCCESS);
  EXPECT_EQ(Exec("SELECT ?"), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
}

// ---- Wide characters in every character-set setting ----

struct CharsetCase {
  // Also ends the table name in the test, so it has to be usable as an SQL identifier.
  const char* name;
  const char* settings;
  bool holdsSnowman;  // the session's character set has U+2603
};

// Runs the same texts once for each connection setting in the list below.
class WideText : public StackValues, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(WideText, RoundTripsThroughTheSessionCharacterSet) {
  Connect(GetParam().settings);
  // Each setting runs as a test of its own, perhaps at the same time: a table of its own.
  const std::string table = std::string("zv_wide_") + GetParam().name;
  // The column is utf8mb4 in each setting, so it could hold all four texts; whether the snowman
  // gets through depends on the session's character set alone.
  Table(table, "id INT, w VARCHAR(40) CHARACTER SET utf8mb4");
  // The UTF-8 literals are split after an escape where the next character is a hexadecimal digit,
  // as in "\xc3\xbc" "ber", or the compiler would take it into the escape. The quote and backslash
  // check that the text is escaped on its way into the statement.
  struct {
    std::u16string text;
    std::string utf8;
    bool storable;
  } values[] = {
      {u"caf\u00e9", "caf\xc3\xa9", true},
      {u"\u00fcber 'x' \\", "\xc3\xbc" "ber 'x' \\", true},
      {u"\u20ac5", "\xe2\x82\xac" "5", true},  // in latin1 (cp1252) too
      {u"\u2603", "\xe2\x98\x83", GetParam().holdsSnowman},
  };
  int id = 0;
  for (auto& v : values) {
    SCOPED_TRACE(Hex(v.utf8));
    ++id;
    Reset();
    SQLLEN length = static_cast<SQLLEN>(v.text.size() * 2);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, v.text.data(), 0, &length),
              SQL_SUCCESS);
    SQLRETURN rc = Exec("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", ?)");
    // A character the session cannot carry must fail the statement instead of being stored as a
    // substitute such as a question mark. The count shows that no row arrived.
    if (!v.storable) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), "22018");
      EXPECT_EQ(One("SELECT COUNT(*) FROM " + table + " WHERE id = " + std::to_string(id)), "0");
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << Message();
    // What is stored is the text itself.
    EXPECT_EQ(One("SELECT HEX(w) FROM " + table + " WHERE id = " + std::to_string(id)), Hex(v.utf8));
    // A wide fetch reads the same units back.
    ASSERT_EQ(Run("SELECT w FROM " + table + " WHERE id = " + std::to_string(id)), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // Zero-filled, so that building a string from it below stops after the units received.
    char16_t back[64] = {0};
    SQLLEN n = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, back, sizeof back, &n), SQL_SUCCESS);
    // The reported length is in bytes and leaves out the terminator, so it equals the length that
    // was bound.
    EXPECT_EQ(n, length);
    EXPECT_EQ(std::u16string(back), v.text);
  }
  Run("DROP TABLE " + table);
}

// Expectations change with UTF8REMOTE only; turning UTF8 on or off makes no difference to wide
// text.
INSTANTIATE_TEST_SUITE_P(Settings, WideText,
                         ::testing::Values(CharsetCase{"Latin1Session", "", false},
                                           CharsetCase{"Latin1SessionUtf8Application", ";UTF8=YES", false},
                                           CharsetCase{"Utf8Session", ";UTF8REMOTE=YES", true},
                                           CharsetCase{"Utf8SessionUtf8Application", ";UTF8REMOTE=YES;UTF8=YES", true}),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// ---- Column data ----

TEST_F(StackValues, BitColumnsReadAsTheirValue) {
  Connect();
  Table("zv_bits", "id INT, b1 BIT(1), b9 BIT(9)");
  // b'100000001' is 257, or 0x0101, which needs the second byte of a BIT(9). The value 5 checks
  // that a leading zero byte is kept.
  ASSERT_EQ(Run("INSERT INTO zv_bits VALUES (1, 0, b'100000001'), (2, 1, 5)"), SQL_SUCCESS) << Message();
  ASSERT_EQ(Run("SELECT b1, b9 FROM zv_bits ORDER BY id"), SQL_SUCCESS) << Message();
  // BIT(9) as binary: the bytes the MariaDB connector gives on the same table.
  struct {
    unsigned char bit;
    const char* text;
    // Built with a length of 2, since the second row's bytes begin with a zero that would
    // otherwise end the string.
    std::string bytes;
  } rows[] = {{0, "0", std::string("\x01\x01", 2)}, {1, "1", std::string("\x00\x05", 2)}};
  for (auto& row : rows) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // The starting values are neither 0 nor 1, so a read that leaves the buffer alone cannot pass.
    unsigned char bit = 0xAB;
    signed char tiny = 0x55;
    SQLLEN n = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BIT, &bit, 0, &n), SQL_SUCCESS);
    EXPECT_EQ(bit, row.bit);
    // The same column is read again at once as another fixed-size type and still succeeds, where a
    // second read of finished character data gives SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_TINYINT, &tiny, 0, &n), SQL_SUCCESS);
    EXPECT_EQ(tiny, static_cast<signed char>(row.bit));
    char bytes[8] = {0};
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, bytes, sizeof bytes, &n), SQL_SUCCESS);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(n)), row.bytes);
    // Reading the other column in between starts column 2 afresh.
    char text[8] = {0};
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
    EXPECT_STREQ(text, row.text);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
    // As text a BIT(9) is the hexadecimal form of its bytes, "0101" and "0005", while the BIT(1)
    // column above reads as "0" or "1".
    EXPECT_EQ(text, Hex(row.bytes));
  }
  Run("DROP TABLE zv_bits");
}

TEST_F(StackValues, NullWithoutAnIndicatorIsAnError) {
  Connect();
  char buffer[16];
  ASSERT_EQ(Run("SELECT NULL, 'x'"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  std::memset(buffer, 'q', sizeof buffer);
  // Without an indicator there is nowhere to report the NULL, so the call has to fail or the
  // caller would take the old buffer for data.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "22002");
  // Bound without an indicator: the fetch says so too.
  ASSERT_EQ(Run("SELECT NULL, 'x'"), SQL_SUCCESS);
  // Bound after Run because Run resets the statement.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "22002");
}

TEST_F(StackValues, CharacterDataKeepsNulBytesAndBinaryDataIsHexadecimal) {
  Connect();
  Table("zv_bytes", "t VARCHAR(10), b VARBINARY(10)");
  // The length is given because the literal holds a NUL that would end it after one character.
  const std::string value("a\0b", 3);
  // Explicit lengths make the driver send all three bytes; with a null-terminated value only "a"
  // would go.
  SQLLEN length = 3, blength = 3;
  Reset();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, const_cast<char*>(value.data()),
                             0, &length),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0,
                             const_cast<char*>(value.data()), 0, &blength),
            SQL_SUCCESS);
  ASSERT_EQ(Exec("INSERT INTO zv_bytes VALUES (?, ?)"), SQL_SUCCESS) << Message();
  ASSERT_EQ(Run("SELECT t, b FROM zv_bytes"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char text[16];
  // Filled with a visible character, so that the comparison of four bytes proves the terminator
  // was written after the data.
  std::memset(text, 'q', sizeof text);
  SQLLEN n = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(text, 4), std::string("a\0b\0", 4));
  // Two characters a byte, in pieces like any text.
  char piece[5] = {0};
  // The value is "610062" in hexadecimal. Five bytes hold four digits and the terminator, so the
  // first call gives "6100" and reports the 6 characters there were before it; the second gives
  // "62" and reports the 2 left.
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &n), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(n, 6);
  EXPECT_STREQ(piece, "6100");
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(piece, "62");
  Run("DROP TABLE zv_bytes");
}

TEST_F(StackValues, ColumnsReadAgainAfterBindingAndAfterAnotherColumn) {
  Connect();
  ASSERT_EQ(Run("SELECT 'first', 'second'"), SQL_SUCCESS);
  char bound[16] = {0};
  SQLLEN boundLength = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, &boundLength), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_STREQ(bound, "first");
  char text[16] = {0};
  SQLLEN n = 0;
  // A bound column can still be read with SQLGetData after the fetch, and from its beginning.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
  EXPECT_STREQ(text, "first");
  // The value was delivered whole, so asking again for the same column has nothing left.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_NO_DATA);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
  EXPECT_STREQ(text, "second");
  // Reading column 2 in between ended the first read, so column 1 starts over instead of giving
  // SQL_NO_DATA.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS);
  EXPECT_STREQ(text, "first");
}

TEST_F(StackValues, AFetchKeepsEveryColumnDiagnosticWorstFirst) {
  Connect();
  // Column 1 cannot become a number, column 2 does not fit its four bytes, and column 3 fits
  // exactly with its terminator. One fetch thus yields an error, a truncation warning and a good
  // value.
  ASSERT_EQ(Run("SELECT 'abc', 'long text', 'xyz'"), SQL_SUCCESS);
  SQLINTEGER number = 0;
  char small[4] = {0};
  SQLLEN n1 = 0, n2 = 0, n3 = 0;
  char other[4] = {0};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &number, 0, &n1), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, small, sizeof small, &n2), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, other, sizeof other, &n3), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  // Every column's diagnostic is kept, the error first.
  SQLINTEGER records = 0;
  // Record 0 is the header, which holds the number of records.
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &records, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(records, 2);
  std::vector<std::string> states;
  // Asks for one record more than expected, so a surplus diagnostic would end up in the list and
  // fail the comparison.
  for (SQLSMALLINT i = 1; i <= 3; ++i) {
    SQLCHAR state[6] = {0}, message[256] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, message, sizeof message, &length);
    if (rc == SQL_NO_DATA) break;
    ASSERT_EQ(rc, SQL_SUCCESS);
    states.emplace_back(reinterpret_cast<char*>(state));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"22018", "01004"}));
  char second[8] = {0};
  // The second record must also be reachable by field, not just through SQLGetDiagRec.
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, second, sizeof second, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(second, "01004");
  // The error in column 1 does not stop the fetch from filling the columns after it.
  EXPECT_STREQ(other, "xyz");
}

TEST_F(StackValues, ColumnAttributesAnsweredAndRefused) {
  Connect();
  ASSERT_EQ(Run("SELECT DATE'2024-01-02', 1"), SQL_SUCCESS);
  // A start value no answer would have, so that the 0 expected for the integer column must really
  // have been written.
  SQLLEN code = -7;
  EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &code), SQL_SUCCESS);
  EXPECT_EQ(code, SQL_CODE_DATE);
  EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &code), SQL_SUCCESS);
  EXPECT_EQ(code, 0);
  char text[8];
  std::memset(text, 'q', sizeof text);
  SQLLEN number = -7;
  SQLSMALLINT length = -7;
  // An unknown field identifier must be refused without touching any output, which the marker
  // values set above make visible.
  EXPECT_EQ(SQLColAttribute(stmt, 1, 4321, text, sizeof text, &length, &number), SQL_ERROR);
  EXPECT_EQ(State(), "HY091");
  EXPECT_EQ(number, -7);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(text[0], 'q');
}

// ---- Binding through descriptor fields ----

SQLHDESC Descriptor(SQLHSTMT stmt, SQLINTEGER attribute) {
  // The handle is the statement's own implicit descriptor, so callers do not free it. It stays
  // null if the attribute call fails.
  SQLHDESC desc = SQL_NULL_HDESC;
  SQLGetStmtAttr(stmt, attribute, &desc, 0, nullptr);
  return desc;
}

TEST_F(StackValues, ColumnsBoundThroughDescriptorFields) {
  Connect();
  ASSERT_EQ(Run("SELECT 42, 'text', NULL"), SQL_SUCCESS);
  SQLHDESC ard = Descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
  SQLINTEGER number = 0;
  // 7 is neither a length nor SQL_NULL_DATA for this row, so it shows whether the fetch wrote the
  // indicator.
  SQLLEN numberLength = 0, indicator = 7;
  char text[16];
  std::memset(text, 'q', sizeof text);
  // Column 1 is bound without SQLBindCol. Setting the type must also set the concise type, which
  // is read back next, and the data pointer comes last because it is what binds the column.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0), SQL_SUCCESS);
  SQLSMALLINT concise = 0;
  ASSERT_EQ(SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(concise, SQL_C_SLONG);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &numberLength, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &number, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
  // The NULL column: indicator and length bound apart.
  char third[8] = {0};
  SQLLEN thirdLength = 99;
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, third, sizeof third, &thirdLength), SQL_SUCCESS);
  // SQLBindCol pointed both length and indicator at thirdLength; this moves only the indicator to
  // a variable of its own.
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
  // Lowering the count unbinds column 2 and 3: their buffers are not written.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Message();
  EXPECT_EQ(number, 42);
  // The length of a fixed-size value is the size of its C type, four bytes for SQLINTEGER.
  EXPECT_EQ(numberLength, 4);
  EXPECT_EQ(text[0], 'q');
  // Column 3 is NULL, so a fetch that still treated it as bound would have written SQL_NULL_DATA
  // here.
  EXPECT_EQ(indicator, 7);

  // Again with column 3 bound apart and not lowered.
  ASSERT_EQ(Run("SELECT 42, 'text', NULL"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, third, sizeof third, &thirdLength), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
  // With no length pointer left, the NULL can be reported through the separate indicator alone,
  // and the fetch must not fail with 22002.
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_OCTET_LENGTH_PTR, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Message();
  EXPECT_EQ(indicator, SQL_NULL_DATA);
}

TEST_F(StackValues, ParametersBoundThroughDescriptorFields) {
  Connect();
  // Fetched once for both cases: the implicit descriptor belongs to the statement and stays valid
  // across Reset.
  SQLHDESC apd = Descriptor(stmt, SQL_ATTR_APP_PARAM_DESC);
  char value[] = "abcdef";
  // A length of 3 cuts "abcdef" to "abc". It stays 3 in the second case, where the indicator must
  // win and make the parameter NULL.
  SQLLEN length = 3, indicator = 0;
  struct {
    SQLLEN indicator;
    const char* expected;
  } cases[] = {{0, "abc"}, {SQL_NULL_DATA, "NULL"}};
  for (auto& c : cases) {
    Reset();
    SQLSMALLINT type = SQL_C_CHAR;
    // Sets up the data pointer and the SQL type; the calls below then replace only fields of the
    // application's descriptor.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, 0, nullptr),
              SQL_SUCCESS);
    // Sets the type it already has. The data pointer is not set again, so the binding has to
    // survive this call.
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(type)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_OCTET_LENGTH_PTR, &length, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
    // Changed after the pointer was set, because the driver must read the indicator at execution
    // and not when it is bound.
    indicator = c.indicator;
    ASSERT_EQ(Exec("SELECT ?"), SQL_SUCCESS) << Message();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char text[16] = {0};
    SQLLEN n = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n)));
    EXPECT_EQ(n == SQL_NULL_DATA ? std::string("NULL") : std::string(text), c.expected);
  }
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

// Binding, fetching, SQLGetData and column description over a result from scripted replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/entry_points.h"
#include "canary.h"
#include "driver_handles.h"
#include "fake_server.h"

namespace {

// The catalog the fake server returns at connect: database d with one table t of four columns. The
// result metadata in Rows carries no auto_increment mark, so this entry is the only scripted
// source for it. The piece with varchar(20) needs the R"x( delimiter, because the characters )"
// after 20 would end a plain raw string early.
const std::string Connect =
    R"({"VERSION":"1","DBTYPE":"MySQL","DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[)"
    R"({"Field":"id","Type":"int","Null":"NO","Key":"PRI","Extra":"auto_increment"},)"
    R"x({"Field":"name","Type":"varchar(20)","Null":"YES"},{"Field":"price","Type":"decimal","Null":"YES"},)x"
    R"({"Field":"at","Type":"datetime","Null":"YES"}]}]}]})";

// Four columns, three rows; the second row has NULLs.
const std::string Rows =
    R"({"RESULTSET":[[{"name":"id","table":"t","type":"3","not_null":"1","primary_key":"1"},)"
    R"({"name":"name","table":"t","type":"253","max_length":"20"},{"name":"price","table":"t","type":"246"},)"
    R"({"name":"at","table":"t","type":"12"}],)"
    R"({"0":"1","1":"abcdefghij","2":"12.50","3":"2024-02-29 13:14:15.25"},)"
    R"({"0":"2","1":null,"2":null,"3":null},)"
    R"({"0":"3","1":"caf\u00e9","2":"-0.5","3":"1999-12-31 23:59:59"}]})";

// Each test gets its own server, connection and statement. Replies are scripted: one must be
// queued before the call that sends the request, and the connect made in SetUp already counts as
// request one in the tests that check RequestCount.
class Fetching : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs with a null stmt. The two
  // UTF8 settings matter to the tests that read the é of row 3 back as the bytes C3 A9.
  void SetUp() override {
    server.Enqueue(FakeReply::Text(Connect));
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d;UTF8REMOTE=YES;UTF8=YES"), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  // The text is a named local because ExecDirect takes a pointer to non-const characters. A
  // failing ASSERT in this helper leaves only the helper; the calling test goes on.
  void Select() {
    server.Enqueue(FakeReply::Text(Rows));
    std::string sql = "SELECT id, name, price, at FROM t";
    ASSERT_EQ(odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  }
  // Reads the state straight from the statement record instead of calling GetDiagRec, so looking
  // at it makes no further driver call.
  std::string State() { return DriverHandles::Stmt(stmt).diag.sqlstate; }

  // Declared before h on purpose or not, the order counts: members are destroyed in reverse, so
  // the server object outlives the handles that talk to it.
  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

// The buffer of 8 holds seven characters and the terminator. Row 1 has ten characters, so it is
// cut to "abcdefg" while the length still reports 10; row 3 takes five bytes in UTF-8 and fits.
// The 99s show that fetched and status are really written.
TEST_F(Fetching, BoundColumnsAreFilledRowByRow) {
  Select();
  SQLINTEGER id = 0;
  char name[8];
  SQLLEN idLen = 0, nameLen = 0;
  SQLULEN fetched = 99;
  SQLUSMALLINT status = 99;
  ASSERT_EQ(odbc::BindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idLen), SQL_SUCCESS);
  ASSERT_EQ(odbc::BindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);

  EXPECT_EQ(odbc::Fetch(stmt), SQL_SUCCESS_WITH_INFO);  // the name does not fit
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(name, "abcdefg");
  EXPECT_EQ(nameLen, 10);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(id, 2);
  // NULL is reported through the length pointer alone and is no warning, so a binding without that
  // pointer would have no place to tell it.
  EXPECT_EQ(nameLen, SQL_NULL_DATA);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  EXPECT_STREQ(name, "caf\xC3\xA9");
  // A marker no row contains, so a fetch past the end that wrote to the bound buffer would show.
  id = -7;
  EXPECT_EQ(odbc::Fetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(id, -7);  // nothing touched past the end
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(status, SQL_ROW_NOROW);
  // Scrolling back gives the first row whole again.
  EXPECT_EQ(odbc::FetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "abcdefg");
  // Column 0 is the bookmark column in ODBC; binding it here is refused as an invalid descriptor
  // index.
  EXPECT_EQ(odbc::BindCol(stmt, 0, SQL_C_SLONG, &id, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
}

// Binding a column with no buffer unbinds it: the fetch leaves it alone.
TEST_F(Fetching, RowNumberFollowsTheCursorAndIsZeroOffTheRows) {
  // Set before Select, since ODBC does not let the cursor type change while a cursor is open.
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  Select();
  // The odd start value keeps a call that succeeds without writing from passing as row 0. EXPECT
  // is used because ASSERT cannot stand in a lambda that returns a value.
  auto row = [&] {
    SQLULEN n = 12345;
    EXPECT_EQ(odbc::GetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &n, sizeof n, nullptr), SQL_SUCCESS);
    return n;
  };
  EXPECT_EQ(row(), 0u);
  // The steps run in order and each starts where the last one left the cursor. After the last row,
  // NEXT goes past the end (0) and PRIOR comes back to row 3. ABSOLUTE 9 is past three rows; from
  // row 2, RELATIVE -5 would be row -3, so it ends before the first row.
  const struct {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    SQLULEN number;
  } steps[] = {{SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},    {SQL_FETCH_LAST, 0, SQL_SUCCESS, 3},
               {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0},    {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 3},
               {SQL_FETCH_ABSOLUTE, 9, SQL_NO_DATA, 0}, {SQL_FETCH_ABSOLUTE, 2, SQL_SUCCESS, 2},
               {SQL_FETCH_RELATIVE, -5, SQL_NO_DATA, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(odbc::FetchScroll(stmt, s.orientation, s.offset), s.rc) << s.orientation << " " << s.offset;
    EXPECT_EQ(row(), s.number) << s.orientation << " " << s.offset;
  }
}

// A null data pointer means the column is not bound, even with a length pointer given. So nameLen
// keeps its 77, and the fetch gives plain success because the ten-character name is not converted
// or cut.
TEST_F(Fetching, AColumnBoundWithoutABufferIsNotFilled) {
  Select();
  SQLINTEGER id = 0;
  SQLLEN nameLen = 77;
  ASSERT_EQ(odbc::BindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(odbc::BindCol(stmt, 2, SQL_C_CHAR, nullptr, 0, &nameLen), SQL_SUCCESS);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(nameLen, 77);
}

// The offset is in bytes and is added to both the data and the length address at fetch time. With
// a 16-byte Row, &rows[0].id and &rows[0].len each move 16 bytes and land on the same members of
// rows[1]; rows[0] stays zero.
TEST_F(Fetching, BindOffsetMovesDataAndLength) {
  Select();
  struct Row {
    SQLINTEGER id;
    SQLLEN len;
  } rows[2] = {};
  SQLLEN offset = sizeof(Row);
  ASSERT_EQ(odbc::BindCol(stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].len), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(rows[0].id, 0);
  EXPECT_EQ(rows[1].id, 1);
  EXPECT_EQ(rows[1].len, 4);
}

TEST_F(Fetching, CharacterDataComesInPiecesThenNoData) {
  Select();
  ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  // Each call fills three characters and a terminator, and reports what was left before that call:
  // 10, 7, 4, then 1. Only the last piece fits, so only it returns SQL_SUCCESS.
  struct Piece {
    SQLRETURN rc;
    const char* text;
    SQLLEN length;
  } pieces[] = {{SQL_SUCCESS_WITH_INFO, "abc", 10}, {SQL_SUCCESS_WITH_INFO, "def", 7},
                {SQL_SUCCESS_WITH_INFO, "ghi", 4},  {SQL_SUCCESS, "j", 1}};
  for (const Piece& p : pieces) {
    char buf[4];
    SQLLEN len = 0;
    EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &len), p.rc);
    EXPECT_STREQ(buf, p.text);
    EXPECT_EQ(len, p.length);
  }
  // Once the value has been read to its end, a further call answers SQL_NO_DATA, which is what
  // ends an application's read loop.
  char buf[4];
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, nullptr), SQL_NO_DATA);
  // A zero-length buffer tells the length and takes nothing.
  ASSERT_EQ(odbc::FetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  SQLLEN len = 0;
  // The read position must not move here: the next call, with room for everything, still gets all
  // ten characters. The fetch before it is what reset the position after the value was used up.
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_CHAR, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 10);
  char whole[32];
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_CHAR, whole, sizeof whole, &len), SQL_SUCCESS);
  EXPECT_STREQ(whole, "abcdefghij");
}

TEST_F(Fetching, WideCharacterDataComesInWholeCharacters) {
  Select();
  ASSERT_EQ(odbc::FetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS);
  // Room for two characters and the terminator, six bytes in all. Lengths count bytes of the
  // target encoding: four characters make 8, and after "ca" 4 remain, although the same text takes
  // five bytes in UTF-8.
  char16_t buf[3];
  SQLLEN len = 0;
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 8);  // "café" in UTF-16
  EXPECT_EQ(std::u16string(buf), u"ca");
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::u16string(buf), u"f\u00e9");
}

// One conversion of a column of row 1. An empty state means no diagnostic, a width of 0 skips the
// length and canary checks, and a null check skips the look at the value.
struct ConversionCase {
  const char* name;
  SQLUSMALLINT column;
  SQLSMALLINT target;
  SQLRETURN rc;
  const char* state;
  std::size_t width;  // bytes written (checked against the canary)
  std::function<void(const Canaried&)> check;
};

// Because it derives from Fetching, SetUp runs again for each case, so no read position or
// diagnostic carries over from one conversion to the next.
class Conversions : public Fetching, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversions, OfTheFirstRow) {
  const ConversionCase& c = GetParam();
  Select();
  ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  // Filled with the canary so that a conversion writing past its target type's size is noticed,
  // which a plain variable would hide.
  Canaried out;
  SQLLEN len = -99;
  EXPECT_EQ(odbc::GetData(stmt, c.column, c.target, out.bytes, sizeof out.bytes, &len), c.rc) << State();
  EXPECT_EQ(State(), c.state);
  if (c.width) {
    EXPECT_EQ(len, static_cast<SQLLEN>(c.width));
    EXPECT_TRUE(out.UntouchedFrom(c.width));
  }
  if (c.check) c.check(out);
}

// Column 3 holds 12.50, so the long, tinyint and numeric targets each lose the .50 and answer
// 01S07, a warning with the value still delivered. The date target loses the time of day in the
// same way. Text that is no number or date, and a target the column cannot convert to, are errors.
INSTANTIATE_TEST_SUITE_P(
    Targets, Conversions,
    ::testing::Values(
        ConversionCase{"LongFromInt", 1, SQL_C_SLONG, SQL_SUCCESS, "", 4,
                       [](const Canaried& o) { EXPECT_EQ(o.As<SQLINTEGER>(), 1); }},
        ConversionCase{"BigintFromInt", 1, SQL_C_SBIGINT, SQL_SUCCESS, "", 8,
                       [](const Canaried& o) { EXPECT_EQ(o.As<SQLBIGINT>(), 1); }},
        ConversionCase{"LongFromDecimalCutsTheFraction", 3, SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07", 4,
                       [](const Canaried& o) { EXPECT_EQ(o.As<SQLINTEGER>(), 12); }},
        ConversionCase{"DoubleFromDecimal", 3, SQL_C_DOUBLE, SQL_SUCCESS, "", 8,
                       [](const Canaried& o) { EXPECT_DOUBLE_EQ(o.As<double>(), 12.5); }},
        ConversionCase{"LongFromText", 2, SQL_C_SLONG, SQL_ERROR, "22018", 0, nullptr},
        ConversionCase{"TinyintOutOfRange", 3, SQL_C_UTINYINT, SQL_SUCCESS_WITH_INFO, "01S07", 1, nullptr},
        ConversionCase{"TimestampKeepsTheFraction", 4, SQL_C_TYPE_TIMESTAMP, SQL_SUCCESS, "", 16,
                       [](const Canaried& o) {
                         auto ts = o.As<SQL_TIMESTAMP_STRUCT>();
                         EXPECT_EQ(ts.year, 2024);
                         EXPECT_EQ(ts.day, 29);
                         EXPECT_EQ(ts.second, 15);
                         // The fraction counts billionths of a second: .25 is 250000000.
                         EXPECT_EQ(ts.fraction, 250000000u);
                       }},
        ConversionCase{"DateOfATimestamp", 4, SQL_C_TYPE_DATE, SQL_SUCCESS_WITH_INFO, "01S07", 6, nullptr},
        ConversionCase{"DateFromText", 2, SQL_C_TYPE_DATE, SQL_ERROR, "22007", 0, nullptr},
        ConversionCase{"NumericFromDecimal", 3, SQL_C_NUMERIC, SQL_SUCCESS_WITH_INFO, "01S07", sizeof(SQL_NUMERIC_STRUCT),
                       [](const Canaried& o) { EXPECT_EQ(o.As<SQL_NUMERIC_STRUCT>().val[0], 12); }},
        ConversionCase{"WideText", 2, SQL_C_WCHAR, SQL_SUCCESS, "", 0,
                       [](const Canaried& o) {
                         // Two bytes a character, low byte first, so the tenth character is at
                         // byte 18 and the terminator at 20 and 21. The case sets width 0 because
                         // the reported length leaves the terminator out while the bytes written
                         // include it; one width could not serve both checks.
                         EXPECT_EQ(o.bytes[0], 'a');
                         EXPECT_EQ(o.bytes[1], 0);
                         EXPECT_EQ(o.bytes[18], 'j');
                         EXPECT_EQ(o.bytes[20], 0);  // ten characters and the terminator
                         EXPECT_EQ(o.bytes[21], 0);
                         EXPECT_EQ(o.bytes[22], Canary);
                       }},
        ConversionCase{"Guid", 1, SQL_C_GUID, SQL_ERROR, "07006", 0, nullptr}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(Fetching, NullsWrongColumnsAndPositions) {
  Select();
  SQLINTEGER v = 5;
  SQLLEN len = 0;
  EXPECT_EQ(odbc::GetData(stmt, 1, SQL_C_SLONG, &v, 0, &len), SQL_ERROR);  // before the first row
  EXPECT_EQ(State(), "24000");
  ASSERT_EQ(odbc::FetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
  // NULL is settled before any conversion: the text of row 1 fails as a long with 22018, while
  // this NULL succeeds, sets only the length and leaves v at 5.
  EXPECT_EQ(odbc::GetData(stmt, 2, SQL_C_SLONG, &v, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(odbc::GetData(stmt, 5, SQL_C_SLONG, &v, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  EXPECT_EQ(odbc::GetData(stmt, 0, SQL_C_SLONG, &v, 0, &len), SQL_ERROR);
  // Reading a fixed-size value twice gives it twice.
  ASSERT_EQ(odbc::FetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  // Fixed-size values are not read in pieces, so a second call repeats the value where character
  // data would answer SQL_NO_DATA.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(odbc::GetData(stmt, 1, SQL_C_SLONG, &v, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(v, 1);
  }
}

// Describing a prepared SELECT sends its describe-only form once; the execution sends it again.
TEST_F(Fetching, DescribingAPreparedSelectDescribesItOnce) {
  std::string sql = "SELECT id, name, price, at FROM t";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  // One reply for the description and one for the execution. They are queued after Prepare, which
  // must succeed without one.
  server.Enqueue(FakeReply::Text(Rows));
  server.Enqueue(FakeReply::Text(Rows));
  char name[16];
  // The -1 is neither SQL_NO_NULLS nor SQL_NULLABLE, so a nullable that is left unwritten cannot
  // pass.
  SQLSMALLINT nameLen = 0, type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  ASSERT_EQ(odbc::DescribeCol(stmt, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLen, &type, &size, &digits,
                              &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "name");
  EXPECT_EQ(nameLen, 4);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  ASSERT_EQ(odbc::DescribeCol(stmt, 4, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
  ASSERT_EQ(odbc::DescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable), SQL_SUCCESS);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
  EXPECT_EQ(odbc::DescribeCol(stmt, 5, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  // The connect and a single description; the four DescribeCol calls above share it, the failing
  // one included.
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(odbc::Execute(stmt), SQL_SUCCESS);
  EXPECT_EQ(server.RequestCount(), 3u);

  // A null text marks an attribute answered as a number; otherwise the answer is a string and
  // number is not looked at. SQL_DESC_COUNT is a property of the whole result, so its column does
  // not matter.
  struct AttributeCase {
    SQLUSMALLINT column, field;
    SQLLEN number;
    const char* text;
  } cases[] = {
      {1, SQL_DESC_AUTO_UNIQUE_VALUE, 1, nullptr}, {2, SQL_DESC_AUTO_UNIQUE_VALUE, 0, nullptr},
      {1, SQL_DESC_NULLABLE, SQL_NO_NULLS, nullptr}, {2, SQL_DESC_NULLABLE, SQL_NULLABLE, nullptr},
      {1, SQL_DESC_COUNT, 4, nullptr},            {2, SQL_DESC_LENGTH, 20, nullptr},
      {2, SQL_DESC_NAME, 0, "name"},              {2, SQL_DESC_TABLE_NAME, 0, "t"},
      {2, SQL_DESC_CATALOG_NAME, 0, "d"},         {2, SQL_DESC_SCHEMA_NAME, 0, ""},          {2, SQL_DESC_LITERAL_PREFIX, 0, "'"},
      {1, SQL_DESC_LITERAL_PREFIX, 0, ""},        {1, 1212, 1, nullptr},
  };
  for (const AttributeCase& c : cases) {
    // Starts as "junk" so that an expected empty string proves the driver wrote a terminator.
    char text[32] = "junk";
    SQLSMALLINT textLen = -1;
    Canaried numeric;
    EXPECT_EQ(odbc::ColAttribute(stmt, c.column, c.field, text, sizeof text, &textLen,
                                 reinterpret_cast<SQLLEN*>(numeric.bytes)),
              SQL_SUCCESS)
        << c.field;
    if (c.text) {
      EXPECT_STREQ(text, c.text) << c.field;
      // A string attribute must leave the numeric output alone, and a numeric one must write
      // exactly the 8 bytes of a 64-bit SQLLEN.
      EXPECT_TRUE(numeric.UntouchedFrom(0)) << c.field;
    } else {
      EXPECT_EQ(numeric.As<SQLLEN>(), c.number) << c.field;
      EXPECT_TRUE(numeric.UntouchedFrom(8)) << c.field;
    }
  }
}

// Applications drop their parameters right after executing; the result stays to be described.
TEST_F(Fetching, ResettingParametersKeepsTheResult) {
  Select();
  ASSERT_EQ(odbc::FreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  SQLSMALLINT type = 0;
  EXPECT_EQ(odbc::DescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  // Only the connect and the SELECT: describing and fetching after the reset work from the result
  // already held.
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(Fetching, NoResultMeansNoCursor) {
  // A reply with only a row count leaves no result set, so fetching finds no cursor (24000) and
  // even the column count is refused (07005) instead of being given as 0.
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":2})"));
  std::string sql = "UPDATE t SET name='x'";
  ASSERT_EQ(odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  SQLLEN n = 0;
  EXPECT_EQ(odbc::ColAttribute(stmt, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &n), SQL_ERROR);
  EXPECT_EQ(State(), "07005");
}

}  // namespace

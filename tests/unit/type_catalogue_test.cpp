/*
 * Checks how the text of a column type, such as "int(11) unsigned", is found in the type catalogue
 * and turned into ODBC's numbers, and how SQLGetTypeInfo presents the same catalogue as a result
 * set. Each back end owns a range of rows, so a name is looked up within the range chosen by the
 * connection's back end. The lookup and row tests refer to rows by their number, so inserting or
 * moving a catalogue row means renumbering them. The last suite covers a separate matter, the
 * identifier case derived from the back end and a server variable.
 */
#include "sql/type_catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "api/entry_points.h"
#include "api/trace_file.h"
#include "driver_handles.h"
#include "server/identifier_case.h"
#include "server/metadata_cache.h"
#include "server/result_column_type.h"
#include "server/result_set.h"

namespace {

using Cell = std::optional<std::string_view>;
// Compares with an empty optional of either kind, so it serves the integer readers and the text
// readers alike.
constexpr std::nullopt_t Null = std::nullopt;

// ---- Lookups ----

struct LookupCase {
  TBackEnd backend;
  const char* text;
  // Position in the whole catalogue, not within the back end's range.
  std::size_t row;
};

class TypeLookup : public ::testing::TestWithParam<LookupCase> {};

// Names repeat within a range, so the row number is compared rather than the name: a later row of
// the same name would look right by its text alone.
TEST_P(TypeLookup, FindsTheFirstRowOfTheBackEnd) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(TypeRowNumber(FindTypeRow(c.backend, c.text)), c.row) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeLookup,
    ::testing::Values(
        // The group in parentheses goes; the blank before a second word stays.
        LookupCase{beMySQL, "int(11) unsigned", 26}, LookupCase{beMySQL, "INT", 25},
        LookupCase{beMySQL, "DECIMAL(10,2)", 22}, LookupCase{beOracle, "NUMBER(10", 97},
        LookupCase{beMySQL, "int(11)unsigned", 26}, LookupCase{beMySQL, "int ", 25},
        // Modifiers no row has fall back to the type; a size that cannot be read to varchar.
        LookupCase{beMySQL, "int(8) unsigned zerofill", 26}, LookupCase{beMySQL, "decimal(10,2) unsigned", 22},
        LookupCase{beMySQL, "double unsigned", 39}, LookupCase{beMySQL, "DOUBLE(8,3) UNSIGNED ZEROFILL", 39},
        LookupCase{beMySQL, "int )x(", 50}, LookupCase{beMySQL, "varchar(abc)", 50},
        LookupCase{beMySQL, "datetime /* mariadb-5.3 */", 48},
        // bit(1) is SQL_BIT, more bits are binary; uuid and inet6 are text.
        LookupCase{beMySQL, "bit(1)", 0}, LookupCase{beMySQL, "bit(8)", 15}, LookupCase{beMySQL, "uuid", 20},
        LookupCase{beMySQL, "inet6", 50}, LookupCase{beMySQL, "point", 11},
        // Enum and set are known by the word before their values, whatever the values hold.
        LookupCase{beMySQL, "enum('small (S)','large (L)')", 51}, LookupCase{beMySQL, "set('a','b)','c(d')", 52},
        LookupCase{beMySQL, "Bigint Unsigned Auto_Increment", 8},
        // Result-column type codes.
        LookupCase{beMySQL, "253", 86}, LookupCase{beMySQL, "7", 85}, LookupCase{beMySQL, "501", 58},
        // A repeated name finds its earlier row.
        LookupCase{beMySQL, "double", 39}, LookupCase{beMaxDB, "smallint", 143},
        LookupCase{beMaxDB, "varchar", 148}, LookupCase{beMaxDB, "int", 141},
        LookupCase{beMySQL, "enum('a','b')", 51}, LookupCase{beMySQL, "set('a')", 52},
        LookupCase{beOracle, "VARCHAR2(4000)", 104}, LookupCase{beOracle, "int", 109},
        LookupCase{beDB2, "character", 130}, LookupCase{beDB2, "realphp", 131},
        // Each range has its own fallback; names of other back ends are not found.
        LookupCase{beMySQL, "geometry", 11}, LookupCase{beOracle, "geometry", 106},
        LookupCase{beDB2, "geometry", 128}, LookupCase{beMaxDB, "geometry", 149},
        LookupCase{beOracle, "253", 106}, LookupCase{beDB2, "VARCHAR2", 128},
        LookupCase{beMySQL, "", 55}));

// The connection overload must follow dbc.backend at each call: the same "geometry" ends in a
// different row once the back end changes, without any other reset.
TEST(TypeLookup, ConnectionBackEndChoosesTheRange) {
  tDRVDBC dbc;
  dbc.backend = beDB2;
  EXPECT_EQ(TypeNameToSqlType(dbc, "geometry"), SQL_LONGVARBINARY);
  EXPECT_EQ(GetTypeCellText(FindTypeRow(dbc, "geometry"), tcLocalTypeName), Cell("BLOB"));
  // The 32-bit reader stops at 2147483647. MySQL's geometry, described further down with
  // 4294967295, also gives this value here.
  EXPECT_EQ(GetTypeColumnSize(dbc, "geometry"), 2147483647);
  dbc.backend = beMySQL;
  // The name comes back in the catalogue's spelling and without the size in parentheses.
  EXPECT_EQ(TypeNameToTypeName(dbc, "INT(11)"), "int");
  EXPECT_EQ(TypeNameToSqlType(dbc, "7"), SQL_TIMESTAMP);
  EXPECT_EQ(GetTypeCellInt(FindTypeRow(dbc, "7"), tcNullable), 1);
  EXPECT_EQ(GetTypeCellInt(FindTypeRow(dbc, "geometry"), tcDefaultCType), SQL_C_BINARY);
  EXPECT_EQ(GetTypeColumnSize(dbc, "geometry"), 2147483647);
}

// ---- Rows and cell readers ----

// Rows given in full: integer cells as numbers, text cells as texts, NULL as nullopt.
struct FullRow {
  std::size_t row;
  std::vector<std::optional<std::string>> cells;  // each through GetTypeCellText
};

TEST(TypeRows, FullRowsReadAsWritten) {
  using S = std::optional<std::string>;
  // Short name for a NULL cell, to keep the rows below readable.
  const S n;
  const FullRow rows[] = {
      {8, {"bigint unsigned auto_increment", "-5", "20", n, n, n, "0", "0", "3", "1", "0", "1",
           "bigint unsigned auto_increment", n, n, "-5", n, "10", n, "-27"}},
      {49, {"timestamp", "93", "26", "'", "'", n, "1", "0", "3", n, "0", n, "timestamp", "0", "6", "9", "3", n, n, "11"}},
      {102, {"DATE", "11", "19", "'", "'", n, "1", "0", "3", n, "0", n, "DATE", "0", "0", "9", "3", n, n, "11"}},
      {111, {"BLOB", "-4", "2147483647", "BLOB(X'", "')", n, "1", "0", "3", n, "0", n, "BLOB", n, n, "-4", n, n, n, "-2"}},
  };
  for (const FullRow& r : rows) {
    // Has to be an ASSERT: the loop indexes r.cells up to TypeCellCount, so a short row would be
    // read past its end.
    ASSERT_EQ(r.cells.size(), static_cast<std::size_t>(TypeCellCount));
    for (int cell = 0; cell < TypeCellCount; ++cell) {
      Cell text = GetTypeCellText(TypeCatalogue[r.row], cell);
      // The cell is a view, so it is copied into a string before it is compared with the expected
      // optional string.
      EXPECT_EQ(text ? S(std::string(*text)) : n, r.cells[cell]) << "row " << r.row << " cell " << cell;
    }
  }
}

TEST(TypeRows, SpotChecksPerBackEnd) {
  const ttyperow& year = FindTypeRow(beMySQL, "year");  // a SMALLINT for ODBC
  EXPECT_EQ(GetTypeCellInt(year, tcDataType), SQL_SMALLINT);
  EXPECT_EQ(GetTypeCellInt(year, tcColumnSize), 4);
  const ttyperow& longVarbinary = TypeCatalogue[9];
  // A prefix can stand without a suffix: 0x opens a binary literal and nothing closes it, so the
  // suffix is NULL and not an empty text.
  EXPECT_EQ(GetTypeCellText(longVarbinary, tcLiteralPrefix), Cell("0x"));
  EXPECT_EQ(GetTypeCellText(longVarbinary, tcLiteralSuffix), Null);
  const ttyperow& number = FindTypeRow(beOracle, "NUMBER");
  EXPECT_EQ(GetTypeCellText(number, tcCreateParams), Cell("precision,scale"));
  EXPECT_EQ(GetTypeCellInt(number, tcMaximumScale), 19);
  EXPECT_EQ(GetTypeCellInt(number, tcDefaultCType), SQL_C_CHAR);
  const ttyperow& graphic = FindTypeRow(beDB2, "VARGRAPHIC");
  EXPECT_EQ(GetTypeCellText(graphic, tcLiteralPrefix), Cell("G'"));
  EXPECT_EQ(GetTypeCellText(graphic, tcCreateParams), Cell("LENGTH"));
  // The trailing blank belongs to the cell and is compared as it stands; VARGRAPHIC's cell above
  // has none.
  EXPECT_EQ(GetTypeCellText(FindTypeRow(beDB2, "CHAR"), tcCreateParams), Cell("LENGTH "));
  const ttyperow& real = FindTypeRow(beDB2, "REAL");
  // The same stored kind of value can be read through either reader: this cell as a number, the
  // next one as text.
  EXPECT_EQ(GetTypeCellInt(real, tcSearchable), 0);
  EXPECT_EQ(GetTypeCellText(real, tcUnsignedAttribute), Cell("0"));
  const ttyperow& unicode = FindTypeRow(beMaxDB, "clob unicode");
  EXPECT_EQ(GetTypeCellInt(unicode, tcDataType), SQL_WLONGVARCHAR);
  EXPECT_EQ(GetTypeCellInt(unicode, tcDefaultCType), SQL_C_WCHAR);
  const ttyperow& time = FindTypeRow(beMaxDB, "TIME");
  EXPECT_EQ(GetTypeCellInt(time, tcSqlDataType), SQL_DATETIME);
  EXPECT_EQ(GetTypeCellInt(time, tcSqlDatetimeSub), 10);
  EXPECT_EQ(GetTypeCellInt(time, tcNumPrecRadix), Null);
}

// The ranges are half-open. Rows from first to listend are those offered in a listing, and the
// search goes on to searchend. The fallback lies between listend and searchend, so a lookup can
// end in it but a listing does not show it.
TEST(TypeRows, EveryRangeEndsInItsFallbackAndListsFirst) {
  const TBackEnd backends[] = {beMySQL, beOracle, beMaxDB, beDB2};
  std::size_t total = 0;
  for (TBackEnd b : backends) {
    const TTypeRange& r = TypeRangeOf(b);
    EXPECT_EQ(GetTypeCellText(TypeCatalogue[r.unknown], tcTypeName), Cell("unknown"));
    EXPECT_GE(r.unknown, r.listend);
    EXPECT_LT(r.unknown, r.searchend);
    total += r.searchend - r.first;
  }
  // The sizes of the four ranges add up to the catalogue, so a row added to the table without
  // widening its back end's range makes this fail.
  EXPECT_EQ(total, TypeCatalogueSize);
}

TEST(TypeCellReaders, TextAndIntegerCells) {
  // A made-up row that mixes text cells and integer cells, since the readers must accept both
  // forms. The text "NULL" stands for a NULL cell in either reader.
  const ttyperow row{{"", "16777215", "NULL", "abc", "-5", 7, -99, "2147483648", "0", "0",
                      "0", "0", "0", "0", "0", "0", "0", "0", "0", 299}};
  EXPECT_EQ(GetTypeCellInt(row, 0), 0);  // empty text
  EXPECT_EQ(GetTypeCellInt(row, 1), 16777215);
  EXPECT_EQ(GetTypeCellInt(row, 2), Null);
  // Text that is no number reads as NULL through the integer reader, without an exception, while
  // the text reader returns it unchanged.
  EXPECT_EQ(GetTypeCellInt(row, 3), Null);
  EXPECT_EQ(GetTypeCellInt(row, 4), -5);
  EXPECT_EQ(GetTypeCellInt(row, 5), 7);
  EXPECT_EQ(GetTypeCellInt(row, 7), Null);  // beyond 32 bits
  EXPECT_EQ(GetTypeCellText(row, 2), Null);
  EXPECT_EQ(GetTypeCellText(row, 3), Cell("abc"));
  EXPECT_EQ(GetTypeCellText(row, 6), Cell("-99"));
  EXPECT_EQ(GetTypeCellText(row, 19), Cell("299"));
  EXPECT_EQ(GetTypeCellText(row, 5), Cell("7"));
  // A bad index is a caller's mistake and throws, unlike an unreadable cell. With 20 cells, 0 to
  // 19 are valid, so both ends are tried.
  EXPECT_THROW(GetTypeCellInt(row, 20), std::range_error);
  EXPECT_THROW(GetTypeCellText(row, -1), std::range_error);
}

// ---- ODBC descriptions of type texts ----

struct DescribeCase {
  TBackEnd backend;
  const char* text;
  SQLSMALLINT dataType;
  const char* typeName;
  // 64 bits wide, because longtext and longblob reach 4294967295. For text types this counts
  // characters, while octetLength counts bytes.
  std::int64_t columnSize;
  // No value where a scale has no meaning, as for text; 0 is a real scale, as for int.
  std::optional<std::int16_t> digits;
  std::int64_t octetLength, displaySize;
  // The default lets rows leave the width out; they then expect one byte per character.
  TCharsetWidth width = {};
};

class TypeDescription : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(TypeDescription, FollowsOdbcDefinitions) {
  const DescribeCase& c = GetParam();
  const TColumnType d = DescribeColumnType(c.backend, c.text, c.width);
  EXPECT_EQ(d.dataType, c.dataType) << c.text;
  EXPECT_EQ(d.typeName, c.typeName) << c.text;
  EXPECT_EQ(d.columnSize, c.columnSize) << c.text;
  EXPECT_EQ(d.decimalDigits, c.digits) << c.text;
  EXPECT_EQ(d.octetLength, c.octetLength) << c.text;
  EXPECT_EQ(d.displaySize, c.displaySize) << c.text;
  // GetTypeColumnSize takes no character set width, so it is compared only for rows of one byte
  // per character, and against the size limited to 32 bits.
  if (c.width.maxbytes == 1) {
    EXPECT_EQ(GetTypeColumnSize(c.backend, c.text), ClampToInt32(c.columnSize)) << c.text;
  }
}

constexpr TCharsetWidth Utf8mb4{4, true};

// The sizes follow by arithmetic. decimal(10,2) shows 12 characters: 10 digits, a sign and a
// point. time(3) is 8 + 1 + 3 = 12. varchar(50) in utf8mb4 takes 50 * 4 = 200 bytes. An enum is as
// long as its longest value, with a doubled quote counted once; a set is the sum of its values
// plus commas, here 1 + 2 + 3 + 2 = 8. bit(12) rounds up to 2 bytes and shows 4 hexadecimal
// digits. longblob's display size stays at 4294967295 instead of doubling.
INSTANTIATE_TEST_SUITE_P(
    MySql, TypeDescription,
    ::testing::Values(
        // Integers: digits, not the display width; display size counts the sign.
        DescribeCase{beMySQL, "int(11)", SQL_INTEGER, "int", 10, 0, 4, 11},
        DescribeCase{beMySQL, "int(10) unsigned", SQL_INTEGER, "int unsigned", 10, 0, 4, 10},
        DescribeCase{beMySQL, "int(8) unsigned zerofill", SQL_INTEGER, "int unsigned zerofill", 10, 0, 4, 10},
        DescribeCase{beMySQL, "tinyint(4)", SQL_TINYINT, "tinyint", 3, 0, 1, 4},
        DescribeCase{beMySQL, "smallint(6)", SQL_SMALLINT, "smallint", 5, 0, 2, 6},
        DescribeCase{beMySQL, "mediumint(8) unsigned", SQL_INTEGER, "mediumint unsigned", 8, 0, 4, 8},
        DescribeCase{beMySQL, "bigint(20)", SQL_BIGINT, "bigint", 19, 0, 8, 20},
        DescribeCase{beMySQL, "bigint(20) unsigned", SQL_BIGINT, "bigint unsigned", 20, 0, 8, 20},
        DescribeCase{beMySQL, "year(4)", SQL_SMALLINT, "year", 4, 0, 2, 4},
        // Exact and approximate numbers.
        DescribeCase{beMySQL, "decimal(10,2)", SQL_DECIMAL, "decimal", 10, 2, 12, 12},
        DescribeCase{beMySQL, "decimal(10,2) unsigned", SQL_DECIMAL, "decimal unsigned", 10, 2, 12, 12},
        DescribeCase{beMySQL, "decimal(65,30)", SQL_DECIMAL, "decimal", 65, 30, 67, 67},
        DescribeCase{beMySQL, "decimal", SQL_DECIMAL, "decimal", 10, 0, 12, 12},
        DescribeCase{beMySQL, "float", SQL_REAL, "float", 7, std::nullopt, 4, 14},
        DescribeCase{beMySQL, "float(7,2)", SQL_REAL, "float", 7, 2, 4, 14},
        DescribeCase{beMySQL, "double unsigned", SQL_DOUBLE, "double unsigned", 15, std::nullopt, 8, 24},
        DescribeCase{beMySQL, "bit(1)", SQL_BIT, "bit", 1, std::nullopt, 1, 1},
        // Date and time: fraction digits lengthen the size.
        DescribeCase{beMySQL, "date", SQL_TYPE_DATE, "date", 10, std::nullopt, 6, 10},
        DescribeCase{beMySQL, "time", SQL_TYPE_TIME, "time", 8, 0, 6, 8},
        DescribeCase{beMySQL, "time(3)", SQL_TYPE_TIME, "time", 12, 3, 6, 12},
        DescribeCase{beMySQL, "datetime", SQL_TYPE_TIMESTAMP, "datetime", 19, 0, 16, 19},
        DescribeCase{beMySQL, "datetime(6)", SQL_TYPE_TIMESTAMP, "datetime", 26, 6, 16, 26},
        DescribeCase{beMySQL, "timestamp", SQL_TYPE_TIMESTAMP, "timestamp", 19, 0, 16, 19},
        DescribeCase{beMySQL, "12", SQL_TIMESTAMP, "12", 19, 0, 16, 19},
        // Text: characters, and bytes of the session's character set.
        DescribeCase{beMySQL, "varchar(50)", SQL_VARCHAR, "varchar", 50, std::nullopt, 50, 50},
        DescribeCase{beMySQL, "varchar(50)", SQL_VARCHAR, "varchar", 50, std::nullopt, 200, 50, Utf8mb4},
        DescribeCase{beMySQL, "char(10)", SQL_CHAR, "char", 10, std::nullopt, 40, 10, Utf8mb4},
        DescribeCase{beMySQL, "text", SQL_LONGVARCHAR, "text", 65535, std::nullopt, 65535, 65535},
        DescribeCase{beMySQL, "longtext", SQL_LONGVARCHAR, "longtext", 4294967295, std::nullopt, 4294967295,
                     4294967295, Utf8mb4},
        DescribeCase{beMySQL, "enum('small (S)','large (L)')", SQL_VARCHAR, "enum", 9, std::nullopt, 9, 9},
        DescribeCase{beMySQL, "enum('caf\xC3\xA9','it''s')", SQL_VARCHAR, "enum", 4, std::nullopt, 16, 4, Utf8mb4},
        DescribeCase{beMySQL, "set('a','b)','c(d')", SQL_VARCHAR, "set", 8, std::nullopt, 8, 8},
        DescribeCase{beMySQL, "uuid", SQL_CHAR, "uuid", 36, std::nullopt, 36, 36},
        DescribeCase{beMySQL, "inet6", SQL_VARCHAR, "inet6", 39, std::nullopt, 39, 39},
        DescribeCase{beMySQL, "varchar(abc)", SQL_VARCHAR, "varchar", 255, std::nullopt, 255, 255},
        // Binary: bytes; display size two hexadecimal digits a byte.
        DescribeCase{beMySQL, "binary(16)", SQL_BINARY, "binary", 16, std::nullopt, 16, 32},
        DescribeCase{beMySQL, "varbinary(100)", SQL_VARBINARY, "varbinary", 100, std::nullopt, 100, 200},
        DescribeCase{beMySQL, "bit(12)", SQL_BINARY, "bit", 2, std::nullopt, 2, 4},
        DescribeCase{beMySQL, "blob", SQL_LONGVARBINARY, "blob", 65535, std::nullopt, 65535, 131070},
        DescribeCase{beMySQL, "longblob", SQL_LONGVARBINARY, "longblob", 4294967295, std::nullopt, 4294967295,
                     4294967295},
        DescribeCase{beMySQL, "geometry", SQL_LONGVARBINARY, "geometry", 4294967295, std::nullopt, 4294967295,
                     4294967295}));

// The text after the parentheses takes part in the search here too: the Oracle timestamp with a
// local time zone finds its own row, and the 6 still gives 19 + 1 + 6 = 26.
INSTANTIATE_TEST_SUITE_P(
    OtherBackEnds, TypeDescription,
    ::testing::Values(DescribeCase{beOracle, "NUMBER(38,4)", SQL_DECIMAL, "NUMBER", 38, 4, 40, 40},
                      DescribeCase{beOracle, "VARCHAR2(4000)", SQL_VARCHAR, "VARCHAR2", 4000, std::nullopt, 4000, 4000},
                      DescribeCase{beOracle, "TIMESTAMP(6) WITH LOCAL TIME ZONE", SQL_TIMESTAMP,
                                   "timestamp with local time zone", 26, 6, 16, 26},
                      DescribeCase{beMaxDB, "VARCHAR UNICODE", SQL_WVARCHAR, "VARCHAR UNICODE", 2000, std::nullopt,
                                   2000, 2000}));

// Result columns that name no cached column get a declared type from the reply's code and sizes.
TEST(ResultColumnTypes, CodesWithSizesBecomeDeclaredTypes) {
  // For code 246 the reported length includes the sign and, if there are decimals, the point: 12
  // with 2 decimals gives a precision of 10, while 6 with none gives 5. Codes 3 and 251 keep their
  // code as text, which the catalogue lookup accepts as well.
  struct Case {
    const char* code;
    std::int32_t length, decimals;
    const char* text;
  } cases[] = {{"253", 20, 0, "varchar(20)"}, {"254", 3, 0, "char(3)"},        {"600", 16, 0, "binary(16)"},
               {"601", 8, 0, "varbinary(8)"}, {"246", 12, 2, "decimal(10,2)"}, {"246", 6, 0, "decimal(5,0)"},
               {"12", 26, 6, "datetime(6)"},  {"7", 19, 0, "timestamp"},       {"11", 12, 3, "time(3)"},
               {"16", 1, 0, "bit(1)"},        {"16", 12, 0, "bit(12)"},        {"3", 11, 0, "3"},
               {"251", -1, 0, "251"}};
  for (const Case& c : cases) EXPECT_EQ(ResultColumnTypeText(c.code, c.length, c.decimals), c.text) << c.code;
}

TEST(CharsetWidths, ByNameOrCollation) {
  EXPECT_EQ(CharsetWidthOf("utf8mb4").maxbytes, 4);
  // A collation name starts with its character set, so either form leads to the same width.
  EXPECT_TRUE(CharsetWidthOf("utf8mb4_general_ci").utf8);
  EXPECT_EQ(CharsetWidthOf("utf8mb3").maxbytes, 3);
  EXPECT_EQ(CharsetWidthOf("latin1").maxbytes, 1);
  EXPECT_EQ(CharsetWidthOf("gbk").maxbytes, 2);
  // An unnamed set counts as one byte per character.
  EXPECT_EQ(CharsetWidthOf("").maxbytes, 1);
}

// ---- SQLGetTypeInfo ----

class TypeInfo : public ::testing::Test {
 protected:
  void SetUp() override { stmt = h.NewStatement(); }
  // Runs before h is destroyed, so the statement is freed while its connection still exists.
  void TearDown() override { odbc::FreeHandle(SQL_HANDLE_STMT, stmt); }
  tDRVSTMT& Stmt() { return DriverHandles::Stmt(stmt); }
  // Reads column 0, TYPE_NAME, in row order. A missing result set gives an empty list, as does a
  // set without rows; a NULL name shows up as "(null)" instead of being skipped.
  std::vector<std::string> TypeNames() {
    std::vector<std::string> names;
    const TResultSet* r = Stmt().resultset;
    if (r == nullptr) return names;
    for (std::size_t i = 0; i < r->RowCount(); ++i) names.emplace_back(r->Value(i, 0).value_or("(null)"));
    return names;
  }

  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

TEST_F(TypeInfo, AllTypesListsTheBackEndsRowsInOrder) {
  struct Case {
    TBackEnd backend;
    std::size_t rows;
    const char* first;
    const char* last;
  } cases[] = {{beMySQL, 51, "bit", "timestamp"}, {beOracle, 17, "BFILE", "NVARCHAR2"},
               {beDB2, 18, "BIGINT", "TIMESTAMP"}, {beMaxDB, 16, "CLOB UNICODE", "VARCHAR"}};
  for (const Case& c : cases) {
    // The back end is changed on the live connection, and one statement is executed again and
    // again: each call has to replace the earlier result and its row count.
    h.Dbc().backend = c.backend;
    ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    std::vector<std::string> names = TypeNames();
    ASSERT_EQ(names.size(), c.rows);
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    EXPECT_EQ(Stmt().rowcount, static_cast<SQLLEN>(c.rows));
  }
  // Ordered by DATA_TYPE, one row per name and type, each type's closest name first.
  h.Dbc().backend = beMySQL;
  // Run again because the loop above left the rows of the last back end in the statement.
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  const TResultSet& r = *Stmt().resultset;
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < r.RowCount(); ++i) {
    // The second member of emplace's result is false for a pair already seen, so a repeated name
    // and type fails at its second row.
    EXPECT_TRUE(seen.emplace(r.Value(i, 0).value_or(""), r.Value(i, 1).value_or("")).second) << i;
    if (i > 0) {
      // Compared as numbers; as texts, "12" would sort before "4". Equal neighbours are allowed,
      // since several names share a type.
      EXPECT_LE(std::stoi(std::string(*r.Value(i - 1, 1))), std::stoi(std::string(*r.Value(i, 1)))) << i;
    }
  }
  std::vector<std::string> names = TypeNames();
  // The names were gathered in row order, so the index is also the row number in r. A name not
  // found gives names.size().
  auto position = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(position("smallint"), position("year"));
  EXPECT_LT(position("longtext"), position("text"));
  EXPECT_LT(position("tinyint"), position("tinyint unsigned"));
  // Sizes of MariaDB 10.11.
  const std::pair<const char*, const char*> sizes[] = {
      {"decimal", "65"}, {"numeric", "65"}, {"datetime", "26"}, {"timestamp", "26"}, {"time", "15"}};
  // Column 2 is COLUMN_SIZE. The date-time types are listed with their longest fraction: time is 8
  // + 1 + 6 = 15 and datetime 19 + 1 + 6 = 26.
  for (const auto& [name, size] : sizes) EXPECT_EQ(r.Value(position(name), 2), Cell(size)) << name;
  // Column 14 is MAXIMUM_SCALE.
  EXPECT_EQ(r.Value(position("decimal"), 14), Cell("38"));
  EXPECT_EQ(r.Value(position("datetime"), 14), Cell("6"));
}

TEST_F(TypeInfo, DataTypeSelectsRows) {
  // The requested code need not be the one a description reports: SQL_DATE finds MySQL's date,
  // described above as SQL_TYPE_DATE, and SQL_FLOAT finds double, described as SQL_DOUBLE. Order
  // counts, as the names are compared as a list. Oracle has no SQL_WCHAR row, which is a success
  // with no rows.
  struct Case {
    TBackEnd backend;
    SQLSMALLINT type;
    std::vector<std::string> names;
  } cases[] = {{beMySQL, SQL_TYPE_TIMESTAMP, {"datetime", "timestamp"}},
               {beMySQL, SQL_DATE, {"date"}},
               {beDB2, SQL_DATE, {"DATETIME", "DATE"}},
               {beMySQL, SQL_FLOAT, {"double", "double auto_increment"}},
               {beMySQL, SQL_LONGVARBINARY, {"longblob", "long varbinary", "mediumblob", "blob", "tinyblob"}},
               {beOracle, SQL_WCHAR, {}}};
  for (const Case& c : cases) {
    h.Dbc().backend = c.backend;
    ASSERT_EQ(odbc::GetTypeInfo(stmt, c.type), SQL_SUCCESS);
    EXPECT_EQ(TypeNames(), c.names) << c.type;
    // The columns are described even when no row was selected.
    EXPECT_EQ(Stmt().columncount, 19);
  }
}

// A data type ODBC does not define is HY004; the types it does define, the ODBC 2 date-time codes
// and the intervals among them, are no error even where the back end has no row.
TEST_F(TypeInfo, UnknownDataTypesAreRefused) {
  for (SQLSMALLINT type : {SQLSMALLINT{77}, SQLSMALLINT{-99}, SQLSMALLINT{100}, SQLSMALLINT{90}}) {
    EXPECT_EQ(odbc::GetTypeInfo(stmt, type), SQL_ERROR) << type;
    EXPECT_EQ(Stmt().diag.sqlstate, "HY004") << type;
  }
  for (SQLSMALLINT type : {SQLSMALLINT{SQL_DATE}, SQLSMALLINT{SQL_TIMESTAMP}, SQLSMALLINT{SQL_INTERVAL_DAY},
                           SQLSMALLINT{SQL_GUID}, SQLSMALLINT{SQL_WLONGVARCHAR}})
    EXPECT_EQ(odbc::GetTypeInfo(stmt, type), SQL_SUCCESS) << type;
}

// The columns ODBC marks NOT NULL are described so, and no back end's row leaves them NULL.
TEST_F(TypeInfo, NotNullColumnsAreDescribedSo) {
  const std::set<std::string> notNull = {"TYPE_NAME",  "DATA_TYPE",        "NULLABLE",     "CASE_SENSITIVE",
                                         "SEARCHABLE", "FIXED_PREC_SCALE", "SQL_DATA_TYPE"};
  for (TBackEnd backend : {beMySQL, beOracle, beDB2, beMaxDB}) {
    h.Dbc().backend = backend;
    ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    const TResultSet& r = *Stmt().resultset;
    for (std::size_t c = 0; c < r.ColumnCount(); ++c) {
      const bool marked = notNull.count(r.fields[c].name) != 0;
      // Checked both ways: a listed column must be marked, and a column outside the list must not
      // be.
      EXPECT_EQ(r.fields[c].not_null, marked) << r.fields[c].name;
      // For a nullable column the condition is false at once, so its rows are not examined.
      for (std::size_t i = 0; marked && i < r.RowCount(); ++i)
        EXPECT_TRUE(r.Value(i, c).has_value()) << backend << " " << r.fields[c].name << " row " << i;
    }
  }
}

TEST_F(TypeInfo, ResultColumnsAndValues) {
  h.Dbc().config.utf8remote = true;
  tDRVSTMT& s = Stmt();
  // A leftover count from an earlier statement; the call has to put -1 in its place, since a
  // catalogue result affects no rows.
  s.affectedrows = 5;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_BIGINT), SQL_SUCCESS);
  EXPECT_TRUE(s.executed);
  EXPECT_EQ(s.affectedrows, -1);
  // The cursor stands before the first row, so the first fetch will deliver row 0.
  EXPECT_EQ(s.currentrow, RowBeforeFirst);
  const TResultSet& r = *s.resultset;
  ASSERT_EQ(r.ColumnCount(), 19u);
  const char* names[] = {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX",
                         "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE",
                         "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE", "LOCAL_TYPE_NAME", "MINIMUM_SCALE",
                         "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX",
                         "INTERVAL_PRECISION"};
  for (std::size_t i = 0; i < 19; ++i) {
    EXPECT_EQ(r.fields[i].name, names[i]);
    // The texts are labelled as UTF-8 because utf8remote is set above; the end of this test
    // switches it off and expects no label.
    EXPECT_EQ(r.fields[i].charset, "utf8");
  }
  EXPECT_EQ(r.fields[0].type, "varchar");
  EXPECT_EQ(r.fields[1].type, "smallint");
  EXPECT_EQ(r.fields[2].type, "int");
  EXPECT_EQ(r.fields[17].type, "int");
  // An ASSERT, because row 3 is read below.
  ASSERT_EQ(r.RowCount(), 4u);  // rows 5 to 8
  // Row 8: texts stay texts, numbers become their decimal text, NULL stays NULL.
  const Cell expected[] = {"bigint unsigned auto_increment", "-5", "20", Null, Null, Null, "0", "0", "3", "1",
                           "0", "1", "bigint unsigned auto_increment", Null, Null, "-5", Null, "10", Null};
  for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(r.Value(3, i), expected[i]) << i;

  h.Dbc().config.utf8remote = false;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_BIGINT), SQL_SUCCESS);
  // r was bound to the first call's result, so the second one is reached through s.
  EXPECT_EQ(s.resultset->fields[0].charset, "");
}

TEST_F(TypeInfo, InvalidHandleAndTraceLines) {
  // A null handle is answered by the return code, as there is no statement to hold a diagnostic.
  EXPECT_EQ(odbc::GetTypeInfo(nullptr, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
  // A writable array, because mkdtemp puts the chosen name in place of the X characters.
  char tmpl[] = "/tmp/zelvarin-types.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  h.Dbc().config.tracedir = dir;
  h.Dbc().config.traceodbc = true;
  // The directory and the switch are set first, since opening works from the connection's
  // settings. The statement has its own tracefile member, so it is given the same file afterwards.
  h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  Stmt().tracefile = h.Dbc().tracefile;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  // Binary mode keeps the \r\n line ends as written. The file is read while the trace is still
  // open, so the call's lines must have reached it by the time the call returns.
  std::ifstream in(TraceFilePath(h.Dbc()), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The whole file is compared, so an extra line fails as well. The first 0 is SQL_ALL_TYPES, the
  // second the return code SQL_SUCCESS.
  EXPECT_EQ(text.str(), "SQLGetTypeInfo: " + HexAddress(stmt) + ", DataType:0\r\n  --> 0\r\n");
  // Connection and statement both let go of the file before its directory is removed.
  h.Dbc().tracefile.reset();
  Stmt().tracefile.reset();
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// ---- Identifier case ----

struct IdentifierCaseCase {
  TBackEnd backend;
  // No value means the server reported no such variable, which is kept apart from an empty value.
  std::optional<std::string> lowerCaseTableNames;
  std::int32_t identifiercase;
};

class IdentifierCase : public ::testing::TestWithParam<IdentifierCaseCase> {};

TEST_P(IdentifierCase, FollowsBackEndAndServerVariable) {
  const IdentifierCaseCase& c = GetParam();
  tDRVDBC dbc;
  dbc.backend = c.backend;
  tserver cache;
  tvariable* v = nullptr;
  // Without the variable the cache stays empty but is still attached, so the default is reached
  // through a failed search.
  if (c.lowerCaseTableNames) {
    v = new tvariable{"lower_case_table_names", *c.lowerCaseTableNames, nullptr};
    cache.variables = v;
    // The variable goes into both the list and the index by name, so that the cache is consistent
    // whichever of them is searched.
    cache.variablesbyname[v->name] = v;
  }
  dbc.serverinfo = &cache;
  SetIdentifierCase(dbc);
  // Detached because cache is a local declared after dbc and so is destroyed first; dbc would
  // otherwise be left with a dangling pointer.
  dbc.serverinfo = nullptr;
  EXPECT_TRUE(dbc.connected);
  EXPECT_EQ(dbc.identifiercase, c.identifiercase);
}

// For MySQL, 0 means sensitive, 1 lower and 2 mixed; a missing or empty value counts as lower. The
// other back ends fold to upper case, and the Oracle row with "0" shows that the variable is
// ignored there.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifierCase,
    ::testing::Values(IdentifierCaseCase{beMySQL, std::nullopt, SQL_IC_LOWER},
                      IdentifierCaseCase{beMySQL, "0", SQL_IC_SENSITIVE},
                      IdentifierCaseCase{beMySQL, "1", SQL_IC_LOWER},
                      IdentifierCaseCase{beMySQL, "2", SQL_IC_MIXED},
                      IdentifierCaseCase{beMySQL, "", SQL_IC_LOWER},
                      IdentifierCaseCase{beOracle, "0", SQL_IC_UPPER},
                      IdentifierCaseCase{beDB2, std::nullopt, SQL_IC_UPPER},
                      IdentifierCaseCase{beMaxDB, std::nullopt, SQL_IC_UPPER}));

}  // namespace

#include "sql/type_catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "api/entry_points.h"
#include "api/trace_file.h"
#include "driver_handles.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "sql/identifier_case.h"

namespace {

using Cell = std::optional<std::string_view>;
constexpr std::nullopt_t Null = std::nullopt;

// ---- Lookups ----

struct LookupCase {
  TBackEnd backend;
  const char* text;
  std::size_t row;
};

class TypeLookup : public ::testing::TestWithParam<LookupCase> {};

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
        LookupCase{beMySQL, "int(11)unsigned", 55}, LookupCase{beMySQL, "int )x(", 55},
        LookupCase{beMySQL, "int(1)(2)", 55}, LookupCase{beMySQL, "int ", 55},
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
        LookupCase{beMySQL, "geometry", 55}, LookupCase{beOracle, "geometry", 106},
        LookupCase{beDB2, "geometry", 128}, LookupCase{beMaxDB, "geometry", 149},
        LookupCase{beOracle, "253", 106}, LookupCase{beDB2, "VARCHAR2", 128},
        LookupCase{beMySQL, "", 55}));

TEST(TypeLookup, ConnectionBackEndChoosesTheRange) {
  tDRVDBC dbc;
  dbc.backend = beDB2;
  EXPECT_EQ(TypeNameToSqlType(dbc, "geometry"), SQL_LONGVARBINARY);
  EXPECT_EQ(GetTypeCellText(FindTypeRow(dbc, "geometry"), tcLocalTypeName), Cell("BLOB"));
  EXPECT_EQ(GetTypeColumnSize(dbc, "geometry"), 2147483647);
  dbc.backend = beMySQL;
  EXPECT_EQ(TypeNameToTypeName(dbc, "INT(11)"), "int");
  EXPECT_EQ(TypeNameToSqlType(dbc, "7"), SQL_TIMESTAMP);
  EXPECT_EQ(GetTypeCellInt(FindTypeRow(dbc, "7"), tcNullable), 0);
  EXPECT_EQ(GetTypeCellInt(FindTypeRow(dbc, "geometry"), tcDefaultCType), SQL_C_BINARY);
  EXPECT_EQ(GetTypeColumnSize(dbc, "geometry"), 16777215);
}

// ---- Rows and cell readers ----

// Rows given in full: integer cells as numbers, text cells as texts, NULL as nullopt.
struct FullRow {
  std::size_t row;
  std::vector<std::optional<std::string>> cells;  // each through GetTypeCellText
};

TEST(TypeRows, FullRowsReadAsWritten) {
  using S = std::optional<std::string>;
  const S n;
  const FullRow rows[] = {
      {8, {"bigint unsigned auto_increment", "-5", "20", n, n, n, "0", "0", "3", "1", "0", "1",
           "bigint unsigned auto_increment", n, n, "-5", n, "10", n, "-27"}},
      {49, {"timestamp", "93", "14", "'", "'", n, "0", "0", "3", n, "0", n, "timestamp", "0", "0", "9", "3", n, n, "11"}},
      {102, {"DATE", "11", "19", "'", "'", n, "1", "0", "3", n, "0", n, "DATE", "0", "0", "9", "3", n, n, "11"}},
      {111, {"BLOB", "-4", "2147483647", "BLOB(X'", "')", n, "1", "0", "3", n, "0", n, "BLOB", n, n, "-4", n, n, n, "-2"}},
  };
  for (const FullRow& r : rows) {
    ASSERT_EQ(r.cells.size(), static_cast<std::size_t>(TypeCellCount));
    for (int cell = 0; cell < TypeCellCount; ++cell) {
      Cell text = GetTypeCellText(TypeCatalogue[r.row], cell);
      EXPECT_EQ(text ? S(std::string(*text)) : n, r.cells[cell]) << "row " << r.row << " cell " << cell;
    }
  }
}

TEST(TypeRows, SpotChecksPerBackEnd) {
  const ttyperow& year = FindTypeRow(beMySQL, "year");  // a SMALLINT for ODBC
  EXPECT_EQ(GetTypeCellInt(year, tcDataType), SQL_SMALLINT);
  EXPECT_EQ(GetTypeCellInt(year, tcColumnSize), 4);
  const ttyperow& longVarbinary = TypeCatalogue[9];
  EXPECT_EQ(GetTypeCellText(longVarbinary, tcLiteralPrefix), Cell("0x"));
  EXPECT_EQ(GetTypeCellText(longVarbinary, tcLiteralSuffix), Null);
  const ttyperow& number = FindTypeRow(beOracle, "NUMBER");
  EXPECT_EQ(GetTypeCellText(number, tcCreateParams), Cell("precision,scale"));
  EXPECT_EQ(GetTypeCellInt(number, tcMaximumScale), 19);
  EXPECT_EQ(GetTypeCellInt(number, tcDefaultCType), SQL_C_CHAR);
  const ttyperow& graphic = FindTypeRow(beDB2, "VARGRAPHIC");
  EXPECT_EQ(GetTypeCellText(graphic, tcLiteralPrefix), Cell("G'"));
  EXPECT_EQ(GetTypeCellText(graphic, tcCreateParams), Cell("LENGTH"));
  EXPECT_EQ(GetTypeCellText(FindTypeRow(beDB2, "CHAR"), tcCreateParams), Cell("LENGTH "));
  const ttyperow& real = FindTypeRow(beDB2, "REAL");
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
  EXPECT_EQ(total, TypeCatalogueSize);
}

TEST(TypeCellReaders, TextAndIntegerCells) {
  const ttyperow row{{"", "16777215", "NULL", "abc", "-5", 7, -99, "2147483648", "0", "0",
                      "0", "0", "0", "0", "0", "0", "0", "0", "0", 299}};
  EXPECT_EQ(GetTypeCellInt(row, 0), 0);  // empty text
  EXPECT_EQ(GetTypeCellInt(row, 1), 16777215);
  EXPECT_EQ(GetTypeCellInt(row, 2), Null);
  EXPECT_EQ(GetTypeCellInt(row, 3), Null);
  EXPECT_EQ(GetTypeCellInt(row, 4), -5);
  EXPECT_EQ(GetTypeCellInt(row, 5), 7);
  EXPECT_EQ(GetTypeCellInt(row, 7), Null);  // beyond 32 bits
  EXPECT_EQ(GetTypeCellText(row, 2), Null);
  EXPECT_EQ(GetTypeCellText(row, 3), Cell("abc"));
  EXPECT_EQ(GetTypeCellText(row, 6), Cell("-99"));
  EXPECT_EQ(GetTypeCellText(row, 19), Cell("299"));
  EXPECT_EQ(GetTypeCellText(row, 5), Cell("7"));
  EXPECT_THROW(GetTypeCellInt(row, 20), std::range_error);
  EXPECT_THROW(GetTypeCellText(row, -1), std::range_error);
}

// ---- Sizes and decimal digits of type texts ----

struct SizeCase {
  TBackEnd backend;
  const char* text;
  std::int32_t size;
  std::optional<std::int32_t> digits;
};

class TypeSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TypeSize, ReadsTheParenthesesOrTheCatalogue) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(GetTypeColumnSize(c.backend, c.text), c.size) << c.text;
  EXPECT_EQ(GetTypeDecimalDigits(c.backend, c.text), c.digits) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeSize,
    ::testing::Values(
        SizeCase{beMySQL, "int(11)", 13, 0}, SizeCase{beMySQL, "int(11) unsigned", 13, 0},
        SizeCase{beMySQL, "varchar(255)", 257, Null}, SizeCase{beMySQL, "decimal(10,2)", 12, 2},
        SizeCase{beMySQL, "decimal(10,2) unsigned zerofill", 12, 2}, SizeCase{beMySQL, "float(7,4)", 9, 4},
        SizeCase{beMySQL, "bit", 1, 0}, SizeCase{beMySQL, "bit(1)", 1, 0}, SizeCase{beMySQL, "bit(7)", 2, 0},
        SizeCase{beMySQL, "bit(8)", 2, 0}, SizeCase{beMySQL, "bit(9)", 2, 0}, SizeCase{beMySQL, "bit(16)", 3, 0},
        SizeCase{beMySQL, "bit(64)", 9, 0}, SizeCase{beMySQL, "enum('x','yy')", 255, Null},
        SizeCase{beMySQL, "set('a')", 255, Null}, SizeCase{beMySQL, "text", 65535, Null},
        SizeCase{beMySQL, "datetime", 26, 0}, SizeCase{beMySQL, "varchar(2147483645)", 2147483647, Null},
        SizeCase{beMaxDB, "VARCHAR UNICODE", 2000, 0}, SizeCase{beOracle, "NUMBER(38,4)", 40, 4},
        // A long suffix after the parentheses does not reach the number.
        SizeCase{beOracle, "TIMESTAMP(6) WITH LOCAL TIME ZONE", 8, Null}));

TEST(TypeSize, ParenthesesThatAreNoNumberRaise) {
  try {
    GetTypeColumnSize(beMySQL, "varchar(abc)");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_THROW(GetTypeColumnSize(beMySQL, "varchar()"), std::invalid_argument);
  EXPECT_THROW(GetTypeDecimalDigits(beMySQL, "decimal(10,x)"), std::invalid_argument);
  try {
    GetTypeColumnSize(beMySQL, "varchar(2147483646)");
    FAIL();
  } catch (const std::overflow_error& e) {
    EXPECT_STREQ(e.what(), "Integer overflow");
  }
}

// ---- SQLGetTypeInfo ----

class TypeInfo : public ::testing::Test {
 protected:
  void SetUp() override { stmt = h.NewStatement(); }
  void TearDown() override { odbc::FreeHandle(SQL_HANDLE_STMT, stmt); }
  tDRVSTMT& Stmt() { return DriverHandles::Stmt(stmt); }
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
  } cases[] = {{beMySQL, 51, "bit", "varchar"}, {beOracle, 17, "BFILE", "NVARCHAR2"},
               {beDB2, 18, "BIGINT", "TIMESTAMP"}, {beMaxDB, 16, "CLOB UNICODE", "VARCHAR"}};
  for (const Case& c : cases) {
    h.Dbc().backend = c.backend;
    ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    std::vector<std::string> names = TypeNames();
    ASSERT_EQ(names.size(), c.rows);
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    EXPECT_EQ(Stmt().rowcount, static_cast<SQLLEN>(c.rows));
  }
  // Both "double" rows are listed, SQL_DOUBLE first.
  h.Dbc().backend = beMySQL;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(Stmt().resultset->Value(39, 1), Cell("8"));
  EXPECT_EQ(Stmt().resultset->Value(41, 1), Cell("6"));
}

TEST_F(TypeInfo, DataTypeSelectsRows) {
  struct Case {
    TBackEnd backend;
    SQLSMALLINT type;
    std::vector<std::string> names;
  } cases[] = {{beMySQL, SQL_TYPE_TIMESTAMP, {"datetime", "timestamp"}},
               {beMySQL, SQL_DATE, {}},
               {beDB2, SQL_DATE, {"DATETIME"}},
               {beMySQL, SQL_FLOAT, {"double", "double auto_increment"}},
               {beOracle, SQL_WCHAR, {}}};
  for (const Case& c : cases) {
    h.Dbc().backend = c.backend;
    ASSERT_EQ(odbc::GetTypeInfo(stmt, c.type), SQL_SUCCESS);
    EXPECT_EQ(TypeNames(), c.names) << c.type;
    EXPECT_EQ(Stmt().columncount, 19);
  }
}

TEST_F(TypeInfo, ResultColumnsAndValues) {
  h.Dbc().config.utf8remote = true;
  tDRVSTMT& s = Stmt();
  s.affectedrows = 5;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_BIGINT), SQL_SUCCESS);
  EXPECT_TRUE(s.executed);
  EXPECT_EQ(s.affectedrows, -1);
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
    EXPECT_EQ(r.fields[i].charset, "utf8");
  }
  EXPECT_EQ(r.fields[0].type, "varchar");
  EXPECT_EQ(r.fields[1].type, "smallint");
  EXPECT_EQ(r.fields[2].type, "int");
  EXPECT_EQ(r.fields[17].type, "int");
  ASSERT_EQ(r.RowCount(), 4u);  // rows 5 to 8
  // Row 8: texts stay texts, numbers become their decimal text, NULL stays NULL.
  const Cell expected[] = {"bigint unsigned auto_increment", "-5", "20", Null, Null, Null, "0", "0", "3", "1",
                           "0", "1", "bigint unsigned auto_increment", Null, Null, "-5", Null, "10", Null};
  for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(r.Value(3, i), expected[i]) << i;

  h.Dbc().config.utf8remote = false;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_BIGINT), SQL_SUCCESS);
  EXPECT_EQ(s.resultset->fields[0].charset, "");
}

TEST_F(TypeInfo, InvalidHandleAndTraceLines) {
  EXPECT_EQ(odbc::GetTypeInfo(nullptr, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
  char tmpl[] = "/tmp/zelvarin-types.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  h.Dbc().config.tracedir = dir;
  h.Dbc().config.traceodbc = true;
  h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  Stmt().tracefile = h.Dbc().tracefile;
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  std::ifstream in(TraceFilePath(h.Dbc()), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "SQLGetTypeInfo: " + HexAddress(stmt) + ", DataType:0\r\n  --> 0\r\n");
  h.Dbc().tracefile.reset();
  Stmt().tracefile.reset();
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// ---- Identifier case ----

struct IdentifierCaseCase {
  TBackEnd backend;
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
  if (c.lowerCaseTableNames) {
    v = new tvariable{"lower_case_table_names", *c.lowerCaseTableNames, nullptr};
    cache.variables = v;
    cache.variablesbyname[v->name] = v;
  }
  dbc.serverinfo = &cache;
  SetIdentifierCase(dbc);
  dbc.serverinfo = nullptr;
  EXPECT_TRUE(dbc.connected);
  EXPECT_EQ(dbc.identifiercase, c.identifiercase);
}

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

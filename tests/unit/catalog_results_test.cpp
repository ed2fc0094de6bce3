// SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics and SQLSpecialColumns answered from small
// canned catalogs of each back end, through the driver's entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/trace_file.h"
#include "catalog_fixture.h"

namespace {

using Row = std::vector<std::string>;
using RowList = std::vector<Row>;
// Stands for SQL NULL in the expected rows. The catalog functions return both NULL and empty text,
// so a cell expecting N and one expecting "" are different results: a MySQL table without a
// comment has REMARKS "", while TABLE_SCHEM is N.
const std::string N = "<NULL>";
// An absent argument, passed to the driver as a null pointer. T("") is an argument that is present
// but empty, and several tests depend on the two giving different results.
const OptText None;
// The literal must not be null, since std::string cannot be built from a null pointer; use None
// for that.
OptText T(const char* s) { return std::string(s); }

// Reply order: shop (customers, orders, v_big), mysql (user), archive (Orders, customers).
std::string MySqlReply(const std::string& lowerCaseTableNames = "1") {
  // The raw strings use the delimiter J because the JSON itself contains a parenthesis followed by
  // a quote, as in "int(11)", which would end a plain raw string early. Adjacent literals are
  // joined before + applies, so lowerCaseTableNames lands inside the VALUE quotes. "1" makes the
  // server's names case-insensitive and "0" makes them case-sensitive. Many tests compare whole
  // rows and their order, so a table, column or index added here changes their expectations too.
  return R"J({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names","VALUE":")J" +
         lowerCaseTableNames + R"J("}],"DATABASES":[)J"
         R"J({"DATABASE":"shop","TABLES":[)J"
         R"J({"Name":"customers","Comment":"people","COLUMNS":[)J"
         R"J({"Field":"id","Type":"int(11)","Null":"NO","Key":"PRI","Default":null,"Extra":"auto_increment"},)J"
         R"J({"Field":"name","Type":"varchar(60)","Null":"NO","Key":"UNI","Default":"anon","Comment":"full name"},)J"
         R"J({"Field":"balance","Type":"decimal(10,2)","Null":"YES","Key":"MUL","Default":"0"},)J"
         R"J({"Field":"changed","Type":"timestamp","Null":"NO","Key":"","Default":"CURRENT_TIMESTAMP"},)J"
         R"J({"Field":"shape","Type":"geometry","Null":"YES","Key":"","Default":"null"}],)J"
         R"J("INDEX":[)J"
         R"J({"Table":"customers","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":"id","Collation":"A","Cardinality":"5"},)J"
         R"J({"Table":"customers","Non_unique":"0","Key_name":"uq_name","Seq_in_index":"1","Column_name":"name","Collation":"A","Cardinality":null},)J"
         R"J({"Table":"customers","Non_unique":"1","Key_name":"idx_bal","Seq_in_index":"1","Column_name":"balance","Collation":"D","Cardinality":"3"}]},)J"
         R"J({"Name":"orders","Comment":"","COLUMNS":[)J"
         R"J({"Field":"a","Type":"int","Null":"NO","Key":"PRI"},{"Field":"b","Type":"int","Null":"NO","Key":"PRI"},)J"
         R"J({"Field":"c1","Type":"timestamp","Null":"NO","Extra":"on update current_timestamp()"},)J"
         R"J({"Field":"c2","Type":"TIMESTAMP","Null":"NO"},)J"
         R"J({"Field":"note","Type":"timestamp(14)","Null":"NO"},)J"
         R"J({"Field":"c3","Type":"timestamp","Null":"NO","Extra":"on update CURRENT_TIMESTAMP"}],)J"
         R"J("INDEX":[)J"
         R"J({"Table":"orders","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":"a","Collation":"A","Cardinality":"9"},)J"
         R"J({"Table":"orders","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"2","Column_name":"b","Collation":"A","Cardinality":"9"}]},)J"
         R"J({"Name":"v_big","Comment":"VIEW","COLUMNS":[{"Field":"x","Type":"int","Null":"YES"}]}]},)J"
         R"J({"DATABASE":"mysql","TABLES":[{"Name":"user","Comment":"Users","COLUMNS":[{"Field":"Host","Type":"char(60)"}]}]},)J"
         R"J({"DATABASE":"archive","TABLES":[)J"
         R"J({"Name":"Orders","Comment":"old","COLUMNS":[{"Field":"k","Type":"int"}]},)J"
         R"J({"Name":"customers","Comment":"","COLUMNS":[{"Field":"u1","Type":"bigint","Key":"UNI"},)J"
         R"J({"Field":"u2","Type":"varchar(8)","Key":"UNI"},{"Field":"plain","Type":"int"}],)J"
         R"J("INDEX":[{"Table":"customers","Non_unique":"0","Key_name":"u1","Seq_in_index":"1","Column_name":"u1"}]}]}]})J";
}

// Users take the place of databases, so results carry a schema and no catalog. The NUMBER columns
// cover a positive scale, a negative scale and no precision at all. DUAL has type TABLE here just
// as EMP does, so only its owner SYS can make it a system table. Of the two index rows, only
// PK_EMP has CONSTRAINT_TYPE "P".
const char* const OracleReply =
    R"J({"VERSION":"1","DBTYPE":"ORACLE","DATABASES":[)J"
    R"J({"USERNAME":"SCOTT","TABLES":[)J"
    R"J({"TABLE_NAME":"EMP","TABLE_TYPE":"TABLE","COLUMNS":[)J"
    R"J({"COLUMN_NAME":"ID","DATA_TYPE":"NUMBER","NULLABLE":"N","DATA_LENGTH":"22","DATA_PRECISION":"10","DATA_SCALE":"2","DATA_DEFAULT":"0"},)J"
    R"J({"COLUMN_NAME":"R","DATA_TYPE":"NUMBER","NULLABLE":"Y","DATA_LENGTH":"22","DATA_PRECISION":"5","DATA_SCALE":"-2"},)J"
    R"J({"COLUMN_NAME":"N","DATA_TYPE":"NUMBER","NULLABLE":"Y","DATA_LENGTH":"22","DATA_PRECISION":null,"DATA_SCALE":null},)J"
    R"J({"COLUMN_NAME":"NAME","DATA_TYPE":"VARCHAR2","NULLABLE":"Y","DATA_LENGTH":"50","DATA_PRECISION":null,"DATA_SCALE":null}],)J"
    R"J("INDEX":[)J"
    R"J({"TABLE_NAME":"EMP","UNIQUENESS":"UNIQUE","INDEX_NAME":"PK_EMP","COLUMN_POSITION":"1","COLUMN_NAME":"ID","DESCEND":"ASC","DISTINCT_KEYS":"14","CONSTRAINT_TYPE":"P"},)J"
    R"J({"TABLE_NAME":"EMP","UNIQUENESS":"NONUNIQUE","INDEX_NAME":"IX_NAME","COLUMN_POSITION":"1","COLUMN_NAME":"NAME","DESCEND":"DESC","DISTINCT_KEYS":"3"}]},)J"
    R"J({"TABLE_NAME":"EMP_V","TABLE_TYPE":"VIEW"},{"TABLE_NAME":"EMP_SEQ","TABLE_TYPE":"SEQUENCE"},)J"
    R"J({"TABLE_NAME":"EMP_SYN","TABLE_TYPE":"SYNONYM"}]},)J"
    R"J({"USERNAME":"SYS","TABLES":[{"TABLE_NAME":"DUAL","TABLE_TYPE":"TABLE"}]}]})J";

// TABSCHEMA "APP  " is padded with blanks on purpose: the expected rows say "APP", and the tests
// look the schema up by that short name. The one-letter types T, V, A and S come back as TABLE,
// VIEW, ALIAS and MATERIALIZED QUERY TABLE.
const char* const Db2Reply =
    R"J({"VERSION":"1","DBTYPE":"DB2","DATABASES":[)J"
    R"J({"TABSCHEMA":"APP  ","TABLES":[{"TABNAME":"T1","TYPE":"T","COLUMNS":[)J"
    R"J({"COLNAME":"K","TYPENAME":"INTEGER","NULLS":"N","KEYSEQ":"1","LENGTH":"4","SCALE":"0","REMARKS":"key"}],)J"
    R"J("INDEX":[{"TABNAME":"T1","UNIQUERULE":"P","INDNAME":"SQL01","COLSEQ":"1","COLNAME":"K","COLORDER":"A","FULLKEYCARD":"7"}]},)J"
    R"J({"TABNAME":"V1","TYPE":"V"},{"TABNAME":"A1","TYPE":"A"},{"TABNAME":"M1","TYPE":"S"}]},)J"
    R"J({"TABSCHEMA":"SYSIBM","TABLES":[{"TABNAME":"SYSTABLES","TYPE":"T"}]},)J"
    R"J({"TABSCHEMA":"SYS","TABLES":[{"TABNAME":"HIDDEN","TYPE":"T"}]}]})J";

// The single index is UNIQUE but not primary, and its row holds no key count. Both matter to the
// SQLPrimaryKeys and SQLStatistics checks on this back end.
const char* const MaxDbReply =
    R"J({"VERSION":"1","DBTYPE":"MaxDB","DATABASES":[{"SCHEMANAME":"ADMIN","TABLES":[{"TABLENAME":"T","TABLETYPE":"TABLE",)J"
    R"J("COLUMNS":[{"COLUMNNAME":"F","DATATYPE":"FIXED","NULLABLE":"Y","LEN":"10","DEC":"2"}],)J"
    R"J("INDEX":[{"TABLENAME":"T","TYPE":"UNIQUE","INDEXNAME":"I","COLUMNNO":"1","COLUMNNAME":"F","SORT":"ASC"}]}]}]})J";

// Adds nothing to the fixture; the name gives these tests a suite of their own, apart from the
// parameterised one below.
class CatalogResults : public CatalogConnection {};

TEST_F(CatalogResults, TablesResultHasTheOdbcColumns) {
  Connect(MySqlReply());
  ASSERT_EQ(Tables(None, None, None, None), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (Row{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
  // The count form of the vector constructor: five cells, each "varchar".
  EXPECT_EQ(ColumnTypes(), Row(5, "varchar"));
  // A catalog result is a read result, so there is no number of affected rows to report and the
  // field holds -1 rather than 0.
  EXPECT_EQ(S().affectedrows, -1);
  EXPECT_TRUE(S().executed);
  // The cursor has to stand before the first row after execution, or the application's first fetch
  // would skip a row.
  EXPECT_EQ(S().currentrow, RowBeforeFirst);
  // Every table and view in the script's order, those of the system databases too.
  EXPECT_EQ(Rows(), (RowList{{"shop", N, "customers", "TABLE", "people"},
                             {"shop", N, "orders", "TABLE", ""},
                             {"shop", N, "v_big", "VIEW", ""},
                             {"mysql", N, "user", "SYSTEM TABLE", "Users"},
                             {"archive", N, "Orders", "TABLE", "old"},
                             {"archive", N, "customers", "TABLE", ""}}));
}

// One SQLTables call with its expected result. The patterns and type list are the inputs;
// everything else about the connection is the same for each case.
struct TablesCase {
  // Becomes the last part of the test's name, so it must be unique in the list and consist of
  // letters and digits.
  const char* name;
  // Declared in the argument order of Tables(), as the cases below are filled in by position.
  OptText catalog, schema, table, types;
  // Compared as a list, not as a set: the order of the rows is part of the expectation. An empty
  // list means success without rows, not an error.
  RowList rows;
};

// The fixture supplies the connection and the parameter interface supplies GetParam(). GoogleTest
// builds a new fixture object for each case, so no case sees the statement state of another.
class MySqlTables : public CatalogConnection, public ::testing::WithParamInterface<TablesCase> {};

TEST_P(MySqlTables, Lists) {
  const TablesCase& c = GetParam();
  Connect(MySqlReply());
  // A failed call ends the case here, before Rows() is read, and prints the SQLSTATE to show why.
  ASSERT_EQ(Tables(c.catalog, c.schema, c.table, c.types), SQL_SUCCESS) << S().diag.sqlstate;
  EXPECT_EQ(Rows(), c.rows);
}

// Arguments run catalog, schema, table, types. Rows keep the reply's order whatever the order of
// the type list: 'VIEW', 'TABLE' still gives customers, orders, v_big. Types are accepted quoted
// or bare and in any case. In patterns, _ takes exactly one character, so "sh_p" finds shop and
// "order_" finds both orders and Orders. The C++ text "v\\_big" reaches the driver as v\_big,
// where the backslash makes the underscore literal. In "v\\_%" only the percent sign is still a
// wildcard.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, MySqlTables,
    ::testing::Values(
        TablesCase{"Catalogs", T("%"), T(""), T(""), None,
                   {{"shop", N, N, N, N}, {"mysql", N, N, N, N}, {"archive", N, N, N, N}}},
        TablesCase{"CatalogsThroughQualifiedTable", T("x"), None, T("%."), None,
                   {{"shop", N, N, N, N}, {"mysql", N, N, N, N}, {"archive", N, N, N, N}}},
        TablesCase{"NoSchemasOnMySql", T(""), T("%"), T(""), None, {}},
        // Null pointers are no restriction: only empty strings make the lists of catalogs,
        // schemas and table types.
        TablesCase{"NullSchemaAndTableSearchTheCatalogPattern", T("%"), None, None, T("VIEW"),
                   {{"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"NullCatalogAndTableSearchTheSchemaPattern", None, T("%"), None, T("TABLE"),
                   {{"shop", N, "customers", "TABLE", "people"},
                    {"shop", N, "orders", "TABLE", ""},
                    {"archive", N, "Orders", "TABLE", "old"},
                    {"archive", N, "customers", "TABLE", ""}}},
        TablesCase{"NullArgumentsWithEveryType", None, None, None, T("%"),
                   {{"shop", N, "customers", "TABLE", "people"},
                    {"shop", N, "orders", "TABLE", ""},
                    {"shop", N, "v_big", "VIEW", ""},
                    {"mysql", N, "user", "SYSTEM TABLE", "Users"},
                    {"archive", N, "Orders", "TABLE", "old"},
                    {"archive", N, "customers", "TABLE", ""}}},
        TablesCase{"TableTypes", T(""), T(""), T(""), T("%"),
                   {{N, N, N, "SYSTEM TABLE", N}, {N, N, N, "VIEW", N}, {N, N, N, "TABLE", N}}},
        TablesCase{"ViewSelectsViews", None, None, None, T("VIEW"), {{"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"TableSelectsTables", T("shop"), None, None, T("'TABLE'"),
                   {{"shop", N, "customers", "TABLE", "people"}, {"shop", N, "orders", "TABLE", ""}}},
        TablesCase{"TypeListSelectsEach", T("shop"), None, None, T("'VIEW', 'TABLE'"),
                   {{"shop", N, "customers", "TABLE", "people"},
                    {"shop", N, "orders", "TABLE", ""},
                    {"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"CatalogIsAPattern", T("sh_p"), None, T("v%"), None, {{"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"SystemTablesOnRequest", None, None, T("u%"), T("'SYSTEM TABLE'"),
                   {{"mysql", N, "user", "SYSTEM TABLE", "Users"}}},
        TablesCase{"SystemTablesAreListedWithoutATypeList", None, None, T("u%"), None,
                   {{"mysql", N, "user", "SYSTEM TABLE", "Users"}}},
        TablesCase{"SystemTablesAreLeftOutOfOtherTypes", None, None, T("u%"), T("TABLE,VIEW"), {}},
        TablesCase{"PatternIgnoresCase", None, None, T("CUST%"), T("table"),
                   {{"shop", N, "customers", "TABLE", "people"}, {"archive", N, "customers", "TABLE", ""}}},
        TablesCase{"EmptyCatalogMatchesNoDatabase", T(""), None, None, None, {}},
        TablesCase{"EscapedUnderscore", None, None, T("v\\_big"), None, {{"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"EscapedUnderscoreIsNoWildcard", None, None, T("v\\_%"), None, {{"shop", N, "v_big", "VIEW", ""}}},
        TablesCase{"UnderscoreIsOneCharacter", None, None, T("order_"), None,
                   {{"shop", N, "orders", "TABLE", ""}, {"archive", N, "Orders", "TABLE", "old"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs with case-sensitive names ("0") so that any match in spite of a different case comes from
// the identifier rules, not from the server's setting.
TEST_F(CatalogResults, MetadataIdMakesArgumentsIdentifiers) {
  Connect(MySqlReply("0"));
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  ASSERT_EQ(Tables(T(" SHOP "), None, T("CUST%"), None), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());  // a pattern character is literal in an identifier
  // An identifier in backquotes is matched without the quotes. The unquoted Customers finds
  // customers although the server distinguishes case.
  ASSERT_EQ(Tables(T("`shop`"), None, T("Customers"), None), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (Row{"customers"}));
  // Quoting keeps the case: `Customers` is compared exactly, and the reply only has customers in
  // lower case. The null catalog does not make this call fail.
  ASSERT_EQ(Tables(None, None, T("`Customers`"), None), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  // Identifiers are never null pointers.
  EXPECT_EQ(Tables(None, None, None, None), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY009");
  // Catalog and table are given here, but that is not enough for SQLColumns while its column name
  // is a null pointer.
  EXPECT_EQ(Columns(T("shop"), None, T("orders"), None), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY009");
  for (SQLRETURN rc : {PrimaryKeys(None, None, None), Statistics(None, None, None, SQL_INDEX_ALL),
                       SpecialColumns(SQL_BEST_ROWID, None, None, None)}) {
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(S().diag.sqlstate, "HY009");
  }
  // A table name alone is enough for this function, and the refused calls before it leave the
  // statement usable.
  ASSERT_EQ(PrimaryKeys(None, None, T("orders")), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (Row{"a", "b"}));
  // Only SQL_TRUE and SQL_FALSE are values of the attribute; the setting stays as it was.
  EXPECT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
  // HY024 is the SQLSTATE for an invalid attribute value.
  EXPECT_EQ(S().diag.sqlstate, "HY024");
  EXPECT_EQ(S().metadataid, static_cast<SQLUINTEGER>(SQL_TRUE));
  // Still refused or accepted by the same rules as before the bad value: an unquoted table name
  // without a catalog goes on working.
  ASSERT_EQ(PrimaryKeys(None, None, T("orders")), SQL_SUCCESS);
}

TEST_F(CatalogResults, OrdinaryArgumentsFollowTheIdentifierCase) {
  Connect(MySqlReply("1"));
  // Without SQL_ATTR_METADATA_ID these arguments are plain names, neither patterns nor
  // identifiers. With setting "1" the upper-case spelling still has to reach archive.customers.
  ASSERT_EQ(PrimaryKeys(T("ARCHIVE"), None, T("CUSTOMERS")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());  // archive.customers has no primary key, but the table is found
  // An empty primary key list would look the same for a table that was not found. The index u1
  // appearing here shows that the upper-case names did reach the table.
  ASSERT_EQ(Statistics(T("ARCHIVE"), None, T("CUSTOMERS"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_EQ(Column(5), (Row{"u1"}));
}

TEST_F(CatalogResults, OrdinaryArgumentsAreExactOnCaseSensitiveServers) {
  Connect(MySqlReply("0"));
  // Only the case of the catalog is wrong, the table name being exact, so the empty result comes
  // from the catalog comparison. The call after it differs in that one argument and finds u1.
  ASSERT_EQ(Statistics(T("ARCHIVE"), None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Statistics(T("archive"), None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_EQ(Column(5), (Row{"u1"}));
}

TEST_F(CatalogResults, ColumnsOnMySql) {
  Connect(MySqlReply());
  ASSERT_EQ(Columns(T("shop"), None, T("customers"), None), SQL_SUCCESS);
  // ODBC fixes the names and the order of these columns, and applications bind them by number, so
  // a column in the wrong place is as bad as a missing one.
  EXPECT_EQ(ColumnNames(),
            (Row{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                 "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
                 "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}));
  EXPECT_EQ(ColumnTypes(), (Row{"varchar", "varchar", "varchar", "varchar", "smallint", "varchar", "int", "int",
                                "smallint", "smallint", "smallint", "varchar", "varchar", "smallint", "smallint",
                                "int", "int", "varchar"}));
  // int(11) gives size 10, the digits of an int, not the display width 11. decimal(10,2) needs 12
  // bytes as text: 10 digits, sign and point. The id and changed columns are nullable despite
  // "Null":"NO", while name is not. Text defaults gain quotes ('anon'), numbers and
  // CURRENT_TIMESTAMP do not; a JSON null gives SQL NULL, but the text "null" gives the word NULL.
  // A timestamp has DATA_TYPE 93, split into SQL_DATA_TYPE 9 and subcode 3. CHAR_OCTET_LENGTH is
  // filled for character and binary data alone.
  EXPECT_EQ(Rows(),
            (RowList{{"shop", N, "customers", "id", "4", "int", "10", "4", "0", "10", "1", "", N,
                      "4", N, N, "1", "YES"},
                     {"shop", N, "customers", "name", "12", "varchar", "60", "60", N, N, "0", "full name", "'anon'",
                      "12", N, "60", "2", "NO"},
                     {"shop", N, "customers", "balance", "3", "decimal", "10", "12", "2", "10", "1", "", "0", "3",
                      N, N, "3", "YES"},
                     {"shop", N, "customers", "changed", "93", "timestamp", "19", "16", "0", N, "1", "",
                      "CURRENT_TIMESTAMP", "9", "3", N, "4", "YES"},
                     {"shop", N, "customers", "shape", "-4", "geometry", "2147483647", "2147483647", N, N, "1", "",
                      "NULL", "-4", N, "2147483647", "5", "YES"}}));
}

TEST_F(CatalogResults, ColumnPatternKeepsOrdinalPositions) {
  Connect(MySqlReply());
  ASSERT_EQ(Columns(None, None, T("orders"), T("c%")), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (Row{"c1", "c2", "c3"}));
  // The column note is fifth and does not match c%, but it still counts, so c3 keeps position 6.
  // Numbering only the matching columns would give 1, 2, 3.
  EXPECT_EQ(Column(16), (Row{"3", "4", "6"}));
  // An unknown table is not an error in a catalog function: the call succeeds with no rows, and
  // the result still describes its 18 columns.
  ASSERT_EQ(Columns(None, None, T("nosuch"), None), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(ColumnNames().size(), 18u);
  // Two tables in the script's order, positions counting from 1 in each.
  ASSERT_EQ(Columns(None, None, T("%orders"), None), SQL_SUCCESS);
  // The leading percent sign also matches no characters, so %orders takes in shop.orders with six
  // columns and archive.Orders with one.
  EXPECT_EQ(Column(0), (Row{"shop", "shop", "shop", "shop", "shop", "shop", "archive"}));
  EXPECT_EQ(Column(16), (Row{"1", "2", "3", "4", "5", "6", "1"}));
}

TEST_F(CatalogResults, PrimaryKeysAndStatisticsOnMySql) {
  Connect(MySqlReply());
  ASSERT_EQ(PrimaryKeys(T("shop"), None, T("orders")), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (Row{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}));
  EXPECT_EQ(ColumnTypes()[4], "smallint");
  // KEY_SEQ is the column's place within the key, here 1 for a and 2 for b, and both rows bear the
  // key's name.
  EXPECT_EQ(Rows(), (RowList{{"shop", N, "orders", "a", "1", "PRIMARY"}, {"shop", N, "orders", "b", "2", "PRIMARY"}}));
  ASSERT_EQ(PrimaryKeys(None, None, T("nosuch")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());

  ASSERT_EQ(Statistics(T("shop"), None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (Row{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER",
                                "INDEX_NAME", "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC",
                                "CARDINALITY", "PAGES", "FILTER_CONDITION"}));
  EXPECT_EQ(ColumnTypes(), (Row{"varchar", "varchar", "varchar", "smallint", "varchar", "varchar", "smallint",
                                "smallint", "varchar", "varchar", "int", "int", "varchar"}));
  // TYPE 3 is SQL_INDEX_OTHER, an index that is neither clustered nor hashed. A null cardinality
  // stays NULL instead of turning into 0, and collation D comes through as descending. PAGES and
  // FILTER_CONDITION have no source in the reply and are NULL.
  EXPECT_EQ(Rows(), (RowList{{"shop", N, "customers", "0", N, "PRIMARY", "3", "1", "id", "A", "5", N, N},
                             {"shop", N, "customers", "0", N, "uq_name", "3", "1", "name", "A", N, N, N},
                             {"shop", N, "customers", "1", N, "idx_bal", "3", "1", "balance", "D", "3", N, N}}));
  ASSERT_EQ(Statistics(T("shop"), None, T("customers"), SQL_INDEX_UNIQUE), SQL_SUCCESS);
  // idx_bal has Non_unique 1 and drops out; the order of the remaining indexes does not change.
  EXPECT_EQ(Column(5), (Row{"PRIMARY", "uq_name"}));
  // A null catalog finds the table of the current database first, then those of the others.
  ASSERT_EQ(Statistics(None, None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  // Three rows, all from shop: archive.customers also matches but adds nothing once the current
  // database has the table.
  EXPECT_EQ(Column(0), (Row{"shop", "shop", "shop"}));
  // Archive holds a table spelled exactly Orders, yet shop.orders wins. Case is ignored under the
  // default setting, and the current database is searched first.
  ASSERT_EQ(PrimaryKeys(None, None, T("Orders")), SQL_SUCCESS);
  EXPECT_EQ(Column(0), (Row{"shop", "shop"}));
  // The same Statistics call as before now finds the other table, which ties the search order to
  // the connection's current catalog rather than to the order of the reply.
  ASSERT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Arg(T("archive")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Statistics(None, None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_EQ(Column(0), (Row{"archive"}));
}

TEST_F(CatalogResults, SpecialColumnsOnMySql) {
  Connect(MySqlReply());
  // SCOPE 2 in the rows below is SQL_SCOPE_SESSION, and PSEUDO_COLUMN 1 says that these are
  // ordinary columns.
  ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, T("shop"), None, T("orders")), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (Row{"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH",
                                "DECIMAL_DIGITS", "PSEUDO_COLUMN"}));
  EXPECT_EQ(ColumnTypes(), (Row{"smallint", "varchar", "smallint", "varchar", "int", "int", "smallint", "smallint"}));
  // Every column of a composite primary key, in key order; the server's type name and the bytes
  // of the default C type.
  EXPECT_EQ(Rows(), (RowList{{"2", "a", "4", "INT", "10", "4", "0", "1"}, {"2", "b", "4", "INT", "10", "4", "0", "1"}}));
  // Without a primary key the first unique key of NOT NULL columns stands in.
  ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, T("archive"), None, T("customers")), SQL_SUCCESS);
  // The u2 column is marked unique as well but is not added: one key is enough to identify a row,
  // and u1 comes first.
  EXPECT_EQ(Rows(), (RowList{{"2", "u1", "-5", "BIGINT", "19", "8", "0", "1"}}));
  // This table has neither a primary nor a unique key, so nothing can identify a row and the
  // result is empty.
  ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, T("archive"), None, T("Orders")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  // Row versions: the columns the server updates itself, last reported first; SCOPE is NULL.
  ASSERT_EQ(SpecialColumns(SQL_ROWVER, T("shop"), None, T("orders")), SQL_SUCCESS);
  // Only c1 and c3 have "on update" in Extra. Its spelling differs between them,
  // current_timestamp() and CURRENT_TIMESTAMP, and both count. The timestamps c2 and note lack it
  // and are left out.
  EXPECT_EQ(Column(1), (Row{"c3", "c1"}));
  EXPECT_EQ(Column(0), (Row{N, N}));
  EXPECT_EQ(Column(3), (Row{"TIMESTAMP", "TIMESTAMP"}));
  // The size of the timestamp structure in C, not the 19 characters of its text form.
  EXPECT_EQ(Column(5), (Row{"16", "16"}));
  EXPECT_EQ(Column(7), (Row{"1", "1"}));
  // A plain TIMESTAMP column with a default is not one.
  ASSERT_EQ(SpecialColumns(SQL_ROWVER, T("shop"), None, T("customers")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  // A table that does not exist has no special columns, and the call counts as executed.
  EXPECT_EQ(SpecialColumns(SQL_BEST_ROWID, None, None, T("nosuch")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(S().executed);
  // An application can describe the result before it knows whether there are rows, so the columns
  // must be there for an empty one too.
  EXPECT_EQ(ColumnNames().size(), 8u);
}

// Builds a table with columns t1 to t13, all updated by the server, to show that no limit on their
// number cuts the list short.
TEST_F(CatalogResults, ManyRowVersionColumnsAreAllReported) {
  std::string columns;
  // The comma goes before every element but the first, which keeps the JSON array valid.
  for (int i = 1; i <= 13; ++i)
    columns += std::string(i > 1 ? "," : "") + R"J({"Field":"t)J" + std::to_string(i) +
               R"J(","Type":"timestamp","Extra":"on update current_timestamp()"})J";
  Connect(R"J({"DBTYPE":"MySQL","DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"wide","COLUMNS":[)J" + columns + "]}]}]}");
  ASSERT_EQ(SpecialColumns(SQL_ROWVER, None, None, T("wide")), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Rows().size(), 13u);
  // Row versions come last column first, so t13 leads.
  EXPECT_EQ(Column(1).front(), "t13");
}

TEST_F(CatalogResults, OracleCatalog) {
  Connect(OracleReply);
  // The reply knows no catalogs, so listing them is refused with HYC00, optional feature not
  // implemented. The statement still gets the five columns of SQLTables, with no rows.
  EXPECT_EQ(Tables(T("%"), T(""), T(""), None), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HYC00");
  EXPECT_EQ(ColumnNames().size(), 5u);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Tables(T(""), T("%"), T(""), None), SQL_SUCCESS);
  EXPECT_EQ(Rows(), (RowList{{N, "SCOTT", N, N, N}, {N, "SYS", N, N, N}}));
  ASSERT_EQ(Tables(T(""), T(""), T(""), T("%")), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (Row{"SYNONYM", "SEQUENCE", "SYSTEM TABLE", "VIEW", "TABLE"}));
  // SYS.DUAL is missing here, unlike the mysql database in the MySQL listing, which appears
  // without a type list. On Oracle system tables have to be asked for by type, as in the next
  // call.
  ASSERT_EQ(Tables(None, None, None, None), SQL_SUCCESS);
  EXPECT_EQ(Rows(), (RowList{{N, "SCOTT", "EMP", "TABLE", ""},
                             {N, "SCOTT", "EMP_V", "VIEW", ""},
                             {N, "SCOTT", "EMP_SEQ", "SEQUENCE", ""},
                             {N, "SCOTT", "EMP_SYN", "SYNONYM", ""}}));
  ASSERT_EQ(Tables(None, None, None, T("'TABLE','SYSTEM TABLE'")), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (Row{"EMP", "DUAL"}));
  EXPECT_EQ(Column(3), (Row{"TABLE", "SYSTEM TABLE"}));
  // Lower-case patterns find upper-case names. EMP and EMP_SYN match emp% too, but the type list
  // leaves them out.
  ASSERT_EQ(Tables(None, T("scott"), T("emp%"), T("VIEW,SEQUENCE")), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (Row{"EMP_V", "EMP_SEQ"}));

  ASSERT_EQ(Columns(None, T("SCOTT"), T("EMP"), None), SQL_SUCCESS);
  // ID NUMBER(10,2), R NUMBER(5,-2), N NUMBER without precision (length 22), NAME VARCHAR2(50).
  EXPECT_EQ(Rows(), (RowList{{N, "SCOTT", "EMP", "ID", "3", "NUMBER", "10", "22", "2", "10", "0", "", "0", "3", N,
                              N, "1", "NO"},
                             {N, "SCOTT", "EMP", "R", "3", "NUMBER", "7", "22", "0", "10", "1", "", "NULL", "3", N,
                              N, "2", "YES"},
                             {N, "SCOTT", "EMP", "N", "3", "NUMBER", "22", "22", "11", "10", "1", "", "NULL", "3", N,
                              N, "3", "YES"},
                             {N, "SCOTT", "EMP", "NAME", "12", "VARCHAR2", "50", "50", "50", N, "1", "", "NULL", "12",
                              N, "50", "4", "YES"}}));

  ASSERT_EQ(PrimaryKeys(None, T("SCOTT"), T("EMP")), SQL_SUCCESS);
  // PK_NAME is the name of the index marked with constraint type P; IX_NAME has no such mark and
  // gives no row.
  EXPECT_EQ(Rows(), (RowList{{N, "SCOTT", "EMP", "ID", "1", "PK_EMP"}}));
  ASSERT_EQ(Statistics(None, None, T("emp"), SQL_INDEX_ALL), SQL_SUCCESS);
  // UNIQUE and NONUNIQUE turn into NON_UNIQUE 0 and 1, DESC into D, and DISTINCT_KEYS supplies the
  // cardinality. The table is found by the lower-case name emp.
  EXPECT_EQ(Rows(), (RowList{{N, "SCOTT", "EMP", "0", N, "PK_EMP", "3", "1", "ID", "A", "14", N, N},
                             {N, "SCOTT", "EMP", "1", N, "IX_NAME", "3", "1", "NAME", "D", "3", N, N}}));
  // The primary key identifies a row on Oracle too.
  ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, None, None, T("EMP")), SQL_SUCCESS);
  EXPECT_EQ(Column(1), (Row{"ID"}));
}

TEST_F(CatalogResults, Db2Catalog) {
  Connect(Db2Reply);
  ASSERT_EQ(Tables(T(""), T(""), T(""), T("%")), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (Row{"VIEW", "TYPED VIEW", "TYPED TABLE", "TABLE", "SYSTEM TABLE", "NICKNAME",
                            "MATERIALIZED QUERY TABLE", "INOPERATIVE VIEW", "HIERARCHY TABLE", "ALIAS"}));
  ASSERT_EQ(Tables(None, None, None, None), SQL_SUCCESS);
  // Schema names come without their padding blanks. SYSIBM tables are listed as system tables even
  // with no type list, while HIDDEN in schema SYS is not listed.
  EXPECT_EQ(Rows(), (RowList{{N, "APP", "T1", "TABLE", ""},
                             {N, "APP", "V1", "VIEW", ""},
                             {N, "APP", "A1", "ALIAS", ""},
                             {N, "APP", "M1", "MATERIALIZED QUERY TABLE", ""},
                             {N, "SYSIBM", "SYSTABLES", "SYSTEM TABLE", ""}}));
  ASSERT_EQ(Tables(None, None, None, T("SYSTEM TABLE")), SQL_SUCCESS);
  // Asking for system tables brings HIDDEN into view, and the tables T1 and M1 of APP come along
  // with it.
  EXPECT_EQ(Column(2), (Row{"T1", "M1", "SYSTABLES", "HIDDEN"}));
  ASSERT_EQ(Tables(None, None, None, T("VIEW")), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (Row{"V1"}));
  ASSERT_EQ(Columns(None, T("APP"), T("T1"), None), SQL_SUCCESS);
  // LENGTH 4 fills COLUMN_SIZE, BUFFER_LENGTH and DECIMAL_DIGITS alike. A column without a default
  // gives SQL NULL here, not the word NULL as on Oracle.
  EXPECT_EQ(Rows(), (RowList{{N, "APP", "T1", "K", "4", "INTEGER", "4", "4", "4", "10", "0", "key", N, "4", N,
                              N, "1", "NO"}}));
  ASSERT_EQ(PrimaryKeys(None, T("APP"), T("T1")), SQL_SUCCESS);
  EXPECT_EQ(Rows(), (RowList{{N, "APP", "T1", "K", "1", "SQL01"}}));
}

TEST_F(CatalogResults, MaxDbCatalog) {
  Connect(MaxDbReply);
  // On this back end neither the table list nor the list of table types has rows, though both
  // calls succeed. The schema list and the functions for a single table do return data.
  ASSERT_EQ(Tables(None, None, None, None), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Tables(T(""), T(""), T(""), T("%")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Tables(T(""), T("%"), T(""), None), SQL_SUCCESS);
  EXPECT_EQ(Rows(), (RowList{{N, "ADMIN", N, N, N}}));
  // Every row carries one value per column.
  ASSERT_EQ(Columns(None, None, T("T"), None), SQL_SUCCESS);
  // Stops the test unless there is exactly one row, as the checks below index Rows()[0] directly.
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].size(), 18u);
  EXPECT_EQ(Rows()[0][1], "ADMIN");
  EXPECT_EQ(Rows()[0][3], "F");
  EXPECT_EQ(Rows()[0][16], "1");
  // The table's only index is UNIQUE, and a unique index does not count as a primary key.
  ASSERT_EQ(PrimaryKeys(None, None, T("T")), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(Statistics(None, None, T("T"), SQL_INDEX_ALL), SQL_SUCCESS);
  // The reply gives no key count and CARDINALITY reads 0, whereas the explicit null in the MySQL
  // reply reads as NULL.
  EXPECT_EQ(Rows(), (RowList{{N, "ADMIN", "T", "0", N, "I", "3", "1", "F", "A", "0", N, N}}));
}

TEST_F(CatalogResults, ResultColumnsCarryUtf8WithUtf8Remote) {
  Connect(MySqlReply(), ";UTF8REMOTE=YES");
  ASSERT_EQ(PrimaryKeys(None, None, T("orders")), SQL_SUCCESS);
  // Checks every column of the result, the numeric KEY_SEQ included, and names the one that fails.
  for (const tfield& f : S().resultset->fields) EXPECT_EQ(f.charset, "utf8") << f.name;
}

TEST_F(CatalogResults, NullAndEmptyArgumentsDiffer) {
  Connect(MySqlReply());
  ASSERT_EQ(Statistics(None, None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_EQ(Rows().size(), 3u);
  // An empty catalog is a name that no database has, so nothing is found; the null catalog above
  // fell back on the current database.
  ASSERT_EQ(Statistics(T(""), None, T("customers"), SQL_INDEX_ALL), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  // A length of 0 is the empty text, an explicit length cuts the argument.
  std::string shop = "shopping", orders = "ordersXYZ";
  // Both buffers are longer than the names meant. Length 6 cuts "ordersXYZ" to orders, and length
  // 0 makes the catalog empty in spite of its text. Length 4 in the next call cuts "shopping" to
  // shop, and the two key columns appear.
  ASSERT_EQ(odbc::PrimaryKeys(stmt, Chars(shop), 0, nullptr, 0, Chars(orders), 6), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(odbc::PrimaryKeys(stmt, Chars(shop), 4, nullptr, 0, Chars(orders), 6), SQL_SUCCESS);
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(CatalogResults, ACatalogCallReplacesTheStatementsResult) {
  Connect(MySqlReply());
  ASSERT_EQ(Columns(None, None, None, None), SQL_SUCCESS);
  // Runs on the same statement without closing the first result. The 18 columns of SQLColumns must
  // be gone completely, leaving the 6 of SQLPrimaryKeys and its 2 rows.
  ASSERT_EQ(PrimaryKeys(T("shop"), None, T("orders")), SQL_SUCCESS);
  EXPECT_EQ(S().columncount, 6);
  EXPECT_EQ(S().rowcount, 2);
  SQLSMALLINT n = 0;
  // Asks through the entry point as well, since that is the count an application sees.
  ASSERT_EQ(odbc::NumResultCols(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 6);
}

TEST(CatalogEntryPoints, InvalidHandlesAreRefusedAtOnce) {
  int bogus = 0;
  // The second value is the address of a plain int: not null, but no statement either. Each entry
  // point has to recognise this before it uses the memory as one, and no connection exists in this
  // test.
  for (SQLHSTMT h : {static_cast<SQLHSTMT>(nullptr), static_cast<SQLHSTMT>(&bogus)}) {
    EXPECT_EQ(odbc::Tables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::Columns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::PrimaryKeys(h, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::ForeignKeys(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::Statistics(h, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::SpecialColumns(h, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::Procedures(h, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::ProcedureColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
  }
}

TEST_F(CatalogResults, TraceLinesShowArgumentsAndResults) {
  // A writable array, because mkdtemp replaces the X characters in place. Each run gets its own
  // directory, so older logs cannot satisfy the search.
  char tmpl[] = "/tmp/zelvarin-catalog-trace.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  Connect(MySqlReply(), ";TRACEODBC=YES;TRACEDIR=" + dir);
  ASSERT_EQ(Columns(T("shop"), None, T("orders"), None), SQL_SUCCESS);
  ASSERT_EQ(Tables(None, None, T("orders"), None), SQL_SUCCESS);
  EXPECT_EQ(SpecialColumns(SQL_BEST_ROWID, None, None, T("nosuch")), SQL_SUCCESS);
  ASSERT_EQ(Statistics(None, None, T("orders"), SQL_INDEX_UNIQUE), SQL_SUCCESS);
  // The log's name contains the address of the connection handle. It is read while the connection
  // is still open, so the lines must be in the file by the time each call returns.
  std::ifstream in(dir + "/log" + HexAddress(h.dbc) + ".sql");
  std::stringstream text;
  text << in.rdbuf();
  const std::string trace = text.str();
  const std::string handle = HexAddress(stmt);
  // Looks for whole entries, including the CR LF line ends, anywhere in the log, as other calls
  // may write there too. Null arguments appear as empty text. Only the SQLColumns entry ends with
  // a row count; for the others the return code is all that follows the arrow.
  for (const std::string& line :
       {"SQLColumns: " + handle + ", CatalogName:shop, SchemaName:, TableName:orders, ColumnName:\r\n  --> 0, Rows:6\r\n",
        "SQLTables: " + handle + ", CatalogName:, SchemaName:, TableName:orders, TableType:\r\n  --> 0\r\n",
        "SQLSpecialColumns: " + handle +
            ", IdentifierType: 1, CatalogName:, SchemaName:, TableName:nosuch, Scope: 2, Nullable: 1\r\n  --> 0\r\n",
        "SQLStatistics: " + handle + ", CatalogName:, SchemaName:, TableName:orders, Unique: 0\r\n  --> 0\r\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n--- trace:\n" << trace;
  // Disconnects before the directory is removed, since the log in it belongs to this connection.
  ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(CatalogResults, CatalogCallsOfOneConnectionAreSerialised) {
  Connect(MySqlReply());
  // A second statement on the same connection, so the only thing the two threads compete for is
  // the connection itself.
  SQLHSTMT other = h.NewStatement();
  // Atomic because the worker writes it while the test thread reads it.
  std::atomic<bool> built{false};
  // Declared outside the block so that it outlives the lock. Joining while the mutex is still held
  // would wait for ever, as the worker needs that mutex to finish.
  std::thread t;
  {
    // The mutex is recursive, so a call from this same thread would pass straight through. Only a
    // call from another thread can show the waiting.
    std::lock_guard<std::recursive_timed_mutex> hold(h.Dbc().mutex);
    t = std::thread([&] {
      EXPECT_EQ(odbc::Tables(other, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
      built = true;
    });
    // Gives the worker time to reach the mutex. If it starts late, the check below still holds, so
    // a slow machine cannot make this test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(built);  // waits for the connection's mutex
  }
  t.join();
  EXPECT_TRUE(built);
  // With no arguments the call lists all six tables and views of the reply, which shows that the
  // delayed call did its full work once the mutex was free.
  EXPECT_EQ(DriverHandles::Stmt(other).rowcount, 6);
}

}  // namespace

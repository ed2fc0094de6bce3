// Table aliases of the FROM clause and the cached table of a result column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "core/handles.h"
#include "server/metadata_cache.h"
#include "server/table_aliases.h"

namespace {

// Checks how table aliases are read from a statement's text and how they lead from a result column
// to a table of the cached catalog. The first tests build and search the alias list alone, and the
// ResultTable tests look tables up in a small decoded cache. The AliasTyping tests run whole
// statements against a fake server and check the types and sizes the columns end up with. An alias
// list belongs to its statement and is freed before the next one is built by hand.
struct AliasCase {
  const char* sql;
  std::vector<std::string> aliases;  // "alias=database.table", head of the list first
};

// Walks from the head of the list. A table written without a database leaves nothing before the
// dot, as in b=.t2.
std::vector<std::string> Aliases(const tDRVSTMT& stmt) {
  std::vector<std::string> out;
  for (const talias* a = stmt.aliaslist; a; a = a->next) out.push_back(a->alias + "=" + a->database + "." + a->table);
  return out;
}

// Later tables stand nearer the head, so t1 a, t2 AS b gives b first. Words after an aliased table
// are read as further pairs: WHERE x becomes table WHERE with alias x, and ORDER BY becomes table
// ORDER with alias BY. A table with no alias adds no entry, and text without SELECT gives an empty
// list.
TEST(BuildAliasList, ReadsTheFromClauseAsAListOfTables) {
  const AliasCase cases[] = {
      {"SELECT * FROM t1 a, t2 AS b", {"b=.t2", "a=.t1"}},
      {"SELECT * FROM t1, t2 b", {"b=.t2"}},
      {"SELECT * FROM db1.t1 a", {"a=db1.t1"}},
      {"SELECT * FROM `db1`.`t1` `a`", {"a=db1.t1"}},
      {"SELECT * FROM t1 a WHERE x = 1", {"x=.WHERE", "a=.t1"}},
      {"SELECT * FROM t1 a ORDER BY c", {"BY=.ORDER", "a=.t1"}},
      {"SELECT * FROM t1 WHERE a = 1", {}},
      {"SELECT * FROM t1 LIMIT 3", {}},
      {"SELECT * FROM t1 JOIN t2 ON t1.id = t2.id", {"t2.id=t1.id", "ON=.t2", "JOIN=.t1"}},
      {"SELECT *\tFROM\tt1\ta", {"a=.t1"}},
      {"select * from t1 x", {"x=.t1"}},
      {"FROM t1 a", {}},
      {"SELECT 1", {}},
      {"SELECT * FROM .t1 a", {"a=..t1"}},
  };
  for (const AliasCase& c : cases) {
    tDRVDBC dbc;
    tDRVSTMT stmt;
    stmt.dbc = &dbc;
    stmt.senttext = c.sql;
    BuildAliasList(stmt);
    EXPECT_EQ(Aliases(stmt), c.aliases) << c.sql;
    // Takes the list head by reference and resets it, which the next check relies on.
    FreeAliasList(stmt.aliaslist);
    EXPECT_EQ(stmt.aliaslist, nullptr);
  }
}

TEST(BuildAliasList, AnAliasWrittenTwiceResolvesToItsLastOccurrence) {
  tDRVDBC dbc;
  tDRVSTMT stmt;
  stmt.dbc = &dbc;
  stmt.senttext = "SELECT * FROM t1 a, t2 a";
  BuildAliasList(stmt);
  ASSERT_NE(FindAlias(stmt, "a"), nullptr);
  // The entry for t2 was read last and stands nearer the head than the one for t1.
  EXPECT_EQ(FindAlias(stmt, "a")->table, "t2");
  // Letter case counts in this lookup, so A does not find a.
  EXPECT_EQ(FindAlias(stmt, "A"), nullptr);
  FreeAliasList(stmt.aliaslist);
}

// FindResultTable over a cache decoded from a connect reply.
class ResultTable : public ::testing::Test {
 protected:
  // Table t3 is in both databases, so a lookup of it shows which qualifier was used; t1 and x_y
  // are in one each.
  void SetUp() override {
    std::string reply = R"J({"DBTYPE":"MySQL","DATABASES":[)J"
                        R"J({"DATABASE":"db1","TABLES":[{"Name":"t1"},{"Name":"t3"}]},)J"
                        R"J({"DATABASE":"db2","TABLES":[{"Name":"t3"},{"Name":"x_y"}]}]})J";
    TConnectReplyInfo info;
    DecodeConnectReply(reply, false, cache, info);
    // The connection only borrows the cache, which is a member of the fixture. TearDown detaches
    // it again before the connection object is destroyed.
    dbc.serverinfo = &cache;
    dbc.database = "db1";
    dbc.identifiercase = SQL_IC_SENSITIVE;
    stmt.dbc = &dbc;
  }
  void TearDown() override {
    FreeAliasList(stmt.aliaslist);
    dbc.serverinfo = nullptr;
  }
  // The old list goes first, so a test can set several statements in turn. Both text members are
  // set because the aliases are built from the sent text.
  void Statement(const std::string& sql) {
    FreeAliasList(stmt.aliaslist);
    stmt.sqltext = stmt.senttext = sql;
    BuildAliasList(stmt);
  }
  // "database.table" of the result, or "nil".
  std::string Find(const std::string& table) {
    // The database argument is left empty, so the qualifier has to come from the name, the
    // statement text or the current catalog.
    const tOtable* t = FindResultTable(stmt, "", table);
    return t ? t->database->name + "." + t->name : "nil";
  }

  tserver cache;
  tDRVDBC dbc;
  tDRVSTMT stmt;
};

// For t3 the current catalog db1 decides, unless the FROM text names db2. In x\_y the backslash
// escapes the underscore, and the lookup still finds x_y. T1 finds nothing because the connection
// is set to case-sensitive names.
TEST_F(ResultTable, QualifierComesFromTheNameTheFromTextOrTheCurrentCatalog) {
  struct Case {
    const char* sql;
    const char* table;
    const char* found;
  } cases[] = {
      {"SELECT * FROM t1", "db2.t3", "db2.t3"},
      {"SELECT * FROM t1", "t3", "db1.t3"},
      {"SELECT * FROM db2.t3", "t3", "db2.t3"},
      {"SELECT * FROM `db2`.`t3`", "t3", "db2.t3"},
      {"SELECT * FROM db2.x_y", "x\\_y", "db2.x_y"},
      {"SELECT * FROM t1 a", "a", "db1.t1"},
      {"SELECT * FROM db2.t3 b", "b", "db2.t3"},
      {"SELECT * FROM t1", "nosuch", "nil"},
      {"SELECT * FROM t1", "T1", "nil"},
  };
  for (const auto& c : cases) {
    Statement(c.sql);
    EXPECT_EQ(Find(c.table), c.found) << c.sql << " / " << c.table;
  }
}

// On a lower-case connection the name a matches an alias written A but not one written a, while
// the table name T1 still finds t1.
TEST_F(ResultTable, FoldedConnectionsFindOnlyUpperCaseAliases) {
  dbc.identifiercase = SQL_IC_LOWER;
  Statement("SELECT * FROM t1 a");
  EXPECT_EQ(Find("a"), "nil");
  Statement("SELECT * FROM t1 A");
  EXPECT_EQ(Find("a"), "db1.t1");
  EXPECT_EQ(Find("T1"), "db1.t1");
}

// Here a stands for b and b for a, and c stands for itself. Following such aliases must come to an
// end and find no table.
TEST_F(ResultTable, AliasesNamingEachOtherEnd) {
  Statement("SELECT * FROM a b, b a");
  EXPECT_EQ(Find("a"), "nil");
  Statement("SELECT * FROM c c");
  EXPECT_EQ(Find("c"), "nil");
}

// The query exchange types result columns through the aliases of the sent statement.
class AliasTyping : public CatalogConnection {};

TEST_F(AliasTyping, ResultColumnsOfAnAliasedTableTakeTheCachedTypes) {
  Connect(R"J({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names","VALUE":"0"}],)J"
          R"J("DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"int(11)",)J"
          R"J("Collation":"x"}]}]},{"DATABASE":"other","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"text"}]}]}]})J");
  // The description names only the alias q and no origin table, so the cached type can be reached
  // only through the alias. Without it the column would not get int(11) in place of the code 3.
  server.Enqueue(FakeReply::Text(R"J({"RESULTSET":[[{"name":"a","table":"q","type":"3"}],{"0":"1"}]})J"));
  std::string sql = "SELECT q.a FROM t q";
  ASSERT_EQ(odbc::ExecDirect(stmt, Chars(sql), SQL_NTS), SQL_SUCCESS) << S().diag.detail;
  ASSERT_NE(S().resultset, nullptr);
  EXPECT_EQ(S().resultset->fields[0].type, "int(11)");
  // The field's charset is filled from the cached column's Collation.
  EXPECT_EQ(S().resultset->fields[0].charset, "x");
  ASSERT_NE(FindAlias(S(), "q"), nullptr);
  // A statement that is no SELECT leaves no aliases behind.
  server.Enqueue(FakeReply::Text(R"J({"AFFECTED":1})J"));
  sql = "UPDATE t q SET a = 1";
  ASSERT_EQ(odbc::ExecDirect(stmt, Chars(sql), SQL_NTS), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(S().aliaslist, nullptr);
}

// A reply that names each column's origin types it by that column, whatever its label says.
TEST_F(AliasTyping, OriginColumnsTypeResultColumnsNotTheirLabels) {
  // Each case pairs the server's table name setting with column descriptions and the types
  // expected for them. With setting 0, T does not match t and the reported code 3 stays; with 1 it
  // matches. The decimal of length 12 loses one place each for sign and point, giving
  // decimal(10,2). The datetime has 19 characters, a point and 6 decimals, which makes 26.
  struct Case {
    const char* lowerCaseTableNames;
    const char* descriptions;
    std::vector<std::string> types;
  } cases[] = {
      // Labels that name the other column.
      {"0",
       R"J({"name":"a","table":"q","orgname":"b","orgtable":"t","db":"shop","type":"253","max_length":"5"},)J"
       R"J({"name":"b","table":"q","orgname":"a","orgtable":"t","db":"shop","type":"3"})J",
       {"varchar(30)", "int(11)"}},
      // The reported database chooses between same-named tables; column names ignore case.
      {"0", R"J({"name":"x","table":"t","orgname":"A","orgtable":"t","db":"other","type":"252"})J", {"text"}},
      // Table names compare as the server compares them.
      {"0", R"J({"name":"x","table":"T","orgname":"a","orgtable":"T","db":"shop","type":"3"})J", {"3"}},
      {"1", R"J({"name":"x","table":"T","orgname":"a","orgtable":"T","db":"shop","type":"3"})J", {"int(11)"}},
      // Expressions: a declared type from the code, length and decimals.
      {"0",
       R"J({"name":"a","table":"","orgname":"","orgtable":"","type":"246","max_length":"12","decimals":"2"},)J"
       R"J({"name":"b","table":"","orgname":"","orgtable":"","type":"12","max_length":"26","decimals":"6"})J",
       {"decimal(10,2)", "datetime(6)"}},
  };
  // Connects anew for each case because lower_case_table_names arrives with the connect reply.
  for (const Case& c : cases) {
    Connect(std::string(R"J({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names",)J") +
            R"J("VALUE":")J" + c.lowerCaseTableNames + R"J("}],"DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"t",)J"
            R"J("COLUMNS":[{"Field":"a","Type":"int(11)"},{"Field":"b","Type":"varchar(30)"}]}]},)J"
            R"J({"DATABASE":"other","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"text"}]}]}]})J");
    // The first ] closes the descriptions and the second the result set, so the reply has columns
    // but no rows.
    server.Enqueue(FakeReply::Text(std::string(R"J({"RESULTSET":[[)J") + c.descriptions + "]]}"));
    std::string sql = "SELECT a AS b, b AS a FROM t q";
    ASSERT_EQ(odbc::ExecDirect(stmt, Chars(sql), SQL_NTS), SQL_SUCCESS) << S().diag.detail;
    ASSERT_NE(S().resultset, nullptr);
    std::vector<std::string> types;
    for (const tfield& f : S().resultset->fields) types.push_back(f.type);
    EXPECT_EQ(types, c.types) << c.descriptions;
    // The statement is freed before its connection closes, so the next round starts with neither.
    odbc::FreeHandle(SQL_HANDLE_STMT, stmt);
    odbc::Disconnect(h.dbc);
  }
}

// Back ends that report precision, scale and size apart from the type name are sized by them.
TEST_F(AliasTyping, ReportedPrecisionAndSizeDescribeOtherBackEnds) {
  Connect(R"J({"VERSION":"1","DBTYPE":"ORACLE","DATABASES":[{"USERNAME":"SCOTT","TABLES":[]}]})J");
  server.Enqueue(FakeReply::Text(R"J({"RESULTSET":[[{"name":"N","type":"NUMBER","precision":10,"scale":2},)J"
                                 R"J({"name":"V","type":"VARCHAR2","size":50},{"name":"R","type":"RAW","size":8}]]})J"));
  // No FROM clause names a table, so the columns can be typed only from the descriptions in the
  // reply.
  std::string sql = "SELECT 1";
  ASSERT_EQ(odbc::ExecDirect(stmt, Chars(sql), SQL_NTS), SQL_SUCCESS) << S().diag.detail;
  struct Case {
    SQLUSMALLINT column;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
    // The display size of the decimal is 10 digits plus sign and point, 12 in all. The 8 bytes of
    // RAW show as two hexadecimal digits each, 16 in all.
    SQLLEN display;
  } cases[] = {{1, SQL_DECIMAL, 10, 2, 12}, {2, SQL_VARCHAR, 50, 0, 50}, {3, SQL_BINARY, 8, 0, 16}};
  for (const Case& c : cases) {
    // Starts at -1 so that the expected 0 for VARCHAR2 and RAW must have been written by the call.
    SQLSMALLINT type = 0, digits = -1;
    SQLULEN size = 0;
    ASSERT_EQ(odbc::DescribeCol(stmt, c.column, nullptr, 0, nullptr, &type, &size, &digits, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, c.type) << c.column;
    EXPECT_EQ(size, c.size) << c.column;
    EXPECT_EQ(digits, c.digits) << c.column;
    SQLLEN display = 0;
    ASSERT_EQ(odbc::ColAttribute(stmt, c.column, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    EXPECT_EQ(display, c.display) << c.column;
  }
}

}  // namespace

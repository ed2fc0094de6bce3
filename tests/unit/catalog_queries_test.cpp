// SQLForeignKeys, SQLProcedures and SQLProcedureColumns: the catalog SQL sent to the script and the
// shape of the results, against the loopback fake server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "sql/catalog_queries.h"

namespace {

using Row = std::vector<std::string>;

// The types of SQLProcedureColumns' 19 result columns, whatever the back end.
const Row ProcedureColumnTypes = {"varchar", "varchar", "varchar", "varchar", "smallint", "smallint", "varchar",
                                  "int", "int", "smallint", "smallint", "smallint", "varchar", "varchar",
                                  "smallint", "smallint", "int", "int", "varchar"};
// Stands for an argument the application did not pass and reaches the driver as a null pointer. It
// is not the same as T(""): for SQLProcedures on MySQL an absent catalog adds no condition, while
// an empty one adds ROUTINE_SCHEMA = ''.
const OptText None;
OptText T(const std::string& s) { return s; }

// Both arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes. The version decides which INFORMATION_SCHEMA tables the driver queries, and
// sql_mode decides how a backslash in a literal is read.
std::string MySqlReply(const std::string& version, const std::string& sqlMode = "") {
  return R"J({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"version","VALUE":")J" + version +
         R"J("},{"VARIABLE_NAME":"sql_mode","VALUE":")J" + sqlMode +
         R"J("}],"DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"orders"}]}]})J";
}
const char* const OracleReply = R"J({"VERSION":"1","DBTYPE":"ORACLE","DATABASES":[{"USERNAME":"SCOTT","TABLES":[]}]})J";
const char* const Db2Reply = R"J({"VERSION":"1","DBTYPE":"DB2","DATABASES":[{"TABSCHEMA":"APP","TABLES":[]}]})J";

// A result reply with n columns named c1.. and the rows given as arrays of values.
std::string ResultReply(std::size_t n, const std::vector<Row>& rows = {}) {
  // The first element of RESULTSET is the array of columns, and each later element is a row object
  // keyed by column index. ResultReply(2, {{"a", "<NULL>"}}) ends in {"0":"a","1":null}. Every
  // column is named c1, c2 and so on with the same type, so any ODBC name or type that a test
  // finds was put there by the driver.
  std::string r = R"J({"RESULTSET":[[)J";
  for (std::size_t i = 1; i <= n; ++i)
    r += std::string(i > 1 ? "," : "") + R"J({"name":"c)J" + std::to_string(i) + R"J(","table":"","type":"253"})J";
  r += "]";
  for (const Row& row : rows) {
    r += ",{";
    // The text "<NULL>" becomes a JSON null, matching how Rows prints it. Other values are quoted
    // without escaping, so they must not contain quotes or backslashes.
    for (std::size_t i = 0; i < row.size(); ++i)
      r += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\":" + (row[i] == "<NULL>" ? "null" : "\"" + row[i] + "\"");
    r += "}";
  }
  return r + "]}";
}

// Reads a MySQL string literal at the start of text; returns its content and the rest after it.
bool ReadMySqlLiteral(std::string_view text, bool backslashEscapes, std::string& content, std::string_view& rest) {
  // Works as an independent decoder: a test passes the SQL the driver built and checks that the
  // original argument comes back. When it returns false, content and rest hold nothing usable.
  if (text.empty() || text[0] != '\'') return false;
  std::size_t i = 1;
  content.clear();
  while (i < text.size()) {
    char c = text[i];
    // A backslash takes the next character literally, except that \0 is a zero byte; \n would give
    // "n" here, not a line feed. Without backslash escapes the same character falls through to the
    // last branch and is plain content.
    if (c == '\\' && backslashEscapes && i + 1 < text.size()) {
      char e = text[i + 1];
      content += e == '0' ? '\0' : e;
      i += 2;
    } else if (c == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
      // The doubled quote has to be tested before the single one. Otherwise 'a''b' would end after
      // the a instead of giving a'b.
      content += '\'';
      i += 2;
    } else if (c == '\'') {
      rest = text.substr(i + 1);
      // Adjacent literals are one string.
      std::size_t k = 0;
      while (k < rest.size() && rest[k] == ' ') ++k;
      // At least one space is required, because a quote that follows directly was already taken as
      // a doubled one. With 'a' 'b' the recursive call reads the second literal and the content
      // becomes ab.
      if (k > 0 && k < rest.size() && rest[k] == '\'') {
        std::string more;
        if (!ReadMySqlLiteral(rest.substr(k), backslashEscapes, more, rest)) return false;
        content += more;
      }
      return true;
    } else {
      content += c;
      ++i;
    }
  }
  // The text ran out before a closing quote, so this is not a complete literal.
  return false;
}

// Adds nothing to the fixture; it gives these tests their suite name and is the common base of the
// parameterized fixtures below.
class CatalogQueries : public CatalogConnection {};

TEST_F(CatalogQueries, MySqlForeignKeysOfAReferencedTable) {
  // Server 5.0 takes the branch without update and delete rules: both are NULL, and the primary
  // key's name comes from a subquery on TABLE_CONSTRAINTS. The query is compared as a whole here,
  // down to the two spaces before ORDER BY, and the absent catalog shows up as DATABASE().
  Connect(MySqlReply("5.0.77"));
  server.Enqueue(FakeReply::Text(ResultReply(14)));
  ASSERT_EQ(ForeignKeys(None, None, T("orders"), None, None, None), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(LastQuery(),
            "SELECT K.REFERENCED_TABLE_SCHEMA,NULL as rs,K.REFERENCED_TABLE_NAME,K.REFERENCED_COLUMN_NAME,"
            "K.TABLE_SCHEMA,NULL as s,K.TABLE_NAME,K.COLUMN_NAME,K.ORDINAL_POSITION,NULL as ur,NULL as dr,"
            "K.CONSTRAINT_NAME,(SELECT P.CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS P WHERE "
            "P.TABLE_SCHEMA = K.REFERENCED_TABLE_SCHEMA AND P.TABLE_NAME = K.REFERENCED_TABLE_NAME AND "
            "P.CONSTRAINT_TYPE = 'PRIMARY KEY' LIMIT 1) as pn,7 as def FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE K "
            "JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS T ON (T.CONSTRAINT_SCHEMA = K.CONSTRAINT_SCHEMA AND "
            "T.CONSTRAINT_NAME = K.CONSTRAINT_NAME AND T.TABLE_NAME = K.TABLE_NAME) WHERE T.CONSTRAINT_TYPE = "
            "'FOREIGN KEY' AND K.REFERENCED_TABLE_SCHEMA =DATABASE() AND K.REFERENCED_TABLE_NAME = 'orders'  ORDER "
            "BY K.TABLE_SCHEMA, K.TABLE_NAME, K.ORDINAL_POSITION, K.CONSTRAINT_NAME");
  // The reply named its columns c1 to c14 and gave them all one type, so these names and the types
  // below show that the driver relabels the result by position.
  EXPECT_EQ(ColumnNames(), (Row{"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT",
                                "FKTABLE_SCHEM", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE",
                                "DELETE_RULE", "FK_NAME", "PK_NAME", "DEFERRABILITY"}));
  EXPECT_EQ(ColumnTypes(), (Row{"varchar", "varchar", "varchar", "varchar", "varchar", "varchar", "varchar",
                                "varchar", "smallint", "smallint", "smallint", "varchar", "varchar", "smallint"}));
  // Index 8 is KEY_SEQ, a smallint, and index 7 is FKCOLUMN_NAME, a varchar. The numeric flag has
  // to follow the assigned type, not the type in the reply.
  EXPECT_TRUE(S().resultset->fields[8].numeric);
  EXPECT_FALSE(S().resultset->fields[7].numeric);
  // Nullability as ODBC defines the result: names, columns and KEY_SEQ are never NULL.
  std::vector<bool> notNull;
  for (const tfield& f : S().resultset->fields) notNull.push_back(f.not_null);
  EXPECT_EQ(notNull, (std::vector<bool>{false, false, true, true, false, false, true, true, true, false, false, false,
                                        false, false}));
  // A catalog function leaves the statement in the same state as an executed query, although no
  // SQL text came from the application.
  EXPECT_TRUE(S().executed);
  EXPECT_TRUE(S().prepared);
}

// One call of SQLForeignKeys on MySQL. The fragments in present must all occur in the query sent
// and those in absent must not, so a case pins down only the part of the SQL it is about.
struct ForeignKeyCase {
  const char* name;
  const char* version;
  OptText pkCatalog, pkTable, fkCatalog, fkTable;
  std::vector<std::string> present, absent;
};

class MySqlForeignKeys : public CatalogQueries, public ::testing::WithParamInterface<ForeignKeyCase> {};

TEST_P(MySqlForeignKeys, Query) {
  const ForeignKeyCase& c = GetParam();
  Connect(MySqlReply(c.version));
  server.Enqueue(FakeReply::Text(ResultReply(14)));
  // The schema arguments are always given, since MySQL has catalogs but no schemas. The BothTables
  // case checks that their text does not reach the query.
  ASSERT_EQ(ForeignKeys(c.pkCatalog, T("ignored"), c.pkTable, c.fkCatalog, T("ignored"), c.fkTable), SQL_SUCCESS);
  const std::string q = LastQuery();
  for (const std::string& part : c.present) EXPECT_NE(q.find(part), std::string::npos) << part << "\n" << q;
  for (const std::string& part : c.absent) EXPECT_EQ(q.find(part), std::string::npos) << part << "\n" << q;
}

// The numbers are ODBC's rule codes: cascade 0, restrict 1, set null 2, no action 3, set default
// 4. An unknown rule counts as no action. The fragment stops inside the second CASE, which is
// enough to show that DELETE_RULE is mapped the same way.
const std::string Rules =
    "CASE R.UPDATE_RULE WHEN 'CASCADE' THEN 0 WHEN 'RESTRICT' THEN 1 WHEN 'SET NULL' THEN 2 WHEN 'NO ACTION' "
    "THEN 3 WHEN 'SET DEFAULT' THEN 4 ELSE 3 END as ur,CASE R.DELETE_RULE WHEN 'CASCADE' THEN 0";
// The referenced key's own name, and a join that keeps each database's constraints apart.
const std::string RulesJoin = "R.UNIQUE_CONSTRAINT_NAME as pn,7 as def FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE K "
                              "JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON (R.CONSTRAINT_SCHEMA = "
                              "K.CONSTRAINT_SCHEMA AND R.CONSTRAINT_NAME = K.CONSTRAINT_NAME AND R.TABLE_NAME = "
                              "K.TABLE_NAME) WHERE K.REFERENCED_TABLE_NAME IS NOT NULL";

// The version cases lie on both sides of 5.1; compared as text, "10.6.12" would sort before "5.1"
// and lose the rules. The sort order depends on the tables given: with a referenced table the rows
// are ordered by the foreign table, and with only a foreign table by the referenced one. Empty
// strings count as absent here, so no condition is added. The last argument turns each name into
// the test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MySqlForeignKeys,
    ::testing::Values(
        ForeignKeyCase{"OldServerHasNoRules", "5.0.77", None, T("orders"), None, None, {"NULL as ur,NULL as dr"}, {"REFERENTIAL"}},
        ForeignKeyCase{"RulesFrom51", "5.1.30", None, T("orders"), None, None, {Rules, RulesJoin},
                       {"NULL as ur", "TABLE_CONSTRAINTS"}},
        ForeignKeyCase{"VersionsCompareAsNumbers", "10.6.12-MariaDB", None, T("orders"), None, None, {Rules}, {}},
        ForeignKeyCase{"BothTables", "5.1.30", T("shop"), T("customers"), T("db2"), T("orders"),
                       {"AND K.REFERENCED_TABLE_SCHEMA ='shop' AND K.REFERENCED_TABLE_NAME = 'customers' AND "
                        "K.TABLE_SCHEMA ='db2' AND K.TABLE_NAME = 'orders'  ORDER BY K.TABLE_SCHEMA, K.TABLE_NAME, "
                        "K.ORDINAL_POSITION, K.CONSTRAINT_NAME"},
                       {"ignored"}},
        ForeignKeyCase{"ForeignTableOrdersByReferencedTable", "5.1.30", None, None, None, T("orders"),
                       {"AND K.TABLE_SCHEMA =DATABASE() AND K.TABLE_NAME = 'orders'  ORDER BY "
                        "K.REFERENCED_TABLE_SCHEMA, K.REFERENCED_TABLE_NAME, K.ORDINAL_POSITION, K.CONSTRAINT_NAME"},
                       {"K.REFERENCED_TABLE_NAME = "}},
        ForeignKeyCase{"EmptyArgumentsAreNotGiven", "5.1.30", T(""), T(""), T(""), T(""), {}, {"AND K."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogQueries, ArgumentsCannotEndTheirLiteral) {
  // The text holds a quote, a backslash right before a quote, a comment marker and a non-ASCII
  // byte before another quote, so an error in quoting any of them ends the literal early or
  // changes its content.
  const std::string hostile = "o'r\\' OR 1=1 -- \xbf' x";
  // In the default mode a backslash escapes the next character; under NO_BACKSLASH_ESCAPES it is
  // ordinary text. The driver has to quote differently for each, and the reader gets the matching
  // flag through sqlMode.empty().
  for (const std::string sqlMode : {"", "NO_BACKSLASH_ESCAPES"}) {
    Connect(MySqlReply("5.1.30", sqlMode));
    server.Enqueue(FakeReply::Text(ResultReply(14)));
    ASSERT_EQ(ForeignKeys(None, None, T(hostile), None, None, None), SQL_SUCCESS);
    const std::string q = LastQuery();
    const std::string marker = "K.REFERENCED_TABLE_NAME = ";
    std::size_t at = q.find(marker);
    ASSERT_NE(at, std::string::npos) << q;
    std::string content;
    std::string_view rest;
    ASSERT_TRUE(ReadMySqlLiteral(std::string_view(q).substr(at + marker.size()), sqlMode.empty(), content, rest)) << q;
    EXPECT_EQ(content, hostile);
    // Getting the content back is not enough: the literal must also end where the query's own text
    // goes on. The ten characters are two spaces and ORDER BY.
    EXPECT_EQ(rest.substr(0, 10), "  ORDER BY") << q;
    // The same connection handle is used again by the next Connect, so it has to be disconnected
    // first.
    ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  }
  Connect(OracleReply);
  server.Enqueue(FakeReply::Text(ResultReply(14)));
  ASSERT_EQ(ForeignKeys(None, T("SC'OTT"), T("E\\MP"), None, None, None), SQL_SUCCESS);
  // On Oracle only the quote is doubled, so SC'OTT becomes SC''OTT, and the backslash in E\MP
  // stays single. A referenced table filters on alias B.
  EXPECT_NE(LastQuery().find("AND B.OWNER='SC''OTT' AND B.TABLE_NAME='E\\MP'  ORDER BY"), std::string::npos)
      << LastQuery();
}

TEST_F(CatalogQueries, OracleForeignKeys) {
  Connect(OracleReply);
  server.Enqueue(FakeReply::Text(ResultReply(14, {{"<NULL>", "SCOTT", "DEPT", "ID", "<NULL>", "SCOTT", "EMP", "DEPT_ID",
                                                   "1", "3", "0", "FK_EMP", "PK_DEPT", "7"}})));
  // On Oracle the schema is the owner and the catalog is not used, the reverse of MySQL. A foreign
  // table filters on alias A, and the rows are then sorted by the referenced owner and table.
  ASSERT_EQ(ForeignKeys(T("ignored"), None, None, None, T("SCOTT"), T("EMP")), SQL_SUCCESS);
  const std::string q = LastQuery();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(q.rfind("SELECT NULL,A.R_OWNER,B.TABLE_NAME,C.COLUMN_NAME,NULL,A.OWNER", 0), 0u) << q;
  EXPECT_NE(q.find("AND C.POSITION = D.POSITION AND A.OWNER='SCOTT' AND A.TABLE_NAME='EMP'  ORDER BY A.R_OWNER, "
                   "B.TABLE_NAME, D.POSITION, A.TABLE_NAME"),
            std::string::npos)
      << q;
  EXPECT_EQ(q.find("ignored"), std::string::npos);
  EXPECT_EQ(Column(6), (Row{"EMP"}));
  EXPECT_EQ(ColumnNames()[12], "PK_NAME");
}

TEST_F(CatalogQueries, FailedExchangesAreReported) {
  Connect(MySqlReply("5.1.30"));
  // A reply that is not JSON is taken as the database's error message: it becomes the diagnostic
  // text unchanged, under SQLSTATE 42000. The statement still counts as executed.
  server.Enqueue(FakeReply::Text("Table 'x' doesn't exist"));
  EXPECT_EQ(ForeignKeys(None, None, T("orders"), None, None, None), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "42000");
  EXPECT_EQ(S().diag.detail, "Table 'x' doesn't exist");
  EXPECT_TRUE(S().executed);
  // The web server's own failure is no answer of the script.
  server.Enqueue(FakeReply::Text("", 500));
  EXPECT_EQ(Procedures(None, None, None), SQL_ERROR);
  // An HTTP failure is reported as a communication link failure, 08S01, with the status in the
  // text, which keeps it apart from an SQL error.
  EXPECT_EQ(S().diag.sqlstate, "08S01");
  EXPECT_EQ(S().diag.detail.rfind("HTTP status 500 (Internal Server Error) from ", 0), 0u) << S().diag.detail;
  // A reply with fewer columns than the query asks for keeps what it has.
  server.Enqueue(FakeReply::Text(R"J({"AFFECTED":0})J"));
  EXPECT_EQ(ForeignKeys(None, None, T("orders"), None, None, None), SQL_SUCCESS);
  EXPECT_TRUE(ColumnNames().empty());
  // Relabelling stops at the columns that came: three columns get the first three ODBC names, and
  // none are added to reach fourteen.
  server.Enqueue(FakeReply::Text(ResultReply(3)));
  EXPECT_EQ(ForeignKeys(None, None, T("orders"), None, None, None), SQL_SUCCESS);
  EXPECT_EQ(ColumnNames(), (Row{"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME"}));
}

// One call of SQLProcedures. Unlike the foreign key cases, tail is compared with everything after
// the FROM clause, so an extra condition fails the case as well as a missing one.
struct ProcedureCase {
  const char* name;
  bool oracle;
  OptText catalog, schema, procedure;
  std::string tail;  // the query after its fixed part
};

class ProcedureQueries : public CatalogQueries, public ::testing::WithParamInterface<ProcedureCase> {};

TEST_P(ProcedureQueries, Query) {
  const ProcedureCase& c = GetParam();
  Connect(c.oracle ? std::string(OracleReply) : MySqlReply("5.1.30"));
  server.Enqueue(FakeReply::Text(ResultReply(8)));
  ASSERT_EQ(Procedures(c.catalog, c.schema, c.procedure), SQL_SUCCESS);
  const std::string q = LastQuery();
  const std::string from = c.oracle ? "FROM ALL_PROCEDURES " : "FROM INFORMATION_SCHEMA.ROUTINES ";
  ASSERT_NE(q.find(from), std::string::npos) << q;
  EXPECT_EQ(q.substr(q.find(from) + from.size()), c.tail);
}

// MySQL matches the catalog with = and the name with like, and skips the schema; Oracle skips the
// catalog. An empty catalog is a real condition, while an empty name is dropped. On Oracle a dot
// splits the name: PKG.PROC looks for object PKG with procedure PROC, while plain PROC is the
// object itself and needs PROCEDURE_NAME to be null.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcedureQueries,
    ::testing::Values(
        ProcedureCase{"MySqlAll", false, None, T("x"), None, " ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME"},
        ProcedureCase{"MySqlCatalogAndName", false, T("shop"), None, T("p%"),
                      "where ROUTINE_SCHEMA = 'shop' and ROUTINE_NAME like 'p%' ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME"},
        ProcedureCase{"MySqlCatalog", false, T("shop"), None, T(""),
                      "where ROUTINE_SCHEMA = 'shop' ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME"},
        ProcedureCase{"MySqlName", false, None, None, T("p"), "where ROUTINE_NAME like 'p' ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME"},
        ProcedureCase{"MySqlEmptyCatalogSelectsNone", false, T(""), None, T("p"),
                      "where ROUTINE_SCHEMA = '' and ROUTINE_NAME like 'p' ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME"},
        ProcedureCase{"OraclePackaged", true, T("x"), None, T("PKG.PROC"),
                      "where OBJECT_NAME like 'PKG' and PROCEDURE_NAME = 'PROC' order by owner,procedure_name"},
        ProcedureCase{"OracleStandalone", true, None, T("SCOTT"), T("PROC"),
                      "where OWNER like 'SCOTT' and OBJECT_NAME like 'PROC' and PROCEDURE_NAME is null  order by "
                      "owner,procedure_name"},
        ProcedureCase{"OracleOwner", true, None, T("SCOTT"), None, "where OWNER like 'SCOTT' order by owner,procedure_name"},
        ProcedureCase{"OracleAll", true, None, None, None, " order by owner,procedure_name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogQueries, OldMySqlHasNoProcedureColumns) {
  Connect(MySqlReply("5.1.30"));
  const std::size_t before = server.RequestCount();
  // For this version the driver answers without asking the server. The unchanged request count
  // proves it, and the result is an empty success with a warning rather than an error.
  EXPECT_EQ(ProcedureColumns(None, None, T("p"), None), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(server.RequestCount(), before);
  // Five characters of SQLSTATE and the terminator.
  SQLCHAR state[6] = {};
  SQLCHAR message[200] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  ASSERT_EQ(odbc::GetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "01000");
  EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("MySQL server does not provide the requested information"),
            std::string::npos);
  // The result still has ODBC's nineteen columns.
  EXPECT_EQ(ColumnNames().size(), 19u);
  EXPECT_EQ(ColumnNames()[4], "COLUMN_TYPE");
  EXPECT_EQ(S().rowcount, 0);
  EXPECT_TRUE(S().executed);
}

TEST_F(CatalogQueries, MySqlProcedureColumnsFromParameters) {
  Connect(MySqlReply("10.11.6-MariaDB"));
  // The rows mimic what the query returns before the driver works on it: the full type text stands
  // in both DATA_TYPE and TYPE_NAME, and SQL_DATA_TYPE is NULL. The first row is a function's
  // return value, with ordinal 0 and an empty name.
  server.Enqueue(FakeReply::Text(ResultReply(
      19, {{"shop", "<NULL>", "f", "", "5", "bigint(20)", "bigint(20)", "19", "8", "0", "10", "2", "<NULL>", "<NULL>",
            "<NULL>", "<NULL>", "<NULL>", "0", ""},
           {"shop", "<NULL>", "f", "x", "1", "varchar(8)", "varchar(8)", "8", "32", "<NULL>", "<NULL>", "2", "<NULL>",
            "<NULL>", "<NULL>", "<NULL>", "32", "1", ""}})));
  ASSERT_EQ(ProcedureColumns(T("shop"), T("ignored"), T("f%"), T("x'y")), SQL_SUCCESS) << S().diag.detail;
  const std::string q = LastQuery();
  // A return value has no parameter name, and NULL LIKE any pattern is not true, so without IFNULL
  // a name pattern such as % would drop that row. The quote in x'y arrives doubled.
  EXPECT_NE(q.find("FROM INFORMATION_SCHEMA.PARAMETERS P WHERE 1=1 AND P.SPECIFIC_SCHEMA = 'shop' AND P.SPECIFIC_NAME "
                   "LIKE 'f%' AND IFNULL(P.PARAMETER_NAME,'') LIKE 'x''y' ORDER BY P.SPECIFIC_SCHEMA, "
                   "P.SPECIFIC_NAME, P.ORDINAL_POSITION"),
            std::string::npos)
      << q;
  EXPECT_EQ(q.find("ignored"), std::string::npos);
  EXPECT_EQ(ColumnTypes(), ProcedureColumnTypes);
  // The driver turns the type text into ODBC codes: bigint(20) becomes -5 and varchar(8) becomes
  // 12. The length is cut from the type name, and SQL_DATA_TYPE is filled with the same code.
  EXPECT_EQ(Column(5), (Row{"-5", "12"}));
  EXPECT_EQ(Column(6), (Row{"bigint", "varchar"}));
  EXPECT_EQ(Column(14), (Row{"-5", "12"}));
}

TEST_F(CatalogQueries, Db2SendsEmptyQueriesAndNoProcedureColumns) {
  Connect(Db2Reply);
  // The first two functions still make an exchange, with an empty query, so each needs a queued
  // reply. SQLProcedureColumns makes none and, unlike old MySQL, gives no warning.
  server.Enqueue(FakeReply::Text(R"J({"AFFECTED":0})J"));
  server.Enqueue(FakeReply::Text(R"J({"AFFECTED":0})J"));
  EXPECT_EQ(ForeignKeys(None, None, T("T"), None, None, None), SQL_SUCCESS);
  EXPECT_EQ(LastQuery(), "");
  EXPECT_EQ(Procedures(None, None, T("P")), SQL_SUCCESS);
  EXPECT_EQ(LastQuery(), "");
  const std::size_t before = server.RequestCount();
  EXPECT_EQ(ProcedureColumns(None, None, T("P"), None), SQL_SUCCESS);
  EXPECT_EQ(server.RequestCount(), before);
}

TEST_F(CatalogQueries, OracleProcedureColumnsTakeTheCatalogueTypes) {
  Connect(OracleReply);
  server.Enqueue(FakeReply::Text(ResultReply(
      19, {{"<NULL>", "SCOTT", "PKG.PROC", "A", "1", "VARCHAR2", "VARCHAR2", "20", "20", "<NULL>", "10", "2",
            "<NULL>", "<NULL>", "0", "0", "20", "1", ""},
           {"<NULL>", "SCOTT", "PKG.PROC", "B", "4", "DATE", "DATE", "7", "7", "<NULL>", "10", "2", "<NULL>",
            "<NULL>", "0", "0", "7", "2", ""}})));
  ASSERT_EQ(ProcedureColumns(T("ignored"), T("SCOTT"), T("PKG.PROC"), T("ignored")), SQL_SUCCESS) << S().diag.detail;
  const std::string q = LastQuery();
  EXPECT_NE(q.find("DATA_LENGTH AS BUFFER_LENGTH,DATA_PRECISION AS DECIMAL_DIGITS"), std::string::npos);
  // The package and procedure swap columns compared with SQLProcedures: in ALL_ARGUMENTS the
  // procedure is OBJECT_NAME and the package is PACKAGE_NAME. The column name argument is not used
  // on Oracle, though MySQL filters by it.
  EXPECT_NE(q.find("FROM ALL_ARGUMENTS WHERE DATA_LEVEL=0 AND OWNER like 'SCOTT' AND OBJECT_NAME like 'PROC' AND "
                   "PACKAGE_NAME like 'PKG' order by owner,procedure_name,ORDINAL_POSITION"),
            std::string::npos)
      << q;
  EXPECT_EQ(q.find("ignored"), std::string::npos);
  EXPECT_EQ(ColumnTypes(), ProcedureColumnTypes);
  // DATE maps to 11, the ODBC 2 timestamp code, because an Oracle DATE also holds a time. Columns
  // 14 and 15 then carry the verbose form, 9 for datetime and 3 for its timestamp subcode.
  // VARCHAR2 has no subcode, so the 0 in the reply is replaced by NULL.
  EXPECT_EQ(Column(5), (Row{"12", "11"}));
  EXPECT_EQ(Column(6), (Row{"VARCHAR2", "DATE"}));
  EXPECT_EQ(Column(14), (Row{"12", "9"}));
  EXPECT_EQ(Column(15), (Row{"<NULL>", "3"}));
  EXPECT_EQ(Column(3), (Row{"A", "B"}));

  server.Enqueue(FakeReply::Text(ResultReply(19)));
  ASSERT_EQ(ProcedureColumns(None, None, T("PROC"), None), SQL_SUCCESS);
  // A name without a dot means a standalone procedure, so the package must be null; otherwise
  // procedures of the same name inside packages would match too.
  EXPECT_NE(LastQuery().find("WHERE DATA_LEVEL=0 AND OBJECT_NAME like 'PROC' AND PACKAGE_NAME is null  order by"),
            std::string::npos)
      << LastQuery();
  // A short reply is left as it came.
  server.Enqueue(FakeReply::Text(ResultReply(6, {{"a", "b", "c", "d", "e", "VARCHAR2"}})));
  ASSERT_EQ(ProcedureColumns(None, None, None, None), SQL_SUCCESS);
  // With six columns instead of nineteen the type text is not converted: it stays VARCHAR2 and
  // does not become 12.
  EXPECT_EQ(Column(5), (Row{"VARCHAR2"}));
}

// The first part decides unless it is equal, so 6.0 passes although its second part is below 1,
// and 10.1 passes because 10 is above 5. A suffix such as -MariaDB-1 does no harm. A missing
// second part, an empty text or one without numbers counts as older than 5.1.
TEST(ServerVersion, ComparesPartsAsNumbers) {
  struct Case {
    const char* version;
    bool atLeast51;
  } cases[] = {{"5.1", true},     {"5.1.30", true}, {"5.0.77", false},       {"10.1", true},
               {"10.11.6-MariaDB-1", true}, {"4.1.22", false}, {"5", false}, {"", false}, {"abc", false},
               {"6.0", true}};
  for (const Case& c : cases) EXPECT_EQ(ServerVersionAtLeast(c.version, 5, 1), c.atLeast51) << c.version;
}

}  // namespace

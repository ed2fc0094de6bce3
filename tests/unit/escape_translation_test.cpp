/*
 * Checks the rewriting of SQL text before it goes to a back end by comparing whole result strings,
 * blanks included. Three kinds of rewrite are covered: ODBC escape clauses into plain SQL, a query
 * into a form that yields its columns but no rows, and CONVERT calls with ODBC type names into
 * CAST. The table-driven tests share one case type, whose dialect decides which keywords and
 * literal forms apply. Escapes are translated before the describe text is built, while the CONVERT
 * rewrite leaves the surrounding escape braces in place.
 */
#include "sqltext/escape_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These stand before TRewriteCase because its default member initialiser names MySql.
const TSqlDialect MySql = SqlDialectFor(beMySQL, false);
const TSqlDialect Oracle = SqlDialectFor(beOracle, false);
const TSqlDialect Db2 = SqlDialectFor(beDB2, false);
const TSqlDialect MaxDb = SqlDialectFor(beMaxDB, false);

struct TRewriteCase {
  // Becomes the last part of the googletest name through the lambda at the end of each
  // instantiation, so it must be unique within its suite and hold only letters, digits and
  // underscores.
  const char* name;
  std::string text;
  // Compared character by character, so the number of blanks matters even where SQL would not
  // care.
  std::string expected;
  // Stands last so that a case can leave it out and run as MySQL; cases for another back end name
  // it explicitly.
  TSqlDialect dialect = MySql;
};

class TranslateEscapesTest : public ::testing::TestWithParam<TRewriteCase> {};

TEST_P(TranslateEscapesTest, RewritesEveryStatementAndIsIdempotent) {
  const TRewriteCase& c = GetParam();
  std::string text = c.text;
  TranslateEscapeClauses(text, c.dialect);
  EXPECT_EQ(text, c.expected);
  // Running on its own output must change nothing. This matters most for clauses that are
  // deliberately kept, such as {?= call f(?)} and {escape '#'}, which the second run meets again.
  TranslateEscapeClauses(text, c.dialect);
  EXPECT_EQ(text, c.expected) << "second run";
}

// An opening {fn becomes one blank and its closing brace another, so SELECT {fn NOW()} FROM has
// three blanks before NOW and two after it. {d puts DATE after its blank only before a quoted
// value, and {oj ...} turns into parentheses. Blanks at both ends of the statement are then
// trimmed, which is why a clause at the very end shows no trailing blank. Braces inside literals,
// quoted names and comments are text: in {fn CONCAT('}', b)} the first closing brace does not end
// the clause.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateEscapesTest,
    ::testing::Values(
        TRewriteCase{"SelectList", "SELECT {fn NOW()} FROM t", "SELECT   NOW()  FROM t"},
        TRewriteCase{"OuterJoin", "SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a=t2.a}",
                     "SELECT * FROM ( t1 LEFT OUTER JOIN t2 ON t1.a=t2.a)"},
        TRewriteCase{"Function", "SELECT * FROM t WHERE x = {fn UCASE(y)}",
                     "SELECT * FROM t WHERE x =   UCASE(y)"},
        TRewriteCase{"FunctionSpaced", "SELECT * FROM t WHERE x = { fn UCASE(y) }",
                     "SELECT * FROM t WHERE x =   UCASE(y)"},
        TRewriteCase{"DateLiteral", "SELECT * FROM t WHERE d = {d '2001-02-03'}",
                     "SELECT * FROM t WHERE d =  DATE '2001-02-03'"},
        TRewriteCase{"TimeAndTimestamp",
                     "select * from t where a = {T '04:05:06'} and b = {Ts '2001-02-03 04:05:06'}",
                     "select * from t where a =  TIME '04:05:06'  and b =  TIMESTAMP '2001-02-03 04:05:06'"},
        TRewriteCase{"Call", "{call p(1)}", "CALL p(1)"},
        TRewriteCase{"CallSpacedWithMarker", " { CALL p(?, 'a}') } ", "CALL p(?, 'a}')"},
        TRewriteCase{"CallWithoutArguments", "{Call p}", "CALL p"},
        TRewriteCase{"ReturnValueCallKept", "{?= call f(?)}", "{?= call f(?)}"},
        TRewriteCase{"Trimmed", " \r\n SELECT a FROM t \t\r\n", "SELECT a FROM t"},
        TRewriteCase{"Update", "  UPDATE t SET a = {fn UCASE(b)}, d = {d '2001-02-03'}",
                     "UPDATE t SET a =   UCASE(b) , d =  DATE '2001-02-03'"},
        TRewriteCase{"InsertValues", "INSERT INTO t VALUES ({ts '2001-02-03 04:05:06'}, '{d x}')",
                     "INSERT INTO t VALUES ( TIMESTAMP '2001-02-03 04:05:06' , '{d x}')"},
        TRewriteCase{"LikeEscapeKept", "SELECT * FROM t WHERE a LIKE 'x#%' {escape '#'}",
                     "SELECT * FROM t WHERE a LIKE 'x#%' {escape '#'}"},
        TRewriteCase{"BraceInLiteral", "SELECT * FROM t WHERE a = {fn CONCAT('}', b)}",
                     "SELECT * FROM t WHERE a =   CONCAT('}', b)"},
        TRewriteCase{"Nested", "SELECT * FROM t WHERE a = {fn UCASE({fn LCASE(b)})}",
                     "SELECT * FROM t WHERE a =   UCASE(  LCASE(b) )"},
        TRewriteCase{"JoinWithFunctionInside",
                     "SELECT * FROM {oj a LEFT JOIN b ON {fn UCASE(a.x)} = b.x} WHERE 1=1",
                     "SELECT * FROM ( a LEFT JOIN b ON   UCASE(a.x)  = b.x) WHERE 1=1"},
        TRewriteCase{"BackToBack", "SELECT * FROM t WHERE a IN ({d '2001-01-01'},{d '2001-01-02'})",
                     "SELECT * FROM t WHERE a IN ( DATE '2001-01-01' , DATE '2001-01-02' )"},
        // Elsewhere, and around anything but a quoted value, the literal stays as it is.
        TRewriteCase{"DateLiteralOnOracle", "SELECT {d '2001-02-03'} FROM dual", "SELECT   '2001-02-03'  FROM dual",
                     SqlDialectFor(beOracle, false)},
        TRewriteCase{"DateOfAMarker", "SELECT {d ?}", "SELECT   ?"},
        TRewriteCase{"GluedAfterClose", "SELECT * FROM t WHERE a = {fn f()}{fn g()}",
                     "SELECT * FROM t WHERE a =   f()   g()"},
        TRewriteCase{"LaterSelectOfUnion", "SELECT a FROM t UNION SELECT {fn UCASE(b)} FROM u",
                     "SELECT a FROM t UNION SELECT   UCASE(b)  FROM u"},
        TRewriteCase{"QuotedOrCommented",
                     "SELECT * FROM t WHERE a = '{fn x}' -- {fn y}\n AND b = \"{d 1}\"",
                     "SELECT * FROM t WHERE a = '{fn x}' -- {fn y}\n AND b = \"{d 1}\""},
        TRewriteCase{"EscapedQuoteInMySqlLiteral", "SELECT * FROM t WHERE a = 'x\\' {fn y}'",
                     "SELECT * FROM t WHERE a = 'x\\' {fn y}'"},
        TRewriteCase{"BackslashPlainOnOracle", "SELECT * FROM t WHERE a = 'x\\' || {fn y()}",
                     "SELECT * FROM t WHERE a = 'x\\' ||   y()", Oracle},
        TRewriteCase{"TabsAroundFrom", "SELECT *\tFROM\tt WHERE x = {fn f()}",
                     "SELECT *\tFROM\tt WHERE x =   f()"},
        TRewriteCase{"Unclosed", "SELECT * FROM t WHERE a = {fn f(b)",
                     "SELECT * FROM t WHERE a =   f(b)"},
        TRewriteCase{"NoFreeStandingFrom", "SELECT * FROM(x) WHERE a = {fn f()}",
                     "SELECT * FROM(x) WHERE a =   f()"}),
    [](const auto& info) { return std::string(info.param.name); });

class DescribeQueryTest : public ::testing::TestWithParam<TRewriteCase> {};

TEST_P(DescribeQueryTest, ReturnsColumnsWithoutRows) {
  const TRewriteCase& c = GetParam();
  tDRVSTMT stmt;
  stmt.sqltext = c.text;
  // Works in place on stmt.sqltext, and the next line reads the result. DescribeQueryText
  // therefore sees the parentheses and function calls that the escapes turned into, as the last
  // two cases of this suite show.
  TranslateEscapes(stmt, c.dialect);
  EXPECT_EQ(DescribeQueryText(stmt.sqltext, c.dialect), c.expected);
}

// The statement is cut at its WHERE or at the first closing clause, and WHERE 0=1 is appended. A
// cut at ORDER BY keeps the blank before it, hence two blanks; a replaced WHERE leaves one. Each
// branch of a UNION gets its own condition, since the other branches would otherwise still return
// rows. The dialect decides which words count: MINUS splits the query on Oracle but is plain text
// on MySQL, and LIMIT is the reverse. Keywords inside literals or parentheses do not cut anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeQueryTest,
    ::testing::Values(
        TRewriteCase{"WhereDropped", "SELECT a, b FROM t WHERE x = ? ORDER BY a",
                     "SELECT a, b FROM t WHERE 0=1"},
        TRewriteCase{"OrderBy", "SELECT a FROM t ORDER BY a", "SELECT a FROM t  WHERE 0=1"},
        TRewriteCase{"Limit", "SELECT a FROM t LIMIT 5", "SELECT a FROM t  WHERE 0=1"},
        TRewriteCase{"IntoBeforeFrom", "SELECT a INTO @x FROM t", "SELECT a  WHERE 0=1"},
        TRewriteCase{"Union", "SELECT a FROM t UNION SELECT b FROM u",
                     "SELECT a FROM t  WHERE 0=1 UNION SELECT b FROM u WHERE 0=1"},
        TRewriteCase{"UnionAll", "SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1",
                     "SELECT a FROM t  WHERE 0=1 UNION ALL SELECT b FROM u  WHERE 0=1"},
        TRewriteCase{"UnionAfterWhere", "select a from t where b = 1 union select c from u",
                     "select a from t WHERE 0=1 union select c from u WHERE 0=1"},
        TRewriteCase{"OracleMinus", "SELECT a FROM t MINUS SELECT a FROM u",
                     "SELECT a FROM t  WHERE 0=1 MINUS SELECT a FROM u WHERE 0=1", Oracle},
        TRewriteCase{"MinusPlainOnMySql", "SELECT a FROM t MINUS SELECT a FROM u",
                     "SELECT a FROM t MINUS SELECT a FROM u WHERE 0=1"},
        TRewriteCase{"Db2Except", "SELECT a FROM t EXCEPT SELECT a FROM u",
                     "SELECT a FROM t  WHERE 0=1 EXCEPT SELECT a FROM u WHERE 0=1", Db2},
        TRewriteCase{"OracleGroupBy", "SELECT a FROM t GROUP BY a", "SELECT a FROM t  WHERE 0=1",
                     Oracle},
        TRewriteCase{"LimitPlainOnOracle", "SELECT a FROM t LIMIT 5",
                     "SELECT a FROM t LIMIT 5 WHERE 0=1", Oracle},
        TRewriteCase{"MaxDbEndClauses", "SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1",
                     "SELECT a FROM t  WHERE 0=1", MaxDb},
        TRewriteCase{"NoFrom", "SELECT 1", "SELECT 1 WHERE 0=1"},
        TRewriteCase{"KeepsCase", "select a from t where b = 1", "select a from t WHERE 0=1"},
        TRewriteCase{"KeywordInLiteral", "SELECT a FROM t WHERE x = 'ORDER' ORDER BY a",
                     "SELECT a FROM t WHERE 0=1"},
        TRewriteCase{"NestedSubquery",
                     "SELECT a FROM (SELECT COUNT(*) c FROM u GROUP BY b) x ORDER BY a",
                     "SELECT a FROM (SELECT COUNT(*) c FROM u GROUP BY b) x  WHERE 0=1"},
        TRewriteCase{"TrailingLineComment", "SELECT a FROM t -- note", "SELECT a FROM t WHERE 0=1"},
        TRewriteCase{"TrailingHashComment", "SELECT a FROM t # note", "SELECT a FROM t WHERE 0=1"},
        TRewriteCase{"CommentBeforeOrder", "SELECT a FROM t -- x\nORDER BY a",
                     "SELECT a FROM t -- x\n WHERE 0=1"},
        TRewriteCase{"EscapesTranslated",
                     "SELECT {fn UCASE(a)} FROM t WHERE d = {d '2001-02-03'} ORDER BY 1",
                     "SELECT   UCASE(a)  FROM t WHERE 0=1"},
        TRewriteCase{"OuterJoinTranslated",
                     "SELECT a FROM {oj t LEFT OUTER JOIN u ON t.k=u.k} ORDER BY a",
                     "SELECT a FROM ( t LEFT OUTER JOIN u ON t.k=u.k)  WHERE 0=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every SELECT the server accepts keeps valid SQL in its describe-only form: on MySQL the
// statement proper with LIMIT 0, elsewhere the WHERE 0=1 rewrite of the statement proper.
class DescribeOnlyTextTest : public ::testing::TestWithParam<TRewriteCase> {};

TEST_P(DescribeOnlyTextTest, IsTheStatementWithoutRows) {
  const TRewriteCase& c = GetParam();
  // The case is const, so the text goes in unchanged and the describe form comes back as a new
  // string. There is no escape step here because none of the inputs contains one.
  EXPECT_EQ(DescribeOnlyText(c.text, c.dialect), c.expected);
}

// LIMIT 0 has to end the statement, so a trailing LIMIT, semicolon, locking clause or comment is
// removed first; appended after -- c it would become part of the comment. WHERE, ORDER BY and
// WINDOW can stay. A LIMIT within parentheses belongs to a subquery and is kept: LIMIT 3 remains
// inside while LIMIT 0 is added outside. The Oracle cases lose the semicolon or comment too, but
// then get WHERE 0=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeOnlyTextTest,
    ::testing::Values(
        TRewriteCase{"WhereAndOrderKept", "SELECT a, b FROM t WHERE x = ? ORDER BY a",
                     "SELECT a, b FROM t WHERE x = ? ORDER BY a LIMIT 0"},
        TRewriteCase{"OwnLimitReplaced", "SELECT a FROM t LIMIT 5", "SELECT a FROM t LIMIT 0"},
        TRewriteCase{"OwnLimitWithMarkers", "SELECT a FROM t LIMIT ?, ?", "SELECT a FROM t LIMIT 0"},
        TRewriteCase{"LimitOfASubqueryKept", "SELECT a FROM (SELECT a FROM t LIMIT 3) x",
                     "SELECT a FROM (SELECT a FROM t LIMIT 3) x LIMIT 0"},
        TRewriteCase{"Semicolon", "SELECT a FROM t;", "SELECT a FROM t LIMIT 0"},
        TRewriteCase{"ForUpdate", "SELECT a FROM t WHERE a > 1 FOR UPDATE", "SELECT a FROM t WHERE a > 1 LIMIT 0"},
        TRewriteCase{"LockInShareModeAndComment", "SELECT a FROM t LOCK IN SHARE MODE; -- c",
                     "SELECT a FROM t LIMIT 0"},
        TRewriteCase{"Window", "SELECT a, ROW_NUMBER() OVER w FROM t WINDOW w AS (ORDER BY a)",
                     "SELECT a, ROW_NUMBER() OVER w FROM t WINDOW w AS (ORDER BY a) LIMIT 0"},
        TRewriteCase{"With", "WITH c AS (SELECT 1 AS n LIMIT 1) SELECT n FROM c",
                     "WITH c AS (SELECT 1 AS n LIMIT 1) SELECT n FROM c LIMIT 0"},
        TRewriteCase{"ParenthesisedUnion", "(SELECT a FROM t LIMIT 2) UNION (SELECT b FROM u)",
                     "(SELECT a FROM t LIMIT 2) UNION (SELECT b FROM u) LIMIT 0"},
        TRewriteCase{"LeadingAndTrailingComments", "/* a */ SELECT a FROM t # note",
                     "/* a */ SELECT a FROM t LIMIT 0"},
        TRewriteCase{"OracleSemicolon", "SELECT a FROM t;", "SELECT a FROM t WHERE 0=1", Oracle},
        TRewriteCase{"OracleTrailingComment", "SELECT a FROM t ORDER BY a -- c", "SELECT a FROM t  WHERE 0=1",
                     Oracle}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test that shares only the suite name with the cases above; those are registered as
// Cases/DescribeQueryTest, so the two do not clash.
TEST(DescribeQueryTest, RunsOnlyOnTheTranslatedSqlText) {
  tDRVSTMT stmt;
  stmt.sqltext = "  SELECT a FROM t WHERE b = {fn UCASE(?)}  ";
  BuildDescribeQuery(stmt, MySql);
  // sqltext keeps the trimmed and translated statement with its marker and without the limit. Only
  // senttext carries LIMIT 0, so building the describe query does not spoil the text of the
  // statement itself.
  EXPECT_EQ(stmt.sqltext, "SELECT a FROM t WHERE b =   UCASE(?)");
  EXPECT_EQ(stmt.senttext, "SELECT a FROM t WHERE b =   UCASE(?) LIMIT 0");
}

TEST(DescribeQueryTest, LongUnionStaysLinear) {
  std::string text = "SELECT a FROM t0";
  std::string expected = "SELECT a FROM t0";
  // Builds 20000 branches, over 500000 characters. A scan that went back to the start for each
  // UNION would make this test noticeably slow; no time limit is asserted, only the result.
  for (int i = 1; i < 20000; ++i) {
    text += " UNION SELECT a FROM t" + std::to_string(i);
    // Adds the condition for the branch before this UNION, with two blanks because the blank
    // before UNION is kept. The last branch has no UNION after it, so its condition is added after
    // the loop with a single blank.
    expected += "  WHERE 0=1 UNION SELECT a FROM t" + std::to_string(i);
  }
  expected += " WHERE 0=1";
  EXPECT_EQ(DescribeQueryText(text, MySql), expected);
}

}  // namespace

namespace {

class TranslateConvertTest : public ::testing::TestWithParam<TRewriteCase> {};

TEST_P(TranslateConvertTest, BecomesCastAndIsIdempotent) {
  const TRewriteCase& c = GetParam();
  std::string text = c.text;
  TranslateConvertFunctions(text, c.dialect);
  EXPECT_EQ(text, c.expected);
  // The first run leaves CAST where it converted something, and a CONVERT it declined must be
  // declined again for the same reason.
  TranslateConvertFunctions(text, c.dialect);
  EXPECT_EQ(text, c.expected) << "second run";
}

// The type name picks the CAST target: SQL_INTEGER gives SIGNED, SQL_VARCHAR gives CHAR and
// SQL_TYPE_TIMESTAMP gives DATETIME(6). Letter case is ignored and blanks around both arguments
// are dropped, so convert( a + 1 ,\tsql_varchar ) becomes CAST(a + 1 AS CHAR). The separating
// comma is the one outside nested calls and literals, which CONCAT(a, ',') puts to the test. A
// call stays as written when its type has no target, as with SQL_DECIMAL, when it is unclosed,
// when CONVERT is only the end of a longer name, or when the dialect is Oracle.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateConvertTest,
    ::testing::Values(
        TRewriteCase{"Integer", "SELECT {fn CONVERT('12', SQL_INTEGER)}", "SELECT {fn CAST('12' AS SIGNED)}"},
        TRewriteCase{"CaseAndBlanks", "SELECT {fn convert( a + 1 ,\tsql_varchar )} FROM t",
                     "SELECT {fn CAST(a + 1 AS CHAR)} FROM t"},
        TRewriteCase{"Timestamp", "UPDATE t SET c = {fn CONVERT(d, SQL_TYPE_TIMESTAMP)}",
                     "UPDATE t SET c = {fn CAST(d AS DATETIME(6))}"},
        TRewriteCase{"Nested", "SELECT {fn CONVERT({fn CONVERT(x, SQL_DOUBLE)}, SQL_CHAR)} FROM t",
                     "SELECT {fn CAST({fn CAST(x AS DOUBLE)} AS CHAR)} FROM t"},
        TRewriteCase{"CommaInsideArgument", "SELECT {fn CONVERT(CONCAT(a, ','), SQL_BINARY)} FROM t",
                     "SELECT {fn CAST(CONCAT(a, ',') AS BINARY)} FROM t"},
        TRewriteCase{"QuotedTextKept", "SELECT 'CONVERT(1, SQL_CHAR)', `CONVERT(1, SQL_CHAR)`",
                     "SELECT 'CONVERT(1, SQL_CHAR)', `CONVERT(1, SQL_CHAR)`"},
        TRewriteCase{"MySqlFormsKept", "SELECT CONVERT(x, SIGNED), CONVERT(x USING utf8mb4), MYCONVERT(x, SQL_CHAR)",
                     "SELECT CONVERT(x, SIGNED), CONVERT(x USING utf8mb4), MYCONVERT(x, SQL_CHAR)"},
        TRewriteCase{"ConversionNotOffered", "SELECT {fn CONVERT(x, SQL_DECIMAL)}", "SELECT {fn CONVERT(x, SQL_DECIMAL)}"},
        TRewriteCase{"Unclosed", "SELECT {fn CONVERT(x, SQL_CHAR", "SELECT {fn CONVERT(x, SQL_CHAR"},
        TRewriteCase{"OtherBackEndsKept", "SELECT {fn CONVERT(x, SQL_CHAR)} FROM t",
                     "SELECT {fn CONVERT(x, SQL_CHAR)} FROM t", Oracle}),
    [](const ::testing::TestParamInfo<TRewriteCase>& info) { return std::string(info.param.name); });

}  // namespace

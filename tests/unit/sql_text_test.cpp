/*
 * Checks how SQL text is cut into tokens, searched, classified and quoted, with tables of cases
 * run through GoogleTest's parameterized suites. The dialect passed along decides what a
 * backslash, a hash sign or two dashes mean, so the same text often appears under several dialects
 * with different results. Positions are 1-based, and 0 means not found. The quoting tests close
 * the circle: random values are quoted, read back by a small model of the server's literal reader,
 * and scanned again by the token search.
 */
#include "sqltext/sql_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "server/connection_dialect.h"

namespace {

using namespace std::string_literals;

// The second argument tells whether the server runs with NO_BACKSLASH_ESCAPES. True makes a
// backslash an ordinary character, even on MySQL.
const TSqlDialect MySql = SqlDialectFor(beMySQL, false);
const TSqlDialect MySqlNoEscapes = SqlDialectFor(beMySQL, true);
const TSqlDialect Oracle = SqlDialectFor(beOracle, false);

// Collects pieces by calling one of the two scanners until it returns an empty piece. The scanner
// moves position forward itself, so the same variable must be passed to every call.
std::vector<std::string> Pieces(const std::string& text, const TSqlDialect& dialect,
                                bool expressions) {
  std::vector<std::string> out;
  std::size_t position = 1;
  std::string piece;
  // The limit ends the loop if a scanner stops advancing. The test then fails on the comparison
  // instead of hanging.
  for (int guard = 0; guard < 100; ++guard) {
    if (expressions) {
      NextSqlExpression(text, position, piece, dialect);
    } else {
      NextSqlToken(text, position, piece, dialect);
    }
    if (piece.empty()) break;
    out.push_back(piece);
  }
  return out;
}

// name becomes part of the test name, so it must be unique within its suite and consist of
// letters, digits or underscores. expressions selects the scanner.
struct TPiecesCase {
  const char* name;
  std::string text;
  TSqlDialect dialect;
  bool expressions;
  std::vector<std::string> pieces;
};

class SqlPieces : public ::testing::TestWithParam<TPiecesCase> {};

TEST_P(SqlPieces, SplitsText) {
  const TPiecesCase& c = GetParam();
  EXPECT_EQ(Pieces(c.text, c.dialect, c.expressions), c.pieces);
}

// Blanks, commas, parentheses and equals signs separate tokens and are dropped; quotes stay on. In
// 'a\' , b the backslash escapes the second quote on MySQL, so the literal runs to the end and,
// losing its backslash, is one token. On Oracle it closes after the backslash and b is a second
// token. An unclosed literal gives the rest of the text. Two dashes start a MySQL comment only
// before a blank, so 5--3 is one token there but just 5 on Oracle.
INSTANTIATE_TEST_SUITE_P(
    Tokens, SqlPieces,
    ::testing::Values(
        TPiecesCase{"Equals", "a=b", MySql, false, {"a", "b"}},
        TPiecesCase{"Call", "f(x,y)", MySql, false, {"f", "x", "y"}},
        TPiecesCase{"LiteralWithBlank", "'a b' c", MySql, false, {"'a b'", "c"}},
        TPiecesCase{"EscapedQuoteLosesBackslash", "'it\\'s' x", MySql, false, {"'it's'", "x"}},
        TPiecesCase{"DoubledQuote", "'it''s' x", Oracle, false, {"'it''s'", "x"}},
        TPiecesCase{"DottedQuotedNames", "\"db\".\"t\" x", Oracle, false, {"\"db\".\"t\"", "x"}},
        // A backslash escapes only in MySQL strings with escapes on.
        TPiecesCase{"BackslashOnMySql", "'a\\' , b", MySql, false, {"'a' , b"}},
        TPiecesCase{"BackslashOnOracle", "'a\\' , b", Oracle, false, {"'a\\'", "b"}},
        TPiecesCase{"BackslashWithoutEscapes", "'a\\' , b", MySqlNoEscapes, false, {"'a\\'", "b"}},
        TPiecesCase{"BackslashInBackquotes", "`a\\` b", MySql, false, {"`a\\`", "b"}},
        TPiecesCase{"TabSeparates", "a\tb", MySql, false, {"a", "b"}},
        TPiecesCase{"LineComment", "a -- x ?\n b", MySql, false, {"a", "b"}},
        TPiecesCase{"BlockComment", "a/* ? 'x */b", MySql, false, {"a", "b"}},
        TPiecesCase{"HashCommentOnMySql", "a # ?\nb", MySql, false, {"a", "b"}},
        TPiecesCase{"HashInOracleName", "emp#no x", Oracle, false, {"emp#no", "x"}},
        TPiecesCase{"MySqlDashesNeedBlank", "5--3 x", MySql, false, {"5--3", "x"}},
        TPiecesCase{"OracleDashesAlwaysComment", "5--3 x", Oracle, false, {"5"}},
        TPiecesCase{"OnlySeparators", " ,( )\r\n", MySql, false, {}},
        TPiecesCase{"Unterminated", "a 'b c", MySql, false, {"a", "'b c"}},
        TPiecesCase{"BackslashAtEnd", "a 'b\\", MySql, false, {"a", "'b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Here a bracketed part belongs to its expression: "f(x, y) = z" gives "f(x, y)" and "z", where
// the token scanner would also split the arguments. Closing parentheses inside literals or
// comments do not count, and comments within brackets are kept in the piece. Without a closer the
// piece runs to the end.
INSTANTIATE_TEST_SUITE_P(
    Expressions, SqlPieces,
    ::testing::Values(
        TPiecesCase{"List", "t1 , t2", MySql, true, {"t1", "t2"}},
        TPiecesCase{"SquareBrackets", "[a b].c x", MySql, true, {"[a b].c", "x"}},
        TPiecesCase{"Nested", "(a (b) c) d", MySql, true, {"(a (b) c)", "d"}},
        TPiecesCase{"CloserInLiteral", "(a ')' b) c", MySql, true, {"(a ')' b)", "c"}},
        TPiecesCase{"CloserInComment", "(a -- )\n b) c", MySql, true, {"(a -- )\n b)", "c"}},
        TPiecesCase{"CallIsOne", "f(x, y) = z", MySql, true, {"f(x, y)", "z"}},
        TPiecesCase{"Unclosed", "(a b", MySql, true, {"(a b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlTokenPosition, StandsOnTheSeparatorAfterTheToken) {
  const std::string text = "ab cd";
  std::size_t position = 1;
  std::string token;
  NextSqlToken(text, position, token, MySql);
  EXPECT_EQ(token, "ab");
  // "ab" fills positions 1 and 2, so 3 is the blank after it, not the start of the next token.
  EXPECT_EQ(position, 3u);
  NextSqlToken(text, position, token, MySql);
  EXPECT_EQ(token, "cd");
  // The text has 5 characters; 6 is one past the end.
  EXPECT_EQ(position, 6u);
  NextSqlToken(text, position, token, MySql);
  EXPECT_EQ(token, "");
  // A call at the end returns an empty token and does not move, so calling again does no harm.
  EXPECT_EQ(position, 6u);
}

// Both start and found count from 1. A found of 0 stands for no match.
struct TFindCase {
  const char* name;
  std::string token;
  std::string text;
  std::size_t start;
  TSqlDialect dialect;
  std::size_t found;
};

class FindSqlTokenTest : public ::testing::TestWithParam<TFindCase> {};

TEST_P(FindSqlTokenTest, FindsStandAloneToken) {
  const TFindCase& c = GetParam();
  EXPECT_EQ(FindSqlToken(c.token, c.text, c.start, c.dialect), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindSqlTokenTest,
    ::testing::Values(
        TFindCase{"MarkerNotInLiteral", "?", "x = ? AND y='?'", 1, MySql, 5},
        TFindCase{"GluedMarkers", "?", "x = ??", 1, MySql, 0},
        TFindCase{"AfterStart", "?", "a=? AND b=?", 5, MySql, 11},
        TFindCase{"NotInComments", "?", "a /* ? */ -- ?\n# ?\n= ?", 1, MySql, 22},
        TFindCase{"HashIsNoCommentOnOracle", "?", "a #\n?", 1, Oracle, 5},
        // 'a\' is closed on Oracle, not on MySQL.
        TFindCase{"OracleLiteralEnds", "?", "x = 'a\\' AND y = ?", 1, Oracle, 18},
        TFindCase{"MySqlLiteralGoesOn", "?", "x = 'a\\' AND y = ?", 1, MySql, 0},
        TFindCase{"Keyword", "FROM", "SELECT A FROM T", 1, MySql, 10},
        TFindCase{"ExactCase", "FROM", "SELECT a from t", 1, MySql, 0},
        TFindCase{"EmptyText", "?", "", 1, MySql, 0},
        TFindCase{"EmptyToken", "", "a b", 1, MySql, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindSqlTokenTest, CountsMarkersInLinearTime) {
  std::string text = "INSERT INTO t VALUES (";
  // Each round adds one real marker and one inside a literal, which must not count. With the last
  // one appended below that makes 200000 + 1.
  for (int i = 0; i < 200000; ++i) text += "?,'?',";
  text += "?)";
  std::size_t count = 0;
  // The search resumes just behind the last hit, outside any literal. The text has about 1.2
  // million characters, so going back to the start for each marker would be far too slow.
  for (std::size_t p = FindSqlToken("?", text, 1, MySql); p > 0;
       p = FindSqlToken("?", text, p + 1, MySql)) {
    ++count;
  }
  EXPECT_EQ(count, 200001u);
}

struct TClassifyCase {
  std::string text;
  TStatementKind kind;
};

class ClassifyStatementTest : public ::testing::TestWithParam<TClassifyCase> {};

TEST_P(ClassifyStatementTest, ByLeadingVerb) {
  EXPECT_EQ(ClassifyStatement(GetParam().text), GetParam().kind) << GetParam().text;
}

// Leading blanks, comments and an opening parenthesis are skipped, and case is ignored. Verbs
// match as prefixes: "doit" counts as do, "settings" as set and "checksum" as check. WITH is
// different: it must be a whole word, so "without" is skOther, and the kind comes from the
// statement after the common table expressions, such as UPDATE. A rollback needs "to savepoint",
// with or without "work", to be the savepoint kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyStatementTest,
    ::testing::Values(TClassifyCase{"  SELECT 1", skSelect},
                      TClassifyCase{"\r\n\tinsert into t values (1)", skInsert},
                      TClassifyCase{"Rollback Work To Savepoint s1", skRollbackToSavepoint},
                      TClassifyCase{"rollback to savepoint s1", skRollbackToSavepoint},
                      TClassifyCase{"rollback work", skRollback},
                      TClassifyCase{"checksum table t", skCheck},
                      TClassifyCase{"doit", skDo},
                      TClassifyCase{"settings", skSet},
                      TClassifyCase{"DROP TABLE t", skDrop},
                      TClassifyCase{"rename table a to b", skRename},
                      TClassifyCase{"stop slave", skStop},
                      TClassifyCase{"(SELECT 1)", skSelect},
                      TClassifyCase{"/* x */ SELECT 1", skSelect},
                      TClassifyCase{"-- x\nCREATE TABLE t (a INT)", skCreate},
                      TClassifyCase{"# x\n /* y */ ALTER TABLE t ADD b INT", skAlter},
                      TClassifyCase{"WITH c AS (SELECT 1 AS n) SELECT * FROM c", skSelect},
                      TClassifyCase{"with recursive c(n) as (select 1 union select n+1 from c) select n from c",
                                    skSelect},
                      TClassifyCase{"WITH c AS (SELECT 1 AS n) UPDATE t, c SET t.a = c.n", skUpdate},
                      TClassifyCase{"without", skOther},
                      TClassifyCase{"", skOther},
                      TClassifyCase{"SELEC", skOther}));

TEST(ClassifyStatementTest, VerbTableKeepsItsOrderAndNumbers) {
  EXPECT_EQ(StatementVerbs[0].verb, "select");
  EXPECT_EQ(StatementVerbs[40].verb, "stop");
  // Index and kind number differ here: entry 40 has kind 39. Neither can stand in for the other,
  // and inserting a verb would move the entries after it.
  EXPECT_EQ(StatementVerbs[40].kind, 39);
  EXPECT_TRUE(IsStatementKind(" select x", skSelect));
  EXPECT_FALSE(IsStatementKind("update t", skSelect));
}

// An empty table means that no table could be taken from the text.
struct TFromCase {
  const char* name;
  std::string text;
  TSqlDialect dialect;
  std::string table;
};

class GetFromTableTest : public ::testing::TestWithParam<TFromCase> {};

TEST_P(GetFromTableTest, TakesFirstExpressionAfterFreeStandingFrom) {
  EXPECT_EQ(GetFromTable(GetParam().text, GetParam().dialect), GetParam().table);
}

// FROM counts only as a word of its own at the outer level. In "SELECT EXTRACT(YEAR FROM born)
// FROM customers" the first one lies in parentheses and is passed over; the same holds inside {fn
// ...}, literals and comments. "x.from" and "FROM(" do not count either. The name is returned as
// written, with its quotes and upper or lower case, and a subquery comes back whole with its
// parentheses.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFromTableTest,
    ::testing::Values(
        TFromCase{"FirstOfList", "SELECT a FROM db.t1, t2 WHERE x=1", MySql, "db.t1"},
        TFromCase{"WordStartingWithFrom", "SELECT fromage FROM t", MySql, "t"},
        TFromCase{"WordEndingWithFrom", "SELECT afrom FROM t", MySql, "t"},
        TFromCase{"QualifiedFromColumn", "SELECT x.from, a FROM t", MySql, "t"},
        TFromCase{"FromBeforeParenthesis", "SELECT a FROM(SELECT 1) x FROM t", MySql, "t"},
        TFromCase{"TabAfterFrom", "SELECT a FROM\tt", MySql, "t"},
        TFromCase{"LowerCaseAndTrimmed", "  select a from Orders  \r\n", MySql, "Orders"},
        TFromCase{"FromInLiteral", "SELECT 'a FROM b' FROM t", MySql, "t"},
        TFromCase{"FromInEscapedLiteral", "SELECT 'x\\' FROM b' FROM t", MySql, "t"},
        TFromCase{"FromInComment", "SELECT a -- FROM c\n FROM t", MySql, "t"},
        TFromCase{"BackquotedName", "SELECT a FROM `my t` x", MySql, "`my t`"},
        TFromCase{"NestedSubquery", "SELECT a FROM (SELECT b FROM (u)) x", MySql,
                  "(SELECT b FROM (u))"},
        TFromCase{"FromInsideFunction", "SELECT EXTRACT(YEAR FROM born) FROM customers", MySql, "customers"},
        TFromCase{"FromInsideSubstring", "SELECT SUBSTRING(name FROM 1 FOR 2) FROM c", MySql, "c"},
        TFromCase{"FromInsideTrim", "SELECT TRIM(BOTH 'x' FROM name) FROM c", MySql, "c"},
        TFromCase{"FromInsideEscape", "SELECT {fn EXTRACT(YEAR FROM born)} FROM c", MySql, "c"},
        TFromCase{"FromOfSubqueryInSelectList", "SELECT (SELECT COUNT(*) FROM t2) FROM t1", MySql, "t1"},
        TFromCase{"NotSelect", "INSERT INTO t SELECT * FROM u", MySql, ""},
        TFromCase{"FromAtEnd", "SELECT * FROM", MySql, ""},
        TFromCase{"OnlyCommentAfterFrom", "SELECT * FROM -- t", MySql, ""},
        TFromCase{"NoFrom", "SELECT 1", MySql, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct TKnownCase {
  const char* name;
  TBackEnd backend;
  std::string database;
  std::string loginuser;
  std::string table;
  std::optional<std::pair<std::string, std::string>> lookedUp;  // none: answered without lookup
};

class IsKnownTableTest : public ::testing::TestWithParam<TKnownCase> {};

TEST_P(IsKnownTableTest, LooksUpStrippedNames) {
  const TKnownCase& c = GetParam();
  tDRVDBC dbc;
  dbc.backend = c.backend;
  dbc.database = c.database;
  dbc.loginuser = c.loginuser;
  std::optional<std::pair<std::string, std::string>> seen;
  // Each case runs with both answers, to show that the result follows the lookup when there is one
  // and is true when there is none.
  for (bool known : {true, false}) {
    // Without the reset, the second round would pass on the names seen in the first even if no
    // lookup took place.
    seen.reset();
    const bool result = IsKnownTable(dbc, c.table, [&](std::string_view db, std::string_view t) {
      // The names are copied into strings because the views need not stay valid after the callback
      // returns.
      seen.emplace(std::string(db), std::string(t));
      return known;
    });
    EXPECT_EQ(seen, c.lookedUp);
    EXPECT_EQ(result, c.lookedUp ? known : true);
  }
}

// An unqualified name is looked up in the current database, or under the login user on Oracle when
// the database is empty. On DB2 it is not looked up at all. A point inside quotes does not split:
// `my.db`.t gives my.db and t. Lists, subqueries, escapes, DUAL and an empty name count as known
// without asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsKnownTableTest,
    ::testing::Values(
        TKnownCase{"Qualified", beMySQL, "shop", "", "db1.`T1`", {{"db1", "T1"}}},
        TKnownCase{"CurrentCatalog", beMySQL, "shop", "", "orders", {{"shop", "orders"}}},
        TKnownCase{"MaxDbCatalog", beMaxDB, "DBA", "", "\"T\"", {{"DBA", "T"}}},
        TKnownCase{"OracleLoginUser", beOracle, "", "SCOTT", "emp", {{"SCOTT", "emp"}}},
        TKnownCase{"OracleCatalog", beOracle, "HR", "SCOTT", "emp", {{"HR", "emp"}}},
        TKnownCase{"PointInsideQuotes", beMySQL, "shop", "", "`my.db`.t", {{"my.db", "t"}}},
        TKnownCase{"Db2Unqualified", beDB2, "S", "U", "emp", std::nullopt},
        TKnownCase{"Db2Qualified", beDB2, "S", "U", "S2.emp", {{"S2", "emp"}}},
        TKnownCase{"List", beMySQL, "shop", "", "a,b", std::nullopt},
        TKnownCase{"Subquery", beMySQL, "shop", "", "(SELECT 1)", std::nullopt},
        TKnownCase{"Escape", beMySQL, "shop", "", "{oj", std::nullopt},
        TKnownCase{"Dual", beMySQL, "shop", "", "DUAL", std::nullopt},
        TKnownCase{"Empty", beMySQL, "shop", "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripIdentifierQuotesTest, RemovesMatchingOrLoneQuotes) {
  // A quote at one end alone is removed as well. In `t' the two ends differ, so just the first
  // goes and t' remains. A single quote character is both first and last and must be removed once,
  // leaving nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"`t`", "t"}, {"`t", "t"}, {"t`", "t"}, {"`t'", "t'"}, {"\"a b\"", "a b"},
      {"`", ""},    {"", ""},    {"t", "t"},
  };
  // The same string is reused for all cases, so each call has to replace what the one before left
  // in it.
  std::string result;
  for (const auto& [name, expected] : cases) {
    StripIdentifierQuotes(name, result);
    EXPECT_EQ(result, expected) << name;
  }
}

struct TLiteralCase {
  std::string text;
  bool noBackslashEscapes;
  std::string literal;
};

class QuoteBackslashLiteralTest : public ::testing::TestWithParam<TLiteralCase> {};

TEST_P(QuoteBackslashLiteralTest, Writes) {
  // Starting with other text shows that the result replaces the content and is not appended to it.
  std::string literal = "junk";
  QuoteBackslashLiteral(GetParam().text, literal, GetParam().noBackslashEscapes);
  EXPECT_EQ(literal, GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteBackslashLiteralTest,
    ::testing::Values(TLiteralCase{"a'\\", false, "'a''\\\\'"},
                      TLiteralCase{"a'\\", true, "'a''\\'"},
                      TLiteralCase{"a\0b"s, false, "'a\\0b'"},
                      TLiteralCase{"a\0b"s, true, "'a\0b'"s},
                      TLiteralCase{"\"\n", false, "'\"\n'"},
                      TLiteralCase{"", false, "''"},
                      // A possible lead byte never stands before an escape's backslash.
                      TLiteralCase{"\xBF\\", false, "'\xBF' '\\\\'"},
                      TLiteralCase{"\xBF\0"s, false, "'\xBF' '\\0'"},
                      TLiteralCase{"\xBF'", false, "'\xBF'''"},
                      TLiteralCase{"\xBF\\", true, "'\xBF\\'"}));

// How a MySQL server reads a string literal at the start of sql (adjacent literals separated by
// blanks are one value). multibyte: a byte of 0x81..0xFE followed by 0x40..0xFE is one character
// (GBK, Big5, SJIS); otherwise every byte stands alone. Returns the value and where reading
// stopped, or nullopt when the literal does not close.
std::optional<std::pair<std::string, std::size_t>> ServerReadsLiteral(const std::string& sql,
                                                                     bool backslashes,
                                                                     bool multibyte) {
  std::string value;
  std::size_t i = 0;
  if (sql.empty() || sql[0] != '\'') return std::nullopt;
  for (;;) {
    // At the top of this loop i stands on an opening quote. It runs once per adjacent literal, and
    // value grows across all of them.
    ++i;  // opening quote
    for (;;) {
      if (i >= sql.size()) return std::nullopt;
      const auto c = static_cast<unsigned char>(sql[i]);
      // The pair is tested before backslash and quote, so a second byte of 0x5C is part of the
      // character and escapes nothing. This is the reading that the split after a lead byte has to
      // withstand.
      if (multibyte && c >= 0x81 && c <= 0xFE && i + 1 < sql.size() &&
          static_cast<unsigned char>(sql[i + 1]) >= 0x40 &&
          static_cast<unsigned char>(sql[i + 1]) <= 0xFE) {
        value.append(sql, i, 2);
        i += 2;
      } else if (backslashes && c == '\\') {
        if (i + 1 >= sql.size()) return std::nullopt;
        const char e = sql[i + 1];
        value.push_back(e == '0' ? '\0' : e);
        i += 2;
      } else if (c == '\'') {
        // Two quotes in a row are one quote in the value. A single one ends the literal, and i
        // then stands just behind it.
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          value.push_back('\'');
          i += 2;
        } else {
          ++i;
          break;
        }
      } else {
        value.push_back(sql[i]);
        ++i;
      }
    }
    std::size_t j = i;
    while (j < sql.size() && sql[j] == ' ') ++j;
    // At least one blank is needed between two literals; quotes that touch were already read as a
    // doubled quote above.
    if (j < sql.size() && sql[j] == '\'' && j > i) {
      i = j;
      continue;
    }
    // i is returned, not j, so blanks after the last literal are not counted as part of it.
    return std::make_pair(value, i);
  }
}

TEST(QuoteBackslashLiteralTest, HostileBytesNeverLeaveTheLiteral) {
  // The bytes are those that matter to the quoting: quotes, NUL, lead bytes and the backslash,
  // which is in twice (also as \x5C) and so comes up more often. The s suffix keeps the NUL from
  // ending the string.
  const std::string alphabet = "\\'\"\0a\xBF\x81\xFE\x5C\n%"s;
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string literal;
  for (int round = 0; round < 20000; ++round) {
    std::string value;
    // Lengths run from 0 to 9, so the empty value is covered too.
    const std::size_t length = random() % 10;
    for (std::size_t k = 0; k < length; ++k) value.push_back(alphabet[random() % alphabet.size()]);
    for (bool noEscapes : {false, true}) {
      QuoteBackslashLiteral(value, literal, noEscapes);
      // The added text shows whether reading stops at the right place. If a byte of the value
      // ended the literal early or kept it open, the stop position would differ or no closing
      // quote would be found.
      const std::string sql = literal + " ,1";
      // The quoting does not know the connection's character set, so the same literal must give
      // the same value under both readings.
      for (bool multibyte : {false, true}) {
        const auto read = ServerReadsLiteral(sql, !noEscapes, multibyte);
        // ASSERT leaves the test here, because the lines below use the result.
        ASSERT_TRUE(read.has_value()) << "literal " << literal;
        EXPECT_EQ(read->first, value) << "literal " << literal << " multibyte " << multibyte;
        EXPECT_EQ(read->second, literal.size()) << "literal " << literal;
      }
      // The driver's own scan sees the literal as one token, so the marker after it is found.
      const std::string marked = literal + " = ?";
      // " = ?" puts the marker 4 characters behind the literal: for '' with size 2 it is found at
      // position 6.
      EXPECT_EQ(FindSqlToken("?", marked, 1, SqlDialectFor(beMySQL, noEscapes)),
                literal.size() + 4)
          << "literal " << literal;
    }
  }
}

TEST(QuoteDoubledLiteralTest, DoublesSingleQuotesOnly) {
  // A backslash is an ordinary character here: a\'b becomes 'a\''b', with the quote doubled and
  // the backslash left single. A NUL byte is copied unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"a'", "'a'''"}, {"a\\'b", "'a\\''b'"}, {"", "''"}, {"x\0y"s, "'x\0y'"s}};
  std::string literal;
  for (const auto& [text, expected] : cases) {
    QuoteDoubledLiteral(text, literal);
    EXPECT_EQ(literal, expected);
  }
}

TEST(SqlDialectTest, BackslashEscapesOnlyOnMySqlWithoutTheMode) {
  EXPECT_TRUE(SqlDialectFor(beMySQL, false).backslashescapes);
  EXPECT_FALSE(SqlDialectFor(beMySQL, true).backslashescapes);
  EXPECT_FALSE(SqlDialectFor(beOracle, false).backslashescapes);
  EXPECT_FALSE(SqlDialectFor(beDB2, false).backslashescapes);
  // The mode is one item of a comma-separated list and is matched without regard to case. It must
  // match a whole item, so NO_BACKSLASH_ESCAPESX is something else.
  EXPECT_TRUE(SqlModeHasNoBackslashEscapes("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES"));
  EXPECT_TRUE(SqlModeHasNoBackslashEscapes("no_backslash_escapes"));
  EXPECT_FALSE(SqlModeHasNoBackslashEscapes("NO_BACKSLASH_ESCAPESX,ANSI"));
  EXPECT_FALSE(SqlModeHasNoBackslashEscapes(""));
  tDRVDBC dbc;  // no sql_mode reported: escapes stay on
  EXPECT_TRUE(SqlDialectOf(dbc).backslashescapes);
}

}  // namespace

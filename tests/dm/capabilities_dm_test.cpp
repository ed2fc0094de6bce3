// Every capability the driver advertises, tried through unixODBC's Driver Manager on the local
// stack: each SQLGetInfo bit that SQL can exercise, each function SQLGetFunctions reports and each
// attribute value the driver accepts. A claim that the behaviour does not bear out fails.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_connection.h"
#include "stack_env.h"

namespace {

// Compares what the driver claims about itself with what it does on a real database. A test asks
// for a claim, as an information bitmask, a function bitmap or an attribute, then runs SQL or
// calls that depend on it and checks the outcome. The helpers share the inherited statement
// handle: Run closes the previous cursor and renames the test objects, RunAll drives whole scripts
// through it, and FirstValue fetches one answer. Tests that need rows call MakeTables first, which
// also arranges for the tables to be dropped at teardown. Bound columns and parameters survive
// Run, so a test that binds its local variables has to undo that before they go out of scope.
class Capabilities : public StackConnectionTest {
 protected:
  void TearDown() override {
    // Dropping needs the live statement handle, so it comes before the base class's teardown. The
    // result is ignored here, as the test's verdict does not depend on it.
    if (stmt && madeTables) RunAll("DROP TABLE IF EXISTS zv_cap_b;;DROP TABLE IF EXISTS zv_cap_a");
    StackConnectionTest::TearDown();
  }

  // The process's own names: test programs run side by side on one database, so every object
  // "zv_cap_..." of a statement gets the process number.
  std::string Own(std::string sql) {
    // With process number 42, "zv_cap_a" becomes "zv_cap42_a". The user variable "@zv_cap" has no
    // underscore after it and stays as written.
    const std::string prefix = "zv_cap_";
    const std::string mine = "zv_cap" + std::to_string(getpid()) + "_";
    // The search goes on behind the inserted name, so a replacement is not scanned again.
    for (std::size_t at = 0; (at = sql.find(prefix, at)) != std::string::npos; at += mine.size())
      sql.replace(at, prefix.size(), mine);
    return sql;
  }
  // Set by MakeTables and read by TearDown, so tests without tables skip the drop.
  bool madeTables = false;
  // Executes one statement on the shared handle. The text is taken by value because it is
  // rewritten by Own and SQLExecDirect wants a non-const pointer.
  SQLRETURN Run(std::string sql) {
    // A cursor left open by the previous statement would make the execution fail. SQL_CLOSE is
    // harmless without a cursor and leaves column and parameter bindings in place, which callers
    // that bind before calling Run or FirstValue rely on.
    SQLFreeStmt(stmt, SQL_CLOSE);
    sql = Own(sql);
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // Takes the handle as an argument so that a second statement can be prepared beside the shared
  // one. Unlike Run it closes nothing: a caller with a cursor open on the handle closes it first.
  SQLRETURN Prepare(SQLHSTMT h, std::string sql) {
    sql = Own(sql);
    return SQLPrepare(h, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // Runs statements separated by ";;"; the first failure is returned with its message.
  std::optional<std::string> RunAll(const std::string& script) {
    // For "A;;B" the pieces are [0,1) and [3,4); after the last one from becomes 6, past the size
    // of 4, and the loop ends. A script must not end in ";;", since that would run one more, empty
    // statement.
    std::size_t from = 0;
    while (from <= script.size()) {
      std::size_t end = script.find(";;", from);
      if (end == std::string::npos) end = script.size();
      std::string sql = script.substr(from, end - from);
      SQLRETURN rc = Run(sql);
      // SQL_NO_DATA is accepted because ODBC 3 returns it for an UPDATE or DELETE that affects no
      // row.
      if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        Diag d = FirstDiag(SQL_HANDLE_STMT, stmt);
        // The message shows the statement as the script wrote it; Run renamed its own copy.
        return sql + ": " + d.state + " " + d.message;
      }
      // A result is read to its end, so a failure while fetching shows too.
      SQLSMALLINT columns = 0;
      // Zero columns means the statement gave no result set, and fetching from it would be an
      // error.
      SQLNumResultCols(stmt, &columns);
      if (columns > 0) {
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        }
        // The loop also stops on an error, so the end of the rows has to be told apart from a
        // failed fetch.
        if (rc != SQL_NO_DATA) return sql + ": fetch " + FirstDiag(SQL_HANDLE_STMT, stmt).state;
      }
      // Steps over the two separator characters.
      from = end + 2;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return std::nullopt;
  }
  // For InfoTypes that answer with 32 bits. If the call fails the test is marked as failed and the
  // result is 0, which the callers read as nothing claimed.
  SQLUINTEGER InfoMask(SQLUSMALLINT type) {
    SQLUINTEGER value = 0;
    EXPECT_EQ(SQLGetInfo(dbc, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
    return value;
  }
  // For InfoTypes that answer with 16 bits. The width has to match the InfoType: SQLGetInfo does
  // not use the buffer length for integer answers.
  SQLUSMALLINT InfoSmall(SQLUSMALLINT type) {
    SQLUSMALLINT value = 0;
    EXPECT_EQ(SQLGetInfo(dbc, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
    return value;
  }
  // For InfoTypes that answer with text; 255 characters and the NUL fit.
  std::string InfoText(SQLUSMALLINT type) {
    char text[256] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc, type, text, sizeof text, &length), SQL_SUCCESS) << type;
    return text;
  }
  // Runs a query and returns the first column of its first row as text. Failures come back as text
  // too ("error 42000", "no row"), so a comparison in a test shows what went wrong. Parameters
  // bound beforehand are used, because Run keeps them.
  std::string FirstValue(const std::string& sql) {
    if (!SQL_SUCCEEDED(Run(sql))) return "error " + FirstDiag(SQL_HANDLE_STMT, stmt).state;
    if (!SQL_SUCCEEDED(SQLFetch(stmt))) return "no row";
    char value[128] = {0};
    SQLLEN length = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // SQL NULL leaves no text in the buffer, so it is given a readable form of its own.
    return length == SQL_NULL_DATA ? "NULL" : value;
  }
  void MakeTables() {
    // Set before the script runs, so that tables from a script that stopped halfway are dropped as
    // well.
    madeTables = true;
    // The drops at the front remove leftovers of an earlier run with the same process number. The
    // rows are chosen for the tests: ids 1 to 3 have distinct names, row 3 has a NULL date, and
    // the second table refers to ids 1 and 2.
    ASSERT_EQ(RunAll("DROP TABLE IF EXISTS zv_cap_b;;DROP TABLE IF EXISTS zv_cap_a;;"
                     "CREATE TABLE zv_cap_a (id INT PRIMARY KEY, name VARCHAR(20) DEFAULT 'n', d DATE);;"
                     "CREATE TABLE zv_cap_b (id INT PRIMARY KEY, a_id INT);;"
                     "INSERT INTO zv_cap_a VALUES (1,'one','2024-01-02'),(2,'two','2024-02-03'),(3,'three',NULL);;"
                     "INSERT INTO zv_cap_b VALUES (10,1),(11,2)"),
              std::nullopt);
  }

};

// One bit of a bitmask InfoType and statements that use what the bit claims.
struct FeatureCase {
  // The bitmask InfoType to ask for; one that answers with 32 bits, as it is read through
  // InfoMask.
  SQLUSMALLINT info;
  SQLUINTEGER bit;
  // One or more statements separated by ";;" as RunAll takes them. Use "zv_cap_" names for objects
  // and "zelvarin_demo." for a catalog prefix, since both are replaced before the script runs.
  const char* script;
};

// Functions that read FROM inside their parentheses are tried outside a SELECT, whose FROM table
// the driver looks for on its own.
const FeatureCase FeatureCases[] = {
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT, "SELECT {fn CONCAT('a','b')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_INSERT, "SELECT {fn INSERT('abc',2,1,'x')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LEFT, "SELECT {fn LEFT('abc',1)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LTRIM, "SELECT {fn LTRIM(' a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LENGTH, "SELECT {fn LENGTH('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE, "SELECT {fn LOCATE('b','abc')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LCASE, "SELECT {fn LCASE('A')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_REPEAT, "SELECT {fn REPEAT('a',3)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_REPLACE, "SELECT {fn REPLACE('abc','b','x')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_RIGHT, "SELECT {fn RIGHT('abc',1)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_RTRIM, "SELECT {fn RTRIM('a ')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SUBSTRING, "SELECT {fn SUBSTRING('abc',2,1)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE, "SELECT {fn UCASE('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_ASCII, "SELECT {fn ASCII('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CHAR, "SELECT {fn CHAR(65)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_DIFFERENCE, "SELECT {fn DIFFERENCE('a','b')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE_2, "SELECT {fn LOCATE('b','abc',1)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SOUNDEX, "SELECT {fn SOUNDEX('abc')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SPACE, "SELECT {fn SPACE(2)}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_BIT_LENGTH, "SELECT {fn BIT_LENGTH('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CHAR_LENGTH, "SELECT {fn CHAR_LENGTH('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CHARACTER_LENGTH, "SELECT {fn CHARACTER_LENGTH('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_OCTET_LENGTH, "SELECT {fn OCTET_LENGTH('a')}"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_POSITION, "SELECT {fn POSITION('b' IN 'abc')}"},

    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ABS, "SELECT {fn ABS(-1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ACOS, "SELECT {fn ACOS(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ASIN, "SELECT {fn ASIN(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN, "SELECT {fn ATAN(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN2, "SELECT {fn ATAN2(1,1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_CEILING, "SELECT {fn CEILING(1.5)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COS, "SELECT {fn COS(0)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COT, "SELECT {fn COT(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_EXP, "SELECT {fn EXP(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_FLOOR, "SELECT {fn FLOOR(1.5)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG, "SELECT {fn LOG(2)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_MOD, "SELECT {fn MOD(5,2)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIGN, "SELECT {fn SIGN(-2)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIN, "SELECT {fn SIN(0)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SQRT, "SELECT {fn SQRT(4)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TAN, "SELECT {fn TAN(0)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_PI, "SELECT {fn PI()}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RAND, "SELECT {fn RAND(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_DEGREES, "SELECT {fn DEGREES(1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG10, "SELECT {fn LOG10(10)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_POWER, "SELECT {fn POWER(2,3)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RADIANS, "SELECT {fn RADIANS(90)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND, "SELECT {fn ROUND(1.55,1)}"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TRUNCATE, "SELECT {fn TRUNCATE(1.55,1)}"},

    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_NOW, "SELECT {fn NOW()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE, "SELECT {fn CURDATE()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFMONTH, "SELECT {fn DAYOFMONTH({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFWEEK, "SELECT {fn DAYOFWEEK({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFYEAR, "SELECT {fn DAYOFYEAR({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MONTH, "SELECT {fn MONTH({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_QUARTER, "SELECT {fn QUARTER({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_WEEK, "SELECT {fn WEEK({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_YEAR, "SELECT {fn YEAR({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURTIME, "SELECT {fn CURTIME()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_HOUR, "SELECT {fn HOUR({t '10:11:12'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MINUTE, "SELECT {fn MINUTE({t '10:11:12'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_SECOND, "SELECT {fn SECOND({t '10:11:12'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_TIMESTAMPADD,
     "SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2024-01-02 00:00:00'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_TIMESTAMPDIFF,
     "SELECT {fn TIMESTAMPDIFF(SQL_TSI_DAY, {d '2024-01-01'}, {d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYNAME, "SELECT {fn DAYNAME({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MONTHNAME, "SELECT {fn MONTHNAME({d '2024-01-02'})}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURRENT_DATE, "SELECT {fn CURRENT_DATE()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURRENT_TIME, "SELECT {fn CURRENT_TIME()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURRENT_TIMESTAMP, "SELECT {fn CURRENT_TIMESTAMP()}"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_EXTRACT, "SET @zv_cap = {fn EXTRACT(YEAR FROM {d '2024-01-02'})}"},

    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME, "SELECT {fn USER()}"},
    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_DBNAME, "SELECT {fn DATABASE()}"},
    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_IFNULL, "SELECT {fn IFNULL(NULL,1)}"},

    {SQL_CONVERT_FUNCTIONS, SQL_FN_CVT_CONVERT, "SELECT {fn CONVERT('1', SQL_INTEGER)}"},
    {SQL_CONVERT_FUNCTIONS, SQL_FN_CVT_CAST, "SELECT CAST('1' AS CHAR)"},

    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_CONVERT, "SELECT CONVERT('a' USING utf8mb4)"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_LOWER, "SELECT LOWER('A')"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_UPPER, "SELECT UPPER('a')"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_SUBSTRING, "SET @zv_cap = SUBSTRING('abc' FROM 2 FOR 1)"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRANSLATE, "SELECT TRANSLATE('abc' USING utf8mb4)"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_BOTH, "SET @zv_cap = TRIM(BOTH ' ' FROM ' a ')"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_LEADING, "SET @zv_cap = TRIM(LEADING ' ' FROM ' a ')"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_TRAILING, "SET @zv_cap = TRIM(TRAILING ' ' FROM ' a ')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_BIT_LENGTH, "SELECT BIT_LENGTH('a')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_CHAR_LENGTH, "SELECT CHAR_LENGTH('a')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_CHARACTER_LENGTH, "SELECT CHARACTER_LENGTH('a')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_EXTRACT, "SET @zv_cap = EXTRACT(YEAR FROM DATE '2024-01-02')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_OCTET_LENGTH, "SELECT OCTET_LENGTH('a')"},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SNVF_POSITION, "SELECT POSITION('b' IN 'abc')"},
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_DATE, "SELECT CURRENT_DATE"},
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_TIME, "SELECT CURRENT_TIME"},
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_TIMESTAMP, "SELECT CURRENT_TIMESTAMP"},
    {SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_CASE, "SELECT CASE WHEN 1=1 THEN 1 ELSE 0 END"},
    {SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_CAST, "SELECT CAST('1' AS SIGNED)"},
    {SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_COALESCE, "SELECT COALESCE(NULL,1)"},
    {SQL_SQL92_VALUE_EXPRESSIONS, SQL_SVE_NULLIF, "SELECT NULLIF(1,2)"},
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_DATE, "SELECT DATE '2024-01-02'"},
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_TIME, "SELECT TIME '10:11:12'"},
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_TIMESTAMP, "SELECT TIMESTAMP '2024-01-02 10:11:12'"},

    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL, "SELECT COUNT(ALL id) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_AVG, "SELECT AVG(id) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_COUNT, "SELECT COUNT(*) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_DISTINCT, "SELECT COUNT(DISTINCT name) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_MAX, "SELECT MAX(id) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_MIN, "SELECT MIN(id) FROM zv_cap_a"},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_SUM, "SELECT SUM(id) FROM zv_cap_a"},
    {SQL_UNION, SQL_U_UNION, "SELECT id FROM zv_cap_a UNION SELECT id FROM zv_cap_b"},
    {SQL_UNION, SQL_U_UNION_ALL, "SELECT id FROM zv_cap_a UNION ALL SELECT id FROM zv_cap_b"},
    {SQL_SUBQUERIES, SQL_SQ_COMPARISON, "SELECT id FROM zv_cap_a WHERE id = (SELECT MIN(a_id) FROM zv_cap_b)"},
    {SQL_SUBQUERIES, SQL_SQ_EXISTS, "SELECT id FROM zv_cap_a WHERE EXISTS (SELECT 1 FROM zv_cap_b)"},
    {SQL_SUBQUERIES, SQL_SQ_IN, "SELECT id FROM zv_cap_a WHERE id IN (SELECT a_id FROM zv_cap_b)"},
    {SQL_SUBQUERIES, SQL_SQ_QUANTIFIED, "SELECT id FROM zv_cap_a WHERE id > ALL (SELECT a_id FROM zv_cap_b)"},
    {SQL_SUBQUERIES, SQL_SQ_CORRELATED_SUBQUERIES,
     "SELECT id FROM zv_cap_a a WHERE EXISTS (SELECT 1 FROM zv_cap_b b WHERE b.a_id = a.id)"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_LEFT,
     "SELECT a.id FROM {oj zv_cap_a a LEFT OUTER JOIN zv_cap_b b ON a.id = b.a_id}"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_RIGHT,
     "SELECT a.id FROM {oj zv_cap_a a RIGHT OUTER JOIN zv_cap_b b ON a.id = b.a_id}"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_FULL, "SELECT a.id FROM {oj zv_cap_a a FULL OUTER JOIN zv_cap_b b ON a.id = b.a_id}"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_NESTED,
     "SELECT a.id FROM {oj zv_cap_a a LEFT OUTER JOIN (zv_cap_b b LEFT OUTER JOIN zv_cap_a c ON b.a_id = c.id) "
     "ON a.id = b.a_id}"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_NOT_ORDERED,
     "SELECT a.id FROM {oj zv_cap_a a LEFT OUTER JOIN zv_cap_b b ON b.a_id = a.id}"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_INNER,
     "SELECT a.id FROM {oj zv_cap_a a LEFT OUTER JOIN zv_cap_b b ON a.id = b.a_id} INNER JOIN zv_cap_a c ON c.id = a.id"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_ALL_COMPARISON_OPS,
     "SELECT a.id FROM {oj zv_cap_a a LEFT OUTER JOIN zv_cap_b b ON a.id < b.a_id}"},
    {SQL_SQL92_PREDICATES, SQL_SP_EXISTS, "SELECT id FROM zv_cap_a WHERE EXISTS (SELECT 1 FROM zv_cap_b)"},
    {SQL_SQL92_PREDICATES, SQL_SP_ISNOTNULL, "SELECT id FROM zv_cap_a WHERE d IS NOT NULL"},
    {SQL_SQL92_PREDICATES, SQL_SP_ISNULL, "SELECT id FROM zv_cap_a WHERE d IS NULL"},
    {SQL_SQL92_PREDICATES, SQL_SP_LIKE, "SELECT id FROM zv_cap_a WHERE name LIKE 't%'"},
    {SQL_SQL92_PREDICATES, SQL_SP_IN, "SELECT id FROM zv_cap_a WHERE id IN (1,2)"},
    {SQL_SQL92_PREDICATES, SQL_SP_BETWEEN, "SELECT id FROM zv_cap_a WHERE id BETWEEN 1 AND 2"},
    {SQL_SQL92_PREDICATES, SQL_SP_COMPARISON, "SELECT id FROM zv_cap_a WHERE id <> 1"},
    {SQL_SQL92_PREDICATES, SQL_SP_QUANTIFIED_COMPARISON,
     "SELECT id FROM zv_cap_a WHERE id >= ANY (SELECT a_id FROM zv_cap_b)"},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_CROSS_JOIN, "SELECT a.id FROM zv_cap_a a CROSS JOIN zv_cap_b b"},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_INNER_JOIN,
     "SELECT a.id FROM zv_cap_a a INNER JOIN zv_cap_b b ON a.id = b.a_id"},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_LEFT_OUTER_JOIN,
     "SELECT a.id FROM zv_cap_a a LEFT OUTER JOIN zv_cap_b b ON a.id = b.a_id"},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_NATURAL_JOIN, "SELECT id FROM zv_cap_a NATURAL JOIN zv_cap_b"},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SRJO_RIGHT_OUTER_JOIN,
     "SELECT a.id FROM zv_cap_a a RIGHT OUTER JOIN zv_cap_b b ON a.id = b.a_id"},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_VALUE_EXPRESSION, "SELECT id FROM zv_cap_a WHERE (id, name) = (1, 'one')"},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_NULL, "UPDATE zv_cap_a SET d = NULL WHERE id = 3"},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_DEFAULT, "UPDATE zv_cap_a SET name = DEFAULT WHERE id = 3"},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_ROW_SUBQUERY,
     "SELECT id FROM zv_cap_a WHERE (id, id) IN (SELECT a_id, a_id FROM zv_cap_b)"},

    {SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE, "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a INT);;DROP TABLE zv_cap_t"},
    {SQL_CREATE_TABLE, SQL_CT_COLUMN_CONSTRAINT,
     "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a INT NOT NULL PRIMARY KEY);;DROP TABLE zv_cap_t"},
    {SQL_CREATE_TABLE, SQL_CT_CONSTRAINT_NAME_DEFINITION,
     "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a INT, CONSTRAINT zv_cap_u UNIQUE (a));;DROP TABLE zv_cap_t"},
    {SQL_CREATE_TABLE, SQL_CT_COLUMN_DEFAULT,
     "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a INT DEFAULT 1);;DROP TABLE zv_cap_t"},
    {SQL_CREATE_TABLE, SQL_CT_COLUMN_COLLATION,
     "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a VARCHAR(5) COLLATE utf8mb4_bin);;DROP TABLE zv_cap_t"},
    {SQL_CREATE_TABLE, SQL_CT_TABLE_CONSTRAINT,
     "DROP TABLE IF EXISTS zv_cap_t;;CREATE TABLE zv_cap_t (a INT, PRIMARY KEY (a));;DROP TABLE zv_cap_t"},
    // A temporary table must still be there for the next statement.
    {SQL_CREATE_TABLE, SQL_CT_LOCAL_TEMPORARY,
     "CREATE TEMPORARY TABLE zv_cap_tmp (a INT);;INSERT INTO zv_cap_tmp VALUES (1);;DROP TEMPORARY TABLE zv_cap_tmp"},
    {SQL_CREATE_TABLE, SQL_CT_GLOBAL_TEMPORARY,
     "CREATE GLOBAL TEMPORARY TABLE zv_cap_tmp (a INT);;INSERT INTO zv_cap_tmp VALUES (1);;DROP TABLE zv_cap_tmp"},
    {SQL_CREATE_TABLE, SQL_CT_COMMIT_DELETE,
     "CREATE TEMPORARY TABLE zv_cap_tmp (a INT) ON COMMIT DELETE ROWS;;INSERT INTO zv_cap_tmp VALUES (1);;"
     "DROP TEMPORARY TABLE zv_cap_tmp"},
    {SQL_CREATE_TABLE, SQL_CT_COMMIT_PRESERVE,
     "CREATE TEMPORARY TABLE zv_cap_tmp (a INT) ON COMMIT PRESERVE ROWS;;INSERT INTO zv_cap_tmp VALUES (1);;"
     "DROP TEMPORARY TABLE zv_cap_tmp"},
    {SQL_DROP_TABLE, SQL_DT_DROP_TABLE, "CREATE TABLE zv_cap_t (a INT);;DROP TABLE zv_cap_t"},
    {SQL_DROP_TABLE, SQL_DT_RESTRICT, "CREATE TABLE zv_cap_t (a INT);;DROP TABLE zv_cap_t RESTRICT"},
    {SQL_DROP_TABLE, SQL_DT_CASCADE, "CREATE TABLE zv_cap_t (a INT);;DROP TABLE zv_cap_t CASCADE"},
    {SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN,
     "CREATE TABLE zv_cap_t (a INT);;ALTER TABLE zv_cap_t ADD COLUMN b INT;;DROP TABLE zv_cap_t"},
    {SQL_ALTER_TABLE, SQL_AT_DROP_COLUMN,
     "CREATE TABLE zv_cap_t (a INT, b INT);;ALTER TABLE zv_cap_t DROP COLUMN b;;DROP TABLE zv_cap_t"},
    {SQL_CREATE_VIEW, SQL_CV_CREATE_VIEW,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT id FROM zv_cap_a;;DROP VIEW zv_cap_v"},
    {SQL_CREATE_VIEW, SQL_CV_CHECK_OPTION,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT id FROM zv_cap_a WHERE id > 0 WITH CHECK OPTION;;"
     "DROP VIEW zv_cap_v"},
    {SQL_CREATE_VIEW, SQL_CV_CASCADED,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT id FROM zv_cap_a WHERE id > 0 "
     "WITH CASCADED CHECK OPTION;;DROP VIEW zv_cap_v"},
    {SQL_CREATE_VIEW, SQL_CV_LOCAL,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT id FROM zv_cap_a WHERE id > 0 "
     "WITH LOCAL CHECK OPTION;;DROP VIEW zv_cap_v"},
    {SQL_DROP_VIEW, SQL_DV_DROP_VIEW, "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT 1 AS x;;DROP VIEW zv_cap_v"},
    {SQL_DROP_VIEW, SQL_DV_RESTRICT,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT 1 AS x;;DROP VIEW zv_cap_v RESTRICT"},
    {SQL_DROP_VIEW, SQL_DV_CASCADE,
     "DROP VIEW IF EXISTS zv_cap_v;;CREATE VIEW zv_cap_v AS SELECT 1 AS x;;DROP VIEW zv_cap_v CASCADE"},
    {SQL_DDL_INDEX, SQL_DI_CREATE_INDEX, "CREATE INDEX zv_cap_i ON zv_cap_b (a_id);;DROP INDEX zv_cap_i ON zv_cap_b"},
    {SQL_DDL_INDEX, SQL_DI_DROP_INDEX, "CREATE INDEX zv_cap_i ON zv_cap_b (a_id);;DROP INDEX zv_cap_i ON zv_cap_b"},
    {SQL_INDEX_KEYWORDS, SQL_IK_ASC, "CREATE INDEX zv_cap_i ON zv_cap_b (a_id ASC);;DROP INDEX zv_cap_i ON zv_cap_b"},
    {SQL_INDEX_KEYWORDS, SQL_IK_DESC, "CREATE INDEX zv_cap_i ON zv_cap_b (a_id DESC);;DROP INDEX zv_cap_i ON zv_cap_b"},
    {SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS, "INSERT INTO zv_cap_b VALUES (20, 3)"},
    {SQL_INSERT_STATEMENT, SQL_IS_INSERT_SEARCHED, "INSERT INTO zv_cap_b SELECT id + 100, id FROM zv_cap_a"},
    {SQL_INSERT_STATEMENT, SQL_IS_SELECT_INTO,
     "SELECT id INTO zv_cap_into FROM zv_cap_a;;SELECT * FROM zv_cap_into;;DROP TABLE zv_cap_into"},
    {SQL_CATALOG_USAGE, SQL_CU_DML_STATEMENTS, "SELECT id FROM zelvarin_demo.zv_cap_a"},
    {SQL_CATALOG_USAGE, SQL_CU_TABLE_DEFINITION,
     "CREATE TABLE zelvarin_demo.zv_cap_t (a INT);;DROP TABLE zelvarin_demo.zv_cap_t"},
    {SQL_CATALOG_USAGE, SQL_CU_INDEX_DEFINITION,
     "CREATE INDEX zv_cap_i ON zelvarin_demo.zv_cap_b (a_id);;DROP INDEX zv_cap_i ON zelvarin_demo.zv_cap_b"},
    {SQL_CATALOG_USAGE, SQL_CU_PROCEDURE_INVOCATION,
     "DROP PROCEDURE IF EXISTS zv_cap_p;;CREATE PROCEDURE zv_cap_p() SELECT 1;;CALL zelvarin_demo.zv_cap_p();;"
     "DROP PROCEDURE zv_cap_p"},
};

// Names a case in a failure message. The InfoType is written before std::hex takes effect and
// stays decimal: info 50 with bit 16 gives "InfoType 50 bit 0x10".
std::string Named(const FeatureCase& c) {
  std::ostringstream out;
  out << "InfoType " << c.info << " bit 0x" << std::hex << c.bit;
  return out.str();
}

// All cases run in table order on one set of tables, so a script sees what earlier ones left. The
// two INSERT cases avoid the existing keys 10 and 11: one adds key 20, the other adds id + 100,
// which is 101 to 103.
TEST_F(Capabilities, EveryClaimedSqlFeatureRuns) {
  MakeTables();
  for (const FeatureCase& c : FeatureCases) {
    // A feature the driver does not claim is skipped, whether or not it would work.
    if ((InfoMask(c.info) & c.bit) == 0) continue;
    std::string script = c.script;
    // The catalog name of the stack's database.
    const std::string demo = "zelvarin_demo.";
    // The trailing dot is part of both texts, so just the catalog prefix is exchanged and not a
    // longer name that starts alike.
    const std::string database = (*env_)["ZELVARIN_DB_NAME"] + ".";
    // Moving on by the length of the new text lets the loop end even when the real database has
    // the same name as the placeholder. Object names behind the dot are left for Run to rename.
    for (std::size_t at = 0; (at = script.find(demo, at)) != std::string::npos; at += database.size())
      script.replace(at, demo.size(), database);
    // RunAll returns no value on success, so a mismatch prints the failing statement and its
    // diagnostic.
    EXPECT_EQ(RunAll(script), std::nullopt) << Named(c);
  }
}

// What works and must be offered.
TEST_F(Capabilities, WorkingFeaturesAreOffered) {
  // The opposite direction of the test above: leaving out one of these claims is the failure.
  const SQLUINTEGER intervals = SQL_FN_TSI_SECOND | SQL_FN_TSI_MINUTE | SQL_FN_TSI_HOUR | SQL_FN_TSI_DAY |
                                SQL_FN_TSI_WEEK | SQL_FN_TSI_MONTH | SQL_FN_TSI_QUARTER | SQL_FN_TSI_YEAR;
  // Masking with the wanted units lets the driver offer more, such as fractions of a second.
  EXPECT_EQ(InfoMask(SQL_TIMEDATE_ADD_INTERVALS) & intervals, intervals);
  EXPECT_EQ(InfoMask(SQL_TIMEDATE_DIFF_INTERVALS) & intervals, intervals);
  // Compared without a mask, so an additional operation would fail here as well.
  EXPECT_EQ(InfoMask(SQL_POS_OPERATIONS), static_cast<SQLUINTEGER>(SQL_POS_POSITION | SQL_POS_REFRESH));
  EXPECT_EQ(InfoMask(SQL_CONVERT_FUNCTIONS) & SQL_FN_CVT_CONVERT, static_cast<SQLUINTEGER>(SQL_FN_CVT_CONVERT));
}

// Each TIMESTAMPADD and TIMESTAMPDIFF unit the driver offers.
TEST_F(Capabilities, ClaimedIntervalsRun) {
  struct Unit {
    // The same bit is looked up in the mask for adding and in the mask for taking differences.
    SQLUINTEGER bit;
    // The unit keyword as it is written inside the escape clause.
    const char* name;
  };
  const Unit units[] = {{SQL_FN_TSI_FRAC_SECOND, "SQL_TSI_FRAC_SECOND"}, {SQL_FN_TSI_SECOND, "SQL_TSI_SECOND"},
                        {SQL_FN_TSI_MINUTE, "SQL_TSI_MINUTE"},           {SQL_FN_TSI_HOUR, "SQL_TSI_HOUR"},
                        {SQL_FN_TSI_DAY, "SQL_TSI_DAY"},                 {SQL_FN_TSI_WEEK, "SQL_TSI_WEEK"},
                        {SQL_FN_TSI_MONTH, "SQL_TSI_MONTH"},             {SQL_FN_TSI_QUARTER, "SQL_TSI_QUARTER"},
                        {SQL_FN_TSI_YEAR, "SQL_TSI_YEAR"}};
  // The two masks are separate claims, so a unit may be tried in one function and skipped in the
  // other.
  const SQLUINTEGER add = InfoMask(SQL_TIMEDATE_ADD_INTERVALS), diff = InfoMask(SQL_TIMEDATE_DIFF_INTERVALS);
  for (const Unit& u : units) {
    std::string unit = u.name;
    if (add & u.bit) {
      // Success of the statement is what counts here; the computed timestamp is not compared.
      EXPECT_EQ(RunAll("SELECT {fn TIMESTAMPADD(" + unit + ", 1, {ts '2024-01-02 00:00:00'})}"), std::nullopt);
    }
    if (diff & u.bit) {
      EXPECT_EQ(RunAll("SELECT {fn TIMESTAMPDIFF(" + unit + ", {ts '2024-01-01 00:00:00'}, {ts '2024-03-01 00:00:00'})}"),
                std::nullopt);
    }
  }
}

// Every conversion SQL_CONVERT_* claims, with a value of the source type; a few values are checked.
TEST_F(Capabilities, ClaimedConversionsRun) {
  struct Source {
    // The InfoType that lists the targets this source type can be converted to.
    SQLUSMALLINT info;
    // SQL text of a value of the source type, pasted into the statement as it stands, so quotes
    // and escape braces belong to it.
    const char* value;
  };
  const Source sources[] = {
      {SQL_CONVERT_CHAR, "'12'"},           {SQL_CONVERT_VARCHAR, "'12'"},
      {SQL_CONVERT_LONGVARCHAR, "'12'"},    {SQL_CONVERT_WCHAR, "N'12'"},
      {SQL_CONVERT_WVARCHAR, "N'12'"},      {SQL_CONVERT_WLONGVARCHAR, "N'12'"},
      {SQL_CONVERT_BIT, "b'1'"},            {SQL_CONVERT_TINYINT, "12"},
      {SQL_CONVERT_SMALLINT, "12"},         {SQL_CONVERT_INTEGER, "12"},
      {SQL_CONVERT_BIGINT, "12345678901"},  {SQL_CONVERT_REAL, "1.5E0"},
      {SQL_CONVERT_FLOAT, "1.5E0"},         {SQL_CONVERT_DOUBLE, "1.5E0"},
      {SQL_CONVERT_DECIMAL, "1.5"},         {SQL_CONVERT_NUMERIC, "1.5"},
      {SQL_CONVERT_DATE, "{d '2024-01-02'}"}, {SQL_CONVERT_TIME, "{t '10:11:12'}"},
      {SQL_CONVERT_TIMESTAMP, "{ts '2024-01-02 10:11:12'}"}, {SQL_CONVERT_BINARY, "X'3132'"},
      {SQL_CONVERT_VARBINARY, "X'3132'"},   {SQL_CONVERT_LONGVARBINARY, "X'3132'"},
      {SQL_CONVERT_GUID, "'12'"},           {SQL_CONVERT_INTERVAL_DAY_TIME, "'12'"},
      {SQL_CONVERT_INTERVAL_YEAR_MONTH, "'12'"},
  };
  struct Target {
    // The bit that stands for this target in the mask of every source.
    SQLUINTEGER bit;
    // The type keyword for the second argument of the CONVERT escape.
    const char* name;
  };
  const Target targets[] = {
      {SQL_CVT_CHAR, "SQL_CHAR"},         {SQL_CVT_VARCHAR, "SQL_VARCHAR"},     {SQL_CVT_LONGVARCHAR, "SQL_LONGVARCHAR"},
      {SQL_CVT_WCHAR, "SQL_WCHAR"},       {SQL_CVT_WVARCHAR, "SQL_WVARCHAR"},   {SQL_CVT_WLONGVARCHAR, "SQL_WLONGVARCHAR"},
      {SQL_CVT_BIT, "SQL_BIT"},           {SQL_CVT_TINYINT, "SQL_TINYINT"},     {SQL_CVT_SMALLINT, "SQL_SMALLINT"},
      {SQL_CVT_INTEGER, "SQL_INTEGER"},   {SQL_CVT_BIGINT, "SQL_BIGINT"},       {SQL_CVT_REAL, "SQL_REAL"},
      {SQL_CVT_FLOAT, "SQL_FLOAT"},       {SQL_CVT_DOUBLE, "SQL_DOUBLE"},       {SQL_CVT_DECIMAL, "SQL_DECIMAL"},
      {SQL_CVT_NUMERIC, "SQL_NUMERIC"},   {SQL_CVT_DATE, "SQL_DATE"},           {SQL_CVT_TIME, "SQL_TIME"},
      {SQL_CVT_TIMESTAMP, "SQL_TIMESTAMP"}, {SQL_CVT_BINARY, "SQL_BINARY"},     {SQL_CVT_VARBINARY, "SQL_VARBINARY"},
      {SQL_CVT_LONGVARBINARY, "SQL_LONGVARBINARY"}, {SQL_CVT_GUID, "SQL_GUID"},
      {SQL_CVT_INTERVAL_DAY_TIME, "SQL_INTERVAL_DAY"}, {SQL_CVT_INTERVAL_YEAR_MONTH, "SQL_INTERVAL_YEAR"},
  };
  // Whether the CONVERT escape itself is claimed; the conversion masks mean nothing without it.
  const bool convert = (InfoMask(SQL_CONVERT_FUNCTIONS) & SQL_FN_CVT_CONVERT) != 0;
  for (const Source& s : sources) {
    SQLUINTEGER claimed = InfoMask(s.info);
    if (claimed) {
      // A nonzero conversion mask promises a function that the driver says it lacks, so the two
      // claims would contradict each other.
      EXPECT_TRUE(convert) << "SQL_CONVERT_ " << s.info << " without {fn CONVERT()}";
    }
    for (const Target& t : targets) {
      if ((claimed & t.bit) == 0) continue;
      // For the source SQL_CONVERT_INTEGER and the target SQL_CVT_CHAR this builds SELECT {fn
      // CONVERT(12, SQL_CHAR)}.
      EXPECT_EQ(RunAll(std::string("SELECT {fn CONVERT(") + s.value + ", " + t.name + ")}"), std::nullopt)
          << s.info << " to " << t.name;
    }
  }
  // The value checks below all depend on the escape.
  if (!convert) return;
  EXPECT_EQ(FirstValue("SELECT {fn CONVERT('12', SQL_INTEGER)} + 1"), "13");
  EXPECT_EQ(FirstValue("SELECT {fn CONVERT(12, SQL_VARCHAR)}"), "12");
  // The half second comes back with six fractional digits.
  EXPECT_EQ(FirstValue("SELECT {fn CONVERT('2024-01-02 10:11:12.5', SQL_TIMESTAMP)}"), "2024-01-02 10:11:12.500000");
  // An escape inside an escape: the inner conversion has to be translated as well, and the double
  // 7 has to print without a fraction.
  EXPECT_EQ(FirstValue("SELECT {fn CONVERT({fn CONVERT('7', SQL_DOUBLE)}, SQL_CHAR)}"), "7");
  // The same words inside a string literal are data and must come back unchanged.
  EXPECT_EQ(FirstValue("SELECT 'CONVERT(1, SQL_CHAR)'"), "CONVERT(1, SQL_CHAR)");
}

// Every function SQLGetFunctions reports is called and does its work; a reported function without a
// probe here fails, so a new claim comes with its probe.
TEST_F(Capabilities, EveryReportedFunctionWorks) {
  MakeTables();
  SQLUSMALLINT supported[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, supported), SQL_SUCCESS);
  // The common query of the probes: two columns and three rows in the order of id. It goes through
  // Run, so a cursor left by an earlier probe is closed first.
  auto select = [&] { return Run("SELECT id, name FROM zv_cap_a ORDER BY id"); };
  // Accepts SQL_SUCCESS and SQL_SUCCESS_WITH_INFO. SQL_NO_DATA counts as failure, which is how
  // probes that fetch insist on at least one row.
  auto ok = [](SQLRETURN rc) { return SQL_SUCCEEDED(rc); };
  // Catalog functions take the name as an argument and bypass Run, so it is renamed here. The
  // string has to outlive the probes, since table points into it.
  std::string tableName = Own("zv_cap_a");
  SQLCHAR* table = reinterpret_cast<SQLCHAR*>(tableName.data());
  // Pairs a function number with a call that returns whether the function did its work. A probe
  // that returns true without a call belongs to a function that another probe or the fixture
  // already uses.
  const std::vector<std::pair<SQLUSMALLINT, std::function<bool()>>> probes = {
      {SQL_API_SQLALLOCCONNECT, [&] {
         SQLHDBC h = SQL_NULL_HDBC;
         bool r = ok(SQLAllocConnect(env, &h));
         // The handle is released only after a successful allocation. This also tries
         // SQLFreeConnect, whose own entry merely points here.
         return r && ok(SQLFreeConnect(h));
       }},
      {SQL_API_SQLALLOCENV, [&] {
         SQLHENV h = SQL_NULL_HENV;
         bool r = ok(SQLAllocEnv(&h));
         return r && ok(SQLFreeEnv(h));
       }},
      {SQL_API_SQLALLOCHANDLE, [&] {
         SQLHSTMT h = SQL_NULL_HSTMT;
         bool r = ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h));
         return r && ok(SQLFreeHandle(SQL_HANDLE_STMT, h));
       }},
      {SQL_API_SQLALLOCSTMT, [&] {
         SQLHSTMT h = SQL_NULL_HSTMT;
         bool r = ok(SQLAllocStmt(dbc, &h));
         // SQL_DROP frees the whole statement handle, while SQL_CLOSE, used elsewhere, just ends
         // its cursor.
         return r && ok(SQLFreeStmt(h, SQL_DROP));
       }},
      {SQL_API_SQLFREECONNECT, [] { return true; }},  // with SQLAllocConnect
      {SQL_API_SQLFREEENV, [] { return true; }},      // with SQLAllocEnv
      {SQL_API_SQLFREEHANDLE, [] { return true; }},   // with SQLAllocHandle
      {SQL_API_SQLBINDCOL, [&] {
         SQLINTEGER id = 0;
         SQLLEN ind = 0;
         // The fetch must store the first row's id in the bound variable.
         bool r = ok(select()) && ok(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind)) && ok(SQLFetch(stmt));
         // The binding points at variables of this lambda. Left in place, the next fetch on the
         // shared statement would write into memory that is gone.
         SQLFreeStmt(stmt, SQL_UNBIND);
         return r && id == 1;
       }},
      {SQL_API_SQLBINDPARAMETER, [&] {
         SQLINTEGER v = 2;
         SQLLEN ind = 0;
         SQLFreeStmt(stmt, SQL_CLOSE);
         // Bound before the query is run, because FirstValue executes directly and uses the
         // parameters it finds on the handle.
         bool r = ok(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind));
         r = r && FirstValue("SELECT name FROM zv_cap_a WHERE id = ?") == "two";
         // Removes the binding to this lambda's variables before they disappear; closing the
         // cursor alone would keep it.
         SQLFreeStmt(stmt, SQL_RESET_PARAMS);
         return r;
       }},
      {SQL_API_SQLSETPARAM, [&] {
         SQLINTEGER v = 3;
         SQLLEN ind = 0;
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The older call has no direction or buffer length argument. The value 3 must select the
         // row named "three".
         bool r = ok(SQLSetParam(stmt, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, &ind));
         r = r && FirstValue("SELECT name FROM zv_cap_a WHERE id = ?") == "three";
         SQLFreeStmt(stmt, SQL_RESET_PARAMS);
         return r;
       }},
      {SQL_API_SQLCANCEL, [&] { return ok(SQLCancel(stmt)); }},
      {SQL_API_SQLCLOSECURSOR, [&] { return ok(select()) && ok(SQLCloseCursor(stmt)); }},
      {SQL_API_SQLCOLATTRIBUTE, [&] {
         // Numeric column attributes are returned through an SQLLEN, whatever the size of the type
         // code.
         SQLLEN type = 0;
         return ok(select()) && ok(SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &type)) &&
                type == SQL_INTEGER;
       }},
      {SQL_API_SQLCOLUMNS, [&] {
         // A catalog function opens a result of its own, so a cursor left on the statement is
         // closed first. These probes do not go through Run, which would do it.
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(SQLColumns(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0)) && ok(SQLFetch(stmt));
       }},
      {SQL_API_SQLCONNECT, [&] {
         // A data source in the private configuration.
         std::ofstream(std::getenv("ODBCINI"), std::ios::app)
             << "[zv_cap]\nDriver = ZELVARIN\nSERVER = " << (*env_)["ZELVARIN_SERVER_URL"]
             << "\nDBSERVER = " << (*env_)["ZELVARIN_DB_SERVER"] << "\nDATABASE = " << (*env_)["ZELVARIN_DB_NAME"]
             << "\n";
         // The stream above is a temporary that is destroyed at its semicolon, so the section is
         // on disk before the connect reads it. A handle of its own leaves the fixture's
         // connection alone.
         SQLHDBC h = SQL_NULL_HDBC;
         SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
         // Kept in named strings because SQLConnect takes non-const pointers that must stay valid
         // during the call.
         std::string dsn = "zv_cap", user = (*env_)["ZELVARIN_DB_USER"], password = (*env_)["ZELVARIN_DB_PASSWORD"];
         bool r = ok(SQLConnect(h, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                                reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                                reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS));
         // Covers SQLDisconnect too, and runs only when the connect succeeded. A connected handle
         // cannot be freed, so this precedes the SQLFreeHandle.
         r = r && ok(SQLDisconnect(h));
         SQLFreeHandle(SQL_HANDLE_DBC, h);
         return r;
       }},
      {SQL_API_SQLDISCONNECT, [] { return true; }},  // with SQLConnect
      {SQL_API_SQLDRIVERCONNECT, [] { return true; }},  // every test connects with it
      {SQL_API_SQLDESCRIBECOL, [&] {
         SQLCHAR name[32];
         SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
         SQLULEN size = 0;
         // Column 2 of the common query has to be described under its own name.
         return ok(select()) && ok(SQLDescribeCol(stmt, 2, name, sizeof name, &length, &type, &size, &digits,
                                                  &nullable)) &&
                std::string(reinterpret_cast<char*>(name)) == "name";
       }},
      {SQL_API_SQLENDTRAN, [&] { return ok(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT)); }},
      {SQL_API_SQLEXECDIRECT, [&] { return ok(select()); }},
      {SQL_API_SQLPREPARE, [&] {
         // Prepare does not close an open cursor, so it is done here.
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(Prepare(stmt, "SELECT id FROM zv_cap_a")) && ok(SQLExecute(stmt)) && ok(SQLFetch(stmt));
       }},
      {SQL_API_SQLEXECUTE, [] { return true; }},  // with SQLPrepare
      {SQL_API_SQLEXTENDEDFETCH, [&] {
         SQLULEN rows = 0;
         // The starting value 99 makes a status that was not written show up as a failure.
         SQLUSMALLINT status[1] = {99};
         return ok(select()) && ok(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &rows, status)) && rows == 1 &&
                status[0] == SQL_ROW_SUCCESS;
       }},
      {SQL_API_SQLFETCH, [&] { return ok(select()) && ok(SQLFetch(stmt)); }},
      {SQL_API_SQLFETCHSCROLL, [&] {
         SQLINTEGER id = 0;
         SQLLEN ind = 0;
         // The last of the three rows has id 3. Going back to absolute row 2 must then refill the
         // same bound variable with 2, which needs a cursor that can scroll.
         bool r = ok(select()) && ok(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind)) &&
                  ok(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0)) && id == 3 &&
                  ok(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2)) && id == 2;
         // Unbinds this lambda's variables before they go out of scope.
         SQLFreeStmt(stmt, SQL_UNBIND);
         return r;
       }},
      {SQL_API_SQLFOREIGNKEYS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         // Success is enough here: the test tables have no foreign keys, so no row can be
         // expected.
         return ok(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0));
       }},
      {SQL_API_SQLFREESTMT, [&] { return ok(select()) && ok(SQLFreeStmt(stmt, SQL_CLOSE)); }},
      {SQL_API_SQLGETCONNECTATTR, [&] {
         SQLUINTEGER v = 0;
         return ok(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr)) && v == SQL_AUTOCOMMIT_ON;
       }},
      {SQL_API_SQLGETDATA, [&] { return FirstValue("SELECT name FROM zv_cap_a WHERE id = 1") == "one"; }},
      {SQL_API_SQLGETDESCFIELD, [&] {
         SQLHDESC ird = SQL_NULL_HDESC;
         SQLSMALLINT count = 0;
         // The descriptor handle belongs to the statement and is not freed here. After the query
         // its count equals the two selected columns.
         return ok(select()) && ok(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr)) &&
                ok(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr)) && count == 2;
       }},
      {SQL_API_SQLGETDESCREC, [&] {
         SQLHDESC ird = SQL_NULL_HDESC;
         SQLCHAR name[32];
         SQLSMALLINT length = 0, type = 0, sub = 0, precision = 0, scale = 0, nullable = 0;
         SQLLEN octets = 0;
         // Record numbers start at 1 for the first column, so record 2 is the name column.
         return ok(select()) && ok(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr)) &&
                ok(SQLGetDescRec(ird, 2, name, sizeof name, &length, &type, &sub, &octets, &precision, &scale,
                                 &nullable)) &&
                std::string(reinterpret_cast<char*>(name)) == "name";
       }},
      {SQL_API_SQLSETDESCFIELD, [&] {
         SQLHDESC ard = SQL_NULL_HDESC;
         SQLSMALLINT type = 0;
         // Sets the C type of column 1 directly in the application row descriptor, as SQLBindCol
         // would, and reads it back.
         bool r = ok(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr)) &&
                  ok(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0)) &&
                  ok(SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &type, SQL_IS_SMALLINT, nullptr)) &&
                  type == SQL_C_SLONG;
         // Takes the record out again so that later probes do not start with it.
         SQLFreeStmt(stmt, SQL_UNBIND);
         return r;
       }},
      {SQL_API_SQLGETDIAGFIELD, [&] {
         SQLINTEGER number = 0;
         // The misspelled verb is deliberate: it makes the server report a syntax error, which
         // leaves a diagnostic record to count.
         Run("SELEC 1");
         return ok(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr)) && number >= 1;
       }},
      {SQL_API_SQLGETDIAGREC, [&] {
         Run("SELEC 1");
         // 42000 is the SQLSTATE class for a syntax error or access violation, which the
         // misspelled statement must produce.
         return FirstDiag(SQL_HANDLE_STMT, stmt).state == "42000";
       }},
      {SQL_API_SQLGETENVATTR, [&] {
         SQLINTEGER v = 0;
         return ok(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr)) && v == SQL_OV_ODBC3;
       }},
      {SQL_API_SQLSETENVATTR, [&] {
         // SQL_TRUE is the value ODBC allows for this attribute, so setting it changes nothing for
         // the other probes.
         return ok(SQLSetEnvAttr(env, SQL_ATTR_OUTPUT_NTS, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
       }},
      {SQL_API_SQLGETFUNCTIONS, [] { return true; }},  // this test reads it
      {SQL_API_SQLGETINFO, [&] { return InfoText(SQL_DBMS_NAME) == "MySQL"; }},
      {SQL_API_SQLGETSTMTATTR, [&] {
         SQLULEN v = 0;
         return ok(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr)) && v == 1;
       }},
      {SQL_API_SQLGETSTMTOPTION, [&] {
         SQLULEN v = 0;
         // The ODBC 2 rowset size is a setting of its own, apart from SQL_ATTR_ROW_ARRAY_SIZE in
         // the probe above it; both must be one row.
         return ok(SQLGetStmtOption(stmt, SQL_ROWSET_SIZE, &v)) && v == 1;
       }},
      {SQL_API_SQLSETSTMTOPTION, [&] { return ok(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 1)); }},
      {SQL_API_SQLSETSTMTATTR, [&] {
         SQLULEN v = 0;
         // SQL_FALSE keeps catalog arguments as ordinary patterns, which the later catalog probes
         // depend on.
         return ok(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0)) &&
                ok(SQLGetStmtAttr(stmt, SQL_ATTR_METADATA_ID, &v, 0, nullptr)) && v == SQL_FALSE;
       }},
      {SQL_API_SQLGETTYPEINFO, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(SQLGetTypeInfo(stmt, SQL_ALL_TYPES)) && ok(SQLFetch(stmt));
       }},
      {SQL_API_SQLMORERESULTS, [&] { return ok(select()) && SQLMoreResults(stmt) == SQL_NO_DATA; }},
      {SQL_API_SQLNATIVESQL, [&] {
         SQLCHAR in[] = "SELECT 1", out[32];
         SQLINTEGER length = 0;
         // The translated text may differ between back ends, so just its presence is checked.
         return ok(SQLNativeSql(dbc, in, SQL_NTS, out, sizeof out, &length)) && length > 0;
       }},
      {SQL_API_SQLNUMPARAMS, [&] {
         SQLSMALLINT n = 0;
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The count comes from the prepared text: two markers, though none is bound.
         return ok(Prepare(stmt, "SELECT id FROM zv_cap_a WHERE id = ? OR id = ?")) && ok(SQLNumParams(stmt, &n)) && n == 2;
       }},
      {SQL_API_SQLNUMRESULTCOLS, [&] {
         SQLSMALLINT n = 0;
         return ok(select()) && ok(SQLNumResultCols(stmt, &n)) && n == 2;
       }},
      {SQL_API_SQLPARAMDATA, [&] {
         // Tells the driver that the value arrives during execution through SQLPutData.
         SQLLEN ind = SQL_DATA_AT_EXEC;
         SQLPOINTER token = nullptr;
         SQLCHAR value[] = "1";
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The order of calls matters: SQLExecute asks for data, the first SQLParamData names the
         // parameter, SQLPutData delivers "1", and the second SQLParamData completes the execution
         // so that a row can be fetched. The pointer value 1 is a token to identify the parameter
         // and not an address to read.
         bool r = ok(Prepare(stmt, "SELECT name FROM zv_cap_a WHERE id = ?")) &&
                  ok(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0,
                                      reinterpret_cast<SQLPOINTER>(1), 0, &ind)) &&
                  SQLExecute(stmt) == SQL_NEED_DATA && SQLParamData(stmt, &token) == SQL_NEED_DATA &&
                  ok(SQLPutData(stmt, value, SQL_NTS)) && ok(SQLParamData(stmt, &token)) && ok(SQLFetch(stmt));
         SQLFreeStmt(stmt, SQL_RESET_PARAMS);
         return r;
       }},
      {SQL_API_SQLPUTDATA, [] { return true; }},  // with SQLParamData
      {SQL_API_SQLPRIMARYKEYS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The fetch requires a key row, which the PRIMARY KEY on id provides.
         return ok(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS)) && ok(SQLFetch(stmt));
       }},
      {SQL_API_SQLPROCEDURES, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         // No fetch follows, because the database may hold no procedures.
         return ok(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0));
       }},
      {SQL_API_SQLPROCEDURECOLUMNS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
       }},
      {SQL_API_SQLROWCOUNT, [&] {
         SQLLEN n = 0;
         // Setting a column to itself changes nothing, so a server may count 0 changed or 2
         // matched rows. Both are fine; -1, meaning unknown, is not.
         return ok(Run("UPDATE zv_cap_a SET name = name WHERE id < 3")) && ok(SQLRowCount(stmt, &n)) && n >= 0;
       }},
      {SQL_API_SQLSETCONNECTATTR, [&] {
         return ok(SQLSetConnectAttr(dbc, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0));
       }},
      {SQL_API_SQLSETCONNECTOPTION, [&] {
         return ok(SQLSetConnectOption(dbc, SQL_ATTR_METADATA_ID, SQL_FALSE));
       }},
      {SQL_API_SQLSETPOS, [&] {
         // A row has to be fetched first, since the position refers to the current rowset.
         return ok(select()) && ok(SQLFetch(stmt)) && ok(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
       }},
      {SQL_API_SQLSPECIALCOLUMNS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, table, SQL_NTS, SQL_SCOPE_SESSION,
                                     SQL_NULLABLE));
       }},
      {SQL_API_SQLSTATISTICS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         return ok(SQLStatistics(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
       }},
      // Functions the Driver Manager offers on top of the driver's.
      {SQL_API_SQLERROR, [&] {
         SQLCHAR state[6], message[256];
         SQLINTEGER native = 0;
         SQLSMALLINT length = 0;
         // Provokes a diagnostic for SQLError to hand out, with the same misspelled verb as the
         // other diagnostic probes.
         Run("SELEC 1");
         return ok(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length)) &&
                std::string(reinterpret_cast<char*>(state)) == "42000";
       }},
      {SQL_API_SQLTRANSACT, [&] { return ok(SQLTransact(env, dbc, SQL_COMMIT)); }},
      {SQL_API_SQLGETCONNECTOPTION, [&] {
         SQLUINTEGER v = 0;
         // Reads through the ODBC 2 call what the SQLGetConnectAttr probe reads through the newer
         // one; both must agree.
         return ok(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &v)) && v == SQL_AUTOCOMMIT_ON;
       }},
      {SQL_API_SQLDATASOURCES, [&] {
         SQLCHAR name[64], description[64];
         SQLSMALLINT n = 0, d = 0;
         SQLRETURN rc = SQLDataSources(env, SQL_FETCH_FIRST, name, sizeof name, &n, description, sizeof description, &d);
         // An empty list of data sources is a valid answer too.
         return ok(rc) || rc == SQL_NO_DATA;
       }},
      {SQL_API_SQLDRIVERS, [&] {
         SQLCHAR name[64], attributes[256];
         SQLSMALLINT n = 0, a = 0;
         // Here at least one entry is required, as the tests themselves connect through an
         // installed driver.
         return ok(SQLDrivers(env, SQL_FETCH_FIRST, name, sizeof name, &n, attributes, sizeof attributes, &a));
       }},
      {SQL_API_SQLALLOCHANDLESTD, [&] {
         SQLHENV h = SQL_NULL_HENV;
         bool r = ok(SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h));
         return r && ok(SQLFreeHandle(SQL_HANDLE_ENV, h));
       }},
      {SQL_API_SQLSETSCROLLOPTIONS, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The options must be in place before the query opens its cursor. Reaching the last row
         // then shows that the cursor really scrolls.
         return ok(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 1)) && ok(select()) &&
                ok(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0));
       }},
      {SQL_API_SQLBINDPARAM, [&] {
         SQLINTEGER v = 1;
         SQLLEN ind = 0;
         SQLFreeStmt(stmt, SQL_CLOSE);
         bool r = ok(SQLBindParam(stmt, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, &ind));
         // Id 1 selects "one"; each of the parameter probes uses a different id, so a stale
         // binding would give the wrong name.
         r = r && FirstValue("SELECT name FROM zv_cap_a WHERE id = ?") == "one";
         SQLFreeStmt(stmt, SQL_RESET_PARAMS);
         return r;
       }},
      // One set of parameters per execution: the count of sets processed is written.
      {SQL_API_SQLPARAMOPTIONS, [&] {
         SQLULEN processed = 99;
         SQLINTEGER v = 2;
         SQLLEN ind = 0;
         SQLFreeStmt(stmt, SQL_CLOSE);
         bool r = ok(SQLParamOptions(stmt, 1, &processed)) &&
                  ok(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind)) &&
                  FirstValue("SELECT name FROM zv_cap_a WHERE id = ?") == "two" && processed == 1;
         SQLFreeStmt(stmt, SQL_RESET_PARAMS);
         // SQL_RESET_PARAMS drops the parameter bindings but not this pointer, which still refers
         // to a local variable.
         SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
         return r;
       }},
      {SQL_API_SQLTABLES, [&] {
         SQLFreeStmt(stmt, SQL_CLOSE);
         // The fetch makes sure the table is really listed.
         return ok(SQLTables(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0)) && ok(SQLFetch(stmt));
       }},
  };
  std::set<SQLUSMALLINT> probed;
  for (const auto& [id, probe] : probes) {
    // Recorded before the skip below, so an entry counts as a probe even when its function is not
    // reported.
    probed.insert(id);
    if (!SQL_FUNC_EXISTS(supported, id)) continue;
    // The streamed text is evaluated when the expectation fails, so the diagnostic is read
    // straight after the failed probe.
    EXPECT_TRUE(probe()) << "function " << id << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).state << " "
                         << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    // Gives the next probe a statement without an open cursor.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // The bitmap has 16 functions in each word: number 41 is bit 9 of word 2, as 2 * 16 + 9 = 41.
  // Multiplying the word count by 16 therefore covers all numbers it can hold.
  for (SQLUSMALLINT id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
    if (SQL_FUNC_EXISTS(supported, id)) {
      EXPECT_TRUE(probed.count(id)) << "reported without a probe: " << id;
    }
  // Functions that only fail are not reported.
  for (SQLUSMALLINT id : {SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLBROWSECONNECT,
                          SQL_API_SQLGETCURSORNAME, SQL_API_SQLSETCURSORNAME, SQL_API_SQLCOPYDESC,
                          SQL_API_SQLSETDESCREC, SQL_API_SQLBULKOPERATIONS, SQL_API_SQLTABLEPRIVILEGES,
                          SQL_API_SQLCOLUMNPRIVILEGES})
    EXPECT_FALSE(SQL_FUNC_EXISTS(supported, id)) << "reported: " << id;
}

// Every attribute value is either taken (and reads back), substituted with 01S02 (the substitute
// reads back and is taken as it is), or refused with a state ODBC gives for it (and nothing changes).
TEST_F(Capabilities, AttributeValuesTakeEffectOrSaySo) {
  // Selects the handle and with it the pair of set and get functions.
  enum Kind { Dbc, Stmt };
  struct Case {
    Kind kind;
    SQLINTEGER attribute;
    SQLULEN value;
    // Which of the three outcomes is due: SQL_SUCCESS for taken, SQL_SUCCESS_WITH_INFO for
    // substituted, SQL_ERROR for refused.
    SQLRETURN expected;
  };
  // The cases share one statement and one connection, so order matters. Values that take effect,
  // such as SQL_ATTR_METADATA_ID or a read-only access mode, are followed by a case that sets them
  // back.
  const Case cases[] = {
      {Stmt, SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_QUERY_TIMEOUT, 0, SQL_SUCCESS},
      {Stmt, SQL_ATTR_MAX_ROWS, 10, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_NOSCAN, SQL_NOSCAN_OFF, SQL_SUCCESS},
      {Stmt, SQL_ATTR_MAX_LENGTH, 100, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR},
      {Stmt, SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SUCCESS},
      {Stmt, SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS},
      {Stmt, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS},
      {Stmt, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS},
      {Stmt, SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS},
      {Stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_KEYSET_SIZE, 5, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_SIMULATE_CURSOR, SQL_SC_UNIQUE, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_ERROR},
      {Stmt, SQL_ATTR_ROW_ARRAY_SIZE, 5, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_PARAMSET_SIZE, 4, SQL_ERROR},
      {Stmt, SQL_ATTR_ROW_BIND_TYPE, 16, SQL_SUCCESS_WITH_INFO},
      {Stmt, SQL_ATTR_PARAM_BIND_TYPE, 16, SQL_SUCCESS},
      {Stmt, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, SQL_SUCCESS},
      {Stmt, SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS},
      {Stmt, SQL_ATTR_METADATA_ID, SQL_FALSE, SQL_SUCCESS},
      {Stmt, SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_ERROR},
      {Stmt, SQL_ATTR_ROW_NUMBER, 3, SQL_ERROR},
      {Stmt, 12345, 1, SQL_ERROR},
      {Dbc, SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS},
      {Dbc, SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_SUCCESS},
      {Dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS_WITH_INFO},
      {Dbc, SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_ERROR},
      {Dbc, SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, SQL_ERROR},
      {Dbc, SQL_ATTR_CONNECTION_TIMEOUT, 15, SQL_SUCCESS_WITH_INFO},
      {Dbc, SQL_ATTR_LOGIN_TIMEOUT, 15, SQL_SUCCESS_WITH_INFO},
      {Dbc, SQL_ATTR_PACKET_SIZE, 4096, SQL_ERROR},  // the Driver Manager: not after connecting
      {Dbc, SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR},
      {Dbc, SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, SQL_ERROR},
      {Dbc, SQL_ATTR_AUTO_IPD, SQL_TRUE, SQL_ERROR},
      {Dbc, SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS},
      {Dbc, SQL_ATTR_METADATA_ID, SQL_FALSE, SQL_SUCCESS},
      {Dbc, 12345, 1, SQL_ERROR},
  };
  // The value is a separate argument so that a substitute can be set for the same case later on.
  auto set = [&](const Case& c, SQLULEN value) {
    return c.kind == Dbc ? SQLSetConnectAttr(dbc, c.attribute, reinterpret_cast<SQLPOINTER>(value), 0)
                         : SQLSetStmtAttr(stmt, c.attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  };
  // The answer, zero-extended from the attribute's width; nullopt when it cannot be read.
  auto get = [&](const Case& c) -> std::optional<SQLULEN> {
    // Starts at zero because many attributes fill just 4 of the 8 bytes. On a little-endian
    // machine the rest then reads as the zero upper half.
    SQLULEN value = 0;
    SQLRETURN rc = c.kind == Dbc ? SQLGetConnectAttr(dbc, c.attribute, &value, sizeof value, nullptr)
                                 : SQLGetStmtAttr(stmt, c.attribute, &value, sizeof value, nullptr);
    // Some attributes cannot be read at all, an unknown number for instance; that is an answer of
    // its own and not a value of 0.
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    return value;
  };
  auto state = [&](const Case& c) {
    return c.kind == Dbc ? FirstDiag(SQL_HANDLE_DBC, dbc).state : FirstDiag(SQL_HANDLE_STMT, stmt).state;
  };
  // Standard states for a refusal: not implemented, invalid attribute, invalid value,
  // automatically allocated descriptor, and cannot be set now.
  const std::set<std::string> refusals = {"HYC00", "HY092", "HY024", "HY017", "HY011"};
  for (const Case& c : cases) {
    // Adds the attribute and value to each failure message inside this round of the loop.
    SCOPED_TRACE(testing::Message() << (c.kind == Dbc ? "connection" : "statement") << " attribute " << c.attribute
                                    << " value " << c.value);
    // Remembered so that a refusal can be shown to have left the setting alone.
    std::optional<SQLULEN> before = get(c);
    SQLRETURN rc = set(c, c.value);
    // Fetched at once, because the next call on the same handle replaces its diagnostics.
    const std::string answered = state(c);
    EXPECT_EQ(rc, c.expected) << answered;
    std::optional<SQLULEN> after = get(c);
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(after, c.value);
    } else if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(answered, "01S02");
      ASSERT_TRUE(after.has_value());
      // A warning about a substitute makes sense only if the value really differs from the one
      // requested.
      EXPECT_NE(*after, c.value);
      // If a row array size of 5 reads back as 1, then setting 1 must succeed without a warning.
      // An application that copies the substitute back gets a stable answer.
      EXPECT_EQ(set(c, *after), SQL_SUCCESS) << "the substitute is taken as it is";
    } else {
      EXPECT_TRUE(refusals.count(answered)) << answered;
      // Two unreadable answers compare equal as well, which covers the attribute number that does
      // not exist.
      EXPECT_EQ(after, before);
    }
  }
}

// Without transactions every answer tells the same story.
TEST_F(Capabilities, NoTransactionsAnywhere) {
  // This InfoType answers with 16 bits, the two below with 32, hence the different helpers.
  EXPECT_EQ(InfoSmall(SQL_TXN_CAPABLE), SQL_TC_NONE);
  EXPECT_EQ(InfoMask(SQL_TXN_ISOLATION_OPTION), 0u);
  EXPECT_EQ(InfoMask(SQL_DEFAULT_TXN_ISOLATION), 0u);
  // A value no isolation level uses here, so the 0 below must have been written by the call.
  SQLUINTEGER level = 99;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, 0u);
  EXPECT_EQ(InfoMask(SQL_ODBC_INTERFACE_CONFORMANCE), static_cast<SQLUINTEGER>(SQL_OIC_CORE));
  EXPECT_EQ(InfoSmall(SQL_MAX_CURSOR_NAME_LEN), 0u);  // no cursor names
  SQLUINTEGER autoIpd = 99;
  // Parameter descriptors are not filled automatically, in line with the refusal of
  // SQL_ATTR_ENABLE_AUTO_IPD in the attribute cases.
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTO_IPD, &autoIpd, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autoIpd, static_cast<SQLUINTEGER>(SQL_FALSE));
  EXPECT_EQ(InfoText(SQL_DATA_SOURCE_READ_ONLY), "N");
}

// SQL_SCROLL_OPTIONS and the cursor attributes against what fetching does.
TEST_F(Capabilities, CursorsScrollAsTheyClaim) {
  MakeTables();
  // Bound once in the static part and still bound in the forward-only part, as closing the cursor
  // keeps column bindings.
  SQLINTEGER id = 0;
  SQLLEN ind = 0;
  const SQLUINTEGER options = InfoMask(SQL_SCROLL_OPTIONS);
  // Forward only is bit 1 and static is bit 16, together 17, with no keyset, dynamic or mixed
  // cursors.
  EXPECT_EQ(options, static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC));
  EXPECT_EQ(InfoMask(SQL_SCROLL_CONCURRENCY), static_cast<SQLUINTEGER>(SQL_SCCO_READ_ONLY));
  EXPECT_EQ(InfoMask(SQL_STATIC_SENSITIVITY), 0u);

  // Static: every orientation of SQL_STATIC_CURSOR_ATTRIBUTES1.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
  ASSERT_EQ(Run("SELECT id FROM zv_cap_a ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
  const SQLUINTEGER staticOps = InfoMask(SQL_STATIC_CURSOR_ATTRIBUTES1);
  if (staticOps & SQL_CA1_ABSOLUTE) {
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS);
    EXPECT_EQ(id, 3);
  }
  if (staticOps & SQL_CA1_RELATIVE) {
    // Counts from the row the absolute fetch reached: 3 - 1 = 2.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_RELATIVE, -1), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
  }
  // Tried without asking for a bit, since it must work on any static cursor.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(id, 1);

  // Forward only: the next row and nothing else.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Asking for a cursor that does not scroll must also move the cursor type, which is read back
  // next, from static to forward only.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_NONSCROLLABLE), 0),
            SQL_SUCCESS);
  SQLULEN type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
  ASSERT_EQ(Run("SELECT id FROM zv_cap_a ORDER BY id"), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  // The refused fetch must not move the cursor: row 1 was current before it, so the SQLFetch
  // further down delivers id 2.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt).state, "HY106");
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(id, 2);
  // The variable bound above lives in this test, so the binding is dropped at its end.
  SQLFreeStmt(stmt, SQL_UNBIND);
}

// SQLGetData reaches what SQL_GETDATA_EXTENSIONS claims: any column, in any order, bound ones too.
TEST_F(Capabilities, GetDataAsClaimed) {
  MakeTables();
  const SQLUINTEGER claimed = InfoMask(SQL_GETDATA_EXTENSIONS);
  SQLINTEGER id = 0;
  SQLLEN ind = 0, length = 0;
  char text[16] = {0};
  ASSERT_EQ(Run("SELECT id, name, d FROM zv_cap_a ORDER BY id"), SQL_SUCCESS);
  // Column 1 alone is bound; columns 2 and 3 are left to SQLGetData.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  if (claimed & SQL_GD_ANY_COLUMN) {
    // Goes straight to column 3 and skips the unbound column 2 on the way.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "2024-01-02");
  }
  if (claimed & SQL_GD_ANY_ORDER) {
    // Column 2 after column 3, so this reads backwards within the row.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "one");
  }
  if (claimed & SQL_GD_BOUND) {
    SQLINTEGER again = 0;
    // Column 1 was already delivered into id by the fetch and has to be readable a second time.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &again, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(again, 1);
  }
  EXPECT_EQ(claimed & SQL_GD_BLOCK, 0u);  // one row per fetch
  SQLFreeStmt(stmt, SQL_UNBIND);
}

// SQLSetPos does the operations SQL_POS_OPERATIONS claims, within the one-row rowset.
TEST_F(Capabilities, SetPosWorksOnTheRowset) {
  MakeTables();
  const SQLUINTEGER ops = InfoMask(SQL_POS_OPERATIONS);
  char name[16] = {0};
  SQLLEN ind = 0;
  ASSERT_EQ(Run("SELECT name FROM zv_cap_a ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_STREQ(name, "one");
  // The rowset holds one row, however many the result has.
  EXPECT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt).state, "HY107");
  if (ops & SQL_POS_POSITION) {
    // Row 1 is the single row of the rowset. After positioning, SQLGetData must read from that
    // row.
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    char again[16] = {0};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, again, sizeof again, &length), SQL_SUCCESS);
    EXPECT_STREQ(again, "one");
  }
  if (ops & SQL_POS_REFRESH) {
    // Overwrites the bound buffer so that the refresh has something visible to restore.
    std::strcpy(name, "xxx");
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_STREQ(name, "one");
  }
  const struct {
    SQLUINTEGER bit;
    // The SQLSetPos operation that belongs to the claim bit beside it.
    SQLUSMALLINT operation;
  } others[] = {{SQL_POS_UPDATE, SQL_UPDATE}, {SQL_POS_DELETE, SQL_DELETE}, {SQL_POS_ADD, SQL_ADD}};
  for (const auto& o : others) {
    // A newly claimed operation fails here until it gets a check of its own; one that is not
    // claimed must be refused when it is tried.
    if (ops & o.bit) {
      ADD_FAILURE() << "operation " << o.operation << " is claimed but not tried";
    } else {
      EXPECT_EQ(SQLSetPos(stmt, 1, o.operation, SQL_LOCK_NO_CHANGE), SQL_ERROR) << o.operation;
    }
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
}

// Parameter counters the application asked for are written at execution.
TEST_F(Capabilities, ParameterCountersAreWritten) {
  MakeTables();
  // The starting values of 99 make it visible whether the driver wrote the counter and the status.
  SQLULEN processed = 99;
  SQLUSMALLINT status[1] = {99};
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
  SQLPOINTER back = nullptr;
  // The driver must hand back the very address it was given, for both pointers.
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &back, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(back, &processed);
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, &back, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(back, status);
  SQLINTEGER v = 2;
  SQLLEN ind = 0;
  // Stays bound for both executions below.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(Run("UPDATE zv_cap_a SET name = name WHERE id = ?"), SQL_SUCCESS);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  // Reset so that the second execution has to write it again. The status needs no reset, as it has
  // to change from success to error.
  processed = 99;
  // No script creates this table, so the execution fails. The set still counts as processed, and
  // its status carries the error.
  EXPECT_EQ(Run("UPDATE zv_cap_nowhere SET name = name WHERE id = ?"), SQL_ERROR);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(status[0], SQL_PARAM_ERROR);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // The counters live on this stack: later statements must not write them.
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
}

// The IRD of a prepared statement describes it when read, as SQLNumResultCols does.
TEST_F(Capabilities, ImplementationRowDescriptorIsDescribedWhenRead) {
  MakeTables();
  const std::string sql = "SELECT id, name, d FROM zv_cap_a";
  // The statement is prepared and not executed, so the descriptor can only be filled by describing
  // it on demand.
  ASSERT_EQ(Prepare(stmt, sql), SQL_SUCCESS);
  SQLHDESC ird = SQL_NULL_HDESC;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  // Reading the count of the header record, number 0, is the first thing that needs the
  // description; it must give the three selected columns.
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 3);

  // A fresh statement lets SQLGetDescRec be the first read. On the handle above, the count has
  // already caused the description.
  SQLHSTMT other = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  ASSERT_EQ(Prepare(other, sql), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  SQLCHAR name[32] = {0};
  SQLSMALLINT length = 0, type = 0, sub = 0, precision = 0, scale = 0, nullable = 0;
  SQLLEN octets = 0;
  EXPECT_EQ(SQLGetDescRec(ird, 2, name, sizeof name, &length, &type, &sub, &octets, &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "name");
  // The column is declared VARCHAR(20), and its type must be known before any row is fetched.
  EXPECT_EQ(type, SQL_VARCHAR);
  // This handle was allocated by the test and is not part of the fixture, so the test frees it.
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Every InfoType of ODBC 3.50 has an answer.
TEST_F(Capabilities, EveryInfoTypeIsAnswered) {
  // Extend this list when an InfoType is to be covered; the check is about getting an answer and
  // does not look at its value.
  const SQLUSMALLINT types[] = {
      SQL_ACCESSIBLE_PROCEDURES, SQL_ACCESSIBLE_TABLES, SQL_ACTIVE_ENVIRONMENTS, SQL_AGGREGATE_FUNCTIONS,
      SQL_ALTER_DOMAIN, SQL_ALTER_TABLE, SQL_ASYNC_MODE, SQL_BATCH_ROW_COUNT, SQL_BATCH_SUPPORT,
      SQL_BOOKMARK_PERSISTENCE, SQL_CATALOG_LOCATION, SQL_CATALOG_NAME, SQL_CATALOG_NAME_SEPARATOR,
      SQL_CATALOG_TERM, SQL_CATALOG_USAGE, SQL_COLLATION_SEQ, SQL_COLUMN_ALIAS, SQL_CONCAT_NULL_BEHAVIOR,
      SQL_CONVERT_BIGINT, SQL_CONVERT_BINARY, SQL_CONVERT_BIT, SQL_CONVERT_CHAR, SQL_CONVERT_DATE,
      SQL_CONVERT_DECIMAL, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_GUID, SQL_CONVERT_INTEGER,
      SQL_CONVERT_INTERVAL_DAY_TIME, SQL_CONVERT_INTERVAL_YEAR_MONTH, SQL_CONVERT_LONGVARBINARY,
      SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_NUMERIC, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT, SQL_CONVERT_TIME,
      SQL_CONVERT_TIMESTAMP, SQL_CONVERT_TINYINT, SQL_CONVERT_VARBINARY, SQL_CONVERT_VARCHAR, SQL_CONVERT_WCHAR,
      SQL_CONVERT_WLONGVARCHAR, SQL_CONVERT_WVARCHAR, SQL_CONVERT_FUNCTIONS, SQL_CORRELATION_NAME,
      SQL_CREATE_ASSERTION, SQL_CREATE_CHARACTER_SET, SQL_CREATE_COLLATION, SQL_CREATE_DOMAIN, SQL_CREATE_SCHEMA,
      SQL_CREATE_TABLE, SQL_CREATE_TRANSLATION, SQL_CREATE_VIEW, SQL_CURSOR_COMMIT_BEHAVIOR,
      SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CURSOR_SENSITIVITY, SQL_DATA_SOURCE_NAME, SQL_DATA_SOURCE_READ_ONLY,
      SQL_DATABASE_NAME, SQL_DATETIME_LITERALS, SQL_DBMS_NAME, SQL_DBMS_VER, SQL_DDL_INDEX,
      SQL_DEFAULT_TXN_ISOLATION, SQL_DESCRIBE_PARAMETER, SQL_DRIVER_NAME, SQL_DRIVER_ODBC_VER, SQL_DRIVER_VER,
      SQL_DROP_ASSERTION, SQL_DROP_CHARACTER_SET, SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_SCHEMA,
      SQL_DROP_TABLE, SQL_DROP_TRANSLATION, SQL_DROP_VIEW, SQL_DYNAMIC_CURSOR_ATTRIBUTES1,
      SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_EXPRESSIONS_IN_ORDERBY, SQL_FILE_USAGE,
      SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_GETDATA_EXTENSIONS,
      SQL_GROUP_BY, SQL_IDENTIFIER_CASE, SQL_IDENTIFIER_QUOTE_CHAR, SQL_INDEX_KEYWORDS, SQL_INFO_SCHEMA_VIEWS,
      SQL_INSERT_STATEMENT, SQL_INTEGRITY, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2,
      SQL_KEYWORDS, SQL_LIKE_ESCAPE_CLAUSE, SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, SQL_MAX_BINARY_LITERAL_LEN,
      SQL_MAX_CATALOG_NAME_LEN, SQL_MAX_CHAR_LITERAL_LEN, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_COLUMNS_IN_GROUP_BY,
      SQL_MAX_COLUMNS_IN_INDEX, SQL_MAX_COLUMNS_IN_ORDER_BY, SQL_MAX_COLUMNS_IN_SELECT, SQL_MAX_COLUMNS_IN_TABLE,
      SQL_MAX_CONCURRENT_ACTIVITIES, SQL_MAX_CURSOR_NAME_LEN, SQL_MAX_DRIVER_CONNECTIONS, SQL_MAX_IDENTIFIER_LEN,
      SQL_MAX_INDEX_SIZE, SQL_MAX_PROCEDURE_NAME_LEN, SQL_MAX_ROW_SIZE, SQL_MAX_ROW_SIZE_INCLUDES_LONG,
      SQL_MAX_SCHEMA_NAME_LEN, SQL_MAX_STATEMENT_LEN, SQL_MAX_TABLE_NAME_LEN, SQL_MAX_TABLES_IN_SELECT,
      SQL_MAX_USER_NAME_LEN, SQL_MULT_RESULT_SETS, SQL_MULTIPLE_ACTIVE_TXN, SQL_NEED_LONG_DATA_LEN,
      SQL_NON_NULLABLE_COLUMNS, SQL_NULL_COLLATION, SQL_NUMERIC_FUNCTIONS, SQL_ODBC_INTERFACE_CONFORMANCE,
      SQL_OJ_CAPABILITIES, SQL_ORDER_BY_COLUMNS_IN_SELECT, SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARAM_ARRAY_SELECTS,
      SQL_PROCEDURE_TERM, SQL_PROCEDURES, SQL_POS_OPERATIONS, SQL_QUOTED_IDENTIFIER_CASE, SQL_ROW_UPDATES,
      SQL_SCHEMA_TERM, SQL_SCHEMA_USAGE, SQL_SCROLL_OPTIONS, SQL_SEARCH_PATTERN_ESCAPE, SQL_SERVER_NAME,
      SQL_SPECIAL_CHARACTERS, SQL_SQL_CONFORMANCE, SQL_SQL92_DATETIME_FUNCTIONS,
      SQL_SQL92_FOREIGN_KEY_DELETE_RULE, SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, SQL_SQL92_GRANT,
      SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SQL92_PREDICATES, SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
      SQL_SQL92_REVOKE, SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SQL92_STRING_FUNCTIONS,
      SQL_SQL92_VALUE_EXPRESSIONS, SQL_STANDARD_CLI_CONFORMANCE, SQL_STATIC_CURSOR_ATTRIBUTES1,
      SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_STRING_FUNCTIONS, SQL_SUBQUERIES, SQL_SYSTEM_FUNCTIONS, SQL_TABLE_TERM,
      SQL_TIMEDATE_ADD_INTERVALS, SQL_TIMEDATE_DIFF_INTERVALS, SQL_TIMEDATE_FUNCTIONS, SQL_TXN_CAPABLE,
      SQL_TXN_ISOLATION_OPTION, SQL_UNION, SQL_USER_NAME, SQL_XOPEN_CLI_YEAR,
  };
  for (SQLUSMALLINT type : types) {
    // One buffer serves both kinds of answer, as integers use its first bytes and texts are
    // written as characters.
    char buffer[2048];
    SQLSMALLINT length = 0;
    // A truncated text counts as an answer too, because SQL_SUCCEEDED accepts
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, type, buffer, sizeof buffer, &length)))
        << "InfoType " << type << ": " << FirstDiag(SQL_HANDLE_DBC, dbc).state;
  }
}

}  // namespace

// The SQLConnect probe appends to the file named by ODBCINI, so that variable has to be set by the
// time the tests run.
int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

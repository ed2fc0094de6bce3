/*
 * Answers SQLGetInfo and SQLGetFunctions for a connection. An InfoType passes through three
 * sources in order: a switch for answers that depend on the connection, a server variable or the
 * server's version, then the {fn CONVERT()} masks, then a constant table with one column per back
 * end. The result is a TInfoAnswer, whose width decides whether GetInfoValue writes 2 bytes, 4
 * bytes or text. Server variables are read through a callable that is passed in; the overloads
 * without one supply GetServerVariable on the same connection. SQLGetFunctions answers come from a
 * fixed list, less the functions IsPendingEntryPoint names.
 */
#include "sql/driver_info.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/handles.h"
#include "core/text_conversion.h"
#include "core/url_display.h"
#include "server/http_client.h"
#include "server/metadata_cache.h"
#include "sql/driver_version.h"
#include "sql/pending_entry_points.h"

namespace {

// A server's version text in ODBC's form ##.##.#### (major, minor, release), followed by the
// text itself: "10.11.6-MariaDB" gives "10.11.0006 10.11.6-MariaDB". A text without a leading
// number is given as it is.
std::string OdbcDbmsVersion(const std::string& text) {
  // Parts the text does not have stay 0: "5.7" gives "05.07.0000 5.7".
  unsigned parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t start = at;
    // The loop takes at most nine digits per part. A longer run leaves a digit where the point
    // should be, which ends the parsing.
    unsigned long long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) n = n * 10 + (text[at++] - '0');
    // No digit here: for the first part, and so also for an empty text, the text goes back
    // unchanged; after a trailing point, as in "8.", the remaining parts stay 0.
    if (at == start) {
      if (i == 0) return text;
      break;
    }
    // Clamped to the digits each field has, so that the layout keeps its width: "5.7.12345" gives
    // "05.07.9999".
    parts[i] = static_cast<unsigned>(std::min<unsigned long long>(n, i < 2 ? 99 : 9999));
    // A suffix such as "-MariaDB" ends the numbers here.
    if (at >= text.size() || text[at] != '.') break;
    ++at;
  }
  // The clamped parts need 10 characters and the terminator.
  char head[16];
  std::snprintf(head, sizeof head, "%02u.%02u.%04u", parts[0], parts[1], parts[2]);
  return std::string(head) + " " + text;
}

// ---- SQLGetFunctions ----

// Every function the driver gives a working behaviour. The exports that only ever fail
// (SQLCopyDesc, SQLSetDescRec, SQLGetCursorName, SQLSetCursorName, SQLTransact) are left out.
constexpr SQLUSMALLINT SupportedFunctions[] = {
    SQL_API_SQLALLOCCONNECT,     SQL_API_SQLALLOCENV,        SQL_API_SQLALLOCHANDLE,
    SQL_API_SQLALLOCSTMT,        SQL_API_SQLBINDCOL,         SQL_API_SQLBINDPARAMETER,
    SQL_API_SQLCANCEL,           SQL_API_SQLCLOSECURSOR,     SQL_API_SQLCOLATTRIBUTE,
    SQL_API_SQLCOLUMNS,          SQL_API_SQLCONNECT,         SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLDISCONNECT,       SQL_API_SQLDRIVERCONNECT,   SQL_API_SQLENDTRAN,
    SQL_API_SQLEXECDIRECT,       SQL_API_SQLEXECUTE,         SQL_API_SQLEXTENDEDFETCH,
    SQL_API_SQLFETCH,            SQL_API_SQLFETCHSCROLL,     SQL_API_SQLFOREIGNKEYS,
    SQL_API_SQLFREECONNECT,      SQL_API_SQLFREEENV,         SQL_API_SQLFREEHANDLE,
    SQL_API_SQLFREESTMT,         SQL_API_SQLGETCONNECTATTR,  SQL_API_SQLGETDATA,
    SQL_API_SQLGETDESCFIELD,     SQL_API_SQLGETDESCREC,      SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLGETDIAGREC,       SQL_API_SQLGETENVATTR,      SQL_API_SQLGETFUNCTIONS,
    SQL_API_SQLGETINFO,          SQL_API_SQLGETSTMTATTR,     SQL_API_SQLGETSTMTOPTION,
    SQL_API_SQLGETTYPEINFO,      SQL_API_SQLMORERESULTS,     SQL_API_SQLNATIVESQL,
    SQL_API_SQLNUMPARAMS,        SQL_API_SQLNUMRESULTCOLS,   SQL_API_SQLPARAMDATA,
    SQL_API_SQLPREPARE,          SQL_API_SQLPRIMARYKEYS,     SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLPROCEDURES,       SQL_API_SQLPUTDATA,         SQL_API_SQLSETSTMTOPTION,
    SQL_API_SQLROWCOUNT,         SQL_API_SQLSETCONNECTATTR,  SQL_API_SQLSETCONNECTOPTION,
    SQL_API_SQLSETDESCFIELD,     SQL_API_SQLSETENVATTR,      SQL_API_SQLSETPARAM,
    SQL_API_SQLSETPOS,           SQL_API_SQLSETSTMTATTR,     SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS,       SQL_API_SQLTABLES,
};

// ---- SQLGetInfo ----

constexpr TInfoWidth W16 = TInfoWidth::SmallInt;
// Answers of this width are written as 4 bytes, those of W16 as 2; a row with the wrong one makes
// GetInfoValue write the wrong size into the application's buffer.
constexpr TInfoWidth W32 = TInfoWidth::Integer;
// Marks the rows whose answer is taken from the text array instead of the number array.
constexpr TInfoWidth WText = TInfoWidth::Text;

// One constant answer per back end, in the order MySQL, Oracle, MaxDB, DB2.
struct TInfoRow {
  // The InfoType, which is the key FindInfoRow looks up.
  SQLUSMALLINT type;
  TInfoWidth width;
  // Indexed directly with the connection's TBackEnd value, so the order of the four entries must
  // stay that of the enumeration.
  std::array<SQLUINTEGER, 4> number;
  // Filled in text rows only. In number rows the pointers are null and must not reach Text(),
  // which builds a std::string from them; the width field keeps the two kinds apart.
  std::array<const char*, 4> text;
};

// Repeats one number for the four back ends, so a lookup needs no special case for answers that do
// not vary.
constexpr TInfoRow Same(SQLUSMALLINT type, TInfoWidth width, SQLUINTEGER value) {
  return {type, width, {value, value, value, value}, {}};
}
// The text counterpart of Same; the width is implied, and the numbers stay 0.
constexpr TInfoRow SameText(SQLUSMALLINT type, const char* text) {
  return {type, WText, {}, {text, text, text, text}};
}
// Arguments follow the column order. SQL_MAX_COLUMN_NAME_LEN with 64, 30, 128, 30 answers 30 on
// Oracle, which reads entry 1.
constexpr TInfoRow Each(SQLUSMALLINT type, TInfoWidth width, SQLUINTEGER my, SQLUINTEGER ora,
                        SQLUINTEGER maxdb, SQLUINTEGER db2) {
  return {type, width, {my, ora, maxdb, db2}, {}};
}
// All four texts must be given, with "" where a back end has no such term; a null pointer would
// break Text().
constexpr TInfoRow EachText(SQLUSMALLINT type, const char* my, const char* ora, const char* maxdb,
                            const char* db2) {
  return {type, WText, {}, {my, ora, maxdb, db2}};
}

// The script runs every request in a database session of its own, so a temporary table is gone
// before the next statement: none of the temporary-table forms is offered.
constexpr SQLUINTEGER TemporaryTables =
    SQL_CT_COMMIT_PRESERVE | SQL_CT_COMMIT_DELETE | SQL_CT_GLOBAL_TEMPORARY | SQL_CT_LOCAL_TEMPORARY;
// SQLSetPos positions on and refreshes the one row of the rowset, without locking.
constexpr SQLUINTEGER PositionedRow = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH;
// The TIMESTAMPADD and TIMESTAMPDIFF units MySQL reads with their SQL_TSI_ names.
constexpr SQLUINTEGER MySqlIntervals = SQL_FN_TSI_SECOND | SQL_FN_TSI_MINUTE | SQL_FN_TSI_HOUR | SQL_FN_TSI_DAY |
                                       SQL_FN_TSI_WEEK | SQL_FN_TSI_MONTH | SQL_FN_TSI_QUARTER | SQL_FN_TSI_YEAR;

// {fn CONVERT()} targets, by the MySQL CAST type each becomes (see escape_translation).
constexpr SQLUINTEGER CvtText = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR |
                                SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR;
// Holds no DECIMAL, NUMERIC or BIT target, although MySqlConversions accepts these three as source
// types.
constexpr SQLUINTEGER CvtNumber = SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT |
                                  SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE;
// Offered from text and binary sources, but not from numbers or dates.
constexpr SQLUINTEGER CvtBinary = SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY;

// The conversions {fn CONVERT(value, type)} offers on MySQL from a value of the InfoType's type;
// nullopt for an InfoType that is no SQL_CONVERT_ one.
std::optional<SQLUINTEGER> MySqlConversions(SQLUSMALLINT infoType) {
  // Sources with the same set of targets share a case. The results are SQL_CVT_ bit masks, ready
  // to be returned as a 32-bit answer.
  switch (infoType) {
    case SQL_CONVERT_CHAR: case SQL_CONVERT_VARCHAR: case SQL_CONVERT_LONGVARCHAR:
    case SQL_CONVERT_WCHAR: case SQL_CONVERT_WVARCHAR: case SQL_CONVERT_WLONGVARCHAR:
      // Text is the widest source: it can be read as a number, as bytes and as a date or time.
      return CvtText | CvtNumber | CvtBinary | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP;
    case SQL_CONVERT_BIT: case SQL_CONVERT_TINYINT: case SQL_CONVERT_SMALLINT: case SQL_CONVERT_INTEGER:
    case SQL_CONVERT_BIGINT: case SQL_CONVERT_REAL: case SQL_CONVERT_FLOAT: case SQL_CONVERT_DOUBLE:
    case SQL_CONVERT_DECIMAL: case SQL_CONVERT_NUMERIC:
      // Numbers convert to text and among themselves, with no date or binary target.
      return CvtText | CvtNumber;
    // A date offers no TIME target, and a time below offers no DATE target; a timestamp offers
    // both.
    case SQL_CONVERT_DATE: return CvtText | SQL_CVT_DATE | SQL_CVT_TIMESTAMP;
    case SQL_CONVERT_TIME: return CvtText | SQL_CVT_TIME | SQL_CVT_TIMESTAMP;
    case SQL_CONVERT_TIMESTAMP: return CvtText | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP;
    case SQL_CONVERT_BINARY: case SQL_CONVERT_VARBINARY: case SQL_CONVERT_LONGVARBINARY:
      return CvtText | CvtBinary;
    case SQL_CONVERT_INTERVAL_DAY_TIME: case SQL_CONVERT_INTERVAL_YEAR_MONTH: case SQL_CONVERT_GUID:
      // 0 differs from nullopt: these are known SQL_CONVERT_ types with no conversion, so the
      // caller answers 0 instead of going on to the constant table.
      return 0;
    default:
      return std::nullopt;
  }
}
// A raw literal, so the backslash in it stands for itself. The leading blank is part of the list.
constexpr const char* MySqlSpecialCharacters = R"txt( !'#%&()*+,-:;<=>?@[\]^`{|}~)txt";

// Reached last by FindInfoAnswer, so a row for an InfoType that its switch answers, or for a
// SQL_CONVERT_ type, would have no effect. Values in W16 rows must not exceed 65535, because
// GetInfoValue narrows them without a check. The order of rows does not matter, as they are looked
// up by type, but a type should stand here once: the lookup keeps the first of two equal ones.
constexpr TInfoRow InfoRows[] = {
    // Answers that are the same for every back end.
    Same(SQL_CONCAT_NULL_BEHAVIOR, W16, 0), Same(SQL_TXN_CAPABLE, W16, 0),
    Same(SQL_FILE_USAGE, W16, 0), Same(SQL_ACTIVE_ENVIRONMENTS, W16, 0),
    Same(SQL_ODBC_API_CONFORMANCE, W16, 1), Same(SQL_ODBC_SAG_CLI_CONFORMANCE, W16, 1),
    Same(SQL_ODBC_SQL_CONFORMANCE, W16, 1), Same(SQL_NON_NULLABLE_COLUMNS, W16, 1),
    Same(SQL_CURSOR_COMMIT_BEHAVIOR, W16, 2), Same(SQL_CURSOR_ROLLBACK_BEHAVIOR, W16, 2),
    Same(SQL_LOCK_TYPES, W32, SQL_LCK_NO_CHANGE), Same(SQL_POS_OPERATIONS, W32, SQL_POS_POSITION | SQL_POS_REFRESH),
    Same(SQL_POSITIONED_STATEMENTS, W32, 0), Same(SQL_BOOKMARK_PERSISTENCE, W32, 0),
    Each(SQL_TIMEDATE_ADD_INTERVALS, W32, MySqlIntervals, 0, 0, 0),
    Each(SQL_TIMEDATE_DIFF_INTERVALS, W32, MySqlIntervals, 0, 0, 0),
    Same(SQL_ALTER_DOMAIN, W32, 0), Same(SQL_BATCH_ROW_COUNT, W32, 0), Same(SQL_BATCH_SUPPORT, W32, 0),
    Same(SQL_CREATE_ASSERTION, W32, 0), Same(SQL_CREATE_CHARACTER_SET, W32, 0),
    Same(SQL_CREATE_COLLATION, W32, 0), Same(SQL_CREATE_DOMAIN, W32, 0),
    Same(SQL_CREATE_TRANSLATION, W32, 0), Same(SQL_DROP_ASSERTION, W32, 0),
    Same(SQL_DROP_CHARACTER_SET, W32, 0), Same(SQL_DROP_COLLATION, W32, 0),
    Same(SQL_DROP_TRANSLATION, W32, 0), Same(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, W32, 0),
    Same(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, W32, 0), Same(SQL_KEYSET_CURSOR_ATTRIBUTES1, W32, 0),
    Same(SQL_KEYSET_CURSOR_ATTRIBUTES2, W32, 0),
    Same(SQL_STATIC_CURSOR_ATTRIBUTES1, W32, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | PositionedRow),
    Same(SQL_STATIC_CURSOR_ATTRIBUTES2, W32, SQL_CA2_READ_ONLY_CONCURRENCY), Same(SQL_CURSOR_SENSITIVITY, W32, 0),
    Same(SQL_ASYNC_MODE, W32, 0), Same(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, W32, 0),
    Same(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, W32, SQL_CA1_NEXT | PositionedRow),
    // No transactions: every statement commits on its own.
    Same(SQL_TXN_ISOLATION_OPTION, W32, 0), Same(SQL_ODBC_INTERFACE_CONFORMANCE, W32, SQL_OIC_CORE),
    Same(SQL_PARAM_ARRAY_ROW_COUNTS, W32, SQL_PARC_NO_BATCH), Same(SQL_STANDARD_CLI_CONFORMANCE, W32, 0),
    Same(SQL_UNION, W32, 3), Same(SQL_PARAM_ARRAY_SELECTS, W32, SQL_PAS_NO_SELECT), Same(SQL_DDL_INDEX, W32, 3),
    Same(SQL_SQL_CONFORMANCE, W32, SQL_SC_SQL92_ENTRY),
    Same(SQL_SCROLL_CONCURRENCY, W32, SQL_SCCO_READ_ONLY), Same(SQL_STATIC_SENSITIVITY, W32, 0),
    Same(SQL_DATETIME_LITERALS, W32, 7), Same(SQL_SQL92_DATETIME_FUNCTIONS, W32, 7),
    Same(SQL_SCROLL_OPTIONS, W32, 17), Same(SQL_FETCH_DIRECTION, W32, 63),
    Same(SQL_AGGREGATE_FUNCTIONS, W32, 127), Same(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, W32, 8193),
    SameText(SQL_ROW_UPDATES, "N"), SameText(SQL_ACCESSIBLE_TABLES, "N"),
    SameText(SQL_ACCESSIBLE_PROCEDURES, "N"), 
    SameText(SQL_MULTIPLE_ACTIVE_TXN, "N"), SameText(SQL_INTEGRITY, "N"),
    SameText(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"), SameText(SQL_NEED_LONG_DATA_LEN, "N"),
    SameText(SQL_DESCRIBE_PARAMETER, "N"), SameText(SQL_MULT_RESULT_SETS, "N"),
    SameText(SQL_OUTER_JOINS, "Y"), SameText(SQL_COLUMN_ALIAS, "Y"),
    SameText(SQL_TABLE_TERM, "table"), SameText(SQL_DRIVER_ODBC_VER, "03.50"),
    SameText(SQL_XOPEN_CLI_YEAR, "1995"), SameText(SQL_SEARCH_PATTERN_ESCAPE, "\\"),

    // Answers that differ by back end: MySQL, Oracle, MaxDB, DB2.
    Each(SQL_MAX_CONCURRENT_ACTIVITIES, W16, 0, 0, 32767, 0),
    Same(SQL_DEFAULT_TXN_ISOLATION, W32, 0),
    EachText(SQL_EXPRESSIONS_IN_ORDERBY, "Y", "Y", "N", "Y"),
    EachText(SQL_IDENTIFIER_QUOTE_CHAR, "`", "\"", "\"", "\""),
    Each(SQL_MAX_COLUMN_NAME_LEN, W16, 64, 30, 128, 30),
    Same(SQL_MAX_CURSOR_NAME_LEN, W16, 0),  // no cursor names
    Each(SQL_MAX_SCHEMA_NAME_LEN, W16, 0, 30, 32, 128),
    Each(SQL_MAX_PROCEDURE_NAME_LEN, W16, 64, 92, 32, 128),
    Each(SQL_MAX_CATALOG_NAME_LEN, W16, 64, 0, 0, 0),
    Each(SQL_MAX_TABLE_NAME_LEN, W16, 64, 30, 32, 128),
    EachText(SQL_SCHEMA_TERM, "", "Owner", "Schema", "schema"),
    EachText(SQL_CATALOG_NAME_SEPARATOR, ".", "@", ".", "."),
    EachText(SQL_CATALOG_TERM, "database", "Database Link", "", ""),
    Each(SQL_NUMERIC_FUNCTIONS, W32, 16777215, 10092385, 15073279, 16777215),
    Each(SQL_STRING_FUNCTIONS, W32, 14647295, 491519, 204669, 524287),
    Each(SQL_SYSTEM_FUNCTIONS, W32, 7, 5, 7, 7),
    Each(SQL_TIMEDATE_FUNCTIONS, W32, 2095103 | SQL_FN_TD_MINUTE, 106495, 106431, 131071),
    Each(SQL_CORRELATION_NAME, W16, 1, 1, 1, 2),
    Each(SQL_GETDATA_EXTENSIONS, W32, 11, 11, 11, 7),
    Each(SQL_NULL_COLLATION, W16, 1, 1, 1, 0),
    Each(SQL_ALTER_TABLE, W32, 3, 435528, 5963, 61545),
    Each(SQL_GROUP_BY, W16, 3, 2, 2, 2),
    Each(SQL_SCHEMA_USAGE, W32, 0, 19, 31, 31),
    Each(SQL_CATALOG_USAGE, W32, 31, 3, 0, 0),
    EachText(SQL_SPECIAL_CHARACTERS, MySqlSpecialCharacters, "$#", "#@$", "@#"),
    Each(SQL_SUBQUERIES, W32, 31, 31, 23, 31),
    Each(SQL_MAX_COLUMNS_IN_GROUP_BY, W16, 0, 0, 128, 1012),
    Each(SQL_MAX_COLUMNS_IN_INDEX, W16, 32, 0, 16, 16),
    Each(SQL_MAX_COLUMNS_IN_ORDER_BY, W16, 0, 0, 128, 1012),
    Each(SQL_MAX_COLUMNS_IN_SELECT, W16, 0, 1000, 1023, 1012),
    Each(SQL_MAX_COLUMNS_IN_TABLE, W16, 0, 1000, 1023, 1012),
    EachText(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y", "N", "N", "N"),
    Each(SQL_MAX_ROW_SIZE, W32, 0, 0, 8088, 32677),
    Each(SQL_MAX_USER_NAME_LEN, W16, 64, 30, 32, 30),
    Each(SQL_MAX_CHAR_LITERAL_LEN, W32, 0, 0, 4000, 32672),
    Each(SQL_MAX_BINARY_LITERAL_LEN, W32, 0, 0, 0, 4000),
    EachText(SQL_LIKE_ESCAPE_CLAUSE, "N", "N", "N", "Y"),
    Each(SQL_CATALOG_LOCATION, W16, 1, 2, 0, 0),
    Each(SQL_OJ_CAPABILITIES, W32, 123, 123, 123, 127),
    Each(SQL_CREATE_SCHEMA, W32, 0, 0, 0, 3),
    Each(SQL_CREATE_TABLE, W32, 3093 & ~TemporaryTables, 14157 & ~TemporaryTables, 13841 & ~TemporaryTables,
         9729 & ~TemporaryTables),
    Each(SQL_DROP_DOMAIN, W32, 0, 0, 1, 0),
    Each(SQL_DROP_SCHEMA, W32, 0, 0, 7, 3),
    Each(SQL_DROP_TABLE, W32, 7, 7, 7, 1),
    Each(SQL_INDEX_KEYWORDS, W32, 3, 1, 3, 3),
    Each(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, W32, 0, 0, 0, 11),
    Each(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, W32, 0, 0, 0, 2),
    Each(SQL_SQL92_GRANT, W32, 8176, 16, 0, 8048),
    Each(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, W32, 63, 63, 63, 0),
    Each(SQL_SQL92_PREDICATES, W32, 15879, 0, 0, 15879),
    Each(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, W32, 466, 0, 0, 380),
    Each(SQL_SQL92_REVOKE, W32, 32640, 0, 0, 13696),
    Each(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, W32, 15, 0, 0, 11),
    Each(SQL_SQL92_STRING_FUNCTIONS, W32, 255 & ~SQL_SSF_TRANSLATE, 0, 0, 0),
    Each(SQL_SQL92_VALUE_EXPRESSIONS, W32, 15, 1, 0, 15),
    Each(SQL_INSERT_STATEMENT, W32, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED, 3, 3, 3),
    EachText(SQL_CATALOG_NAME, "Y", "N", "N", "N"),
    Each(SQL_MAX_IDENTIFIER_LEN, W16, 64, 30, 64, 128),
};

// Keyword lists, comma-separated.
constexpr const char* MySql4Keywords =
    "ANALYZE,BEFORE,BIGINT,BINARY,BLOB,CHANGE,COLUMNS,DATABASE,DATABASES,DAY_HOUR,"
    "DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DISTINCTROW,DIV,DUAL,ENCLOSED,ESCAPED,EXPLAIN,"
    "FIELDS,FLOAT4,FLOAT8,FORCE,FULLTEXT,HIGH_PRIORITY,HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,"
    "IF,IGNORE,INFILE,INT1,INT2,INT3,INT4,INT8,KEYS,KILL,LIMIT,LINES,LOAD,LOCALTIME,"
    "LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,LONGTEXT,LOW_PRIORITY,MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,"
    "MIDDLEINT,MINUTE_MICROSECOND,MINUTE_SECOND,MOD,NO_WRITE_TO_BINLOG,OPTIMIZE,OPTIONALLY,"
    "OUTFILE,PURGE,RAID0,REGEXP,RENAME,REPLACE,REQUIRE,RLIKE,SECOND_MICROSECOND,SEPARATOR,SHOW,"
    "SONAME,SPATIAL,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,SQL_SMALL_RESULT,SSL,STARTING,"
    "STRAIGHT_JOIN,TABLES,TERMINATED,TINYBLOB,TINYINT,TINYTEXT,UNLOCK,UNSIGNED,USE,UTC_DATE,"
    "UTC_TIME,UTC_TIMESTAMP,VARBINARY,VARCHARACTER,X509,XOR,YEAR_MONTH,ZEROFILL";
// Given for the UpTo51 band, which is where 5.0 releases such as "5.0.45" land; see
// MySqlVersionBand. Compared with the list before it, it has the words of stored programs, such as
// CALL, ITERATE and TRIGGER.
constexpr const char* MySql50Keywords =
    "ANALYZE,ASENSITIVE,BEFORE,BIGINT,BINARY,BLOB,CALL,CHANGE,CONDITION,DATABASE,DATABASES,"
    "DAY_HOUR,DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DETERMINISTIC,DISTINCTROW,DIV,DUAL,"
    "EACH,ELSEIF,ENCLOSED,ESCAPED,EXIT,EXPLAIN,FLOAT4,FLOAT8,FORCE,FULLTEXT,HIGH_PRIORITY,"
    "HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,IF,IGNORE,INFILE,INOUT,INT1,INT2,INT3,INT4,INT8,"
    "ITERATE,KEYS,KILL,LEAVE,LIMIT,LINES,LOAD,LOCALTIME,LOCALTIMESTAMP,LOCK,LONG,LONGBLOB,"
    "LONGTEXT,LOOP,LOW_PRIORITY,MEDIUMBLOB,MEDIUMINT,MEDIUMTEXT,MIDDLEINT,MINUTE_MICROSECOND,"
    "MINUTE_SECOND,MOD,MODIFIES,NO_WRITE_TO_BINLOG,OPTIMIZE,OPTIONALLY,OUT,OUTFILE,PURGE,RAID0,"
    "READS,REGEXP,RELEASE,RENAME,REPEAT,REPLACE,REQUIRE,RETURN,RLIKE,SCHEMAS,SECOND_MICROSECOND,"
    "SENSITIVE,SEPARATOR,SHOW,SONAME,SPATIAL,SPECIFIC,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,"
    "SQLEXCEPTION,SQL_SMALL_RESULT,SSL,STARTING,STRAIGHT_JOIN,TERMINATED,TINYBLOB,TINYINT,"
    "TINYTEXT,TRIGGER,UNDO,UNLOCK,UNSIGNED,USE,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,VARBINARY,"
    "VARCHARACTER,WHILE,X509,XOR,YEAR_MONTH,ZEROFILL";
// Given for the Above51 band: 5.1 releases such as "5.1.30" and everything later, including
// MariaDB's 10 and up.
constexpr const char* MySql51Keywords =
    "ACCESSIBLE,ANALYZE,ASENSITIVE,BEFORE,BIGINT,BINARY,BLOB,CALL,CHANGE,CONDITION,DATABASE,"
    "DATABASES,DAY_HOUR,DAY_MICROSECOND,DAY_MINUTE,DAY_SECOND,DELAYED,DETERMINISTIC,DISTINCTROW,"
    "DIV,DUAL,EACH,ELSEIF,ENCLOSED,ESCAPED,EXIT,EXPLAIN,FLOAT4,FLOAT8,FORCE,FULLTEXT,"
    "HIGH_PRIORITY,HOUR_MICROSECOND,HOUR_MINUTE,HOUR_SECOND,IF,IGNORE,INFILE,INOUT,INT1,INT2,"
    "INT3,INT4,INT8,ITERATE,KEYS,KILL,LEAVE,LIMIT,LINEAR,LINES,LOAD,LOCALTIME,LOCALTIMESTAMP,"
    "LOCK,LONG,LONGBLOB,LONGTEXT,LOOP,LOW_PRIORITY,MASTER_SSL_VERIFY_SERVER_CERT,MEDIUMBLOB,"
    "MEDIUMINT,MEDIUMTEXT,MIDDLEINT,MINUTE_MICROSECOND,MINUTE_SECOND,MOD,MODIFIES,"
    "NO_WRITE_TO_BINLOG,OPTIMIZE,OPTIONALLY,OUT,OUTFILE,PURGE,RANGE,READ_ONLY,READS,READ_WRITE,"
    "REGEXP,RELEASE,RENAME,REPEAT,REPLACE,REQUIRE,RETURN,RLIKE,SCHEMAS,SECOND_MICROSECOND,"
    "SENSITIVE,SEPARATOR,SHOW,SPATIAL,SPECIFIC,SQL_BIG_RESULT,SQL_CALC_FOUND_ROWS,SQLEXCEPTION,"
    "SQL_SMALL_RESULT,SSL,STARTING,STRAIGHT_JOIN,TERMINATED,TINYBLOB,TINYINT,TINYTEXT,TRIGGER,"
    "UNDO,UNLOCK,UNSIGNED,USE,UTC_DATE,UTC_TIME,UTC_TIMESTAMP,VARBINARY,VARCHARACTER,WHILE,X509,"
    "XOR,YEAR_MONTH,ZEROFILL";
// The lists for Oracle, MaxDB and DB2 do not depend on the server's version, so answering
// SQL_KEYWORDS for them asks the server nothing.
constexpr const char* OracleKeywords =
    "ACCESS,AUDIT,BLOB,BFILE,CLOB,NCLOB,CLUSTER,COMMENT,COMPRESS,EXCLUSIVE,FILE,IDENTIFIED,"
    "INCREMENT,INITIAL,LOCK,LONG,MAXEXTENTS,MINUS,MODE,MODIFY,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,"
    "OFFLINE,ONLINE,PCTFREE,RAW,RENAME,RESOURCE,ROW,ROWID,ROWLABEL,ROWNUM,SHARE,START,SUCCESSFUL,"
    "SYNONYM,SYSDATE,TRIGGER,UID";
// Returned whole as one text, as are the other lists, so the adjacent literals must keep the comma
// at each line end; without it two keywords would merge into one.
constexpr const char* MaxDbKeywords =
    "ABS,ACOS,ADDDATE,ADDTIME,ALPHA,ASCII,ASIN,ATAN,ATAN2,BINARY,BOOLEAN,BYTE,CEIL,CEILING,CHR,"
    "CONCAT,CONNECTED,COS,COSH,COT,CURDATE,CURTIME,DATABASE,DATEDIFF,DAYNAME,DAYOFMONTH,"
    "DAYOFWEEK,DAYOFYEAR,DBYTE,DECODE,DEFAULT,DEGREES,DIGITS,DIRECT,EBCDIC,ENTRY,ENTRYDEF,EXP,"
    "EXPAND,FIXED,FLOOR,GRAPHIC,GREATEST,HEX,IFNULL,INITCAP,INT,INTERNAL,LCASE,LEAST,LENGTH,"
    "LFILL,LINK,LIST,LN,LOCALSYSDBA,LOCATE,LOG,LOG10,LONG,LPAD,LTRIM,MAKEDATE,MAKETIME,MAPCHAR,"
    "MBCS,MICROSECOND,MOD,MONTHNAME,NOROUND,NOW,NUM,OBJECT,PACKED,PI,POWER,PREV,RADIANS,REAL,"
    "REFERENCED,REJECT,REPLACE,RFILL,ROUND,ROWID,ROWNO,RPAD,RTRIM,SELUPD,SHOW,SIGN,SIN,SINH,"
    "SOUNDEX,SPACE,SQRT,STAMP,STATISTICS,STDDEV,SUBDATE,SUBSTR,SUBTIME,SYSDBA,TAN,TANH,TIMEDIFF,"
    "TIMEZONE,TOIDENTIFIER,TRIM,TRUNC,TRUNCATE,UCASE,UID,UNICODE,USERGROUP,VARGRAPHIC,VARIANCE,"
    "WEEK,WEEKOFYEAR,ZONED";
// The last literal ends without a comma, since a trailing one would add an empty keyword to the
// list.
constexpr const char* Db2Keywords =
    "AFTER,ALIAS,ALLOW,APPLICATION,ASSOCIATE,ASUTIME,AUDIT,AUX,AUXILIARY,BEFORE,BINARY,"
    "BUFFERPOOL,CACHE,CALL,CALLED,CAPTURE,CARDINALITY,CCSID,CLUSTER,COLLECTION,COLLID,COMMENT,"
    "CONCAT,CONDITION,CONTAINS,COUNT_BIG,CURRENT_LC_CTYPE,CURRENT_PATH,CURRENT_SERVER,"
    "CURRENT_TIMEZONE,CYCLE,DATA,DATABASE,DAYS";

// Gives null for a type without a row, which the caller turns into "no answer".
const TInfoRow* FindInfoRow(SQLUSMALLINT type) {
  // Built on the first call and kept; C++ makes this initialisation happen once even when threads
  // call together. The map holds pointers into InfoRows, which lives as long as the program, so
  // they stay valid.
  static const std::unordered_map<SQLUSMALLINT, const TInfoRow*> rows = [] {
    std::unordered_map<SQLUSMALLINT, const TInfoRow*> map;
    // emplace ignores a key that is already present, so the first row of a type wins.
    for (const TInfoRow& row : InfoRows) map.emplace(row.type, &row);
    return map;
  }();
  auto it = rows.find(type);
  return it == rows.end() ? nullptr : it->second;
}

// Does not check that the value fits the width. A value read at run time for a 16-bit answer goes
// through SmallNumber instead.
TInfoAnswer Number(TInfoWidth width, SQLUINTEGER value) { return {width, value, {}}; }
// Takes the text by value and moves it into the answer, so the answer owns its text and does not
// depend on the connection afterwards.
TInfoAnswer Text(std::string text) { return {WText, 0, std::move(text)}; }

// A number that must fit a 16-bit answer.
TInfoAnswer SmallNumber(std::int64_t value) {
  // 65535 passes; 65536 and -1 raise the range check error instead of being cut to 16 bits.
  if (value < 0 || value > std::numeric_limits<SQLUSMALLINT>::max()) ThrowRangeCheck();
  return Number(W16, static_cast<SQLUINTEGER>(value));
}

// The version numbers of a server version text ("10.11.6-MariaDB" gives 10, 11, 6).
std::vector<std::uint64_t> VersionParts(std::string_view version) {
  // Empty when the text does not start with a number after leading blanks, which MySqlVersionBand
  // takes as an unknown version.
  std::vector<std::uint64_t> parts;
  std::size_t i = 0;
  while (i < version.size() && version[i] == ' ') ++i;
  while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
    std::uint64_t part = 0;
    auto [end, ec] = std::from_chars(version.data() + i, version.data() + version.size(), part);
    // A part too large for 64 bits ends the list; the parts before it are kept.
    if (ec != std::errc()) break;
    parts.push_back(part);
    i = static_cast<std::size_t>(end - version.data());
    // Goes on only when a digit follows the point, so "8.0.x" gives 8, 0 and the loop does not
    // start on a character from_chars would refuse.
    if (i + 1 < version.size() && version[i] == '.' && version[i + 1] >= '0' && version[i + 1] <= '9') ++i;
    else break;
  }
  return parts;
}

// Compares two version numbers part by part; missing parts count as 0.
int CompareVersions(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  // Running to the longer list makes 5.0.45 greater than 5.0, because 45 is compared with a
  // missing part that counts as 0, while 5 and 5.0 are equal.
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0;
    std::uint64_t y = i < b.size() ? b[i] : 0;
    // The first differing part decides. Compared as numbers, 10 is above 5, where a text
    // comparison would put "10" first.
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

// The span points at the static list and stays valid. It is the whole list: pending entry points
// are not filtered out here, unlike in IsSupportedFunction.
std::span<const SQLUSMALLINT> SupportedFunctionIds() { return SupportedFunctions; }

// A pending entry point counts as unsupported even when it is in the list, so the list need not
// change while a function is pending.
bool IsSupportedFunction(SQLUSMALLINT functionId) {
  if (IsPendingEntryPoint(functionId)) return false;
  for (SQLUSMALLINT id : SupportedFunctions)
    if (id == functionId) return true;
  return false;
}

// Three forms of one question: the ODBC 3 bitmap, the ODBC 2 array, or a single flag for one
// function. The caller's buffer must match the form asked for, since the first two clear and fill
// a whole array.
SQLRETURN GetSupportedFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported) {
  // With nowhere to write, the call still succeeds.
  if (supported == nullptr) return SQL_SUCCESS;
  switch (functionId) {
    case SQL_API_ODBC3_ALL_FUNCTIONS:
      // The bits are set with OR below, so the array has to be cleared first.
      std::memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
      // One bit per function: the id's upper bits choose the 16-bit word, its low four the bit.
      // SQL_API_SQLTABLES is 54, so it sets bit 6 of word 3 (3 * 16 + 6).
      for (SQLUSMALLINT id : SupportedFunctions)
        if (!IsPendingEntryPoint(id))
          supported[id >> 4] = static_cast<SQLUSMALLINT>(supported[id >> 4] | (1u << (id & 0xF)));
      break;
    case SQL_API_ALL_FUNCTIONS:
      // The ODBC 2 form is 100 elements with one per function id, so ids from 100 up, such as
      // SQL_API_SQLALLOCHANDLE (1001), have no place in it and must be skipped to stay inside the
      // array.
      std::memset(supported, 0, 100 * sizeof(SQLUSMALLINT));
      for (SQLUSMALLINT id : SupportedFunctions)
        if (id < 100 && !IsPendingEntryPoint(id)) supported[id] = SQL_TRUE;
      break;
    default:
      *supported = IsSupportedFunction(functionId) ? SQL_TRUE : SQL_FALSE;
      break;
  }
  return SQL_SUCCESS;
}

// Reads the whole text as a signed number. Text that is empty, not a number or followed by
// something else, such as "16M", gives nullopt, so the caller can use its default; a number beyond
// 64 bits raises the range check error instead.
std::optional<std::int64_t> DecimalValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Tested before the general failure, which would otherwise turn an overflow into "not a number"
  // and let a default take its place.
  if (ec == std::errc::result_out_of_range) ThrowRangeCheck();
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The bounds are exact versions, not release series. "5.0" itself is UpTo50, but "5.0.45" is above
// 5.0 and falls in UpTo51; in the same way "5.1.30" is Above51. In practice 4.x servers get the
// first band, 5.0 releases the second, and 5.1 releases and later the third.
TMySqlBand MySqlVersionBand(std::string_view version) {
  std::vector<std::uint64_t> parts = VersionParts(version);
  // An unknown version, also after a failed lookup, is treated as the oldest band, which claims
  // the fewest features.
  if (parts.empty()) return TMySqlBand::UpTo50;
  if (CompareVersions(parts, {5, 0}) <= 0) return TMySqlBand::UpTo50;
  if (CompareVersions(parts, {5, 1}) <= 0) return TMySqlBand::UpTo51;
  return TMySqlBand::Above51;
}

// Gives nullopt for an InfoType that none of the three sources knows. May raise the range check
// error when a server variable or a connection setting does not fit the answer.
std::optional<TInfoAnswer> FindInfoAnswer(const tDRVDBC& dbc, SQLUSMALLINT infoType,
                                          const ServerVariableLookup& variable) {
  // A value above beDB2 is answered as MySQL, because be indexes the four-entry arrays below.
  const TBackEnd be = dbc.backend <= beDB2 ? dbc.backend : beMySQL;
  const bool mysql = be == beMySQL;
  // An empty callable and a failed lookup both give nullopt, so the cases below need one fallback
  // for either.
  auto serverVariable = [&](std::string_view name) {
    std::string value;
    if (!variable || !variable(name, value)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(value));
  };
  // A function rather than a value, so that the version is looked up just for the InfoTypes that
  // depend on it. The result is not kept: another call asks again.
  auto band = [&] {
    std::optional<std::string> version = serverVariable("version");
    return MySqlVersionBand(version ? *version : std::string());
  };

  switch (infoType) {
    case SQL_DATA_SOURCE_NAME: return Text(dbc.dsn);
    case SQL_SERVER_NAME: return Text(UrlForDisplay(dbc.serverurl));  // without a user and password
    case SQL_DATABASE_NAME: return Text(dbc.database);
    case SQL_USER_NAME: return Text(dbc.loginuser);
    case SQL_DRIVER_NAME: return Text(DriverLibraryFileName());
    // The version number comes first because ODBC expects this text to begin with it; the product
    // name may follow.
    case SQL_DRIVER_VER: {
      std::string product, version, legal;
      GetDriverVersionInfo(product, version, legal);
      return Text(OdbcDriverVersion() + " " + product);
    }
    // 0 tells the application that there is no known limit. That is also the answer when MaxDB's
    // variable cannot be read or is no number; one above 65535 raises the range check error.
    case SQL_MAX_DRIVER_CONNECTIONS: {
      if (be != beMaxDB) return Number(W16, 0);
      std::optional<std::string> tasks = serverVariable("MaxUserTasks");
      std::optional<std::int64_t> n = tasks ? DecimalValue(*tasks) : std::nullopt;
      return SmallNumber(n.value_or(0));
    }
    case SQL_DBMS_NAME:
      switch (be) {
        case beMySQL: return Text("MySQL");
        case beOracle: return Text("Oracle");
        case beMaxDB: return Text("MaxDB");
        // DB2 reports its own product name when the lookup succeeds; the fixed name is the
        // fallback.
        case beDB2: return Text(serverVariable("DBNAME").value_or("DB2"));
      }
      break;
    // The variable is spelled in lower case for MySQL and in capitals for the others. After a
    // failed lookup the empty text passes through OdbcDbmsVersion unchanged, so the answer is
    // empty.
    case SQL_DBMS_VER: return Text(OdbcDbmsVersion(serverVariable(mysql ? "version" : "VERSION").value_or("")));
    // On MySQL case handling is a property of the server, so the value held in the connection is
    // used, for quoted names below too. The other back ends fold unquoted names to capitals and
    // keep quoted names as written.
    case SQL_IDENTIFIER_CASE: return mysql ? SmallNumber(dbc.identifiercase) : Number(W16, SQL_IC_UPPER);
    case SQL_QUOTED_IDENTIFIER_CASE:
      return mysql ? SmallNumber(dbc.identifiercase) : Number(W16, SQL_IC_SENSITIVE);
    case SQL_COLLATION_SEQ:
      // When the collation cannot be read, the connection's character set name stands in for it.
      // Other back ends give an empty text.
      return Text(mysql ? serverVariable("collation_server").value_or(dbc.servercharset) : std::string());
    case SQL_DATA_SOURCE_READ_ONLY: return Text(dbc.readonly != 0 ? "Y" : "N");
    // Matches the conversion masks after the switch: a back end that answers 0 there must not
    // offer a convert function here.
    case SQL_CONVERT_FUNCTIONS: return Number(W32, mysql ? SQL_FN_CVT_CONVERT | SQL_FN_CVT_CAST : 0);
    // DB2 and the other back ends without MySQL's packet limit get fixed numbers, so they are
    // handled before the server is asked.
    case SQL_MAX_STATEMENT_LEN: {
      if (be == beDB2) return Number(W32, 2097152);
      if (!mysql) return Number(W32, 100000);
      std::optional<std::string> packet = serverVariable("max_allowed_packet");
      std::optional<std::int64_t> n = packet ? DecimalValue(*packet) : std::nullopt;
      // The same 100000 as for Oracle and MaxDB when max_allowed_packet is unreadable or no
      // number. A readable "67108864" is given as it is.
      std::int64_t value = n.value_or(100000);
      // Checked as a 64-bit number before the cast, which would otherwise wrap: 4294967296 would
      // become 0, meaning no limit.
      if (value < 0 || value > std::numeric_limits<SQLUINTEGER>::max()) ThrowRangeCheck();
      return Number(W32, static_cast<SQLUINTEGER>(value));
    }

    // Answers that follow the MySQL server's version.
    case SQL_PROCEDURES:
      // Back ends other than MySQL answer "Y" without a lookup, since && stops before band() is
      // called.
      return Text(mysql && band() == TMySqlBand::UpTo50 ? "N" : "Y");
    case SQL_PROCEDURE_TERM:
      if (be == beOracle) return Text("Procedure");
      // Uses the same condition as SQL_PROCEDURES, so a server reported without procedures also
      // has no term for them.
      return Text(mysql && band() == TMySqlBand::UpTo50 ? "" : "stored procedure");
    case SQL_KEYWORDS:
      switch (be) {
        case beMySQL:
          // The names of the lists do not match those of the bands one to one: UpTo51 takes the
          // 5.0 list, as that band holds the 5.0 releases.
          switch (band()) {
            case TMySqlBand::UpTo50: return Text(MySql4Keywords);
            case TMySqlBand::UpTo51: return Text(MySql50Keywords);
            case TMySqlBand::Above51: return Text(MySql51Keywords);
          }
          break;
        case beOracle: return Text(OracleKeywords);
        case beMaxDB: return Text(MaxDbKeywords);
        case beDB2: return Text(Db2Keywords);
      }
      break;
    case SQL_MAX_INDEX_SIZE: {
      // Indexed by back end like the constant table. Entry 0 is a filler for MySQL, which is
      // answered from its version band; the same holds for the arrays in the cases that follow.
      static constexpr SQLUINTEGER others[] = {0, 123, 0, 127};
      if (!mysql) return Number(W32, others[be]);
      return Number(W32, band() == TMySqlBand::UpTo50 ? 1024 : 3072);
    }
    case SQL_MAX_TABLES_IN_SELECT: {
      static constexpr SQLUINTEGER others[] = {0, 1000, 64, 0};
      if (!mysql) return Number(W16, others[be]);
      // 0 in the array above means no fixed limit, whereas MySQL has a real one in both bands: 31
      // tables for the oldest, 61 after it.
      return Number(W16, band() == TMySqlBand::UpTo50 ? 31 : 61);
    }
    case SQL_CREATE_VIEW: {
      static constexpr SQLUINTEGER others[] = {0, 7, 3, 15};
      if (!mysql) return Number(W32, others[be]);
      // The oldest band has no views, so 0 here goes together with 0 for SQL_DROP_VIEW; the two
      // cases should change together.
      return Number(W32, band() == TMySqlBand::UpTo50 ? 0 : 7);
    }
    case SQL_DROP_VIEW: {
      static constexpr SQLUINTEGER others[] = {0, 1, 7, 1};
      if (!mysql) return Number(W32, others[be]);
      return Number(W32, band() == TMySqlBand::UpTo50 ? 0 : 7);
    }
    // The one number here that differs in all three MySQL bands, hence a switch rather than a test
    // for UpTo50.
    case SQL_INFO_SCHEMA_VIEWS: {
      static constexpr SQLUINTEGER others[] = {0, 65568, 0, 0};
      if (!mysql) return Number(W32, others[be]);
      switch (band()) {
        case TMySqlBand::UpTo50: return Number(W32, 0);
        case TMySqlBand::UpTo51: return Number(W32, 4425834);
        case TMySqlBand::Above51: return Number(W32, 4397162);
      }
      break;
    }
    default:
      break;
  }
  // Only MySQL has {fn CONVERT()} translated; the other back ends offer no conversions.
  if (std::optional<SQLUINTEGER> conversions = MySqlConversions(infoType))
    return Number(W32, mysql ? *conversions : 0);

  // Nothing above answered, so the constant table decides; a type missing there as well is unknown
  // to the driver.
  const TInfoRow* row = FindInfoRow(infoType);
  if (row == nullptr) return std::nullopt;
  // The width must be tested before either array is read, since a text row holds zeros as numbers
  // and a number row null pointers as texts.
  if (row->width == WText) return Text(row->text[be]);
  return Number(row->width, row->number[be]);
}

// Asks the connection itself for server variables. The lambda refers to dbc, which is fine because
// it is used during this call and not kept.
std::optional<TInfoAnswer> FindInfoAnswer(const tDRVDBC& dbc, SQLUSMALLINT infoType) {
  return FindInfoAnswer(dbc, infoType, [&dbc](std::string_view name, std::string& value) {
    return GetServerVariable(dbc, name, value);
  });
}

// Finds the answer and writes it in the form its width asks for. Number answers ignore
// bufferLength, as their size is fixed by the InfoType; either output pointer may be null.
SQLRETURN GetInfoValue(tDRVDBC& dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, const ServerVariableLookup& variable) {
  std::optional<TInfoAnswer> answer = FindInfoAnswer(dbc, infoType, variable);
  // An unknown InfoType is reported with HY096 on the connection. Without an environment the ODBC
  // version is taken as 3.
  if (!answer) return PostDiagnostic("HY096", dbc.diag, dbc.env ? dbc.env->odbcversion : 3);
  switch (answer->width) {
    case TInfoWidth::SmallInt: {
      // Narrowed before the copy, so that exactly 2 bytes are written: copying the 4-byte number
      // would overrun an application's SQLUSMALLINT. memcpy also works when the application's
      // buffer is not aligned.
      auto n = static_cast<SQLUSMALLINT>(answer->number);
      if (value) std::memcpy(value, &n, sizeof n);
      // The size is given even when no value buffer was passed, so an application can ask for the
      // length alone.
      if (stringLength) *stringLength = sizeof n;
      return SQL_SUCCESS;
    }
    case TInfoWidth::Integer: {
      // Four bytes, the size of the SQLUINTEGER that applications pass for masks and large limits.
      SQLUINTEGER n = answer->number;
      if (value) std::memcpy(value, &n, sizeof n);
      if (stringLength) *stringLength = sizeof n;
      return SQL_SUCCESS;
    }
    case TInfoWidth::Text:
      break;
  }
  // Text alone depends on the buffer length. The connection's configuration goes along for the
  // character conversion, and its diagnostics for what the copy has to report.
  return CopyOutputText(answer->text, value, bufferLength, stringLength, &dbc.config, OutputConversion::ByConfig,
                        &dbc.diag);
}

// The form for ordinary calls, with GetServerVariable as the lookup; the longer overload lets a
// caller supply the variables from elsewhere.
SQLRETURN GetInfoValue(tDRVDBC& dbc, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength) {
  return GetInfoValue(dbc, infoType, value, bufferLength, stringLength,
                      [&dbc](std::string_view name, std::string& v) { return GetServerVariable(dbc, name, v); });
}

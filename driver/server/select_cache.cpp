#include "server/select_cache.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <stdexcept>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "server/connection_dialect.h"
#include "sqltext/sql_text.h"

const char* const UncacheableFunctions[15] = {
    "LAST_INSERT_ID(", "NOW()",        "LOCALTIME",     "CURDATE()",     "CURRENT_DATE",
    "CURTIME",         "CURRENT_TIME", "CURRENT_TIMESTAMP", "UNIX_TIMESTAMP()", "UTC_DATE",
    "UTC_TIME",        "UTC_TIMESTAMP", "LOCALTIME",    "LOCALTIMESTAMP", "SYSDATE()",
};

SelectCacheClockFn SelectCacheClock = [] { return std::chrono::steady_clock::now(); };

namespace {

// Statements that leave every stored answer valid; any other kind may change data.
bool LeavesDataAlone(TStatementKind kind) {
  switch (kind) {
    case skSelect:
    case skShow:
    case skDescribe:
    case skHelp:
    case skSet:
    case skUse:
      return true;
    default:
      return false;
  }
}

// Built-in functions whose answer follows from their arguments and the data alone, and the words
// that may stand before a parenthesis without calling anything. Any other name before "(" may
// depend on the clock, the session or chance, or write (a stored function): never cached.
constexpr std::string_view DeterministicCalls[] = {
    // words that open a parenthesis
    "ALL", "AGAINST", "AND", "ANY", "AS", "BETWEEN", "BY", "CASE", "DISTINCT", "DIV", "ELSE", "EXCEPT", "EXISTS",
    "FROM", "HAVING", "IN", "INDEX", "INTERSECT", "IS", "JOIN", "KEY", "LATERAL", "LIKE", "LIMIT", "MATCH", "NOT",
    "OFFSET", "ON", "OR", "OVER", "PARTITION", "REGEXP", "RLIKE", "ROW", "SELECT", "SOME", "THEN", "UNION",
    "USING", "VALUES", "WHEN", "WHERE", "WINDOW", "WITH", "XOR",
    // types of CAST and CONVERT
    "BINARY", "CHAR", "DATE", "DATETIME", "DEC", "DECIMAL", "DOUBLE", "FLOAT", "INT", "INTEGER", "NCHAR",
    "NUMERIC", "SIGNED", "TIME", "TIMESTAMP", "UNSIGNED", "VARCHAR",
    // functions
    "ABS", "ACOS", "ADDDATE", "ADDTIME", "ASCII", "ASIN", "ATAN", "ATAN2", "AVG", "BIN", "BIT_AND", "BIT_COUNT",
    "BIT_LENGTH", "BIT_OR", "BIT_XOR", "CAST", "CEIL", "CEILING", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHR",
    "COALESCE", "CONCAT", "CONCAT_WS", "CONV", "CONVERT", "CONVERT_TZ", "COS", "COT", "COUNT", "CRC32",
    "CUME_DIST", "DATEDIFF", "DATE_ADD", "DATE_FORMAT", "DATE_SUB", "DAY", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK",
    "DAYOFYEAR", "DECODE", "DEGREES", "DENSE_RANK", "ELT", "EXP", "EXPORT_SET", "EXTRACT", "FIELD",
    "FIND_IN_SET", "FIRST_VALUE", "FLOOR", "FORMAT", "FROM_BASE64", "FROM_DAYS", "FROM_UNIXTIME", "GREATEST",
    "GROUP_CONCAT", "HEX", "HOUR", "IF", "IFNULL", "INET6_ATON", "INET6_NTOA", "INET_ATON", "INET_NTOA",
    "INITCAP", "INSERT", "INSTR", "INTERVAL", "ISNULL", "JSON_ARRAY", "JSON_ARRAYAGG", "JSON_ARRAY_APPEND",
    "JSON_ARRAY_INSERT", "JSON_COMPACT", "JSON_CONTAINS", "JSON_CONTAINS_PATH", "JSON_DEPTH", "JSON_DETAILED",
    "JSON_EXISTS", "JSON_EXTRACT", "JSON_INSERT", "JSON_KEYS", "JSON_LENGTH", "JSON_LOOSE", "JSON_MERGE",
    "JSON_MERGE_PATCH", "JSON_MERGE_PRESERVE", "JSON_OBJECT", "JSON_OBJECTAGG", "JSON_QUERY", "JSON_QUOTE",
    "JSON_REMOVE", "JSON_REPLACE", "JSON_SEARCH", "JSON_SET", "JSON_TYPE", "JSON_UNQUOTE", "JSON_VALID",
    "JSON_VALUE", "LAG", "LAST_DAY", "LAST_VALUE", "LCASE", "LEAD", "LEAST", "LEFT", "LENGTH", "LN", "LOCATE",
    "LOG", "LOG10", "LOG2", "LOWER", "LPAD", "LTRIM", "MAKEDATE", "MAKETIME", "MAKE_SET", "MAX", "MD5", "MEDIAN",
    "MICROSECOND", "MID", "MIN", "MINUTE", "MOD", "MONTH", "MONTHNAME", "NTH_VALUE", "NTILE", "NULLIF", "NVL",
    "NVL2", "OCT", "OCTET_LENGTH", "ORD", "PERCENTILE_CONT", "PERCENTILE_DISC", "PERCENT_RANK", "PERIOD_ADD",
    "PERIOD_DIFF", "PI", "POSITION", "POW", "POWER", "QUARTER", "QUOTE", "RADIANS", "RANK", "REGEXP_INSTR",
    "REGEXP_REPLACE", "REGEXP_SUBSTR", "REPEAT", "REPLACE", "REVERSE", "RIGHT", "ROUND", "ROW_NUMBER", "RPAD",
    "RTRIM", "SECOND", "SEC_TO_TIME", "SHA", "SHA1", "SHA2", "SIGN", "SIN", "SOUNDEX", "SPACE", "SQRT", "STD",
    "STDDEV", "STDDEV_POP", "STDDEV_SAMP", "STRCMP", "STR_TO_DATE", "SUBDATE", "SUBSTR", "SUBSTRING",
    "SUBSTRING_INDEX", "SUBTIME", "SUM", "TAN", "TIMEDIFF", "TIMESTAMPADD", "TIMESTAMPDIFF", "TIME_FORMAT",
    "TIME_TO_SEC", "TO_BASE64", "TO_CHAR", "TO_DAYS", "TO_NUMBER", "TO_SECONDS", "TRIM", "TRUNC", "TRUNCATE",
    "UCASE", "UNHEX", "UPPER", "VARIANCE", "VAR_POP", "VAR_SAMP", "WEEK", "WEEKDAY", "WEEKOFYEAR", "YEAR",
    "YEARWEEK",
};

// Words that make a SELECT's answer change or have an effect without a parenthesis: the clock and
// the session's values, sequences, and clauses that lock rows or write.
constexpr std::string_view VolatileWords[] = {
    "CURRENT", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURRVAL",
    "DBMS_RANDOM", "INTO", "LASTVAL", "LOCALTIME", "LOCALTIMESTAMP", "NEXT", "NEXTVAL", "PREVIOUS", "SHARE", "SYSDATE",
    "SYSTIMESTAMP", "UPDATE", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP",
};

// Built-ins whose answer changes from run to run but that change no data.
constexpr std::string_view ReadingCalls[] = {
    "CONNECTION_ID", "CURDATE", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURTIME",
    "DATABASE", "FOUND_ROWS", "LOCALTIME", "LOCALTIMESTAMP", "NOW", "RAND", "ROW_COUNT", "SCHEMA", "SESSION_USER",
    "SYSDATE", "SYSTEM_USER", "UNIX_TIMESTAMP", "USER", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "UUID", "VERSION",
};

bool Listed(std::string_view upperWord, const std::string_view* begin, const std::string_view* end) {
  for (const std::string_view* w = begin; w != end; ++w)
    if (*w == upperWord) return true;
  return false;
}

// What a SELECT's text may do beyond reading: cached, it must also answer the same each run; its
// select list, described, may call anything (the server evaluates it for no row).
enum class Strictness { SameAnswer, ChangesNothing, SelectList };

bool IsNameByte(char c) {
  return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the word after position at (past blanks) is upperWord.
bool NextWordIs(std::string_view text, std::size_t at, std::string_view upperWord) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
  std::size_t end = at;
  while (end < text.size() && IsNameByte(text[end])) ++end;
  return UpperAscii(text.substr(at, end - at)) == upperWord;
}

// Every call of the text is of a built-in: for the same answer, a deterministic one, and no word of
// the text asks for the clock, the session or a lock; for no change, one that writes nothing, and
// no INTO or NEXT VALUE. Quoted text and comments are skipped; a quoted or qualified name before
// "(" is a stored function; a variable (@x, @@x) may change between runs.
bool CallsOnlyBuiltins(std::string_view text, const TSqlDialect& dialect, Strictness strictness) {
  const bool same = strictness == Strictness::SameAnswer;
  const std::size_t n = text.size();
  auto opensCall = [&](std::size_t after) {
    while (after < n && static_cast<unsigned char>(text[after]) <= 32) ++after;
    return after < n && text[after] == '(';
  };
  for (std::size_t i = 0; i < n;) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      if ((text[i] == '`' || text[i] == '"') && opensCall(skipped)) return false;
      i = skipped;
      continue;
    }
    const char c = text[i];
    if (c == '@' && same) return false;
    if (!IsNameByte(c) || (c >= '0' && c <= '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && IsNameByte(text[end])) ++end;
    const std::string word = UpperAscii(text.substr(i, end - i));
    const bool qualified = i > 0 && text[i - 1] == '.';
    if (same ? Listed(word, std::begin(VolatileWords), std::end(VolatileWords))
             : word == "INTO" || (word == "NEXT" && NextWordIs(text, end, "VALUE")))
      return false;
    if (strictness != Strictness::SelectList && opensCall(end) &&
        (qualified || (!Listed(word, std::begin(DeterministicCalls), std::end(DeterministicCalls)) &&
                       (same || !Listed(word, std::begin(ReadingCalls), std::end(ReadingCalls))))))
      return false;
    i = end;
  }
  return true;
}

bool IsCacheable(const tDRVSTMT& stmt) {
  const std::string upper = UpperAscii(stmt.senttext);
  for (const char* f : UncacheableFunctions)
    if (upper.find(f) != std::string::npos) return false;
  return CallsOnlyBuiltins(stmt.senttext, SqlDialectOf(*stmt.dbc), Strictness::SameAnswer);
}

std::size_t BudgetBytes(std::int32_t kilobytes) {
  std::int32_t bytes = 0;
  // 2097151 KB is the largest value that fits; 2097152 KB is 2^31 bytes and throws. Zero or a
  // negative size gives a budget of 0, which stores nothing.
  if (__builtin_mul_overflow(kilobytes, std::int32_t{1024}, &bytes)) throw std::overflow_error("Integer overflow");
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// Unlinks and frees the entry that *link points to; *link then points to its successor.
void FreeEntry(TCacheEntry** link) {
  TCacheEntry* gone = *link;
  *link = gone->next;
  delete gone;
}

}  // namespace

bool WritesNothing(std::string_view select, const TSqlDialect& dialect) {
  return CallsOnlyBuiltins(select, dialect, Strictness::ChangesNothing);
}

bool ReadsOnly(std::string_view select, const TSqlDialect& dialect) {
  if (WritesNothing(select, dialect)) return true;
  // Any other call only in the select list of one SELECT: elsewhere the server may evaluate it
  // without a row (a constant HAVING, a derived table, a common table expression, a union's part).
  if (!IsPlainSelect(select)) return false;
  for (std::string_view word : {"UNION", "INTERSECT", "EXCEPT"})
    if (FindTopLevelWord(select, word, 0, dialect) != std::string_view::npos) return false;
  const std::size_t from = std::min(FindTopLevelWord(select, "FROM", 0, dialect), select.size());
  return CallsOnlyBuiltins(select.substr(0, from), dialect, Strictness::SelectList) &&
         CallsOnlyBuiltins(select.substr(from), dialect, Strictness::ChangesNothing);
}

bool LookupSelectCache(tDRVSTMT& stmt, const std::string& body, std::string& reply) {
  reply.clear();
  tDRVDBC& dbc = *stmt.dbc;
  const TStatementKind kind = ClassifyStatement(stmt.senttext);
  if (kind != skSelect) {
    if (!LeavesDataAlone(kind)) ClearSelectCache(dbc);
    return false;
  }
  const auto now = SelectCacheClock();
  // Walking by the address of the link lets an entry be removed without tracking its predecessor;
  // after FreeEntry the same link already points to the next entry, hence no advance.
  for (TCacheEntry** link = &dbc.selectcache; *link != nullptr;) {
    TCacheEntry* entry = *link;
    if (entry->expiry < now) {
      FreeEntry(link);
      continue;
    }
    // The scan stops at a match, so expired entries behind it stay until a later lookup gets that
    // far.
    if (entry->key == body) {
      reply = entry->reply;
      return true;
    }
    link = &entry->next;
  }
  return false;
}

void StoreSelectCache(tDRVSTMT& stmt, const std::string& body, const std::string& reply) {
  // Error texts and pages are not kept: the next execution asks the server again.
  if (reply.empty() || reply[0] != '{') return;
  if (ClassifyStatement(stmt.senttext) != skSelect || !IsCacheable(stmt)) return;
  tDRVDBC& dbc = *stmt.dbc;
  const std::size_t budget = BudgetBytes(dbc.config.selcachesize);
  const std::size_t size = body.size() + reply.size();
  if (size > budget) return;

  std::size_t total = size;
  for (TCacheEntry** link = &dbc.selectcache; *link != nullptr;) {
    if ((*link)->key == body) {
      FreeEntry(link);  // an older answer to the same request
      continue;
    }
    total += (*link)->size;
    link = &(*link)->next;
  }
  while (total > budget && dbc.selectcache != nullptr) {
    total -= dbc.selectcache->size;
    FreeEntry(&dbc.selectcache);
  }

  auto* entry = new TCacheEntry;
  entry->expiry = SelectCacheClock() + std::chrono::minutes(dbc.config.selcacheexpire);
  entry->key = body;
  entry->reply = reply;
  entry->size = size;
  TCacheEntry** tail = &dbc.selectcache;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
}

void ClearSelectCache(tDRVDBC& dbc) {
  while (dbc.selectcache != nullptr) FreeEntry(&dbc.selectcache);
}

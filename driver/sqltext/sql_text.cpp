#include "sqltext/sql_text.h"

#include <algorithm>

#include "core/ascii_case.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Keeps bytes from 0x80 up positive where char is signed; comparisons such as "<= 32" would
// otherwise take them for blanks.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// A point and a semicolon do not separate, so "db.t" is one token and "t;" keeps its semicolon.
bool IsTokenSeparator(char c) {
  switch (c) {
    case 8: case 9: case 10: case 13: case ' ':
    case '(': case ')': case ',': case '<': case '=': case '>':
      return true;
    default:
      return false;
  }
}

// Parentheses belong to an expression: "COUNT(a, b)" is one expression, but the three tokens
// COUNT, a and b.
bool IsExpressionSeparator(char c) { return c != '(' && c != ')' && IsTokenSeparator(c); }

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

char CloserOf(char c) {
  switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return 0;
  }
}

// Backslash escapes count only in string literals. A backtick run is an identifier, and so is a
// double-quoted run under ANSI quotes, so a backslash there is an ordinary character.
bool EscapesIn(char quote, const TSqlDialect& dialect) {
  return dialect.backend == beMySQL && dialect.backslashescapes && quote != '`' &&
         !(quote == '"' && dialect.ansiquotes);
}

// Length of the comment that starts at i; 0 when none starts there.
std::size_t CommentLength(std::string_view text, std::size_t i, const TSqlDialect& dialect) {
  const std::size_t n = text.size();
  const char c = text[i];
  if (c == '/' && i + 1 < n && text[i + 1] == '*') {
    const std::size_t close = text.find("*/", i + 2);
    return close == npos ? n - i : close + 2 - i;
  }
  bool line = false;
  if (c == '-' && i + 1 < n && text[i + 1] == '-') {
    // MySQL wants whitespace or a control character after the two dashes ("5--3" is arithmetic).
    line = dialect.backend != beMySQL || i + 2 >= n || Byte(text[i + 2]) <= 32 ||
           Byte(text[i + 2]) == 127;
  } else if (c == '#') {
    line = dialect.backend == beMySQL;
  }
  if (!line) return 0;
  // The newline is left out of the comment, so it still separates the tokens on either side.
  const std::size_t eol = text.find('\n', i);
  return eol == npos ? n - i : eol - i;
}

// text[i] is a quote: the index after its closing quote, or the end of the text. Appends the run
// to out (when given) without escaping backslashes.
std::size_t QuotedRunEnd(std::string_view text, std::size_t i, const TSqlDialect& dialect,
                         std::string* out) {
  const std::size_t n = text.size();
  const char quote = text[i];
  const bool escapes = EscapesIn(quote, dialect);
  if (out) out->push_back(quote);
  for (std::size_t j = i + 1; j < n; ++j) {
    char c = text[j];
    if (escapes && c == '\\') {
      // A backslash as the last character escapes nothing; the run ends with the text and the
      // backslash is not copied.
      if (j + 1 >= n) return n;
      c = text[++j];
      if (out) out->push_back(c);
      continue;
    }
    if (out) out->push_back(c);
    // A doubled quote needs no special case: 'it''s' is read as two adjoining runs, which
    // ScanPiece keeps in one piece.
    if (c == quote) return j + 1;
  }
  return n;
}

// text[i] opens a bracket: the index after its matching closer (nested; quotes and comments
// inside are skipped), or the end of the text.
std::size_t BracketRunEnd(std::string_view text, std::size_t i, const TSqlDialect& dialect,
                          std::string* out) {
  const std::size_t n = text.size();
  // A stack of the closers still expected, innermost last. In "(a[1])" it grows to ")" and "]" and
  // is empty again after the last character, where the run ends. A closer of the wrong kind is
  // passed over as ordinary text.
  std::string closers;
  std::size_t j = i;
  while (j < n) {
    const char c = text[j];
    if (IsQuote(c)) {
      j = QuotedRunEnd(text, j, dialect, out);
      continue;
    }
    if (const std::size_t len = CommentLength(text, j, dialect)) {
      if (out) out->append(text.substr(j, len));
      j += len;
      continue;
    }
    if (out) out->push_back(c);
    ++j;
    if (const char closer = CloserOf(c)) {
      closers.push_back(closer);
    } else if (!closers.empty() && c == closers.back()) {
      closers.pop_back();
      if (closers.empty()) return j;
    }
  }
  return n;
}

// Reads one token or expression from pos; copies its text to out when given.
bool ScanPiece(std::string_view text, std::size_t& pos, TSqlSpan& span, const TSqlDialect& dialect,
               bool expression, std::string* out) {
  const std::size_t n = text.size();
  auto separator = expression ? IsExpressionSeparator : IsTokenSeparator;
  // A position beyond the end is brought back to the end, so the scan reports that nothing is
  // left.
  std::size_t i = pos < n ? pos : n;
  while (i < n) {
    if (separator(text[i])) {
      ++i;
    } else if (const std::size_t len = CommentLength(text, i, dialect)) {
      i += len;
    } else {
      break;
    }
  }
  if (i >= n) {
    pos = n;
    return false;
  }
  span.begin = i;
  while (i < n) {
    const char c = text[i];
    if (separator(c)) break;
    // A quoted run does not end the piece: `db`.`t` stays whole, and separators inside the quotes
    // are part of it.
    if (IsQuote(c)) {
      i = QuotedRunEnd(text, i, dialect, out);
    } else if (expression && CloserOf(c) != 0) {
      i = BracketRunEnd(text, i, dialect, out);
    } else if (i > span.begin && CommentLength(text, i, dialect) != 0) {
      break;
    } else {
      if (out) out->push_back(c);
      ++i;
    }
  }
  span.end = i;
  pos = i;
  return true;
}

void NextPiece(std::string_view text, std::size_t& position, std::string& piece,
               const TSqlDialect& dialect, bool expression) {
  piece.clear();
  // Positions are one-based, and 0 counts as 1. For "select a", position 1 yields "select" and
  // moves to 7, then "a" and 9; the next call yields an empty piece, which marks the end.
  std::size_t pos = position > 0 ? position - 1 : 0;
  TSqlSpan span;
  ScanPiece(text, pos, span, dialect, expression, &piece);
  position = pos + 1;
}

// Splits a table expression at its first point outside identifier quotes.
std::size_t QualifierPoint(std::string_view name) {
  // Only the quote that opened a run closes it, so the point in `a.b`.c that counts is the second
  // one.
  char quote = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == '.') {
      return i;
    }
  }
  return npos;
}

}  // namespace

TSqlDialect SqlDialectFor(TBackEnd backend, bool noBackslashEscapes) {
  TSqlDialect dialect;
  dialect.backend = backend;
  // Backslash escapes are switched on for MySQL alone, whatever the flag says for another back
  // end. The remaining fields keep the defaults of TSqlDialect.
  dialect.backslashescapes = backend == beMySQL && !noBackslashEscapes;
  return dialect;
}

namespace {

bool SqlModeHas(std::string_view sqlmode, std::string_view flag) {
  std::size_t start = 0;
  // The bound includes the size itself, so an empty last item after a trailing comma is still a
  // valid substr call; after the last item start is size + 1 and the loop ends.
  while (start <= sqlmode.size()) {
    std::size_t comma = sqlmode.find(',', start);
    if (comma == npos) comma = sqlmode.size();
    // Whole items are compared, so a search for ANSI does not match ANSI_QUOTES.
    if (EqualsIgnoreCase(TrimSqlText(sqlmode.substr(start, comma - start)), flag)) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

bool SqlModeHasNoBackslashEscapes(std::string_view sqlmode) { return SqlModeHas(sqlmode, "NO_BACKSLASH_ESCAPES"); }

bool SqlModeHasAnsiQuotes(std::string_view sqlmode) {
  // ANSI is MySQL's combination mode that includes ANSI_QUOTES.
  return SqlModeHas(sqlmode, "ANSI_QUOTES") || SqlModeHas(sqlmode, "ANSI");
}

bool CharsetHasBackslashTrailByte(std::string_view charset) {
  // Character sets in which the backslash byte 0x5C is never the second half of a character. A
  // name not listed, such as gbk or an unknown or empty one, counts as having such bytes; for a
  // literal that costs only some extra splitting.
  static constexpr std::string_view Safe[] = {"utf8mb4", "utf8mb3", "utf8", "latin1", "latin2", "latin5",
                                              "latin7", "ascii", "binary", "cp1250", "cp1251", "cp1252",
                                              "cp1256", "cp1257", "koi8r", "koi8u", "greek", "hebrew"};
  for (std::string_view name : Safe)
    if (EqualsIgnoreCase(charset, name)) return false;
  return true;
}

// Returns i itself when neither a quoted run nor a comment starts there; callers compare the
// result with i to tell the cases apart.
std::size_t SqlQuotedOrCommentEnd(std::string_view text, std::size_t i, const TSqlDialect& dialect) {
  if (i >= text.size()) return i;
  if (IsQuote(text[i])) return QuotedRunEnd(text, i, dialect, nullptr);
  return i + CommentLength(text, i, dialect);
}

bool ScanSqlToken(std::string_view text, std::size_t& pos, TSqlSpan& span,
                  const TSqlDialect& dialect) {
  return ScanPiece(text, pos, span, dialect, false, nullptr);
}

bool ScanSqlExpression(std::string_view text, std::size_t& pos, TSqlSpan& span,
                       const TSqlDialect& dialect) {
  return ScanPiece(text, pos, span, dialect, true, nullptr);
}

void NextSqlToken(std::string_view text, std::size_t& position, std::string& token,
                  const TSqlDialect& dialect) {
  NextPiece(text, position, token, dialect, false);
}

void NextSqlExpression(std::string_view text, std::size_t& position, std::string& expression,
                       const TSqlDialect& dialect) {
  NextPiece(text, position, expression, dialect, true);
}

// Start and result are one-based, and 0 means not found. The comparison is case-sensitive.
std::size_t FindSqlToken(std::string_view token, std::string_view text, std::size_t start,
                         const TSqlDialect& dialect) {
  if (token.empty()) return 0;
  std::size_t pos = start > 0 ? start - 1 : 0;
  TSqlSpan span;
  std::string piece;
  while (ScanSqlToken(text, pos, span, dialect)) {
    const std::string_view raw = text.substr(span.begin, span.end - span.begin);
    // Copying can only drop backslashes, so a piece shorter than the token in its raw form cannot
    // match.
    if (raw.size() < token.size()) continue;
    if (raw == token) return span.begin + 1;
    if (raw.find_first_of("\"'`") == npos) continue;
    // A quoted run may lose escaping backslashes; compare the token's text.
    piece.clear();
    // The second scan starts from a copy of the offset, which leaves pos at the end of this piece
    // for the next round.
    std::size_t again = span.begin;
    ScanPiece(text, again, span, dialect, false, &piece);
    if (piece == token) return span.begin + 1;
  }
  return 0;
}

// KindByVerb tries the rows in order and takes the first whose verb starts the text, so the two
// savepoint forms of rollback must stay ahead of the plain one.
const TStatementVerb StatementVerbs[41] = {
    {"select", skSelect},
    {"insert", skInsert},
    {"update", skUpdate},
    {"replace", skReplace},
    {"delete", skDelete},
    {"show", skShow},
    {"drop", skDrop},
    {"grant", skGrant},
    {"revoke", skRevoke},
    {"alter", skAlter},
    {"create", skCreate},
    {"rename", skRename},
    {"do", skDo},
    {"handler", skHandler},
    {"load", skLoad},
    {"truncate", skTruncate},
    {"describe", skDescribe},
    {"use", skUse},
    {"help", skHelp},
    {"lock", skLock},
    {"unlock", skUnlock},
    {"start", skStart},
    {"commit", skCommit},
    {"rollback to savepoint", skRollbackToSavepoint},
    {"rollback work to savepoint", skRollbackToSavepoint},
    {"rollback", skRollback},
    {"set", skSet},
    {"savepoint", skSavepoint},
    {"analyze", skAnalyze},
    {"backup", skBackup},
    {"check", skCheck},
    {"checksum", skChecksum},
    {"optimize", skOptimize},
    {"repair", skRepair},
    {"restore", skRestore},
    {"cache", skCache},
    {"flush", skFlush},
    {"kill", skKill},
    {"reset", skReset},
    {"purge", skPurge},
    {"stop", skStop},
};

namespace {

TStatementKind KindByVerb(std::string_view text) {
  for (const TStatementVerb& row : StatementVerbs) {
    // A plain prefix test that asks for no blank after the verb, so "SELECT*" and "select(1)" are
    // recognized.
    if (StartsWithIgnoreCase(text, row.verb)) return row.kind;
  }
  return skOther;
}

// Checks only that the word ends where it should; the caller must know that one can begin at i.
// "FROM(" matches FROM, while "FROMAGE", "FROM_1" and "FROM" followed by a non-ASCII byte do not.
bool IsWordAt(std::string_view text, std::size_t i, std::string_view upperWord) {
  if (i + upperWord.size() > text.size() || !EqualsIgnoreCase(text.substr(i, upperWord.size()), upperWord))
    return false;
  const std::size_t after = i + upperWord.size();
  if (after == text.size()) return true;
  const char c = text[after];
  return !(c == '_' || c == '$' || (c >= '0' && c <= '9') || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z') ||
           Byte(c) >= 0x80);
}

// The statement a WITH clause leads to: the first of SELECT, INSERT, UPDATE, DELETE or REPLACE
// outside the brackets of the common table expressions.
TStatementKind KindAfterWith(std::string_view text) {
  const TSqlDialect dialect;
  // The caller has found WITH at the start, so the scan begins after its four letters. In "WITH c
  // AS (SELECT 1) DELETE FROM t" the pieces are c, AS, the whole bracket and DELETE; the inner
  // SELECT sits behind its "(" and is not seen as a verb.
  std::size_t pos = 4;
  TSqlSpan span;
  while (ScanSqlExpression(text, pos, span, dialect)) {
    const std::string_view e = text.substr(span.begin, span.end - span.begin);
    for (std::string_view verb : {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE"}) {
      if (IsWordAt(e, 0, verb)) return KindByVerb(e);
    }
  }
  return skOther;
}

}  // namespace

std::size_t StatementStart(std::string_view text) {
  const TSqlDialect dialect;
  std::size_t i = 0;
  while (i < text.size()) {
    if (Byte(text[i]) <= 32 || text[i] == '(') {
      ++i;
    } else if (text[i] == '/' || text[i] == '-' || text[i] == '#') {
      const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
      // A slash, dash or hash that starts no comment is statement text; without this exit the loop
      // would not advance.
      if (skipped == i) break;
      i = skipped;
    } else {
      break;
    }
  }
  return i;
}

TStatementKind ClassifyStatement(std::string_view text) {
  const std::string_view rest = text.substr(StatementStart(text));
  // WITH is no row of the verb table, so it has to be handled before the lookup.
  if (IsWordAt(rest, 0, "WITH")) return KindAfterWith(rest);
  return KindByVerb(rest);
}

// A parenthesized SELECT or one introduced by WITH gives false, although ClassifyStatement reports
// both as skSelect.
bool IsPlainSelect(std::string_view text) {
  const std::size_t start = StatementStart(text);
  for (std::size_t i = 0; i < start; ++i) {
    if (text[i] == '(') return false;
  }
  return IsWordAt(text, start, "SELECT");
}

bool ReturnsRows(std::string_view text) {
  switch (ClassifyStatement(text)) {
    case skSelect:
    case skShow:
    case skDescribe:
      return true;
    default:
      break;
  }
  const std::size_t start = StatementStart(text);
  // DESC is shorter than the table's "describe" and EXPLAIN has no row there, so both are tested
  // as words.
  return IsWordAt(text, start, "DESC") || IsWordAt(text, start, "EXPLAIN");
}

bool IsStatementKind(std::string_view text, TStatementKind kind) {
  return ClassifyStatement(text) == kind;
}

// Narrower than TrimSqlText, which strips every byte up to 32, including NUL and form feed.
bool IsSqlWhitespace(char c) { return c == 8 || c == 9 || c == 10 || c == 13 || c == ' '; }

std::string_view TrimSqlText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && Byte(text[begin]) <= 32) ++begin;
  while (end > begin && Byte(text[end - 1]) <= 32) --end;
  // The result is a view into the caller's text and lives no longer than that text.
  return text.substr(begin, end - begin);
}

std::size_t FindTopLevelWord(std::string_view text, std::string_view upperWord, std::size_t from,
                             const TSqlDialect& dialect) {
  const std::size_t n = text.size();
  // Bracket kinds are not told apart, and a closer without an opener is ignored, so the depth
  // cannot fall below 0.
  int depth = 0;
  bool wordBefore = false;  // the character before i belongs to a word
  std::size_t i = from;
  while (i < n) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    // A quoted run or comment also ends a word, so FROM is found directly after a closing quote.
    if (skipped != i) {
      i = skipped;
      wordBefore = false;
      continue;
    }
    const char c = text[i];
    if (CloserOf(c) != 0) {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      // In "SELECT (SELECT a FROM t) FROM u" the FROM at 17 is passed at depth 1 and the one at 25
      // is returned.
      --depth;
    } else if (depth == 0 && !wordBefore && IsWordAt(text, i, upperWord)) {
      return i;
    }
    const unsigned char u = Byte(c);
    // A point or @ counts as part of a word, so the column in "t.from" and the variable "@from"
    // are not taken for keywords.
    wordBefore = c == '_' || c == '$' || c == '.' || c == '@' || (c >= '0' && c <= '9') ||
                 (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z') || u >= 0x80;
    ++i;
  }
  return npos;
}

std::size_t FindFreeStandingFrom(std::string_view text, std::size_t from,
                                 const TSqlDialect& dialect) {
  std::size_t at = from;
  while ((at = FindTopLevelWord(text, "FROM", at, dialect)) != npos) {
    // Stricter than the word search: whitespace must stand on both sides, so "FROM(" or a FROM
    // that ends the text is passed over.
    if (at > 0 && IsSqlWhitespace(text[at - 1]) && at + 4 < text.size() && IsSqlWhitespace(text[at + 4])) {
      return at;
    }
    at += 4;
  }
  return npos;
}

std::size_t StatementBodyEnd(std::string_view text, const TSqlDialect& dialect) {
  // The end of the last piece that is neither blank, comment nor ";".
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      // Comments are skipped without moving end, so "SELECT 1; -- x" gives 8. A semicolon with a
      // further statement after it stays inside: "SELECT 1; SELECT 2" gives 18.
      if (IsQuote(text[i])) end = skipped;
      i = skipped;
      continue;
    }
    if (Byte(text[i]) > 32 && text[i] != ';') end = i + 1;
    ++i;
  }
  return end;
}

std::size_t LockingClauseStart(std::string_view text, std::size_t end, const TSqlDialect& dialect) {
  const std::string_view body = text.substr(0, end);
  // Stays at end when there is no clause, so callers can cut the text at the result in either
  // case.
  std::size_t found = end;
  for (std::string_view word : {"FOR", "LOCK"}) {
    std::size_t at = 0;
    while ((at = FindTopLevelWord(body, word, at, dialect)) != npos) {
      std::size_t next = at + word.size();
      while (next < body.size() && Byte(body[next]) <= 32) ++next;
      // The second word decides, so an index hint such as "USE INDEX FOR JOIN" is not taken for a
      // locking clause.
      const bool locking = word == "FOR" ? (IsWordAt(body, next, "UPDATE") || IsWordAt(body, next, "SHARE"))
                                         : IsWordAt(body, next, "IN");
      if (locking && at < found) found = at;
      at += word.size();
    }
  }
  // The clause starts at its word; the blanks before it stay with it.
  while (found < end && found > 0 && Byte(body[found - 1]) <= 32) --found;
  return found;
}

namespace {

bool IsWordByte(char c) {
  return c == '_' || c == '$' || (c >= '0' && c <= '9') || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z') ||
         Byte(c) >= 0x80;
}

std::size_t BlanksBefore(std::string_view text, std::size_t end) {
  while (end > 0 && Byte(text[end - 1]) <= 32) --end;
  return end;
}

// text[0, end) ends with the word (given in upper case), standing alone.
bool EndsWithWord(std::string_view text, std::size_t end, std::string_view upperWord) {
  if (end < upperWord.size()) return false;
  const std::size_t start = end - upperWord.size();
  return EqualsIgnoreCase(text.substr(start, upperWord.size()), upperWord) &&
         (start == 0 || !IsWordByte(text[start - 1]));
}

}  // namespace

bool MarkerTakesNumber(std::string_view text, std::size_t marker) {
  std::size_t end = BlanksBefore(text, std::min(marker, text.size()));
  if (EndsWithWord(text, end, "LIMIT") || EndsWithWord(text, end, "OFFSET")) return true;
  // FETCH FIRST n ROWS, FETCH NEXT n ROWS.
  for (std::string_view word : {"FIRST", "NEXT"})
    if (EndsWithWord(text, end, word) && EndsWithWord(text, BlanksBefore(text, end - word.size()), "FETCH"))
      return true;
  if (end == 0 || text[end - 1] != ',') return false;
  // LIMIT m, n: the offset before the comma is a marker or digits.
  end = BlanksBefore(text, end - 1);
  std::size_t start = end;
  if (start > 0 && text[start - 1] == '?') {
    --start;
  } else {
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  }
  return start != end && EndsWithWord(text, BlanksBefore(text, start), "LIMIT");
}

std::string GetFromTable(std::string_view text, const TSqlDialect& dialect) {
  const std::string_view trimmed = TrimSqlText(text);
  std::string table;
  if (!StartsWithIgnoreCase(trimmed, "SELECT")) return table;
  const std::size_t from = FindFreeStandingFrom(trimmed, 0, dialect);
  if (from == npos) return table;
  std::size_t pos = from + 4;
  TSqlSpan span;
  // Reading an expression keeps a derived table or an escape clause whole, with its bracket in
  // front; IsKnownTable looks for that bracket. A comma ends the piece, so "FROM a, b" gives only
  // a.
  ScanPiece(trimmed, pos, span, dialect, true, &table);
  // A statement terminator is not part of the table name.
  while (!table.empty() && table.back() == ';') table.pop_back();
  return table;
}

// Answers true whenever the name cannot be judged: an empty name, a list, a derived table, an
// escape clause or no lookup function. False therefore comes only from the lookup itself.
bool IsKnownTable(const tDRVDBC& dbc, std::string_view table, const TTableLookup& lookup) {
  if (table.empty() || table.find(',') != npos || table.front() == '{' || table.front() == '(') {
    return true;
  }
  if (!lookup) return true;
  // The dummy table of MySQL and Oracle is no table of any catalog.
  if (EqualsIgnoreCase(table, "DUAL")) return true;
  std::string_view databaseName;
  std::string_view tableName = table;
  // Without a qualifier the name is looked up in the connection's default: its database or, on
  // Oracle with none set, the login user.
  const std::size_t point = QualifierPoint(table);
  if (point != npos) {
    databaseName = table.substr(0, point);
    tableName = table.substr(point + 1);
  } else {
    switch (dbc.backend) {
      case beMySQL:
      case beMaxDB:
        databaseName = dbc.database;
        break;
      case beOracle:
        databaseName = dbc.database.empty() ? std::string_view(dbc.loginuser)
                                            : std::string_view(dbc.database);
        break;
      case beDB2:
        // The schema of an unqualified name is the server's current schema: left to the server.
        return true;
    }
  }
  std::string database;
  std::string name;
  // Quotes are removed only after the split, because a quoted name may itself contain a point.
  StripIdentifierQuotes(databaseName, database);
  StripIdentifierQuotes(tableName, name);
  return lookup(database, name);
}

void StripIdentifierQuotes(std::string_view name, std::string& result) {
  // Copes with a name that has a quote at one end only: `t and t` both give t. Doubled quotes
  // inside the name stay doubled.
  if (!name.empty() && IsQuote(name.front())) {
    const char quote = name.front();
    name.remove_prefix(1);
    if (!name.empty() && name.back() == quote) name.remove_suffix(1);
  } else if (!name.empty() && IsQuote(name.back())) {
    name.remove_suffix(1);
  }
  result.assign(name);
}

void QuoteBackslashLiteral(std::string_view text, std::string& literal, bool noBackslashEscapes,
                           bool splitAfterHighBytes) {
  literal.clear();
  literal.reserve(text.size() + 2);
  literal.push_back('\'');
  for (const char c : text) {
    if (c == '\'') {
      // Doubling works with and without backslash escapes, so the quote needs no test of the mode.
      literal.append("''");
    } else if (!noBackslashEscapes && (c == '\\' || c == '\0')) {
      // Never let an escape's backslash follow a possible lead byte of a multibyte character.
      if (splitAfterHighBytes && Byte(literal.back()) >= 0x80) literal.append("' '");
      literal.push_back('\\');
      // Without backslash escapes a NUL byte has no escaped form and is copied as it is by the
      // branch below.
      literal.push_back(c == '\0' ? '0' : '\\');
    } else {
      literal.push_back(c);
    }
  }
  literal.push_back('\'');
}

void QuoteDoubledLiteral(std::string_view text, std::string& literal) {
  literal.clear();
  literal.reserve(text.size() + 2);
  literal.push_back('\'');
  for (const char c : text) {
    // it's becomes 'it''s'; backslashes and NUL bytes are copied unchanged.
    if (c == '\'') literal.push_back('\'');
    literal.push_back(c);
  }
  literal.push_back('\'');
}

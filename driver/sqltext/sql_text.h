// SQL text utilities: tokenizer, statement classification, the FROM table, literal quoting.
//
// SQL text is handled as bytes without a parser. Public positions are 1-based (0 means "none");
// letter case is changed for ASCII letters only. Blank, tab, backspace, line feed and carriage
// return separate words. Comments ("--", "/* */", and "#" on MySQL) separate words and are never
// read as tokens; quoted runs ('...', "...", `...`) are one piece of a token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/handles.h"

// How a back end reads SQL text.
struct TSqlDialect {
  TBackEnd backend = beMySQL;
  // A backslash inside '...' or "..." takes the next character literally (MySQL without
  // NO_BACKSLASH_ESCAPES).
  bool backslashescapes = true;
  // "..." is an identifier (MySQL under ANSI_QUOTES): no backslash escapes inside it.
  bool ansiquotes = false;
  // The session's character set may take 0x5C as the trail byte of a multibyte character
  // (gbk, big5, sjis, cp932, gb18030), so an escape's backslash must not follow a byte >= 0x80.
  bool backslashtrailbyte = true;
};

// The dialect of a back end; backslash escapes exist only on MySQL and only without
// NO_BACKSLASH_ESCAPES.
TSqlDialect SqlDialectFor(TBackEnd backend, bool noBackslashEscapes);
// True when a comma-separated sql_mode value holds NO_BACKSLASH_ESCAPES (any letter case).
bool SqlModeHasNoBackslashEscapes(std::string_view sqlmode);
// True when a comma-separated sql_mode value holds ANSI_QUOTES or ANSI (any letter case).
bool SqlModeHasAnsiQuotes(std::string_view sqlmode);
// True unless the MySQL character set is known never to have 0x5C as a trail byte.
bool CharsetHasBackslashTrailByte(std::string_view charset);

// A piece of text, 0-based, [begin, end).
struct TSqlSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Span scanners behind the tokenizer. pos is 0-based; it is moved past the piece read and stands
// on the separator after it, or at the end of the text. False when only separators remain.
// A token ends at blank, tab, backspace, LF, CR, "(", ")", ",", "<", "=", ">" or a comment.
bool ScanSqlToken(std::string_view text, std::size_t& pos, TSqlSpan& span,
                  const TSqlDialect& dialect);
// An expression ends at the same characters except the parentheses; "(", "[" and "{" open a
// bracketed run that ends at its matching closer (nested, quotes and comments honoured).
bool ScanSqlExpression(std::string_view text, std::size_t& pos, TSqlSpan& span,
                       const TSqlDialect& dialect);
// When a quoted run or a comment starts at text[i] (0-based): the index after it (the end of the
// text when it is not closed); otherwise i.
std::size_t SqlQuotedOrCommentEnd(std::string_view text, std::size_t i, const TSqlDialect& dialect);

// Reads the next token at or after position (1-based) into token and moves position past it
// (onto the separator after it, or one past the end); token is empty when only separators remain.
// An escaping backslash inside a quoted run is not copied.
void NextSqlToken(std::string_view text, std::size_t& position, std::string& token,
                  const TSqlDialect& dialect);
// The same with the expression rules.
void NextSqlExpression(std::string_view text, std::size_t& position, std::string& expression,
                       const TSqlDialect& dialect);
// 1-based start of the first token at or after start that equals token exactly; 0 when none.
// For a case-blind search pass an upper-cased text and an upper-case token.
std::size_t FindSqlToken(std::string_view token, std::string_view text, std::size_t start,
                         const TSqlDialect& dialect);

// Kind of a statement by its leading verb. The numbers are fixed.
enum TStatementKind : std::uint8_t {
  skSelect = 0,
  skInsert = 1,
  skUpdate = 2,
  skReplace = 3,
  skDelete = 4,
  skShow = 5,
  skDrop = 6,
  skGrant = 7,
  skRevoke = 8,
  skAlter = 9,
  skCreate = 10,
  skRename = 11,
  skDo = 12,
  skHandler = 13,
  skLoad = 14,
  skTruncate = 15,
  skDescribe = 16,
  skUse = 17,
  skHelp = 18,
  skLock = 19,
  skUnlock = 20,
  skStart = 21,
  skCommit = 22,
  skRollback = 23,
  skSet = 24,
  skSavepoint = 25,
  skRollbackToSavepoint = 26,
  skAnalyze = 27,
  skBackup = 28,
  skCheck = 29,
  skChecksum = 30,
  skOptimize = 31,
  skRepair = 32,
  skRestore = 33,
  skCache = 34,
  skFlush = 35,
  skKill = 36,
  skReset = 37,
  skPurge = 38,
  skStop = 39,
  skOther = 40,
};

struct TStatementVerb {
  std::string_view verb;  // lower case
  TStatementKind kind;
};

// Verbs in test order: the first that is a prefix of the text wins.
extern const TStatementVerb StatementVerbs[41];

// 0-based start of the statement's leading verb: after blanks, comments and opening parentheses.
std::size_t StatementStart(std::string_view text);
// Kind of the text by a plain prefix test of its leading verb (after blanks, comments and opening
// parentheses); a WITH clause gives the kind of the statement it leads to.
TStatementKind ClassifyStatement(std::string_view text);
bool IsStatementKind(std::string_view text, TStatementKind kind);
// The text's first word (after blanks and comments, no parenthesis before it) is SELECT.
bool IsPlainSelect(std::string_view text);
// The statement returns rows without changing data: a SELECT (also after a WITH clause, a comment
// or a parenthesis), SHOW, DESCRIBE, DESC or EXPLAIN.
bool ReturnsRows(std::string_view text);

// True for the whitespace of the FROM test: blank, tab, backspace, LF, CR.
bool IsSqlWhitespace(char c);
// The text without leading and trailing characters of code 32 or less.
std::string_view TrimSqlText(std::string_view text);
// 0-based start of the first occurrence of a word (given in upper case, matched in any case) at
// bracket depth 0, at or after from; std::string_view::npos when none. Quoted runs and comments
// are skipped, and the word must stand alone (no letter, digit, "_", "$", "." or "@" next to it).
std::size_t FindTopLevelWord(std::string_view text, std::string_view upperWord, std::size_t from,
                             const TSqlDialect& dialect);
// 0-based start of the first FROM at bracket depth 0 with whitespace on both sides, at or after
// from; std::string_view::npos when none. Quoted runs and comments are skipped; any letter case.
std::size_t FindFreeStandingFrom(std::string_view text, std::size_t from,
                                 const TSqlDialect& dialect);
// 0-based end of the statement proper: trailing blanks, comments and ";" are not part of it.
std::size_t StatementBodyEnd(std::string_view text, const TSqlDialect& dialect);
// Where a trailing locking clause (FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE) begins in
// text[0, end), blanks before it included; end when there is none.
std::size_t LockingClauseStart(std::string_view text, std::size_t end, const TSqlDialect& dialect);

// True when the parameter marker at text[marker] (0-based) stands where the grammar takes only a
// number: right after LIMIT, OFFSET, FETCH FIRST or FETCH NEXT, or after the comma of LIMIT m, n.
bool MarkerTakesNumber(std::string_view text, std::size_t marker);

// The table expression after the first free-standing FROM of a SELECT text, in the text's letter
// case; empty for any other text.
std::string GetFromTable(std::string_view text, const TSqlDialect& dialect);

// Looks a table up in the connection's metadata cache: names without identifier quotes, compared
// case-blind by the cache (first matching database only).
using TTableLookup = std::function<bool(std::string_view database, std::string_view table)>;
// True when the table expression of GetFromTable names a table the lookup knows, or cannot be
// checked (empty, a list, a subquery, an escape, an unqualified name on DB2).
bool IsKnownTable(const tDRVDBC& dbc, std::string_view table, const TTableLookup& lookup);

// A name without its identifier quotes (a lone leading or trailing quote goes too).
void StripIdentifierQuotes(std::string_view name, std::string& result);

// MySQL string literal of bytes. Quotes are doubled, which reads the same in both modes. With
// backslash escapes (noBackslashEscapes false) a backslash becomes \\ and NUL \0; with
// splitAfterHighBytes the literal is split ('...' '...') wherever such an escape would follow a
// byte of 0x80 or more, so that a multibyte character set cannot take the escape's backslash as
// its trail byte. With NO_BACKSLASH_ESCAPES every other byte, NUL included, is written as it is.
void QuoteBackslashLiteral(std::string_view text, std::string& literal, bool noBackslashEscapes,
                           bool splitAfterHighBytes = true);
// Standard SQL string literal: single quotes doubled, every other byte as it is.
void QuoteDoubledLiteral(std::string_view text, std::string& literal);

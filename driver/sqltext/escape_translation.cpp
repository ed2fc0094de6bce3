#include "core/ascii_case.h"
#include "sqltext/escape_translation.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsWord(std::string_view text, std::string_view upperWord) {
  if (text.size() != upperWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != upperWord[i]) return false;
  }
  return true;
}

bool IsAnyWord(std::string_view text, std::initializer_list<std::string_view> upperWords) {
  for (std::string_view word : upperWords) {
    if (IsWord(text, word)) return true;
  }
  return false;
}

bool IsEscapeKeyword(std::string_view word) {
  return IsAnyWord(word, {"OJ", "FN", "TS", "T", "D", "CALL"});
}

// One replacement of the output: text[begin, end) becomes with.
struct TEdit {
  std::size_t begin;
  std::size_t end;
  std::string_view with;
};

// What an escape's opening brace and keyword become: "(" for an outer join, the statement's own
// CALL for a procedure call, on MySQL the typed literal's keyword for a date, time or timestamp
// literal (so that the value keeps its type; rest is the text after the keyword), a blank
// otherwise.
std::string_view OpeningOf(std::string_view keyword, std::string_view rest, const TSqlDialect& dialect) {
  if (IsWord(keyword, "OJ")) return "(";
  if (IsWord(keyword, "CALL")) return "CALL";
  if (dialect.backend == beMySQL) {
    const std::size_t value = rest.find_first_not_of(" \t\r\n\b");
    if (value != npos && rest[value] == '\'') {
      if (IsWord(keyword, "D")) return " DATE";
      if (IsWord(keyword, "T")) return " TIME";
      if (IsWord(keyword, "TS")) return " TIMESTAMP";
    }
  }
  return " ";
}

// Matching brace pairs at or after from, ordered by the opening brace. Braces inside quoted runs
// and comments are not counted; an unmatched brace has no pair.
std::vector<std::pair<std::size_t, std::size_t>> MatchBraces(std::string_view text, std::size_t from,
                                                             const TSqlDialect& dialect) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::size_t> open;
  std::size_t i = from;
  while (i < text.size()) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (text[i] == '{') {
      open.push_back(i);
    } else if (text[i] == '}' && !open.empty()) {
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
    ++i;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// State of the describe-only rewrite.
enum TDescribeState : std::uint8_t {
  dsStart = 0,      // start of a SELECT
  dsSelectList = 1,
  dsFrom = 2,
  dsWhere = 3,
  dsEndClause = 4,
  dsSetOperator = 5,
  dsSkipping = 6,   // rest of the current SELECT, up to the next set operator
};

bool IsEndClause(std::string_view e, TBackEnd backend) {
  if (IsAnyWord(e, {"ORDER", "GROUP", "HAVING"})) return true;
  return backend == beMySQL && IsAnyWord(e, {"LIMIT", "INTO"});
}

bool IsSetOperator(std::string_view e, TBackEnd backend) {
  switch (backend) {
    case beOracle: return IsAnyWord(e, {"UNION", "INTERSECT", "MINUS"});
    case beDB2: return IsAnyWord(e, {"UNION", "INTERSECT", "EXCEPT"});
    default: return IsWord(e, "UNION");
  }
}

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The MySQL CAST type for an ODBC type name of {fn CONVERT()}; empty for a conversion not offered.
std::string_view MySqlCastType(std::string_view odbcType) {
  struct TCast {
    std::string_view odbc, cast;
  };
  static constexpr TCast casts[] = {
      {"SQL_CHAR", "CHAR"},           {"SQL_VARCHAR", "CHAR"},         {"SQL_LONGVARCHAR", "CHAR"},
      {"SQL_WCHAR", "CHAR"},          {"SQL_WVARCHAR", "CHAR"},        {"SQL_WLONGVARCHAR", "CHAR"},
      {"SQL_TINYINT", "SIGNED"},      {"SQL_SMALLINT", "SIGNED"},      {"SQL_INTEGER", "SIGNED"},
      {"SQL_BIGINT", "SIGNED"},       {"SQL_REAL", "DOUBLE"},          {"SQL_FLOAT", "DOUBLE"},
      {"SQL_DOUBLE", "DOUBLE"},       {"SQL_DATE", "DATE"},            {"SQL_TYPE_DATE", "DATE"},
      {"SQL_TIME", "TIME(6)"},        {"SQL_TYPE_TIME", "TIME(6)"},    {"SQL_TIMESTAMP", "DATETIME(6)"},
      {"SQL_TYPE_TIMESTAMP", "DATETIME(6)"}, {"SQL_BINARY", "BINARY"}, {"SQL_VARBINARY", "BINARY"},
      {"SQL_LONGVARBINARY", "BINARY"},
  };
  for (const TCast& c : casts)
    if (IsWord(odbcType, c.odbc)) return c.cast;
  return {};
}

// The arguments of the call whose "(" is at open: the top-level commas and the closing ")".
// False when the parenthesis is not closed.
bool SplitArguments(std::string_view text, std::size_t open, const TSqlDialect& dialect,
                    std::vector<std::size_t>& commas, std::size_t& close) {
  int depth = 0;
  std::size_t i = open;
  while (i < text.size()) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        close = i;
        return true;
      }
    } else if (c == ',' && depth == 1) {
      commas.push_back(i);
    }
    ++i;
  }
  return false;
}

}  // namespace

void TranslateConvertFunctions(std::string& text, const TSqlDialect& dialect) {
  if (dialect.backend != beMySQL) return;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const bool wordStart = i == 0 || (!IsIdentifierChar(text[i - 1]) && text[i - 1] != '.');
    if (!wordStart || i + 7 > text.size() || !IsWord(std::string_view(text).substr(i, 7), "CONVERT") ||
        (i + 7 < text.size() && IsIdentifierChar(text[i + 7]))) {
      ++i;
      continue;
    }
    std::size_t open = i + 7;
    while (open < text.size() && IsSqlWhitespace(text[open])) ++open;
    std::vector<std::size_t> commas;
    std::size_t close = 0;
    if (open >= text.size() || text[open] != '(' || !SplitArguments(text, open, dialect, commas, close) ||
        commas.size() != 1) {
      i += 7;
      continue;
    }
    const std::string_view type = TrimSqlText(std::string_view(text).substr(commas[0] + 1, close - commas[0] - 1));
    const std::string_view cast = MySqlCastType(type);
    if (cast.empty()) {
      i += 7;
      continue;
    }
    // CONVERT(value, SQL_type) becomes CAST(value AS type); a CONVERT inside value follows.
    std::string replacement = "CAST(";
    replacement.append(TrimSqlText(std::string_view(text).substr(open + 1, commas[0] - open - 1)));
    replacement.append(" AS ").append(cast).append(")");
    text.replace(i, close + 1 - i, replacement);
    i += 5;
  }
}

void TranslateEscapeClauses(std::string& text, const TSqlDialect& dialect) {
  const std::string_view trimmed = TrimSqlText(text);
  if (trimmed.size() != text.size()) {
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
    text.erase(lead + trimmed.size());
    text.erase(0, lead);
  }
  if (text.find('{') == npos) return;
  const auto pairs = MatchBraces(text, 0, dialect);
  std::size_t nextPair = 0;
  std::vector<TEdit> edits;
  // Scanned copy: replaced braces turn into separators there, so the scan sees what the output
  // will hold at the same positions.
  std::string scan = text;
  auto closeEscape = [&](std::size_t open, bool outerJoin) {
    while (nextPair < pairs.size() && pairs[nextPair].first < open) ++nextPair;
    if (nextPair < pairs.size() && pairs[nextPair].first == open) {
      const std::size_t close = pairs[nextPair].second;
      edits.push_back({close, close + 1, outerJoin ? ")" : " "});
      scan[close] = ')';
    }
  };

  std::size_t pos = 0;
  TSqlSpan span;
  while (ScanSqlToken(scan, pos, span, dialect)) {
    const std::string_view token(scan.data() + span.begin, span.end - span.begin);
    if (token.front() != '{') continue;
    if (token.size() > 1) {
      const std::string_view keyword = token.substr(1);
      if (!IsEscapeKeyword(keyword)) continue;
      const bool outerJoin = IsWord(keyword, "OJ");
      edits.push_back({span.begin, span.end, OpeningOf(keyword, std::string_view(scan).substr(span.end), dialect)});
      std::fill(scan.begin() + span.begin, scan.begin() + span.end - 1, ' ');
      scan[span.end - 1] = '(';
      closeEscape(span.begin, outerJoin);
      continue;
    }
    // A lone brace: the keyword is the next token.
    const std::size_t open = span.begin;
    TSqlSpan keywordSpan;
    if (!ScanSqlToken(scan, pos, keywordSpan, dialect)) break;
    const std::string_view keyword(scan.data() + keywordSpan.begin,
                                   keywordSpan.end - keywordSpan.begin);
    if (!IsEscapeKeyword(keyword)) {
      pos = keywordSpan.begin;  // the next token may open an escape itself
      continue;
    }
    const bool outerJoin = IsWord(keyword, "OJ");
    edits.push_back({open, keywordSpan.end, OpeningOf(keyword, std::string_view(scan).substr(keywordSpan.end), dialect)});
    scan[open] = '(';
    std::fill(scan.begin() + open + 1, scan.begin() + keywordSpan.end, ' ');
    closeEscape(open, outerJoin);
  }
  if (edits.empty()) return;

  std::sort(edits.begin(), edits.end(),
            [](const TEdit& a, const TEdit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const TEdit& edit : edits) {
    out.append(text, copied, edit.begin - copied);
    out.append(edit.with);
    copied = edit.end;
  }
  out.append(text, copied, npos);
  // A closing brace at the end becomes a blank; trim it so that a second run changes nothing.
  out.erase(TrimSqlText(out).size());
  text = std::move(out);
}

std::string DescribeQueryText(std::string_view text, const TSqlDialect& dialect) {
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n + 16);
  std::size_t pos = 0;
  std::size_t start = 0;      // where the text not yet copied begins
  std::size_t lastEnd = 0;    // end of the last expression read
  TDescribeState state = dsStart;
  TSqlSpan span;

  // After a set operator: an ALL that follows stays with the next part.
  auto keepAll = [&]() {
    const std::size_t before = pos;
    TSqlSpan next;
    if (ScanSqlExpression(text, pos, next, dialect) &&
        IsWord(text.substr(next.begin, next.end - next.begin), "ALL")) {
      return;
    }
    pos = before;
  };

  while (pos + 1 < n) {
    const bool found = ScanSqlExpression(text, pos, span, dialect);
    const std::string_view e =
        found ? text.substr(span.begin, span.end - span.begin) : std::string_view();
    if (found) lastEnd = span.end;
    const bool last = pos + 1 >= n;
    const bool inSelect = state == dsSelectList || state == dsFrom;

    if (state == dsStart && IsWord(e, "SELECT")) {
      state = dsSelectList;
    } else if (state == dsSelectList && IsWord(e, "FROM")) {
      state = dsFrom;
    } else if (inSelect && IsWord(e, "WHERE")) {
      state = dsWhere;
    } else if (inSelect && IsEndClause(e, dialect.backend)) {
      state = dsEndClause;
    } else if (state == dsSkipping && IsSetOperator(e, dialect.backend)) {
      state = dsStart;
    } else if (inSelect && IsSetOperator(e, dialect.backend)) {
      state = dsSetOperator;
    } else if (last && state != dsSkipping) {
      state = dsEndClause;
    }

    switch (state) {
      case dsStart:
        start = pos;
        if (e.empty()) break;
        out.push_back(' ');
        out.append(e);
        keepAll();
        break;
      case dsSelectList:
      case dsFrom:
        out.append(text.substr(start, pos - start));
        start = pos;
        break;
      case dsWhere:
        out.append(" WHERE 0=1");
        state = dsSkipping;
        break;
      case dsEndClause: {
        // At the end, stop after the last expression so that a trailing comment cannot swallow
        // the condition.
        const std::size_t end = !last ? span.begin : (found ? pos : lastEnd);
        if (end > start) out.append(text.substr(start, end - start));
        out.append(" WHERE 0=1");
        start = pos;
        state = dsSkipping;
        break;
      }
      case dsSetOperator:
        out.append(text.substr(start, span.begin - start));
        out.append(" WHERE 0=1 ");
        out.append(e);
        start = pos;
        keepAll();
        state = dsStart;
        break;
      case dsSkipping:
        break;
    }
  }
  return out;
}

bool IsReturnValueCall(std::string_view text) {
  std::size_t i = StatementStart(text);
  if (i >= text.size() || text[i] != '{') return false;
  auto blanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
  };
  ++i;
  blanks();
  if (i >= text.size() || text[i] != '?') return false;
  ++i;
  blanks();
  return i < text.size() && text[i] == '=';
}

std::string DescribeOnlyText(std::string_view text, const TSqlDialect& dialect) {
  const std::size_t body = StatementBodyEnd(text, dialect);
  if (dialect.backend != beMySQL) return DescribeQueryText(text.substr(0, body), dialect);
  // LIMIT 0 makes the server check and describe the statement without running it; it serves every
  // SELECT (unions, WITH, parentheses, window clauses) where a WHERE cannot always go.
  std::size_t cut = LockingClauseStart(text, body, dialect);
  const std::size_t limit = FindTopLevelWord(text.substr(0, cut), "LIMIT", 0, dialect);
  if (limit != npos) {
    cut = limit;
    while (cut > 0 && static_cast<unsigned char>(text[cut - 1]) <= 32) --cut;
  }
  std::string out(text.substr(0, cut));
  out += " LIMIT 0";
  return out;
}

void TranslateEscapes(std::string& text, const TSqlDialect& dialect) {
  TranslateConvertFunctions(text, dialect);
  TranslateEscapeClauses(text, dialect);
}

void TranslateEscapes(tDRVSTMT& stmt, const TSqlDialect& dialect) { TranslateEscapes(stmt.sqltext, dialect); }

void BuildDescribeQuery(tDRVSTMT& stmt, const TSqlDialect& dialect) {
  TranslateEscapes(stmt, dialect);
  stmt.senttext = DescribeOnlyText(stmt.sqltext, dialect);
}

/*
 * Reads the tables that a MySQL CREATE, ALTER or DROP statement acts on, without a full parse.
 * ReadDefinitionTargets turns away other back ends and texts that hold more than one statement,
 * then cuts the body into tokens and lets the first keyword choose a reader. The readers share one
 * TokenReader and move it forward, so they must take words in the order the grammar has them. A
 * step that does not fit gives nullopt, never a partial list.
 */
#include "sqltext/definition_targets.h"

#include "core/ascii_case.h"

namespace {

// Where char is signed, a byte such as 0xC3 is -61 and would fail a comparison with 0x80; the cast
// makes it 195.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// No ";" before the end of the statement proper and no comment the server runs ("/*!...*/",
// "/*M!...*/") anywhere.
bool IsOneStatement(std::string_view text, std::size_t bodyend, const TSqlDialect& dialect) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = SqlQuotedOrCommentEnd(text, i, dialect);
    if (end > i) {
      const std::string_view piece = text.substr(i, end - i);
      // The whole text is searched, the tail after bodyend included, because the server would run
      // what such a comment holds while the target readers would not see it as a statement.
      if (piece.rfind("/*!", 0) == 0 || piece.rfind("/*M!", 0) == 0) return false;
      i = end;
    } else {
      // A semicolon inside quotes or a comment never gets here, as the branch above jumps over the
      // whole run.
      if (text[i] == ';' && i < bodyend) return false;
      ++i;
    }
  }
  return true;
}

bool IsPlainIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         Byte(c) >= 0x80;
}

// One part of a name: a plain identifier, or one quoted identifier with its doubled quotes.
bool ReadNamePart(std::string_view part, const TSqlDialect& dialect, std::string& out) {
  out.clear();
  if (part.empty()) return false;
  const char q = part.front();
  if (q == '`' || (q == '"' && dialect.ansiquotes)) {
    // Fewer than three characters means an empty quoted name or a lone quote.
    if (part.size() < 3 || part.back() != q) return false;
    for (std::size_t i = 1; i + 1 < part.size(); ++i) {
      if (part[i] == q) {
        // A quote inside the name must be the first of a pair, and the pair must end before the
        // closing quote. `a``b` gives a`b, while `a`` is refused because its second inner quote is
        // the closing one.
        if (i + 2 >= part.size() || part[i + 1] != q) return false;
        ++i;
      }
      out.push_back(part[i]);
    }
    return true;
  }
  for (char c : part)
    if (!IsPlainIdentifierByte(c)) return false;
  out.assign(part);
  return true;
}

// A table name token: name or database.name, each part plain or quoted.
bool ReadTableName(std::string_view token, const TSqlDialect& dialect, TDefinitionTarget& target) {
  // Only a dot outside quotes separates, so `a.b`.c is table c in database a.b. A doubled quote
  // needs no case of its own: it closes the run and opens it again at once.
  std::size_t dot = std::string_view::npos;
  char quote = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '`' || c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      // A second separating dot, as in a.b.c, fits no database and table pair.
      if (dot != std::string_view::npos) return false;
      dot = i;
    }
  }
  if (quote != 0) return false;
  if (dot == std::string_view::npos) {
    target.database.clear();
    return ReadNamePart(token, dialect, target.table);
  }
  return ReadNamePart(token.substr(0, dot), dialect, target.database) &&
         ReadNamePart(token.substr(dot + 1), dialect, target.table);
}

// A cursor over the tokens of one statement. The tokens are views into the body and the dialect is
// held by reference, so both must outlive the reader.
class TokenReader {
 public:
  TokenReader(std::string_view body, const TSqlDialect& dialect) : dialect_(dialect) {
    std::size_t pos = 0;
    TSqlSpan span;
    while (ScanSqlToken(body, pos, span, dialect)) tokens_.push_back(body.substr(span.begin, span.end - span.begin));
  }

  bool AtEnd() const { return at_ >= tokens_.size(); }
  // The token at the position is the (unquoted) keyword; it is passed when it is.
  bool Take(const char* keyword) {
    if (AtEnd() || !EqualsIgnoreCase(tokens_[at_], keyword)) return false;
    ++at_;
    return true;
  }
  // Takes both words or neither, so a failed try leaves the position free for another reading.
  bool Take(const char* first, const char* second) {
    if (at_ + 1 >= tokens_.size() || !EqualsIgnoreCase(tokens_[at_], first) ||
        !EqualsIgnoreCase(tokens_[at_ + 1], second))
      return false;
    at_ += 2;
    return true;
  }
  bool Peek(const char* keyword) const { return !AtEnd() && EqualsIgnoreCase(tokens_[at_], keyword); }
  bool Skip(std::size_t n) {
    if (at_ + n > tokens_.size()) return false;
    at_ += n;
    return true;
  }
  // A table name; a name written with blanks around its dot is not read.
  bool TakeName(TDefinitionTarget& target) {
    if (AtEnd() || !ReadTableName(tokens_[at_], dialect_, target)) return false;
    ++at_;
    // A following token that starts with a dot means the name just read was only the database
    // part. The position has already moved by then, so callers give up on false instead of trying
    // again.
    return AtEnd() || tokens_[at_].front() != '.';
  }
  void TakeIfExists() {
    if (at_ + 1 < tokens_.size() && EqualsIgnoreCase(tokens_[at_], "IF") && EqualsIgnoreCase(tokens_[at_ + 1], "EXISTS"))
      at_ += 2;
  }
  void TakeIfNotExists() {
    if (at_ + 2 < tokens_.size() && EqualsIgnoreCase(tokens_[at_], "IF") && EqualsIgnoreCase(tokens_[at_ + 1], "NOT") &&
        EqualsIgnoreCase(tokens_[at_ + 2], "EXISTS"))
      at_ += 3;
  }
  // ALGORITHM = x, DEFINER = user, SQL SECURITY x before VIEW.
  bool SkipViewOptions() {
    // Options may come in any order or be absent. True only says that no option was cut short; the
    // caller still has to take VIEW.
    for (;;) {
      if (Peek("ALGORITHM") || Peek("DEFINER")) {
        if (!Skip(2)) return false;
      } else if (Take("SQL", "SECURITY")) {
        if (!Skip(1)) return false;
      } else {
        return true;
      }
    }
  }

 private:
  const TSqlDialect& dialect_;
  std::vector<std::string_view> tokens_;
  std::size_t at_ = 0;
};

using Result = std::optional<TDefinitionTargets>;

Result One(const TDefinitionTarget& target, bool views) {
  TDefinitionTargets out;
  out.tables.push_back(target);
  out.views = views;
  return out;
}

// INDEX [IF NOT EXISTS] name [USING type] ON table (after CREATE) or INDEX [IF EXISTS] name ON table.
Result IndexTarget(TokenReader& r, bool create) {
  if (create) r.TakeIfNotExists();
  else r.TakeIfExists();
  // The index name is skipped unread, but an ON in its place means it is missing, and skipping
  // that would lose the keyword that leads to the table.
  if (r.AtEnd() || r.Peek("ON") || !r.Skip(1)) return std::nullopt;
  if (create && r.Take("USING") && !r.Skip(1)) return std::nullopt;
  TDefinitionTarget target;
  if (!r.Take("ON") || !r.TakeName(target)) return std::nullopt;
  // An index changes no columns, so views stay unaffected.
  return One(target, false);
}

Result CreateTargets(TokenReader& r) {
  r.Take("OR", "REPLACE");
  const bool temporary = r.Take("TEMPORARY");
  TDefinitionTarget target;
  if (r.Take("TABLE")) {
    r.TakeIfNotExists();
    if (!r.TakeName(target)) return std::nullopt;
    // A view cannot refer to a temporary table, so creating one leaves the views' answers alone.
    return One(target, !temporary);
  }
  if (temporary) return std::nullopt;
  if (r.Take("INDEX")) return IndexTarget(r, true);
  if (r.Take("UNIQUE") || r.Take("FULLTEXT") || r.Take("SPATIAL")) {
    if (!r.Take("INDEX")) return std::nullopt;
    return IndexTarget(r, true);
  }
  if (!r.SkipViewOptions() || !r.Take("VIEW")) return std::nullopt;
  r.TakeIfNotExists();
  if (!r.TakeName(target)) return std::nullopt;
  return One(target, true);
}

Result AlterTargets(TokenReader& r, std::string_view body, const TSqlDialect& dialect) {
  // A rename brings in a second name that this reader would not report. The search covers the
  // whole body, so a top-level RENAME of a column is refused as well.
  if (FindTopLevelWord(body, "RENAME", 0, dialect) != std::string_view::npos) return std::nullopt;
  r.Take("ONLINE");
  r.Take("IGNORE");
  TDefinitionTarget target;
  if (r.Take("TABLE")) {
    r.TakeIfExists();
  } else if (!r.SkipViewOptions() || !r.Take("VIEW")) {
    return std::nullopt;
  }
  if (!r.TakeName(target)) return std::nullopt;
  return One(target, true);
}

Result DropTargets(TokenReader& r) {
  const bool temporary = r.Take("TEMPORARY");
  if (!temporary && r.Take("INDEX")) return IndexTarget(r, false);
  // After TEMPORARY only TABLE is accepted; DROP TEMPORARY VIEW gives nullopt.
  if (!r.Take("TABLE") && (temporary || !r.Take("VIEW"))) return std::nullopt;
  r.TakeIfExists();
  TDefinitionTargets out;
  out.views = !temporary;
  do {
    TDefinitionTarget target;
    // The first name is required, and one unreadable name discards those already collected. No
    // comma is skipped here, so lists depend on ScanSqlToken not returning commas as tokens.
    if (!r.TakeName(target)) return std::nullopt;
    out.tables.push_back(std::move(target));
  } while (!r.AtEnd() && !r.Peek("RESTRICT") && !r.Peek("CASCADE") && !r.Peek("WAIT") && !r.Peek("NOWAIT"));
  return out;
}

}  // namespace

std::optional<TDefinitionTargets> ReadDefinitionTargets(std::string_view text, const TSqlDialect& dialect) {
  if (dialect.backend != beMySQL) return std::nullopt;
  const std::size_t bodyend = StatementBodyEnd(text, dialect);
  if (!IsOneStatement(text, bodyend, dialect)) return std::nullopt;
  // The tokens stay views into the caller's text, but the names are copied into strings, so the
  // result may outlive it.
  const std::string_view body = text.substr(0, bodyend);
  TokenReader r(body, dialect);
  // A Take that fails does not move the reader, which lets these tests follow one another on the
  // same first token.
  if (r.Take("CREATE")) return CreateTargets(r);
  if (r.Take("ALTER")) return AlterTargets(r, body, dialect);
  if (r.Take("DROP")) return DropTargets(r);
  return std::nullopt;
}

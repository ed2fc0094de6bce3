#include "server/query_exchange.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "platform/memory_pages.h"
#include "server/connection_dialect.h"
#include "server/http_client.h"
#include "server/insert_group.h"
#include "server/json_scanner.h"
#include "server/metadata_cache.h"
#include "server/result_column_type.h"
#include "server/result_set.h"
#include "server/server_requests.h"
#include "server/table_aliases.h"
#include "sqltext/sql_text.h"

namespace {

bool IsJsonObject(const std::string& reply) { return !reply.empty() && reply[0] == '{'; }

// How much of a broken reply its diagnostic shows.
constexpr std::size_t BrokenReplyHeadLength = 200;

// A row count of a reply: a non-negative decimal integer up to 2^63 - 1 (quotes allowed).
bool ParseRowCount(std::string_view text, SQLLEN& count) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > static_cast<std::uint64_t>(std::numeric_limits<SQLLEN>::max())) return false;
  count = static_cast<SQLLEN>(v);
  return true;
}

SQLINTEGER VersionOf(const tDRVSTMT& stmt) {
  return stmt.dbc && stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
}

HttpClient& ClientOf(tDRVSTMT& stmt) {
  if (!stmt.dbc->webclient) throw OdbcError("08003", "");
  return *stmt.dbc->webclient;
}

// A reply that is no JSON object and that the transport made posts its own state: 08S01, or
// HY008 for a request the application cancelled. The script's own texts post nothing here.
SQLRETURN PostTransportFailure(tDRVSTMT& stmt) {
  const HttpClient* client = stmt.dbc->webclient;
  const ReplyKind kind = client != nullptr ? client->LastReplyKind() : ReplyKind::Script;
  const SQLINTEGER version = stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
  if (kind == ReplyKind::Cancelled) {
    stmt.cancelled = false;
    return PostDiagnostic("HY008", stmt.diag, version);
  }
  if (kind == ReplyKind::Transport) return PostDiagnostic("08S01", stmt.diag, version);
  return SQL_ERROR;
}

// The reply to the statement: through the insert group, or sent as a qry request.
std::string ObtainReply(tDRVSTMT& stmt) {
  tDRVDBC& dbc = *stmt.dbc;
  if (dbc.config.useinsgroup && IsStatementKind(stmt.senttext, skInsert)) {
    if (GroupInsert(stmt)) return GroupedInsertReply;
    std::string flushed = FlushInsertGroup(dbc);
    if (IsJsonObject(flushed) && GroupInsert(stmt)) return GroupedInsertReply;
    if (!IsJsonObject(flushed)) return flushed;
  } else {
    std::string flushed = FlushInsertGroup(dbc);
    if (!IsJsonObject(flushed)) return flushed;
  }
  std::string reply;
  SendServerRequest(ClientOf(stmt), dbc.serverurl, &stmt, reply, BuildQueryBody(stmt));
  // Only the script says "timeout", and only as its whole reply: the driver's own texts (which may
  // hold the URL) and data never mean it.
  if (IsTimeoutReply(ClientOf(stmt), reply)) {
    // The script's login expired before the statement ran: log in again and send once more.
    std::string again;
    SendServerRequest(ClientOf(stmt), dbc.serverurl, nullptr, again, BuildReconnectBody(dbc),
                      RequestMethod::AlwaysPost);
    if (IsJsonObject(again)) SendServerRequest(ClientOf(stmt), dbc.serverurl, &stmt, reply, BuildQueryBody(stmt));
    else reply = std::move(again);
  }
  return reply;
}

class ResultDecoder {
 public:
  explicit ResultDecoder(tDRVSTMT& stmt) : stmt_(stmt), dbc_(*stmt.dbc), result_(NewResultSet(stmt)) {}

  // Decodes the reply (which becomes the result's buffer) and any continuations it asks for.
  SQLRETURN Run(std::string&& reply) {
    result_.buffer = std::move(reply);
    pageBytes_ = result_.buffer.size();
    std::string* scanned = &result_.buffer;
    head_ = scanned->substr(0, BrokenReplyHeadLength);
    bool inBuffer = true;
    std::string continuation;
    TJsonScanner scanner;
    ResetJsonScanner(scanner);
    scanner.JsonLength = scanned->size();
    std::size_t rowsAtLastRequest = 0;
    // The member a value belongs to changes rarely: compare its key only when it changes.
    const char* lastKey1 = nullptr;
    bool inResultSet = false;
    while (NextJsonValue(scanner, *scanned)) {
      std::string_view key1 = JsonKey(scanner, 1);
      if (key1.data() != lastKey1) {
        lastKey1 = key1.data();
        inResultSet = EqualsIgnoreCase(key1, "RESULTSET");
      }
      if (inResultSet) {
        sawResultSet_ = true;
        if (scanner.JsonDepth < 3) Broken("RESULTSET is not an array of rows");
        if (scanner.JsonDepth == 4 && result_.RowCount() == 0 && !rowStarted_) {
          Description(scanner);
        } else if (scanner.JsonDepth == 3 && EqualsIgnoreCase(JsonKey(scanner, 3), "LIMITED")) {
          if (inBuffer) EndPacking();
          Publish();
          SQLRETURN rc = Limited(rowsAtLastRequest, continuation);
          if (rc != SQL_SUCCESS) return rc;
          lastKey1 = nullptr;
          rowsAtLastRequest = result_.RowCount();
          scanned = &continuation;
          head_ = scanned->substr(0, BrokenReplyHeadLength);
          inBuffer = false;
          ResetJsonScanner(scanner);
          scanner.JsonLength = scanned->size();
        } else if (scanner.JsonDepth == 3) {
          RowValue(scanner, *scanned, inBuffer);
        }
      } else if (EqualsIgnoreCase(key1, "AFFECTED")) {
        SQLLEN count = -1;
        if (scanner.JsonDepth != 1 || !ParseRowCount(scanner.JsonStack[1].value, count))
          Broken("the row count is not a number from 0 to 2^63-1");
        stmt_.affectedrows = count;
        sawAffected_ = true;
      }
    }
    if (!scanner.JsonComplete) Broken("cut short or malformed");
    if (!sawResultSet_ && !sawAffected_) Broken("neither RESULTSET nor AFFECTED");
    if (inBuffer) EndPacking();
    Publish();
    TypeColumns();
    return SQL_SUCCESS;
  }

 private:
  void Description(const TJsonScanner& s) {
    if (s.JsonNewContainer) {
      tfield& f = AddResultField(stmt_);
      if (dbc_.config.utf8remote) f.charset = "utf8";
    }
    if (result_.fields.empty()) return;
    tfield& f = result_.fields.back();
    std::string_view key = JsonKey(s, 4);
    std::string_view v = JsonValue(s);
    bool isnull = JsonIsNull(s);
    switch (dbc_.backend) {
      case beMySQL:
        if (EqualsIgnoreCase(key, "NAME")) f.name = v;
        else if (EqualsIgnoreCase(key, "TABLE")) f.table = v;
        else if (EqualsIgnoreCase(key, "DEF")) f.def = v;
        else if (EqualsIgnoreCase(key, "TYPE")) f.type = v;
        else if (EqualsIgnoreCase(key, "MAX_LENGTH")) f.length = JsonToInt(v);
        else if (EqualsIgnoreCase(key, "NOT_NULL")) f.not_null = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "PRIMARY_KEY")) f.primary_key = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "MULTIPLE_KEY")) f.multiple_key = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "UNIQUE_KEY")) f.unique_key = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "NUMERIC")) f.numeric = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "BLOB")) f.blob = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "UNSIGNED")) f.unsigned_ = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "ZEROFILL")) f.zerofill = JsonToInt(v) != 0;
        else if (EqualsIgnoreCase(key, "ORGNAME")) f.orgname = v;
        else if (EqualsIgnoreCase(key, "ORGTABLE")) f.orgtable = v;
        else if (EqualsIgnoreCase(key, "DB")) f.database = v;
        else if (EqualsIgnoreCase(key, "DECIMALS")) f.scale = JsonToInt(v);
        break;
      case beOracle:
      case beDB2:
        f.table.clear();
        if (EqualsIgnoreCase(key, "NAME")) f.name = v;
        else if (EqualsIgnoreCase(key, "TABLE")) f.table = v;
        else if (EqualsIgnoreCase(key, "PRECISION")) f.precision = isnull ? 0 : JsonToInt(v);
        else if (EqualsIgnoreCase(key, "SCALE")) f.scale = isnull ? 0 : JsonToInt(v);
        else if (EqualsIgnoreCase(key, "SIZE")) f.length = JsonToInt(v);
        else if (EqualsIgnoreCase(key, "TYPE")) f.type = (dbc_.backend == beDB2 && v == "real") ? "realphp" : std::string(v);
        break;
      case beMaxDB:
        break;
    }
  }

  void RowValue(const TJsonScanner& s, const std::string& scanned, bool inBuffer) {
    if (s.JsonNewContainer) {
      if (result_.fields.empty()) Broken("a row before the column descriptions");
      ReserveRows(s, scanned, inBuffer);
      rowBase_ = result_.cells.size();
      PopulateCells(rowBase_ + result_.fields.size());
      result_.cells.resize(rowBase_ + result_.fields.size());  // missing values stay NULL
      filled_ = 0;
      rowStarted_ = true;
    }
    if (!rowStarted_ || filled_ >= result_.fields.size()) return;  // values beyond the columns go
    TCell& cell = result_.cells[rowBase_ + filled_++];
    if (JsonIsNull(s)) return;
    std::string_view v = JsonValue(s);
    if (inBuffer) {
      // The value moves down to the end of the values before it, over JSON already read.
      if (packEnd_ == NotPacking) packEnd_ = static_cast<std::size_t>(v.data() - scanned.data());
      char* const base = result_.buffer.data();
      if (packEnd_ + v.size() > populatedTo_ && populatedTo_ < releasedTo_) {
        // Pages given back earlier come back a step at a time, not one fault per page.
        populatedTo_ = std::min(std::max(populatedTo_, packEnd_) + v.size() + PopulateStep, releasedTo_);
        PopulatePages(base + packEnd_, base + populatedTo_);
      }
      if (base + packEnd_ != v.data()) std::memmove(base + packEnd_, v.data(), v.size());
      cell = TCell{static_cast<std::uint32_t>(packEnd_), static_cast<std::uint32_t>(v.size())};
      packEnd_ += v.size();
      if (s.JsonPos - std::max(packEnd_, releasedTo_) >= ReleaseStep) ReleaseRead(s.JsonPos);
    } else {
      if (result_.buffer.size() + v.size() >= TCell::NullLength) throw std::length_error("Result too large");
      cell = TCell{static_cast<std::uint32_t>(result_.buffer.size()), static_cast<std::uint32_t>(v.size())};
      result_.buffer.append(v);
    }
  }

  // The statement's counts and cursor follow the result.
  void Publish() {
    stmt_.columncount = static_cast<SQLLEN>(result_.ColumnCount());
    stmt_.rowcount = static_cast<SQLLEN>(result_.RowCount());
    if (stmt_.rowcount > 0 && stmt_.currentrow == RowNone) {
      stmt_.currentrow = RowBeforeFirst;
      stmt_.currentrownumber = static_cast<SQLULEN>(RowBeforeFirst);
    }
  }

  // Room for the rows still to come, estimated from the bytes the scanner needed for the rows
  // seen so far, so the cells grow about once. Every row holds a cell per column even when the
  // reply leaves values out; more cells than the replies have bytes is a broken reply.
  void ReserveRows(const TJsonScanner& s, const std::string& scanned, bool inBuffer) {
    const std::size_t columns = result_.fields.size();
    const std::size_t bytes = result_.buffer.size() + packedAway_ + (inBuffer ? 0 : scanned.size());
    if (result_.cells.size() + columns > bytes + MinCellBudget) Broken("more values than the reply has bytes");
    if (result_.cells.size() + columns <= result_.cells.capacity()) return;
    const std::size_t rows = result_.cells.size() / columns;
    if (rows == 0 || s.JsonPos <= rowsFrom_) {
      rowsFrom_ = s.JsonPos;
      return;
    }
    const std::size_t perRow = (s.JsonPos - rowsFrom_) / rows + 1;
    const std::size_t remaining = scanned.size() > s.JsonPos ? scanned.size() - s.JsonPos : 0;
    std::size_t cells = std::max((remaining / perRow + 1) * columns, result_.cells.size());
    cells = std::min(cells, bytes + MinCellBudget - result_.cells.size());
    result_.cells.reserve(result_.cells.size() + cells);
  }

  // The cells' room is made resident a step ahead of the rows that fill it.
  void PopulateCells(std::size_t cells) {
    char* const data = reinterpret_cast<char*>(result_.cells.data());
    const std::size_t room = result_.cells.capacity() * sizeof(TCell);
    if (data != cellsData_) {
      cellsData_ = data;
      cellsPopulated_ = result_.cells.size() * sizeof(TCell);
    }
    const std::size_t need = cells * sizeof(TCell);
    if (need <= cellsPopulated_ || room < ReleaseStep) return;
    const std::size_t to = std::min(need + PopulateStep, room);
    PopulatePages(data + cellsPopulated_, data + to);
    cellsPopulated_ = to;
  }

  // The pages between the values moved down and the first unread byte go back to the system.
  void ReleaseRead(std::size_t unread) {
    char* const base = result_.buffer.data();
    releasedTo_ = static_cast<std::size_t>(
        ReleaseWholePages(base + std::max(packEnd_, releasedTo_), base + unread) - base);
  }

  // The first reply is read: the buffer ends after its values, and its unused pages go back.
  void EndPacking() {
    if (packEnd_ == NotPacking) return;
    const std::size_t size = result_.buffer.size();
    if (size - std::max(packEnd_, releasedTo_) >= ReleaseStep / 4) ReleaseRead(size);
    packedAway_ = size - packEnd_;
    result_.buffer.resize(packEnd_);
    packEnd_ = NotPacking;
  }

  [[noreturn]] void Broken(std::string_view reason) {
    std::string detail = "Communication link failure: the server's reply is broken (";
    detail.append(reason).append("); it begins: ").append(head_);
    // A broken reply is an error, never a smaller success: nothing of it stays.
    NewResultSet(stmt_);
    stmt_.columncount = stmt_.rowcount = 0;
    stmt_.affectedrows = -1;
    throw OdbcError("08S01", detail);
  }

  SQLRETURN Limited(std::size_t rowsAtLastRequest, std::string& continuation) {
    SQLINTEGER version = VersionOf(stmt_);
    if (stmt_.cancelled) {
      stmt_.cancelled = false;
      return PostDiagnostic("HY008", stmt_.diag, version);
    }
    TSqlDialect dialect = SqlDialectOf(dbc_);
    const std::string_view sent = stmt_.senttext;
    bool hasLimit = FindTopLevelWord(sent.substr(0, StatementBodyEnd(sent, dialect)), "LIMIT", 0, dialect) !=
                    std::string_view::npos;
    std::size_t rows = result_.RowCount();
    // A continuation is possible on MySQL for a statement without its own LIMIT, and only while
    // each reply brings new rows.
    if (dbc_.backend != beMySQL || hasLimit || rows == rowsAtLastRequest) {
      stmt_.diag.detail = "Insufficient memory on server to complete query: " + stmt_.senttext;
      return PostDiagnostic("HY001", stmt_.diag, version);
    }
    if (const char* reason = EndlessContinuation(rows)) {
      stmt_.diag.detail = std::string("The server's continuation replies ") + reason +
                          "; the statement was stopped after " + std::to_string(rows) + " rows";
      return PostDiagnostic("HY000", stmt_.diag, version);
    }
    lastPageBytes_ = pageBytes_;
    pageStart_ = rows;
    ++continuations_;
    stmt_.pagingsuffix = " LIMIT " + std::to_string(rows) + ",18446744073709551615";
    // The page read last goes now, not with the client's buffer, so one page at a time is held.
    std::string().swap(continuation);
    SendServerRequest(ClientOf(stmt_), dbc_.serverurl, &stmt_, continuation, BuildContinuationBody(stmt_));
    pageBytes_ = continuation.size();
    if (!IsJsonObject(continuation)) {
      stmt_.diag.detail = continuation.substr(0, MaxReplyDetailLength);
      if (ClientOf(stmt_).LastReplyKind() != ReplyKind::Script) return PostTransportFailure(stmt_);
      return PostDiagnostic("42000", stmt_.diag, version);
    }
    return SQL_SUCCESS;
  }

  // Why the continuations of this statement cannot end, or nullptr. Every page is cut at the
  // script's memory budget, so a page and the one after it together pass half of it (the row
  // that did not fit opens the next page); a page that repeats the first page means the paging
  // suffix did not take effect; and there is a bound on the pages of one statement.
  const char* EndlessContinuation(std::size_t rows) {
    if (continuations_ == 0) {
      firstPageRows_ = rows;
      return nullptr;
    }
    const std::size_t pageRows = rows - pageStart_;
    if (pageRows == firstPageRows_ && SameRows(0, pageStart_, pageRows)) return "repeat the first rows";
    const std::size_t budget = dbc_.config.servermemmax > 0 ? static_cast<std::size_t>(dbc_.config.servermemmax) * 1024 : 0;
    if (budget > 0 && lastPageBytes_ + pageBytes_ < budget / 2) return "do not fill the server's memory budget";
    if (continuations_ >= MaxContinuations) return "do not end";
    return nullptr;
  }

  bool SameRows(std::size_t a, std::size_t b, std::size_t count) const {
    const std::size_t columns = result_.ColumnCount();
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t c = 0; c < columns; ++c)
        if (result_.Value(a + r, c) != result_.Value(b + r, c)) return false;
    return true;
  }

  // Fields take type and character set from the cached column they come from; the others, on
  // MySQL, a declared type built from what the reply says of them.
  void TypeColumns() {
    FreeAliasList(stmt_.aliaslist);
    if (IsStatementKind(stmt_.sqltext, skSelect)) BuildAliasList(stmt_);
    for (tfield& f : result_.fields) {
      if (const tcolumn* c = FindOriginColumn(stmt_, f)) {
        f.type = c->type;
        f.charset = c->charset;
      } else if (dbc_.backend == beMySQL) {
        f.type = ResultColumnTypeText(f.type, f.length, f.scale);
      }
    }
  }

  tDRVSTMT& stmt_;
  tDRVDBC& dbc_;
  TResultSet& result_;
  std::size_t rowBase_ = 0;
  std::size_t filled_ = 0;
  bool rowStarted_ = false;
  // Cells a small reply may hold beyond one per byte (rows of many empty values).
  static constexpr std::size_t MinCellBudget = 65536;
  std::size_t rowsFrom_ = 0;  // where the rows of the scanned reply began
  // The first reply's values are packed together from its first row value on, where the JSON
  // syntax was: packEnd_ is where the next one goes, releasedTo_ how far the pages between the
  // packed values and the scan went back, packedAway_ how many bytes the packing dropped.
  static constexpr std::size_t NotPacking = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t ReleaseStep = std::size_t{256} << 10;
  static constexpr std::size_t PopulateStep = std::size_t{128} << 10;
  std::size_t packEnd_ = NotPacking;
  std::size_t releasedTo_ = 0;
  std::size_t packedAway_ = 0;
  std::size_t populatedTo_ = 0;  // how far pages given back were made resident again
  char* cellsData_ = nullptr;    // the cells' room, and how much of it is resident
  std::size_t cellsPopulated_ = 0;
  std::string head_;          // the first bytes of the reply being scanned, as received
  bool sawResultSet_ = false;
  bool sawAffected_ = false;
  // Paging: requests sent, rows of the first page, where the current page starts, and the reply
  // sizes of the current and the previous page.
  std::size_t continuations_ = 0;
  std::size_t firstPageRows_ = 0;
  std::size_t pageStart_ = 0;
  std::size_t pageBytes_ = 0;
  std::size_t lastPageBytes_ = 0;
};

}  // namespace

bool IsTimeoutReply(const HttpClient& client, std::string_view reply) {
  return client.LastReplyKind() == ReplyKind::Script && TrimSqlText(reply) == TimeoutMarker;
}

SQLRETURN RunServerQuery(tDRVSTMT& stmt) {
  stmt.pagingsuffix.clear();
  // A cancel that came while nothing ran (before this exchange) does not cancel it.
  stmt.cancelled = false;
  std::string reply = ObtainReply(stmt);
  if (!IsJsonObject(reply)) {
    stmt.diag.detail = reply.substr(0, MaxReplyDetailLength);
    return PostTransportFailure(stmt);
  }
  return DecodeQueryReply(stmt, std::move(reply));
}

SQLRETURN DecodeQueryReply(tDRVSTMT& stmt, std::string&& reply) {
  stmt.affectedrows = -1;
  stmt.diag.detail.clear();
  ResultDecoder decoder(stmt);
  return decoder.Run(std::move(reply));
}

#include "server/query_exchange.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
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
#include "server/select_cache.h"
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

// Whether the paging suffix asks for the rest of this statement's result: a SELECT without its
// own LIMIT, OFFSET or FETCH (any other statement would run again, or fail, with it) that writes
// nothing (the server evaluates its conditions again for the rows it skips).
bool ContinuationExtends(std::string_view sent, const TSqlDialect& dialect) {
  if (!IsStatementKind(sent, skSelect) || !WritesNothing(sent, dialect)) return false;
  const std::string_view body = sent.substr(0, StatementBodyEnd(sent, dialect));
  for (std::string_view word : {"LIMIT", "OFFSET", "FETCH"})
    if (FindTopLevelWord(body, word, 0, dialect) != std::string_view::npos) return false;
  return true;
}

constexpr std::size_t NoPosition = std::numeric_limits<std::size_t>::max();

// The last offset in (from, size) where an object opens after a comma with a key after it that
// ends no string (",{\"" and a character that may not follow a closing quote): in any reply the
// scanner reads, such a brace stands outside strings where a value is expected, so every token
// before it is whole. NoPosition when there is none.
std::size_t LastWholeValueStart(const char* d, std::size_t from, std::size_t size) {
  if (size < 3) return NoPosition;
  std::size_t hi = size - 2;  // d[p + 2] must have arrived
  while (hi > from + 1) {
    const void* hit = memrchr(d + from + 1, '{', hi - from - 1);
    if (hit == nullptr) return NoPosition;
    const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - d);
    const char after = d[p + 2];
    if (d[p - 1] == ',' && d[p + 1] == '"' && after != ':' && after != ',' && after != '}' && after != ']' &&
        after != ' ' && after != '\t' && after != '\r' && after != '\n')
      return p;
    hi = p;
  }
  return NoPosition;
}

class ResultDecoder {
 public:
  explicit ResultDecoder(tDRVSTMT& stmt) : stmt_(stmt), dbc_(*stmt.dbc), result_(NewResultSet(stmt)) {
    ResetJsonScanner(scanner_);
  }

  // Decodes what arrived of the first reply, [data, data + size), up to the last value it holds
  // whole; the bytes may have moved since the last call, as they were left. A marker that asks
  // for a continuation, or the end of the scan, leaves the rest to Finish.
  void Arrived(char* data, std::size_t size) {
    if (!arriving_ || size < BrokenReplyHeadLength) return;
    Start(data, size);
    const std::size_t at = LastWholeValueStart(data, std::max(searched_, scanner_.JsonPos), size);
    searched_ = size > 3 ? size - 3 : 0;
    if (at == NoPosition || at <= scanner_.JsonPos) return;
    scanner_.JsonLength = size;
    scanner_.JsonPauseAt = at;
    end_ = Scan(data, size, true);
    if (end_ != ScanEnd::Paused) arriving_ = false;
  }

  // Decodes the reply (which becomes the result's buffer) from where its arrival left off, and
  // any continuations it asks for.
  SQLRETURN Finish(std::string&& reply) {
    arriving_ = false;
    result_.buffer = std::move(reply);
    char* const data = result_.buffer.data();
    const std::size_t size = result_.buffer.size();
    Start(data, size);
    scanner_.JsonLength = size;
    scanner_.JsonPauseAt = NoPosition;
    if (end_ == ScanEnd::Paused) end_ = Scan(data, size, true);
    bool inBuffer = true;
    std::string continuation;
    std::size_t rowsAtLastRequest = 0;
    while (end_ == ScanEnd::Limited) {
      CloseRow();
      if (inBuffer) EndPacking();
      inBuffer = false;
      Publish();
      SQLRETURN rc = Limited(rowsAtLastRequest, continuation);
      if (rc != SQL_SUCCESS) return rc;
      rowsAtLastRequest = result_.RowCount();
      head_ = continuation.substr(0, BrokenReplyHeadLength);
      ResetJsonScanner(scanner_);
      scanner_.JsonLength = continuation.size();
      lastKey1_ = nullptr;
      end_ = Scan(continuation.data(), continuation.size(), false);
    }
    if (!scanner_.JsonComplete) Broken("cut short or malformed");
    if (!sawResultSet_ && !sawAffected_) Broken("neither RESULTSET nor AFFECTED");
    CloseRow();
    if (inBuffer) EndPacking();
    Publish();
    TypeColumns();
    return SQL_SUCCESS;
  }

 private:
  enum class ScanEnd { Paused, Limited, Ended };

  // The first bytes are kept for diagnostics before anything changes them; views into bytes that
  // moved follow them.
  void Start(char* data, std::size_t size) {
    if (base_ == nullptr) {
      head_.assign(data, std::min(size, BrokenReplyHeadLength));
    } else if (data != base_) {
      for (tjsonptr& level : scanner_.JsonStack) {
        Follow(level.name, data);
        Follow(level.value, data);
      }
      lastKey1_ = nullptr;
    }
    base_ = data;
    baseSize_ = size;
  }

  void Follow(std::string_view& view, char* data) const {
    if (view.data() >= base_ && view.data() < base_ + baseSize_)
      view = std::string_view(data + (view.data() - base_), view.size());
  }

  // Decodes values of [data, data + size) until the scanner pauses, meets a marker asking for a
  // continuation, or ends; inBuffer: the first reply, whose values are packed in place.
  ScanEnd Scan(char* data, std::size_t size, bool inBuffer) {
    while (NextJsonValue(scanner_, data, size)) {
      std::string_view key1 = JsonKey(scanner_, 1);
      // The member a value belongs to changes rarely: compare its key only when it changes.
      if (key1.data() != lastKey1_) {
        lastKey1_ = key1.data();
        inResultSet_ = EqualsIgnoreCase(key1, "RESULTSET");
      }
      if (inResultSet_) {
        sawResultSet_ = true;
        if (scanner_.JsonDepth < 3) Broken("RESULTSET is not an array of rows");
        if (scanner_.JsonDepth == 4 && result_.RowCount() == 0 && !rowStarted_) {
          Description(scanner_);
        } else if (scanner_.JsonDepth == 3 && EqualsIgnoreCase(JsonKey(scanner_, 3), "LIMITED")) {
          return ScanEnd::Limited;
        } else if (scanner_.JsonDepth == 3) {
          RowValue(scanner_, data, size, inBuffer);
        }
      } else if (EqualsIgnoreCase(key1, "AFFECTED")) {
        SQLLEN count = -1;
        if (scanner_.JsonDepth != 1 || !ParseRowCount(scanner_.JsonStack[1].value, count))
          Broken("the row count is not a number from 0 to 2^63-1");
        stmt_.affectedrows = count;
        sawAffected_ = true;
      }
    }
    return scanner_.JsonPaused ? ScanEnd::Paused : ScanEnd::Ended;
  }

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

  void RowValue(const TJsonScanner& s, char* data, std::size_t size, bool inBuffer) {
    std::string_view v = JsonValue(s);
    if (s.JsonNewContainer) {
      if (result_.fields.empty()) Broken("a row before the column descriptions");
      if (!rowStarted_) {
        // Values are packed from where the first row's first value (or an empty first row)
        // stands, over JSON already read; the cells hold where each value ends.
        if (inBuffer) {
          const bool inside = v.data() >= data && v.data() < data + size;
          packEnd_ = inside ? static_cast<std::size_t>(v.data() - data) : s.JsonPos - 1;
        }
        if (ValuesEnd() >= TCell::NullLength) TooLarge();
        result_.cells.MakeCompact(static_cast<std::uint32_t>(ValuesEnd()));
      }
      CloseRow();
      ReserveRows(s, size, inBuffer);
      rowBase_ = result_.cells.size();
      PopulateCells(rowBase_ + result_.fields.size());
      result_.cells.resize(rowBase_ + result_.fields.size());  // missing values stay NULL
      filled_ = 0;
      rowStarted_ = true;
    }
    if (!rowStarted_ || filled_ >= result_.fields.size()) return;  // values beyond the columns go
    const std::size_t index = rowBase_ + filled_++;
    if (JsonIsNull(s)) {
      SetCell(index, true);
      return;
    }
    if (inBuffer) {
      // The value moves down to the end of the values before it, over JSON already read.
      if (packEnd_ + v.size() >= TCell::NullLength) TooLarge();
      if (packEnd_ + v.size() > populatedTo_ && populatedTo_ < releasedTo_) {
        // Pages given back earlier come back a step at a time, not one fault per page.
        populatedTo_ = std::min(std::max(populatedTo_, packEnd_) + v.size() + PopulateStep, releasedTo_);
        PopulatePages(data + packEnd_, data + populatedTo_);
      }
      if (data + packEnd_ != v.data()) std::memmove(data + packEnd_, v.data(), v.size());
      packEnd_ += v.size();
      SetCell(index, false);
      if (s.JsonPos - std::max(packEnd_, releasedTo_) >= ReleaseStep) ReleaseRead(data, s.JsonPos);
    } else {
      if (result_.buffer.size() + v.size() >= TCell::NullLength) TooLarge();
      result_.buffer.append(v);
      SetCell(index, false);
    }
  }

  // Where the values decoded so far end: in the first reply, packed over it; after it, in the
  // result's buffer.
  std::size_t ValuesEnd() const { return packEnd_ != NotPacking ? packEnd_ : result_.buffer.size(); }

  void SetCell(std::size_t index, bool null) {
    result_.cells.SetEnd(index, static_cast<std::uint32_t>(ValuesEnd()), null);
  }

  // The cells of the last row that got no value are NULL where its values end.
  void CloseRow() {
    if (!rowStarted_) return;
    for (std::size_t i = filled_; i < result_.fields.size(); ++i) SetCell(rowBase_ + i, true);
    filled_ = result_.fields.size();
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
  // seen so far, so the cells grow about once (or, while the reply arrives, at least double).
  // Every row holds a cell per column even when the reply leaves values out; more cells than the
  // replies have bytes is a broken reply.
  void ReserveRows(const TJsonScanner& s, std::size_t size, bool inBuffer) {
    const std::size_t columns = result_.fields.size();
    const std::size_t bytes = inBuffer ? size : result_.buffer.size() + packedAway_ + size;
    if (result_.cells.size() + columns > bytes + MinCellBudget) Broken("more values than the reply has bytes");
    if (result_.cells.size() + columns <= result_.cells.capacity()) return;
    const std::size_t rows = result_.cells.size() / columns;
    if (rows == 0 || s.JsonPos <= rowsFrom_) {
      rowsFrom_ = s.JsonPos;
      return;
    }
    const std::size_t perRow = (s.JsonPos - rowsFrom_) / rows + 1;
    const std::size_t remaining = size > s.JsonPos ? size - s.JsonPos : 0;
    std::size_t cells = std::max((remaining / perRow + 1) * columns, result_.cells.size());
    if (!arriving_) cells = std::min(cells, bytes + MinCellBudget - result_.cells.size());
    result_.cells.reserve(result_.cells.size() + cells);
  }

  // The cells' room is made resident a step ahead of the rows that fill it.
  void PopulateCells(std::size_t cells) {
    char* const data = result_.cells.data();
    const std::size_t unit = result_.cells.CellBytes();
    const std::size_t room = result_.cells.capacity() * unit;
    if (data != cellsData_) {
      cellsData_ = data;
      cellsPopulated_ = result_.cells.size() * unit;
    }
    const std::size_t need = cells * unit;
    if (need <= cellsPopulated_ || room < ReleaseStep) return;
    const std::size_t to = std::min(need + PopulateStep, room);
    PopulatePages(data + cellsPopulated_, data + to);
    cellsPopulated_ = to;
  }

  // The pages between the values moved down and the first unread byte go back to the system.
  void ReleaseRead(char* data, std::size_t unread) {
    releasedTo_ = static_cast<std::size_t>(
        ReleaseWholePages(data + std::max(packEnd_, releasedTo_), data + unread) - data);
  }

  // The first reply is read: the buffer ends after its values, and its unused pages go back.
  void EndPacking() {
    if (packEnd_ == NotPacking) return;
    const std::size_t size = result_.buffer.size();
    if (size - std::max(packEnd_, releasedTo_) >= ReleaseStep / 4) ReleaseRead(result_.buffer.data(), size);
    packedAway_ = size - packEnd_;
    result_.buffer.resize(packEnd_);
    packEnd_ = NotPacking;
  }

  // A failed reply is an error, never a smaller success: nothing of it stays.
  [[noreturn]] void Fail(const char* state, const std::string& detail) {
    NewResultSet(stmt_);
    stmt_.columncount = stmt_.rowcount = 0;
    stmt_.affectedrows = -1;
    throw OdbcError(state, detail);
  }

  [[noreturn]] void Broken(std::string_view reason) {
    std::string detail = "Communication link failure: the server's reply is broken (";
    detail.append(reason).append("); it begins: ").append(head_);
    Fail("08S01", detail);
  }

  [[noreturn]] void TooLarge() {
    Fail("HY001", "Memory allocation error: the result is larger than the driver holds (its values pass " +
                      std::to_string(TCell::NullLength - 1) + " bytes after " +
                      std::to_string(result_.RowCount()) + " rows)");
  }

  SQLRETURN Limited(std::size_t rowsAtLastRequest, std::string& continuation) {
    SQLINTEGER version = VersionOf(stmt_);
    if (stmt_.cancelled) {
      stmt_.cancelled = false;
      return PostDiagnostic("HY008", stmt_.diag, version);
    }
    std::size_t rows = result_.RowCount();
    // The script cut the result at its memory budget. Only a SELECT that the paging suffix
    // extends is asked for the rest, and only while each reply brings new rows.
    if (dbc_.backend != beMySQL || !ContinuationExtends(stmt_.senttext, SqlDialectOf(dbc_)) ||
        rows == rowsAtLastRequest) {
      stmt_.diag.detail = "Insufficient memory on server to complete query: " + stmt_.senttext;
      if (!IsStatementKind(stmt_.senttext, skSelect))
        stmt_.diag.detail += " (the statement ran; its rows beyond the script's memory budget were not sent)";
      return PostDiagnostic("HY001", stmt_.diag, version);
    }
    if (continuations_ >= MaxContinuations) {
      stmt_.diag.detail = "The server's continuation replies do not end; the statement was stopped after " +
                          std::to_string(rows) + " rows";
      return PostDiagnostic("HY000", stmt_.diag, version);
    }
    ++continuations_;
    stmt_.pagingsuffix = " LIMIT " + std::to_string(rows) + ",18446744073709551615";
    // The page read last goes now, not with the client's buffer, so one page at a time is held.
    std::string().swap(continuation);
    SendServerRequest(ClientOf(stmt_), dbc_.serverurl, &stmt_, continuation, BuildContinuationBody(stmt_));
    if (!IsJsonObject(continuation)) {
      stmt_.diag.detail = continuation.substr(0, MaxReplyDetailLength);
      if (ClientOf(stmt_).LastReplyKind() != ReplyKind::Script) return PostTransportFailure(stmt_);
      return PostDiagnostic("42000", stmt_.diag, version);
    }
    return SQL_SUCCESS;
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
  TJsonScanner scanner_;
  ScanEnd end_ = ScanEnd::Paused;  // how the scan of the first reply stopped while it arrived
  bool arriving_ = true;           // the first reply is decoded as it arrives
  char* base_ = nullptr;           // where the first reply's bytes were seen last, and how many
  std::size_t baseSize_ = 0;
  std::size_t searched_ = 0;       // bytes searched for a place where the scan may pause
  const char* lastKey1_ = nullptr;
  bool inResultSet_ = false;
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
  std::size_t continuations_ = 0;  // continuation requests sent
};

// A qry reply seen while it arrives: once it shows itself as the script's JSON object, its rows
// are decoded as they come, so that its bytes are not held beside the result.
class ArrivingResult : public BodyWatcher {
 public:
  ArrivingResult(tDRVSTMT& stmt, const HttpClient& client) : stmt_(stmt), client_(client) {}

  void Grown(char* data, std::size_t size) override {
    if (!open_ || failure_) return;
    if (!decoder_) {
      if (client_.ResultCode() != 200 || size == 0 || data[0] != '{') {
        open_ = false;
        return;
      }
      stmt_.affectedrows = -1;
      stmt_.diag.detail.clear();
      decoder_.emplace(stmt_);
    }
    try {
      decoder_->Arrived(data, size);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  void Moving() override {}
  bool FollowsMoves() const override { return true; }
  bool WantsMore() const override { return !failure_; }

  bool Started() const { return decoder_.has_value(); }
  // A decoding that failed while the reply arrived stands over whatever the transfer says.
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }
  SQLRETURN Finish(std::string&& reply) { return decoder_->Finish(std::move(reply)); }

 private:
  tDRVSTMT& stmt_;
  const HttpClient& client_;
  bool open_ = true;
  std::optional<ResultDecoder> decoder_;
  std::exception_ptr failure_;
};

// Room a large qry reply is received in without being moved; a larger one goes on in blocks.
constexpr std::size_t QueryReplyRoom = std::size_t{2} << 30;

// The client set up for one statement's exchange, and back as it was after it.
class QueryTransfer {
 public:
  explicit QueryTransfer(tDRVSTMT& stmt) : stmt_(stmt), client_(ClientOf(stmt)) {
    client_.SetMaxReplySize(ResultReplySizeBound(stmt.dbc->config));
  }
  ~QueryTransfer() {
    Watch(nullptr);
    client_.SetMaxReplySize(ReplySizeBound(stmt_.dbc->config));
  }
  QueryTransfer(const QueryTransfer&) = delete;
  QueryTransfer& operator=(const QueryTransfer&) = delete;
  HttpClient& Client() { return client_; }
  // The watcher of the next requests' bodies (nil for none), with room for a large one.
  void Watch(BodyWatcher* watcher) {
    client_.SetBodyWatcher(watcher);
    client_.SetBodyRoom(watcher != nullptr ? std::min(ResultReplySizeBound(stmt_.dbc->config), QueryReplyRoom) : 0);
  }

 private:
  tDRVSTMT& stmt_;
  HttpClient& client_;
};

// The reply to the statement: through the insert group, or sent as a qry request (whose body the
// watcher sees while it arrives, unless the select cache keeps replies).
std::string ObtainReply(tDRVSTMT& stmt, QueryTransfer& transfer, BodyWatcher& watcher) {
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
  BodyWatcher* const watching = dbc.config.useselcache ? nullptr : &watcher;
  std::string reply;
  transfer.Watch(watching);
  SendServerRequest(ClientOf(stmt), dbc.serverurl, &stmt, reply, BuildQueryBody(stmt));
  transfer.Watch(nullptr);
  // Only the script says "timeout", and only as its whole reply: the driver's own texts (which may
  // hold the URL) and data never mean it.
  if (IsTimeoutReply(ClientOf(stmt), reply)) {
    // The script's login expired before the statement ran: log in again and send once more.
    std::string again;
    SendServerRequest(ClientOf(stmt), dbc.serverurl, nullptr, again, BuildReconnectBody(dbc),
                      RequestMethod::AlwaysPost);
    if (IsJsonObject(again)) {
      transfer.Watch(watching);
      SendServerRequest(ClientOf(stmt), dbc.serverurl, &stmt, reply, BuildQueryBody(stmt));
      transfer.Watch(nullptr);
    } else {
      reply = std::move(again);
    }
  }
  return reply;
}

}  // namespace

bool IsTimeoutReply(const HttpClient& client, std::string_view reply) {
  return client.LastReplyKind() == ReplyKind::Script && TrimSqlText(reply) == TimeoutMarker;
}

SQLRETURN RunServerQuery(tDRVSTMT& stmt) {
  stmt.pagingsuffix.clear();
  // A cancel that came while nothing ran (before this exchange) does not cancel it.
  stmt.cancelled = false;
  QueryTransfer transfer(stmt);
  ArrivingResult arriving(stmt, transfer.Client());
  std::string reply = ObtainReply(stmt, transfer, arriving);
  arriving.RethrowFailure();
  if (!IsJsonObject(reply)) {
    if (arriving.Started()) {
      // What was decoded of a reply that did not arrive whole goes.
      NewResultSet(stmt);
      stmt.columncount = stmt.rowcount = 0;
      stmt.affectedrows = -1;
    }
    if (transfer.Client().LastReplyKind() == ReplyKind::Transport &&
        transfer.Client().LastOutcome() == HttpClient::Outcome::TooLarge)
      throw OdbcError("HY001", "Memory allocation error: the server's reply passes " +
                                   std::to_string(ResultReplySizeBound(stmt.dbc->config)) +
                                   " bytes, more than the reply of the largest result the driver holds");
    stmt.diag.detail = reply.substr(0, MaxReplyDetailLength);
    return PostTransportFailure(stmt);
  }
  if (!arriving.Started()) return DecodeQueryReply(stmt, std::move(reply));
  try {
    return arriving.Finish(std::move(reply));
  } catch (const OdbcError& e) {
    // A reply the script's stop cut short is the cancel's outcome.
    if (e.state() != "08S01" || !stmt.cancelled) throw;
    stmt.cancelled = false;
    throw OdbcError("HY008", StoppedResultText(stmt));
  }
}

SQLRETURN DecodeQueryReply(tDRVSTMT& stmt, std::string&& reply) {
  stmt.affectedrows = -1;
  stmt.diag.detail.clear();
  ResultDecoder decoder(stmt);
  return decoder.Finish(std::move(reply));
}

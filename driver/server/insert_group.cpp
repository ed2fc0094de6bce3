#include "server/insert_group.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "server/connection_dialect.h"
#include "server/http_client.h"
#include "server/json_scanner.h"
#include "server/query_exchange.h"
#include "server/select_cache.h"
#include "server/server_requests.h"
#include "sqltext/sql_text.h"

namespace {

constexpr std::string_view EncodedSemicolon = "%3B";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\b'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The row after VALUES, from its "(" through its ")" and a final ";" when there is one; empty
// unless the rest of the text is exactly one parenthesised row.
std::string_view SingleRow(std::string_view text, std::size_t i, const TSqlDialect& dialect) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || text[i] != '(') return {};
  const std::size_t begin = i;
  int depth = 0;
  while (i < text.size()) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) break;
    ++i;
  }
  if (i >= text.size()) return {};
  std::size_t end = ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == ';') end = ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return {};
  return text.substr(begin, end - begin);
}

std::size_t GroupLimitBytes(std::int32_t kilobytes) {
  std::int32_t bytes = 0;
  if (__builtin_mul_overflow(kilobytes, std::int32_t{1024}, &bytes)) throw std::overflow_error("Integer overflow");
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// Whether the last request may have reached the script: anything but a transfer that failed
// before a byte of it went out, or at the proxy.
bool MayHaveReached(const HttpClient& client) {
  if (client.LastReplyKind() != ReplyKind::Transport) return true;
  return client.RequestSent() && !client.FailedAtProxy();
}

}  // namespace

bool GroupInsert(tDRVSTMT& stmt) {
  tDRVDBC& dbc = *stmt.dbc;
  const std::string& text = stmt.senttext;
  const TSqlDialect dialect = SqlDialectOf(dbc);
  const std::size_t p = FindSqlToken("VALUES", UpperAscii(text), 1, dialect);
  if (p == 0) return false;
  const std::string_view row = SingleRow(text, p - 1 + 6, dialect);
  if (row.empty()) return false;

  if (dbc.insertgroup.empty()) {
    dbc.insertgroup = UrlEncode(TrimRight(text));
    dbc.insertgroupfirst = text;
    dbc.insertgroupdatabase = dbc.database;
    return true;
  }
  if (dbc.database != dbc.insertgroupdatabase) return false;
  if (dbc.insertgroupfirst.size() < p || text.compare(0, p, dbc.insertgroupfirst, 0, p) != 0) return false;
  const std::size_t limit = GroupLimitBytes(dbc.config.insgroupsize);
  const std::string encoded = UrlEncode(row);
  std::size_t keep = dbc.insertgroup.size();
  if (std::string_view(dbc.insertgroup).ends_with(EncodedSemicolon)) keep -= EncodedSemicolon.size();
  if (keep + 1 + encoded.size() >= limit) return false;
  dbc.insertgroup.resize(keep);
  dbc.insertgroup += ',';
  dbc.insertgroup += encoded;
  return true;
}

bool InsertGroupPending(const tDRVDBC& dbc) { return !dbc.insertgroup.empty(); }

void DropInsertGroup(tDRVDBC& dbc) {
  dbc.insertgroup.clear();
  dbc.insertgroupfirst.clear();
  dbc.insertgroupdatabase.clear();
}

SQLRETURN PostGroupFailure(const tDRVDBC& dbc, const std::string& flushed, terror& diag, SQLINTEGER version) {
  const std::string detail = flushed.substr(0, MaxReplyDetailLength);
  if (dbc.webclient == nullptr || dbc.webclient->LastReplyKind() == ReplyKind::Transport)
    return PostDiagnosticDetail("08S01", diag, version, detail);
  diag.detail = detail;
  return PostServerError(diag, version);
}

std::string FlushInsertGroup(tDRVDBC& dbc) {
  if (dbc.insertgroup.empty()) return "{";
  std::string reply;
  bool reached = false;  // the group's request may have reached the script
  try {
    if (dbc.webclient == nullptr) throw std::runtime_error("Not connected");
    HttpClient& client = *dbc.webclient;
    const std::string body = BuildGroupFlushBody(dbc, dbc.insertgroupdatabase, dbc.insertgroup);
    reached = true;
    SendServerRequest(client, dbc.serverurl, nullptr, reply, body);
    reached = MayHaveReached(client);
    if (IsTimeoutReply(client, reply)) {
      // The script's database session expired before the rows reached it: log in again, send once more.
      reached = false;
      std::string again;
      SendServerRequest(client, dbc.serverurl, nullptr, again, BuildReconnectBody(dbc), RequestMethod::AlwaysPost);
      if (!again.empty() && again[0] == '{') {
        reached = true;
        SendServerRequest(client, dbc.serverurl, nullptr, reply, body);
        reached = MayHaveReached(client);
      } else {
        reply = std::move(again);
      }
    }
  } catch (const std::exception& e) {
    reply = e.what();
  }
  if (reached) {
    DropInsertGroup(dbc);
    // The rows change what a stored SELECT would answer.
    ClearSelectCache(dbc);
  }
  // A reply cut short or malformed may not have stored the rows: it fails like an error text.
  if (!reply.empty() && reply[0] == '{' && !IsCompleteJsonObject(reply))
    reply = "Communication link failure: the server's reply is broken (cut short or malformed); it begins: " +
            reply.substr(0, 200);
  // The statement that sent the group reports it: the text says whose failure it is.
  if (reply.empty() || reply[0] != '{') reply.insert(0, GroupFailurePrefix);
  return reply;
}

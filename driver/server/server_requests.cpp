#include "server/server_requests.h"

#include <cstdint>
#include <stdexcept>

#include "api/handles.h"
#include "server/http_client.h"
#include "server/select_cache.h"
#include "sql/sql_text.h"

namespace {

struct UnreservedTable {
  bool keep[256] = {};
  constexpr UnreservedTable() {
    for (int c = '0'; c <= '9'; ++c) keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) keep[c] = true;
    keep[static_cast<unsigned char>('-')] = true;
    keep[static_cast<unsigned char>('.')] = true;
    keep[static_cast<unsigned char>('_')] = true;
  }
};
constexpr UnreservedTable Unreserved;

void AppendEncoded(std::string& out, std::string_view value) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  out.resize(start + value.size() * 3);
  char* w = out.data() + start;
  for (unsigned char c : value) {
    if (Unreserved.keep[c]) {
      *w++ = static_cast<char>(c);
    } else {
      *w++ = '%';
      *w++ = Hex[c >> 4];
      *w++ = Hex[c & 15];
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::int32_t MaxMemBytes(const TConfig& config) {
  std::int32_t bytes = 0;
  if (__builtin_mul_overflow(config.servermemmax, std::int32_t{1024}, &bytes))
    throw std::overflow_error("Integer overflow");
  return bytes;
}

std::string LoginBody(const char* cmd, const tDRVDBC& dbc) {
  const std::int32_t maxmem = MaxMemBytes(dbc.config);
  std::string body = cmd;
  body += "&user=";
  AppendEncoded(body, dbc.loginuser);
  body += "&pwd=";
  AppendEncoded(body, dbc.userpassword);
  body += "&server=";
  AppendEncoded(body, dbc.dbserver);
  body += "&db=";
  AppendEncoded(body, dbc.database);
  body += "&maxmem=";
  body += std::to_string(maxmem);
  return body;
}

void AppendDatabase(std::string& body, const tDRVDBC& dbc) {
  if (dbc.database.empty()) return;
  body += "&db=";
  AppendEncoded(body, dbc.database);
}

}  // namespace

std::string UrlEncode(std::string_view value) {
  std::string out;
  AppendEncoded(out, value);
  return out;
}

std::string BuildConnectBody(const tDRVDBC& dbc) {
  std::string body = LoginBody("cmd=connect", dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  return body;
}

std::string BuildReconnectBody(const tDRVDBC& dbc) {
  // The new session keeps the connection's character set.
  std::string body = LoginBody("cmd=reconnect", dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  return body;
}

std::string BuildQueryBody(const tDRVSTMT& stmt) {
  const tDRVDBC& dbc = *stmt.dbc;
  std::string body = "cmd=qry";
  AppendDatabase(body, dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  body += "&qry=";
  AppendEncoded(body, stmt.senttext);
  return body;
}

std::string BuildContinuationBody(const tDRVSTMT& stmt) {
  const tDRVDBC& dbc = *stmt.dbc;
  std::string_view text = stmt.senttext;
  const std::size_t end = ContinuationSuffixPosition(text, SqlDialectOf(dbc));
  std::string body = "cmd=qry";
  AppendDatabase(body, dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  body += "&qry=";
  AppendEncoded(body, text.substr(0, end));
  AppendEncoded(body, stmt.pagingsuffix);
  AppendEncoded(body, text.substr(end));
  return body;
}

std::size_t ContinuationSuffixPosition(std::string_view text, const TSqlDialect& dialect) {
  // The suffix extends the statement itself: before trailing blanks, comments and ";", and before
  // a locking clause, which MySQL wants after LIMIT.
  return LockingClauseStart(text, StatementBodyEnd(text, dialect), dialect);
}

std::string BuildGroupFlushBody(const tDRVDBC& dbc, std::string_view encodedgroup) {
  std::string body = "cmd=qry";
  AppendDatabase(body, dbc);
  body += "&qry=";
  body += encodedgroup;
  return body;
}

void SendServerRequest(HttpClient& client, const std::string& url, tDRVSTMT* stmt, std::string& reply,
                       const std::string& body, RequestMethod method) {
  reply.clear();
  const bool cached = stmt != nullptr && stmt->dbc != nullptr && stmt->dbc->config.useselcache;
  if (cached && LookupSelectCache(*stmt, body, reply)) return;
  reply.clear();

  bool answered;
  if (method == RequestMethod::ByLength && body.size() <= MaxGetBodyLength) {
    std::string target = url;
    target += url.find('?') == std::string::npos ? '?' : '&';
    target += body;
    answered = client.Get(target);
  } else {
    answered = client.Post(url, body);
  }

  if (answered) {
    client.TakeBody(reply);
    if (cached) StoreSelectCache(*stmt, body, reply);
    return;
  }
  if (client.LastOutcome() == HttpClient::Outcome::TooLarge) {
    reply = "Reply too large from " + UrlForDisplay(url);
    return;
  }
  reply = "Error connecting to " + UrlForDisplay(url) + ". Error code: " + std::to_string(client.ResultCode());
}

std::size_t ReplySizeBound(const TConfig& config) {
  std::size_t bound = DefaultMaxReplySize;
  if (config.servermemmax > 0) {
    const std::size_t four = static_cast<std::size_t>(config.servermemmax) * 1024 * 4;
    if (four > bound) bound = four;
  }
  return bound;
}

HttpClient* NewHttpClient(const tDRVDBC& dbc) {
  auto* client = new HttpClient();
  client->SetProxy(dbc.proxyhost, dbc.proxyport, dbc.proxyuser, dbc.proxypassword);
  client->SetMaxReplySize(ReplySizeBound(dbc.config));
  return client;
}

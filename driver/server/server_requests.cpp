#include "server/server_requests.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/handles.h"
#include "core/url_display.h"
#include "server/connection_dialect.h"
#include "server/http_client.h"
#include "server/metadata_cache.h"
#include "server/select_cache.h"
#include "sqltext/sql_text.h"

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

SecretText LoginBody(const char* cmd, const tDRVDBC& dbc) {
  const std::int32_t maxmem = MaxMemBytes(dbc.config);
  SecretText body;
  // Room for every value encoded and the tail, so that the password is never left behind in a
  // buffer given up as the body grows.
  body.reserve(std::string_view(cmd).size() + 3 * (dbc.loginuser.size() + dbc.userpassword.size() +
                                                     dbc.dbserver.size() + dbc.database.size()) + 64);
  body += cmd;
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

// The sql_mode of the connect reply, which the statement's literals are written for: the script
// runs the statement under it, whatever the server's mode is by then.
void AppendSqlMode(std::string& body, const tDRVDBC& dbc) {
  std::string mode;
  if (dbc.backend != beMySQL || !GetServerVariable(dbc, "sql_mode", mode)) return;
  body += "&mode=";
  AppendEncoded(body, mode);
}

// "cmd=qry[&db=..][&utf=1][&mode=..]&qry=": what every statement request carries before its text,
// whether it runs one statement, a continuation of one or a group of INSERTs.
std::string StatementBodyHead(const tDRVDBC& dbc, std::string_view database) {
  std::string body = "cmd=qry";
  if (!database.empty()) {
    body += "&db=";
    AppendEncoded(body, database);
  }
  if (dbc.config.utf8remote) body += "&utf=1";
  AppendSqlMode(body, dbc);
  body += "&qry=";
  return body;
}

bool IsHtmlPage(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '<';
}

// The driver's text for an answer that is not the script's, or for no answer.
std::string TransportFailureText(const HttpClient& client, const std::string& url, bool statement) {
  const std::string shown = UrlForDisplay(url);
  const std::string status = std::to_string(client.ResultCode());
  const std::string phrase = client.ReasonPhrase().empty() ? "" : " (" + client.ReasonPhrase() + ")";
  // Whatever answered, a qry request that got to the server may have run.
  const std::string mayhaverun = statement ? "; the statement may have completed" : "";
  switch (client.LastOutcome()) {
    case HttpClient::Outcome::TooLarge:
      return "Reply too large from " + shown;
    case HttpClient::Outcome::BadEncoding:
      return "Reply from " + shown + " in the content encoding '" + client.RefusedEncoding() +
             "', which was not asked for" + mayhaverun;
    case HttpClient::Outcome::Answered:
      break;
    default: {
      std::string reason = client.FailureReason();
      if (client.FailedAtProxy()) reason += " at proxy " + client.ProxyForDisplay();
      std::string text = "Error connecting to " + shown + ". Error code: " + status;
      if (!reason.empty()) text += " (" + reason + ")";
      if (client.RequestSent() && !client.FailedAtProxy()) text += mayhaverun;
      return text;
    }
  }
  const long code = client.ResultCode();
  if (code == 407 && client.FailedAtProxy())
    return "Error connecting to " + shown + ". Error code: 407 (" + client.FailureReason() + " at proxy " +
           client.ProxyForDisplay() + ")";
  if (code >= 300 && code < 400)
    return "HTTP status " + status + phrase + " from " + shown +
           (client.RedirectTarget().empty() ? std::string(": it redirects without saying where")
                                            : ": it redirects to " + client.RedirectTarget()) +
           ", and redirects are not followed";
  if (code == 413) return "HTTP status " + status + phrase + " from " + shown + ": request too large for the web server";
  if (code != 200) return "HTTP status " + status + phrase + " from " + shown + " instead of the script's reply" + mayhaverun;
  return "An HTML page from " + shown + " instead of the script's reply (HTTP status 200)" + mayhaverun;
}

}  // namespace

std::string UrlEncode(std::string_view value) {
  std::string out;
  AppendEncoded(out, value);
  return out;
}

SecretText BuildConnectBody(const tDRVDBC& dbc) {
  SecretText body = LoginBody("cmd=connect", dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  return body;
}

SecretText BuildReconnectBody(const tDRVDBC& dbc) {
  // The new session keeps the connection's character set.
  SecretText body = LoginBody("cmd=reconnect", dbc);
  if (dbc.config.utf8remote) body += "&utf=1";
  return body;
}

std::string BuildQueryBody(const tDRVSTMT& stmt) {
  const tDRVDBC& dbc = *stmt.dbc;
  std::string body = StatementBodyHead(dbc, dbc.database);
  AppendEncoded(body, stmt.senttext);
  return body;
}

std::string BuildContinuationBody(const tDRVSTMT& stmt) {
  const tDRVDBC& dbc = *stmt.dbc;
  std::string_view text = stmt.senttext;
  const std::size_t end = ContinuationSuffixPosition(text, SqlDialectOf(dbc));
  std::string body = StatementBodyHead(dbc, dbc.database);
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

std::string BuildTableBody(const tDRVDBC& dbc, std::string_view database, std::string_view table) {
  std::string body = "cmd=table&db=";
  AppendEncoded(body, database);
  body += "&table=";
  AppendEncoded(body, table);
  if (dbc.config.utf8remote) body += "&utf=1";
  return body;
}

std::string BuildGroupFlushBody(const tDRVDBC& dbc, std::string_view database, std::string_view encodedgroup) {
  std::string body = StatementBodyHead(dbc, database);
  body += encodedgroup;
  return body;
}

ReplyKind SendServerRequest(HttpClient& client, const std::string& url, tDRVSTMT* stmt, std::string& reply,
                            const std::string& body, RequestMethod) {
  reply.clear();
  client.SetLastReplyKind(ReplyKind::Script);
  const bool cached = stmt != nullptr && stmt->dbc != nullptr && stmt->dbc->config.useselcache;
  if (cached && LookupSelectCache(*stmt, body, reply)) return ReplyKind::Script;
  reply.clear();

  client.SetCancelFlag(stmt != nullptr ? &stmt->cancelled : nullptr);
  const bool answered = client.Post(url, body);
  client.SetCancelFlag(nullptr);

  ReplyKind kind = ReplyKind::Transport;
  if (answered && client.ResultCode() == 200 && !IsHtmlPage(client.Body())) {
    client.TakeBody(reply);
    if (cached) StoreSelectCache(*stmt, body, reply);
    kind = ReplyKind::Script;
  } else if (client.LastOutcome() == HttpClient::Outcome::Cancelled) {
    reply = "Operation canceled";
    kind = ReplyKind::Cancelled;
  } else {
    reply = TransportFailureText(client, url, body.rfind("cmd=qry", 0) == 0);
  }
  client.SetLastReplyKind(kind);
  return kind;
}

std::size_t ReplySizeBound(const TConfig& config) {
  std::size_t bound = DefaultMaxReplySize;
  if (config.servermemmax > 0) {
    const std::size_t four = static_cast<std::size_t>(config.servermemmax) * 1024 * 4;
    if (four > bound) bound = four;
  }
  return bound;
}

std::size_t ConnectReplySizeBound(const TConfig& config) {
  const std::size_t bound = ReplySizeBound(config);
  if (config.connectmaxmem <= 0) return bound;
  return std::max(bound, static_cast<std::size_t>(config.connectmaxmem) * 1024);
}

HttpClient* NewHttpClient(const tDRVDBC& dbc) {
  auto* client = new HttpClient();
  client->SetProxy(dbc.proxyhost, dbc.proxyport, dbc.proxyuser, dbc.proxypassword);
  client->SetMaxReplySize(ReplySizeBound(dbc.config));
  return client;
}

#include "server/server_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "core/handles.h"
#include "core/url_display.h"
#include "server/connection_dialect.h"
#include "server/http_client.h"
#include "server/json_scanner.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/select_cache.h"
#include "sqltext/sql_text.h"

namespace {

// Lookup table filled at compile time, indexed by the unsigned value of a byte. The casts matter
// where char is signed: a negative index would fall outside the table.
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
  // Reserves the worst case of three bytes for each input byte and trims afterwards, so the loop
  // writes without capacity checks. For "a b" it reserves 9 bytes and keeps the 5 of "a%20b".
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
  // The script is sent bytes while the setting is in KB: 1024 becomes 1048576. From 2097152 KB on,
  // the product no longer fits and the login body is not built.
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
  AppendRequestId(body, dbc);
  if (!database.empty()) {
    body += "&db=";
    AppendEncoded(body, database);
  }
  if (dbc.config.utf8remote) body += "&utf=1";
  AppendSqlMode(body, dbc);
  body += "&qry=";
  return body;
}

// Looks at the first character that is not blank. A JSON reply starts with "{" and a script's
// plain text passes too; just a leading "<" marks a page.
bool IsHtmlPage(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '<';
}

// The driver's text for an answer that is not the script's, or for no answer.
std::string TransportFailureText(const HttpClient& client, const std::string& url, bool statement) {
  const std::string shown = UrlForDisplay(url);
  const long code = client.ResultCode();
  const std::string status = std::to_string(code);
  const std::string phrase = client.ReasonPhrase().empty() ? "" : " (" + client.ReasonPhrase() + ")";
  // Whatever answered, a qry request that got to the server may have run; one refused for want of
  // a login (of the web server or of the proxy) never reached the script.
  const bool refused = client.StatusRead() && (code == 401 || code == 407);
  const std::string mayhaverun = statement && !refused ? "; the statement may have completed" : "";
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
      if (client.FailedAtProxy() && !client.ProxyRefused()) reason += " at proxy " + client.ProxyForDisplay();
      // The status only where an answer (the proxy's included) gave one.
      std::string text = "Error connecting to " + shown;
      if (client.StatusRead() || code != 500) text += ". Error code: " + status;
      if (!reason.empty()) text += " (" + reason + ")";
      if (client.RequestSent() && !client.FailedAtProxy()) text += mayhaverun;
      return text;
    }
  }
  if (code == 407 && client.FailedAtProxy())
    return "Error connecting to " + shown + ". Error code: 407 (" + client.FailureReason() + " at proxy " +
           client.ProxyForDisplay() + ")";
  if (code >= 300 && code < 400)
    return "HTTP status " + status + phrase + " from " + shown +
           (client.RedirectTarget().empty() ? std::string(": it redirects without saying where")
                                            : ": it redirects to " + client.RedirectTarget()) +
           ", and redirects are not followed" + mayhaverun;
  if (code == 413) return "HTTP status " + status + phrase + " from " + shown + ": request too large for the web server";
  if (code != 200 || !IsHtmlPage(client.Body()))
    return "HTTP status " + status + phrase + " from " + shown + " instead of the script's reply" + mayhaverun;
  return "An HTML page from " + shown + " instead of the script's reply (HTTP status 200)" + mayhaverun;
}

// The script's answer to a request id it has seen before: the first sending reached it.
constexpr std::string_view AlreadyReceivedMarker = "already received";

// Bounds of waiting for the script to stop a cancelled statement, and of the cancel request.
constexpr std::chrono::seconds CancelGrace{10};
constexpr std::chrono::seconds CancelRequestTimeout{10};

// The request id of a qry body ("cmd=qry&rid=N..."); empty when it has none.
std::string_view RequestIdOf(std::string_view body) {
  constexpr std::string_view head = "cmd=qry&rid=";
  if (!body.starts_with(head)) return {};
  body.remove_prefix(head.size());
  return body.substr(0, body.find('&'));
}

bool IsLoginBody(std::string_view body) {
  return body.starts_with("cmd=connect&") || body.starts_with("cmd=reconnect&");
}

// The statement's cancel reaches the request in flight while this lives.
class CancelTargetScope {
 public:
  CancelTargetScope(tDRVSTMT* stmt, const HttpClient& client, const std::string& url, std::string_view rid)
      : state_(stmt != nullptr && !rid.empty() ? stmt->cancelstate.get() : nullptr) {
    if (state_ == nullptr) return;
    TCancelTarget target{url, client.ProxyHost(), client.ProxyPort(), client.ProxyUser(), client.ProxyPassword(),
                         client.Cookies(), std::string(rid)};
    std::lock_guard<std::mutex> guard(state_->lock);
    // A cancel sees the target, or the request sees the cancel and is not sent.
    if (state_->raised) {
      state_ = nullptr;
      raised_ = true;
      return;
    }
    state_->target = std::move(target);
  }
  // The statement was cancelled before its request went out.
  bool CancelledBefore() const { return raised_; }
  ~CancelTargetScope() {
    if (state_ == nullptr) return;
    TCancelTarget gone;
    std::lock_guard<std::mutex> guard(state_->lock);
    std::swap(gone, state_->target);
  }
  CancelTargetScope(const CancelTargetScope&) = delete;
  CancelTargetScope& operator=(const CancelTargetScope&) = delete;

 private:
  TStatementCancel* state_;
  bool raised_ = false;
};

}  // namespace

void AppendRequestId(std::string& body, const tDRVDBC& dbc) {
  if (dbc.webclient == nullptr || !dbc.webclient->ExpectsMarks()) return;
  body += "&rid=";
  body += std::to_string(dbc.webclient->NextRequestId());
}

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
  const bool statement = body.rfind("cmd=qry", 0) == 0;
  const std::string_view rid = RequestIdOf(body);
  const bool cached = stmt != nullptr && stmt->dbc != nullptr && stmt->dbc->config.useselcache;
  // The cache knows a statement by its request without the request id, which is new each time.
  std::string cachekey;
  if (cached) cachekey = rid.empty() ? body : body.substr(0, 7) + body.substr(12 + rid.size());
  if (cached && LookupSelectCache(*stmt, cachekey, reply)) return ReplyKind::Script;
  reply.clear();
  // A statement goes once: only a script that knows its request id (and answers a repeat with
  // "already received") may be sent it again on a fresh connection.
  client.SetResendAllowed(!statement || !rid.empty());
  bool cancelraised = false;
  bool answered = false;
  {
    // A script that knows the request id can be told to stop it: the answer is then awaited.
    const CancelTargetScope target(stmt, client, url, rid);
    if (target.CancelledBefore()) {
      client.SetResendAllowed(true);
      reply = "Operation canceled";
      client.SetLastReplyKind(ReplyKind::Cancelled);
      return ReplyKind::Cancelled;
    }
    client.SetCancelGrace(stmt != nullptr && !rid.empty() ? CancelGrace : std::chrono::seconds(0));
    client.SetCancelFlag(stmt != nullptr ? &stmt->cancelled : nullptr);
    answered = client.Post(url, body);
    cancelraised = client.CancelRaised();
    client.SetCancelFlag(nullptr);
    client.SetCancelGrace(std::chrono::seconds(0));
  }
  client.SetResendAllowed(true);

  ReplyKind kind = ReplyKind::Transport;
  // Once the script's login reply carried its mark, every reply of the script does.
  const bool script = answered && client.ResultCode() == 200 && !IsHtmlPage(client.Body()) &&
                      (client.ReplyMarked() || !client.ExpectsMarks());
  if (script) {
    if (IsLoginBody(body)) client.SetExpectsMarks(client.ReplyMarked());
    client.TakeBody(reply);
    if (reply == AlreadyReceivedMarker && !rid.empty()) {
      reply = "The connection to " + UrlForDisplay(url) +
              " closed after the script had received the request, which was not run again; the statement may "
              "have completed";
    } else if (statement && client.Resent() && TrimSqlText(reply) == TimeoutMarker) {
      // The login expired while the first sending may have run: logging in again and sending once
      // more could run the statement twice.
      reply = "The connection to " + UrlForDisplay(url) +
              " closed after the request went out, and the script's login had expired when it came again; the "
              "statement may have completed";
    } else if (cancelraised && statement && (reply.empty() || reply[0] != '{')) {
      // The script's error for a statement it was told to stop: the statement did not complete.
      reply = "Operation canceled: the server stopped the statement (" + reply + ")";
      kind = ReplyKind::Cancelled;
    } else if (cancelraised && statement && !client.BodyWatched() && !IsCompleteJsonObject(reply)) {
      // A result cut off where the stop reached it (a watched body, changed as it was decoded, is
      // judged by its decoder).
      reply = StoppedResultText(*stmt);
      kind = ReplyKind::Cancelled;
    } else {
      if (cached) StoreSelectCache(*stmt, cachekey, reply);
      kind = ReplyKind::Script;
    }
  } else if (client.LastOutcome() == HttpClient::Outcome::Cancelled) {
    reply = "Operation canceled";
    if (statement && client.RequestSent()) reply += "; the statement may have completed";
    kind = ReplyKind::Cancelled;
  } else {
    reply = TransportFailureText(client, url, statement);
  }
  client.SetLastReplyKind(kind);
  return kind;
}

std::string StoppedResultText(const tDRVSTMT& stmt) {
  std::string text = "Operation canceled: the server stopped the statement";
  if (!IsStatementKind(stmt.senttext, skSelect)) text += "; the statement may have completed";
  return text;
}

void SendCancelRequest(TStatementCancel& state) {
  TCancelTarget target;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.raised = true;
    target = state.target;
  }
  if (target.requestid.empty()) return;
  // The statement's own client is busy with it: the cancel goes on a client of its own, in the
  // same login (its cookies) and through the same proxy.
  HttpClient client;
  client.SetProxy(target.proxyhost, target.proxyport, target.proxyuser, target.proxypassword);
  client.SetCookies(std::move(target.cookies));
  client.SetTimeout(CancelRequestTimeout);
  client.SetMaxReplySize(std::size_t{64} << 10);
  client.Post(target.url, "cmd=cancel&rid=" + target.requestid);
}

std::size_t ReplySizeBound(const TConfig& config) {
  std::size_t bound = DefaultMaxReplySize;
  if (config.servermemmax > 0) {
    // The cast comes first so that the product is computed in std::size_t, not in 32 bits. With
    // the 64 MiB default, the setting raises the bound only above 16384 KB.
    const std::size_t four = static_cast<std::size_t>(config.servermemmax) * 1024 * 4;
    if (four > bound) bound = four;
  }
  return bound;
}

std::size_t ResultReplySizeBound(const TConfig& config) {
  constexpr std::size_t LargestResultReply = std::size_t{6} * 0xFFFFFFFFu;
  return std::max(ReplySizeBound(config), LargestResultReply);
}

std::size_t ConnectReplySizeBound(const TConfig& config) {
  const std::size_t bound = ReplySizeBound(config);
  // An unset or negative limit falls back to the ordinary bound; a positive one can raise it but
  // not lower it.
  if (config.connectmaxmem <= 0) return bound;
  return std::max(bound, static_cast<std::size_t>(config.connectmaxmem) * 1024);
}

HttpClient* NewHttpClient(const tDRVDBC& dbc) {
  auto* client = new HttpClient();
  client->SetProxy(dbc.proxyhost, dbc.proxyport, dbc.proxyuser, dbc.proxypassword);
  // This is the bound for ordinary replies; the larger one for connect replies is not applied
  // here.
  client->SetMaxReplySize(ReplySizeBound(dbc.config));
  return client;
}

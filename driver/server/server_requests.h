// Request bodies of the server protocol and sending one request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct tDRVDBC;
struct tDRVSTMT;
struct TConfig;
struct TStatementCancel;
#include "platform/secret_text.h"
#include "server/http_client.h"
struct TSqlDialect;

// Form encoding of one parameter value: - . 0-9 A-Z _ a-z stay, every other
// byte becomes %XX (upper-case hex; a blank is %20).
std::string UrlEncode(std::string_view value);

// "cmd=connect&user=..&pwd=..&server=..&db=..&maxmem=..[&utf=1]".
// Throws std::overflow_error("Integer overflow") when SERVERMEMMAX KB do not
// fit a signed 32-bit byte count. The body holds the password: it is wiped when it goes.
SecretText BuildConnectBody(const tDRVDBC& dbc);
// "cmd=reconnect&user=..&pwd=..&server=..&db=..&maxmem=..[&utf=1]". Throws and is wiped as above.
SecretText BuildReconnectBody(const tDRVDBC& dbc);
// "cmd=qry[&db=..][&utf=1][&mode=..]&qry=" + the statement's sent text.
std::string BuildQueryBody(const tDRVSTMT& stmt);
// The qry body with the encoded paging suffix put into the statement where it takes effect.
std::string BuildContinuationBody(const tDRVSTMT& stmt);
// Where the paging suffix goes in a statement text (0-based): after the statement proper, before
// trailing comments, a final ";" and a locking clause (FOR UPDATE, LOCK IN SHARE MODE).
std::size_t ContinuationSuffixPosition(std::string_view text, const TSqlDialect& dialect);
// "cmd=table&db=..&table=..[&utf=1]": the catalog entry of one table, as the connect reply has it.
std::string BuildTableBody(const tDRVDBC& dbc, std::string_view database, std::string_view table);
// The qry body of a pending insert group (already encoded) for the database it was made for: the
// same fields as a single statement's.
std::string BuildGroupFlushBody(const tDRVDBC& dbc, std::string_view database, std::string_view encodedgroup);

// Every request goes as a form POST, so that no statement text, value or
// password lands in a URL (and in the access logs of web servers and proxies).
// Callers may still say which they mean; both are sent the same way.
enum class RequestMethod {
  ByLength,
  AlwaysPost,
};

// Sends one request and always yields a reply text; returns what the text is
// (also kept as the client's LastReplyKind). With a statement whose connection
// uses the select cache, the cache may answer instead, and is offered every
// reply of the script. With a statement, its cancel flag ends the request in
// flight (with a request id, only after the script had time to answer the stop
// that SendCancelRequest asked for). Only a 200 answer that is no HTML page is
// the script's reply, and once the client's login reply carried the script's
// mark, only one that carries it too. The driver's own texts stand for the others:
//   no answer:  "Error connecting to <url> (<the transport's reason, naming the
//               proxy when it refused>)", with ". Error code: <status>" after the
//               URL where an answer (the proxy's included) gave a status
//   a redirect: "HTTP status 302 (Found) from <url>: it redirects to <target>,
//               and redirects are not followed"
//   413:        "HTTP status 413 (...) from <url>: request too large for the web server"
//   others:     "HTTP status 504 (...) from <url> instead of the script's reply",
//               or "An HTML page from <url> instead of the script's reply (HTTP status 200)"
//   a body beyond the client's bound: "Reply too large from <url>"
//   a repeat the script had received: "The connection to <url> closed after the
//               script had received the request, which was not run again"
// A qry request that may have reached the script adds "; the statement may have
// completed" (never after a 401 or 407, which no script gives). A statement is
// sent again on a fresh connection (libcurl's resend after a kept-alive connection
// closed) only with a request id. A user and password written into a URL never
// appear in these texts.
ReplyKind SendServerRequest(HttpClient& client, const std::string& url, tDRVSTMT* stmt, std::string& reply,
                            const std::string& body, RequestMethod method = RequestMethod::ByLength);

// The text for a statement whose result the script's stop cut short: one that is no SELECT may
// have completed (a procedure's statements before its result did).
std::string StoppedResultText(const tDRVSTMT& stmt);

// Raises the statement's cancel flag and, when its request in flight went to a script that knows
// its request id, asks the script (on a client of its own, in the same login) to stop it.
void SendCancelRequest(TStatementCancel& state);

// "&rid=N" with a new request id of the connection's client, when its script marks its replies
// (and so knows request ids); nothing otherwise.
void AppendRequestId(std::string& body, const tDRVDBC& dbc);

// Largest reply accepted: 64 MiB, or four times SERVERMEMMAX when that is more.
std::size_t ReplySizeBound(const TConfig& config);
// Largest reply to a statement accepted, whatever SERVERMEMMAX says: the JSON of the largest
// result the driver holds (4 GiB of values) with every byte written as a six-byte escape, or the
// bound above when that is more.
std::size_t ResultReplySizeBound(const TConfig& config);
// Largest connect reply accepted: CONNECTMAXMEM KB, or the bound above when that is more.
std::size_t ConnectReplySizeBound(const TConfig& config);

// A new client for the connection: its proxy settings and reply bound. The
// caller owns it (the connection's webclient).
HttpClient* NewHttpClient(const tDRVDBC& dbc);

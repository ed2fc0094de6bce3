// Request bodies of the server protocol and sending one request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct tDRVDBC;
struct tDRVSTMT;
struct TConfig;
struct TSqlDialect;
class HttpClient;

// Bodies up to this many bytes go as GET, longer ones as POST.
constexpr std::size_t MaxGetBodyLength = 1000;

// Form encoding of one parameter value: - . 0-9 A-Z _ a-z stay, every other
// byte becomes %XX (upper-case hex; a blank is %20).
std::string UrlEncode(std::string_view value);

// "cmd=connect&user=..&pwd=..&server=..&db=..&maxmem=..[&utf=1]".
// Throws std::overflow_error("Integer overflow") when SERVERMEMMAX KB do not
// fit a signed 32-bit byte count.
std::string BuildConnectBody(const tDRVDBC& dbc);
// "cmd=reconnect&user=..&pwd=..&server=..&db=..&maxmem=..[&utf=1]". Throws as above.
std::string BuildReconnectBody(const tDRVDBC& dbc);
// "cmd=qry[&db=..][&utf=1]&qry=" + the statement's sent text.
std::string BuildQueryBody(const tDRVSTMT& stmt);
// The qry body with the encoded paging suffix put into the statement where it takes effect.
std::string BuildContinuationBody(const tDRVSTMT& stmt);
// Where the paging suffix goes in a statement text (0-based): after the statement proper, before
// trailing comments, a final ";" and a locking clause (FOR UPDATE, LOCK IN SHARE MODE).
std::size_t ContinuationSuffixPosition(std::string_view text, const TSqlDialect& dialect);
// "cmd=qry[&db=..]&qry=" + a pending insert group that is already encoded.
std::string BuildGroupFlushBody(const tDRVDBC& dbc, std::string_view encodedgroup);

enum class RequestMethod {
  ByLength,    // GET up to MaxGetBodyLength bytes, POST beyond
  AlwaysPost,  // bodies that carry the password
};

// Sends one request and always yields a reply text. With a statement whose
// connection uses the select cache, the cache may answer instead, and is
// offered every reply that arrives. When nothing answered, the reply is
// "Error connecting to <url>. Error code: <status, 500 without a status line>";
// a body beyond the client's bound gives "Reply too large from <url>". A user
// and password written into the URL never appear in these texts.
void SendServerRequest(HttpClient& client, const std::string& url, tDRVSTMT* stmt, std::string& reply,
                       const std::string& body, RequestMethod method = RequestMethod::ByLength);

// Largest reply accepted: 64 MiB, or four times SERVERMEMMAX when that is more.
std::size_t ReplySizeBound(const TConfig& config);

// A new client for the connection: its proxy settings and reply bound. The
// caller owns it (the connection's webclient).
HttpClient* NewHttpClient(const tDRVDBC& dbc);

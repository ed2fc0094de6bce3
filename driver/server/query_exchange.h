// The query exchange: send a statement's text and decode the reply into its result.
#pragma once

#include <sql.h>

#include <cstddef>
#include <string>
#include <string_view>

class HttpClient;

struct tDRVSTMT;

// Sends senttext and decodes the reply into the statement's result and affected rows. 0 when a
// reply was decoded; -1 when the reply was the script's text and no JSON object (its first 4000
// characters are the detail, nothing posted); else the return code of the diagnostic it posted
// (08S01 for a transport failure or an answer not the script's, HY008, HY001, 42000).
// The caller holds the connection's mutex.
SQLRETURN RunServerQuery(tDRVSTMT& stmt);

// Decodes a reply that begins with "{" into the statement's result (the reply becomes its buffer).
SQLRETURN DecodeQueryReply(tDRVSTMT& stmt, std::string&& reply);

constexpr const char* GroupedInsertReply = "{\"AFFECTED\":1}";
constexpr std::size_t MaxReplyDetailLength = 4000;
constexpr const char* TimeoutMarker = "timeout";
// The script's login state is gone and nothing ran: the script's own reply (not a web server's
// page, not the driver's text) is the marker itself, blanks around it aside. Any other reply,
// whatever words it holds, means the statement may have run.
bool IsTimeoutReply(const HttpClient& client, std::string_view reply);
// Continuation requests one statement may send.
constexpr std::size_t MaxContinuations = 10000;

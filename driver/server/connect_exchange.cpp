#include "server/connect_exchange.h"

#include <memory>
#include <string>

#include "api/handles.h"
#include "server/http_client.h"
#include "server/http_client_lifetime.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/server_requests.h"
#include "sql/identifier_case.h"

namespace {
// How much of a broken connect reply its diagnostic shows.
constexpr std::size_t BrokenConnectReplyHead = 200;
}  // namespace

bool ConnectToServer(tDRVDBC& dbc) {
  std::string body = BuildConnectBody(dbc);
  std::unique_ptr<HttpClient> client(NewHttpClient(dbc));
  std::string reply;
  client->SetMaxReplySize(ConnectReplySizeBound(dbc.config));
  SendServerRequest(*client, dbc.serverurl, nullptr, reply, body, RequestMethod::AlwaysPost);
  client->SetMaxReplySize(ReplySizeBound(dbc.config));
  if (reply.empty() || reply[0] != '{') {
    dbc.diag.detail = reply.substr(0, MaxReplyDetailLength);
    return false;
  }
  auto cache = std::make_unique<tserver>();
  TConnectReplyInfo info;
  info.backend = dbc.backend;
  // A reply cut short or malformed connects nobody and replaces nothing.
  const std::string head = reply.substr(0, BrokenConnectReplyHead);
  if (!DecodeConnectReply(reply, dbc.config.utf8remote, *cache, info)) {
    dbc.diag.detail = "Communication link failure: the server's connect reply is broken (cut short or malformed); "
                      "it begins: " + head;
    return false;
  }

  FreeMetadataCache(dbc);
  FreeHttpClient(dbc.webclient);
  dbc.serverinfo = cache.release();
  dbc.webclient = client.release();
  dbc.backend = info.backend;
  dbc.readonly = info.readonly;
  dbc.servercharset = info.servercharset;
  SetIdentifierCase(dbc);
  return true;
}

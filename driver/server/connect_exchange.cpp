#include "server/connect_exchange.h"

#include <memory>
#include <string>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "server/http_client.h"
#include "server/http_client_lifetime.h"
#include "server/identifier_case.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/server_requests.h"
#include "sqltext/sql_text.h"

namespace {
// How much of a broken connect reply its diagnostic shows.
constexpr std::size_t BrokenConnectReplyHead = 200;
}  // namespace

bool ConnectToServer(tDRVDBC& dbc) {
  if (dbc.serverurl.empty()) {
    dbc.diag.detail = "No server URL given";
    return false;
  }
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

bool FindTableReloadingOnce(tDRVDBC& dbc, std::string_view database, std::string_view table) {
  const std::string_view db = database.empty() ? std::string_view(dbc.database) : database;
  if (CacheHoldsTable(dbc.serverinfo, db, table)) return true;
  if (!dbc.serverinfo) return false;
  std::string key = UpperAscii(db);
  key += '.';
  key += UpperAscii(table);
  if (dbc.serverinfo->unfoundtables.count(key) != 0) return false;
  const std::string keep = dbc.diag.detail;
  const bool reloaded = ConnectToServer(dbc);
  dbc.diag.detail = keep;
  if (reloaded && CacheHoldsTable(dbc.serverinfo, db, table)) return true;
  if (dbc.serverinfo) dbc.serverinfo->unfoundtables.insert(std::move(key));
  return false;
}

void FindCatalogTableReloadingOnce(tDRVDBC& dbc, const std::optional<std::string>& catalog,
                                   const std::optional<std::string>& schema,
                                   const std::optional<std::string>& table) {
  if (!table || table->empty() || table->find('%') != std::string::npos) return;
  std::string database;
  const std::optional<std::string>& qualifier = dbc.backend == beMySQL ? catalog : schema;
  if (qualifier && !qualifier->empty() && qualifier->find('%') == std::string::npos) {
    StripIdentifierQuotes(*qualifier, database);
  } else if (dbc.backend == beOracle && dbc.database.empty()) {
    database = dbc.loginuser;
  }
  std::string name;
  StripIdentifierQuotes(*table, name);
  std::lock_guard<std::recursive_timed_mutex> lock(dbc.mutex);
  FindTableReloadingOnce(dbc, database, name);
}

namespace {

bool CacheHoldsDatabase(const tserver* cache, std::string_view database) {
  for (const tOdatabase* db = cache ? cache->databases : nullptr; db; db = db->next)
    if (EqualsIgnoreCase(db->name, database)) return true;
  return false;
}

}  // namespace

bool FindDatabaseReloadingOnce(tDRVDBC& dbc, std::string_view database) {
  std::lock_guard<std::recursive_timed_mutex> lock(dbc.mutex);
  if (CacheHoldsDatabase(dbc.serverinfo, database)) return true;
  const std::string keep = dbc.diag.detail;
  const bool reloaded = ConnectToServer(dbc);
  dbc.diag.detail = keep;
  return reloaded && CacheHoldsDatabase(dbc.serverinfo, database);
}

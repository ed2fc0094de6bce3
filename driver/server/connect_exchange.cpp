#include "server/connect_exchange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "server/http_client.h"
#include "server/http_client_lifetime.h"
#include "server/identifier_case.h"
#include "server/connection_dialect.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/server_requests.h"
#include "sqltext/definition_targets.h"
#include "sqltext/sql_text.h"

namespace {
// How much of a broken connect reply its diagnostic shows.
constexpr std::size_t BrokenConnectReplyHead = 200;
// Room a large connect reply is received in without being joined (a catalog of about 20,000
// tables of 20 columns); a larger one goes on in blocks.
constexpr std::size_t ConnectReplyRoom = std::size_t{128} << 20;

// Hands the connect reply's bytes to the decoding of its catalog as they arrive.
class ArrivingReplyWatcher : public BodyWatcher {
 public:
  explicit ArrivingReplyWatcher(TArrivingConnectReply& reply) : reply_(reply) {}
  void Grown(char* data, std::size_t size) override { reply_.Arrived(data, size); }
  void Moving() override { reply_.Settle(); }

 private:
  TArrivingConnectReply& reply_;
};
}  // namespace

bool ConnectToServer(tDRVDBC& dbc) { return ConnectToServer(dbc, dbc.diag.detail); }

bool ConnectToServer(tDRVDBC& dbc, std::string& detail) {
  if (dbc.serverurl.empty()) {
    detail = "No server URL given";
    return false;
  }
  // Holds the password: wiped when the exchange is over.
  const SecretText body = BuildConnectBody(dbc);
  std::unique_ptr<HttpClient> client(NewHttpClient(dbc));
  std::string reply;
  // Its threads read the reply's bytes in place: it goes before the reply and the client do.
  TArrivingConnectReply arriving(dbc.config.utf8remote, dbc.backend, DefaultCatalogDecodePlan());
  ArrivingReplyWatcher watcher(arriving);
  client->SetMaxReplySize(ConnectReplySizeBound(dbc.config));
  client->SetBodyRoom(std::min(ConnectReplySizeBound(dbc.config), ConnectReplyRoom));
  client->SetBodyWatcher(&watcher);
  const ReplyKind kind = SendServerRequest(*client, dbc.serverurl, nullptr, reply, body, RequestMethod::AlwaysPost);
  client->SetBodyWatcher(nullptr);
  client->SetBodyRoom(0);
  client->SetMaxReplySize(ReplySizeBound(dbc.config));
  if (kind != ReplyKind::Script || reply.empty() || reply[0] != '{') {
    detail = reply.substr(0, MaxReplyDetailLength);
    return false;
  }
  auto cache = std::make_unique<tserver>();
  TConnectReplyInfo info;
  info.backend = dbc.backend;
  // A reply cut short or malformed connects nobody and replaces nothing.
  const std::string head = reply.substr(0, BrokenConnectReplyHead);
  if (!DecodeConnectReply(reply, dbc.config.utf8remote, *cache, info, arriving)) {
    detail = "Communication link failure: the server's connect reply is broken (cut short or malformed); "
                      "it begins: " + head;
    return false;
  }

  if (dbc.serverinfo) {
    // The same script: what it lacks stays known.
    cache->notablecommand = dbc.serverinfo->notablecommand;
    cache->notablelist = dbc.serverinfo->notablelist;
  }
  FreeMetadataCache(dbc);
  FreeHttpClient(dbc.webclient);
  dbc.serverinfo = cache.release();
  dbc.webclient = client.release();
  dbc.webclient->ReleaseLater(std::move(reply));
  // Conversions of a statement's values read these without the connection's mutex: a reload
  // writes them only when the server's answer changed.
  if (dbc.backend != info.backend) dbc.backend = info.backend;
  if (dbc.readonly != info.readonly) dbc.readonly = info.readonly;
  if (dbc.servercharset != info.servercharset) dbc.servercharset = info.servercharset;
  SetIdentifierCase(dbc);
  return true;
}

namespace {

enum class TRefresh : std::uint8_t { Current, OlderScript, Failed };

// What an older script answers to a command it lacks.
bool IsUnknownCommand(std::string_view reply) { return reply == "Unknown command"; }

// The server's error for a database that does not exist (or that the login may not see).
bool IsUnknownDatabase(std::string_view reply) {
  return reply.find("Error 1049 (") != std::string_view::npos || reply.find("Error 1044 (") != std::string_view::npos;
}

// Sends a catalog request; a login that expired is logged in again and the request sent once more.
ReplyKind SendCatalogRequest(tDRVDBC& dbc, const std::string& body, std::string& reply) {
  HttpClient& client = *dbc.webclient;
  ReplyKind kind = SendServerRequest(client, dbc.serverurl, nullptr, reply, body, RequestMethod::AlwaysPost);
  if (kind != ReplyKind::Script || !IsTimeoutReply(client, reply)) return kind;
  std::string again;
  kind = SendServerRequest(client, dbc.serverurl, nullptr, again, BuildReconnectBody(dbc), RequestMethod::AlwaysPost);
  if (kind != ReplyKind::Script || again.empty() || again[0] != '{') {
    reply = std::move(again);
    return kind;
  }
  return SendServerRequest(client, dbc.serverurl, nullptr, reply, body, RequestMethod::AlwaysPost);
}

// Sends a catalog command: Failed where no answer of the script's came, OlderScript for a script
// without the command (remembered in `lacks`), nothing where the script answered it.
std::optional<TRefresh> AskCatalogCommand(tDRVDBC& dbc, const std::string& body, std::string& reply, bool& lacks,
                                          std::string& detail, bool& transport) {
  if (SendCatalogRequest(dbc, body, reply) != ReplyKind::Script) {
    detail = reply.substr(0, MaxReplyDetailLength);
    transport = true;
    return TRefresh::Failed;
  }
  if (IsUnknownCommand(reply)) {
    lacks = true;
    return TRefresh::OlderScript;
  }
  return std::nullopt;
}

// The cache holds the table with its columns (not from a table list only).
bool CacheHoldsWholeTable(const tserver* cache, std::string_view database, std::string_view table) {
  for (const tOtable* t : FindTablesByName(cache, table))
    if (!t->partial && t->database && EqualsIgnoreCase(t->database->name, database)) return true;
  return false;
}

// Asks the script for the tables of that name in that database and puts them in the cache in
// place of the cached ones: none when the server has none (or no such database).
TRefresh RefreshNamedTable(tDRVDBC& dbc, std::string_view database, std::string_view table, std::string& detail,
                           bool& transport) {
  tserver& cache = *dbc.serverinfo;
  if (cache.notablecommand) return TRefresh::OlderScript;
  std::string reply;
  if (std::optional<TRefresh> early = AskCatalogCommand(dbc, BuildTableBody(dbc, database, table), reply,
                                                        cache.notablecommand, detail, transport))
    return *early;
  tserver fresh;
  if (!DecodeTableReply(reply, dbc.config.utf8remote, fresh)) {
    if (!IsUnknownDatabase(reply)) {
      detail = reply.substr(0, MaxReplyDetailLength);
      return TRefresh::Failed;
    }
    // No such database: no table of it stays.
    tserver none;
    if (FindCachedDatabase(cache, database)) PutCachedDatabases(cache, none, database);
    return TRefresh::Current;
  }
  tOdatabase* db = FindCachedDatabase(cache, database);
  if (!db) {
    if (!fresh.databases->tables) return TRefresh::Current;
    db = &AddCachedDatabase(cache, fresh.databases->name);
  }
  fresh.databases->name = db->name;
  if (PatchCachedTable(cache, *db, table, fresh)) return TRefresh::Current;
  // Names whose order the cache cannot keep: the whole catalog, now.
  if (ConnectToServer(dbc, detail)) return TRefresh::Current;
  transport = dbc.webclient == nullptr || dbc.webclient->LastReplyKind() != ReplyKind::Script;
  return TRefresh::Failed;
}

// Asks the script for the current table list of every database (`only` empty) or of those of
// that name, brief (names, kinds, comments) or with columns and indexes, and puts it in the cache.
TRefresh RefreshTableList(tDRVDBC& dbc, std::string_view only, bool brief, std::string& detail, bool& transport) {
  tserver& cache = *dbc.serverinfo;
  if (cache.notablelist) return TRefresh::OlderScript;
  std::string body = "cmd=tablelist";
  if (!only.empty()) body += "&db=" + UrlEncode(only);
  if (!brief) body += "&full=1";
  if (dbc.config.utf8remote) body += "&utf=1";
  std::string reply;
  if (std::optional<TRefresh> early = AskCatalogCommand(dbc, body, reply, cache.notablelist, detail, transport))
    return *early;
  tserver fresh;
  if (!DecodeTableListReply(reply, dbc.config.utf8remote, brief, fresh)) {
    detail = reply.substr(0, MaxReplyDetailLength);
    return TRefresh::Failed;
  }
  PutCachedDatabases(cache, fresh, only);
  return TRefresh::Current;
}

}  // namespace

bool FindTableReloadingOnce(tDRVDBC& dbc, std::string_view database, std::string_view table) {
  const std::string_view db = database.empty() ? std::string_view(dbc.database) : database;
  if (CacheHoldsWholeTable(dbc.serverinfo, db, table)) return true;
  if (!dbc.serverinfo) return false;
  std::string key = UpperAscii(db);
  key += '.';
  key += UpperAscii(table);
  if (dbc.serverinfo->unfoundtables.count(key) != 0) return false;
  std::string detail;
  bool transport = false;
  // A script with the table command is asked for that table alone.
  const TRefresh refreshed = dbc.backend == beMySQL && dbc.webclient && !db.empty()
                                 ? RefreshNamedTable(dbc, db, table, detail, transport)
                                 : TRefresh::OlderScript;
  const bool reloaded = refreshed == TRefresh::Current || (refreshed == TRefresh::OlderScript && ConnectToServer(dbc, detail));
  if (reloaded && CacheHoldsWholeTable(dbc.serverinfo, db, table)) return true;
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

// Database names compare as the server compares them (lower_case_table_names).
bool CacheHoldsDatabase(const tDRVDBC& dbc, std::string_view database) {
  const bool sensitive = dbc.identifiercase == SQL_IC_SENSITIVE;
  for (const tOdatabase* db = dbc.serverinfo ? dbc.serverinfo->databases : nullptr; db; db = db->next)
    if (sensitive ? db->name == database : EqualsIgnoreCase(db->name, database)) return true;
  return false;
}

}  // namespace

bool FindDatabaseReloadingOnce(tDRVDBC& dbc, std::string_view database) {
  std::lock_guard<std::recursive_timed_mutex> lock(dbc.mutex);
  if (CacheHoldsDatabase(dbc, database)) return true;
  std::string detail;
  const bool reloaded = ConnectToServer(dbc, detail);
  return reloaded && CacheHoldsDatabase(dbc, database);
}

namespace {

// Beyond this many tables to ask for one by one, the whole catalog loads faster.
constexpr std::size_t MaxTableRequests = 16;

// The server's own databases: user statements that change them get the whole reload, and their
// views follow no user table.
bool IsSystemDatabase(std::string_view name) {
  for (std::string_view system : {"information_schema", "mysql", "performance_schema", "sys"})
    if (EqualsIgnoreCase(name, system)) return true;
  return false;
}

// The one cached database of that name (ASCII case ignored); nullptr when there is none or more.
tOdatabase* OnlyCachedDatabase(tserver& cache, std::string_view name) {
  tOdatabase* found = nullptr;
  for (tOdatabase* db = cache.databases; db; db = db->next) {
    if (!EqualsIgnoreCase(db->name, name)) continue;
    if (found) return nullptr;
    found = db;
  }
  return found;
}

using TableRequest = std::pair<tOdatabase*, std::string>;

void AddRequest(std::vector<TableRequest>& requests, tOdatabase* db, std::string_view table) {
  for (const TableRequest& r : requests)
    if (r.first == db && EqualsIgnoreCase(r.second, table)) return;
  requests.emplace_back(db, std::string(table));
}

// The tables to ask for, or false when the statement needs the whole reload.
bool CollectTableRequests(tDRVDBC& dbc, std::string_view text, std::vector<TableRequest>& requests) {
  if (dbc.backend != beMySQL || !dbc.serverinfo || !dbc.webclient) return false;
  const std::optional<TDefinitionTargets> targets = ReadDefinitionTargets(text, SqlDialectOf(dbc));
  if (!targets) return false;
  for (const TDefinitionTarget& target : targets->tables) {
    const std::string_view name = target.database.empty() ? std::string_view(dbc.database) : target.database;
    if (name.empty() || IsSystemDatabase(name)) return false;
    tOdatabase* db = OnlyCachedDatabase(*dbc.serverinfo, name);
    if (!db) return false;
    AddRequest(requests, db, target.table);
  }
  if (targets->views) {
    for (tOdatabase* db = dbc.serverinfo->databases; db; db = db->next) {
      if (IsSystemDatabase(db->name)) continue;
      for (const tOtable* t = db->tables; t; t = t->next)
        if (EqualsIgnoreCase(t->type, "VIEW")) AddRequest(requests, db, t->name);
    }
  }
  return requests.size() <= MaxTableRequests;
}

// Asks the script for one table and patches the cache with its answer.
bool RefreshCachedTable(tDRVDBC& dbc, tOdatabase& db, const std::string& table) {
  std::string reply;
  SendServerRequest(*dbc.webclient, dbc.serverurl, nullptr, reply, BuildTableBody(dbc, db.name, table),
                    RequestMethod::AlwaysPost);
  tserver fresh;
  return DecodeTableReply(reply, dbc.config.utf8remote, fresh) && PatchCachedTable(*dbc.serverinfo, db, table, fresh);
}

}  // namespace

bool ReloadCatalogAfterDefinition(tDRVDBC& dbc, std::string_view text, std::string& detail) {
  std::vector<TableRequest> requests;
  if (CollectTableRequests(dbc, text, requests)) {
    bool patched = true;
    for (const TableRequest& r : requests) {
      if (!RefreshCachedTable(dbc, *r.first, r.second)) {
        patched = false;
        break;
      }
    }
    if (patched) return true;
  }
  return ConnectToServer(dbc, detail);
}

namespace {

// The name an argument gives, identifier quotes stripped; a search pattern's escapes undone, and
// nullopt for one with a "%" (a "_" is taken as itself: the table of that very name is asked for).
std::optional<std::string> ArgumentName(const std::optional<std::string>& argument, bool pattern) {
  if (!argument) return std::nullopt;
  std::string text;
  if (!pattern) {
    StripIdentifierQuotes(*argument, text);
    return text;
  }
  for (std::size_t i = 0; i < argument->size(); ++i) {
    const char c = (*argument)[i];
    if (c == '%') return std::nullopt;
    if (c == '\\' && i + 1 < argument->size()) {
      text += (*argument)[++i];
    } else {
      text += c;
    }
  }
  return text;
}

bool HasPatternCharacter(std::string_view text) { return text.find_first_of("%_\\") != std::string_view::npos; }

}  // namespace

bool RefreshCatalogFor(tDRVDBC& dbc, TCatalogScope scope, const std::optional<std::string>& catalog,
                       const std::optional<std::string>& schema, const std::optional<std::string>& table,
                       bool identifiers, std::string& detail, bool& transport) {
  transport = false;
  if (dbc.backend != beMySQL || !dbc.serverinfo || !dbc.webclient) {
    if (scope != TCatalogScope::TableList) FindCatalogTableReloadingOnce(dbc, catalog, schema, table);
    return true;
  }
  // The database the catalog argument names; empty for none (or a pattern).
  std::string database;
  if (catalog && !catalog->empty()) StripIdentifierQuotes(*catalog, database);
  const bool catalogPattern = scope == TCatalogScope::TableList && !identifiers;
  if (catalogPattern ? HasPatternCharacter(database) : database.find('%') != std::string::npos) database.clear();

  if (scope == TCatalogScope::TableList)
    return RefreshTableList(dbc, database, true, detail, transport) != TRefresh::Failed;
  const std::optional<std::string> name = ArgumentName(table, scope == TCatalogScope::Columns && !identifiers);
  if (!name) {
    // A pattern: the current tables of the database (every database without a catalog argument).
    if (scope != TCatalogScope::Columns || (table && table->empty())) return true;
    return RefreshTableList(dbc, database, false, detail, transport) != TRefresh::Failed;
  }
  if (name->empty()) return true;
  std::vector<std::string> databases;
  auto add = [&](std::string_view db) {
    for (const std::string& known : databases)
      if (EqualsIgnoreCase(known, db)) return;
    databases.emplace_back(db);
  };
  if (!database.empty()) {
    add(database);
  } else {
    // Key functions describe the current database's table; SQLColumns every database's.
    if (!dbc.database.empty()) add(dbc.database);
    if (scope == TCatalogScope::Columns || dbc.database.empty())
      for (const tOtable* t : FindTablesByName(dbc.serverinfo, *name))
        if (t->database) add(t->database->name);
  }
  for (const std::string& db : databases) {
    switch (RefreshNamedTable(dbc, db, *name, detail, transport)) {
      case TRefresh::Current: break;
      case TRefresh::Failed: return false;
      case TRefresh::OlderScript:
        FindCatalogTableReloadingOnce(dbc, catalog, schema, table);
        return true;
    }
  }
  return true;
}

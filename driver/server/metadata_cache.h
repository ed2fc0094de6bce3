// Metadata cache of a connection: server variables and the catalog, filled by the connect reply.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ascii_case.h"
#include "core/handles.h"

struct tOdatabase;

struct tvariable {
  std::string name;
  std::string value;
  tvariable* next = nullptr;
};

struct tcolumn {
  std::string name;
  std::string type;     // declared type text, as the server writes it
  std::string charset;  // collation, character set or code page
  bool nullable = false;
  std::string key;
  std::string default_;
  std::string extra, privileges, comment;
  std::int32_t length = 0, precision = 0, scale = 0;
  // The default as ODBC writes it (COLUMN_DEF), when the script reports it; nullopt: none.
  bool hascolumndef = false;
  std::optional<std::string> columndef;
  tcolumn* next = nullptr;
};

struct tindex {  // one record per column of an index
  std::string table;
  bool unique = false;
  std::string name;
  std::int32_t position = 0;
  std::string column;
  std::string collation;
  std::int32_t cardinality = 0, sub_part = 0;
  std::string packed, null, index_type, comment;
  std::string constraint;
  tindex* next = nullptr;
};

struct tOtable {
  std::string name;
  std::string engine;
  std::int32_t version = 0;
  std::string row_format;
  std::int32_t rows = 0, avg_row_length = 0, data_length = 0, max_data_length = 0;
  std::int32_t index_length = 0, data_free = 0, auto_increment = 0;
  double create_time = 0, update_time = 0, check_time = 0;
  std::string collation;
  std::int32_t checksum = 0;
  std::string create_options;
  std::string comment;
  tOtable* next = nullptr;
  std::string type;
  tcolumn* columns = nullptr;
  std::int32_t columncount = 0;
  tindex* indexes = nullptr;
  tOdatabase* database = nullptr;
  // Known from a table list only (name, kind and comment): its columns and indexes are not.
  bool partial = false;
};

struct tOdatabase {
  std::string name;
  tOdatabase* next = nullptr;
  tOtable* tables = nullptr;
};

struct tserver {
  tOdatabase* databases = nullptr;
  tvariable* variables = nullptr;
  std::string filename;
  std::string version;
  // Tables by upper-cased name, newest first, so name look-ups need no walk over the lists.
  std::unordered_multimap<std::string, tOtable*> tablesbyname;
  // Server variables by exact name (the last one the reply gave).
  std::unordered_map<std::string, tvariable*> variablesbyname;
  // Tables ("DATABASE.TABLE", upper case) that a reload of this catalog was made for and did not
  // find: asking for them again does not reload again.
  std::unordered_set<std::string> unfoundtables;
  // The script answered "Unknown command" to a table request, or to a table list request.
  bool notablecommand = false;
  bool notablelist = false;

  tserver() = default;
  tserver(const tserver&) = delete;
  tserver& operator=(const tserver&) = delete;
  ~tserver();
};

// What a connect reply said besides the catalog.
struct TConnectReplyInfo {
  TBackEnd backend = beMySQL;
  std::int32_t readonly = 0;
  std::string servercharset;
};

// How a large catalog is decoded: its table lists are cut into up to `parts` parts of at least
// `minpartbytes` bytes (and where a database begins), decoded side by side on up to `parts` - 1
// threads of their own and the calling thread (joined before the call returns) and put together
// in reply order. One part: all on the calling thread. A reply decoded while it arrives is cut
// into parts of `streampartbytes` as its bytes come, and what came last into finer ones.
struct TCatalogDecodePlan {
  std::size_t parts = 8;
  std::size_t minpartbytes = std::size_t{1} << 20;
  std::size_t streampartbytes = std::size_t{256} << 10;
  // When set: how many parts the threads' work was taken from.
  std::size_t* partstaken = nullptr;
};

// The plan of a connect: as many parts as the machine runs threads at once, at most 8.
TCatalogDecodePlan DefaultCatalogDecodePlan();

// Decodes a connect reply (which must begin with "{") into a new cache. Decoding starts with the
// given back end; DBTYPE switches it. The reply is unescaped in place. False when the reply is
// not one complete JSON object with members (cut short, malformed, or "{}"). The plan changes
// how long it takes, never what it gives.
bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info);
bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                        const TCatalogDecodePlan& plan);

// A connect reply whose catalog is decoded in parts on threads while the reply still arrives, so
// that little is left once it is whole. Its threads are joined when the reply is decoded, or when
// it is destroyed; one thread uses it.
class TArrivingConnectReply {
 public:
  // Decoding starts with the given back end, as DecodeConnectReply's does.
  TArrivingConnectReply(bool utf8remote, TBackEnd backend, const TCatalogDecodePlan& plan);
  ~TArrivingConnectReply();
  TArrivingConnectReply(const TArrivingConnectReply&) = delete;
  TArrivingConnectReply& operator=(const TArrivingConnectReply&) = delete;

  // The reply's bytes so far, [data, data + size): the bytes given stay where they are, unchanged,
  // until Settle, and each call gives the ones before again.
  void Arrived(char* data, std::size_t size);
  // The bytes are about to move or change: the parts begun are decoded before it returns, and no
  // more are cut until the reply is whole.
  void Settle();

  struct State;

 private:
  friend bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                                 TArrivingConnectReply& arriving);
  std::unique_ptr<State> state_;
};

// DecodeConnectReply for the whole reply whose bytes `arriving` was given (as they came, at the
// same place or settled before they moved): the same outcome, with the parts cut while it arrived.
bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                        TArrivingConnectReply& arriving);

// Frees the connection's metadata cache.
void FreeMetadataCache(tDRVDBC& dbc);

// The value of a server variable of the connect reply (exact name); false and "" when missing.
bool GetServerVariable(const tDRVDBC& dbc, std::string_view name, std::string& value);
bool GetServerVariable(const tserver* cache, std::string_view name, std::string& value);

// Tables of every database whose name equals the given one ignoring ASCII case, newest first.
std::vector<tOtable*> FindTablesByName(const tserver* cache, std::string_view name);

// True when the first database whose name equals the given one (ASCII case ignored) holds a table
// of that name (ASCII case ignored).
bool CacheHoldsTable(const tserver* cache, std::string_view database, std::string_view table);

// Decodes the script's reply for one table, {"DATABASE":..,"TABLES":[..]} (a database of the
// connect reply holding only that table, or no table when there is none), into a cache of its
// own. False when the reply is not one complete object of that shape.
bool DecodeTableReply(std::string& reply, bool utf8remote, tserver& fresh);

// Puts the tables of fresh (from DecodeTableReply) in place of those of the database whose name
// equals the given one ignoring ASCII case: replaced, added or removed, in the order a connect
// reply gives them (by name, bytes compared), the by-name index with them; the unfound tables are
// forgotten, as after a reload. False, and nothing changed, when fresh is not that database's
// answer for that name or the order cannot be kept (a list in another order, a name that is not
// ASCII).
bool PatchCachedTable(tserver& cache, tOdatabase& database, std::string_view table, tserver& fresh);

// The cached database of exactly that name, else the one database whose name equals it ignoring
// ASCII case; nullptr when there is none (or several).
tOdatabase* FindCachedDatabase(tserver& cache, std::string_view name);
// An empty database of that name put first in the cache, as a reply's last one is.
tOdatabase& AddCachedDatabase(tserver& cache, std::string_view name);

// Decodes the script's table list reply, {"DATABASES":[..]}, into a cache of its own; with
// `brief` its tables are marked partial (the reply gives names, kinds and comments only). False
// when the reply is not one complete object of that shape.
bool DecodeTableListReply(std::string& reply, bool utf8remote, bool brief, tserver& fresh);

// Puts the databases of fresh (from DecodeTableListReply) in the cache: every database when
// `only` is empty, else those whose names equal `only` ignoring ASCII case. A database fresh does
// not hold is removed; a table it does not list is removed. A full list replaces each database's
// tables; a brief one keeps the cached entry of a table it lists (with the listed kind and
// comment) and adds the others as partial. The by-name index follows; the unfound tables are
// forgotten.
void PutCachedDatabases(tserver& cache, tserver& fresh, std::string_view only);

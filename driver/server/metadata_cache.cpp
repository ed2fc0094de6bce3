#include "server/metadata_cache.h"

#include <cstring>

#include "core/ascii_case.h"
#include "server/json_scanner.h"

namespace {

template <class T>
void FreeChain(T*& list) {
  while (list) {
    T* next = list->next;
    delete list;
    list = next;
  }
}

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

std::string FirstUpperLetter(std::string_view v) {
  if (v.empty()) return {};
  return UpperAscii(v.substr(0, 1));
}

// Key tables: the member key of each field per back end (MySQL, Oracle, MaxDB, DB2), upper-cased;
// empty where a back end has no such key.
struct KeyRow {
  std::string_view key[4];
};

enum TableField {
  tfName, tfEngine, tfVersion, tfRowFormat, tfRows, tfAvgRowLength, tfDataLength, tfMaxDataLength,
  tfIndexLength, tfDataFree, tfAutoIncrement, tfCreateTime, tfUpdateTime, tfCheckTime, tfCollation,
  tfChecksum, tfCreateOptions, tfComment, tfType, tfCount
};
const KeyRow TableKeys[tfCount] = {
    {{"NAME", "TABLE_NAME", "TABLENAME", "TABNAME"}},
    {{"ENGINE", {}, {}, {}}},
    {{"VERSION", {}, {}, {}}},
    {{"ROW_FORMAT", {}, {}, {}}},
    {{"ROWS", {}, {}, {}}},
    {{"AVG_ROW_LENGTH", {}, {}, {}}},
    {{"DATA_LENGTH", {}, {}, {}}},
    {{"MAX_DATA_LENGTH", {}, {}, {}}},
    {{"INDEX_LENGTH", {}, {}, {}}},
    {{"DATA_FREE", {}, {}, {}}},
    {{"AUTO_INCREMENT", {}, {}, {}}},
    {{"CREATE_TIME", {}, {}, {}}},
    {{"UPDATE_TIME", {}, {}, {}}},
    {{"CHECK_TIME", {}, {}, {}}},
    {{"COLLATION", {}, {}, {}}},
    {{"CHECKSUM", {}, {}, {}}},
    {{"CREATE_OPTIONS", {}, {}, {}}},
    {{"COMMENT", {}, "COMMENT", {}}},
    {{"TABLE_TYPE", "TABLE_TYPE", "TABLETYPE", "TYPE"}},
};

enum ColumnField {
  cfName, cfType, cfCharset, cfNullable, cfKey, cfDefault, cfExtra, cfPrivileges, cfComment, cfLength,
  cfPrecision, cfScale, cfColumnDef, cfCount
};
const KeyRow ColumnKeys[cfCount] = {
    {{"FIELD", "COLUMN_NAME", "COLUMNNAME", "COLNAME"}},
    {{"TYPE", "DATA_TYPE", "DATATYPE", "TYPENAME"}},
    {{"COLLATION", "CHARACTER_SET_NAME", "CODETYPE", "CODEPAGE"}},
    {{"NULL", "NULLABLE", "NULLABLE", "NULLS"}},
    {{"KEY", {}, {}, "KEYSEQ"}},
    {{"DEFAULT", "DATA_DEFAULT", "DATA_DEFAULT", "DEFAULT"}},
    {{"EXTRA", {}, {}, {}}},
    {{"PRIVILEGES", {}, {}, {}}},
    {{"COMMENT", {}, {}, "REMARKS"}},
    {{{}, "DATA_LENGTH", "LEN", "LENGTH"}},
    {{{}, "DATA_PRECISION", {}, {}}},
    {{{}, "DATA_SCALE", "DEC", "SCALE"}},
    {{"COLUMN_DEF", {}, {}, {}}},
};

enum IndexField {
  ifTable, ifUnique, ifName, ifPosition, ifColumn, ifCollation, ifCardinality, ifSubPart, ifPacked,
  ifNull, ifIndexType, ifComment, ifConstraint, ifCount
};
const KeyRow IndexKeys[ifCount] = {
    {{"TABLE", "TABLE_NAME", "TABLENAME", "TABNAME"}},
    {{"NON_UNIQUE", "UNIQUENESS", "TYPE", "UNIQUERULE"}},
    {{"KEY_NAME", "INDEX_NAME", "INDEXNAME", "INDNAME"}},
    {{"SEQ_IN_INDEX", "COLUMN_POSITION", "COLUMNNO", "COLSEQ"}},
    {{"COLUMN_NAME", "COLUMN_NAME", "COLUMNNAME", "COLNAME"}},
    {{"COLLATION", "DESCEND", "SORT", "COLORDER"}},
    {{"CARDINALITY", "DISTINCT_KEYS", {}, "FULLKEYCARD"}},
    {{"SUB_PART", {}, {}, {}}},
    {{"PACKED", {}, {}, {}}},
    {{"NULL", {}, {}, {}}},
    {{"INDEX_TYPE", {}, {}, {}}},
    {{"COMMENT", {}, {}, {}}},
    {{{}, "CONSTRAINT_TYPE", {}, {}}},
};

template <std::size_t N>
int FindField(const KeyRow (&table)[N], TBackEnd backend, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view k = table[i].key[backend];
    if (!k.empty() && EqualsIgnoreCase(key, k)) return static_cast<int>(i);
  }
  return -1;
}

// FindField for the member keys of one kind of object, remembered by their position in the object:
// the objects of a reply repeat the same keys in the same order, so a look-up is mostly one compare.
template <std::size_t N>
class FieldMemo {
 public:
  explicit FieldMemo(const KeyRow (&table)[N]) : table_(table) {}

  // The field of the key of the member at `position` of its object.
  int Find(TBackEnd backend, std::size_t position, std::string_view key) {
    if (backend != backend_) {
      for (Entry& e : entries_) e.known = false;
      backend_ = backend;
    }
    if (position >= Slots) return FindField(table_, backend, key);
    Entry& e = entries_[position];
    if (e.known && key == std::string_view(e.key, e.length)) return e.field;
    e.field = FindField(table_, backend, key);
    e.known = key.size() <= sizeof e.key;
    if (e.known) {
      std::memcpy(e.key, key.data(), key.size());
      e.length = key.size();
    }
    return e.field;
  }

 private:
  static constexpr std::size_t Slots = 32;
  struct Entry {
    bool known = false;
    int field = -1;
    std::size_t length = 0;
    char key[24] = {};
  };
  const KeyRow (&table_)[N];
  TBackEnd backend_ = beMySQL;
  Entry entries_[Slots];
};

const std::string_view DatabaseNameKey[4] = {"DATABASE", "USERNAME", "SCHEMANAME", "TABSCHEMA"};

// The members of the reply's top level that the decoder reads.
enum TopMember { tmOther, tmVersion, tmFilename, tmDbType, tmReadOnly, tmCharset, tmVariables, tmDatabases };

TopMember ClassifyTopMember(std::string_view key) {
  if (EqualsIgnoreCase(key, "VERSION")) return tmVersion;
  if (EqualsIgnoreCase(key, "FILENAME")) return tmFilename;
  if (EqualsIgnoreCase(key, "DBTYPE")) return tmDbType;
  if (EqualsIgnoreCase(key, "READONLY")) return tmReadOnly;
  if (EqualsIgnoreCase(key, "CHARSET")) return tmCharset;
  if (EqualsIgnoreCase(key, "VARIABLES")) return tmVariables;
  if (EqualsIgnoreCase(key, "DATABASES")) return tmDatabases;
  return tmOther;
}

// Views of keys stay put while the scan is inside their member, so a key seen at the same place
// as the last one is the same key.
bool SameView(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

class ReplyDecoder {
 public:
  ReplyDecoder(bool utf8remote, tserver& cache, TConnectReplyInfo& info)
      : utf8remote_(utf8remote), cache_(cache), info_(info) {}

  void Value(const TJsonScanner& s) {
    std::string_view key1 = JsonKey(s, 1);
    if (!SameView(key1, key1_)) {
      key1_ = key1;
      top_ = ClassifyTopMember(key1);
    }
    switch (top_) {
      case tmVersion: cache_.version = std::string(s.JsonStack[1].value); break;
      case tmFilename: cache_.filename = std::string(s.JsonStack[1].value); break;
      case tmDbType: {
        std::string_view v = s.JsonStack[1].value;
        info_.backend = EqualsIgnoreCase(v, "ORACLE") ? beOracle
                        : EqualsIgnoreCase(v, "MAXDB") ? beMaxDB
                        : EqualsIgnoreCase(v, "DB2")   ? beDB2
                                                  : beMySQL;
        break;
      }
      case tmReadOnly: info_.readonly = JsonToInt(s.JsonStack[1].value); break;
      case tmCharset: info_.servercharset = std::string(s.JsonStack[1].value.substr(0, 60)); break;
      case tmVariables:
        Variable(JsonKey(s, 3), s.JsonDepth >= 3 ? s.JsonStack[3].value : std::string_view(), s.JsonNewContainer);
        break;
      case tmDatabases: Catalog(s, JsonValue(s)); break;
      case tmOther: break;
    }
  }

 private:
  void NewVariable(std::string_view name, std::string_view value) {
    auto* v = new tvariable;
    v->name = std::string(name);
    v->value = std::string(value);
    v->next = cache_.variables;
    cache_.variables = v;
  }

  void Variable(std::string_view key3, std::string_view value, bool first) {
    switch (info_.backend) {
      case beMySQL:
        if (first) NewVariable({}, {});
        if (!cache_.variables) return;
        if (EqualsIgnoreCase(key3, "VARIABLE_NAME")) cache_.variables->name = std::string(value);
        else if (EqualsIgnoreCase(key3, "VALUE")) cache_.variables->value = std::string(value);
        break;
      case beOracle:
      case beDB2:
        if (first && EqualsIgnoreCase(key3, "PARAMETER")) NewVariable(value, {});
        else if (EqualsIgnoreCase(key3, "VALUE")) {
          if (cache_.variables) cache_.variables->value = std::string(value);
        } else {
          NewVariable(key3, value);
        }
        break;
      case beMaxDB:
        if (first && EqualsIgnoreCase(key3, "PARAMETERNAME")) NewVariable(value, {});
        else if (EqualsIgnoreCase(key3, "VALUE") && cache_.variables) cache_.variables->value = std::string(value);
        break;
    }
  }

  void Catalog(const TJsonScanner& s, std::string_view value) {
    bool first = s.JsonNewContainer;
    TBackEnd be = info_.backend;
    if (s.JsonDepth == 3) {
      if (first) {
        auto* db = new tOdatabase;
        db->next = cache_.databases;
        cache_.databases = db;
      }
      if (cache_.databases && EqualsIgnoreCase(JsonKey(s, 3), DatabaseNameKey[be]))
        cache_.databases->name = std::string(be == beDB2 ? TrimBlanks(value) : value);
      return;
    }
    const std::string_view key3 = JsonKey(s, 3);
    if (!SameView(key3, key3_)) {
      key3_ = key3;
      tables3_ = EqualsIgnoreCase(key3, "TABLES");
    }
    if (s.JsonDepth == 5 && tables3_) {
      tOdatabase* db = cache_.databases;
      if (!db) return;
      if (first) {
        auto* t = new tOtable;
        t->database = db;
        t->next = db->tables;
        db->tables = t;
        tablemember_ = 0;
      }
      if (db->tables) TableMember(*db->tables, tablekeys_.Find(be, tablemember_++, JsonKey(s, 5)), value);
      return;
    }
    if (s.JsonDepth == 7) {
      tOdatabase* db = cache_.databases;
      if (!db || !db->tables) return;
      tOtable& t = *db->tables;
      const std::string_view key5 = JsonKey(s, 5);
      if (!SameView(key5, key5_)) {
        key5_ = key5;
        list5_ = EqualsIgnoreCase(key5, "COLUMNS") ? 1 : EqualsIgnoreCase(key5, "INDEX") ? 2 : 0;
      }
      if (first) member7_ = 0;
      const std::size_t position = member7_++;
      if (list5_ == 1) {
        if (first) {
          auto* c = new tcolumn;
          if (utf8remote_) c->charset = "utf8";
          c->next = t.columns;
          t.columns = c;
          ++t.columncount;
        }
        if (t.columns) ColumnMember(*t.columns, columnkeys_.Find(be, position, JsonKey(s, 7)), value, JsonIsNull(s));
      } else if (list5_ == 2) {
        if (first) {
          auto* i = new tindex;
          i->next = t.indexes;
          t.indexes = i;
        }
        if (t.indexes) IndexMember(*t.indexes, indexkeys_.Find(be, position, JsonKey(s, 7)), value);
      }
    }
  }

  void TableMember(tOtable& t, int field, std::string_view v) {
    switch (field) {
      case tfName: t.name = std::string(v); break;
      case tfEngine: t.engine = std::string(v); break;
      case tfVersion: t.version = JsonToInt(v); break;
      case tfRowFormat: t.row_format = std::string(v); break;
      case tfRows: t.rows = JsonToInt(v); break;
      case tfAvgRowLength: t.avg_row_length = JsonToInt(v); break;
      case tfDataLength: t.data_length = JsonToInt(v); break;
      case tfMaxDataLength: t.max_data_length = JsonToInt(v); break;
      case tfIndexLength: t.index_length = JsonToInt(v); break;
      case tfDataFree: t.data_free = JsonToInt(v); break;
      case tfAutoIncrement: t.auto_increment = JsonToInt(v); break;
      case tfCreateTime: t.create_time = JsonToDateTime(v); break;
      case tfUpdateTime: t.update_time = JsonToDateTime(v); break;
      case tfCheckTime: t.check_time = JsonToDateTime(v); break;
      case tfCollation: t.collation = std::string(v); break;
      case tfChecksum: t.checksum = JsonToInt(v); break;
      case tfCreateOptions: t.create_options = std::string(v); break;
      case tfComment: t.comment = std::string(v); break;
      case tfType: t.type = std::string(v); break;
      default: break;
    }
  }

  void ColumnMember(tcolumn& c, int field, std::string_view v, bool isnull) {
    TBackEnd be = info_.backend;
    switch (field) {
      case cfName: c.name = std::string(v); break;
      case cfType: c.type = std::string(v); break;
      case cfCharset: c.charset = std::string(v); break;
      case cfNullable: c.nullable = EqualsIgnoreCase(v, be == beMySQL ? "YES" : "Y"); break;
      case cfKey:
        if (be != beDB2) c.key.assign(v);
        else if (isnull) c.key.clear();
        else c.key.assign(1, 'P');
        break;
      case cfDefault: c.default_ = std::string(v); break;
      case cfExtra: c.extra = std::string(v); break;
      case cfPrivileges: c.privileges = std::string(v); break;
      case cfComment: c.comment = std::string(v); break;
      case cfLength:
        c.length = JsonToInt(v);
        if (be == beDB2) c.precision = c.length;
        break;
      case cfPrecision: c.precision = isnull ? 0 : JsonToInt(v); break;
      case cfScale: c.scale = isnull ? 0 : JsonToInt(v); break;
      case cfColumnDef:
        c.hascolumndef = true;
        if (isnull) c.columndef.reset();
        else c.columndef = std::string(v);
        break;
      default: break;
    }
  }

  void IndexMember(tindex& i, int field, std::string_view v) {
    TBackEnd be = info_.backend;
    switch (field) {
      case ifTable: i.table = std::string(v); break;
      case ifUnique:
        switch (be) {
          case beMySQL: i.unique = JsonToInt(v) == 0; break;
          case beOracle: i.unique = EqualsIgnoreCase(v, "UNIQUE"); break;
          case beMaxDB: i.unique = v == "UNIQUE"; break;
          case beDB2:
            i.unique = EqualsIgnoreCase(v, "P") || EqualsIgnoreCase(v, "U");
            i.constraint = std::string(v);
            break;
        }
        break;
      case ifName: i.name = std::string(v); break;
      case ifPosition: i.position = JsonToInt(v); break;
      case ifColumn: i.column = std::string(v); break;
      case ifCollation:
        if (be == beMySQL) i.collation = std::string(v);
        else if (be == beDB2) i.collation = UpperAscii(v);
        else i.collation = FirstUpperLetter(v);
        break;
      case ifCardinality: i.cardinality = JsonToInt(v); break;
      case ifSubPart: i.sub_part = JsonToInt(v); break;
      case ifPacked: i.packed = std::string(v); break;
      case ifNull: i.null = std::string(v); break;
      case ifIndexType: i.index_type = std::string(v); break;
      case ifComment: i.comment = std::string(v); break;
      case ifConstraint: i.constraint = FirstUpperLetter(v); break;
      default: break;
    }
  }

  bool utf8remote_;
  tserver& cache_;
  TConnectReplyInfo& info_;
  // The last keys seen at levels 1, 3 and 5 and what they are.
  std::string_view key1_, key3_, key5_;
  TopMember top_ = tmOther;
  bool tables3_ = false;
  int list5_ = 0;
  // Position of the next member in the current table object and column or index object.
  std::size_t tablemember_ = 0, member7_ = 0;
  FieldMemo<tfCount> tablekeys_{TableKeys};
  FieldMemo<cfCount> columnkeys_{ColumnKeys};
  FieldMemo<ifCount> indexkeys_{IndexKeys};
};

void BuildIndexes(tserver& cache) {
  // Lists hold the newest record first; walking them from the head and keeping the first entry
  // per variable name gives the reply's last value.
  for (tvariable* v = cache.variables; v; v = v->next) cache.variablesbyname.try_emplace(v->name, v);
  for (tOdatabase* db = cache.databases; db; db = db->next)
    for (tOtable* t = db->tables; t; t = t->next) cache.tablesbyname.emplace(UpperAscii(t->name), t);
}

}  // namespace

tserver::~tserver() {
  for (tOdatabase* db = databases; db;) {
    for (tOtable* t = db->tables; t;) {
      FreeChain(t->columns);
      FreeChain(t->indexes);
      tOtable* next = t->next;
      delete t;
      t = next;
    }
    tOdatabase* next = db->next;
    delete db;
    db = next;
  }
  FreeChain(variables);
}

bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info) {
  info.readonly = 0;
  TJsonScanner scanner;
  ResetJsonScanner(scanner);
  scanner.JsonLength = reply.size();
  ReplyDecoder decoder(utf8remote, cache, info);
  bool members = false;
  while (NextJsonValue(scanner, reply)) {
    if (!(scanner.JsonDepth == 1 && scanner.JsonEmptyObject)) members = true;
    decoder.Value(scanner);
  }
  BuildIndexes(cache);
  return scanner.JsonComplete && members;
}

void FreeMetadataCache(tDRVDBC& dbc) { FreeAndClear(dbc.serverinfo); }

bool GetServerVariable(const tserver* cache, std::string_view name, std::string& value) {
  value.clear();
  if (!cache) return false;
  auto it = cache->variablesbyname.find(std::string(name));
  if (it == cache->variablesbyname.end()) return false;
  value = it->second->value;
  return true;
}

bool GetServerVariable(const tDRVDBC& dbc, std::string_view name, std::string& value) {
  return GetServerVariable(dbc.serverinfo, name, value);
}

std::vector<tOtable*> FindTablesByName(const tserver* cache, std::string_view name) {
  std::vector<tOtable*> out;
  if (!cache) return out;
  auto range = cache->tablesbyname.equal_range(UpperAscii(name));
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

bool CacheHoldsTable(const tserver* cache, std::string_view database, std::string_view table) {
  if (!cache) return false;
  const tOdatabase* db = cache->databases;
  while (db && !EqualsIgnoreCase(db->name, UpperAscii(database))) db = db->next;
  if (!db) return false;
  auto range = cache->tablesbyname.equal_range(UpperAscii(table));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->database == db) return true;
  return false;
}

bool DecodeTableReply(std::string& reply, bool utf8remote, tserver& fresh) {
  if (reply.empty() || reply[0] != '{') return false;
  // The reply is one element of a connect reply's database list.
  std::string wrapped = R"({"DATABASES":[)";
  wrapped += reply;
  wrapped += "]}";
  TConnectReplyInfo info;
  info.backend = beMySQL;
  if (!DecodeConnectReply(wrapped, utf8remote, fresh, info)) return false;
  return fresh.databases != nullptr && fresh.databases->next == nullptr && info.backend == beMySQL;
}

namespace {

bool IsAsciiText(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void FreeTable(tOtable* t) {
  FreeChain(t->columns);
  FreeChain(t->indexes);
  delete t;
}

}  // namespace

bool PatchCachedTable(tserver& cache, tOdatabase& database, std::string_view table, tserver& fresh) {
  tOdatabase* answer = fresh.databases;
  if (!answer || answer->next || answer->name != database.name) return false;
  for (const tOtable* t = answer->tables; t; t = t->next)
    if (!EqualsIgnoreCase(t->name, table) || !IsAsciiText(t->name)) return false;
  // The list holds the reply's tables last first: names descending.
  for (const tOtable* t = database.tables; t && t->next; t = t->next)
    if (!(t->next->name < t->name)) return false;

  for (tOtable** link = &database.tables; *link;) {
    tOtable* t = *link;
    if (EqualsIgnoreCase(t->name, table)) {
      *link = t->next;
      FreeTable(t);
    } else {
      link = &t->next;
    }
  }
  tOtable* added = answer->tables;
  answer->tables = nullptr;
  fresh.tablesbyname.clear();
  while (added) {
    tOtable* t = added;
    added = added->next;
    tOtable** link = &database.tables;
    while (*link && t->name < (*link)->name) link = &(*link)->next;
    t->next = *link;
    *link = t;
    t->database = &database;
  }
  // The index entries of that name, in the order a whole build makes them.
  const std::string key = UpperAscii(table);
  cache.tablesbyname.erase(key);
  for (tOdatabase* db = cache.databases; db; db = db->next)
    for (tOtable* t = db->tables; t; t = t->next)
      if (EqualsIgnoreCase(t->name, table)) cache.tablesbyname.emplace(key, t);
  cache.unfoundtables.clear();
  return true;
}

#include "server/metadata_cache.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ascii_case.h"
#include "platform/signals_blocked.h"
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
      if (!key.empty()) std::memcpy(e.key, key.data(), key.size());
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

  // The last value was one of the catalog's (the DATABASES member).
  bool InCatalog() const { return top_ == tmDatabases; }
  TBackEnd Backend() const { return info_.backend; }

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
  std::size_t tables = 0;
  for (const tOdatabase* db = cache.databases; db; db = db->next)
    for (const tOtable* t = db->tables; t; t = t->next) ++tables;
  cache.tablesbyname.reserve(tables);  // built without growing
  for (tOdatabase* db = cache.databases; db; db = db->next)
    for (tOtable* t = db->tables; t; t = t->next) cache.tablesbyname.emplace(UpperAscii(t->name), t);
}

// A large catalog's table lists are decoded in parts side by side. A part begins at an entry of a
// table list ("{" right after the "]}," that ends the entry before it) and runs to the next part,
// or to the place where a database begins; a thread decodes its entries into a database of its
// own, as the whole scan would from that entry on, until it reaches its end or its list ends. The
// whole scan then takes each part in turn where it arrives at its beginning: when it stands there
// in a table list (level 4 of the DATABASES member, a value expected) under the back end the part
// was decoded with, and the part was whole entries beginning with a table member, its tables go to
// the front of the current database and the scan goes on where the part ended. Any other part is
// read by the whole scan itself, so the outcome is the same however the reply was cut.
constexpr std::size_t TableListLevel = 4;
constexpr std::size_t NoPosition = static_cast<std::size_t>(-1);

struct CatalogPart {
  std::size_t begin = 0, end = 0;
  bool last = false;  // runs to the reply's end
  TBackEnd backend = beMySQL;
  char* text = nullptr;  // its bytes: in the reply, or in copy
  std::string copy;
  tserver scratch;
  // Set by whoever decoded it.
  bool usable = false;
  std::size_t stop = 0;  // where its scan ended, in the reply
  TJsonScanner::Expect stopexpect = TJsonScanner::Expect::Value;
  bool newcontainer = false;
  // Under the parts' mutex.
  bool done = false;
  bool dropped = false;
};

// Decodes the part's entries.
void DecodePartEntries(CatalogPart& part, bool utf8remote) {
  const std::size_t length = part.end - part.begin;
  TJsonScanner s;
  ResetJsonScanner(s);
  s.JsonLength = length;
  s.JsonLevel = TableListLevel;
  s.JsonBaseLevel = TableListLevel;
  s.JsonExpect = TJsonScanner::Expect::Value;
  if (!part.last) s.JsonPauseAt = length;
  // The levels a table list stands on: {"DATABASES":[{"TABLES":[
  s.JsonStack[0].open = '{';
  s.JsonStack[1].name = "DATABASES";
  s.JsonStack[1].open = '[';
  s.JsonStack[2].open = '{';
  s.JsonStack[3].name = "TABLES";
  s.JsonStack[3].open = '[';
  part.scratch.databases = new tOdatabase;
  TConnectReplyInfo info;
  info.backend = part.backend;
  ReplyDecoder decoder(utf8remote, part.scratch, info);
  bool any = false;
  while (NextJsonValue(s, part.text, length)) {
    // The first value must start a table, as nothing before the part can own it.
    if (!any && !(s.JsonDepth == TableListLevel + 1 && s.JsonNewContainer)) return;
    any = true;
    decoder.Value(s);
  }
  if (!any) return;
  if (s.JsonPaused && s.JsonLevel == TableListLevel) {
    part.stop = part.end;
    part.stopexpect = s.JsonExpect;
    part.usable = true;
  } else if (!s.JsonPaused && s.JsonComplete) {
    part.stop = part.begin + s.JsonEndPos;
    part.stopexpect = TJsonScanner::Expect::CommaOrClose;
    part.usable = true;
  }
  part.newcontainer = s.JsonNewContainer;
}

// Grows the calling thread's heap by about `bytes` at once, ahead of the allocations that fill it:
// a heap that grows step by step while other threads take page faults keeps them all waiting on
// each other. The blocks stay below the size that malloc serves from a mapping of its own.
void GrowThreadHeap(std::size_t bytes) {
  constexpr std::size_t Block = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(bytes / Block + 1);
  for (std::size_t n = 0; n < bytes; n += Block) blocks.emplace_back(new char[Block]);
}

void DecodePart(CatalogPart& part, bool utf8remote) noexcept {
  try {
    // A catalog's cache takes about twice the bytes of its reply.
    GrowThreadHeap(2 * (part.end - part.begin));
    DecodePartEntries(part, utf8remote);
  } catch (...) {
    part.usable = false;
  }
}

// The parts of one reply, decoded in the order they were added by up to `workers` threads of
// their own (started as parts come) and by the owner while it waits for one. Only the thread that
// made it adds, waits for, drops or stops parts.
class CatalogParts {
 public:
  CatalogParts(std::size_t workers, bool utf8remote) : maxworkers_(workers), utf8remote_(utf8remote) {}
  CatalogParts(const CatalogParts&) = delete;
  CatalogParts& operator=(const CatalogParts&) = delete;
  ~CatalogParts() { Stop(); }

  // Queues the part [begin, end) of the reply at `data`, whose bytes stay there unchanged until it
  // is decoded, dropped or stopped; `last`: it runs to the reply's end.
  void Add(char* data, std::size_t begin, std::size_t end, bool last, TBackEnd backend) {
    auto part = std::make_unique<CatalogPart>();
    part->begin = begin;
    part->end = end;
    part->last = last;
    part->backend = backend;
    part->text = data + begin;
    // The whole scan unescapes strings in place, so a part with escapes is read from a copy.
    if (std::memchr(data + begin, '\\', end - begin) != nullptr) {
      part->copy.assign(data + begin, end - begin);
      part->text = part->copy.data();
    }
    bool start = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) part->done = true;
      parts_.push_back(std::move(part));
      start = !stopping_ && parts_.size() - next_ > idle_ && workers_.size() < maxworkers_;
    }
    queued_.notify_one();
    if (!start) return;
    const SignalsBlocked blocked;  // the threads start with every signal blocked
    try {
      workers_.emplace_back(&CatalogParts::Work, this);
    } catch (...) {
      // Without a thread of its own the part is decoded by the owner when it waits for it.
    }
  }

  std::size_t Count() const { return parts_.size(); }
  // Its position in the reply; what it holds is read only once Finished.
  const CatalogPart& Part(std::size_t k) const { return *parts_[k]; }

  // The part once decoded; queued parts before it are decoded on the calling thread meanwhile.
  CatalogPart& Finished(std::size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    CatalogPart& part = *parts_[k];
    while (!part.done)
      if (!DecodeNext(lock)) decoded_.wait(lock);
    return part;
  }

  // The part is not wanted: it is not decoded unless that has begun.
  void Drop(std::size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    parts_[k]->dropped = true;
  }

  // Waits until every part added is decoded.
  void FinishAll() {
    for (std::size_t k = 0; k < parts_.size(); ++k) Finished(k);
  }

  // Parts not begun are dropped, the others finished, the threads joined; later parts are not
  // decoded.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (; next_ < parts_.size(); ++next_) parts_[next_]->done = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  // Decodes the next part queued on the calling thread (the lock is let go meanwhile); false when
  // none is queued.
  bool DecodeNext(std::unique_lock<std::mutex>& lock) {
    while (next_ < parts_.size() && parts_[next_]->dropped) parts_[next_++]->done = true;
    if (stopping_ || next_ >= parts_.size()) return false;
    CatalogPart& part = *parts_[next_++];
    lock.unlock();
    DecodePart(part, utf8remote_);
    lock.lock();
    part.done = true;
    decoded_.notify_all();
    return true;
  }

  void Work() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (DecodeNext(lock)) continue;
      ++idle_;
      queued_.wait(lock);
      --idle_;
    }
  }

  const std::size_t maxworkers_;
  const bool utf8remote_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable queued_, decoded_;
  std::vector<std::unique_ptr<CatalogPart>> parts_;
  std::size_t next_ = 0;  // the first part no one has begun
  std::size_t idle_ = 0;  // threads waiting for a part
  bool stopping_ = false;
};

// Where a table entry ends and the next begins ("]},{" and a quote) at or after `from`: the offset
// of its "{", or NoPosition.
std::size_t NextCut(const char* data, std::size_t size, std::size_t from) {
  constexpr std::string_view Mark = R"(]},{")";
  if (from >= size) return NoPosition;
  const std::size_t at = std::string_view(data, size).find(Mark, from);
  return at == std::string_view::npos ? NoPosition : at + 3;
}

// What begins at a cut: a database (its name is its first member), a table entry, or not yet
// known (the bytes that tell have not all arrived).
enum class CutKind { Table, Database, Unknown };

CutKind KindOfCut(const char* data, std::size_t size, std::size_t at, TBackEnd backend) {
  const std::string_view key = DatabaseNameKey[backend];
  // {"KEY"
  if (size - at < key.size() + 3) return CutKind::Unknown;
  const std::string_view text(data + at + 2, key.size() + 1);
  return EqualsIgnoreCase(text.substr(0, key.size()), key) && text.back() == '"' ? CutKind::Database : CutKind::Table;
}

// Cuts a catalog's table lists into parts as its bytes come: a part runs from an entry to the
// first entry at least a step further on, or to the place where a database begins; the scan reads
// what lies between a database's beginning and its second entry.
class CatalogCutter {
 public:
  // From `from` on, under `backend`, parts of `step` bytes; `begin`: where the first part begins
  // (an entry), or NoPosition when the scan reads up to the first entry a step further on.
  void Start(std::size_t from, std::size_t begin, std::size_t step, TBackEnd backend, bool sameoffsets) {
    started_ = true;
    backend_ = backend;
    step_ = std::max<std::size_t>(step, 1);
    begin_ = begin;
    target_ = begin == NoPosition ? from + step_ : begin + step_;
    searched_ = begin == NoPosition ? from : begin;
    sameoffsets_ = sameoffsets;
  }
  bool Started() const { return started_; }
  TBackEnd Backend() const { return backend_; }

  // Adds the parts that the bytes [0, size) complete.
  void Cut(CatalogParts& parts, char* data, std::size_t size) {
    for (;;) {
      const std::size_t at = NextCut(data, size, searched_);
      if (at == NoPosition) {
        // A mark cut by the end of the bytes is looked at again.
        searched_ = std::max(searched_, size > 4 ? size - 4 : 0);
        return;
      }
      const CutKind kind = KindOfCut(data, size, at, backend_);
      if (kind == CutKind::Unknown) {
        searched_ = at - 3;
        return;
      }
      searched_ = at;
      if (kind == CutKind::Database) {
        if (begin_ != NoPosition) parts.Add(data, begin_, at, false, backend_);
        begin_ = NoPosition;
        target_ = 0;  // the second entry of the database begins the next part
        continue;
      }
      if (at < target_) continue;
      if (begin_ != NoPosition) parts.Add(data, begin_, at, false, backend_);
      begin_ = at;
      // Parts of the whole reply begin at the steps, those of a reply still coming a step apart.
      target_ = sameoffsets_ && target_ != 0 ? std::max(target_ + step_, at + 1) : at + step_;
    }
  }

  // The bytes are whole: the rest is cut into about `pieces` parts of at least `minstep` bytes,
  // the last running to the end; a rest under `minrest` bytes is left to the scan.
  void Finish(CatalogParts& parts, char* data, std::size_t size, std::size_t minstep, std::size_t pieces,
              std::size_t minrest) {
    if (begin_ == NoPosition || begin_ >= size || size - begin_ < minrest) return;
    step_ = std::max<std::size_t>({minstep, (size - begin_) / std::max<std::size_t>(pieces, 1), 1});
    searched_ = begin_;
    target_ = begin_ + step_;
    Cut(parts, data, size);
    if (begin_ != NoPosition && begin_ < size) parts.Add(data, begin_, size, true, backend_);
    begin_ = NoPosition;
  }

 private:
  bool started_ = false;
  TBackEnd backend_ = beMySQL;
  bool sameoffsets_ = false;
  std::size_t step_ = 1;
  std::size_t begin_ = NoPosition;   // where the part being gathered begins
  std::size_t target_ = 0;           // the first offset where an entry ends it
  std::size_t searched_ = 0;         // marks before this were looked at
};

// The scan stands where a part decoded under `partbackend` can take its place.
bool TakesPart(const TJsonScanner& s, TBackEnd backend, TBackEnd partbackend) {
  using Expect = TJsonScanner::Expect;
  return s.JsonLevel == TableListLevel && (s.JsonExpect == Expect::Value || s.JsonExpect == Expect::ValueOrClose) &&
         s.JsonStack[TableListLevel - 1].open == '[' && ClassifyTopMember(JsonKey(s, 1)) == tmDatabases &&
         EqualsIgnoreCase(JsonKey(s, 3), "TABLES") && backend == partbackend;
}

// Puts a part's tables in front of the database's (the newest first, as the whole scan would).
void SpliceTables(tOdatabase* db, CatalogPart& part) {
  tOtable* head = part.scratch.databases ? part.scratch.databases->tables : nullptr;
  if (!db || !head) return;  // without a database, the whole scan would keep none of them
  part.scratch.databases->tables = nullptr;
  tOtable* tail = head;
  for (tOtable* t = head; t; t = t->next) {
    t->database = db;
    tail = t;
  }
  tail->next = db->tables;
  db->tables = head;
}

std::size_t Workers(const TCatalogDecodePlan& plan) { return plan.parts > 1 ? plan.parts - 1 : 0; }

// The whole scan, taking the parts where it arrives at them; when `cutter` has not started, the
// parts are cut where the scan enters the catalog.
bool DecodeReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                 const TCatalogDecodePlan& plan, CatalogParts& parts, CatalogCutter& cutter) {
  if (plan.partstaken) *plan.partstaken = 0;
  info.readonly = 0;
  TJsonScanner scanner;
  ResetJsonScanner(scanner);
  scanner.JsonLength = reply.size();
  ReplyDecoder decoder(utf8remote, cache, info);
  bool members = false;
  std::size_t next = 0;  // the part whose beginning the scan comes to next
  auto pauseAtNext = [&] { scanner.JsonPauseAt = next < parts.Count() ? parts.Part(next).begin : NoPosition; };
  pauseAtNext();
  for (;;) {
    if (!NextJsonValue(scanner, reply)) {
      if (!scanner.JsonPaused) break;
      CatalogPart& part = parts.Finished(next++);
      pauseAtNext();
      if (part.usable && TakesPart(scanner, decoder.Backend(), part.backend)) {
        SpliceTables(cache.databases, part);
        scanner.JsonPos = part.stop;
        scanner.JsonExpect = part.stopexpect;
        scanner.JsonNewContainer = part.newcontainer;
        scanner.JsonStack[TableListLevel].open = 0;
        members = true;
        if (plan.partstaken) ++*plan.partstaken;
      }
      continue;
    }
    if (!(scanner.JsonDepth == 1 && scanner.JsonEmptyObject)) members = true;
    decoder.Value(scanner);
    if (!cutter.Started() && decoder.InCatalog()) {
      // The back end is known by now: DBTYPE comes before the catalog.
      const std::size_t from = scanner.JsonPos, size = reply.size();
      const std::size_t count = plan.parts < 2 || from >= size
                                    ? 0
                                    : std::min(plan.parts, (size - from) / std::max<std::size_t>(plan.minpartbytes, 1));
      cutter.Start(from, NoPosition, count < 2 ? size : (size - from) / count, decoder.Backend(), true);
      if (count >= 2) {
        cutter.Cut(parts, reply.data(), size);
        cutter.Finish(parts, reply.data(), size, size, 1, 0);
      }
      pauseAtNext();
    }
    // A part that begins inside a value the scan has read is read by the scan.
    while (next < parts.Count() && scanner.JsonPos > parts.Part(next).begin) {
      parts.Drop(next++);
      pauseAtNext();
    }
  }
  parts.Stop();
  BuildIndexes(cache);
  return scanner.JsonComplete && members;
}

}  // namespace

// A reply still arriving: its catalog is cut into parts once the scan of a copy of its first bytes
// finds an entry of a table list where a part may be taken (which also tells the back end).
struct TArrivingConnectReply::State {
  State(bool utf8, TBackEnd backend, const TCatalogDecodePlan& p)
      : plan(p), utf8remote(utf8), start(backend), parts(Workers(p), utf8) {}
  TCatalogDecodePlan plan;
  bool utf8remote;
  TBackEnd start;  // the back end the reply's decoding starts with
  CatalogParts parts;
  CatalogCutter cutter;
  bool open = true;  // parts are still cut
  bool moved = false;  // the bytes were moved after every part was decoded
  std::size_t tries = 0;
  std::size_t searched = 0;
  char* data = nullptr;
  std::size_t size = 0;

  // True when the scan of the bytes before `at` stops there in a table list.
  bool TakesPartAt(const char* bytes, std::size_t at, TBackEnd& backend) const {
    std::string copy(bytes, at);  // the scan unescapes in place
    TJsonScanner s;
    ResetJsonScanner(s);
    s.JsonLength = at;
    s.JsonPauseAt = at;
    tserver scratch;
    TConnectReplyInfo info;
    info.backend = start;
    ReplyDecoder decoder(utf8remote, scratch, info);
    while (NextJsonValue(s, copy)) decoder.Value(s);
    backend = decoder.Backend();
    return s.JsonPaused && TakesPart(s, backend, backend);
  }

  void Arrived(char* bytes, std::size_t length) {
    if (!open) return;
    if (length < size || (data && bytes != data)) {
      Settle();
      return;
    }
    data = bytes;
    size = length;
    // A small reply is read by the scan alone.
    if (!cutter.Started() && length < plan.streampartbytes) return;
    // Where the scan of the first bytes is tried, at most so often.
    constexpr std::size_t Tries = 8;
    while (!cutter.Started()) {
      const std::size_t at = NextCut(bytes, length, searched);
      if (at == NoPosition) {
        searched = std::max(searched, length > 4 ? length - 4 : 0);
        return;
      }
      searched = at;
      TBackEnd backend = start;
      if (TakesPartAt(bytes, at, backend)) {
        cutter.Start(at, at, plan.streampartbytes, backend, false);
      } else if (++tries >= Tries) {
        open = false;
        return;
      }
    }
    cutter.Cut(parts, bytes, length);
  }

  void Settle() {
    if (!open) return;
    open = false;
    parts.FinishAll();
    moved = true;
  }
};

TArrivingConnectReply::TArrivingConnectReply(bool utf8remote, TBackEnd backend, const TCatalogDecodePlan& plan)
    : state_(std::make_unique<State>(utf8remote, backend, plan)) {
  if (plan.parts < 2) state_->open = false;
}

TArrivingConnectReply::~TArrivingConnectReply() = default;

void TArrivingConnectReply::Arrived(char* data, std::size_t size) { state_->Arrived(data, size); }

void TArrivingConnectReply::Settle() { state_->Settle(); }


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

TCatalogDecodePlan DefaultCatalogDecodePlan() {
  TCatalogDecodePlan plan;
  const unsigned threads = std::thread::hardware_concurrency();
  if (threads > 0) plan.parts = std::min<std::size_t>(plan.parts, threads);
  return plan;
}

bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info) {
  return DecodeConnectReply(reply, utf8remote, cache, info, DefaultCatalogDecodePlan());
}

bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                        const TCatalogDecodePlan& plan) {
  CatalogParts parts(Workers(plan), utf8remote);
  CatalogCutter cutter;
  return DecodeReply(reply, utf8remote, cache, info, plan, parts, cutter);
}

bool DecodeConnectReply(std::string& reply, bool utf8remote, tserver& cache, TConnectReplyInfo& info,
                        TArrivingConnectReply& arriving) {
  TArrivingConnectReply::State& st = *arriving.state_;
  st.open = false;
  // The parts cut while it arrived hold for this reply when it begins with the bytes they were
  // cut from, where those still are (or moved only after every part was decoded).
  if (!st.cutter.Started() || st.utf8remote != utf8remote || st.start != info.backend || reply.size() < st.size ||
      (!st.moved && reply.data() != st.data)) {
    st.parts.Stop();
    CatalogParts parts(Workers(st.plan), utf8remote);
    CatalogCutter cutter;
    return DecodeReply(reply, utf8remote, cache, info, st.plan, parts, cutter);
  }
  st.cutter.Cut(st.parts, reply.data(), reply.size());
  // What came last is cut finer, so that its parts end about together.
  const std::size_t minstep = std::max<std::size_t>(st.plan.streampartbytes / 4, 1);
  st.cutter.Finish(st.parts, reply.data(), reply.size(), minstep, st.plan.parts, 2 * minstep);
  return DecodeReply(reply, utf8remote, cache, info, st.plan, st.parts, st.cutter);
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

tOdatabase* FindCachedDatabase(tserver& cache, std::string_view name) {
  tOdatabase* folded = nullptr;
  std::size_t matches = 0;
  for (tOdatabase* db = cache.databases; db; db = db->next) {
    if (db->name == name) return db;
    if (EqualsIgnoreCase(db->name, name)) {
      folded = db;
      ++matches;
    }
  }
  return matches == 1 ? folded : nullptr;
}

tOdatabase& AddCachedDatabase(tserver& cache, std::string_view name) {
  auto* db = new tOdatabase;
  db->name = std::string(name);
  db->next = cache.databases;
  cache.databases = db;
  return *db;
}

bool DecodeTableListReply(std::string& reply, bool utf8remote, bool brief, tserver& fresh) {
  if (!reply.starts_with(R"({"DATABASES":[)")) return false;
  TConnectReplyInfo info;
  info.backend = beMySQL;
  if (!DecodeConnectReply(reply, utf8remote, fresh, info) || info.backend != beMySQL) return false;
  for (tOdatabase* db = fresh.databases; db; db = db->next)
    for (tOtable* t = db->tables; t; t = t->next) t->partial = brief;
  return true;
}

void PutCachedDatabases(tserver& cache, tserver& fresh, std::string_view only) {
  auto covered = [&](std::string_view name) { return only.empty() || EqualsIgnoreCase(name, only); };
  // Databases the list covers and does not hold are gone.
  for (tOdatabase** link = &cache.databases; *link;) {
    tOdatabase* db = *link;
    bool listed = false;
    for (const tOdatabase* f = fresh.databases; f && !listed; f = f->next) listed = f->name == db->name;
    if (covered(db->name) && !listed) {
      *link = db->next;
      for (tOtable* t = db->tables; t;) {
        tOtable* next = t->next;
        FreeTable(t);
        t = next;
      }
      delete db;
    } else {
      link = &db->next;
    }
  }
  std::vector<tOdatabase*> listed;
  for (tOdatabase* f = fresh.databases; f; f = f->next) listed.push_back(f);
  for (tOdatabase* f : listed) {
    tOdatabase* db = nullptr;
    for (tOdatabase* c = cache.databases; c && !db; c = c->next)
      if (c->name == f->name) db = c;
    if (!db) db = &AddCachedDatabase(cache, f->name);
    std::vector<tOtable*> old;
    std::unordered_map<std::string, tOtable*> kept;
    for (tOtable* t = db->tables; t; t = t->next) {
      old.push_back(t);
      kept.emplace(t->name, t);
    }
    std::unordered_set<const tOtable*> reused;
    tOtable* tables = nullptr;
    tOtable** tail = &tables;
    for (tOtable* t = f->tables; t;) {
      tOtable* next = t->next;
      auto it = kept.find(t->name);
      if (t->partial && it != kept.end() && !it->second->partial) {
        // The cached entry stays, with the kind and comment the list gives now.
        tOtable* cached = it->second;
        kept.erase(it);
        reused.insert(cached);
        cached->type = t->type;
        cached->comment = t->comment;
        FreeTable(t);
        t = cached;
      }
      t->database = db;
      t->next = nullptr;
      *tail = t;
      tail = &t->next;
      t = next;
    }
    f->tables = nullptr;
    for (tOtable* t : old)
      if (reused.count(t) == 0) FreeTable(t);
    db->tables = tables;
  }
  if (only.empty()) {
    // A list of every database gives their order too.
    tOdatabase** link = &cache.databases;
    for (tOdatabase* f : listed) {
      tOdatabase** at = link;
      while (*at && (*at)->name != f->name) at = &(*at)->next;
      if (!*at) continue;
      tOdatabase* db = *at;
      *at = db->next;
      db->next = *link;
      *link = db;
      link = &db->next;
    }
  }
  fresh.tablesbyname.clear();
  cache.tablesbyname.clear();
  for (tOdatabase* db = cache.databases; db; db = db->next)
    for (tOtable* t = db->tables; t; t = t->next) cache.tablesbyname.emplace(UpperAscii(t->name), t);
  cache.unfoundtables.clear();
}

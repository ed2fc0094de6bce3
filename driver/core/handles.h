// Records behind the ODBC handles. A handle is the address of its record.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/statement_cancel.h"
#include "platform/secret_text.h"

constexpr std::uint32_t HandleMagic = 0x1234;

// Back end reported by the server script at connect.
enum TBackEnd : std::uint8_t { beMySQL = 0, beOracle = 1, beMaxDB = 2, beDB2 = 3 };

// Records of later units, defined where they are built.
struct tserver;          // metadata cache root
struct TResultSet;       // in-memory result of a statement
struct talias;           // table alias of a FROM clause
struct tOdatabase;       // metadata cache: a database (owner, schema)
struct tOtable;          // metadata cache: a table
struct TCacheEntry;      // select-cache entry
class HttpClient;        // connection's HTTP client
class TraceFile;         // connection's trace file

struct tDRVDBC;
struct tDRVSTMT;

// Option block of a connection, set from odbc.ini and connection strings.
struct TConfig {
  bool traceodbc = false;
  bool tracesql = false;
  std::string tracedir;
  bool msaccesshost = false;
  bool utf8 = false;
  bool utf8remote = false;
  bool useselcache = false;
  std::int32_t selcachesize = 0;    // KB
  std::int32_t selcacheexpire = 0;  // minutes
  bool useinsgroup = false;
  std::int32_t insgroupsize = 0;    // KB
  std::int32_t selmaxrows = 0;
  std::int32_t servermemmax = 0;    // KB
  std::int32_t connectmaxmem = 0;   // KB, largest connect reply (the catalog)
};

// One descriptor record per column or parameter number.
struct TDescRec {
  SQLINTEGER autouniquevalue = 0;
  SQLSMALLINT concisetype = 0;
  SQLPOINTER dataptr = nullptr;
  SQLSMALLINT intervalcode = 0;
  SQLINTEGER intervalprecision = 0;
  SQLLEN* indicatorptr = nullptr;
  SQLULEN reclength = 0;
  const char* recname = nullptr;
  SQLSMALLINT nullable = 0;
  SQLINTEGER precradix = 0;
  SQLLEN octetlength = 0;
  SQLLEN* octetlengthptr = nullptr;
  SQLSMALLINT paramtype = 0;
  SQLSMALLINT recprecision = 0;
  SQLSMALLINT recscale = 0;
  SQLSMALLINT verbosetype = 0;
  SQLSMALLINT unnamed = 0;
  TDescRec* next = nullptr;
  SQLINTEGER recnumber = 0;
  SQLSMALLINT paramsqltype = 0;
  char* putdatabuffer = nullptr;  // owned
  SQLLEN putdatalength = 0;
  bool putdatasupplied = false;
};

enum : std::uint16_t { KindARD = 0x0101, KindAPD = 0x0201, KindIRD = 0x0301, KindIPD = 0x0401 };

// Descriptor header; four of them live inside each statement record.
struct TDesc {
  std::uint32_t magic = 0;
  std::uint16_t kindword = 0;
  SQLULEN arraysize = 0;
  SQLUSMALLINT* arraystatusptr = nullptr;
  SQLLEN* bindoffsetptr = nullptr;
  SQLINTEGER bindtype = 0;
  SQLSMALLINT desccount = 0;
  SQLULEN* rowsprocessedptr = nullptr;
  TDescRec* reclist = nullptr;
  SQLINTEGER reclistmax = 0;  // no record of reclist is numbered above this
  terror diag;
  tDRVSTMT* stmt = nullptr;
};

struct tDRVENV {
  tDRVDBC* firstdbc = nullptr;
  tDRVDBC* lastdbc = nullptr;
  // Guards the connection list (firstdbc, lastdbc and each connection's prevdbc/nextdbc).
  std::mutex dbclist;
  std::recursive_mutex callmutex;  // held by each exported call on the environment
  std::uint32_t magic = 0;
  terror diag;
  SQLINTEGER odbcversion = 3;
};

struct tDRVDBC {
  TBackEnd backend = beMySQL;
  tDRVDBC* prevdbc = nullptr;
  tDRVDBC* nextdbc = nullptr;
  tDRVENV* env = nullptr;
  tDRVSTMT* firststmt = nullptr;
  tDRVSTMT* laststmt = nullptr;
  // Guards the statement list (firststmt, laststmt and each statement's prevstmt/nextstmt).
  std::mutex stmtlist;
  std::shared_ptr<TraceFile> tracefile;  // open while connected with tracing
  bool connected = false;
  std::string serverurl, dbserver, loginuser;
  SecretText userpassword;  // the passwords are wiped when the record goes
  std::string proxyhost, proxyport, proxyuser;
  SecretText proxypassword;
  tserver* serverinfo = nullptr;
  std::string servercharset;
  std::string database;
  // ODBC 2 statement options set on the connection: every new statement takes them.
  std::vector<std::pair<SQLINTEGER, SQLULEN>> statementdefaults;
  // SQL_ATTR_CURRENT_CATALOG set before connecting: it wins over the data source's DATABASE.
  std::string catalogattribute;
  bool catalogset = false;
  SQLUINTEGER accessmode = SQL_MODE_READ_WRITE;
  std::int32_t readonly = 0;
  terror diag;
  std::string dsn;
  std::int32_t identifiercase = 0;
  HttpClient* webclient = nullptr;
  std::recursive_timed_mutex mutex;  // the ConnectionMutex
  std::recursive_mutex callmutex;    // held by each exported call on the connection itself
  std::uint32_t magic = 0;
  TConfig config;
  SQLUINTEGER metadataid = SQL_FALSE;
  TCacheEntry* selectcache = nullptr;
  std::string insertgroup, insertgroupfirst;
  std::string description;
  bool changedsn = false;
  // A stored password that could not be decrypted; reported when connecting.
  std::string passworderror;
  // Attributes an application may set before or after connecting.
  SQLUINTEGER logintimeout = 0;
  SQLUINTEGER connectiontimeout = 0;
  SQLUINTEGER packetsize = 0;
  SQLUINTEGER quietmode = 0;
  SQLUINTEGER txnisolation = 0;
  SQLUINTEGER odbccursors = SQL_CUR_USE_DRIVER;
  // Database the pending insert group was collected for; it is sent there.
  std::string insertgroupdatabase;
};

struct tDRVSTMT {
  tDRVSTMT* prevstmt = nullptr;
  tDRVSTMT* nextstmt = nullptr;
  tDRVDBC* dbc = nullptr;
  std::string sqltext;
  std::string senttext;
  std::string pagingsuffix;
  std::shared_ptr<TraceFile> tracefile;  // the connection's trace file at allocation
  TDesc ard, ird, apd, ipd;
  bool prepared = false;
  bool described = false;
  bool executed = false;
  // Set by SQLCancel, possibly from another thread: the flag lives in the shared cancel state.
  std::shared_ptr<TStatementCancel> cancelstate = std::make_shared<TStatementCancel>();
  std::atomic<bool>& cancelled = cancelstate->raised;
  SQLRETURN lastresult = SQL_SUCCESS;
  SQLLEN columncount = 0;
  SQLLEN rowcount = 0;
  TResultSet* resultset = nullptr;  // columns and rows of the last result
  SQLLEN affectedrows = 0;
  SQLLEN currentrow = -3;           // row index, or RowNone / RowBeforeFirst / RowAfterLast
  SQLULEN currentrownumber = 0;     // SQL_ATTR_ROW_NUMBER
  SQLUSMALLINT pendingparam = 0;
  terror diag;
  talias* aliaslist = nullptr;
  std::uint32_t magic = 0;
  SQLUINTEGER metadataid = SQL_FALSE;
  tOdatabase* searchdatabase = nullptr;  // catalog search position
  tOtable* searchtable = nullptr;
  // How far SQLGetData has read each column of the current row (ReadComplete: wholly read); reset
  // whenever the cursor is positioned.
  std::vector<std::size_t> readoffsets;
  SQLLEN readrow = -3;
  std::size_t readcolumn = 0;  // the column SQLGetData read last (0-based)
  // The catalog search has returned its last table; further steps find nothing.
  bool searchended = false;
  // SQL_CURSOR_STATIC (scrollable) or SQL_CURSOR_FORWARD_ONLY.
  SQLULEN cursortype = SQL_CURSOR_STATIC;
};

// Zero-filled allocation and freeing of the driver's records.
template <class T>
void AllocZeroed(T*& block) {
  block = new T{};
}

template <class T>
void FreeAndClear(T*& block) {
  if (block != nullptr) {
    delete block;
    block = nullptr;
  }
}

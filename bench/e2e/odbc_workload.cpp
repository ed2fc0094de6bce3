// One end-to-end workload through the Driver Manager, timed as an application sees it. Each run is
// its own process, so the peak resident size belongs to that workload alone. Prints key=value lines.
//
//   odbc_workload fetch   CONNSTR SQL     execute, bind every column, fetch every row
//   odbc_workload connect CONNSTR         SQLDriverConnect alone
//   odbc_workload ddl     CONNSTR TABLE   CREATE, ALTER and DROP of TABLE, each timed
//   odbc_workload markers CONNSTR TABLE N a SELECT with N bound markers in an IN list
//   odbc_workload catalog CONNSTR TABLE   40 SQLColumns on missing names, 40 on TABLE, SQLTables "%"
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak resident size since the last ResetPeak (the process's whole life where the system cannot
// reset it).
long PeakSinceResetKb() {
  // The blank after the colon matches the tab and padding of the status line, so "VmHWM:   10240
  // kB" yields 10240. Lines with another label convert nothing and the loop goes on.
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
  }
  // A missing file or label leaves kb at 0, which selects the whole-life peak instead.
  return kb > 0 ? kb : PeakKb();
}

// Starts the peak resident size anew from the current one, so a fetch's peak is not the connect's.
void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    // Writing 5 to clear_refs makes Linux lower the resident high-water mark to the present size;
    // the write reaches the kernel at the latest in fclose.
    std::fputs("5", f);
    std::fclose(f);
  }
}

long CurrentKb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    long pages = 0, resident = 0;
    // The second field of statm is the resident size in pages, each counted as 4 kB: 2500 pages
    // give 10000. Fewer than two numbers leave 0.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) == 2) kb = resident * 4;
    std::fclose(f);
  }
  return kb;
}

// Ends the process with status 1. std::exit does not unwind the stack, so a live Connection is not
// disconnected by its destructor.
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "%s failed: %s %s\n", what, state, text);
  std::exit(1);
}

// SQL_SUCCEEDED accepts SQL_SUCCESS_WITH_INFO too, so a warning such as a truncated column does
// not stop a run.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (!SQL_SUCCEEDED(rc)) Fail(type, handle, what);
}

struct Connection {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  double seconds = 0;

  explicit Connection(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The clock starts after the handles exist, so seconds holds the SQLDriverConnect call alone.
    auto t0 = Clock::now();
    SQLCHAR out[2048];
    SQLSMALLINT outLength = 0;
    Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out, &outLength,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    seconds = Seconds(t0);
  }
  // Disconnecting comes first because a connected handle cannot be freed, and the environment goes
  // last because it owns the connection.
  ~Connection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHSTMT Statement() {
    SQLHSTMT stmt = nullptr;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    return stmt;
  }
};

// The SQL text doubles as the label of a failure message.
void Exec(SQLHSTMT stmt, const std::string& sql) {
  Check(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, sql.c_str());
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// Binds each column as a C program would: integers, doubles and timestamps natively, the rest as text.
struct BoundColumn {
  SQLSMALLINT cType = SQL_C_CHAR;
  std::vector<char> buffer;
  // The driver writes the length or SQL_NULL_DATA here at a fetch, so the object must stay where
  // it is while bound.
  SQLLEN indicator = 0;
};

int Fetch(const std::string& connect, const std::string& sql) {
  Connection c(connect);
  ResetPeak();
  // Taken before the statement exists, so peak_kb minus base_kb shows what the query and its
  // buffers added.
  const long baseKb = CurrentKb();
  SQLHSTMT stmt = c.Statement();
  auto t0 = Clock::now();
  Check(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLExecDirect");
  const double executed = Seconds(t0);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  // Sized once before binding: SQLBindCol keeps the addresses of buffer and indicator, and a
  // vector that grew would move them.
  std::vector<BoundColumn> bound(static_cast<std::size_t>(columns));
  for (SQLUSMALLINT i = 1; i <= columns; ++i) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
    BoundColumn& b = bound[i - 1];
    switch (type) {
      case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
        b.cType = SQL_C_SBIGINT; b.buffer.resize(sizeof(SQLBIGINT)); break;
      case SQL_DOUBLE: case SQL_FLOAT: case SQL_REAL:
        b.cType = SQL_C_DOUBLE; b.buffer.resize(sizeof(double)); break;
      case SQL_TYPE_TIMESTAMP: case SQL_TYPE_DATE:
        b.cType = SQL_C_TYPE_TIMESTAMP; b.buffer.resize(sizeof(SQL_TIMESTAMP_STRUCT)); break;
      default:
        // Four bytes a character plus the terminator: a size of 20 gives 81 bytes. A size of 0, or
        // 4096 and more, gives a flat 4096, and longer text is cut with a warning that Check lets
        // pass.
        b.cType = SQL_C_CHAR; b.buffer.resize(size > 0 && size < 4096 ? size * 4 + 1 : 4096); break;
    }
    Check(SQLBindCol(stmt, i, b.cType, b.buffer.data(), static_cast<SQLLEN>(b.buffer.size()), &b.indicator),
          SQL_HANDLE_STMT, stmt, "SQLBindCol");
  }
  long rows = 0;
  SQLRETURN rc;
  // Any code but SQL_NO_DATA reaches Check, so an error ends the program instead of passing for
  // the end of the rows.
  while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
    Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
    ++rows;
  }
  const double total = Seconds(t0);
  // Freed while bound still exists, since the statement refers to its buffers. The high-water mark
  // printed next keeps the peak even after this release.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  std::printf("rows=%ld\nexecute_s=%.4f\nfetch_s=%.4f\ntotal_s=%.4f\nbase_kb=%ld\npeak_kb=%ld\n", rows, executed,
              total - executed, total, baseKb, PeakSinceResetKb());
  return 0;
}

int Connect(const std::string& connect) {
  Connection c(connect);
  std::printf("connect_s=%.4f\npeak_kb=%ld\n", c.seconds, PeakKb());
  return 0;
}

int Ddl(const std::string& connect, const std::string& table) {
  Connection c(connect);
  SQLHSTMT stmt = c.Statement();
  // The result goes unchecked and untimed: this clears a table left by an earlier run, and the
  // temporary string lives until the call returns.
  SQLExecDirect(stmt, (SQLCHAR*)("DROP TABLE IF EXISTS " + table).c_str(), SQL_NTS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  const char* names[] = {"create_s", "alter_s", "drop_s"};
  // names and statements run in step, and the order matters: ALTER and DROP need the table that
  // CREATE made.
  const std::string statements[] = {"CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(20))",
                                    "ALTER TABLE " + table + " ADD COLUMN w INT", "DROP TABLE " + table};
  for (int i = 0; i < 3; ++i) {
    auto t0 = Clock::now();
    Exec(stmt, statements[i]);
    std::printf("%s=%.4f\n", names[i], Seconds(t0));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return 0;
}

int Markers(const std::string& connect, const std::string& table, int count) {
  Connection c(connect);
  SQLHSTMT stmt = c.Statement();
  std::string sql = "SELECT COUNT(*) FROM " + table + " WHERE id IN (";
  for (int i = 0; i < count; ++i) sql += i ? ",?" : "?";
  sql += ")";
  // Full size from the start, because SQLBindParameter stores the address of values[i] and the
  // driver reads it at SQLExecute.
  std::vector<SQLINTEGER> values(static_cast<std::size_t>(count));
  auto t0 = Clock::now();
  Check(SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLPrepare");
  for (int i = 0; i < count; ++i) {
    values[i] = i + 1;
    // Markers are numbered from 1, and marker 1 receives the value 1. The null indicator pointer
    // says the value is not NULL.
    Check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                           &values[i], 0, nullptr),
          SQL_HANDLE_STMT, stmt, "SQLBindParameter");
  }
  Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "SQLExecute");
  SQLBIGINT found = 0;
  SQLLEN indicator = 0;
  Check(SQLFetch(stmt), SQL_HANDLE_STMT, stmt, "SQLFetch");
  SQLGetData(stmt, 1, SQL_C_SBIGINT, &found, 0, &indicator);
  std::printf("markers_s=%.4f\nfound=%lld\n", Seconds(t0), static_cast<long long>(found));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return 0;
}

}  // namespace

// Every row of a catalog result fetched; the number of rows.
long FetchAll(SQLHSTMT stmt) {
  long rows = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
  // Closing the cursor lets the caller issue the next catalog function on the same statement.
  SQLFreeStmt(stmt, SQL_CLOSE);
  return rows;
}

int Catalog(const std::string& connect, const std::string& table) {
  Connection c(connect);
  SQLHSTMT stmt = c.Statement();
  auto t0 = Clock::now();
  for (int i = 0; i < 40; ++i) {
    std::string name = "missing_" + std::to_string(i);
    Check(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)name.c_str(), SQL_NTS, nullptr, 0), SQL_HANDLE_STMT,
          stmt, "SQLColumns");
    FetchAll(stmt);
  }
  std::printf("misses_s=%.4f\n", Seconds(t0));
  t0 = Clock::now();
  long columns = 0;
  for (int i = 0; i < 40; ++i) {
    Check(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0), SQL_HANDLE_STMT,
          stmt, "SQLColumns");
    // The count adds up over the calls: a table of 3 columns gives 120.
    columns += FetchAll(stmt);
  }
  std::printf("columns_s=%.4f\ncolumns=%ld\n", Seconds(t0), columns);
  t0 = Clock::now();
  Check(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, (SQLCHAR*)"TABLE", SQL_NTS), SQL_HANDLE_STMT,
        stmt, "SQLTables");
  // The clock has run since before SQLTables, so tables_s includes fetching the rows.
  const long tables = FetchAll(stmt);
  std::printf("tables_s=%.4f\ntables=%ld\n", Seconds(t0), tables);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return 0;
}

// Exit status 2 means a wrong mode or too few arguments, 1 a failed ODBC call; extra arguments are
// ignored.
int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "fetch")) return Fetch(argv[2], argv[3]);
  if (argc >= 3 && !std::strcmp(argv[1], "connect")) return Connect(argv[2]);
  if (argc >= 4 && !std::strcmp(argv[1], "ddl")) return Ddl(argv[2], argv[3]);
  if (argc >= 5 && !std::strcmp(argv[1], "markers")) return Markers(argv[2], argv[3], std::atoi(argv[4]));
  if (argc >= 4 && !std::strcmp(argv[1], "catalog")) return Catalog(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s fetch|connect|ddl|markers|catalog CONNSTR ...\n", argv[0]);
  return 2;
}

// Catalog functions through unixODBC's Driver Manager against the local stack, on the schema of
// catalog_schema.sql: the rows of each function and the columns of its result set as ODBC defines
// them (where ODBC leaves a choice, as the MariaDB connector answers on the same schema).
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

using Row = std::vector<std::string>;
using RowList = std::vector<Row>;
// Fetch puts this marker where a column is SQL NULL, so expected rows can tell NULL from an empty
// text: in {A, N, "orders", "TABLE", ""} the schema is NULL and the remarks are empty.
const std::string N = "<NULL>";
// Open makes this the connection's current database, so calls without a catalog argument are
// expected to answer from it.
const std::string A = "zelvarin_cat_a";
// The second database also has tables named orders and order_lines, with other keys and rules, so
// an answer taken from the wrong database shows up in the compared rows.
const std::string B = "zelvarin_cat_b";

std::string SchemaFile() { return std::string(ZELVARIN_SOURCE_DIR) + "/tests/dm/catalog_schema.sql"; }

// A file that cannot be opened gives an empty string rather than an error; LoadSchema relies on
// that to report an unreadable schema.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Loads the schema once per stack and schema text: test programs run in parallel, so a lock
// file in the stack's directory serialises them and a stamp in the schema says what was loaded.
bool LoadSchema(const StackEnv& env, std::string& error) {
  // The whole text is read because the stamp is made from it: any edit of the schema file gives a
  // new stamp and so a reload on the next run.
  const std::string text = ReadFile(SchemaFile());
  if (text.empty()) {
    error = "cannot read " + SchemaFile();
    return false;
  }
  // The stamp is the hash written as decimal digits. A 64-bit value has at most 20 of them, which
  // fits the VARCHAR(40) column below.
  const std::string stamp = std::to_string(std::hash<std::string>{}(text));
  // Child processes inherit the test's environment, so a preloaded library or sanitizer options
  // meant for the test program are removed before the client starts. The client accepts
  // --defaults-file only as its first option, so further options have to be appended after it.
  const std::string client = "env -u LD_PRELOAD -u ASAN_OPTIONS mariadb --defaults-file=" +
                             Quoted(env["ZELVARIN_DB_ROOT_CNF"]) + " --default-character-set=utf8mb4";
  const std::string lockPath = env["ZELVARIN_STACK_DIR"] + "/catalog-schema.lock";
  // The file's content does not matter, only the lock on it. It is created when absent and left in
  // place afterwards, so that later programs lock the same file.
  int lock = open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
  // LOCK_EX waits until another program has finished its load, so the check below then finds that
  // program's stamp. flock runs only on a valid descriptor, and the error path closes only what
  // was opened.
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    error = "cannot lock " + lockPath;
    if (lock >= 0) close(lock);
    return false;
  }
  // With -N and -B the client prints bare values without a header, so any output means that the
  // stamp was found. On a fresh server the query fails because the table is absent; its message is
  // discarded, grep sees nothing and the schema gets loaded. The exit status of the pipeline is
  // that of grep.
  const std::string check = client + " -N -B -e " +
                            Quoted("SELECT stamp FROM zelvarin_cat_b.schema_stamp WHERE stamp = '" + stamp + "'") +
                            " 2>/dev/null | grep -q .";
  bool ok = std::system(check.c_str()) == 0;
  if (!ok) {
    // The stamp is written last and only after the schema loaded without error, so a broken load
    // is tried again by the next program. CREATE TABLE has no IF NOT EXISTS: the schema script has
    // to leave zelvarin_cat_b in place without an old schema_stamp table.
    const std::string load = client + " < " + Quoted(SchemaFile()) + " && " + client + " -e " +
                             Quoted("CREATE TABLE zelvarin_cat_b.schema_stamp (stamp VARCHAR(40)); INSERT INTO "
                                    "zelvarin_cat_b.schema_stamp VALUES ('" + stamp + "')");
    ok = std::system(load.c_str()) == 0;
    if (!ok) error = "loading " + SchemaFile() + " failed";
  }
  // The lock is held across both the check and the load; releasing it between them would let two
  // programs load at the same time.
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

// One result column as SQLDescribeCol reports it.
struct Described {
  std::string name;
  SQLSMALLINT type;
  SQLSMALLINT nullable;
  // Compares all three fields, which is what lets a whole Shape be compared with one EXPECT_EQ.
  bool operator==(const Described&) const = default;
};
// GoogleTest uses this to print a mismatch in readable form: a KEY_SEQ column that is SQL_SMALLINT
// and SQL_NO_NULLS appears as KEY_SEQ/5/0.
std::ostream& operator<<(std::ostream& out, const Described& d) {
  return out << d.name << "/" << d.type << "/" << d.nullable;
}
using Shape = std::vector<Described>;

// Short names keep the expected tables below readable. Text columns are expected as SQL_VARCHAR
// exactly, so an answer of SQL_WVARCHAR would fail the comparison.
constexpr SQLSMALLINT V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER;
constexpr SQLSMALLINT Null = SQL_NULLABLE, NotNull = SQL_NO_NULLS;

// The stack settings and the outcome of the schema load are static and shared, while each test
// gets its own environment, connection and statement. CatalogRows inherits SetUpTestSuite, so the
// load runs once more for that suite, where the stamp normally makes it a mere check.
class CatalogThroughDriverManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing is asserted here: the results are kept, and SetUp turns a missing stack into a skip
    // and a failed load into a failure of each test, with the stored message.
    env_ = StackEnv::Load();
    if (env_) loaded_ = LoadSchema(*env_, loadError_);
  }

  void SetUp() override {
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_TRUE(loaded_) << loadError_;
    Open(SQL_OV_ODBC3);
  }
  // GoogleTest also calls this after SetUp has skipped or failed, so Close can be reached before
  // any handle was allocated.
  void TearDown() override { Close(); }

  // The ODBC version belongs to the environment and must be set before connecting, so a test that
  // wants another version has to call Close and then Open again. A failed ASSERT leaves only this
  // function, not the test that called it.
  void Open(SQLINTEGER version) {
    ASSERT_NE(env = NewOdbcEnvironment(version), nullptr);
    // Everything from ";DATABASE=" onwards is replaced: "X=1;DATABASE=foo;Y=2" becomes
    // "X=1;DATABASE=zelvarin_cat_a;UTF8REMOTE=YES;UTF8=YES". Without that key, find returns npos
    // and the whole string is kept. The UTF8 options matter to the rows that compare non-ASCII
    // names as UTF-8 bytes.
    std::string in = env_->ConnectionString();
    in = in.substr(0, in.find(";DATABASE=")) + ";DATABASE=" + A + ";UTF8REMOTE=YES;UTF8=YES";
    ASSERT_TRUE(DriverConnect(env, dbc, in));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  // ODBC frees an environment only when no connection is left on it, so the statement and
  // connection go first. Resetting env makes a repeated Close skip the environment.
  void Close() {
    FreeConnectionHandles(dbc, stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }

  // Has to run before Fetch, which closes the cursor and with it the result set described here.
  // Size and digits are requested but not compared.
  Shape Describe() {
    Shape out;
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[128] = {};
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
      out.push_back({reinterpret_cast<char*>(name), type, nullable});
    }
    return out;
  }
  // Every row of the result as texts (NULL as "<NULL>"), only the given columns (1-based) when any.
  RowList Fetch(const std::vector<SQLUSMALLINT>& columns = {}) {
    // Columns should be listed in ascending order, because ODBC lets a driver refuse SQLGetData
    // for a column before the last one read.
    RowList out;
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    std::vector<SQLUSMALLINT> wanted = columns;
    if (wanted.empty())
      for (SQLUSMALLINT c = 1; c <= count; ++c) wanted.push_back(c);
    // SQL_NO_DATA is the normal end. Any error is recorded and also ends the loop, which would
    // otherwise go on calling a failing SQLFetch.
    for (SQLRETURN rc; (rc = SQLFetch(stmt)) != SQL_NO_DATA;) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
      if (!SQL_SUCCEEDED(rc)) break;
      Row row;
      for (SQLUSMALLINT c : wanted) {
        // A longer value arrives cut to 511 bytes plus the terminator; SQLGetData then answers
        // SQL_SUCCESS_WITH_INFO, which counts as success here.
        char value[512] = {};
        SQLLEN length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length)));
        row.push_back(length == SQL_NULL_DATA ? N : std::string(value));
      }
      out.push_back(row);
    }
    // Closes the cursor but keeps the statement, so a test can make its next catalog call on the
    // same handle instead of getting an invalid cursor state.
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }

  inline static std::optional<StackEnv> env_;
  inline static bool loaded_ = false;
  inline static std::string loadError_;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

using Opt = std::optional<std::string>;
// Stands for an argument that is not given and reaches ODBC as a null pointer. That differs from
// T(""), an empty text, which the TablesNoSchemas case passes.
const Opt None;
Opt T(const std::string& s) { return s; }

// One catalog call: the function and its arguments, as a callable on the statement.
using Call = std::function<SQLRETURN(SQLHSTMT)>;

// A catalog argument: a null pointer for nullopt.
SQLCHAR* p(Opt& o) { return o ? reinterpret_cast<SQLCHAR*>(o->data()) : nullptr; }

// The lambda holds copies of the arguments, so a Call can sit in a table of cases long before a
// statement exists. It is mutable because ODBC takes non-const character pointers. Of these
// helpers only this one passes a schema; the others send a null pointer for it.
Call Tables(Opt c, Opt s, Opt t, Opt types) {
  return [=](SQLHSTMT h) mutable {
    return SQLTables(h, p(c), SQL_NTS, p(s), SQL_NTS, p(t), SQL_NTS, p(types), SQL_NTS);
  };
}
Call Columns(Opt c, Opt t, Opt col) {
  return [=](SQLHSTMT h) mutable {
    return SQLColumns(h, p(c), SQL_NTS, nullptr, 0, p(t), SQL_NTS, p(col), SQL_NTS);
  };
}
Call PrimaryKeys(Opt c, Opt t) {
  return [=](SQLHSTMT h) mutable {
    return SQLPrimaryKeys(h, p(c), SQL_NTS, nullptr, 0, p(t), SQL_NTS);
  };
}
// SQL_QUICK asks for CARDINALITY and PAGES only if they are readily available, so the row cases
// leave those two columns out.
Call Statistics(Opt c, Opt t, SQLUSMALLINT unique) {
  return [=](SQLHSTMT h) mutable {
    return SQLStatistics(h, p(c), SQL_NTS, nullptr, 0, p(t), SQL_NTS, unique, SQL_QUICK);
  };
}
// Session scope is requested, which matches the SCOPE value 2 in the expected rows. SQL_NULLABLE
// also admits keys with nullable columns, so the choice of u2 and u3 for the table nopk is not
// forced by the call.
Call SpecialColumns(SQLUSMALLINT kind, Opt c, Opt t) {
  return [=](SQLHSTMT h) mutable {
    return SQLSpecialColumns(h, kind, p(c), SQL_NTS, nullptr, 0, p(t), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
  };
}
// Giving only the primary key side lists the constraints that refer to that table; giving only the
// foreign key side lists the table's own constraints. The cases below use one side at a time.
Call ForeignKeys(Opt pc, Opt pt, Opt fc, Opt ft) {
  return [=](SQLHSTMT h) mutable {
    return SQLForeignKeys(h, p(pc), SQL_NTS, nullptr, 0, p(pt), SQL_NTS, p(fc), SQL_NTS, nullptr, 0, p(ft), SQL_NTS);
  };
}
Call Procedures(Opt c, Opt name) {
  return [=](SQLHSTMT h) mutable {
    return SQLProcedures(h, p(c), SQL_NTS, nullptr, 0, p(name), SQL_NTS);
  };
}
Call ProcedureColumns(Opt c, Opt name, Opt column) {
  return [=](SQLHSTMT h) mutable {
    return SQLProcedureColumns(h, p(c), SQL_NTS, nullptr, 0, p(name), SQL_NTS, p(column), SQL_NTS);
  };
}

// The result set of each function: names, SQL types and nullability as ODBC defines them
// ("not NULL" columns are SQL_NO_NULLS).
struct ShapeCase {
  const char* function;
  Call call;
  // Compared in order and length as well as content, so a missing, extra or swapped column fails.
  Shape shape;
};

TEST_F(CatalogThroughDriverManager, ResultSetsHaveTheOdbcColumns) {
  const ShapeCase cases[] = {
      {"SQLTables", Tables(T(A), None, T("orders"), None),
       {{"TABLE_CAT", V, Null}, {"TABLE_SCHEM", V, Null}, {"TABLE_NAME", V, Null}, {"TABLE_TYPE", V, Null},
        {"REMARKS", V, Null}}},
      {"SQLColumns", Columns(T(A), T("orders"), None),
       {{"TABLE_CAT", V, Null},         {"TABLE_SCHEM", V, Null},      {"TABLE_NAME", V, NotNull},
        {"COLUMN_NAME", V, NotNull},    {"DATA_TYPE", S, NotNull},     {"TYPE_NAME", V, NotNull},
        {"COLUMN_SIZE", I, Null},       {"BUFFER_LENGTH", I, Null},    {"DECIMAL_DIGITS", S, Null},
        {"NUM_PREC_RADIX", S, Null},    {"NULLABLE", S, NotNull},      {"REMARKS", V, Null},
        {"COLUMN_DEF", V, Null},        {"SQL_DATA_TYPE", S, NotNull}, {"SQL_DATETIME_SUB", S, Null},
        {"CHAR_OCTET_LENGTH", I, Null}, {"ORDINAL_POSITION", I, NotNull}, {"IS_NULLABLE", V, Null}}},
      {"SQLPrimaryKeys", PrimaryKeys(T(A), T("orders")),
       {{"TABLE_CAT", V, Null}, {"TABLE_SCHEM", V, Null}, {"TABLE_NAME", V, NotNull}, {"COLUMN_NAME", V, NotNull},
        {"KEY_SEQ", S, NotNull}, {"PK_NAME", V, Null}}},
      {"SQLForeignKeys", ForeignKeys(None, None, T(A), T("order_lines")),
       {{"PKTABLE_CAT", V, Null},   {"PKTABLE_SCHEM", V, Null},    {"PKTABLE_NAME", V, NotNull},
        {"PKCOLUMN_NAME", V, NotNull}, {"FKTABLE_CAT", V, Null},   {"FKTABLE_SCHEM", V, Null},
        {"FKTABLE_NAME", V, NotNull}, {"FKCOLUMN_NAME", V, NotNull}, {"KEY_SEQ", S, NotNull},
        {"UPDATE_RULE", S, Null},   {"DELETE_RULE", S, Null},      {"FK_NAME", V, Null},
        {"PK_NAME", V, Null},       {"DEFERRABILITY", S, Null}}},
      {"SQLStatistics", Statistics(T(A), T("orders"), SQL_INDEX_ALL),
       {{"TABLE_CAT", V, Null},   {"TABLE_SCHEM", V, Null},      {"TABLE_NAME", V, NotNull},
        {"NON_UNIQUE", S, Null},  {"INDEX_QUALIFIER", V, Null},  {"INDEX_NAME", V, Null},
        {"TYPE", S, NotNull},     {"ORDINAL_POSITION", S, Null}, {"COLUMN_NAME", V, Null},
        {"ASC_OR_DESC", V, Null}, {"CARDINALITY", I, Null},      {"PAGES", I, Null},
        {"FILTER_CONDITION", V, Null}}},
      {"SQLSpecialColumns", SpecialColumns(SQL_BEST_ROWID, T(A), T("orders")),
       {{"SCOPE", S, Null}, {"COLUMN_NAME", V, NotNull}, {"DATA_TYPE", S, NotNull}, {"TYPE_NAME", V, NotNull},
        {"COLUMN_SIZE", I, Null}, {"BUFFER_LENGTH", I, Null}, {"DECIMAL_DIGITS", S, Null},
        {"PSEUDO_COLUMN", S, Null}}},
      {"SQLProcedures", Procedures(T(A), None),
       {{"PROCEDURE_CAT", V, Null}, {"PROCEDURE_SCHEM", V, Null}, {"PROCEDURE_NAME", V, NotNull},
        {"NUM_INPUT_PARAMS", I, Null}, {"NUM_OUTPUT_PARAMS", I, Null}, {"NUM_RESULT_SETS", I, Null},
        {"REMARKS", V, Null}, {"PROCEDURE_TYPE", S, Null}}},
      {"SQLProcedureColumns", ProcedureColumns(T(A), None, None),
       {{"PROCEDURE_CAT", V, Null},    {"PROCEDURE_SCHEM", V, Null},  {"PROCEDURE_NAME", V, NotNull},
        {"COLUMN_NAME", V, NotNull},   {"COLUMN_TYPE", S, NotNull},   {"DATA_TYPE", S, NotNull},
        {"TYPE_NAME", V, NotNull},     {"COLUMN_SIZE", I, Null},      {"BUFFER_LENGTH", I, Null},
        {"DECIMAL_DIGITS", S, Null},   {"NUM_PREC_RADIX", S, Null},   {"NULLABLE", S, NotNull},
        {"REMARKS", V, Null},          {"COLUMN_DEF", V, Null},       {"SQL_DATA_TYPE", S, NotNull},
        {"SQL_DATETIME_SUB", S, Null}, {"CHAR_OCTET_LENGTH", I, Null}, {"ORDINAL_POSITION", I, NotNull},
        {"IS_NULLABLE", V, Null}}},
  };
  // All cases share one statement: the call opens a result, Describe reads its columns, and Fetch
  // reads the rows and closes it for the next case. A failed call stops the test, while a wrong
  // shape lets the remaining cases run.
  for (const ShapeCase& c : cases) {
    ASSERT_EQ(c.call(stmt), SQL_SUCCESS) << c.function << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    EXPECT_EQ(Describe(), c.shape) << c.function;
    // Each call must find at least one row, so the schema has to keep matching objects, procedures
    // with parameters included.
    EXPECT_FALSE(Fetch().empty()) << c.function;
  }
}

// The rows of each function on the schema; only the listed result columns are compared.
struct RowsCase {
  // Becomes part of the GoogleTest test name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  Call call;
  // Column numbers start at 1, and each expected row has one text per number listed, in the same
  // order.
  std::vector<SQLUSMALLINT> columns;
  // The order of rows is compared too: TablesBothKinds, for example, expects all tables before the
  // views, each group sorted by name.
  RowList rows;
};

class CatalogRows : public CatalogThroughDriverManager, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(CatalogRows, AreOdbcs) {
  const RowsCase& c = GetParam();
  ASSERT_EQ(c.call(stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  EXPECT_EQ(Fetch(c.columns), c.rows);
}

const std::vector<SQLUSMALLINT> TableCols = {1, 2, 3, 4, 5};
const std::vector<SQLUSMALLINT> KeyCols = {1, 2, 3, 4, 5, 6};
// Leaves out 2 and 6, the two schema columns. In the composite case "1", "0" and "7" at the end
// mean SQL_RESTRICT on update, SQL_CASCADE on delete and SQL_NOT_DEFERRABLE; the other rules that
// occur are 2 for SQL_SET_NULL and 3 for SQL_NO_ACTION.
const std::vector<SQLUSMALLINT> ForeignCols = {1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14};
// These are SCOPE, COLUMN_NAME, DATA_TYPE and PSEUDO_COLUMN. The row {"2", "order_no", "4", "1"}
// reads as session scope, SQL_INTEGER and not a pseudo column; a row version column has a NULL
// scope instead.
const std::vector<SQLUSMALLINT> SpecialCols = {1, 2, 3, 8};
// Leaves out 13 to 16, from REMARKS to SQL_DATETIME_SUB. COLUMN_TYPE is 1 for input, 2 for both
// ways, 4 for output and 5 for a return value, which has an empty name and position 0. Lengths are
// in bytes: the varchar of 20 characters gives 80 at four bytes each, and the decimal of 10 digits
// gives 12, with sign and point.
const std::vector<SQLUSMALLINT> ProcedureColumnCols = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19};

// In C++ "zelvarin\\_cat\\__" is the pattern zelvarin\_cat\__, whose first two underscores are
// literal while the last matches one character, so both databases are found. Unescaped, a_b also
// finds axb. The literal is split before "e" because a hex escape takes every hex digit that
// follows, and e is one.
INSTANTIATE_TEST_SUITE_P(
    Schema, CatalogRows,
    ::testing::Values(
        // SQLTables: the catalog is a pattern; "_" is one character, also a two-byte one.
        RowsCase{"TablesCatalogPattern", Tables(T("zelvarin\\_cat\\__"), None, T("orders"), None), TableCols,
                 {{A, N, "orders", "TABLE", ""}, {B, N, "orders", "TABLE", ""}}},
        RowsCase{"TablesUnderscore", Tables(T(A), None, T("a_b"), None), {3}, {{"a_b"}, {"axb"}}},
        RowsCase{"TablesEscapedUnderscore", Tables(T(A), None, T("a\\_b"), None), {3}, {{"a_b"}}},
        RowsCase{"TablesPercentInName", Tables(T(A), None, T("pct\\%tab"), None), {3}, {{"pct%tab"}}},
        RowsCase{"TablesBlankAndQuotes", Tables(T(A), None, T("%'%"), None), {3}, {{"quo'te\"s"}}},
        RowsCase{"TablesNonAscii", Tables(T(A), None, T("gr__e"), None), {3}, {{"gr\xc3\xbc\xc3\x9f" "e"}}},
        // Views by their kind, the broken one too; TABLE lists no views.
        RowsCase{"TablesViews", Tables(T(A), None, None, T("VIEW")), TableCols,
                 {{A, N, "v_broken", "VIEW", ""}, {A, N, "v_orders", "VIEW", ""}}},
        RowsCase{"TablesTablesOnly", Tables(T(A), None, T("v%"), T("'TABLE'")), TableCols, {}},
        RowsCase{"TablesBothKinds", Tables(T(A), None, T("%o%"), T("'VIEW', 'TABLE'")), {3, 4},
                 {{"customers", "TABLE"}, {"nopk", "TABLE"}, {"order_lines", "TABLE"}, {"orders", "TABLE"},
                  {"quo'te\"s", "TABLE"}, {"v_broken", "VIEW"}, {"v_orders", "VIEW"}}},
        RowsCase{"TablesNoSchemas", Tables(T(""), T("%"), T(""), None), TableCols, {}},
        RowsCase{"ColumnsOfAwkwardNames", Columns(T(A), T("with blank"), None), {3, 4, 17},
                 {{"with blank", "col one", "1"}}},
        RowsCase{"ColumnsNonAscii", Columns(T(A), T("gr%"), T("ma_")), {3, 4},
                 {{"gr\xc3\xbc\xc3\x9f" "e", "ma\xc3\x9f"}}},
        // Key functions: without a catalog, the current database's table.
        RowsCase{"PrimaryKeysComposite", PrimaryKeys(None, T("orders")), KeyCols,
                 {{A, N, "orders", "region", "1", "PRIMARY"}, {A, N, "orders", "order_no", "2", "PRIMARY"}}},
        RowsCase{"PrimaryKeysOtherDatabase", PrimaryKeys(T(B), T("orders")), KeyCols,
                 {{B, N, "orders", "id", "1", "PRIMARY"}}},
        RowsCase{"StatisticsUnique", Statistics(None, T("nopk"), SQL_INDEX_UNIQUE), {1, 3, 4, 6, 7, 8, 9},
                 {{A, "nopk", "0", "uk_u1", "3", "1", "u1"},
                  {A, "nopk", "0", "uk_u23", "3", "1", "u2"},
                  {A, "nopk", "0", "uk_u23", "3", "2", "u3"}}},
        RowsCase{"StatisticsAll", Statistics(None, T("orders"), SQL_INDEX_ALL), {1, 4, 6, 8, 9},
                 {{A, "0", "PRIMARY", "1", "region"},
                  {A, "0", "PRIMARY", "2", "order_no"},
                  {A, "1", "fk_orders_customer", "1", "customer_id"},
                  {A, "1", "idx_note", "1", "note"}}},
        RowsCase{"BestRowIdIsTheWholePrimaryKey", SpecialColumns(SQL_BEST_ROWID, None, T("orders")), SpecialCols,
                 {{"2", "region", "1", "1"}, {"2", "order_no", "4", "1"}}},
        RowsCase{"BestRowIdOfAUniqueNotNullKey", SpecialColumns(SQL_BEST_ROWID, None, T("nopk")), SpecialCols,
                 {{"2", "u2", "4", "1"}, {"2", "u3", "4", "1"}}},
        RowsCase{"BestRowIdOtherDatabase", SpecialColumns(SQL_BEST_ROWID, T(B), T("orders")), SpecialCols,
                 {{"2", "id", "4", "1"}}},
        RowsCase{"RowVersionIsTheSelfUpdatingTimestamp", SpecialColumns(SQL_ROWVER, None, T("orders")), SpecialCols,
                 {{N, "changed", "93", "1"}}},
        // Foreign keys: each database's own constraint, its own rules.
        RowsCase{"ForeignKeysComposite", ForeignKeys(None, None, None, T("order_lines")), ForeignCols,
                 {{A, "orders", "region", A, "order_lines", "region", "1", "1", "0", "fk_lines_orders", "PRIMARY", "7"},
                  {A, "orders", "order_no", A, "order_lines", "order_no", "2", "1", "0", "fk_lines_orders", "PRIMARY",
                   "7"}}},
        RowsCase{"ForeignKeysSameNameOtherDatabase", ForeignKeys(None, None, T(B), T("order_lines")), ForeignCols,
                 {{B, "orders", "id", B, "order_lines", "order_no", "1", "3", "2", "fk_lines_orders", "PRIMARY", "7"}}},
        RowsCase{"ForeignKeysToAUniqueKeyAcrossDatabases", ForeignKeys(T(A), T("customers"), None, None), ForeignCols,
                 {{A, "customers", "id", A, "orders", "customer_id", "1", "1", "1", "fk_orders_customer", "PRIMARY",
                   "7"},
                  {A, "customers", "code", B, "invoices", "cust_code", "1", "0", "2", "fk_invoices_customer",
                   "uq_code", "7"}}},
        RowsCase{"Procedures", Procedures(T(A), None), {1, 2, 3, 7, 8},
                 {{A, N, "f_twice", "", "2"}, {A, N, "p_modes", "three modes", "1"}}},
        RowsCase{"ProcedureColumnsModes", ProcedureColumns(T(A), T("p_modes"), None), ProcedureColumnCols,
                 {{A, N, "p_modes", "p_in", "1", "4", "int", "10", "4", "0", "10", "2", N, "1", ""},
                  {A, N, "p_modes", "p_out", "4", "12", "varchar", "20", "80", N, N, "2", "80", "2", ""},
                  {A, N, "p_modes", "p_both", "2", "3", "decimal", "10", "12", "2", "10", "2", N, "3", ""}}},
        RowsCase{"ProcedureColumnsReturnValue", ProcedureColumns(T(A), T("f\\_%"), None), ProcedureColumnCols,
                 {{A, N, "f_twice", "", "5", "-5", "bigint", "19", "8", "0", "10", "2", N, "0", ""},
                  {A, N, "f_twice", "x", "1", "4", "int", "10", "4", "0", "10", "2", N, "1", ""}}},
        RowsCase{"ProcedureColumnsByName", ProcedureColumns(T(A), T("%"), T("p\\_b%")), {3, 4},
                 {{"p_modes", "p_both"}}},
        RowsCase{"ProcedureColumnsOtherDatabase", ProcedureColumns(T(B), None, None), {3}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogThroughDriverManager, MetadataIdMakesArgumentsIdentifiers) {
  // The attribute stays set on this statement, so it governs every call in the rest of the test.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  // Quoted: literal, a doubled backquote is one; unquoted: any letter case, no pattern.
  ASSERT_EQ(Tables(T(A), None, T("`back``tick`"), None)(stmt), SQL_SUCCESS);
  // The outer backquotes are removed and the inner pair becomes one, so `back``tick` names the
  // table back`tick.
  EXPECT_EQ(Fetch({3}), (RowList{{"back`tick"}}));
  ASSERT_EQ(Tables(T(A), None, T("A_B"), None)(stmt), SQL_SUCCESS);
  // As a pattern the underscore would match axb as well, as in TablesUnderscore; as an identifier
  // only a_b is left, found despite the upper case.
  EXPECT_EQ(Fetch({3}), (RowList{{"a_b"}}));
  // A null table name is not an identifier.
  for (const Call& call : {Tables(T(A), None, None, None), Columns(T(A), None, None), PrimaryKeys(T(A), None),
                           SpecialColumns(SQL_BEST_ROWID, T(A), None)}) {
    // A failed call opens no cursor, so the next one can follow without a Fetch in between.
    EXPECT_EQ(call(stmt), SQL_ERROR);
    // HY009 is the ODBC state for an invalid use of a null pointer.
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt).state, "HY009");
  }
  // The attribute takes SQL_TRUE and SQL_FALSE only; the catalog calls go on working.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
  // HY024 is the ODBC state for an invalid attribute value.
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt).state, "HY024");
  ASSERT_EQ(PrimaryKeys(T(A), T("orders"))(stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
  EXPECT_EQ(Fetch({4}), (RowList{{"region"}, {"order_no"}}));
}

TEST_F(CatalogThroughDriverManager, TablesCatalogIsLiteralForOdbc2Applications) {
  // SetUp has already connected as an ODBC 3 application, and the version cannot be changed under
  // an open connection, so everything is closed and opened again.
  Close();
  Open(SQL_OV_ODBC2);
  ASSERT_EQ(Tables(T("zelvarin\\_cat\\__"), None, T("orders"), None)(stmt), SQL_SUCCESS);
  // The same text finds both databases under ODBC 3. Taken literally, backslashes included, it
  // names no database. Fetch also closes the empty result before the next call.
  EXPECT_TRUE(Fetch().empty());
  ASSERT_EQ(Tables(T(B), None, T("orders"), None)(stmt), SQL_SUCCESS);
  EXPECT_EQ(Fetch({1, 3}), (RowList{{B, "orders"}}));
}

TEST_F(CatalogThroughDriverManager, KeyFunctionsFollowTheCurrentCatalog) {
  // A non-const copy is needed because SQLSetConnectAttr takes a non-const pointer and B is const.
  std::string other = B;
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, other.data(), SQL_NTS), SQL_SUCCESS)
      << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  for (const Call& call : {PrimaryKeys(None, T("orders")), Statistics(None, T("orders"), SQL_INDEX_UNIQUE)}) {
    ASSERT_EQ(call(stmt), SQL_SUCCESS) << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    for (const Row& row : Fetch({1})) EXPECT_EQ(row[0], B);
  }
  ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, None, T("orders"))(stmt), SQL_SUCCESS);
  // The key of orders is id in this database but region and order_no in the first one, so this row
  // shows which table was used.
  EXPECT_EQ(Fetch({2}), (RowList{{"id"}}));
}

}  // namespace

// The tests are started through RunWithPrivateDmConfig, and its result becomes the exit status of
// the program.
int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

// The catalog functions of one connection answer what the server holds now while another
// connection changes the schema (creates, drops, renames, alters), and read null and empty
// arguments as ODBC defines them, through unixODBC's Driver Manager on the local stack, as the
// MariaDB connector answers on the same database.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "dm_results.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

SQLCHAR* Text(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

struct Connection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;

  ::testing::AssertionResult Open(const std::string& in, SQLINTEGER version = SQL_OV_ODBC3) {
    env = NewOdbcEnvironment(version);
    if (!env) return ::testing::AssertionFailure() << "no environment";
    ::testing::AssertionResult ok = DriverConnect(env, dbc, in);
    if (ok && SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS)
      return ::testing::AssertionFailure() << "no statement";
    return ok;
  }
  ~Connection() {
    FreeConnectionHandles(dbc, stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  ::testing::AssertionResult Run(std::string sql) {
    SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    std::string message = SQL_SUCCEEDED(rc) ? "" : FirstDiag(SQL_HANDLE_STMT, stmt).message;
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (!SQL_SUCCEEDED(rc)) return ::testing::AssertionFailure() << sql << ": " << message;
    return ::testing::AssertionSuccess();
  }
  // The named columns (1-based) of the result of a catalog call, or one row with the failure.
  Rows Fetch(SQLRETURN rc, const std::vector<SQLUSMALLINT>& columns) {
    Rows out;
    if (!SQL_SUCCEEDED(rc)) {
      out.push_back({"error " + FirstDiag(SQL_HANDLE_STMT, stmt).state});
      SQLFreeStmt(stmt, SQL_CLOSE);
      return out;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      Row row;
      for (SQLUSMALLINT c : columns) row.push_back(ColumnText(stmt, c).value_or("<NULL>"));
      out.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }
};

// One catalog call on the test's database, the result columns read, and which of them (by their
// place in that list) are compared with the connector's answer: where the connector departs from
// ODBC (KEY_SEQ 2 for a key of one column, the unique key's columns as a best row identifier too)
// they are left out.
struct CallCase {
  const char* name;
  std::function<SQLRETURN(SQLHSTMT, std::string& db)> call;
  std::vector<SQLUSMALLINT> columns;
  std::vector<std::size_t> asConnector;
};

const CallCase Calls[] = {
    {"TablesByPattern",
     [](SQLHSTMT s, std::string& db) {
       std::string pattern = "s\\_%";
       return SQLTables(s, Text(db), SQL_NTS, nullptr, 0, Text(pattern), SQL_NTS, nullptr, 0);
     },
     {3, 4},
     {0, 1}},
    {"ColumnsOfAlteredTable",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_alter";
       return SQLColumns(s, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, nullptr, 0);
     },
     {3, 4, 5, 11},
     {0, 1, 2, 3}},
    {"ColumnsOfDroppedTable",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_gone";
       return SQLColumns(s, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, nullptr, 0);
     },
     {3, 4},
     {0, 1}},
    {"ColumnsByPattern",
     [](SQLHSTMT s, std::string& db) {
       std::string pattern = "s\\_%";
       return SQLColumns(s, Text(db), SQL_NTS, nullptr, 0, Text(pattern), SQL_NTS, nullptr, 0);
     },
     {3, 4, 5},
     {0, 1, 2}},
    {"PrimaryKeys",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_alter";
       return SQLPrimaryKeys(s, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS);
     },
     {3, 4, 5},
     {0, 1}},
    {"PrimaryKeysOfRenamedTable",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_renamed";
       return SQLPrimaryKeys(s, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS);
     },
     {3, 4, 5},
     {0, 1}},
    {"Statistics",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_alter";
       return SQLStatistics(s, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
     },
     {3, 4, 6, 8, 9},
     {0, 1, 2, 3, 4}},
    {"BestRowId",
     [](SQLHSTMT s, std::string& db) {
       std::string table = "s_alter";
       return SQLSpecialColumns(s, SQL_BEST_ROWID, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE);
     },
     {2, 3},
     {}},
};

Rows Projected(const Rows& rows, const std::vector<std::size_t>& places) {
  Rows out;
  for (const Row& r : rows) {
    Row p;
    for (std::size_t i : places) p.push_back(i < r.size() ? r[i] : "");
    out.push_back(p);
  }
  return out;
}

// The connector lists a table's statistics row (TYPE 0, no index name) as well: left out here.
Rows WithoutTableStatistics(Rows rows) {
  std::erase_if(rows, [](const Row& r) { return r.size() > 2 && r[2] == "<NULL>"; });
  return rows;
}

class CurrentCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = StackEnv::Load();
    if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    db = "zelvarin_current_" + std::to_string(getpid());
    const std::string base = stack->ConnectionString();
    in = base.substr(0, base.find(";DATABASE=")) + ";DATABASE=" + db;
    ASSERT_TRUE(changer.Open(base));
    changer.Run("DROP DATABASE IF EXISTS " + db);
    ASSERT_TRUE(changer.Run("CREATE DATABASE " + db));
    for (const char* table : {"s_alter (a INT PRIMARY KEY)", "s_gone (a INT)", "s_old (a INT PRIMARY KEY)"})
      ASSERT_TRUE(changer.Run("CREATE TABLE " + db + "." + table));
  }
  void TearDown() override {
    if (stack) changer.Run("DROP DATABASE IF EXISTS " + db);
  }
  // The connector on the same database, or nullopt where the stack has none.
  bool OpenConnector(Connection& c) {
    const StackEnv& s = *stack;
    return c.Open("DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + s["ZELVARIN_DB_PORT"] + ";UID=" +
                  s["ZELVARIN_DB_USER"] + ";PWD=" + s["ZELVARIN_DB_PASSWORD"] + ";DATABASE=" + db);
  }

  std::optional<StackEnv> stack;
  std::string db, in;
  Connection changer;
};

// The asking connection reads the catalog first, then the other one changes it.
TEST_F(CurrentCatalog, AnswersWhatTheServerHoldsAfterAnotherConnectionsChanges) {
  Connection asker;
  ASSERT_TRUE(asker.Open(in));
  for (const CallCase& c : Calls) asker.Fetch(c.call(asker.stmt, db), c.columns);
  for (const std::string& sql :
       {"CREATE TABLE " + db + ".s_new (x INT)", "DROP TABLE " + db + ".s_gone",
        "RENAME TABLE " + db + ".s_old TO " + db + ".s_renamed",
        "ALTER TABLE " + db + ".s_alter ADD b BIGINT NOT NULL, ADD c INT, DROP PRIMARY KEY, ADD PRIMARY KEY (b), "
        "ADD UNIQUE KEY uk_c (c)"})
    ASSERT_TRUE(changer.Run(sql));

  const std::vector<std::pair<const char*, Rows>> expected = {
      {"TablesByPattern", {{"s_alter", "TABLE"}, {"s_new", "TABLE"}, {"s_renamed", "TABLE"}}},
      {"ColumnsOfAlteredTable",
       {{"s_alter", "a", "4", "0"}, {"s_alter", "b", "-5", "0"}, {"s_alter", "c", "4", "1"}}},
      {"ColumnsOfDroppedTable", {}},
      {"ColumnsByPattern",
       {{"s_alter", "a", "4"}, {"s_alter", "b", "-5"}, {"s_alter", "c", "4"}, {"s_new", "x", "4"},
        {"s_renamed", "a", "4"}}},
      {"PrimaryKeys", {{"s_alter", "b", "1"}}},
      {"PrimaryKeysOfRenamedTable", {{"s_renamed", "a", "1"}}},
      {"Statistics", {{"s_alter", "0", "PRIMARY", "1", "b"}, {"s_alter", "0", "uk_c", "1", "c"}}},
      {"BestRowId", {{"b", "-5"}}},
  };
  Connection connector;
  const bool withConnector = OpenConnector(connector);
  for (std::size_t i = 0; i < std::size(Calls); ++i) {
    const CallCase& c = Calls[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(expected[i].first, std::string(c.name));
    Rows ours = asker.Fetch(c.call(asker.stmt, db), c.columns);
    if (std::string(c.name) == "Statistics") ours = WithoutTableStatistics(ours);
    EXPECT_EQ(ours, expected[i].second);
    if (!withConnector || c.asConnector.empty()) continue;
    Rows theirs = connector.Fetch(c.call(connector.stmt, db), c.columns);
    if (std::string(c.name) == "Statistics") theirs = WithoutTableStatistics(theirs);
    EXPECT_EQ(Projected(ours, c.asConnector), Projected(theirs, c.asConnector)) << "as the MariaDB connector answers";
  }
}

// A table made by another connection after the asking one missed it is found at the next call,
// and one dropped after it was found is gone: nothing is remembered from a miss.
TEST_F(CurrentCatalog, AMissIsNotRemembered) {
  Connection asker;
  ASSERT_TRUE(asker.Open(in));
  const CallCase& columns = Calls[1];
  std::string table = "s_later";
  auto ask = [&] {
    return asker.Fetch(SQLColumns(asker.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, nullptr, 0),
                       columns.columns);
  };
  EXPECT_EQ(ask(), Rows{});
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_later (k SMALLINT NOT NULL)"));
  EXPECT_EQ(ask(), (Rows{{"s_later", "k", "5", "0"}}));
  ASSERT_TRUE(changer.Run("DROP TABLE " + db + ".s_later"));
  EXPECT_EQ(ask(), Rows{});
  // A statement of the asking connection reads the table the other one made.
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_later (k SMALLINT NOT NULL)"));
  EXPECT_TRUE(asker.Run("SELECT k FROM " + db + ".s_later"));
}

// Null pointers restrict nothing; the lists of catalogs, schemas and types take empty strings.
// Key functions without a catalog describe the current database's table only.
TEST_F(CurrentCatalog, NullAndEmptyArgumentsAsOdbcDefinesThem) {
  const std::string other = db + "_other";
  changer.Run("DROP DATABASE IF EXISTS " + other);
  ASSERT_TRUE(changer.Run("CREATE DATABASE " + other));
  struct Drop {
    Connection& c;
    std::string sql;
    ~Drop() { c.Run(sql); }
  } drop{changer, "DROP DATABASE " + other};
  ASSERT_TRUE(changer.Run("CREATE VIEW " + db + ".s_view AS SELECT a FROM " + db + ".s_alter"));
  ASSERT_TRUE(changer.Run("CREATE TABLE " + other + ".s_elsewhere (k INT PRIMARY KEY)"));
  Connection asker, connector;
  ASSERT_TRUE(asker.Open(in));
  const bool withConnector = OpenConnector(connector);
  using Args = std::vector<std::optional<std::string>>;
  auto tables = [&](Connection& c, Args a) {
    auto p = [&](std::optional<std::string>& s) { return s ? Text(*s) : nullptr; };
    Rows rows = c.Fetch(SQLTables(c.stmt, p(a[0]), SQL_NTS, p(a[1]), SQL_NTS, p(a[2]), SQL_NTS, p(a[3]), SQL_NTS),
                        {1, 3, 4});
    // Only the rows of the test's database (others' change meanwhile), and enumeration rows.
    std::erase_if(rows, [&](const Row& r) { return r[0] != db && r[0] != "<NULL>"; });
    return rows;
  };
  const std::string all = "%";
  const struct {
    const char* name;
    Args args;
    Rows rows;
  } cases[] = {
      {"CatalogPatternWithViews", {all, std::nullopt, std::nullopt, "VIEW"}, {{db, "s_view", "VIEW"}}},
      {"SchemaPatternWithTables",
       {std::nullopt, all, std::nullopt, "TABLE"},
       {{db, "s_alter", "TABLE"}, {db, "s_gone", "TABLE"}, {db, "s_old", "TABLE"}}},
      {"EveryType",
       {std::nullopt, std::nullopt, std::nullopt, all},
       {{db, "s_alter", "TABLE"}, {db, "s_gone", "TABLE"}, {db, "s_old", "TABLE"}, {db, "s_view", "VIEW"}}},
      {"CatalogPattern",
       {all, std::nullopt, std::nullopt, std::nullopt},
       {{db, "s_alter", "TABLE"}, {db, "s_gone", "TABLE"}, {db, "s_old", "TABLE"}, {db, "s_view", "VIEW"}}},
      {"TypeList", {"", "", "", all}, {{"<NULL>", "<NULL>", "TABLE"}, {"<NULL>", "<NULL>", "VIEW"},
                                       {"<NULL>", "<NULL>", "SYSTEM TABLE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rows ours = tables(asker, c.args);
    std::sort(ours.begin(), ours.end());
    Rows expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ours, expected);
  }
  // A system table is listed without a type list.
  std::optional<std::string> system = "information_schema", name = "TABLES";
  EXPECT_EQ(asker.Fetch(SQLTables(asker.stmt, Text(*system), SQL_NTS, nullptr, 0, Text(*name), SQL_NTS, nullptr, 0),
                        {3, 4}),
            (Rows{{"TABLES", "SYSTEM TABLE"}}));

  // Key functions on a table only another database holds, on one that does not exist, and
  // procedures of an empty catalog: no rows.
  std::string elsewhere = "s_elsewhere", nosuch = "s_nosuch", none = "", every = "%";
  const std::vector<std::pair<const char*, std::function<SQLRETURN(SQLHSTMT)>>> empty = {
      {"PrimaryKeys", [&](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, Text(elsewhere), SQL_NTS); }},
      {"Statistics",
       [&](SQLHSTMT s) {
         return SQLStatistics(s, nullptr, 0, nullptr, 0, Text(elsewhere), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
       }},
      {"SpecialColumns",
       [&](SQLHSTMT s) {
         return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text(elsewhere), SQL_NTS,
                                  SQL_SCOPE_SESSION, SQL_NULLABLE);
       }},
      {"SpecialColumnsOfNoTable",
       [&](SQLHSTMT s) {
         return SQLSpecialColumns(s, SQL_BEST_ROWID, Text(db), SQL_NTS, nullptr, 0, Text(nosuch), SQL_NTS,
                                  SQL_SCOPE_SESSION, SQL_NULLABLE);
       }},
      {"ProceduresOfAnEmptyCatalog",
       [&](SQLHSTMT s) { return SQLProcedures(s, Text(none), SQL_NTS, nullptr, 0, Text(every), SQL_NTS); }},
  };
  for (const auto& [what, call] : empty) {
    SCOPED_TRACE(what);
    Rows ours = WithoutTableStatistics(asker.Fetch(call(asker.stmt), {3, 4}));
    EXPECT_EQ(ours, Rows{});
    if (withConnector && std::string(what) != "ProceduresOfAnEmptyCatalog") {
      EXPECT_EQ(WithoutTableStatistics(connector.Fetch(call(connector.stmt), {3, 4})), ours)
          << "as the MariaDB connector answers";
    }
  }
  // An index without order (FULLTEXT) has no ASC_OR_DESC; its CARDINALITY is the connector's.
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_text (id INT PRIMARY KEY, t TEXT, FULLTEXT KEY ft (t))"));
  std::string text = "s_text";
  auto statistics = [&](Connection& c) {
    Rows rows = c.Fetch(SQLStatistics(c.stmt, Text(db), SQL_NTS, nullptr, 0, Text(text), SQL_NTS, SQL_INDEX_ALL,
                                      SQL_QUICK),
                        {6, 9, 10, 11});
    std::erase_if(rows, [](const Row& r) { return r[0] != "ft"; });
    return rows;
  };
  const Rows fulltext = statistics(asker);
  ASSERT_EQ(fulltext.size(), 1u);
  EXPECT_EQ(fulltext[0][2], "<NULL>");
  if (withConnector) {
    EXPECT_EQ(fulltext, statistics(connector)) << "as the MariaDB connector answers";
  }

  // With the catalog named, the other database's table is described.
  std::string otherName = other;
  EXPECT_EQ(asker.Fetch(SQLPrimaryKeys(asker.stmt, Text(otherName), SQL_NTS, nullptr, 0,
                                       Text(elsewhere), SQL_NTS),
                        {3, 4}),
            (Rows{{"s_elsewhere", "k"}}));
}

// SQLSpecialColumns describes its columns as SQLColumns does: the type, the size and the buffer in
// bytes (of a UTF-8 session here). The connector is no guide: it
// gives VARCHAR as SQL_WVARCHAR without a size and no buffer length for a timestamp.
TEST_F(CurrentCatalog, SpecialColumnsDescribeTheirColumnsInBytes) {
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_keys (k VARCHAR(10) PRIMARY KEY, n INT, ts TIMESTAMP NOT NULL "
                          "DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP) CHARACTER SET utf8mb4"));
  Connection asker;
  ASSERT_TRUE(asker.Open(in + ";UTF8REMOTE=YES;UTF8=YES"));
  std::string table = "s_keys";
  const Rows columns = asker.Fetch(SQLColumns(asker.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS,
                                              nullptr, 0),
                                   {4, 5, 7, 8});
  ASSERT_EQ(columns.size(), 3u);
  for (SQLUSMALLINT kind : {SQLUSMALLINT{SQL_BEST_ROWID}, SQLUSMALLINT{SQL_ROWVER}}) {
    SCOPED_TRACE(kind);
    const Rows ours = asker.Fetch(SQLSpecialColumns(asker.stmt, kind, Text(db), SQL_NTS, nullptr, 0, Text(table),
                                                    SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
                                  {2, 3, 5, 6});
    EXPECT_EQ(ours, kind == SQL_BEST_ROWID ? (Rows{{"k", "12", "10", "40"}}) : (Rows{{"ts", "93", "19", "16"}}));
    EXPECT_EQ(ours, (Rows{columns[kind == SQL_BEST_ROWID ? 0 : 2]})) << "as SQLColumns describes the column";
  }
}

// An ODBC 2 application sees the ODBC 2 date-time codes in catalog results and finds the types by them.
TEST_F(CurrentCatalog, Odbc2ApplicationsSeeOdbc2DateTimeCodes) {
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_dates (d DATE, t TIME, ts DATETIME)"));
  Connection old;
  ASSERT_TRUE(old.Open(in, SQL_OV_ODBC2));
  std::string table = "s_dates";
  EXPECT_EQ(old.Fetch(SQLColumns(old.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, nullptr, 0), {4, 5}),
            (Rows{{"d", "9"}, {"t", "10"}, {"ts", "11"}}));
  for (SQLSMALLINT type : {SQLSMALLINT{SQL_DATE}, SQLSMALLINT{SQL_TIME}, SQLSMALLINT{SQL_TIMESTAMP}}) {
    const Rows rows = old.Fetch(SQLGetTypeInfo(old.stmt, type), {2});
    EXPECT_FALSE(rows.empty()) << type;
    for (const Row& r : rows) EXPECT_EQ(r[0], std::to_string(type));
  }
}

// SQLProcedureColumns gives a parameter the sizes SQLColumns gives a column of the same type.
TEST_F(CurrentCatalog, ProcedureColumnsAgreeWithColumnsOnSizes) {
  const std::string types[] = {"TEXT", "BIT(8)", "VARCHAR(10)", "DECIMAL(8,2)", "INT", "DATETIME(3)", "BLOB"};
  std::string columns, parameters;
  for (std::size_t i = 0; i < std::size(types); ++i) {
    columns += (i ? ", c" : "c") + std::to_string(i) + " " + types[i];
    parameters += (i ? ", IN c" : "IN c") + std::to_string(i) + " " + types[i];
  }
  ASSERT_TRUE(changer.Run("CREATE TABLE " + db + ".s_sizes (" + columns + ")"));
  ASSERT_TRUE(changer.Run("CREATE PROCEDURE " + db + ".s_proc (" + parameters + ") BEGIN END"));
  Connection asker;
  ASSERT_TRUE(asker.Open(in));
  std::string table = "s_sizes", procedure = "s_proc";
  const Rows ofColumns = asker.Fetch(
      SQLColumns(asker.stmt, Text(db), SQL_NTS, nullptr, 0, Text(table), SQL_NTS, nullptr, 0), {4, 5, 7, 8, 9, 16});
  const Rows ofParameters =
      asker.Fetch(SQLProcedureColumns(asker.stmt, Text(db), SQL_NTS, nullptr, 0, Text(procedure), SQL_NTS, nullptr, 0),
                  {4, 6, 8, 9, 10, 17});
  ASSERT_EQ(ofColumns.size(), std::size(types));
  EXPECT_EQ(ofParameters, ofColumns);
}

// SQLGetTypeInfo refuses a data type ODBC does not define, and describes its NOT NULL columns so.
TEST_F(CurrentCatalog, TypeInfoRefusesUnknownTypesAndDescribesNotNullColumns) {
  Connection asker;
  ASSERT_TRUE(asker.Open(in));
  EXPECT_EQ(asker.Fetch(SQLGetTypeInfo(asker.stmt, 77), {1}), (Rows{{"error HY004"}}));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(asker.stmt, SQL_ALL_TYPES)));
  std::vector<std::string> notNull;
  for (SQLUSMALLINT c = 1; c <= 19; ++c) {
    char name[64] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(asker.stmt, c, reinterpret_cast<SQLCHAR*>(name), sizeof name, &length, &type, &size,
                             &digits, &nullable),
              SQL_SUCCESS);
    if (nullable == SQL_NO_NULLS) notNull.emplace_back(name);
  }
  SQLFreeStmt(asker.stmt, SQL_CLOSE);
  EXPECT_EQ(notNull, (std::vector<std::string>{"TYPE_NAME", "DATA_TYPE", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE",
                                               "FIXED_PREC_SCALE", "SQL_DATA_TYPE"}));
}

}  // namespace

int main(int argc, char** argv) {
  PrivateDmConfig config;
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

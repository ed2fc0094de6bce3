// Catalog functions against a script with the table commands: what each call asks the script
// for, and how its answer (a changed, a new or a gone table, a gone database, a refusal, a lost
// exchange, an expired login) becomes the call's result.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "core/ascii_case.h"
#include "server/metadata_cache.h"

namespace {

const OptText None;
OptText T(const char* s) { return std::string(s); }

std::string Entry(const std::string& name, const std::vector<std::string>& columns, const std::string& key = "") {
  std::string out = R"({"Name":")" + name + R"(","Comment":"","TABLE_TYPE":"BASE TABLE","COLUMNS":[)";
  for (std::size_t i = 0; i < columns.size(); ++i)
    out += (i ? "," : "") + std::string(R"({"Field":")") + columns[i] + R"j(","Type":"int(11)","Null":"YES"})j";
  out += R"(],"INDEX":[)";
  if (!key.empty())
    out += R"({"Table":")" + name + R"(","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":")" +
           key + R"("})";
  return out + "]}";
}

std::string Brief(const std::string& name) {
  return R"({"Name":")" + name + R"(","Comment":"","TABLE_TYPE":"BASE TABLE"})";
}

// The server's tables now, by database and name (bytes ordered, as the script lists them).
using Server = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

std::string DatabaseText(const std::string& db, const std::map<std::string, std::vector<std::string>>& tables,
                         bool brief, const std::string& only = "") {
  std::string out = R"({"DATABASE":")" + db + R"(","TABLES":[)";
  bool first = true;
  for (const auto& [name, columns] : tables) {
    if (!only.empty() && !EqualsIgnoreCase(name, only)) continue;
    out += (first ? "" : ",") + (brief ? Brief(name) : Entry(name, columns, columns.front()));
    first = false;
  }
  return out + "]}";
}

class CurrentCatalogCalls : public CatalogConnection {
 protected:
  void SetUp() override {
    state = {{"shop", {{"orders", {"id", "total"}}, {"stale", {"x"}}}}, {"other", {{"orders", {"n"}}}}};
    std::string reply = R"({"VERSION":"1","DBTYPE":"MySQL","DATABASES":[)";
    bool first = true;
    for (const auto& [db, tables] : state) {
      reply += (first ? "" : ",") + DatabaseText(db, tables, false);
      first = false;
    }
    Connect(reply + "]}");
    server.SetResponder([this](const RecordedRequest& r) { return Answer(r); });
  }

  FakeReply Answer(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string cmd = FormValue(r.body, "cmd");
    if (!scripted.empty()) {
      FakeReply next = scripted.front();
      scripted.erase(scripted.begin());
      return next;
    }
    if (cmd == "reconnect") return FakeReply::Text(R"({"VERSION":"1"})");
    const std::string db = FormValue(r.body, "db");
    if (cmd == "table") {
      auto it = state.find(db);
      if (it == state.end())
        return FakeReply::Text("Reading the catalog failed: Error 1049 (42000): Unknown database '" + db + "'");
      return FakeReply::Text(DatabaseText(db, it->second, false, FormValue(r.body, "table")));
    }
    if (cmd == "tablelist") {
      const bool brief = FormValue(r.body, "full") != "1";
      std::string out = R"({"DATABASES":[)";
      bool first = true;
      for (const auto& [name, tables] : state) {
        if (!db.empty() && !EqualsIgnoreCase(name, db)) continue;
        out += (first ? "" : ",") + DatabaseText(name, tables, brief);
        first = false;
      }
      return FakeReply::Text(out + "]}");
    }
    return FakeReply::Text("no scripted reply", 500);
  }

  // The requests since the connect, as "cmd db table [full]".
  std::vector<std::string> Asked() {
    std::vector<std::string> out;
    auto all = server.Requests();
    for (std::size_t i = 1; i < all.size(); ++i) {
      const std::string& b = all[i].body;
      std::string line = FormValue(b, "cmd");
      for (const char* key : {"db", "table", "full"})
        if (!FormValue(b, key).empty()) line += " " + FormValue(b, key);
      out.push_back(line);
    }
    return out;
  }

  std::mutex mutex;
  Server state;
  std::vector<FakeReply> scripted;  // answered first, in order
};

// Each function on one named table asks for that table once and answers what the server has now.
struct OneTableCase {
  const char* name;
  std::function<SQLRETURN(CurrentCatalogCalls&)> call;
  std::size_t column;  // of the result: the column names shown
  std::vector<std::string> expected;
};

class OneTableCalls : public CurrentCatalogCalls, public ::testing::WithParamInterface<OneTableCase> {};

TEST_P(OneTableCalls, AskForTheTableAndAnswerItsCurrentState) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    state["shop"]["orders"] = {"code", "id", "total"};  // another session moved the key to a new column
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(GetParam().call(*this), SQL_SUCCESS) << S().diag.detail;
    EXPECT_EQ(Column(GetParam().column), GetParam().expected);
  }
  EXPECT_EQ(Asked(), (std::vector<std::string>{"table shop orders", "table shop orders"}));
}

INSTANTIATE_TEST_SUITE_P(
    Functions, OneTableCalls,
    ::testing::Values(
        OneTableCase{"Columns", [](CurrentCatalogCalls& c) { return c.Columns(T("shop"), None, T("orders"), None); },
                     3, {"code", "id", "total"}},
        OneTableCase{"PrimaryKeys", [](CurrentCatalogCalls& c) { return c.PrimaryKeys(T("shop"), None, T("orders")); },
                     3, {"code"}},
        OneTableCase{"Statistics",
                     [](CurrentCatalogCalls& c) { return c.Statistics(T("shop"), None, T("orders"), SQL_INDEX_ALL); },
                     8, {"code"}},
        OneTableCase{"SpecialColumns",
                     [](CurrentCatalogCalls& c) {
                       return c.SpecialColumns(SQL_BEST_ROWID, T("shop"), None, T("orders"));
                     },
                     1, {"code"}}),
    [](const ::testing::TestParamInfo<OneTableCase>& info) { return std::string(info.param.name); });

// SQLColumns without a catalog: the current database and every other one the cache holds the name in.
TEST_F(CurrentCatalogCalls, ColumnsOfTheCurrentCatalogAskEveryDatabaseThatHoldsTheName) {
  ASSERT_EQ(Columns(None, None, T("orders"), None), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"n", "id", "total"}));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"table shop orders", "table other orders"}));
  // Key functions describe the current database's table only, and ask for that one.
  ASSERT_EQ(PrimaryKeys(None, None, T("orders")), SQL_SUCCESS);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"shop"}));
  EXPECT_EQ(Asked().back(), "table shop orders");
  EXPECT_EQ(Asked().size(), 3u);
}

// Tables and databases the server no longer has leave the cache, with no reload of the catalog.
TEST_F(CurrentCatalogCalls, GoneTablesAndDatabasesLeaveTheCache) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    state["shop"].erase("stale");
    state.erase("other");
  }
  ASSERT_EQ(Columns(T("shop"), None, T("stale"), None), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(FindTablesByName(h.Dbc().serverinfo, "stale").empty());
  ASSERT_EQ(PrimaryKeys(T("other"), None, T("orders")), SQL_SUCCESS) << S().diag.detail;
  EXPECT_TRUE(Rows().empty());
  for (const tOdatabase* db = h.Dbc().serverinfo->databases; db; db = db->next) EXPECT_NE(db->name, "other");
  EXPECT_EQ(Asked(), (std::vector<std::string>{"table shop stale", "table other orders"}));
}

// A pattern takes one table list: brief for SQLTables (new tables known by name until a call or
// a statement names them), with columns for SQLColumns.
TEST_F(CurrentCatalogCalls, PatternsTakeOneCurrentTableList) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    state["shop"]["made"] = {"m"};
    state["shop"].erase("stale");
    state["fresh"]["t"] = {"k"};
  }
  ASSERT_EQ(Tables(None, None, T("%"), T("TABLE")), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"t", "orders", "made", "orders"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"fresh", "other", "shop", "shop"}));
  ASSERT_EQ(Tables(T("shop"), None, T("%"), None), SQL_SUCCESS);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"made", "orders"}));
  ASSERT_EQ(Columns(T("shop"), None, T("%"), None), SQL_SUCCESS);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"m", "id", "total"}));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"tablelist", "tablelist shop", "tablelist shop 1"}));
}

TEST_F(CurrentCatalogCalls, AStatementOnATableKnownByNameOnlyAsksForIt) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    state["shop"]["made"] = {"m"};
  }
  ASSERT_EQ(Tables(T("shop"), None, T("made"), None), SQL_SUCCESS);
  EXPECT_EQ(Column(2), std::vector<std::string>{"made"});
  scripted.push_back(FakeReply::Text(DatabaseText("shop", {{"made", {"m"}}}, false)));
  scripted.push_back(FakeReply::Text(R"({"RESULTSET":[[{"name":"m","table":"made","orgtable":"made","orgname":"m",)"
                                     R"("db":"shop","type":"3"}],{"0":"1"}]})"));
  std::string sql = "SELECT m FROM made";
  ASSERT_EQ(odbc::ExecDirect(stmt, Chars(sql), SQL_NTS), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(ColumnTypes(), std::vector<std::string>{"int(11)"});
  EXPECT_EQ(Asked().at(1), "table shop made");
}

// What the script answers instead of the table: the call fails with the reason and keeps no result.
struct FailureCase {
  const char* name;
  FakeReply reply;
  SQLRETURN rc;
  const char* state;
};

class RefreshFailures : public CurrentCatalogCalls, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RefreshFailures, AreReported) {
  ASSERT_EQ(Tables(T("shop"), None, T("%"), None), SQL_SUCCESS);
  scripted.push_back(GetParam().reply);
  EXPECT_EQ(Columns(T("shop"), None, T("orders"), None), GetParam().rc);
  if (GetParam().rc == SQL_ERROR) {
    EXPECT_EQ(S().diag.sqlstate, GetParam().state);
    EXPECT_TRUE(Rows().empty());
  } else {
    EXPECT_EQ(Column(3), (std::vector<std::string>{"id", "total"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RefreshFailures,
    ::testing::Values(FailureCase{"LostExchange", FakeReply::ErrorPage(502), SQL_ERROR, "08S01"},
                      FailureCase{"ScriptRefuses", FakeReply::Text("Database connection failed: Error 1040 (08004): "
                                                                   "Too many connections"),
                                  SQL_ERROR, "HY000"},
                      // The login expired: logged in again, the table asked for once more.
                      FailureCase{"ExpiredLogin", FakeReply::Text("timeout"), SQL_SUCCESS, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace

// The select cache against a loopback server that answers every request by its command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/result_set.h"
#include "server/select_cache.h"
#include "server/server_requests.h"

namespace {

// The catalog lists a second database, e, so that a test can switch to it.
std::string ConnectReply() {
  return R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
         R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"integer"}]}]},)"
         R"({"DATABASE":"e","TABLES":[]}]})";
}

// The tail goes behind the row inside the RESULTSET array, where a marker such as {"LIMITED":1}
// belongs. The value is inserted unescaped, so it must not contain quotes or backslashes.
std::string OneValue(const std::string& value, const std::string& tail = "") {
  return R"({"RESULTSET":[[{"name":"a","table":"t"}],{"0":")" + value + "\"}" + tail + "]}";
}

// Stands in for the steady clock so that lifetimes can pass at once.
std::chrono::steady_clock::time_point FakeNow;
std::chrono::steady_clock::time_point FakeClock() { return FakeNow; }

// Cache hits are recognized from outside: qrys records each statement that reached the server, and
// the default answer to a SELECT is a running number. An unchanged count together with an old
// number means that the reply came from memory.
class SelectCache : public ::testing::Test {
 public:
  void SetUp() override {
    // The clock stands still from here on and moves only when a test adds to FakeNow.
    FakeNow = std::chrono::steady_clock::now();
    SelectCacheClock = FakeClock;
  }
  // The hook is global, so the real clock is put back for tests that follow.
  void TearDown() override { SelectCacheClock = [] { return std::chrono::steady_clock::now(); }; }

  // Every qry request is answered by `answer` (by default: SELECTs with a serial number, so a fresh
  // reply differs from a stored one; other statements with one affected row).
  // With `marking` the server marks its replies as the script does (and gets request ids).
  void Connect(const std::string& settings = "SELCACHESIZE=100;SELCACHEEXPIRE=5", bool marking = false) {
    server.SetResponder([this, marking](const RecordedRequest& r) {
      // The form fields travel in the query of a GET and in the body otherwise.
      const std::string& form = r.method == "GET" ? r.query : r.body;
      std::string cmd = FormValue(form, "cmd");
      const auto text = [marking](std::string body) {
        FakeReply reply = FakeReply::Text(std::move(body));
        if (marking) reply.headers.emplace_back("X-Zelvarin-Script", "1");
        return reply;
      };
      // Connecting and reconnecting both get the catalog and are not counted in qrys.
      if (cmd != "qry") return text(ConnectReply());
      std::string qry = FormValue(form, "qry");
      // Recorded before the answer is made, so an answer function sees a count of 1 during the
      // first statement.
      qrys.push_back(qry);
      rids.push_back(FormValue(form, "rid"));
      if (answer) return text(answer(qry));
      // Only SELECTs advance the number, so the second SELECT gets "2" even when an UPDATE ran in
      // between.
      if (qry.rfind("SELECT", 0) == 0 || qry.rfind("select", 0) == 0)
        return text(OneValue(std::to_string(++serial)));
      return text(R"({"AFFECTED":1})");
    });
    // The responder must be in place first, since connecting already sends a request.
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d;USESELCACHE=YES;" + settings), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  SQLRETURN Run(std::string sql) { return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }
  // The first value of the statement's result, "" when none.
  std::string Value() {
    if (!S().resultset || S().resultset->RowCount() == 0) return {};
    return std::string(S().resultset->Value(0, 0).value_or(""));
  }
  // Walks the connection's list from its head, the oldest entry, and takes the statement out of
  // the stored request text.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const TCacheEntry* e = h.Dbc().selectcache; e; e = e->next) keys.push_back(FormValue(e->key, "qry"));
    return keys;
  }

  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
  std::vector<std::string> qrys;
  std::vector<std::string> rids;
  std::function<std::string(const std::string&)> answer;
  int serial = 0;
};

TEST_F(SelectCache, ARepeatedSelectIsAnsweredFromMemoryUntilItsLifetimeEnds) {
  Connect();
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "1");
  // An entry exactly five minutes old still counts as fresh.
  FakeNow += std::chrono::minutes(5);  // the last moment of the lifetime
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(qrys.size(), 1u);
  // Letter case and spacing make another request.
  ASSERT_EQ(Run("select a FROM t"), SQL_SUCCESS);
  // The two variants are requests 2 and 3, stored five minutes after the first.
  ASSERT_EQ(Run("SELECT  a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(qrys.size(), 3u);
  // The first entry is now 5 minutes and 1 second old and has lapsed; the variants are one second
  // old and stay. The repeated SELECT therefore becomes request 4.
  FakeNow += std::chrono::seconds(1);
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(Value(), "4");
  EXPECT_EQ(qrys.size(), 4u);
  // The stale entries went on the way; the new answer is stored once.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"select a FROM t", "SELECT  a FROM t", "SELECT a FROM t"}));
  // The renewed entry has a lifetime of its own, so this run sends nothing.
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(Value(), "4");
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  // The entries belong to the connection and are freed when it ends.
  EXPECT_EQ(h.Dbc().selectcache, nullptr);
}

// Each request to a script that marks its replies carries a new request id; the cache knows the
// statement without it.
TEST_F(SelectCache, ARepeatedSelectIsAnsweredFromMemoryAlsoWithRequestIds) {
  Connect("SELCACHESIZE=100;SELCACHEEXPIRE=5", true);
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  // If the request id were part of the key, this would never match the stored entry.
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(qrys.size(), 1u);
  ASSERT_EQ(Run("UPDATE t SET a = 2"), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "2");
  // Three requests went out: SELECT, UPDATE and the SELECT after it. The repeated SELECT came from
  // memory and used no id.
  ASSERT_EQ(rids.size(), 3u);
  // The reply to the connect request carried the mark, so even the first statement has an id.
  EXPECT_FALSE(rids[0].empty());
  EXPECT_NE(rids[0], rids[1]);
  EXPECT_NE(rids[1], rids[2]);
  EXPECT_EQ(Keys(), std::vector<std::string>{"SELECT a FROM t"});
}

struct KindCase {
  const char* name;
  const char* sql;
  bool emptiesCache;
};

class SelectCacheKinds : public SelectCache, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SelectCacheKinds, StatementsThatMayChangeDataEmptyTheCache) {
  Connect();
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Run(GetParam().sql), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  // The statement in between does not advance the number: "2" means that the SELECT was sent
  // again, "1" that its entry survived.
  EXPECT_EQ(Value(), GetParam().emptiesCache ? "2" : "1");
}

// CALL counts as a change because a procedure may write. The lower-case update shows that letter
// case does not matter. SHOW, SET and DESCRIBE leave the entries alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SelectCacheKinds,
    ::testing::Values(KindCase{"Insert", "INSERT INTO t VALUES (1)", true},
                      KindCase{"Update", "update t set a=2", true}, KindCase{"Delete", "DELETE FROM t", true},
                      KindCase{"Replace", "REPLACE INTO t VALUES (1)", true},
                      KindCase{"Drop", "DROP TABLE x", true}, KindCase{"Alter", "ALTER TABLE t ADD b INT", true},
                      KindCase{"Rename", "RENAME TABLE x TO y", true},
                      KindCase{"Load", "LOAD DATA INFILE 'f' INTO TABLE t", true},
                      KindCase{"Truncate", "TRUNCATE t", true},
                      KindCase{"CreateOrReplace", "CREATE OR REPLACE TABLE t (a INT)", true},
                      KindCase{"Call", "CALL fill_t()", true}, KindCase{"Show", "SHOW TABLES", false},
                      KindCase{"Set", "SET @x = 1", false}, KindCase{"Describe", "DESCRIBE t", false}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

struct StoreCase {
  const char* sql;
  bool stored;
};

// One check serves both groups of statements below.
class SelectCacheTimeFunctions : public SelectCache, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(SelectCacheTimeFunctions, SelectsThatDependOnTheClockAreNeverStored) {
  Connect();
  ASSERT_EQ(Run(GetParam().sql), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Run(GetParam().sql), SQL_SUCCESS) << S().diag.detail;
  // The same text runs twice: one request if the reply was stored, two if it was not.
  EXPECT_EQ(qrys.size(), GetParam().stored ? 1u : 2u);
}

// A clock function's name counts even inside a string literal, so 'NOW()' keeps a SELECT out of
// the cache. This errs on the side of one more request, never of an outdated reply.
INSTANTIATE_TEST_SUITE_P(Texts, SelectCacheTimeFunctions,
                         ::testing::Values(StoreCase{"SELECT now() FROM t", false},
                                           StoreCase{"select Current_Timestamp from t", false},
                                           StoreCase{"SELECT a FROM t WHERE a < UNIX_TIMESTAMP()", false},
                                           StoreCase{"SELECT last_insert_id() FROM t", false},
                                           StoreCase{"SELECT 'NOW()' FROM t", false},
                                           StoreCase{"SELECT sysdate() FROM t", false},
                                           // A name the cache does not know may be a stored function.
                                           StoreCase{"SELECT nowx() FROM t", false},
                                           StoreCase{"SELECT a FROM t", true}));

// Only calls of deterministic built-ins are answered from memory: a function that depends on chance,
// the clock or the session, or writes (sequences, locks, stored functions), runs every time.
INSTANTIATE_TEST_SUITE_P(
    Calls, SelectCacheTimeFunctions,
    ::testing::Values(StoreCase{"SELECT nextval(sq)", false}, StoreCase{"SELECT uuid()", false},
                      StoreCase{"SELECT RAND() FROM t", false}, StoreCase{"SELECT now(6)", false},
                      StoreCase{"SELECT connection_id()", false}, StoreCase{"SELECT found_rows()", false},
                      StoreCase{"SELECT get_lock('k', 0)", false}, StoreCase{"SELECT sleep (0)", false},
                      StoreCase{"SELECT d.f(a) FROM t", false}, StoreCase{"SELECT `abs`(a) FROM t", false},
                      StoreCase{"SELECT @@warning_count", false}, StoreCase{"SELECT @x := a FROM t", false},
                      StoreCase{"SELECT NEXT VALUE FOR sq", false}, StoreCase{"SELECT a FROM t FOR UPDATE", false},
                      StoreCase{"SELECT a INTO @x FROM t", false},
                      StoreCase{"SELECT sq.NEXTVAL, dbms_random.value FROM dual", false},
                      StoreCase{"SELECT SYSTIMESTAMP, CURRENT DATE FROM t", false},
                      StoreCase{"SELECT ABS(a), CONCAT('x', a) FROM t WHERE a IN (1, 2)", true},
                      StoreCase{"SELECT COUNT(*) FROM (SELECT a FROM t) s JOIN t u USING (a)", true},
                      StoreCase{"SELECT CAST(a AS DECIMAL(10,2)), COALESCE(a, 0) FROM t", true},
                      StoreCase{"SELECT 'rand()', a FROM t /* uuid() */", true}));

TEST_F(SelectCache, TheBudgetCountsWholeEntriesAndFreesTheOldestFirst) {
  // The size is given in units of 1024 bytes, so 1 allows 1024 bytes for keys and replies
  // together.
  Connect("SELCACHESIZE=1;SELCACHEEXPIRE=5");
  // Each answer is sized so that the whole entry (request and reply) holds exactly `bytes`.
  auto sized = [&](const std::string& sql, std::size_t bytes) {
    // Repeats the request text that serves as the key. It has no request id, because this server
    // does not mark its replies.
    std::string body = "cmd=qry&db=d&mode=&qry=" + UrlEncode(sql);
    // Everything but the padding: the key and the frame of an empty reply. The wanted size must
    // not be smaller than this, or the unsigned subtraction below would wrap around.
    std::size_t fixed = body.size() + OneValue("").size();
    // The sizes are captured by value because the answer function outlives this call.
    answer = [=](const std::string&) { return OneValue(std::string(bytes - fixed, 'x')); };
    EXPECT_EQ(Run(sql), SQL_SUCCESS) << S().diag.detail;
  };
  sized("SELECT a FROM t WHERE a=1", 400);
  sized("SELECT a FROM t WHERE a=2", 400);
  EXPECT_EQ(Keys().size(), 2u);
  sized("SELECT a FROM t WHERE a=3", 400);  // 1200 > 1024: the oldest goes
  EXPECT_EQ(Keys(), (std::vector<std::string>{"SELECT a FROM t WHERE a=2", "SELECT a FROM t WHERE a=3"}));
  sized("SELECT a FROM t WHERE a=4", 1025);  // larger than the budget: not stored, nothing freed
  EXPECT_EQ(Keys().size(), 2u);
  // To make room for 1024 bytes both remaining entries have to go.
  sized("SELECT a FROM t WHERE a=5", 1024);  // exactly the budget: stored alone
  EXPECT_EQ(Keys(), std::vector<std::string>{"SELECT a FROM t WHERE a=5"});
  std::size_t held = 0;
  for (const TCacheEntry* e = h.Dbc().selectcache; e; e = e->next) held += e->key.size() + e->reply.size();
  // Only the bytes of key and reply count; nothing is added for the list entry itself.
  EXPECT_EQ(held, 1024u);
}

TEST_F(SelectCache, ABudgetBeyond32BitsIsAnOverflowOfTheSelect) {
  // 2097152 * 1024 is 2147483648, one more than a signed 32-bit integer holds. Connecting still
  // succeeds; the overflow shows at the first SELECT to be stored.
  Connect("SELCACHESIZE=2097152;SELCACHEEXPIRE=5");
  EXPECT_EQ(Run("SELECT a FROM t"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY000");
  EXPECT_EQ(S().diag.detail, "Integer overflow");
  EXPECT_EQ(Run("UPDATE t SET a=1"), SQL_SUCCESS);  // writes are not stored, so not affected
}

TEST_F(SelectCache, ErrorRepliesAreAskedForAgain) {
  Connect();
  answer = [](const std::string&) { return std::string("Database connection failed: Error 2002"); };
  EXPECT_EQ(Run("SELECT a FROM t"), SQL_ERROR);
  // Back to the default answers, whose numbering has not started yet; the value is therefore "1"
  // although this is the second request.
  answer = nullptr;
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(qrys.size(), 2u);
}

TEST_F(SelectCache, AnExpiredSessionIsLoggedInAgainAndTheSelectReallySentAgain) {
  Connect();
  // The first statement gets "timeout", the sign of an expired session, and the repeated one a
  // real result.
  answer = [this](const std::string&) { return std::string(qrys.size() == 1 ? "timeout" : OneValue("fresh")); };
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "fresh");
  EXPECT_EQ(qrys.size(), 2u);
  // The full list also holds the logins, which qrys leaves out.
  auto all = server.Requests();
  ASSERT_EQ(all.size(), 4u);  // connect, select, reconnect, select
  EXPECT_EQ(FormValue(all[2].body, "cmd"), "reconnect");
  // The entry was made from the final reply; a stored "timeout" would force a new login at each
  // repetition.
  EXPECT_EQ(Keys(), std::vector<std::string>{"SELECT a FROM t"});
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(qrys.size(), 2u);
}

TEST_F(SelectCache, AnotherDatabaseIsAnotherRequest) {
  Connect();
  ASSERT_EQ(Run("SELECT 1"), SQL_SUCCESS);
  std::string other = "e";
  // The current database is sent with each request and so is part of the key, which keeps the same
  // text apart in d and e.
  ASSERT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, other.data(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Run("SELECT 1"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Value(), "2");
  EXPECT_EQ(qrys.size(), 2u);
}

TEST_F(SelectCache, ContinuationsAreStoredRequestByRequest) {
  Connect();
  answer = [this](const std::string& qry) {
    // The LIMITED marker says that the reply was cut after one row, so the driver asks for the
    // rest with a LIMIT clause. The second reply has no marker and ends the chain.
    return qry.find("LIMIT") == std::string::npos ? OneValue("1", R"(,{"LIMITED":1})") : OneValue("2");
  };
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
    // One row from each reply; on the second pass both come from memory and must be joined just
    // the same.
    EXPECT_EQ(S().rowcount, 2);
  }
  // The continuation starts behind the one row already read, and 18446744073709551615 is the
  // largest 64-bit count, so no remaining row is left out. Two passes sent just these two
  // requests.
  EXPECT_EQ(qrys, (std::vector<std::string>{"SELECT a FROM t", "SELECT a FROM t LIMIT 1,18446744073709551615"}));
  EXPECT_EQ(Keys().size(), 2u);
}

}  // namespace

// Insert grouping against a loopback server that answers every request by its command, and once
// against the local stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/result_set.h"
#include "stack_env.h"

namespace {

// The catalog has database d, whose table t has the one column a, and an empty database e. The
// second database is there so that a test can switch the current catalog while rows for d are
// still pending.
std::string ConnectReply() {
  return R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
         R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"integer"}]}]},)"
         R"({"DATABASE":"e","TABLES":[]}]})";
}

// A request with its fields decoded. The raw form is kept beside them because some checks need
// what the decoded text has lost: the encoded length of a group, and whether a utf field was sent
// at all.
struct Request {
  std::string cmd, db, qry, form;
};

class InsertGroup : public ::testing::Test {
 public:
  // Every request is recorded decoded; qry requests are answered by `answer` (by default: SELECTs
  // with a serial number, other statements with one affected row).
  void Connect(const std::string& settings = "USEINSGROUP=YES;INSGROUPSIZE=64") {
    server.SetResponder([this](const RecordedRequest& r) { return Respond(r); });
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d;" + settings), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  SQLRETURN Run(std::string sql, SQLHSTMT on = nullptr) {
    return odbc::ExecDirect(on ? on : stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  FakeReply Respond(const RecordedRequest& r) {
    const std::string& form = r.method == "GET" ? r.query : r.body;
    Request q{FormValue(form, "cmd"), FormValue(form, "db"), FormValue(form, "qry"), form};
    if (q.cmd != "qry") {
      if (q.cmd == "reconnect") requests.push_back(q);
      return FakeReply::Text(ConnectReply());
    }
    requests.push_back(q);
    if (answer) return FakeReply::Text(answer(q.qry));
    if (q.qry.rfind("SELECT", 0) == 0)
      return FakeReply::Text(R"({"RESULTSET":[[{"name":"a","table":"t"}],{"0":")" + std::to_string(++serial) +
                             "\"}]}");
    return FakeReply::Text(R"({"AFFECTED":1})");
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }
  std::vector<std::string> Qrys() {
    std::vector<std::string> out;
    for (const Request& r : requests) out.push_back(r.cmd == "qry" ? r.qry : "<" + r.cmd + ">");
    return out;
  }
  // Each INSERT is answered at once, as one affected row, without a request.
  void Grouped(const std::string& sql) {
    std::size_t before = requests.size();
    ASSERT_EQ(Run(sql), SQL_SUCCESS) << S().diag.detail;
    EXPECT_EQ(S().affectedrows, 1);
    EXPECT_EQ(requests.size(), before) << sql;
  }

  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
  std::vector<Request> requests;
  std::function<std::string(const std::string&)> answer;
  int serial = 0;
};

// With the select cache on, the first SELECT is answered 1 and may be stored. The three INSERTs
// then wait as one group, and the same SELECT text must first send that group and then go to the
// server itself, which answers 2. A stored answer would show 1 and leave only two requests. The
// third row holds a comma and a parenthesis inside its string, which must not be read as the end
// of the row.
TEST_F(InsertGroup, InsertsIntoOneTableGoInOneRequestBeforeTheNextStatement) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=64;USESELCACHE=YES;SELCACHESIZE=100;SELCACHEEXPIRE=5");
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  Grouped("INSERT INTO t (a) VALUES (1)");
  Grouped("INSERT INTO t (a) VALUES (2)");
  Grouped("INSERT INTO t (a) VALUES ('x,)y')");
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  // The stored answer from before the rows is not used.
  EXPECT_EQ(std::string(S().resultset->Value(0, 0).value_or("")), "2");
  EXPECT_EQ(Qrys(), (std::vector<std::string>{"SELECT a FROM t", "INSERT INTO t (a) VALUES (1),(2),('x,)y')",
                                              "SELECT a FROM t"}));
  EXPECT_EQ(requests[1].db, "d");
  // Without a UTF-8 setting the group carries no utf field at all; the raw form is searched
  // because a decoded value could not tell an absent field from an empty one.
  EXPECT_EQ(requests[1].form.find("utf="), std::string::npos);
}

struct SequenceCase {
  const char* name;
  std::vector<std::string> statements;  // run in order, then a SELECT sends what is pending
  std::vector<std::string> sent;        // the statements the server gets, before the SELECT
};

class InsertGroupSequence : public InsertGroup, public ::testing::WithParamInterface<SequenceCase> {};

// The closing SELECT flushes whatever is still pending, so a case needs to list only INSERTs, and
// the SELECT is appended to the expected list here.
TEST_P(InsertGroupSequence, SendsTheStatementsItMustInOrder) {
  Connect();
  for (const std::string& sql : GetParam().statements) ASSERT_EQ(Run(sql), SQL_SUCCESS) << sql;
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS) << S().diag.detail;
  std::vector<std::string> expected = GetParam().sent;
  expected.push_back("SELECT a FROM t");
  EXPECT_EQ(Qrys(), expected);
}

// Rows join when the text up to and including VALUES is the same, character for character; the
// later INSERT then adds only its row. In LetterCaseBeforeValuesSeparates the second and third
// texts match and become (2),(3), while the fourth writes values in lower case and starts a group
// of its own. In SemicolonsLeaveOne the separators of the earlier rows are dropped and the ending
// of the last one, " ;", stays. In ValuesInsideAStringIsData the second row's backslash escapes a
// quote, so the parenthesis after it is still data.
INSTANTIATE_TEST_SUITE_P(
    Texts, InsertGroupSequence,
    ::testing::Values(
        SequenceCase{"AnotherTableStartsAnotherGroup",
                     {"INSERT INTO t VALUES (1)", "INSERT INTO u VALUES (2)", "INSERT INTO u VALUES (3)"},
                     {"INSERT INTO t VALUES (1)", "INSERT INTO u VALUES (2),(3)"}},
        SequenceCase{"ParenthesisWithoutBlank",
                     {"INSERT INTO t VALUES(1)", "INSERT INTO t VALUES(2)"},
                     {"INSERT INTO t VALUES(1),(2)"}},
        SequenceCase{"SemicolonsLeaveOne",
                     {"INSERT INTO t VALUES (1); ", "INSERT INTO t VALUES (2);", "INSERT INTO t VALUES (3) ;"},
                     {"INSERT INTO t VALUES (1),(2),(3) ;"}},
        SequenceCase{"LetterCaseBeforeValuesSeparates",
                     {"INSERT INTO t VALUES (1)", "insert into t VALUES (2)", "insert into t VALUES (3)",
                      "insert into t values (4)"},
                     {"INSERT INTO t VALUES (1)", "insert into t VALUES (2),(3)", "insert into t values (4)"}},
        SequenceCase{"ValuesInsideAStringIsData",
                     {"INSERT INTO t (b) VALUES ('a VALUES (9)')", "INSERT INTO t (b) VALUES ('\\')')"},
                     {"INSERT INTO t (b) VALUES ('a VALUES (9)'),('\\')')"}},
        // The statements below report what the server said, so they are sent on their own, in order.
        SequenceCase{"InsertSelectIsSentAtOnce",
                     {"INSERT INTO t VALUES (1)", "INSERT INTO t SELECT a FROM t", "INSERT INTO t VALUES (2)"},
                     {"INSERT INTO t VALUES (1)", "INSERT INTO t SELECT a FROM t", "INSERT INTO t VALUES (2)"}},
        SequenceCase{"SeveralRowsAreSentAtOnce",
                     {"INSERT INTO t VALUES (1),(2)", "INSERT INTO t VALUES (3)"},
                     {"INSERT INTO t VALUES (1),(2)", "INSERT INTO t VALUES (3)"}},
        SequenceCase{"ATrailingCommentWouldHideLaterRows",
                     {"INSERT INTO t VALUES (1) -- one", "INSERT INTO t VALUES (2) -- two"},
                     {"INSERT INTO t VALUES (1) -- one", "INSERT INTO t VALUES (2) -- two"}},
        SequenceCase{"AClauseAfterTheRow",
                     {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a=1",
                      "INSERT INTO t VALUES (2) ON DUPLICATE KEY UPDATE a=1"},
                     {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a=1",
                      "INSERT INTO t VALUES (2) ON DUPLICATE KEY UPDATE a=1"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// INSGROUPSIZE counts units of 1024 bytes and is held against the encoded text. Each slash is sent
// as %2F, so the 94 slashes of one row take 282 bytes and four rows would need 1128 for the
// slashes alone. A group therefore holds at most three of these rows, and eight rows need at least
// three groups. Measuring the text as written would let far too many rows in.
TEST_F(InsertGroup, AGroupStaysBelowItsSizeAsSent) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=1");
  // Each row is 100 bytes as written and 300 once encoded.
  const std::string row = "INSERT INTO t VALUES ('" + std::string(94, '/') + "')";
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Run(row), SQL_SUCCESS);
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  ASSERT_GE(requests.size(), 3u);
  std::size_t rows = 0;
  // The last request is the SELECT, so the loop stops one short of the end and looks at the groups
  // only.
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    const std::string& form = requests[i].form;
    // The 5 is the length of "&qry=". Everything behind it is measured, still encoded, since that
    // is the size the limit applies to.
    std::string group = form.substr(form.find("&qry=") + 5);
    EXPECT_LT(group.size(), 1024u);
    // Each row has one opening parenthesis and the INSERT names no column list, so counting them
    // in the decoded text counts rows. The sum of 8 proves that no row was lost or sent twice
    // where one group ends and the next begins.
    rows += static_cast<std::size_t>(std::count(requests[i].qry.begin(), requests[i].qry.end(), '('));
  }
  EXPECT_EQ(rows, 8u);
}

// 2097152 times 1024 is 2147483648, one more than a signed 32-bit integer holds. The first INSERT
// still opens a group without an error; the overflow shows when a second row would join it. That
// second row is refused and not stored, while the first stays pending and goes out before the
// SELECT.
TEST_F(InsertGroup, AGroupSizeBeyond32BitsIsAnOverflowThatKeepsThePendingRows) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=2097152");
  Grouped("INSERT INTO t VALUES (1)");
  EXPECT_EQ(Run("INSERT INTO t VALUES (2)"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY000");
  EXPECT_EQ(S().diag.detail, "Integer overflow");
  ASSERT_EQ(Run("SELECT a FROM t"), SQL_SUCCESS);
  EXPECT_EQ(Qrys(), (std::vector<std::string>{"INSERT INTO t VALUES (1)", "SELECT a FROM t"}));
}

// Both INSERTs have already reported success when the server rejects them, so the error has to
// come out at the next statement that sends the group. That statement is not run itself, since it
// may depend on the missing rows.
TEST_F(InsertGroup, AFailedGroupFailsTheStatementThatSendsIt) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=64");
  answer = [](const std::string& qry) -> std::string {
    if (qry.rfind("INSERT", 0) == 0) return "Error 1062 (23000): Duplicate entry '1'";
    return R"({"AFFECTED":0})";
  };
  Grouped("INSERT INTO t VALUES (1)");
  Grouped("INSERT INTO t VALUES (1)");
  EXPECT_EQ(Run("UPDATE t SET a=3"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "23000");  // the server's state of the group's failure
  EXPECT_EQ(S().diag.detail, "The pending INSERT statements failed: Error 1062 (23000): Duplicate entry '1'");
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (1),(1)"});  // the UPDATE was not sent
  // The failed group is gone once its error was reported. The server would still reject any INSERT
  // here, so success shows that the group was not sent again.
  EXPECT_EQ(Run("UPDATE t SET a=3"), SQL_SUCCESS);

  // An INSERT that does not fit the failed group takes its error.
  Grouped("INSERT INTO t VALUES (1)");
  // The INSERT into u needs a group of its own, so the pending one for t must go first, and it
  // fails. Afterwards nothing is pending: neither the failed row nor the refused INSERT is kept.
  EXPECT_EQ(Run("INSERT INTO u VALUES (2)"), SQL_ERROR);
  EXPECT_EQ(S().diag.detail, "The pending INSERT statements failed: Error 1062 (23000): Duplicate entry '1'");
  EXPECT_TRUE(h.Dbc().insertgroup.empty());
}

// A group answered by a reply cut short may not have stored its rows: that is a failure too.
TEST_F(InsertGroup, ACutGroupReplyFailsTheStatementThatSendsIt) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=64");
  answer = [](const std::string& qry) -> std::string {
    // The INSERT's reply ends right after the colon and so is no complete JSON object. The UPDATE
    // would get a whole reply, so the error can come only from the group.
    return qry.rfind("INSERT", 0) == 0 ? R"({"AFFECTED":)" : R"({"AFFECTED":0})";
  };
  Grouped("INSERT INTO t VALUES (1)");
  EXPECT_EQ(Run("UPDATE t SET a=3"), SQL_ERROR);
  // Searching backwards from position 0 with rfind tests for a prefix; what follows the link
  // failure text is left open.
  EXPECT_EQ(S().diag.detail.rfind("The pending INSERT statements failed: Communication link failure", 0), 0u)
      << S().diag.detail;
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (1)"});
}

TEST_F(InsertGroup, DroppingAStatementSendsTheGroupAndAFailureKeepsItToTell) {
  Connect();
  SQLHSTMT other = h.NewStatement();
  ASSERT_EQ(Run("INSERT INTO t VALUES (1)", other), SQL_SUCCESS);
  ASSERT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);  // any statement of the connection
  stmt = nullptr;
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (1)"});

  answer = [](const std::string&) { return std::string("Error 1146 (42S02): Table 'd.t' doesn't exist"); };
  ASSERT_EQ(Run("INSERT INTO t VALUES (2)", other), SQL_SUCCESS);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, other), SQL_ERROR);
  SQLCHAR state[6] = {};
  SQLCHAR text[200] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(odbc::GetDiagRec(SQL_HANDLE_STMT, other, 1, state, nullptr, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "42S02");
  EXPECT_STREQ(reinterpret_cast<char*>(text),
               "The pending INSERT statements failed: Error 1146 (42S02): Table 'd.t' doesn't exist");
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);  // nothing pending any more
  EXPECT_EQ(requests.size(), 2u);
}

// A group that fails cannot stop the disconnect. The statements are gone by then, so the failure
// is put on the connection as a warning with state 01000, and the server's own 40001 appears only
// in the text.
TEST_F(InsertGroup, DisconnectingSendsThePendingGroupAndWarnsWhenItFailed) {
  Connect();
  Grouped("INSERT INTO t VALUES (1)");
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (1)"});

  requests.clear();
  Connect();
  Grouped("INSERT INTO t VALUES (2)");
  answer = [](const std::string&) { return std::string("Error 1213 (40001): Deadlock found"); };
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "01000");
  EXPECT_EQ(h.Dbc().diag.detail, "The pending INSERT statements failed: Error 1213 (40001): Deadlock found");
  EXPECT_FALSE(h.Dbc().connected);
  EXPECT_EQ(h.Dbc().firststmt, nullptr);
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (2)"});
}

// SQLEndTran with SQL_COMMIT sends the group and reports how that went, on a connection or on every
// connection of an environment; SQL_ROLLBACK drops it unsent.
TEST_F(InsertGroup, ACommitSendsTheGroupAndReportsItAndARollbackDropsIt) {
  Connect();
  const struct {
    const char* name;
    SQLSMALLINT handletype, completion;
    std::string failure;  // the server's answer to the group; empty: one affected row
    SQLRETURN rc;
    std::string state;
    bool sent;
  } cases[] = {
      {"commit", SQL_HANDLE_DBC, SQL_COMMIT, "", SQL_SUCCESS, "", true},
      {"failed commit", SQL_HANDLE_DBC, SQL_COMMIT, "Error 1062 (23000): Duplicate entry '1'", SQL_ERROR, "23000",
       true},
      {"commit of the environment", SQL_HANDLE_ENV, SQL_COMMIT, "", SQL_SUCCESS, "", true},
      {"failed commit of the environment", SQL_HANDLE_ENV, SQL_COMMIT, "Error 1146 (42S02): Table 'd.t' doesn't exist",
       SQL_ERROR, "42S02", true},
      {"rollback", SQL_HANDLE_DBC, SQL_ROLLBACK, "", SQL_SUCCESS, "", false},
      {"rollback of the environment", SQL_HANDLE_ENV, SQL_ROLLBACK, "", SQL_SUCCESS, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    std::string failure = c.failure;
    answer = [failure](const std::string&) { return failure.empty() ? std::string(R"({"AFFECTED":1})") : failure; };
    Grouped("INSERT INTO t VALUES (1)");
    Grouped("INSERT INTO t VALUES (2)");
    SQLHANDLE handle = c.handletype == SQL_HANDLE_ENV ? h.env : h.dbc;
    EXPECT_EQ(odbc::EndTran(c.handletype, handle, c.completion), c.rc);
    EXPECT_EQ(Qrys(), c.sent ? std::vector<std::string>{"INSERT INTO t VALUES (1),(2)"} : std::vector<std::string>{});
    if (!c.state.empty()) {
      const terror& diag = c.handletype == SQL_HANDLE_ENV ? h.Env().diag : h.Dbc().diag;
      EXPECT_EQ(diag.sqlstate, c.state);
      EXPECT_EQ(diag.detail, "The pending INSERT statements failed: " + c.failure);
    }
    EXPECT_TRUE(h.Dbc().insertgroup.empty());
    EXPECT_EQ(odbc::EndTran(c.handletype, handle, SQL_COMMIT), SQL_SUCCESS);  // nothing pending
    EXPECT_EQ(Qrys().size(), c.sent ? 1u : 0u);
  }
  // Neither a commit nor a rollback: nothing is sent or dropped.
  requests.clear();
  Grouped("INSERT INTO t VALUES (3)");
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, 7), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "HY012");
  EXPECT_FALSE(h.Dbc().insertgroup.empty());
  EXPECT_TRUE(Qrys().empty());
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

// A group whose request never reached the script is not lost: it stays pending, SQLFreeHandle and
// SQLEndTran report the failure, SQLDisconnect answers 25000 and leaves the connection open, and
// the group is sent by a later commit or dropped by a rollback.
TEST_F(InsertGroup, AGroupThatCannotBeSentStaysPendingAndTheConnectionOpen) {
  Connect();
  SQLHSTMT other = h.NewStatement();
  Grouped("INSERT INTO t VALUES (1)");
  Grouped("INSERT INTO t VALUES (2)");
  const std::string url = h.Dbc().serverurl;
  server.Stop();

  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, other), SQL_ERROR);
  EXPECT_EQ(DriverHandles::Stmt(other).diag.sqlstate, "08S01");
  EXPECT_EQ(h.Dbc().diag.sqlstate, "08S01");  // where the Driver Manager looks after a failed free
  EXPECT_EQ(h.Dbc().diag.detail.rfind("The pending INSERT statements failed: Error connecting to " + url, 0), 0u)
      << h.Dbc().diag.detail;
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "25000");
  EXPECT_EQ(h.Dbc().diag.detail.rfind("Grouped INSERT statements are pending and could not be sent", 0), 0u)
      << h.Dbc().diag.detail;
  EXPECT_TRUE(h.Dbc().connected);
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "08S01");
  EXPECT_FALSE(h.Dbc().insertgroup.empty());

  // The script answers again: the commit sends the rows, once.
  FakeServer back;
  back.SetResponder([this](const RecordedRequest& r) { return Respond(r); });
  h.Dbc().serverurl = back.Url();
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_SUCCESS) << h.Dbc().diag.detail;
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (1),(2)"});
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);

  // Gone again: a rollback gives the rows up, and the connection closes.
  Grouped("INSERT INTO t VALUES (3)");
  h.Dbc().serverurl = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/index.php";
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_ERROR);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_DBC, h.dbc), SQL_ERROR);  // freed while connected: kept too
  EXPECT_EQ(h.Dbc().diag.sqlstate, "25000");
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  EXPECT_FALSE(h.Dbc().connected);
  EXPECT_EQ(requests.size(), 1u);
  stmt = nullptr;
}

// Both INSERTs have the same text up to VALUES, so only the database keeps them apart. The group
// must carry the database that was current when its row was added: d for the first and e for the
// second, although e is already current when the first one is sent.
TEST_F(InsertGroup, AGroupGoesToTheDatabaseItWasMadeFor) {
  Connect();
  Grouped("INSERT INTO t VALUES (1)");
  std::string other = "e";
  ASSERT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, other.data(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Run("INSERT INTO t VALUES (2)"), SQL_SUCCESS);  // sends the group of the first database
  EXPECT_EQ(requests.size(), 1u);
  ASSERT_EQ(Run("UPDATE t SET a=1"), SQL_SUCCESS);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].qry, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(requests[0].db, "d");
  EXPECT_EQ(requests[1].qry, "INSERT INTO t VALUES (2)");
  EXPECT_EQ(requests[1].db, "e");
}

// The first request is answered "timeout", which the driver takes as an expired session. It logs
// in again and repeats the whole group, and only then sends the UPDATE that triggered it: four
// requests in all.
TEST_F(InsertGroup, AnExpiredSessionIsLoggedInAgainAndTheGroupSentOnceMore) {
  Connect();
  answer = [this](const std::string&) {
    return std::string(requests.size() == 1 ? "timeout" : R"({"AFFECTED":2})");
  };
  Grouped("INSERT INTO t VALUES (1)");
  Grouped("INSERT INTO t VALUES (2)");
  ASSERT_EQ(Run("UPDATE t SET a=1"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Qrys(), (std::vector<std::string>{"INSERT INTO t VALUES (1),(2)", "<reconnect>",
                                              "INSERT INTO t VALUES (1),(2)", "UPDATE t SET a=1"}));
}

// A UTF8REMOTE connection keeps its character set for the group and for the login made again, so
// non-ASCII text of a group sent after the session expired is not encoded twice; a lost database
// connection while the group ran is no expired session, and the group is not sent again.
TEST_F(InsertGroup, TheGroupAndTheNewLoginKeepTheCharacterSetAndALostConnectionIsNotResent) {
  Connect("USEINSGROUP=YES;INSGROUPSIZE=64;UTF8REMOTE=YES;UTF8=YES");
  answer = [this](const std::string&) {
    return std::string(requests.size() == 1 ? "timeout" : R"({"AFFECTED":2})");
  };
  Grouped("INSERT INTO t VALUES ('caf\xc3\xa9')");
  Grouped("INSERT INTO t VALUES ('b')");
  ASSERT_EQ(Run("UPDATE t SET a=1"), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(requests.size(), 4u);
  // The login made again is checked along with the statements. If it lost the setting, the two
  // bytes c3 a9 of the last letter could be encoded a second time and arrive as c3 83 c2 a9.
  for (const Request& r : requests) EXPECT_EQ(FormValue(r.form, "utf"), "1") << r.cmd << " " << r.qry;
  EXPECT_EQ(requests[2].qry, "INSERT INTO t VALUES ('caf\xc3\xa9'),('b')");

  requests.clear();
  answer = [](const std::string& qry) -> std::string {
    if (qry.rfind("INSERT", 0) == 0)
      return "The connection to the database was lost while the statement ran; it may or may not have completed: "
             "Error 2013 (HY000): Lost connection to server during query";
    return R"({"AFFECTED":0})";
  };
  // The reply says the statement may have completed, so repeating the group could store its row
  // twice. The UPDATE fails with 08S01 instead, and the record shows neither a reconnect nor a
  // second INSERT.
  Grouped("INSERT INTO t VALUES (3)");
  EXPECT_EQ(Run("UPDATE t SET a=1"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "08S01");
  EXPECT_EQ(Qrys(), std::vector<std::string>{"INSERT INTO t VALUES (3)"});
}

// The web server reads a group on a kept-alive connection and closes it without answering. The
// group reaches the script once: an older script is not sent it again, and one that marks its
// replies gets it again with its request id and answers "already received". The statement that
// sent the group says the rows may have been stored.
TEST_F(InsertGroup, AGroupThatMayHaveReachedTheScriptIsNeverRunTwice) {
  for (const bool marking : {false, true}) {
    SCOPED_TRACE(marking ? "script that marks its replies" : "older script");
    FakeServer web;
    std::vector<std::string> groups;  // request ids (or bodies) of the groups that arrived
    std::string rid;                  // the request id of the first
    int ran = 0;
    web.SetResponder([&](const RecordedRequest& r) {
      const auto text = [marking](std::string body) {
        FakeReply reply = FakeReply::Text(std::move(body));
        if (marking) reply.headers.emplace_back("X-Zelvarin-Script", "1");
        return reply;
      };
      if (FormValue(r.body, "cmd") != "qry") return text(ConnectReply());
      if (FormValue(r.body, "qry").rfind("INSERT", 0) != 0) return text(R"({"AFFECTED":0})");
      if (groups.empty()) rid = FormValue(r.body, "rid");
      const std::string id = marking ? FormValue(r.body, "rid") : r.body;
      const bool repeat = std::find(groups.begin(), groups.end(), id) != groups.end();
      groups.push_back(id);
      if (repeat) return text("already received");
      ++ran;
      return FakeReply::NoAnswer();
    });
    DriverHandles handles;
    ASSERT_EQ(handles.ConnectTo(web.Url(), "UID=u;PWD=p;DATABASE=d;USEINSGROUP=YES"), SQL_SUCCESS);
    SQLHSTMT s = handles.NewStatement();
    ASSERT_EQ(Run("UPDATE t SET a = 0", s), SQL_SUCCESS);
    ASSERT_EQ(Run("INSERT INTO t (a) VALUES (1)", s), SQL_SUCCESS);
    EXPECT_EQ(Run("UPDATE t SET a = 2", s), SQL_ERROR);
    const std::string detail = DriverHandles::Stmt(s).diag.detail;
    EXPECT_NE(detail.find("the statement may have completed"), std::string::npos) << detail;
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(groups.size(), marking ? 2u : 1u);
    EXPECT_EQ(rid.empty(), !marking) << "a group to a marking script carries a request id";
  }
}

// A group size alone switches nothing on; without USEINSGROUP both INSERTs go out separately
// although their texts would fit together.
TEST_F(InsertGroup, WithoutTheSettingEveryInsertIsSentAtOnce) {
  Connect("INSGROUPSIZE=64");
  ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
  ASSERT_EQ(Run("INSERT INTO t VALUES (2)"), SQL_SUCCESS);
  EXPECT_EQ(Qrys(), (std::vector<std::string>{"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"}));
}

// The real script on the stack's database.
TEST(InsertGroupStack, GroupedRowsLandAndAStoredSelectIsNotServedAfterAWrite) {
  std::optional<StackEnv> env = StackEnv::Load();
  if (!env) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
  DriverHandles h;
  std::string in = env->ConnectionString(";USEINSGROUP=YES;INSGROUPSIZE=64;USESELCACHE=YES;SELCACHESIZE=100;"
                                         "SELCACHEEXPIRE=5");
  ASSERT_EQ(odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << h.Dbc().diag.detail;
  SQLHSTMT stmt = h.NewStatement();
  auto run = [&](std::string sql) {
    SQLRETURN rc = odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // EXPECT is used because an ASSERT cannot stand in a lambda that returns a value; callers that
    // need to stop look at the returned code.
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << DriverHandles::Stmt(stmt).diag.detail;
    return rc;
  };
  // Any failure gives "?", which can never equal an expected count, so a broken query cannot pass
  // for a number.
  auto count = [&]() -> std::string {
    if (!SQL_SUCCEEDED(run("SELECT COUNT(*) FROM zv_group_rows"))) return "?";
    const TResultSet* r = DriverHandles::Stmt(stmt).resultset;
    return r && r->RowCount() == 1 ? std::string(r->Value(0, 0).value_or("")) : "?";
  };
  run("DROP TABLE IF EXISTS zv_group_rows");
  run("CREATE TABLE zv_group_rows (id INT PRIMARY KEY, name VARCHAR(20))");
  // This puts the count 0 into the select cache, and the later counts use the same text, so an
  // entry that outlived a write would show up as a wrong number.
  EXPECT_EQ(count(), "0");
  run("INSERT INTO zv_group_rows VALUES (1,'a')");
  run("INSERT INTO zv_group_rows VALUES (2,'b;c')");
  run("INSERT INTO zv_group_rows VALUES (3,'d''e');");
  EXPECT_EQ(count(), "3");  // the grouped rows arrived; the stored count from before is not used
  run("DELETE FROM zv_group_rows WHERE id=2");
  EXPECT_EQ(count(), "2");
  run("SELECT name FROM zv_group_rows WHERE id=3");
  const TResultSet* r = DriverHandles::Stmt(stmt).resultset;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->Value(0, 0).value_or("")), "d'e");

  // A failing group is reported by the statement that sends it.
  run("INSERT INTO zv_group_rows VALUES (4,'x')");
  // Row 1 already exists, so the primary key rejects the group that holds rows 4 and 1. The INSERT
  // itself reports success because it only joins the group.
  run("INSERT INTO zv_group_rows VALUES (1,'duplicate')");
  std::string sql = "SELECT COUNT(*) FROM zv_group_rows";
  // The statement is executed directly because run would record the expected error as a test
  // failure.
  EXPECT_EQ(odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_ERROR);
  EXPECT_NE(DriverHandles::Stmt(stmt).diag.detail.find("Duplicate"), std::string::npos)
      << DriverHandles::Stmt(stmt).diag.detail;
  run("DROP TABLE zv_group_rows");
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
}

}  // namespace

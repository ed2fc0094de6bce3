// Data at execution: SQLExecute, SQLParamData and SQLPutData against the loopback fake server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "core/handles.h"
#include "driver_handles.h"
#include "fake_server.h"

namespace {

// The empty sql_mode value is also a placeholder: SqlModeLiterals searches for that very text and
// puts its own mode there.
const char* const Connected =
    R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"integer"}]}]}]})";
const char* const Affected = R"({"AFFECTED":1})";

class DataAtExec : public ::testing::Test {
 protected:
  void SetUp() override { Connect(Connected); }
  // The queued reply answers the connect request. The responder is set only afterwards and then
  // answers each statement, so tests need not queue a reply per execution.
  void Connect(const std::string& reply) {
    server.Enqueue(FakeReply::Text(reply));
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d"), SQL_SUCCESS);
    stmt = h.NewStatement();
    server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(Affected); });
  }
  void Prepare(std::string sql) {
    ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  }
  // Binds a parameter whose data comes at execution; its value pointer is the token given.
  void BindAtExec(SQLUSMALLINT n, SQLSMALLINT ctype, SQLSMALLINT sqltype, SQLLEN* ind, std::uintptr_t token) {
    // The token is a number dressed as a pointer and points at no memory; it only has to come back
    // from ParamData. The indicator is read at execution, so the caller's variable must live until
    // then.
    ASSERT_EQ(odbc::BindParameter(stmt, n, SQL_PARAM_INPUT, ctype, sqltype, 0, 0, reinterpret_cast<SQLPOINTER>(token),
                                  0, ind),
              SQL_SUCCESS);
  }
  // `value` starts as null, so a call that hands out no parameter gives token 0 and not a
  // leftover.
  SQLRETURN ParamData(std::uintptr_t* token = nullptr) {
    SQLPOINTER value = nullptr;
    SQLRETURN rc = odbc::ParamData(stmt, &value);
    if (token) *token = reinterpret_cast<std::uintptr_t>(value);
    return rc;
  }
  // The length is passed explicitly, so an empty string is a piece of zero bytes.
  SQLRETURN Put(std::string piece) {
    return odbc::PutData(stmt, piece.data(), static_cast<SQLLEN>(piece.size()));
  }
  // The statement texts sent after the connect exchange.
  std::vector<std::string> Sent() {
    // Request 0 is the connect exchange and is skipped. The statement is in the form field "qry",
    // in the query string of a GET and otherwise in the body.
    std::vector<std::string> out;
    auto all = server.Requests();
    for (std::size_t i = 1; i < all.size(); ++i)
      out.push_back(FormValue(all[i].method == "GET" ? all[i].query : all[i].body, "qry"));
    return out;
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

TEST_F(DataAtExec, PiecesAreCollectedAndAskedForAgainAtEveryExecution) {
  Prepare("INSERT INTO t VALUES (?, ?)");
  std::int32_t one = 1;
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
            SQL_SUCCESS);
  // The announced length is not binding: 90 is promised here, but the pieces below come to 40 + 40
  // + 8 = 88 bytes and are accepted.
  SQLLEN ind = SQL_LEN_DATA_AT_EXEC(90);
  BindAtExec(2, SQL_C_CHAR, SQL_LONGVARCHAR, &ind, 0x22);

  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);  // nothing supplied yet: asked again
  EXPECT_TRUE(Sent().empty());
  std::uintptr_t token = 0;
  ASSERT_EQ(ParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, 0x22u);
  // The pieces put a quote at the end of one and a backslash at the start of another, and the last
  // holds "?" and "--", which must stay data and not become a marker or a comment.
  const std::string a(39, 'a'), b(40, 'b');
  EXPECT_EQ(Put(a + "'"), SQL_SUCCESS);
  EXPECT_EQ(Put(b), SQL_SUCCESS);
  EXPECT_EQ(Put("\\c?-- x\n"), SQL_SUCCESS);
  EXPECT_EQ(Put(""), SQL_SUCCESS);
  ASSERT_EQ(ParamData(&token), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Sent().size(), 1u);
  // The quote and the backslash are doubled, the line feed goes out as it is, and the empty piece
  // adds nothing.
  EXPECT_EQ(Sent()[0], "INSERT INTO t VALUES (1, '" + a + "''" + b + "\\\\c?-- x\n')");

  // The next execution asks for the data again and sends the new data only.
  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(ParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, 0x22u);
  EXPECT_EQ(Put("second"), SQL_SUCCESS);
  ASSERT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1], "INSERT INTO t VALUES (1, 'second')");
  // The driver must not write to the indicator: its value is what makes the next execution ask for
  // data again.
  EXPECT_EQ(ind, SQL_LEN_DATA_AT_EXEC(90));
}

TEST_F(DataAtExec, AnAbandonedExecutionIsAskedForAgainFromTheStart) {
  Prepare("INSERT INTO t VALUES (?, ?)");
  SQLLEN ind1 = SQL_DATA_AT_EXEC, ind2 = SQL_DATA_AT_EXEC;
  BindAtExec(1, SQL_C_CHAR, SQL_VARCHAR, &ind1, 1);
  BindAtExec(2, SQL_C_CHAR, SQL_VARCHAR, &ind2, 2);
  std::uintptr_t token = 0;
  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(ParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, 2u);
  EXPECT_EQ(Put("old"), SQL_SUCCESS);
  // Cancelling and closing drop the collected "old" but keep the prepared statement and its
  // bindings, so Execute can start over without a new Prepare.
  EXPECT_EQ(odbc::Cancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(odbc::FreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(ParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, 2u);  // the piece of the abandoned execution is gone
  EXPECT_EQ(Put("two"), SQL_SUCCESS);
  ASSERT_EQ(ParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, 1u);
  EXPECT_EQ(Put("one"), SQL_SUCCESS);
  ASSERT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Sent().size(), 1u);
  // Parameter 2 was asked for first, yet each value goes to the marker of its own number. The
  // abandoned execution sent nothing.
  EXPECT_EQ(Sent()[0], "INSERT INTO t VALUES ('one', 'two')");
}

// `asked` lists the tokens in the order ParamData should give them, which is the reverse of
// `bindOrder`.
struct OrderCase {
  const char* name;
  std::vector<SQLUSMALLINT> bindOrder;
  std::vector<std::uintptr_t> asked;
};

class DataAtExecOrder : public DataAtExec, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DataAtExecOrder, NewestRecordFirst) {
  Prepare("INSERT INTO t VALUES (?, ?, ?)");
  // Element 0 is a filler so that ind[n] belongs to parameter n. The others cover the plain
  // constant and the length form with 0 and with 5, which must all behave alike.
  SQLLEN ind[4] = {0, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(5)};
  for (SQLUSMALLINT n : GetParam().bindOrder) BindAtExec(n, SQL_C_CHAR, SQL_VARCHAR, &ind[n], n);
  ASSERT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  std::vector<std::uintptr_t> asked;
  std::uintptr_t token = 0;
  // Each call closes the previous parameter and names the next; the call after the last one
  // executes the statement and ends the loop. The bound of 3 stops a driver that would keep
  // asking.
  while (ParamData(&token) == SQL_NEED_DATA) {
    asked.push_back(token);
    ASSERT_EQ(Put("v" + std::to_string(token)), SQL_SUCCESS);
    ASSERT_LE(asked.size(), 3u);
  }
  EXPECT_EQ(asked, GetParam().asked);
  ASSERT_EQ(Sent().size(), 1u);
  // The text is the same for each binding order, because a token equals its parameter's number and
  // the value is built from it.
  EXPECT_EQ(Sent()[0], "INSERT INTO t VALUES ('v1', 'v2', 'v3')");
}

INSTANTIATE_TEST_SUITE_P(Orders, DataAtExecOrder,
                         ::testing::Values(OrderCase{"Ascending", {1, 2, 3}, {3, 2, 1}},
                                           OrderCase{"Descending", {3, 2, 1}, {1, 2, 3}},
                                           OrderCase{"Mixed", {2, 1, 3}, {3, 1, 2}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(DataAtExec, NullDataSendsNullAndLeavesTheIndicatorAlone) {
  Prepare("UPDATE t SET a=? WHERE a=?");
  SQLLEN ind1 = SQL_DATA_AT_EXEC, ind2 = SQL_DATA_AT_EXEC;
  BindAtExec(1, SQL_C_CHAR, SQL_VARCHAR, &ind1, 1);
  BindAtExec(2, SQL_C_LONG, SQL_INTEGER, &ind2, 2);
  ASSERT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  // Parameter 2, the integer, was bound last and so is asked for first.
  ASSERT_EQ(ParamData(), SQL_NEED_DATA);
  std::int32_t seven = 7;
  EXPECT_EQ(odbc::PutData(stmt, &seven, 0), SQL_SUCCESS);  // fixed-size data: the length is ignored
  // The refused second piece does no harm to the first: the statement below still carries 7.
  EXPECT_EQ(odbc::PutData(stmt, &seven, 4), SQL_ERROR);    // and comes in one piece
  EXPECT_EQ(S().diag.sqlstate, "HY019");
  ASSERT_EQ(ParamData(), SQL_NEED_DATA);
  EXPECT_EQ(odbc::PutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
  // After a NULL no more data may follow for the same parameter; the refusal leaves the NULL in
  // place.
  EXPECT_EQ(Put("x"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY020");
  ASSERT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0], "UPDATE t SET a=NULL WHERE a=7");
  EXPECT_EQ(ind1, SQL_DATA_AT_EXEC);
  // With both indicators untouched, the statement asks for its data once more.
  EXPECT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
}

TEST_F(DataAtExec, AParameterWithoutAMarkerIsNotAskedFor) {
  Prepare("INSERT INTO t VALUES (?)");
  SQLLEN ind = SQL_DATA_AT_EXEC;
  char text[] = "a";
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, text, 0, nullptr),
            SQL_SUCCESS);
  BindAtExec(2, SQL_C_CHAR, SQL_VARCHAR, &ind, 2);
  // Only parameters that have a marker count, so the data-at-execution binding of parameter 2 does
  // not make Execute return SQL_NEED_DATA.
  EXPECT_EQ(odbc::Execute(stmt), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Sent().at(0), "INSERT INTO t VALUES ('a')");
}

TEST_F(DataAtExec, PiecesThatCannotBeTakenAreRefused) {
  Prepare("INSERT INTO t VALUES (?)");
  SQLLEN ind = SQL_DATA_AT_EXEC;
  BindAtExec(1, SQL_C_CHAR, SQL_VARCHAR, &ind, 1);
  // Before Execute no parameter is waiting for data, so even a well-formed piece is refused.
  EXPECT_EQ(odbc::PutData(stmt, const_cast<char*>("x"), 1), SQL_ERROR);  // nothing pending yet
  EXPECT_EQ(S().diag.sqlstate, "HY000");
  ASSERT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(ParamData(), SQL_NEED_DATA);
  EXPECT_EQ(odbc::PutData(stmt, const_cast<char*>("x"), SQL_DEFAULT_PARAM), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY090");
  // A null pointer with a positive length is an error; with SQL_NULL_DATA, as in the test above,
  // it is allowed.
  EXPECT_EQ(odbc::PutData(stmt, nullptr, 3), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY009");
  // SQL_NTS ends the piece at the first zero byte, so "ab" is taken and "c" is not. The refused
  // calls before it left the parameter pending and added nothing to its value.
  EXPECT_EQ(odbc::PutData(stmt, const_cast<char*>("ab\0c"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Sent().at(0), "INSERT INTO t VALUES ('ab')");
}

TEST_F(DataAtExec, LargeDataInManySmallPieces) {
  Prepare("INSERT INTO t VALUES (?)");
  SQLLEN ind = SQL_LEN_DATA_AT_EXEC(0);
  BindAtExec(1, SQL_C_BINARY, SQL_LONGVARBINARY, &ind, 1);
  ASSERT_EQ(odbc::Execute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(ParamData(), SQL_NEED_DATA);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 1 to 7 and letters from a to z, so "a", "bb", "ccc" and so on, 11994 bytes
    // in all. The changing letters make a lost, doubled or swapped piece visible.
    std::string piece(1 + i % 7, static_cast<char>('a' + i % 26));
    expected += piece;
    ASSERT_EQ(Put(piece), SQL_SUCCESS);
  }
  ASSERT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Sent().at(0), "INSERT INTO t VALUES ('" + expected + "')");
}

TEST_F(DataAtExec, ParamDataWithNothingPendingExecutesAndMissingParametersAre07001) {
  Prepare("INSERT INTO t VALUES (?)");
  // Without a preceding Execute, ParamData runs the prepared statement itself; here it fails
  // because the marker has no binding. The statement stays prepared, so the call after binding
  // succeeds.
  EXPECT_EQ(ParamData(), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "07001");
  char text[] = "z";
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, text, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(ParamData(), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Sent().at(0), "INSERT INTO t VALUES ('z')");
}

// The literal follows the sql_mode that the connect reply reported.
struct ModeCase {
  const char* name;
  const char* sqlmode;
  const char* sent;
};

class SqlModeLiterals : public DataAtExec, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // Left empty to keep the base class from connecting: the mode must be in the connect reply, so
  // the test body connects after it has edited that reply.
  void SetUp() override {}
};

TEST_P(SqlModeLiterals, QuoteTheValue) {
  std::string reply = Connected;
  std::string mode = R"("VALUE":"")";
  // Swaps the empty value for the case's mode, for example "VALUE":"STRICT_TRANS_TABLES". The rest
  // of the reply is unchanged.
  reply.replace(reply.find(mode), mode.size(), std::string(R"("VALUE":")") + GetParam().sqlmode + "\"");
  Connect(reply);
  Prepare("INSERT INTO t VALUES (?)");
  // Four characters: a, a backslash, a quote and b.
  char text[] = "a\\'b";
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, text, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(odbc::Execute(stmt), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(Sent().at(0), GetParam().sent);
}

// The quote is doubled in both modes. The backslash is doubled only while it is an escape
// character; under NO_BACKSLASH_ESCAPES it is ordinary text, and doubling it would store two. That
// mode stands second in its list, so it must be found there too.
INSTANTIATE_TEST_SUITE_P(
    Modes, SqlModeLiterals,
    ::testing::Values(ModeCase{"BackslashEscapes", "STRICT_TRANS_TABLES", R"(INSERT INTO t VALUES ('a\\''b'))"},
                      ModeCase{"NoBackslashEscapes", "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES",
                               R"(INSERT INTO t VALUES ('a\''b'))"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace

// A hostile server: replies cut short, malformed or of the wrong shape are errors, never a
// smaller success; valid replies of unusual size or spacing are read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/connect_exchange.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"

namespace {

// Feeds the driver's connect and statement calls with scripted replies and checks how each ends. A
// test queues a reply on the fake server, then makes the driver call that consumes it, so queueing
// must come first. The outcome is read through the ODBC functions and from the driver's own
// statement and connection objects. Statement tests first connect with this small catalog; connect
// tests use cut copies of it.
const std::string CatalogReply =
    R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"int"},)"
    R"({"Field":"b","Type":"varchar"}]}]}]})";
const std::string Descriptions = R"([{"name":"a","table":"t","type":"3"},{"name":"b","table":"t","type":"253"}])";

// The rows go straight behind the descriptions, so a non-empty argument must start with its own
// comma, as in ,{"0":"1","1":"x"}.
std::string Result(const std::string& rows) { return R"({"RESULTSET":[)" + Descriptions + rows + "]}"; }

struct Diagnostic {
  SQLRETURN rc = SQL_ERROR;
  std::string state, message;
  SQLSMALLINT length = 0;
};

Diagnostic ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostic d;
  // Zero-filled and larger than the length passed below, so the text read back as a C string is
  // sure to end inside the buffer.
  std::vector<SQLCHAR> msg(70000, 0);
  SQLCHAR state[6] = {0};
  d.rc = odbc::GetDiagRec(type, handle, 1, state, nullptr, msg.data(), static_cast<SQLSMALLINT>(32767), &d.length);
  d.state = reinterpret_cast<char*>(state);
  d.message = reinterpret_cast<char*>(msg.data());
  return d;
}

class BrokenReplies : public ::testing::Test {
 protected:
  SQLRETURN Connect(const std::string& reply) {
    server.Enqueue(FakeReply::Text(reply));
    return h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d");
  }
  // Returns void because ASSERT_EQ can only be used in such functions. A failure ends this helper,
  // not the test that called it.
  void Connected() {
    ASSERT_EQ(Connect(CatalogReply), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  // Takes sql by value because ExecDirect wants a writable character pointer, which a const string
  // would not give.
  SQLRETURN Run(std::string sql, const std::string& reply) {
    server.Enqueue(FakeReply::Text(reply));
    return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  }
  // Ends at the first code other than SQL_SUCCESS, so an error and the end of the rows both stop
  // the count.
  int Fetched() {
    int n = 0;
    while (odbc::Fetch(stmt) == SQL_SUCCESS) ++n;
    return n;
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

// The reply is an owned string because several cases build theirs by cutting or looping. The name
// becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct BrokenCase {
  const char* name;
  const char* sql;
  std::string reply;
};

class BrokenQueryReply : public BrokenReplies, public ::testing::WithParamInterface<BrokenCase> {};

// Each reply fails the statement with 08S01, names the start of the reply, and leaves no rows
// and no row count behind.
TEST_P(BrokenQueryReply, IsACommunicationLinkFailure) {
  const BrokenCase& c = GetParam();
  Connected();
  EXPECT_EQ(Run(c.sql, c.reply), SQL_ERROR);
  Diagnostic d = ReadDiagnostic(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(d.state, "08S01");
  EXPECT_EQ(d.message.rfind("Communication link failure", 0), 0u) << d.message;
  // substr stops at the end of the text, so a reply shorter than 40 characters, such as {, must
  // appear whole in the message.
  EXPECT_NE(d.message.find(c.reply.substr(0, 40)), std::string::npos) << d.message;
  EXPECT_EQ(S().rowcount, 0);
  EXPECT_EQ(S().columncount, 0);
  // Starts at 7, which neither outcome expects, so the check below proves that RowCount wrote the
  // value.
  SQLLEN count = 7;
  EXPECT_EQ(odbc::RowCount(stmt, &count), SQL_SUCCESS);
  // The first letter tells the SELECT cases from the UPDATE cases: after a failure the former
  // report 0 rows and the latter -1, although the internal rowcount is 0 for both.
  EXPECT_EQ(count, c.sql[0] == 'S' ? 0 : -1);
  EXPECT_EQ(Fetched(), 0);
}

// CutInsideARow keeps 14 characters of opening, 75 of descriptions, 18 of the first row and 13 of
// the second, 120 in all, so it ends right after the second row's key "1". CountBeyond64Bits is
// one more than the largest signed 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenQueryReply,
    ::testing::Values(
        BrokenCase{"CutInsideARow", "SELECT a, b FROM t", Result(R"(,{"0":"1","1":"x"},{"0":"2","1":"y"})").substr(0, 120)},
        BrokenCase{"CutAfterARow", "SELECT a, b FROM t", [] {
                     std::string r = Result(R"(,{"0":"1","1":"x"})");
                     // Drops the closing ] and }, so the last row itself is complete and only the
                     // end of the reply is absent.
                     return r.substr(0, r.size() - 2);
                   }()},
        BrokenCase{"OpeningBraceOnly", "UPDATE t SET a=1", "{"},
        BrokenCase{"EmptyObject", "UPDATE t SET a=1", "{}"},
        BrokenCase{"CountCutOff", "UPDATE t SET a=1", R"({"AFFECTED":)"},
        BrokenCase{"CountWithoutClosingBrace", "UPDATE t SET a=1", R"({"AFFECTED":3)"},
        BrokenCase{"NegativeCount", "UPDATE t SET a=1", R"({"AFFECTED":-5})"},
        BrokenCase{"CountBeyond64Bits", "UPDATE t SET a=1", R"({"AFFECTED":9223372036854775808})"},
        BrokenCase{"CountNotANumber", "UPDATE t SET a=1", R"({"AFFECTED":"many"})"},
        BrokenCase{"TextAfterTheReply", "UPDATE t SET a=1", R"({"AFFECTED":1}<br>Warning: headers sent)"},
        BrokenCase{"RowsWithoutDescriptions", "SELECT a, b FROM t", R"({"RESULTSET":[{"0":"1","1":"x"}]})"},
        BrokenCase{"ResultSetNotAnArray", "SELECT a, b FROM t", R"({"RESULTSET":"none"})"},
        BrokenCase{"MismatchedCloser", "SELECT a, b FROM t", Result(R"(,{"0":"1","1":"x"])")},
        // A hundred columns and rows of nothing would take many times the reply's size.
        BrokenCase{"EmptyRowsBeyondTheReplySize", "SELECT a, b FROM t", [] {
                     std::string r = R"({"RESULTSET":[[{"name":"c"})";
                     for (int i = 1; i < 100; ++i) r += R"(,{"name":"c"})";
                     r += "]";
                     // Each row costs three bytes: 40,000 rows are 120,000 bytes, yet at 100
                     // columns they would stand for 4,000,000 cells.
                     for (int i = 0; i < 40000; ++i) r += ",{}";
                     return r + "]}";
                   }()}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST_F(BrokenReplies, WhitespaceBetweenValuesIsSkipped) {
  Connected();
  // Blanks also follow the last brace here. Unlike the text in the TextAfterTheReply case, they do
  // not make the reply an error.
  ASSERT_EQ(Run("SELECT a, b FROM t", "{\"RESULTSET\":[\n" + Descriptions + ",\n\t{\"0\":\"1\",\r\n\"1\":\"x\"}\t,\n" +
                                         "{\"0\":\"2\" , \"1\":\"y\"}\n]\n}\r\n"),
            SQL_SUCCESS)
      << S().diag.detail;
  ASSERT_EQ(S().rowcount, 2);
  EXPECT_EQ(S().resultset->Value(1, 1), "y");
}

TEST_F(BrokenReplies, AnEmptyRowObjectIsARowOfNulls) {
  Connected();
  ASSERT_EQ(Run("SELECT a, b FROM t", Result(R"(,{"0":"1","1":"x"},{},{"0":"3","1":"z"})")), SQL_SUCCESS)
      << S().diag.detail;
  ASSERT_EQ(S().rowcount, 3);
  EXPECT_FALSE(S().resultset->Value(1, 0).has_value());
  EXPECT_FALSE(S().resultset->Value(1, 1).has_value());
  // The row after the empty one keeps its place, so the nulls take up cells of their own and later
  // values do not shift.
  EXPECT_EQ(S().resultset->Value(2, 1), "z");
}

TEST_F(BrokenReplies, RowCountsAre64Bit) {
  Connected();
  // 4294967296 is 2 to the power 32 and would become 0 if held in 32 bits.
  ASSERT_EQ(Run("UPDATE t SET a=1", R"({"AFFECTED":4294967296})"), SQL_SUCCESS) << S().diag.detail;
  SQLLEN count = 0;
  EXPECT_EQ(odbc::RowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, SQLLEN{4294967296});
  // The same count is accepted as a quoted string, here with the largest signed 64-bit value.
  ASSERT_EQ(Run("UPDATE t SET a=1", R"({"AFFECTED":"9223372036854775807"})"), SQL_SUCCESS) << S().diag.detail;
  EXPECT_EQ(odbc::RowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, SQLLEN{9223372036854775807});
}

// Braces inside strings are text: a large valid result full of them is read whole.
TEST_F(BrokenReplies, BracesInsideLargeTextsAreNotRows) {
  Connected();
  constexpr int Rows = 40, Columns = 100;
  std::string desc = "[";
  for (int c = 0; c < Columns; ++c) desc += std::string(c ? "," : "") + R"({"name":"c)" + std::to_string(c) + R"("})";
  desc += "]";
  // One MiB of braces goes into column 0 of each of the 40 rows, so taking braces for rows would
  // count about 42 million of them.
  const std::string big(1 << 20, '{');
  std::string reply = R"({"RESULTSET":[)" + desc;
  for (int r = 0; r < Rows; ++r) {
    reply += ",{";
    for (int c = 0; c < Columns; ++c)
      reply += std::string(c ? "," : "") + "\"" + std::to_string(c) + "\":\"" + (c == 0 ? big : std::to_string(r)) + "\"";
    reply += "}";
  }
  reply += "]}";
  ASSERT_EQ(Run("SELECT * FROM t", reply), SQL_SUCCESS) << S().diag.sqlstate << " " << S().diag.detail.substr(0, 200);
  EXPECT_EQ(S().rowcount, Rows);
  EXPECT_EQ(S().columncount, Columns);
  EXPECT_EQ(S().resultset->Value(39, 0)->size(), big.size());
  EXPECT_EQ(S().resultset->Value(39, 99), "39");
  // The cells were reserved for the rows there are, not for every brace of the text.
  EXPECT_LT(S().resultset->cells.capacity(), std::size_t{4} * Rows * Columns);
}

TEST_F(BrokenReplies, ACutConnectReplyDoesNotConnect) {
  // The last case lacks only the closing brace. All attempts share one connection handle, so a
  // failed connect must leave it fit for the next.
  for (std::string reply : {std::string("{"), std::string("{}"), CatalogReply.substr(0, CatalogReply.size() / 2),
                            CatalogReply.substr(0, CatalogReply.size() - 1)}) {
    EXPECT_EQ(Connect(reply), SQL_ERROR) << reply;
    Diagnostic d = ReadDiagnostic(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find("Communication link failure"), std::string::npos) << d.message;
    EXPECT_NE(d.message.find(reply.substr(0, 30)), std::string::npos) << d.message;
    EXPECT_FALSE(h.Dbc().connected);
    EXPECT_EQ(h.Dbc().serverinfo, nullptr);
  }
}

// The catalog reload after a definition statement keeps the previous catalog when its reply is cut.
TEST_F(BrokenReplies, ACutReloadKeepsThePreviousCatalog) {
  Connected();
  tserver* before = h.Dbc().serverinfo;
  // The first reply answers the CREATE TABLE and the second the catalog reload it sets off. Both
  // must be queued before the statement runs, in this order.
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":0})"));
  server.Enqueue(FakeReply::Text(CatalogReply.substr(0, 60)));
  std::string sql = "CREATE TABLE n (x INT)";
  // The statement itself succeeded on the server, so the failed reload is only a warning.
  EXPECT_EQ(odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(S().diag.sqlstate, "01000");
  EXPECT_EQ(h.Dbc().serverinfo, before);
  EXPECT_EQ(FindTablesByName(h.Dbc().serverinfo, "t").size(), 1u);
  EXPECT_EQ(Run("SELECT a, b FROM t", Result(R"(,{"0":"1","1":"x"})")), SQL_SUCCESS) << S().diag.detail;
}

// A 5 MB error text as the connect reply: the diagnostic is cut to a readable size and can be read.
TEST_F(BrokenReplies, LongDiagnosticsCanBeRead) {
  std::string page = "Fatal error: " + std::string(5 << 20, 'x');
  EXPECT_EQ(Connect(page), SQL_ERROR);
  Diagnostic d = ReadDiagnostic(SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.state, "08001");
  EXPECT_EQ(d.message.rfind("Fatal error: xxx", 0), 0u);
  EXPECT_EQ(d.length, 4000);

  // A detail longer than 16-bit lengths can tell is still answered, cut, by both functions.
  h.Dbc().diag.detail = std::string(100000, 'y');
  d = ReadDiagnostic(SQL_HANDLE_DBC, h.dbc);
  EXPECT_EQ(d.rc, SQL_SUCCESS_WITH_INFO);
  // The true length of 100,000 does not fit an SQLSMALLINT, so the largest value it can hold is
  // reported.
  EXPECT_EQ(d.length, 32767);
  std::vector<char> text(40000, 0);
  SQLSMALLINT length = 0;
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, text.data(), 32767, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 32767);
  // One of the 32,767 bytes goes to the terminating null.
  EXPECT_EQ(std::string(text.data()).size(), 32766u);
}

}  // namespace

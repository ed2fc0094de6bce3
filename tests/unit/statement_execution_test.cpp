// SQLExecute and the query exchange against scripted replies of the loopback fake server.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "api/entry_points.h"
#include "api/statement_execution.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"

namespace {

// Answers the connect exchange with a catalog of one database or user d holding one table t. Tests
// depend on its details: the type "integer" of a and the collation of b come back later as result
// column properties, and t is the one table that needs no reload.
std::string ConnectReply(const std::string& dbtype = "MySQL") {
  // The Oracle catalog uses its own keys (USERNAME, TABLE_NAME, COLUMN_NAME, DATA_TYPE) and lists
  // column a alone, with no VARIABLES block.
  if (dbtype == "ORACLE")
    return R"({"VERSION":"1","DBTYPE":"ORACLE","DATABASES":[{"USERNAME":"d","TABLES":[{"TABLE_NAME":"t",)"
           R"("COLUMNS":[{"COLUMN_NAME":"a","DATA_TYPE":"NUMBER"}]}]}]})";
  // The type is spliced in unescaped, so it must not hold a quote or a backslash.
  return R"({"VERSION":"1","DBTYPE":")" + dbtype +
         R"(","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
         R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"integer"},)"
         R"({"Field":"b","Type":"varchar9","Collation":"latin1_swedish_ci"}]}]}]})";
}

// Two columns; rows given as their JSON objects.
std::string ResultReply(const std::string& rows, const std::string& tail = "") {
  // The first element of RESULTSET is the array of column descriptions and the rows follow as its
  // siblings, so nonempty rows must begin with a comma: `,{"0":"1"}` gives `[[a,b],{"0":"1"}]`.
  // Empty rows give a valid result of two columns and no row, the usual answer to a describe. A
  // tail lands after the array, inside the outer object, and needs its own leading comma.
  return R"({"RESULTSET":[[{"name":"a","table":"t","type":"3"},{"name":"b","table":"t","type":"253","not_null":"1"}])" +
         rows + "]" + tail + "}";
}

// The mark for a result the server cut short is one more element after the last row, not a key
// beside RESULTSET. With empty rows this is a cut page that brings nothing, which is how a
// continuation without progress is scripted.
std::string LimitedReply(const std::string& rows) { return ResultReply(rows + R"(,{"LIMITED":1})"); }

// Scripts one connection with one statement. Replies are queued before the call that consumes them
// and are handed out in order, so a test that queues them in the wrong order answers the wrong
// request.
class Execution : public ::testing::Test {
 public:
  // Call this first in a test. A failed ASSERT returns from this helper alone, so the test body
  // would carry on with stmt still null.
  void Connect(const char* dbtype = "MySQL") {
    server.Enqueue(FakeReply::Text(ConnectReply(dbtype)));
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d"), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  // The text is taken by value because SQLExecDirect wants a non-const buffer; the copy lives
  // until the call returns.
  SQLRETURN Run(std::string sql) { return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }
  // Statement requests after the connect exchange.
  std::vector<RecordedRequest> Sent() {
    // Drops the connect request, so index 0 is the first request a test caused. At least one
    // request must have been recorded, or begin() + 1 would pass the end. The result is a
    // snapshot: call again after further statements.
    auto all = server.Requests();
    return std::vector<RecordedRequest>(all.begin() + 1, all.end());
  }
  // Returns the still percent-encoded text from "qry=" to the end of the form, so expected values
  // are written encoded and an exact match also shows that no field follows. Tests that compare
  // plain SQL use FormValue instead.
  static std::string Qry(const RecordedRequest& r) {
    const std::string& form = r.method == "GET" ? r.query : r.body;
    std::size_t at = form.find("qry=");
    return at == std::string::npos ? std::string() : form.substr(at + 4);
  }

  // Declared before the handles, so it is destroyed after them and is still there while they are
  // torn down.
  FakeServer server;
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

TEST_F(Execution, ResultSetRepliesBecomeColumnsAndRows) {
  Connect();
  // The four rows cover a full row, a JSON null beside the text "NULL", a row lacking its second
  // value, and a row with one value too many.
  server.Enqueue(FakeReply::Text(ResultReply(R"(,{"0":"1","1":"x"},{"0":null,"1":"NULL"},{"0":"3"},{"0":"4","1":"y","2":"z"})")));
  ASSERT_EQ(Run("SELECT a, b FROM t"), SQL_SUCCESS) << S().diag.detail;
  const TResultSet& r = *S().resultset;
  ASSERT_EQ(S().columncount, 2);
  ASSERT_EQ(S().rowcount, 4);
  EXPECT_EQ(r.fields[0].name, "a");
  EXPECT_EQ(r.fields[0].type, "integer");  // typed from the cached table
  // The reply carries no collation; this one comes from the cached column b that ConnectReply
  // described. not_null, by contrast, is given in the reply itself.
  EXPECT_EQ(r.fields[1].charset, "latin1_swedish_ci");
  EXPECT_TRUE(r.fields[1].not_null);
  EXPECT_EQ(r.Value(0, 1), "x");
  EXPECT_FALSE(r.Value(1, 0).has_value());
  // The four letter text stays a value; a JSON null alone makes a NULL, as the row's first column
  // shows.
  EXPECT_EQ(r.Value(1, 1), "NULL");
  EXPECT_FALSE(r.Value(2, 1).has_value());  // a short row is padded with NULL
  EXPECT_EQ(r.Value(3, 1), "y");           // a long row is cut
  // A result set has no affected count, so the field holds -1, while SQLRowCount below reports the
  // number of rows fetched.
  EXPECT_EQ(S().affectedrows, -1);
  EXPECT_EQ(S().currentrow, RowBeforeFirst);
  SQLLEN n = 0;
  EXPECT_EQ(odbc::RowCount(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 4);
}

// A FROM table the cache does not hold loads the catalog once; the statement goes to the server
// whatever the reload found, and asking again for the same unknown table does not reload again.
// An older script, which lacks the table command: the whole catalog loads again.
TEST_F(Execution, UnknownFromTableReloadsTheCatalogOnceAndIsSent) {
  Connect();
  // Queued in the order of the requests: the single table lookup is refused, the whole catalog
  // loads, and then the statement itself fails, once for each of the two runs.
  server.Enqueue(FakeReply::Text("Unknown command"));
  server.Enqueue(FakeReply::Text(ConnectReply()));
  server.Enqueue(FakeReply::Text("Error 1146 (42S02): Table 'd.nosuch' doesn't exist"));
  server.Enqueue(FakeReply::Text("Error 1146 (42S02): Table 'd.nosuch' doesn't exist"));
  EXPECT_EQ(Run("SELECT * FROM nosuch"), SQL_ERROR);
  EXPECT_EQ(Run("SELECT * FROM nosuch"), SQL_ERROR);
  auto sent = Sent();
  // Three requests belong to the first run and one to the second: the remembered miss spares the
  // second run both catalog requests.
  ASSERT_EQ(sent.size(), 4u);
  // rfind with position 0 matches at the start alone, so a result of 0 means "begins with".
  EXPECT_EQ(sent[0].body.rfind("cmd=table", 0), 0u);
  EXPECT_EQ(sent[1].body.rfind("cmd=connect", 0), 0u);
  EXPECT_EQ(Qry(sent[2]), "SELECT%20%2A%20FROM%20nosuch");
  EXPECT_EQ(Qry(sent[3]), "SELECT%20%2A%20FROM%20nosuch");
  // Known tables, DUAL and tables of a FROM inside brackets need no reload.
  for (const char* sql : {"SELECT * FROM `T`;", "SELECT 1 FROM DUAL", "SELECT EXTRACT(YEAR FROM a) FROM t"}) {
    // One reply for each run and none for a catalog request, which brings the four requests so far
    // to seven. The upper case `T` must match the cached t, and the FROM inside EXTRACT must not
    // make a table of a.
    server.Enqueue(FakeReply::Text(ResultReply("")));
    EXPECT_EQ(Run(sql), SQL_SUCCESS) << sql << ": " << S().diag.detail;
  }
  EXPECT_EQ(Sent().size(), 7u);
}

// With an older script, catalog functions that name one table the cache does not hold reload it
// once, also in a loop.
TEST_F(Execution, CatalogCallsOnAnUnknownTableReloadOnce) {
  Connect();
  // The first two replies serve the first SQLColumns call. The third stays queued through the loop
  // and answers the table list that the pattern asks for later, so an extra request in the loop
  // would use it up and shift the script.
  server.Enqueue(FakeReply::Text("Unknown command"));
  server.Enqueue(FakeReply::Text(ConnectReply()));
  server.Enqueue(FakeReply::Text("Unknown command"));
  std::string name = "made_later";
  // Six calls in all; the first one pays for the reload and the other five must find the miss
  // remembered, across both catalog functions.
  for (int i = 0; i < 3; ++i) {
    // A table that is still unknown after the reload is no error: the call succeeds.
    EXPECT_EQ(odbc::Columns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS,
                            nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(odbc::PrimaryKeys(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS),
              SQL_SUCCESS);
  }
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[0].body.rfind("cmd=table", 0), 0u);
  EXPECT_EQ(Sent()[1].body.rfind("cmd=connect", 0), 0u);
  // A pattern (its table list refused once) and a known table reload nothing.
  std::string pattern = "made%", known = "t";
  EXPECT_EQ(odbc::Columns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()), SQL_NTS,
                          nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(odbc::Columns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(known.data()), SQL_NTS,
                          nullptr, 0),
            SQL_SUCCESS);
  // The cached t has the columns a and b, one row each.
  EXPECT_EQ(S().rowcount, 2);
  EXPECT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Sent()[2].body.rfind("cmd=tablelist", 0), 0u);
}

// A server error text that carries an SQLSTATE and an error number is posted with both (the ODBC 2
// form where the table has one); a connection lost during the statement is 08S01; any other
// failure stays 42000.
TEST_F(Execution, ServerErrorsCarryTheServerStateAndNumber) {
  // Each reply with the state expected under ODBC 3, the one under ODBC 2, and the native number.
  // "Error 1146 (42S02): ..." gives 42S02 or S0002 with 1146. The number is also found behind the
  // two known lead-in sentences, and a lost connection overrides the HY000 its text carries.
  // "Notice Error 1 (23000)" shows that the pattern elsewhere in a sentence is not picked up: it
  // yields 42000 or 37000 and 0.
  const struct {
    std::string reply;
    const char* state3;
    const char* state2;
    SQLINTEGER native;
  } cases[] = {
      {"Error 1062 (23000): Duplicate entry '1' for key 'PRIMARY'", "23000", "23000", 1062},
      {"Error 1146 (42S02): Table 'd.x' doesn't exist", "42S02", "S0002", 1146},
      {"Error 1064 (42000): You have an error in your SQL syntax", "42000", "37000", 1064},
      {"Error 1205 (HY000): Lock wait time-out exceeded", "HY000", "S1000", 1205},
      {"Error 1265 (01000): Data truncated", "01000", "01000", 1265},
      {"The pending INSERT statements failed: Error 1452 (23000): Cannot add", "23000", "23000", 1452},
      {"The connection to the database was lost while the statement ran: Error 2013 (HY000): Lost", "08S01",
       "08S01", 2013},
      {"Empty statement", "42000", "37000", 0},
      {"Error connecting to http://x. Error code: 500", "42000", "37000", 0},
      {"Notice Error 1 (23000): inside a sentence", "42000", "37000", 0},
  };
  Connect();
  // All ten replies run under both versions on one statement handle, so a diagnostic left over
  // from the previous run would show as a wrong state or text.
  for (SQLINTEGER version : {3, 2}) {
    h.Env().odbcversion = version;
    for (const auto& c : cases) {
      server.Enqueue(FakeReply::Text(c.reply));
      EXPECT_EQ(Run("UPDATE t SET a = 1"), SQL_ERROR) << c.reply;
      // Five characters of SQLSTATE and the terminator.
      SQLCHAR state[6] = {0}, text[300] = {0};
      // Starts at a value no case expects, so that an expected 0 proves the number was written.
      SQLINTEGER native = -1;
      SQLSMALLINT len = 0;
      ASSERT_EQ(odbc::GetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len), SQL_SUCCESS);
      EXPECT_STREQ(reinterpret_cast<char*>(state), version == 3 ? c.state3 : c.state2) << c.reply;
      EXPECT_EQ(native, c.native) << c.reply;
      // The right side is a std::string, so this compares the characters and not the pointers; the
      // server's text must arrive unchanged and without a prefix.
      EXPECT_EQ(reinterpret_cast<char*>(text), c.reply);
      SQLINTEGER field = -1;
      // The same number read through SQLGetDiagField, which must agree with SQLGetDiagRec.
      EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &field, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(field, c.native);
    }
  }
}

// Each case: the statement, the replies the server gives after the connect, and what must follow.
struct SequenceCase {
  // Becomes the end of the test's name, so it must be unique among the cases and made of letters,
  // digits or underscores.
  const char* name;
  const char* dbtype;
  std::string sql;
  // A case lists the replies in the order they are consumed; none are queued when the statement
  // must fail before it is sent.
  std::vector<std::string> replies;
  SQLRETURN rc;
  const char* state;
  // Left empty it matches any detail, since a prefix of length 0 is compared. A long reply is cut:
  // NotJson answers with 23 + 5000 characters and its detail must hold 4000.
  std::string detail;  // expected start of the detail
  // Counted after the connect. It catches a silent retry or an unwanted continuation that the
  // return code would not show.
  std::size_t requests;
  // May be null when the common checks say enough.
  std::function<void(Execution&)> check;
};

class ExecutionSequence : public Execution, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ExecutionSequence, Runs) {
  const SequenceCase& c = GetParam();
  Connect(c.dbtype);
  // The whole script is queued before the statement runs, because reconnects and continuations
  // happen inside the one call.
  for (const std::string& r : c.replies) server.Enqueue(FakeReply::Text(r));
  EXPECT_EQ(Run(c.sql), c.rc) << S().diag.detail;
  EXPECT_EQ(S().diag.sqlstate, c.state);
  EXPECT_EQ(S().diag.detail.substr(0, c.detail.size()), c.detail);
  EXPECT_EQ(Sent().size(), c.requests);
  // An empty std::function must not be called; it would throw.
  if (c.check) c.check(*this);
}

// Begins with the comma ResultReply needs. Its two rows are the reason why first continuations
// below start at offset 2.
const std::string Rows2 = R"(,{"0":"1","1":"x"},{"0":"2","1":"y"})";

// The Limited cases follow one rule: a cut page is continued by sending the SELECT again with
// LIMIT offset,count, where the offset is the number of rows held so far, and the rows are
// appended until a page comes without the mark. If the statement cannot take that suffix, or
// running it again could repeat an effect, the run fails with 42000 after a single request.
// MarkerWithoutParameter has one real marker, since the quoted '?' is text, and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, ExecutionSequence,
    ::testing::Values(
        SequenceCase{"Affected", "MySQL", "UPDATE t SET a=1", {R"({"AFFECTED":5})"}, SQL_SUCCESS, "", "", 1,
                     [](Execution& e) {
                       // The count comes from AFFECTED, and without a RESULTSET there are no
                       // columns.
                       EXPECT_EQ(e.S().affectedrows, 5);
                       EXPECT_EQ(e.S().columncount, 0);
                     }},
        SequenceCase{"TimeoutReconnectsAndResendsOnce", "MySQL", "UPDATE t SET a=1",
                     {"timeout", R"({"VERSION":"1"})", R"({"AFFECTED":2})"}, SQL_SUCCESS, "", "", 3,
                     [](Execution& e) {
                       // Index 0 is the statement answered by the bare word "timeout", 1 the
                       // reconnect and 2 the statement again.
                       auto s = e.Sent();
                       EXPECT_EQ(s[1].method, "POST");
                       // User, password and database are those of the connection string in
                       // Connect. The comparison stops at "maxmem=", leaving that value open.
                       EXPECT_EQ(s[1].body.rfind("cmd=reconnect&user=u&pwd=p&server=&db=d&maxmem=", 0), 0u);
                       // The repeated statement must be the same text, byte for byte.
                       EXPECT_EQ(Execution::Qry(s[2]), Execution::Qry(s[0]));
                       EXPECT_EQ(e.S().affectedrows, 2);
                     }},
        SequenceCase{"LostConnectionIsNotResent", "MySQL", "UPDATE t SET a=CONCAT(a,'x')",
                     {"The connection to the database was lost while the statement ran; it may or may not have "
                      "completed: Error 2013 (HY000): Lost connection to server during query"},
                     SQL_ERROR, "08S01", "The connection to the database was lost", 1, nullptr},
        SequenceCase{"TimeoutInATextIsNoExpiredLogin", "MySQL", "UPDATE t SET a=1",
                     {"Error 1205 (HY000): Lock wait timeout exceeded"}, SQL_ERROR, "HY000", "Error 1205", 1, nullptr},
        SequenceCase{"TimeoutInDataIsData", "MySQL", "SELECT a, b FROM t",
                     {ResultReply(R"(,{"0":"1","1":"timeout"})")}, SQL_SUCCESS, "", "", 1,
                     [](Execution& e) { EXPECT_EQ(e.S().resultset->Value(0, 1), "timeout"); }},
        SequenceCase{"ReconnectRefused", "MySQL", "UPDATE t SET a=1", {"timeout", "Login failed"}, SQL_ERROR, "42000",
                     "Login failed", 2, nullptr},
        SequenceCase{"NotJson", "MySQL", "UPDATE t SET a=1", {"Error 1064 (42000): bad" + std::string(5000, '!')},
                     SQL_ERROR, "42000", "Error 1064 (42000): bad", 1,
                     [](Execution& e) { EXPECT_EQ(e.S().diag.detail.size(), 4000u); }},
        SequenceCase{"LimitedContinues", "MySQL", "SELECT a, b FROM t;",
                     {LimitedReply(Rows2),
                      ResultReply(R"(,{"0":"3","1":"z"})")},
                     SQL_SUCCESS, "", "", 2,
                     [](Execution& e) {
                       // Two rows of the cut page and one of the continuation.
                       EXPECT_EQ(e.S().rowcount, 3);
                       EXPECT_EQ(e.S().columncount, 2);  // descriptions not doubled
                       EXPECT_EQ(e.S().resultset->Value(2, 1), "z");
                       // The offset 2 is the rows already held, and the count is the largest
                       // unsigned 64-bit number, MySQL's usual way to say "all the rest". The
                       // suffix goes before the closing semicolon (%3B); behind it, it would no
                       // longer belong to the statement.
                       EXPECT_EQ(Execution::Qry(e.Sent()[1]),
                                 "SELECT%20a%2C%20b%20FROM%20t%20LIMIT%202%2C18446744073709551615%3B");
                     }},
        SequenceCase{"LimitedWithOwnLimit", "MySQL", "SELECT a FROM t LIMIT 5",
                     {LimitedReply(Rows2)}, SQL_ERROR,
                     "42000", "Insufficient memory on server to complete query: SELECT a FROM t LIMIT 5", 1, nullptr},
        SequenceCase{"LimitedOnOracle", "ORACLE", "SELECT a FROM t",
                     {LimitedReply(Rows2)}, SQL_ERROR,
                     "42000", "Insufficient memory on server", 1, nullptr},
        SequenceCase{"LimitedWithoutProgress", "MySQL", "SELECT a FROM t",
                     {LimitedReply(Rows2),
                      LimitedReply("")},
                     SQL_ERROR, "42000", "Insufficient memory on server", 2, nullptr},
        SequenceCase{"LimitedBeforeATrailingComment", "MySQL", "SELECT a, b FROM t FOR UPDATE -- x",
                     {LimitedReply(Rows2), ResultReply(R"(,{"0":"3","1":"z"})")}, SQL_SUCCESS, "", "", 2,
                     [](Execution& e) {
                       // MySQL wants LIMIT ahead of FOR UPDATE, and text added at the very end
                       // would vanish into the "-- x" comment, so the suffix is placed inside the
                       // statement.
                       EXPECT_EQ(Execution::Qry(e.Sent()[1]),
                                 "SELECT%20a%2C%20b%20FROM%20t%20LIMIT%202%2C18446744073709551615%20FOR%20UPDATE%20--%20x");
                     }},
        SequenceCase{"LimitInsideASubqueryIsNotTheStatements", "MySQL",
                     "SELECT a, b FROM (SELECT a, b FROM t LIMIT 9) x",
                     {LimitedReply(Rows2), ResultReply(R"(,{"0":"3","1":"z"})")}, SQL_SUCCESS, "", "", 2, nullptr},
        // Pages that hold the same values as the first are rows of the result (equal values are
        // common), and pages of one row each are too: only a page without a row ends it.
        SequenceCase{"ContinuationsRepeatingTheFirstPage", "MySQL", "SELECT a, b FROM t",
                     {LimitedReply(Rows2), LimitedReply(Rows2), ResultReply(Rows2)}, SQL_SUCCESS, "", "", 3,
                     [](Execution& e) { EXPECT_EQ(e.S().rowcount, 6); }},
        SequenceCase{"ContinuationsOfOneRowEach", "MySQL", "SELECT a, b FROM t",
                     {LimitedReply(Rows2), LimitedReply(R"(,{"0":"3","1":"z"})"),
                      LimitedReply(R"(,{"0":"4","1":"z"})"), ResultReply(R"(,{"0":"5","1":"z"})")},
                     SQL_SUCCESS, "", "", 4, [](Execution& e) {
                       // 2 + 1 + 1 + 1 rows; a page shorter than the one before does not end the
                       // result.
                       EXPECT_EQ(e.S().rowcount, 5);
                       // By the fourth request 2 + 1 + 1 = 4 rows are held. The offset grows by
                       // the rows that arrived, not by a fixed page size.
                       EXPECT_EQ(Execution::Qry(e.Sent()[3]),
                                 "SELECT%20a%2C%20b%20FROM%20t%20LIMIT%204%2C18446744073709551615");
                     }},
        // A statement the paging suffix cannot extend is never run again: its cut result fails.
        SequenceCase{"LimitedWithOwnFetch", "MySQL", "SELECT a FROM t ORDER BY a OFFSET 0 ROWS FETCH NEXT 9 ROWS ONLY",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000", "Insufficient memory on server to complete query", 1,
                     nullptr},
        SequenceCase{"LimitedWithOwnOffset", "MySQL", "SELECT a FROM t ORDER BY a LIMIT 9 OFFSET 3",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000", "Insufficient memory on server to complete query", 1,
                     nullptr},
        // Run again, a stored function would be called again for the rows the suffix skips.
        SequenceCase{"LimitedSelectCallingAStoredFunction", "MySQL", "SELECT a, b FROM t WHERE db.f(a) > 0",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000", "Insufficient memory on server to complete query", 1,
                     nullptr},
        SequenceCase{"LimitedSelectListCallingAStoredFunction", "MySQL", "SELECT f(a) AS x, b FROM t ORDER BY x",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000", "Insufficient memory on server to complete query", 1,
                     nullptr},
        SequenceCase{"LimitedInsertReturning", "MySQL", "INSERT INTO t (a) SELECT a + 10 FROM t RETURNING a, b",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000",
                     "Insufficient memory on server to complete query: INSERT INTO t (a) SELECT a + 10 FROM t "
                     "RETURNING a, b (the statement ran",
                     1, nullptr},
        SequenceCase{"LimitedDeleteReturning", "MySQL", "DELETE FROM t WHERE a > 0 RETURNING a, b",
                     {LimitedReply(Rows2)}, SQL_ERROR, "42000", "Insufficient memory on server", 1, nullptr},
        SequenceCase{"LimitedCall", "MySQL", "{call p}", {LimitedReply(Rows2)}, SQL_ERROR, "42000",
                     "Insufficient memory on server", 1, nullptr},
        SequenceCase{"LimitedShow", "MySQL", "SHOW VARIABLES", {LimitedReply(Rows2)}, SQL_ERROR, "42000",
                     "Insufficient memory on server", 1, nullptr},
        SequenceCase{"ContinuationRefused", "MySQL", "SELECT a FROM t",
                     {LimitedReply(Rows2), "Error 2013"},
                     SQL_ERROR, "42000", "Error 2013", 2,
                     [](Execution& e) { EXPECT_EQ(e.S().rowcount, 2); }},
        SequenceCase{"DdlReloadsTheCatalog", "MySQL", "CREATE TABLE n (x INT)",
                     {R"({"AFFECTED":0})", "Unknown command", ConnectReply()}, SQL_SUCCESS, "", "", 3,
                     [](Execution& e) {
                       // Request 0 is the CREATE itself; the catalog is asked after it succeeded,
                       // first for the table and then, that being refused, as a whole.
                       EXPECT_EQ(e.Sent()[1].body.rfind("cmd=table", 0), 0u);
                       EXPECT_EQ(e.Sent()[2].body.rfind("cmd=connect", 0), 0u);
                     }},
        SequenceCase{"DdlReloadFailureWarns", "MySQL", "DROP TABLE t", {R"({"AFFECTED":0})", "down", "down"},
                     SQL_SUCCESS_WITH_INFO, "01000", "The statement succeeded, but reloading the catalog failed: down",
                     3, [](Execution& e) { EXPECT_NE(e.h.Dbc().serverinfo, nullptr); }},
        SequenceCase{"TruncateDoesNotReload", "MySQL", "TRUNCATE t", {R"({"AFFECTED":0})"}, SQL_SUCCESS, "", "", 1,
                     nullptr},
        SequenceCase{"MarkerWithoutParameter", "MySQL", "UPDATE t SET b='?' WHERE a=?", {}, SQL_ERROR, "07001", "", 0,
                     nullptr}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// A result reply is accepted far past the budget (a DSN without SERVERMEMMAX has 1,000 KB); one
// larger than the largest result the driver holds is refused with HY001 and the size, and a reply
// that is not the script's still says so.
TEST_F(Execution, OnlyAReplyPastWhatAResultHoldsIsTooLarge) {
  Connect();
  // The header announces 30,000,000,000 bytes but one byte of body follows, so the refusal has to
  // come from the announced length and not from counting data.
  const std::string big = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 30000000000\r\n\r\n{";
  server.Enqueue(FakeReply::Verbatim(big));
  EXPECT_EQ(Run("SELECT a, b FROM t"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY001");
  // The message names the limit that was passed, not the length of the reply.
  EXPECT_NE(S().diag.detail.find("passes 25769803770 bytes"), std::string::npos) << S().diag.detail;
  EXPECT_EQ(S().rowcount, 0);
  // 70 << 20 is 73,400,320 bytes in one value, far above the 1,000 KB budget yet far below the
  // limit named above.
  const std::string rows = R"(,{"0":"1","1":")" + std::string(70 << 20, 'v') + R"("})";
  server.Enqueue(FakeReply::Text(ResultReply(rows)));
  // The detail is shortened so that a failure cannot print megabytes.
  ASSERT_EQ(Run("SELECT a, b FROM t"), SQL_SUCCESS) << S().diag.detail.substr(0, 200);
  EXPECT_EQ(S().resultset->Value(0, 1)->size(), std::size_t{70} << 20);
}

// One prepared text is executed three times against success, failure, success. The error must
// reach the caller without a retry, and it must not keep the next execute from sending.
TEST_F(Execution, EveryExecuteSendsAgainAndAFailureIsNotRepeatedSilently) {
  Connect();
  std::string sql = "INSERT INTO t VALUES (1,'a')";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":1})"));
  server.Enqueue(FakeReply::Text("Error 1062 (23000): Duplicate entry"));
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":1})"));
  EXPECT_EQ(odbc::Execute(stmt), SQL_SUCCESS);
  EXPECT_EQ(odbc::Execute(stmt), SQL_ERROR);
  EXPECT_EQ(S().diag.detail, "Error 1062 (23000): Duplicate entry");
  EXPECT_EQ(odbc::Execute(stmt), SQL_SUCCESS);
  // One request per execute; a hidden repeat of the failed INSERT would make four.
  EXPECT_EQ(Sent().size(), 3u);
}

// A cancel from another thread while the reply is on its way ends the request: HY008, and the
// continuation the reply would ask for is never sent.
TEST_F(Execution, CancelEndsTheRequestInFlight) {
  Connect();
  // The delay holds the reply back long enough for the other thread to cancel. The reply is marked
  // as cut, so without the cancel a continuation would follow.
  server.Enqueue(FakeReply::Delayed(LimitedReply(Rows2), std::chrono::milliseconds(300)));
  // The connect is request one and the statement request two. Waiting for the second makes sure
  // the cancel meets a request in flight and does not come before the statement started.
  std::thread canceller([&] {
    while (server.RequestCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(odbc::Cancel(stmt), SQL_SUCCESS);
  });
  EXPECT_EQ(Run("SELECT a FROM t"), SQL_ERROR);
  // Joined before the statement is inspected, so the other thread is done with it.
  canceller.join();
  EXPECT_EQ(S().diag.sqlstate, "HY008");
  EXPECT_EQ(Sent().size(), 1u);
  // The flag is lowered again once the run has ended, so it cannot end the next one.
  EXPECT_FALSE(S().cancelled);
}

TEST_F(Execution, NumResultColsDescribesOnceAndReportsFailure) {
  Connect();
  std::string sql = "SELECT a, b FROM t WHERE a > 1";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  // Just one reply is queued for two calls; the second must answer from the stored description.
  server.Enqueue(FakeReply::Text(ResultReply("")));
  SQLSMALLINT n = 0;
  EXPECT_EQ(odbc::NumResultCols(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(odbc::NumResultCols(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(Sent().size(), 1u);
  // LIMIT 0 makes the server return the column descriptions without any row.
  EXPECT_EQ(Qry(Sent()[0]), "SELECT%20a%2C%20b%20FROM%20t%20WHERE%20a%20%3E%201%20LIMIT%200");
  // The suffix is put on a copy: the prepared text stays as it was, or a later execute would
  // return no rows.
  EXPECT_EQ(S().sqltext, sql);
  // A new text clears the description; a failing describe is reported.
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  server.Enqueue(FakeReply::Text("Error 1146"));
  EXPECT_EQ(odbc::NumResultCols(stmt, &n), SQL_ERROR);
  // "Error 1146" lacks the parenthesised state, so the general 42000 is posted.
  EXPECT_EQ(S().diag.sqlstate, "42000");
}

}  // namespace

namespace {

// Describing a statement that was not executed sends its describe-only form (with the values bound
// then) and executes nothing: the application's SQLExecute runs it with the values bound at that
// moment, and after a failed describe it runs as usual.
TEST_F(Execution, DescribingRunsNothingAndExecuteUsesTheValuesBoundThen) {
  Connect();
  using Describe = std::function<SQLRETURN(SQLHSTMT)>;
  // Three functions that need the columns before execution; each must trigger the same describe
  // request and leave the statement unexecuted.
  const struct {
    const char* name;
    Describe describe;
  } ways[] = {
      {"SQLDescribeCol",
       [](SQLHSTMT s) {
         SQLCHAR name[32];
         SQLSMALLINT len = 0;
         return odbc::DescribeCol(s, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr);
       }},
      {"SQLColAttribute",
       [](SQLHSTMT s) {
         SQLLEN n = 0;
         return odbc::ColAttribute(s, 2, SQL_DESC_TYPE, nullptr, 0, nullptr, &n);
       }},
      {"SQLNumResultCols",
       [](SQLHSTMT s) {
         SQLSMALLINT n = 0;
         return odbc::NumResultCols(s, &n);
       }},
  };
  std::string sql = "SELECT a, b FROM t WHERE a > ?";
  // Bound by address below, so what counts is its content when a request is built, not when it is
  // bound.
  SQLINTEGER value = 0;
  for (const auto& way : ways) {
    // Six rounds on one statement handle: three functions, with a describe that succeeds and one
    // that fails.
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (fails ? ", describe fails" : ""));
      ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
                SQL_SUCCESS);
      value = 100;
      // Requests pile up over the rounds, so this round's are found relative to the count taken
      // here.
      const std::size_t before = Sent().size();
      server.Enqueue(FakeReply::Text(fails ? "Error 1146 (42S02): Table 'd.t' doesn't exist" : ResultReply("")));
      if (fails) {
        EXPECT_EQ(way.describe(stmt), SQL_ERROR);
        EXPECT_EQ(S().diag.sqlstate, "42S02");
        EXPECT_EQ(S().diag.detail, "Error 1146 (42S02): Table 'd.t' doesn't exist");
      } else {
        EXPECT_EQ(way.describe(stmt), SQL_SUCCESS) << S().diag.detail;
        // No second reply is queued, so a repeated describe request would disturb the script and
        // the count below.
        EXPECT_EQ(way.describe(stmt), SQL_SUCCESS);  // described once
      }
      EXPECT_FALSE(S().executed);
      // Changed without binding again. The execute must read the buffer anew and send 19990, not
      // the 100 the describe used.
      value = 19990;
      server.Enqueue(FakeReply::Text(ResultReply(Rows2)));
      EXPECT_EQ(odbc::Execute(stmt), SQL_SUCCESS) << S().diag.detail;
      EXPECT_EQ(S().rowcount, 2);
      const std::vector<RecordedRequest> sent = Sent();
      // One describe and one execute, whether or not the describe failed.
      ASSERT_EQ(sent.size(), before + 2);
      EXPECT_EQ(FormValue(sent[before].body, "qry"), "SELECT a, b FROM t WHERE a > 100 LIMIT 0");
      EXPECT_EQ(FormValue(sent[before + 1].body, "qry"), "SELECT a, b FROM t WHERE a > 19990");
      // Closes the cursor of this round, so that the next round can prepare the statement anew.
      odbc::FreeStmt(stmt, SQL_CLOSE);
    }
  }
}

}  // namespace

namespace {

// Describing a statement that may change data answers 07005 and sends nothing.
TEST_F(Execution, DescribingAStatementThatChangesDataSendsNothing) {
  Connect();
  // The list includes an INSERT fed by a SELECT, a CALL, and a statement whose keyword comes after
  // a comment: the kind must be found behind the comment.
  for (std::string sql : {"UPDATE t SET a = 1", "INSERT INTO t VALUES (1, 'x')", "DELETE FROM t",
                          "INSERT INTO t SELECT * FROM t", "CALL p(1)", "/* c */ TRUNCATE t"}) {
    ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[32];
    SQLSMALLINT len = 0, type = 0;
    EXPECT_EQ(odbc::DescribeCol(stmt, 1, name, sizeof name, &len, &type, nullptr, nullptr, nullptr), SQL_ERROR) << sql;
    EXPECT_EQ(S().diag.sqlstate, "07005") << sql;
    SQLLEN n = -1;
    EXPECT_EQ(odbc::ColAttribute(stmt, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &n), SQL_ERROR) << sql;
    EXPECT_EQ(S().diag.sqlstate, "07005") << sql;
    SQLSMALLINT count = -1;
    // Unlike the two calls above, this one succeeds and says 0 columns, which is how an
    // application learns that the statement has no result set.
    EXPECT_EQ(odbc::NumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0) << sql;
  }
  EXPECT_TRUE(Sent().empty());
}

// Even its describe-only form runs what a SELECT calls outside its select list (the server folds
// constant conditions and fills derived tables, common table expressions and a union's parts) and
// makes its INTO file: such a SELECT is not described before it runs, and nothing is sent.
TEST_F(Execution, DescribingASelectThatMayWriteSendsNothing) {
  Connect();
  // Calls are recognised in several shapes: qualified, quoted with a space before the bracket, and
  // inside a bracketed SELECT. INTO is refused both before FROM and at the end of the statement.
  for (std::string sql : {"SELECT a FROM t WHERE db.f(a) = 1", "SELECT a, b FROM t HAVING `f` (1) = 1",
                          "WITH c AS (SELECT f() AS x) SELECT x, x FROM c", "SELECT a FROM (SELECT f() AS a) d",
                          "SELECT f() UNION SELECT 2", "(SELECT {fn UCASE(a)}, f(b) FROM t)",
                          "SELECT a, b INTO OUTFILE '/tmp/x' FROM t", "SELECT a INTO @v FROM t",
                          "SELECT a, b FROM t INTO @v, @w", "SELECT NEXT VALUE FOR s",
                          "SELECT a FROM t WHERE GET_LOCK('l', 1)", "SELECT a FROM t ORDER BY NEXTVAL(s)"}) {
    ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    // Here the call must fail instead of reporting 0 columns: the statement does return columns,
    // or may, and 0 would tell the application that it does not.
    EXPECT_EQ(odbc::NumResultCols(stmt, &count), SQL_ERROR) << sql;
    EXPECT_EQ(S().diag.sqlstate, "HY000") << sql;
    SQLCHAR name[32];
    SQLSMALLINT len = 0;
    EXPECT_EQ(odbc::DescribeCol(stmt, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr), SQL_ERROR)
        << sql;
    SQLLEN n = -1;
    EXPECT_EQ(odbc::ColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), SQL_ERROR) << sql;
    // The refusal leaves the statement prepared and not executed.
    EXPECT_FALSE(S().executed) << sql;
    odbc::FreeStmt(stmt, SQL_CLOSE);
  }
  EXPECT_TRUE(Sent().empty());
}

// A SELECT whose markers are not bound yet is described through its describe-only form with NULL
// in their place; statements that return rows without beginning with SELECT are described too.
TEST_F(Execution, RowReturningStatementsAreDescribedBeforeExecution) {
  Connect();
  // The text as prepared and as it must reach the server. An existing LIMIT is replaced ("LIMIT ?"
  // becomes "LIMIT 0"), a closing semicolon is dropped, and SHOW, DESC and EXPLAIN are sent
  // without a LIMIT. Calls in the outer select list are allowed, since no row is produced to call
  // them for, and "f(1) INTO" inside quotes is plain text.
  const struct {
    std::string sql, sent;
  } cases[] = {
      {"SELECT a, ? FROM t WHERE b = ? LIMIT ?", "SELECT a, NULL FROM t WHERE b = NULL LIMIT 0"},
      {"/* c */ SELECT a, b FROM t;", "/* c */ SELECT a, b FROM t LIMIT 0"},
      {"WITH c AS (SELECT a FROM t) SELECT a, a FROM c", "WITH c AS (SELECT a FROM t) SELECT a, a FROM c LIMIT 0"},
      {"(SELECT a, b FROM t)", "(SELECT a, b FROM t) LIMIT 0"},
      {"SELECT a, NOW() FROM t WHERE b IN (1, 2) AND @x IS NULL",
       "SELECT a, NOW() FROM t WHERE b IN (1, 2) AND @x IS NULL LIMIT 0"},
      {"SELECT a, 'f(1) INTO' FROM t", "SELECT a, 'f(1) INTO' FROM t LIMIT 0"},
      {"SELECT f(a), SUM(db.g(b)) FROM t WHERE a > 1", "SELECT f(a), SUM(db.g(b)) FROM t WHERE a > 1 LIMIT 0"},
      {"SHOW COLUMNS FROM t LIKE ?", "SHOW COLUMNS FROM t LIKE NULL"},
      {"DESC t", "DESC t"},
      {"EXPLAIN SELECT a, b FROM t", "EXPLAIN SELECT a, b FROM t"},
  };
  for (const auto& c : cases) {
    std::string sql = c.sql;
    ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
    server.Enqueue(FakeReply::Text(ResultReply("")));
    SQLSMALLINT count = -1;
    EXPECT_EQ(odbc::NumResultCols(stmt, &count), SQL_SUCCESS) << sql << ": " << S().diag.detail;
    // The scripted reply has two columns whatever the statement says, so this checks that the
    // reply was taken over, not the parsing of the select list.
    EXPECT_EQ(count, 2) << sql;
    ASSERT_FALSE(Sent().empty());
    // The form sits in the query string for GET and in the body otherwise. FormValue gives the
    // plain text, so the expected SQL is not percent-encoded.
    EXPECT_EQ(FormValue(Sent().back().method == "GET" ? Sent().back().query : Sent().back().body, "qry"), c.sent);
    odbc::FreeStmt(stmt, SQL_CLOSE);
  }
  // Through SQLDescribeCol with a marker unbound: the describe-only form, once, and no execution.
  std::string sql = "SELECT a, b FROM t WHERE a = ?";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  server.Enqueue(FakeReply::Text(ResultReply("")));
  std::size_t before = Sent().size();
  SQLCHAR name[32];
  SQLSMALLINT len = 0;
  EXPECT_EQ(odbc::DescribeCol(stmt, 2, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS)
      << S().diag.detail;
  EXPECT_STREQ(reinterpret_cast<char*>(name), "b");
  EXPECT_EQ(odbc::DescribeCol(stmt, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  // Column 2 and then column 1 are answered from a single request.
  EXPECT_EQ(Sent().size(), before + 1);
  EXPECT_FALSE(S().executed);
  // The NULL used for describing binds nothing: executing still fails for the missing parameter,
  // before anything is sent.
  EXPECT_EQ(odbc::Execute(stmt), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "07001");
}

}  // namespace

namespace {

// A catalog with a table and a view in d, and a table in e.
const std::string CatalogWithView =
    R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","TABLE_TYPE":"BASE TABLE","COLUMNS":[{"Field":"a","Type":"int"}]},)"
    R"({"Name":"v","TABLE_TYPE":"VIEW","COLUMNS":[{"Field":"a","Type":"int"}]}]},)"
    R"({"DATABASE":"e","TABLES":[{"Name":"u","TABLE_TYPE":"BASE TABLE"}]}]})";

// Answers a request for a single table. An empty list means the database no longer has that table,
// so the cache must drop it: DROP VIEW v leaves "e.u d.t".
std::string TableReply(const std::string& db, const std::string& tables) {
  return R"({"DATABASE":")" + db + R"(","TABLES":[)" + tables + "]}";
}

// One DDL statement with the catalog traffic it must cause and the cache it must leave behind.
struct RefreshCase {
  const char* name;
  std::string sql;
  std::vector<std::string> replies;  // after the statement's own
  std::vector<std::string> asked;    // "db.table" of each table request, then "connect" for a whole reload
  std::string tables;                // the cache's tables afterwards, "db.table" in list order
};

// Found by GoogleTest when it prints the parameter; without it a failure would show the raw bytes
// of the struct.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.sql; }

class CatalogRefresh : public Execution, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(CatalogRefresh, AsksForTheNamedTablesOrReloadsTheWholeCatalog) {
  const RefreshCase& c = GetParam();
  // Connects by hand because the fixture's Connect offers a catalog without a view or a second
  // database.
  server.Enqueue(FakeReply::Text(CatalogWithView));
  ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d"), SQL_SUCCESS);
  stmt = h.NewStatement();
  // A table asked for before and not found: a refresh, like a reload, forgets that.
  h.Dbc().serverinfo->unfoundtables.insert("D.GONE");
  // The DDL statement consumes this reply; the case's own replies follow for the catalog requests.
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":0})"));
  for (const std::string& r : c.replies) server.Enqueue(FakeReply::Text(r));
  const std::size_t before = Sent().size();
  EXPECT_EQ(Run(c.sql), SQL_SUCCESS) << S().diag.detail;
  std::vector<std::string> asked;
  const std::vector<RecordedRequest> sent = Sent();
  // Index `before` is the DDL statement, so the catalog requests start one later.
  for (std::size_t i = before + 1; i < sent.size(); ++i) {
    const std::string cmd = FormValue(sent[i].body, "cmd");
    // Table requests are noted as "db.table", others by their command: CREATE TABLE n gives
    // {"d.n", "d.v"}, a whole reload adds "connect".
    asked.push_back(cmd == "table" ? FormValue(sent[i].body, "db") + "." + FormValue(sent[i].body, "table") : cmd);
  }
  EXPECT_EQ(asked, c.asked);
  std::string tables;
  // Walks the cache's linked lists in their own order, so the comparison also covers where a new
  // table is placed.
  for (const tOdatabase* db = h.Dbc().serverinfo->databases; db; db = db->next)
    for (const tOtable* t = db->tables; t; t = t->next) tables += (tables.empty() ? "" : " ") + db->name + "." + t->name;
  EXPECT_EQ(tables, c.tables);
  // The entry planted above must be gone in all cases, or a table created meanwhile would go on
  // counting as unknown.
  EXPECT_TRUE(h.Dbc().serverinfo->unfoundtables.empty());
}

// The description of the created table; sent in answer to a request for t it serves as the wrong
// table, which must lead to a whole reload.
const std::string NewTable = R"({"Name":"n","TABLE_TYPE":"BASE TABLE","COLUMNS":[{"Field":"x","Type":"int"}]})";
const std::string View = R"({"Name":"v","TABLE_TYPE":"VIEW","COLUMNS":[{"Field":"a","Type":"int"}]})";
// Databases come last first, tables by name descending.
const std::string Unchanged = "e.u d.v d.t";

// Table changes also ask for the views of the database, here d.v, while index statements and DROP
// VIEW ask for their object alone. E.`U` is asked as "e.U": the database takes its cached
// spelling, the table keeps the one written. A refused, expired or mismatched answer falls back to
// the whole catalog. Renames, uncached or system databases and names that cannot be read go
// straight to it. Reloads return the same scripted catalog, hence Unchanged even after the rename.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogRefresh,
    ::testing::Values(
        RefreshCase{"CreateAddsTheTableAndRefreshesTheViews", "CREATE TABLE n (x INT)",
                    {TableReply("d", NewTable), TableReply("d", View)}, {"d.n", "d.v"}, "e.u d.v d.t d.n"},
        RefreshCase{"QualifiedNameInAnotherCase", "DROP TABLE E.`U`", {TableReply("e", ""), TableReply("d", View)},
                    {"e.U", "d.v"}, "d.v d.t"},
        RefreshCase{"IndexStatementsAskForTheTableAlone", "CREATE INDEX ix ON t (a)",
                    {TableReply("d", R"({"Name":"t","TABLE_TYPE":"BASE TABLE"})")}, {"d.t"}, Unchanged},
        RefreshCase{"DroppedView", "DROP VIEW v", {TableReply("d", "")}, {"d.v"}, "e.u d.t"},
        RefreshCase{"OlderScript", "CREATE INDEX ix ON t (a)", {"Unknown command", CatalogWithView},
                    {"d.t", "connect"}, Unchanged},
        RefreshCase{"ExpiredSession", "CREATE INDEX ix ON t (a)", {"timeout", CatalogWithView}, {"d.t", "connect"},
                    Unchanged},
        RefreshCase{"AnswerForAnotherTable", "CREATE INDEX ix ON t (a)", {TableReply("d", NewTable), CatalogWithView},
                    {"d.t", "connect"}, Unchanged},
        RefreshCase{"ViewAnswerRefused", "ALTER TABLE t ADD b INT",
                    {TableReply("d", R"({"Name":"t"})"), "Error 1356", CatalogWithView}, {"d.t", "d.v", "connect"},
                    Unchanged},
        RefreshCase{"Rename", "RENAME TABLE t TO w", {CatalogWithView}, {"connect"}, Unchanged},
        RefreshCase{"DatabaseNotCached", "CREATE TABLE x.n (a INT)", {CatalogWithView}, {"connect"}, Unchanged},
        RefreshCase{"SystemDatabase", "CREATE TABLE mysql.n (a INT)", {CatalogWithView}, {"connect"}, Unchanged},
        RefreshCase{"NotReadable", "CREATE TABLE /*!32312 IF NOT EXISTS*/ n (a INT)", {CatalogWithView},
                    {"connect"}, Unchanged}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

}  // namespace

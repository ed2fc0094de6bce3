// Connecting and disconnecting through the driver's entry points, against the loopback fake server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/entry_points.h"
#include "api/trace_file.h"
#include "catalog_dump.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "private_config_environment.h"
#include "server/connect_exchange.h"
#include "server/metadata_cache.h"

namespace {

// Initialised at namespace scope, so registration happens before the tests start.
const auto* const privateConfig = PrivateConfigEnvironment::Register();

// The smallest catalog these tests use: database d, table t, column c. The login test relies on
// its contents: the value 0 of lower_case_table_names must lead to SQL_IC_SENSITIVE, and the
// charset and table t are looked up too.
const std::string MiniReply =
    R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names","VALUE":"0"}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"c","Type":"int"}]}]}]})";

// A catalog of several hundred KB over three databases, some of its texts escaped, as it would
// come from a server with many tables.
std::string LargeCatalogReply(int tables) {
  // The text depends on nothing but the table count, so pieces and cuts fall at the same places in
  // each run. For 300 tables it holds 3 x 300 = 900 tables with 5400 columns.
  std::string r = R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
                  R"("VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names","VALUE":"0"},)"
                  R"({"VARIABLE_NAME":"wait_t\imeout","VALUE":"28800"}],"DATABASES":[)";
  for (const char* db : {"a", "d", "z"}) {
    // Only the first database follows the opening bracket; the later ones follow a closing brace
    // and need a comma.
    if (r.back() != '[') r += ',';
    r += R"({"DATABASE":")" + std::string(db) + R"(","TABLES":[)";
    for (int t = 0; t < tables; ++t) {
      const std::string name = std::string(db) + "_table_" + std::to_string(t);
      if (t) r += ',';
      // Tables 0, 7, 14 and so on get a comment with escaped quotes, the others an empty one.
      r += R"({"Name":")" + name + R"(","Engine":"InnoDB","Rows":")" + std::to_string(t) +
           R"(","Create_time":"2026-01-02 03:04:05","Comment":")" + (t % 7 ? "" : R"(a \"quoted\" note)") +
           R"(","TABLE_TYPE":"BASE TABLE","COLUMNS":[)";
      // The delimiter J is needed because varchar(64) is followed by a quote, and that pair would
      // end a plain raw string.
      for (int c = 0; c < 6; ++c)
        r += std::string(c ? "," : "") + R"({"Field":"column_)" + std::to_string(c) +
             R"J(","Type":"varchar(64)","Collation":"utf8mb4_general_ci","Null":"YES","Key":"","Default":null,)J"
             R"("Extra":"","Privileges":"select,insert","Comment":""})";
      r += R"(],"INDEX":[{"Table":")" + name +
           R"(","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":"column_0"}]})";
    }
    r += "]}";
  }
  return r + "]}";
}

// ReadDiag fills only state and message and leaves them empty when there is no record. rc and
// outLength have no initial value, so they may be read only after DriverConnect has set them.
struct Attempt {
  SQLRETURN rc;
  std::string state;
  std::string message;
  std::string out;
  SQLSMALLINT outLength;
};

// Replies are queued on the fake server before the call that will ask for them.
class Connecting : public ::testing::Test {
 protected:
  Attempt DriverConnect(const std::string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                        SQLSMALLINT outSize = 512) {
    Attempt a;
    // The driver is told outSize, one less than the buffer holds. The spare byte takes a
    // terminator of our own, so a result the driver left unterminated still ends, but comes out
    // too long, filled up with X.
    std::vector<SQLCHAR> out(outSize + 1, 'X');
    // -1 shows whether the driver wrote the length at all: a failed connect is expected to set it
    // to 0.
    a.outLength = -1;
    a.rc = odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS,
                               out.data(), outSize, &a.outLength, completion);
    out[outSize] = '\0';
    a.out = reinterpret_cast<char*>(out.data());
    ReadDiag(a);
    return a;
  }
  void ReadDiag(Attempt& a) {
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    if (odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, msg, sizeof msg, nullptr) == SQL_SUCCESS) {
      a.state = reinterpret_cast<char*>(state);
      a.message = reinterpret_cast<char*>(msg);
    }
  }
  std::string Url() { return server.Url("/index.php"); }

  // Declared before h and therefore destroyed after it, so the server outlives the handles that
  // talk to it.
  FakeServer server;
  DriverHandles h;
};

TEST_F(Connecting, DsnLessConnectionLogsInAndLoadsTheCatalog) {
  server.Enqueue(FakeReply::WithCookie(MiniReply, "SESS=abc; path=/"));
  Attempt a = DriverConnect("DRIVER={ZELVARIN};SERVER=" + Url() + ";UID=me;PWD=p&w;DATABASE=d");
  ASSERT_EQ(a.rc, SQL_SUCCESS) << a.state << " " << a.message;
  tDRVDBC& dbc = h.Dbc();
  EXPECT_TRUE(dbc.connected);
  EXPECT_EQ(dbc.identifiercase, SQL_IC_SENSITIVE);
  EXPECT_EQ(dbc.servercharset, "utf8mb4");
  EXPECT_EQ(FindTablesByName(dbc.serverinfo, "t").size(), 1u);
  ASSERT_EQ(server.RequestCount(), 1u);
  RecordedRequest r = server.Requests()[0];
  // The password travels in a POST body, never in the URL.
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.query, "");
  // The ampersand in the password p&w must arrive as %26, or the form would split it into pwd=p
  // and a field w. Only the start is compared, which leaves the value of maxmem open.
  EXPECT_EQ(r.body.rfind("cmd=connect&user=me&pwd=p%26w&server=&db=d&maxmem=", 0), 0u) << r.body;
  EXPECT_NE(a.out.find("SERVER=" + Url()), std::string::npos) << a.out;
  EXPECT_EQ(a.outLength, static_cast<SQLSMALLINT>(a.out.size()));

  // A connected handle refuses a second connect with 08002, so no further reply is queued.
  EXPECT_EQ(DriverConnect("SERVER=" + Url()).state, "08002");
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  EXPECT_FALSE(dbc.connected);
  // Disconnecting does not free the handle, so the reference dbc can still be read here.
  EXPECT_EQ(dbc.serverinfo, nullptr);
  EXPECT_EQ(dbc.webclient, nullptr);
  EXPECT_EQ(odbc::Disconnect(h.dbc), SQL_ERROR);
  Attempt again;
  ReadDiag(again);
  EXPECT_EQ(again.state, "08003");
}

TEST_F(Connecting, FailuresAre08001WithTheReasonAsMessage) {
  struct Case {
    // A function rather than a string, so that each reply is queued in the loop, right before its
    // own attempt.
    std::function<std::string()> setup;  // gives the server URL
    std::string message;                  // expected start of the message
  } cases[] = {
      {[&] { server.Enqueue(FakeReply::Text("Access denied for user 'me'")); return Url(); },
       "Access denied for user 'me'"},
      {[&] { server.Enqueue(FakeReply::Text("")); return Url(); }, "Unknown driver error"},
      {[] { return std::string("http://127.0.0.1:1/index.php"); }, "Error connecting to http://127.0.0.1:1/index.php"},
  };
  // The cases are a reply that is no catalog, whose text becomes the message; an empty reply,
  // which gets a general message; and a loopback port where no server is expected to listen.
  for (const Case& c : cases) {
    Attempt a = DriverConnect("SERVER=" + c.setup() + ";UID=me;PWD=secret");
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.state, "08001");
    EXPECT_EQ(a.message.rfind(c.message, 0), 0u) << a.message;
    EXPECT_EQ(a.message.find("secret"), std::string::npos);
    EXPECT_FALSE(h.Dbc().connected);
    EXPECT_EQ(a.outLength, 0);
  }
}

TEST_F(Connecting, CompletionModesWithoutADialog) {
  // A named data source that odbc.ini does not hold.
  Attempt unknown = DriverConnect("DSN=nowhere_zz;UID=u", SQL_DRIVER_NOPROMPT);
  EXPECT_EQ(unknown.state, "08001");
  // The lookup fails before anything is sent.
  EXPECT_EQ(server.RequestCount(), 0u);
  Attempt prompt = DriverConnect("SERVER=" + Url() + ";DSN=nowhere_zz", SQL_DRIVER_PROMPT);
  EXPECT_EQ(prompt.state, "08001");
  EXPECT_EQ(prompt.message, "The setup dialog cannot be shown");
  // SQL_DRIVER_COMPLETE needs no dialog when the string already names a server, even though the
  // data source is unknown.
  server.Enqueue(FakeReply::Text(MiniReply));
  Attempt complete = DriverConnect("DSN=nowhere_zz;SERVER=" + Url(), SQL_DRIVER_COMPLETE);
  EXPECT_EQ(complete.rc, SQL_SUCCESS) << complete.message;
}

TEST_F(Connecting, OutputStringIsCutWithAWarningAndSaveFileKeepsTheInput) {
  server.Enqueue(FakeReply::Text(MiniReply));
  Attempt cut = DriverConnect("SERVER=" + Url() + ";UID=me", SQL_DRIVER_NOPROMPT, 20);
  EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cut.state, "01004");
  // Of the 20 bytes, one goes to the terminator, leaving 19 characters, while outLength reports
  // the full length so that the caller can see how much is missing.
  EXPECT_EQ(cut.out.size(), 19u);
  EXPECT_GT(cut.outLength, 19);
  // The cut string was only a warning and the connection stands, so it must be closed before the
  // handle can connect again.
  ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);

  server.Enqueue(FakeReply::Text(MiniReply));
  std::string in = "SAVEFILE=x.dsn;SERVER=" + Url();
  Attempt saved = DriverConnect(in);
  ASSERT_EQ(saved.rc, SQL_SUCCESS);
  EXPECT_EQ(saved.out.rfind(in, 0), 0u);
}

// A reload that fails keeps the catalog and the login of a connected connection.
TEST_F(Connecting, FailedReloadKeepsTheCatalogAndTheClient) {
  server.Enqueue(FakeReply::Text(MiniReply));
  ASSERT_EQ(DriverConnect("SERVER=" + Url()).rc, SQL_SUCCESS);
  // The addresses are kept to prove that the very same objects survive, not equal ones built anew.
  tserver* cache = h.Dbc().serverinfo;
  HttpClient* client = h.Dbc().webclient;
  server.Enqueue(FakeReply::Text("<html>500</html>", 500));
  // Called directly, because DriverConnect would turn down a connected handle before any exchange.
  EXPECT_FALSE(ConnectToServer(h.Dbc()));
  EXPECT_EQ(h.Dbc().serverinfo, cache);
  EXPECT_EQ(h.Dbc().webclient, client);
  EXPECT_TRUE(h.Dbc().connected);
  EXPECT_EQ(h.Dbc().diag.detail,
            "HTTP status 500 (Internal Server Error) from " + Url() + " instead of the script's reply");
  // A second successful exchange replaces both.
  server.Enqueue(FakeReply::Text(MiniReply));
  EXPECT_TRUE(ConnectToServer(h.Dbc()));
  // A different address is not demanded, since an allocator may hand out a freed one again.
  EXPECT_NE(h.Dbc().serverinfo, nullptr);
}

// A large catalog in pieces, without a length, is decoded while it arrives: the cache is the one
// the whole reply gives. Cut short inside it, it connects nobody.
TEST_F(Connecting, ALargeCatalogArrivingInPiecesLoadsAsTheWholeReply) {
  const std::string reply = LargeCatalogReply(300);
  // Over 1 MiB, so even pieces of 300000 bytes make at least four.
  ASSERT_GT(reply.size(), std::size_t{1} << 20);
  const std::string in = "SERVER=" + Url() + ";UID=me;PWD=p;DATABASE=d";
  for (std::size_t piece : {std::size_t{1000}, std::size_t{16} << 10, std::size_t{300000}}) {
    SCOPED_TRACE(piece);
    FakeReply dripped = FakeReply::Dripped(reply, piece, std::chrono::milliseconds(0));
    dripped.contentlength = false;
    server.Enqueue(dripped);
    Attempt a = DriverConnect(in);
    ASSERT_EQ(a.rc, SQL_SUCCESS) << a.message;
    tDRVDBC& dbc = h.Dbc();
    // The decoder gets its own copy, so reply stays as it is for the next round.
    std::string copy = reply;
    tserver whole;
    TConnectReplyInfo info;
    ASSERT_TRUE(DecodeConnectReply(copy, dbc.config.utf8remote, whole, info));
    // These three values live on the connection and not in the catalog, so they are gathered here
    // to let both sides be dumped the same way.
    TConnectReplyInfo got;
    got.backend = dbc.backend;
    got.readonly = dbc.readonly;
    got.servercharset = dbc.servercharset;
    EXPECT_EQ(catalog_dump::Dump(*dbc.serverinfo, got), catalog_dump::Dump(whole, info));
    ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  }
  // The last cut removes only the final two characters, the brackets closing the list and the
  // reply. All databases have arrived by then, yet the reply must still be refused.
  for (std::size_t cut : {reply.size() / 3, reply.size() * 3 / 4, reply.size() - 2}) {
    SCOPED_TRACE(cut);
    FakeReply dripped = FakeReply::Dripped(reply.substr(0, cut), 16 << 10, std::chrono::milliseconds(0));
    dripped.contentlength = false;
    server.Enqueue(dripped);
    Attempt a = DriverConnect(in);
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.state, "08001");
    EXPECT_EQ(a.message.rfind("Communication link failure: the server's connect reply is broken", 0), 0u) << a.message;
    EXPECT_FALSE(h.Dbc().connected);
    // Nothing of the part already decoded may stay behind on the handle.
    EXPECT_EQ(h.Dbc().serverinfo, nullptr);
  }
}

TEST_F(Connecting, TraceFileNeverHoldsThePassword) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char tmpl[] = "/tmp/zelvarin-ctrace.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  server.Enqueue(FakeReply::Text(MiniReply));
  // The braces keep the semicolon inside the password; without them the value would end at "se".
  Attempt a = DriverConnect("SERVER=" + Url() + ";UID=me;PWD={se;cret};TRACEODBC=yes;TRACEDIR=" + dir +
                            ";PROXYPASSWORD=pxsecret");
  ASSERT_EQ(a.rc, SQL_SUCCESS) << a.message;
  std::ifstream in(dir + "/log" + HexAddress(h.dbc) + ".sql");
  std::stringstream text;
  text << in.rdbuf();
  std::string trace = text.str();
  // These three checks prove that a trace was written and read. On an empty text the searches for
  // the passwords would pass without showing anything.
  EXPECT_NE(trace.find("Logging started at "), std::string::npos);
  EXPECT_NE(trace.find("  Connection string: "), std::string::npos);
  EXPECT_NE(trace.find("SQLDriverConnect: "), std::string::npos);
  // "cret" is what follows the semicolon, so masking that stops there is caught as well.
  EXPECT_EQ(trace.find("cret"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("pxsecret"), std::string::npos) << trace;
  ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace

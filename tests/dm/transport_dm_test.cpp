// The HTTP transport through unixODBC's Driver Manager, against the loopback fake server playing
// a web server, a proxy and a TLS host: what an application sees when the answer is not the
// script's, when it cancels a statement from another thread, and with a private certificate
// authority.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "dm_connection.h"
#include "private_dm_config.h"

// Driver Manager programs link nothing of the driver, so the loopback server is built in here.
#include "fake_server.cpp"

namespace {

using namespace std::chrono_literals;

const std::string ConnectReply =
    R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"}],)"
    R"("DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"t","COLUMNS":[{"Field":"c","Type":"int"}]}]}]})";

struct Diagnostic {
  std::string state;
  std::string message;
};

Diagnostic Diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, message[4096] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length))) return {};
  return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)};
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    FreeConnectionHandles(dbc, stmt);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLRETURN Connect(const std::string& url, const std::string& extra = "") {
    std::string in = "DRIVER={ZELVARIN};SERVER=" + url + ";UID=me;PWD=pw;DATABASE=shop" + extra;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) {
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    return rc;
  }
  SQLRETURN Run(std::string sql) { return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }

  FakeServer server;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// The gateway's time-out page after the INSERT reached the script: a link failure that says the
// statement may have run, never the page as the statement's error.
TEST_F(Transport, WebServerPagesAreLinkFailures) {
  server.Enqueue(FakeReply::Text(ConnectReply));
  ASSERT_EQ(Connect(server.Url("/index.php")), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc).message;
  const std::string url = server.Url("/index.php");
  struct Case {
    FakeReply reply;
    std::string message;
  } cases[] = {
      {FakeReply::ErrorPage(504),
       "HTTP status 504 (Gateway Time-out) from " + url + " instead of the script's reply; the statement may have "
       "completed"},
      {FakeReply::ErrorPage(413),
       "HTTP status 413 (Request Entity Too Large) from " + url + ": request too large for the web server"},
  };
  for (const Case& c : cases) {
    server.Enqueue(c.reply);
    EXPECT_EQ(Run("INSERT INTO t VALUES (1)"), SQL_ERROR);
    const Diagnostic d = Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(d.state, "08S01");
    EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
  }
  // Every statement went by POST, its text in the body only.
  for (const RecordedRequest& r : server.Requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/index.php");
  }
}

// The word the script uses for an expired login means nothing in the driver's own texts: a
// gateway page on a URL that holds it is not followed by a reconnect and a second INSERT.
TEST_F(Transport, GatewayPageIsNeverResent) {
  const std::string url = server.Url("/timeout/index.php");
  server.Enqueue(FakeReply::Text(ConnectReply));
  ASSERT_EQ(Connect(url), SQL_SUCCESS);
  server.Enqueue(FakeReply::ErrorPage(504));
  server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(R"({"VERSION":"1.0"})"); });
  EXPECT_EQ(Run("INSERT INTO t VALUES (1)"), SQL_ERROR);
  EXPECT_EQ(Diag(SQL_HANDLE_STMT, stmt).state, "08S01");
  EXPECT_EQ(server.RequestCount(), 2u);
}

FakeReply Marked(std::string body) {
  FakeReply r = FakeReply::Text(std::move(body));
  r.headers.emplace_back("X-Zelvarin-Script", "1");
  return r;
}

// The web server reads the INSERT on a kept-alive connection and closes it without answering.
// The statement reaches the script once: an older script is not sent it again, and a script that
// marks its replies gets it again with the same request id, which it answers "already received".
// Either way the application learns that the statement may have completed.
TEST_F(Transport, AStatementReachesTheScriptOnceWhenItsConnectionCloses) {
  for (const bool marking : {false, true}) {
    SCOPED_TRACE(marking ? "script that marks its replies" : "older script");
    FakeServer web;
    std::mutex lock;
    std::set<std::string> ran;  // request ids (or bodies) of the INSERTs the "script" ran
    int sent = 0;
    web.SetResponder([&](const RecordedRequest& r) {
      const std::string cmd = FormValue(r.body, "cmd");
      if (cmd == "connect") return marking ? Marked(ConnectReply) : FakeReply::Text(ConnectReply);
      std::lock_guard<std::mutex> guard(lock);
      if (FormValue(r.body, "qry") != "INSERT INTO t VALUES (2)") return Marked(R"({"AFFECTED":1})");
      ++sent;
      const std::string id = marking ? FormValue(r.body, "rid") : r.body;
      if (!ran.insert(id).second) return Marked("already received");
      return FakeReply::NoAnswer();
    });
    FreeConnectionHandles(dbc, stmt);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(Connect(web.Url("/index.php")), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc).message;
    ASSERT_EQ(Run("INSERT INTO t VALUES (1)"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt).message;
    EXPECT_EQ(Run("INSERT INTO t VALUES (2)"), SQL_ERROR);
    const Diagnostic d = Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(d.state, "08S01") << d.message;
    EXPECT_NE(d.message.find("the statement may have completed"), std::string::npos) << d.message;
    EXPECT_EQ(ran.size(), 1u) << "the INSERT ran once";
    EXPECT_EQ(sent, marking ? 2 : 1);
    const auto requests = web.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[2].connection, requests[1].connection) << "the INSERT went on the kept-alive connection";
  }
}

// A gateway's plain text with status 200 is the statement's error only from an older script;
// once the connect reply carried the script's mark, a reply without it is a link failure.
TEST_F(Transport, AnUnmarkedReplyAfterAMarkedConnectIsALinkFailure) {
  const std::string gateway = "Your session with the access gateway has ended. Sign in again.";
  for (const bool marking : {false, true}) {
    SCOPED_TRACE(marking ? "script that marks its replies" : "older script");
    FakeServer web;
    web.Enqueue(marking ? Marked(ConnectReply) : FakeReply::Text(ConnectReply));
    web.Enqueue(FakeReply::Text(gateway));
    FreeConnectionHandles(dbc, stmt);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(Connect(web.Url("/index.php")), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc).message;
    EXPECT_EQ(Run("INSERT INTO t VALUES (1)"), SQL_ERROR);
    const Diagnostic d = Diag(SQL_HANDLE_STMT, stmt);
    if (marking) {
      EXPECT_EQ(d.state, "08S01");
      EXPECT_NE(d.message.find("HTTP status 200 (OK) from " + web.Url("/index.php") +
                               " instead of the script's reply; the statement may have completed"),
                std::string::npos)
          << d.message;
      EXPECT_EQ(d.message.find("gateway"), std::string::npos) << "the page is not the message: " << d.message;
    } else {
      EXPECT_EQ(d.state, "42000");
      EXPECT_NE(d.message.find(gateway), std::string::npos) << d.message;
    }
  }
}

// SQLCancel on a statement that a marking script runs asks the script, in the same login, to stop
// that request. The statement's call ends with HY008 and the script's word that it stopped, or,
// when the statement had completed before the stop reached it, with its own result.
TEST_F(Transport, CancelAsksTheScriptToStopTheStatement) {
  std::string rows = R"({"RESULTSET":[[{"name":"c","table":"t"}])";
  for (int i = 0; i < 100; ++i) rows += R"(,{"0":"row )" + std::to_string(i) + R"("})";
  struct Case {
    const char* name;
    std::string answer;  // the script's answer to the statement once the cancel came
    SQLRETURN rc;
    std::string state;
    std::string message;
    std::string sql = "INSERT INTO t SELECT SLEEP(3)";
  } cases[] = {
      {"stopped", "Error 1317 (70100): Query execution was interrupted", SQL_ERROR, "HY008",
       "Operation canceled: the server stopped the statement (Error 1317 (70100): Query execution was interrupted)"},
      {"result_cut_off", R"({"RESULTSET":[[{"name":"c","table":"t"}],{"0":"1"},)", SQL_ERROR, "HY008",
       "Operation canceled: the server stopped the statement"},
      {"completed_first", R"({"AFFECTED":1})", SQL_SUCCESS, "", ""},
      // A result decoded as it arrives, whole.
      {"long_result_completed_first", rows + "]}", SQL_SUCCESS, "", "", "SELECT c FROM t"},
      {"procedure_result_cut_off", rows + ",", SQL_ERROR, "HY008",
       "Operation canceled: the server stopped the statement; the statement may have completed", "CALL p()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer web;
    std::mutex lock;
    std::condition_variable seen;
    RecordedRequest cancel;
    std::string rid;
    web.SetResponder([&](const RecordedRequest& r) {
      const std::string cmd = FormValue(r.body, "cmd");
      if (cmd == "connect") {
        FakeReply reply = Marked(ConnectReply);
        reply.headers.emplace_back("Set-Cookie", "ZELVARINSESSION=s1.k1; path=/; HttpOnly");
        return reply;
      }
      std::unique_lock<std::mutex> guard(lock);
      if (cmd == "cancel") {
        cancel = r;
        seen.notify_all();
        return Marked(R"({"CANCEL":"stopped"})");
      }
      rid = FormValue(r.body, "rid");
      seen.wait_for(guard, 20s, [&] { return !cancel.body.empty(); });
      return Marked(c.answer);
    });
    FreeConnectionHandles(dbc, stmt);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(Connect(web.Url("/index.php")), SQL_SUCCESS);
    std::thread canceller([&] {
      while (web.RequestCount() < 2) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    });
    EXPECT_EQ(Run(c.sql), c.rc) << Diag(SQL_HANDLE_STMT, stmt).message;
    canceller.join();
    const Diagnostic d = Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(d.state, c.state);
    EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(rid.empty());
    EXPECT_EQ(cancel.method, "POST");
    EXPECT_EQ(cancel.body, "cmd=cancel&rid=" + rid);
    EXPECT_EQ(cancel.Header("Cookie"), "ZELVARINSESSION=s1.k1");
  }
}

// SQLCancel from another thread ends a statement whose reply does not come.
TEST_F(Transport, CancelFromAnotherThreadEndsTheRequestInFlight) {
  server.Enqueue(FakeReply::Text(ConnectReply));
  ASSERT_EQ(Connect(server.Url("/index.php")), SQL_SUCCESS);
  server.Enqueue(FakeReply::Dripped(std::string(4000, ' '), 2, 1s));
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    while (server.RequestCount() < 2) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("SELECT c FROM t"), SQL_ERROR);
  canceller.join();
  EXPECT_TRUE(cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(Diag(SQL_HANDLE_STMT, stmt).state, "HY008");

  // The statement is usable again afterwards.
  server.Enqueue(FakeReply::Text(R"({"AFFECTED":2})"));
  EXPECT_EQ(Run("UPDATE t SET c = 1"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt).message;
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);
}

TEST_F(Transport, ProxyThatRefusesTheLoginIsNamed) {
  FakeReply refusal = FakeReply::ErrorPage(407);
  refusal.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
  server.Enqueue(refusal);
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(Connect("http://db.example.invalid/index.php",
                    ";PROXYHOST=127.0.0.1;PROXYPORT=" + port + ";PROXYUSER=pu;PROXYPASSWORD=wrong"),
            SQL_ERROR);
  const Diagnostic d = Diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "08001");
  EXPECT_NE(d.message.find("Error connecting to http://db.example.invalid/index.php. Error code: 407 (proxy "
                           "authentication required at proxy 127.0.0.1:" + port + ")"),
            std::string::npos)
      << d.message;
  EXPECT_EQ(d.message.find("wrong"), std::string::npos);
}

// --- https with a private certificate authority -------------------------------

// A certificate authority and two server certificates, made with openssl for this run:
// one for 127.0.0.1 and one for another name.
class PrivateCa {
 public:
  PrivateCa() {
    char tmpl[] = "/tmp/zelvarin-ca.XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string d = "'" + dir_ + "'";
    const std::string quiet = " >/dev/null 2>&1";
    ok_ = Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ZelvarinTestCA -keyout " + d +
              "/ca.key -out " + d + "/ca.pem" + quiet) &&
          Leaf("local", "IP:127.0.0.1") && Leaf("other", "DNS:db.example.invalid") &&
          Run("mkdir " + d + "/store && cp " + d + "/ca.pem " + d + "/store/ && openssl rehash " + d + "/store" +
              quiet);
  }
  ~PrivateCa() { Run("rm -rf '" + dir_ + "'"); }
  bool ok() const { return ok_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  TlsFiles Server(const std::string& name) const { return {File(name + ".pem"), File(name + ".key")}; }

 private:
  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
  bool Leaf(const std::string& name, const std::string& altname) {
    const std::string d = "'" + dir_ + "'";
    return Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + d + "/" + name +
               ".key -out " + d + "/" + name + ".csr >/dev/null 2>&1") &&
           Run("printf 'subjectAltName=" + altname + "\\n' > " + d + "/" + name + ".ext") &&
           Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/" + name + ".ext -out " + d + "/" + name +
               ".pem >/dev/null 2>&1");
  }
  std::string dir_;
  bool ok_ = false;
};

class Https : public Transport {
 protected:
  void TearDown() override {
    Transport::TearDown();
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }
  static PrivateCa* ca;
  static void SetUpTestSuite() { ca = new PrivateCa(); }
  static void TearDownTestSuite() { delete ca; }
};
PrivateCa* Https::ca = nullptr;

TEST_F(Https, PrivateCaIsTrustedThroughTheConventionalVariables) {
  ASSERT_TRUE(ca->ok()) << "openssl could not make the test certificates";
  TlsFiles files = ca->Server("local");
  FakeServer tls(60s, &files);
  tls.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply); });
  const std::string url = tls.Url("/index.php");
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u);

  // The system store does not know the authority.
  EXPECT_EQ(Connect(url), SQL_ERROR);
  Diagnostic d = Diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "08001");
  EXPECT_EQ(d.message,
            "Error connecting to " + url + " (SSL certificate problem: unable to get local issuer "
            "certificate)");

  setenv("SSL_CERT_FILE", ca->File("ca.pem").c_str(), 1);
  EXPECT_EQ(Connect(url), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc).message;
  EXPECT_EQ(tls.RequestCount(), 1u);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  stmt = SQL_NULL_HSTMT;
  SQLDisconnect(dbc);

  unsetenv("SSL_CERT_FILE");
  setenv("SSL_CERT_DIR", ca->File("store").c_str(), 1);
  EXPECT_EQ(Connect(url), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc).message;
}

TEST_F(Https, CertificateForAnotherNameIsRefusedWithTheReason) {
  ASSERT_TRUE(ca->ok()) << "openssl could not make the test certificates";
  TlsFiles files = ca->Server("other");
  FakeServer tls(60s, &files);
  tls.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply); });
  setenv("SSL_CERT_FILE", ca->File("ca.pem").c_str(), 1);
  const std::string url = tls.Url("/index.php");
  EXPECT_EQ(Connect(url), SQL_ERROR);
  const Diagnostic d = Diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "08001");
  EXPECT_EQ(d.message.rfind("Error connecting to " + url + " (SSL: ", 0), 0u) << d.message;
  EXPECT_NE(d.message.find("'127.0.0.1'"), std::string::npos) << d.message;
  EXPECT_EQ(tls.RequestCount(), 0u);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

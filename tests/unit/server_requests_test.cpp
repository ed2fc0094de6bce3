#include "server/server_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/handles.h"
#include "fake_server.h"
#include "server/http_client.h"

namespace {

using namespace std::chrono_literals;

// --- form encoding -------------------------------------------------------

struct EncodeCase {
  std::string value;
  std::string expected;
};

class UrlEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeTest, Encodes) { EXPECT_EQ(UrlEncode(GetParam().value), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Values, UrlEncodeTest,
    ::testing::Values(EncodeCase{"a b&c=d/\xFC", "a%20b%26c%3Dd%2F%FC"}, EncodeCase{"A-Z_0.9", "A-Z_0.9"},
                      EncodeCase{"~", "%7E"}, EncodeCase{"", ""}, EncodeCase{"+%?#", "%2B%25%3F%23"},
                      EncodeCase{std::string("a\0b", 3), "a%00b"}, EncodeCase{"\x7F\x80\xFF", "%7F%80%FF"},
                      EncodeCase{"\r\n'\"", "%0D%0A%27%22"}));

// --- request bodies ------------------------------------------------------

struct Records {
  tDRVDBC dbc;
  tDRVSTMT stmt;
  Records() {
    stmt.dbc = &dbc;
    dbc.loginuser = "bob";
    dbc.userpassword = "p&w d";
    dbc.dbserver = "db1";
    dbc.database = "shop&co";
    dbc.config.servermemmax = 1024;
    stmt.senttext = "SELECT * FROM t";
  }
};

struct BodyCase {
  const char* name;
  std::function<void(Records&)> setup;
  std::function<std::string(const Records&)> build;
  std::string expected;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

std::string Connect(const Records& r) { return BuildConnectBody(r.dbc); }
std::string Reconnect(const Records& r) { return BuildReconnectBody(r.dbc); }
std::string Query(const Records& r) { return BuildQueryBody(r.stmt); }
std::string Continuation(const Records& r) { return BuildContinuationBody(r.stmt); }
std::string Flush(const Records& r) { return BuildGroupFlushBody(r.dbc, "INSERT%20INTO%20t%20VALUES%20%281%29"); }

void Utf(Records& r) { r.dbc.config.utf8remote = true; }
void NoDatabase(Records& r) { r.dbc.database.clear(); }
void Paged(Records& r) { r.stmt.pagingsuffix = " LIMIT 500,18446744073709551615"; }

const char* const Login = "&user=bob&pwd=p%26w%20d&server=db1&db=shop%26co&maxmem=1048576";

class BodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyTest, Builds) {
  Records r;
  if (GetParam().setup) GetParam().setup(r);
  EXPECT_EQ(GetParam().build(r), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BodyTest,
    ::testing::Values(
        BodyCase{"connect", nullptr, Connect, std::string("cmd=connect") + Login},
        BodyCase{"connect_utf", Utf, Connect, std::string("cmd=connect") + Login + "&utf=1"},
        BodyCase{"connect_no_database", NoDatabase, Connect,
                 "cmd=connect&user=bob&pwd=p%26w%20d&server=db1&db=&maxmem=1048576"},
        BodyCase{"connect_largest_maxmem", [](Records& r) { r.dbc.config.servermemmax = 2097151; }, Connect,
                 "cmd=connect&user=bob&pwd=p%26w%20d&server=db1&db=shop%26co&maxmem=2147482624"},
        BodyCase{"connect_negative_maxmem", [](Records& r) { r.dbc.config.servermemmax = -1; }, Connect,
                 "cmd=connect&user=bob&pwd=p%26w%20d&server=db1&db=shop%26co&maxmem=-1024"},
        BodyCase{"reconnect", nullptr, Reconnect, std::string("cmd=reconnect") + Login},
        BodyCase{"reconnect_keeps_utf", Utf, Reconnect, std::string("cmd=reconnect") + Login + "&utf=1"},
        BodyCase{"qry", nullptr, Query, "cmd=qry&db=shop%26co&qry=SELECT%20%2A%20FROM%20t"},
        BodyCase{"qry_utf", Utf, Query, "cmd=qry&db=shop%26co&utf=1&qry=SELECT%20%2A%20FROM%20t"},
        BodyCase{"qry_no_database", NoDatabase, Query, "cmd=qry&qry=SELECT%20%2A%20FROM%20t"},
        BodyCase{"continuation", Paged, Continuation,
                 "cmd=qry&db=shop%26co&qry=SELECT%20%2A%20FROM%20t%20LIMIT%20500%2C18446744073709551615"},
        BodyCase{"continuation_utf",
                 [](Records& r) {
                   Utf(r);
                   Paged(r);
                 },
                 Continuation,
                 "cmd=qry&db=shop%26co&utf=1&qry=SELECT%20%2A%20FROM%20t%20LIMIT%20500%2C18446744073709551615"},
        BodyCase{"flush_has_no_utf", Utf, Flush, "cmd=qry&db=shop%26co&qry=INSERT%20INTO%20t%20VALUES%20%281%29"},
        BodyCase{"flush_no_database", NoDatabase, Flush, "cmd=qry&qry=INSERT%20INTO%20t%20VALUES%20%281%29"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginBodies, MaxMemBeyond32BitsRaisesIntegerOverflow) {
  for (std::int32_t kb : {2097152, -2097153, INT32_MAX}) {
    Records r;
    r.dbc.config.servermemmax = kb;
    for (auto build : {Connect, Reconnect}) {
      try {
        build(r);
        ADD_FAILURE() << "no overflow for " << kb;
      } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
      }
    }
  }
}

TEST(ReplySizeBound, IsLargerOfDefaultAndFourTimesServerMemory) {
  TConfig config;
  EXPECT_EQ(ReplySizeBound(config), std::size_t{64} << 20);
  config.servermemmax = 16384;  // 16 MiB
  EXPECT_EQ(ReplySizeBound(config), std::size_t{64} << 20);
  config.servermemmax = 32768;  // 32 MiB
  EXPECT_EQ(ReplySizeBound(config), std::size_t{128} << 20);
  config.servermemmax = 2097151;
  EXPECT_EQ(ReplySizeBound(config), std::size_t{2097151} * 4096);
  config.servermemmax = -5;
  EXPECT_EQ(ReplySizeBound(config), std::size_t{64} << 20);
}

// --- requests against the loopback server --------------------------------

const std::string UserAgent = "Mozilla/4.0 (compatible; Synapse)";

class Exchange : public ::testing::Test {
 protected:
  FakeServer server;
  HttpClient client;
  std::string reply;

  std::string Send(const std::string& url, const std::string& body,
                   RequestMethod method = RequestMethod::ByLength) {
    SendServerRequest(client, url, nullptr, reply, body, method);
    return reply;
  }
};

std::string BodyOfLength(std::size_t n) {
  std::string body = "cmd=qry&qry=";
  body.append(n - body.size(), 'x');
  return body;
}

class GetPostThreshold : public Exchange, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(GetPostThreshold, ShortBodiesGoAsGetLongerAsFormPost) {
  const std::string body = BodyOfLength(GetParam());
  server.Enqueue(FakeReply::Text("{\"AFFECTED\":1}"));
  EXPECT_EQ(Send(server.Url("/gw.php"), body), "{\"AFFECTED\":1}");
  ASSERT_EQ(server.RequestCount(), 1u);
  const RecordedRequest r = server.Requests()[0];
  if (GetParam() <= MaxGetBodyLength) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/gw.php?" + body);
    EXPECT_EQ(r.body, "");
  } else {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/gw.php");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.body, body);
  }
  EXPECT_EQ(r.Header("User-Agent"), UserAgent);
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_FALSE(r.HasHeader("Cookie"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, GetPostThreshold, ::testing::Values(1000, 1001, 200000));

TEST_F(Exchange, LoginBodiesAlwaysPost) {
  Records r;
  const std::string body = BuildConnectBody(r.dbc);
  ASSERT_LT(body.size(), MaxGetBodyLength);
  server.Enqueue(FakeReply::Text("{}"));
  Send(server.Url("/gw.php"), body, RequestMethod::AlwaysPost);
  const RecordedRequest req = server.Requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/gw.php");
  EXPECT_EQ(req.body, body);
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Exchange, EmptyPostSendsNothing) {
  server.Enqueue(FakeReply::Text("{}"));
  EXPECT_TRUE(client.Post(server.Url(), ""));
  EXPECT_EQ(server.Requests().at(0).Header("Content-Length"), "0");
  EXPECT_EQ(server.Requests().at(0).body, "");
}

TEST_F(Exchange, UrlWithQueryGetsAmpersandBeforeBody) {
  server.Enqueue(FakeReply::Text("{}"));
  Send(server.Url("/gw.php?site=2"), "cmd=qry&qry=x");
  EXPECT_EQ(server.Requests().at(0).target, "/gw.php?site=2&cmd=qry&qry=x");
}

TEST_F(Exchange, CookiesAreKeptReplacedAndSentBack) {
  FakeReply first = FakeReply::WithCookie("{}", "sid=abc; path=/; HttpOnly");
  first.headers.emplace_back("Set-Cookie", "lang=de");
  first.headers.emplace_back("Set-Cookie", "broken");
  server.Enqueue(first);
  server.Enqueue(FakeReply::WithCookie("{}", "sid=xyz; Max-Age=60"));
  server.Enqueue(FakeReply::Text("{}"));
  for (int i = 0; i < 3; ++i) Send(server.Url(), "cmd=qry&qry=1");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  EXPECT_EQ(requests[1].Header("Cookie"), "sid=abc; lang=de");
  EXPECT_EQ(requests[2].Header("Cookie"), "sid=xyz; lang=de");

  // A new client is a fresh login.
  HttpClient fresh;
  server.Enqueue(FakeReply::Text("{}"));
  SendServerRequest(fresh, server.Url(), nullptr, reply, "cmd=qry&qry=1");
  EXPECT_FALSE(server.Requests().back().HasHeader("Cookie"));
}

TEST_F(Exchange, KeepsTheConnectionAlive) {
  server.Enqueue(FakeReply::Text("{\"A\":1}"));
  server.Enqueue(FakeReply::Text("{\"B\":2}"));
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "{\"A\":1}");
  EXPECT_EQ(Send(server.Url(), BodyOfLength(5000)), "{\"B\":2}");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST_F(Exchange, ErrorPagesAndEmptyBodiesAreReplies) {
  server.Enqueue(FakeReply::Text("<html><body>Not Found</body></html>", 404));
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "<html><body>Not Found</body></html>");
  EXPECT_EQ(client.ResultCode(), 404);
  server.Enqueue(FakeReply::Text("", 200));
  reply = "stale";
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "");
  EXPECT_EQ(client.ResultCode(), 200);
}

TEST_F(Exchange, LargeBinaryReplyArrivesByteForByte) {
  std::string big(8 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
  server.Enqueue(FakeReply::Text(big));
  FakeReply unsized = FakeReply::Text(big.substr(0, 3 << 20));
  unsized.contentlength = false;
  server.Enqueue(unsized);
  EXPECT_TRUE(Send(server.Url(), "cmd=qry&qry=1") == big);
  EXPECT_TRUE(Send(server.Url(), "cmd=qry&qry=1") == big.substr(0, 3 << 20));
}

TEST_F(Exchange, ReplyBeyondTheBoundFails) {
  client.SetMaxReplySize(100);
  const std::string url = server.Url("/gw.php");
  server.Enqueue(FakeReply::Text(std::string(100, 'a')));
  EXPECT_EQ(Send(url, "cmd=qry&qry=1"), std::string(100, 'a'));
  server.Enqueue(FakeReply::Text(std::string(101, 'a')));
  EXPECT_EQ(Send(url, "cmd=qry&qry=1"), "Reply too large from " + url);
  FakeReply unsized = FakeReply::Text(std::string(5000, 'b'));
  unsized.contentlength = false;
  server.Enqueue(unsized);
  EXPECT_EQ(Send(url, "cmd=qry&qry=1"), "Reply too large from " + url);
}

TEST_F(Exchange, ProxyGetsAbsoluteTargetAndBasicAuthorization) {
  client.SetProxy(FakeServer::Host(), std::to_string(server.Port()), "pu", "pp:1");
  server.Enqueue(FakeReply::Text("{}"));
  server.Enqueue(FakeReply::Text("{}"));
  EXPECT_EQ(Send("http://db.example.invalid/gw.php", "cmd=qry&qry=1"), "{}");
  EXPECT_EQ(Send("http://db.example.invalid/gw.php", BodyOfLength(1500)), "{}");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "http://db.example.invalid/gw.php?cmd=qry&qry=1");
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic cHU6cHA6MQ==");  // pu:pp:1
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "http://db.example.invalid/gw.php");
  EXPECT_EQ(requests[1].body, BodyOfLength(1500));

  // Without a proxy user nothing is sent to authenticate.
  client.SetProxy(FakeServer::Host(), std::to_string(server.Port()), "", "pp");
  server.Enqueue(FakeReply::Text("{}"));
  Send("http://db.example.invalid/gw.php", "cmd=qry&qry=1");
  EXPECT_FALSE(server.Requests().back().HasHeader("Proxy-Authorization"));
}

// --- exchanges that bring no answer ---------------------------------------

struct FailCase {
  const char* name;
  std::function<std::string(FakeServer&)> url;  // also scripts the server
  std::string code;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class NoAnswer : public Exchange, public ::testing::WithParamInterface<FailCase> {};

TEST_P(NoAnswer, ReplyIsErrorConnectingText) {
  client.SetTimeout(1s);
  const std::string url = GetParam().url(server);
  EXPECT_EQ(Send(url, "cmd=qry&qry=1"), "Error connecting to " + url + ". Error code: " + GetParam().code);
}

TEST_F(Exchange, ProxyPortThatIsNoNumberFailsToConnect) {
  client.SetProxy(FakeServer::Host(), "80x", "", "");
  server.Enqueue(FakeReply::Text("{}"));
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "Error connecting to " + server.Url() + ". Error code: 500");
  EXPECT_EQ(server.RequestCount(), 0u);
}

std::string RefusedUrl(FakeServer&) { return "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/gw.php"; }

INSTANTIATE_TEST_SUITE_P(
    Causes, NoAnswer,
    ::testing::Values(
        FailCase{"refused_port", RefusedUrl, "500"},
        FailCase{"unresolvable_host", [](FakeServer&) { return std::string("http://no-such-host.invalid/gw.php"); },
                 "500"},
        FailCase{"timeout",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Delayed("{}", 4s));
                   return s.Url();
                 },
                 "500"},
        FailCase{"silent_server",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Silent());
                   return s.Url();
                 },
                 "500"},
        FailCase{"closed_without_answer",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::NoAnswer());
                   return s.Url();
                 },
                 "500"},
        FailCase{"no_status_line",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Verbatim("garbage\r\n\r\n"));
                   return s.Url();
                 },
                 "500"},
        FailCase{"body_cut_short",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::CutShort("{\"RESULTSET\":[[{\"name\":\"a\"}]]}", 10));
                   return s.Url();
                 },
                 "200"},
        FailCase{"https_to_plain_server",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Text("{}"));
                   return "https://127.0.0.1:" + std::to_string(s.Port()) + "/gw.php";
                 },
                 "500"},
        FailCase{"other_scheme", [](FakeServer&) { return std::string("file:///etc/hostname"); }, "500"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, CredentialsInUrlNeverShown) {
  const std::string port = std::to_string(RefusedPort());
  Send("http://scott:tiger@127.0.0.1:" + port + "/gw.php?u=a@b", "cmd=qry&qry=1");
  EXPECT_EQ(reply, "Error connecting to http://127.0.0.1:" + port + "/gw.php?u=a@b. Error code: 500");
  client.SetMaxReplySize(1);
  server.Enqueue(FakeReply::Text("{}"));
  const std::string url = "http://scott:tiger@127.0.0.1:" + std::to_string(server.Port()) + "/gw.php";
  Send(url, "cmd=qry&qry=1");
  EXPECT_EQ(reply, "Reply too large from http://127.0.0.1:" + std::to_string(server.Port()) + "/gw.php");
  // The server did get the credentials (basic authentication at the server).
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic c2NvdHQ6dGlnZXI=");
}

TEST(UrlForDisplay, DropsUserInformationOnly) {
  EXPECT_EQ(UrlForDisplay("http://u:p@h:8/x?a=@"), "http://h:8/x?a=@");
  EXPECT_EQ(UrlForDisplay("http://u@h/"), "http://h/");
  EXPECT_EQ(UrlForDisplay("u:p@h/x"), "h/x");
  EXPECT_EQ(UrlForDisplay("http://h/x@y"), "http://h/x@y");
  EXPECT_EQ(UrlForDisplay("https://a:b:c@h"), "https://h");
}

}  // namespace

namespace {

TEST(FakeServerLifetime, StopsByItself) {
  FakeServer server(std::chrono::seconds(1));
  HttpClient client;
  std::string reply;
  server.Enqueue(FakeReply::Text("{}"));
  SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1");
  EXPECT_EQ(reply, "{}");
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  client.SetTimeout(std::chrono::seconds(1));
  SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1");
  EXPECT_EQ(reply.rfind("Error connecting to ", 0), 0u) << reply;
}

}  // namespace

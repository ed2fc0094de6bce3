#include "server/server_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/data_source_settings.h"
#include "core/handles.h"
#include "core/url_display.h"
#include "fake_server.h"
#include "server/http_client.h"
#include "server/metadata_cache.h"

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
// A group goes to the database it was made for, whatever the connection's is by then.
std::string Flush(const Records& r) {
  return BuildGroupFlushBody(r.dbc, r.dbc.insertgroupdatabase, "INSERT%20INTO%20t%20VALUES%20%281%29");
}
void Grouped(Records& r) { r.dbc.insertgroupdatabase = "old&db"; }

void Utf(Records& r) { r.dbc.config.utf8remote = true; }
void NoDatabase(Records& r) { r.dbc.database.clear(); }
void Paged(Records& r) { r.stmt.pagingsuffix = " LIMIT 500,18446744073709551615"; }

// The connect reply announced this sql_mode; the script is asked to run statements under it.
void Mode(Records& r) {
  static tserver cache;
  static bool decoded = [] {
    std::string reply = R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode",)"
                        R"("VALUE":"ANSI_QUOTES,NO_BACKSLASH_ESCAPES"}],"DATABASES":[]})";
    TConnectReplyInfo info;
    DecodeConnectReply(reply, false, cache, info);
    return true;
  }();
  (void)decoded;
  r.dbc.serverinfo = &cache;
}
const char* const ModeField = "&mode=ANSI_QUOTES%2CNO_BACKSLASH_ESCAPES";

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
        BodyCase{"flush_utf",
                 [](Records& r) {
                   Grouped(r);
                   Utf(r);
                 },
                 Flush, "cmd=qry&db=old%26db&utf=1&qry=INSERT%20INTO%20t%20VALUES%20%281%29"},
        BodyCase{"flush_no_database", NoDatabase, Flush, "cmd=qry&qry=INSERT%20INTO%20t%20VALUES%20%281%29"},
        BodyCase{"qry_mode", Mode, Query, std::string("cmd=qry&db=shop%26co") + ModeField + "&qry=SELECT%20%2A%20FROM%20t"},
        BodyCase{"continuation_mode",
                 [](Records& r) {
                   Mode(r);
                   Paged(r);
                 },
                 Continuation,
                 std::string("cmd=qry&db=shop%26co") + ModeField +
                     "&qry=SELECT%20%2A%20FROM%20t%20LIMIT%20500%2C18446744073709551615"},
        BodyCase{"flush_mode",
                 [](Records& r) {
                   Grouped(r);
                   Mode(r);
                 },
                 Flush, std::string("cmd=qry&db=old%26db") + ModeField + "&qry=INSERT%20INTO%20t%20VALUES%20%281%29"},
        BodyCase{"connect_has_no_mode", Mode, Connect, std::string("cmd=connect") + Login},
        BodyCase{"qry_mode_not_for_oracle",
                 [](Records& r) {
                   Mode(r);
                   r.dbc.backend = beOracle;
                 },
                 Query, "cmd=qry&db=shop%26co&qry=SELECT%20%2A%20FROM%20t"}),
    [](const auto& info) { return std::string(info.param.name); });

// A group of INSERTs is sent with every field a single INSERT of the connection is sent with.
TEST(GroupFlushBody, CarriesWhatASingleStatementCarries) {
  const std::function<void(Records&)> setups[] = {
      nullptr, Utf, NoDatabase, Mode,
      [](Records& r) {
        Utf(r);
        Mode(r);
      },
      [](Records& r) {
        Mode(r);
        r.dbc.backend = beOracle;
      }};
  for (const auto& setup : setups) {
    Records r;
    if (setup) setup(r);
    r.stmt.senttext = "INSERT INTO t VALUES ('a\\b', 'caf\xc3\xa9')";
    EXPECT_EQ(BuildGroupFlushBody(r.dbc, r.dbc.database, UrlEncode(r.stmt.senttext)), BuildQueryBody(r.stmt));
  }
}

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

TEST(ConnectReplySizeBound, FitsALargeCatalogByDefault) {
  tDRVDBC dbc;
  ApplyConnectionString(dbc, "SERVER=http://h/", true);
  // The catalog of 10,000 tables (about 70 MB) passes the default bound.
  EXPECT_EQ(ConnectReplySizeBound(dbc.config), std::size_t{1} << 30);
  EXPECT_EQ(ReplySizeBound(dbc.config), std::size_t{64} << 20);
  ApplyConnectionString(dbc, "CONNECTMAXMEM=1024", true);
  EXPECT_EQ(ConnectReplySizeBound(dbc.config), std::size_t{64} << 20);  // never below the other bound
  EXPECT_NE(BuildOutConnectionString(dbc).find("CONNECTMAXMEM=1024;"), std::string::npos);
  ApplyConnectionString(dbc, "CONNECTMAXMEM=200000;SERVERMEMMAX=1000", true);
  EXPECT_EQ(ConnectReplySizeBound(dbc.config), std::size_t{200000} * 1024);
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

class EveryBodyPosts : public Exchange, public ::testing::WithParamInterface<std::size_t> {};

// Statement texts and values never travel in a URL, where access logs keep them.
TEST_P(EveryBodyPosts, AsAForm) {
  const std::string body = BodyOfLength(GetParam());
  server.Enqueue(FakeReply::Text("{\"AFFECTED\":1}"));
  EXPECT_EQ(Send(server.Url("/gw.php"), body), "{\"AFFECTED\":1}");
  ASSERT_EQ(server.RequestCount(), 1u);
  const RecordedRequest r = server.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/gw.php");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.Header("User-Agent"), UserAgent);
  EXPECT_EQ(r.Header("Accept-Encoding"), "gzip, deflate");
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_FALSE(r.HasHeader("Cookie"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, EveryBodyPosts, ::testing::Values(13, 1000, 1001, 200000));

TEST_F(Exchange, LoginBodiesPost) {
  Records r;
  const std::string body = BuildConnectBody(r.dbc);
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

TEST_F(Exchange, UrlWithQueryKeepsItAndPostsTheBody) {
  server.Enqueue(FakeReply::Text("{}"));
  Send(server.Url("/gw.php?site=2"), "cmd=qry&qry=x");
  EXPECT_EQ(server.Requests().at(0).target, "/gw.php?site=2");
  EXPECT_EQ(server.Requests().at(0).body, "cmd=qry&qry=x");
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

TEST_F(Exchange, EmptyAndPlainTextBodiesAreTheScripts) {
  server.Enqueue(FakeReply::Text("", 200));
  reply = "stale";
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "");
  EXPECT_EQ(client.LastReplyKind(), ReplyKind::Script);
  server.Enqueue(FakeReply::Text("Error 1064 (42000): You have an error <near> here", 200));
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "Error 1064 (42000): You have an error <near> here");
  EXPECT_EQ(client.LastReplyKind(), ReplyKind::Script);
}

// --- answers that are not the script's -----------------------------------

struct PageCase {
  const char* name;
  FakeReply reply;
  std::string body;      // request body
  std::string expected;  // after "<status text> from <url>"
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class WebServerPage : public Exchange, public ::testing::WithParamInterface<PageCase> {};

TEST_P(WebServerPage, IsATransportErrorNamingTheStatus) {
  const std::string url = server.Url("/gw.php");
  server.Enqueue(GetParam().reply);
  EXPECT_EQ(SendServerRequest(client, url, nullptr, reply, GetParam().body), ReplyKind::Transport);
  std::string expected = GetParam().expected;
  expected.replace(expected.find("URL"), 3, url);
  if (const std::size_t port = expected.find("PORT"); port != std::string::npos)
    expected.replace(port, 4, std::to_string(server.Port()));
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(reply.find("<"), std::string::npos) << "the page is not the message";
}

FakeReply Redirect(int status, std::string location) {
  FakeReply r = FakeReply::ErrorPage(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

FakeReply HtmlWith200() {
  FakeReply r = FakeReply::Text("\r\n<!DOCTYPE html><html><body>Welcome to nginx!</body></html>");
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebServerPage,
    ::testing::Values(
        PageCase{"gateway_timeout", FakeReply::ErrorPage(504), "cmd=qry&qry=INSERT",
                 "HTTP status 504 (Gateway Time-out) from URL instead of the script's reply; the statement may "
                 "have completed"},
        PageCase{"bad_gateway_at_login", FakeReply::ErrorPage(502), "cmd=connect&user=u",
                 "HTTP status 502 (Bad Gateway) from URL instead of the script's reply"},
        PageCase{"not_found", FakeReply::ErrorPage(404), "cmd=qry&qry=1",
                 "HTTP status 404 (Not Found) from URL instead of the script's reply; the statement may have "
                 "completed"},
        PageCase{"too_large", FakeReply::ErrorPage(413), "cmd=qry&qry=1",
                 "HTTP status 413 (Request Entity Too Large) from URL: request too large for the web server"},
        PageCase{"redirect", Redirect(301, "https://u:pw@db.example/gw.php"), "cmd=qry&qry=1",
                 "HTTP status 301 (Moved Permanently) from URL: it redirects to https://db.example/gw.php, and "
                 "redirects are not followed; the statement may have completed"},
        PageCase{"relative_redirect", Redirect(302, "/login.php"), "cmd=qry&qry=1",
                 "HTTP status 302 (Found) from URL: it redirects to http://127.0.0.1:PORT/login.php, and "
                 "redirects are not followed; the statement may have completed"},
        PageCase{"html_with_200", HtmlWith200(), "cmd=qry&qry=1",
                 "An HTML page from URL instead of the script's reply (HTTP status 200); the statement may have "
                 "completed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, LargeBinaryReplyArrivesByteForByte) {
  std::string big(8 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
  server.Enqueue(FakeReply::Text(big));
  FakeReply unsized = FakeReply::Text(big.substr(0, 3 << 20));
  unsized.contentlength = false;
  server.Enqueue(unsized);
  EXPECT_TRUE(Send(server.Url(), "cmd=qry&qry=1") == big);
  EXPECT_TRUE(Send(server.Url(), "cmd=qry&qry=1") == big.substr(0, 3 << 20));
  // Bodies without a length beyond what the client grows in place, then a short one again.
  std::string huge;
  for (int i = 0; i < 5; ++i) huge += big;
  huge += "end";
  // The same with room given for a large body: room that holds it, and room it outgrows.
  for (std::size_t room : {std::size_t{0}, std::size_t{64} << 20, std::size_t{8} << 20}) {
    client.SetBodyRoom(room);
    for (const std::string& body : {huge, huge.substr(0, (32 << 20) + 1), std::string("short")}) {
      FakeReply reply = FakeReply::Text(body);
      reply.contentlength = false;
      server.Enqueue(reply);
      EXPECT_TRUE(Send(server.Url(), "cmd=qry&qry=1") == body) << body.size() << " in room " << room;
    }
  }
  client.SetBodyRoom(0);
}

// Records what a body watcher is shown, checking at each call that the bytes shown before are
// still there, as they were, at the same place.
class RecordingWatcher : public BodyWatcher {
 public:
  explicit RecordingWatcher(const std::string& expected) : expected_(expected) {}
  void Grown(char* data, std::size_t size) override {
    ++shows;
    if (moved) faults += "shown after the move; ";
    if (last != nullptr && data != last) faults += "shown at another place; ";
    if (size < shown || size > expected_.size() || std::memcmp(data, expected_.data(), size) != 0)
      faults += "bytes differ; ";
    last = data;
    shown = size;
  }
  void Moving() override {
    if (moved) faults += "told twice; ";
    if (last == nullptr || std::memcmp(last, expected_.data(), shown) != 0) faults += "changed before the move; ";
    moved = true;
  }
  int shows = 0;
  bool moved = false;
  const char* last = nullptr;
  std::size_t shown = 0;
  std::string faults;

 private:
  const std::string& expected_;
};

TEST_F(Exchange, AWatcherSeesTheBodyWhereItStaysUntilItMoves) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 11));
  const std::string twice = big + big;
  struct Case {
    const char* name;
    std::size_t room;
    FakeReply reply;
    const std::string& body;
    bool moves;     // the watcher is told the body moves (or is given up)
    bool answered;  // the body is the reply
  };
  auto unsized = [](FakeReply r) {
    r.contentlength = false;
    return r;
  };
  const auto now = std::chrono::milliseconds(0);
  const Case cases[] = {
      {"room, no length", 64 << 20, unsized(FakeReply::Dripped(big, 64 << 10, now)), big, false, true},
      {"room, a length", 64 << 20, FakeReply::Dripped(big, 100000, now), big, false, true},
      {"room it outgrows", 1 << 20, unsized(FakeReply::Dripped(big, 64 << 10, now)), big, true, true},
      {"no room", 0, unsized(FakeReply::Dripped(big, 64 << 10, now)), big, true, true},
      {"cut short", 64 << 20, FakeReply::CutShort(big, 2 << 20), big, true, false},
      {"too large", 64 << 20, unsized(FakeReply::Text(twice)), twice, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient fresh;  // whose buffers no earlier body grew
    fresh.SetMaxReplySize(5 << 20);
    fresh.SetBodyRoom(c.room);
    RecordingWatcher watcher(c.body);
    fresh.SetBodyWatcher(&watcher);
    server.Enqueue(c.reply);
    std::string body;
    SendServerRequest(fresh, server.Url(), nullptr, body, "cmd=connect", RequestMethod::AlwaysPost);
    EXPECT_EQ(body == c.body, c.answered);
    EXPECT_GE(watcher.shows, 1);
    EXPECT_EQ(watcher.faults, "");
    EXPECT_EQ(watcher.moved, c.moves);
    // A body that did not move is the reply, where it was shown.
    if (!c.moves) {
      EXPECT_EQ(static_cast<const void*>(body.data()), static_cast<const void*>(watcher.last));
    }
    // Later bodies are shown to no one.
    server.Enqueue(FakeReply::Text("{}"));
    fresh.SetBodyWatcher(nullptr);
    SendServerRequest(fresh, server.Url(), nullptr, body, "cmd=qry", RequestMethod::AlwaysPost);
    EXPECT_EQ(body, "{}");
    EXPECT_EQ(watcher.faults, "");
  }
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
  // The bound holds for a body that went on in blocks or in room given for it, and the next
  // reply starts afresh.
  client.SetMaxReplySize(std::size_t{20} << 20);
  for (std::size_t room : {std::size_t{0}, std::size_t{64} << 20}) {
    client.SetBodyRoom(room);
    unsized = FakeReply::Text(std::string(std::size_t{21} << 20, 'c'));
    unsized.contentlength = false;
    server.Enqueue(unsized);
    EXPECT_EQ(Send(url, "cmd=qry&qry=1"), "Reply too large from " + url);
    unsized = FakeReply::Text(std::string(std::size_t{19} << 20, 'd'));
    unsized.contentlength = false;
    server.Enqueue(unsized);
    EXPECT_TRUE(Send(url, "cmd=qry&qry=1") == std::string(std::size_t{19} << 20, 'd'));
  }
  client.SetBodyRoom(0);
}

TEST_F(Exchange, ProxyGetsAbsoluteTargetAndBasicAuthorization) {
  client.SetProxy(FakeServer::Host(), std::to_string(server.Port()), "pu", "pp:1");
  server.Enqueue(FakeReply::Text("{}"));
  server.Enqueue(FakeReply::Text("{}"));
  EXPECT_EQ(Send("http://db.example.invalid/gw.php", "cmd=qry&qry=1"), "{}");
  EXPECT_EQ(Send("http://db.example.invalid/gw.php", BodyOfLength(1500)), "{}");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "http://db.example.invalid/gw.php");
  EXPECT_EQ(requests[0].body, "cmd=qry&qry=1");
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
  std::string code;    // the status of an answer; empty when none arrived (no "Error code" then)
  std::string reason;  // the transport's words, in parentheses after the code
  bool sent;           // the request went out, so the statement may have run
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class NoAnswer : public Exchange, public ::testing::WithParamInterface<FailCase> {};

TEST_P(NoAnswer, ReplyIsErrorConnectingTextWithTheReason) {
  client.SetTimeout(1s);
  const std::string url = GetParam().url(server);
  EXPECT_EQ(SendServerRequest(client, url, nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Transport);
  const std::string code = GetParam().code.empty() ? "" : ". Error code: " + GetParam().code;
  const std::string head = "Error connecting to " + url + code + " (";
  EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
  EXPECT_NE(reply.find(GetParam().reason, head.size()), std::string::npos) << reply;
  EXPECT_EQ(reply.ends_with("; the statement may have completed"), GetParam().sent) << reply;
  EXPECT_EQ(reply.find("timeout"), std::string::npos) << reply;
}

std::string RefusedUrl(FakeServer&) { return "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/gw.php"; }

INSTANTIATE_TEST_SUITE_P(
    Causes, NoAnswer,
    ::testing::Values(
        FailCase{"refused_port", RefusedUrl, "", "Couldn't connect to server", false},
        FailCase{"unresolvable_host", [](FakeServer&) { return std::string("http://no-such-host.invalid/gw.php"); },
                 "", "Could not resolve host: no-such-host.invalid", false},
        FailCase{"stalled_server",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Delayed("{}", 4s));
                   return s.Url();
                 },
                 "", "Less than 1024 bytes/sec transferred the last 1 seconds", true},
        FailCase{"silent_server",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Silent());
                   return s.Url();
                 },
                 "", "Operation too slow", true},
        FailCase{"closed_without_answer",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::NoAnswer());
                   return s.Url();
                 },
                 "", "Empty reply from server", true},
        FailCase{"no_status_line",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Verbatim("garbage\r\n\r\n"));
                   return s.Url();
                 },
                 "", "HTTP/0.9", true},
        FailCase{"body_cut_short",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::CutShort("{\"RESULTSET\":[[{\"name\":\"a\"}]]}", 10));
                   return s.Url();
                 },
                 "200", "transfer closed with 20 bytes remaining to read", true},
        FailCase{"https_to_plain_server",
                 [](FakeServer& s) {
                   s.Enqueue(FakeReply::Text("{}"));
                   return "https://127.0.0.1:" + std::to_string(s.Port()) + "/gw.php";
                 },
                 "", "SSL", false},
        FailCase{"other_scheme", [](FakeServer&) { return std::string("file:///etc/hostname"); }, "",
                 "Protocol \"file\"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that trickles in under the floor ends; one that flows stays whole, however long it takes.
TEST_F(Exchange, SlowTransferEndsButALongHealthyOneDoesNot) {
  client.SetTimeout(2s);
  server.Enqueue(FakeReply::Dripped(std::string(100, 'x'), 2, 1s));
  EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Transport);
  EXPECT_NE(reply.find("(Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds)"),
            std::string::npos)
      << reply;
  EXPECT_TRUE(reply.ends_with("; the statement may have completed")) << reply;

  const std::string big(3 << 20, 'y');
  server.Enqueue(FakeReply::Dripped(big, 256 << 10, 250ms));  // 1 MB/s for three seconds
  client.SetTimeout(1s);
  EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Script);
  EXPECT_TRUE(reply == big) << reply.size();
}

// --- a kept-alive connection that closes after reading the request -----------

FakeReply Marked(std::string body) {
  FakeReply r = FakeReply::Text(std::move(body));
  r.headers.emplace_back("X-Zelvarin-Script", "1");
  return r;
}

struct ResendCase {
  const char* name;
  std::string body;         // the second request, whose connection closes after reading it
  FakeReply again;          // the answer to a resend on a fresh connection
  std::size_t sent;         // times the server read the second request
  ReplyKind kind;
  std::string expected;     // the reply, URL standing for the server's
};

void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

class ClosedAfterReading : public Exchange, public ::testing::WithParamInterface<ResendCase> {};

// libcurl sends a request again on a fresh connection when a reused one closes before any answer.
// A statement goes again only with a request id, which the script answers "already received"
// when the first sending reached it.
TEST_P(ClosedAfterReading, AStatementIsSentAgainOnlyWithARequestId) {
  const ResendCase& c = GetParam();
  server.Enqueue(FakeReply::Text("{}"));
  server.Enqueue(FakeReply::NoAnswer());
  server.Enqueue(c.again);
  Send(server.Url(), "cmd=table&db=d&table=t");
  EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, c.body), c.kind);
  std::string expected = c.expected;
  if (const std::size_t at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, server.Url());
  EXPECT_EQ(reply, expected);
  const auto requests = server.Requests();
  std::size_t sent = 0;
  for (const RecordedRequest& r : requests) sent += r.body == c.body;
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(requests.at(1).connection, requests.at(0).connection) << "the second request reused the connection";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ClosedAfterReading,
    ::testing::Values(
        ResendCase{"statement_without_id", "cmd=qry&qry=INSERT", Marked("{\"AFFECTED\":1}"), 1, ReplyKind::Transport,
                   "Error connecting to URL (the connection closed after the request went out, and it is not sent "
                   "again); the statement may have completed"},
        ResendCase{"statement_the_script_had", "cmd=qry&rid=7&qry=INSERT", Marked("already received"), 2,
                   ReplyKind::Transport,
                   "The connection to URL closed after the script had received the request, which was not run "
                   "again; the statement may have completed"},
        ResendCase{"statement_the_script_never_read", "cmd=qry&rid=7&qry=INSERT", Marked("{\"AFFECTED\":1}"), 2,
                   ReplyKind::Script, "{\"AFFECTED\":1}"},
        // The login expired while the first sending ran: a login and a third sending could run it twice.
        ResendCase{"statement_whose_login_expired_meanwhile", "cmd=qry&rid=7&qry=INSERT", Marked("timeout"), 2,
                   ReplyKind::Transport,
                   "The connection to URL closed after the request went out, and the script's login had expired "
                   "when it came again; the statement may have completed"},
        ResendCase{"catalog_request", "cmd=table&db=d&table=u", FakeReply::Text("{\"TABLES\":[]}"), 2,
                   ReplyKind::Script, "{\"TABLES\":[]}"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the proxy's refusals -----------------------------------------------------

TEST_F(Exchange, ProxyFailuresNameTheProxy) {
  const std::string proxy = FakeServer::Host() + ":" + std::to_string(server.Port());
  const std::string url = "http://db.example.invalid/gw.php";

  // A wrong password: the proxy's page is not the message.
  client.SetProxy(FakeServer::Host(), std::to_string(server.Port()), "pu", "wrong");
  FakeReply refusal = FakeReply::ErrorPage(407);
  refusal.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"proxy\"");
  server.Enqueue(refusal);
  EXPECT_EQ(SendServerRequest(client, url, nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Transport);
  EXPECT_EQ(reply, "Error connecting to " + url + ". Error code: 407 (proxy authentication required at proxy " +
                       proxy + ")");

  // The same through a tunnel to an https server.
  server.Enqueue(refusal);
  SendServerRequest(client, "https://db.example.invalid/gw.php", nullptr, reply, "cmd=qry&qry=1");
  EXPECT_EQ(server.Requests().back().method, "CONNECT");
  EXPECT_EQ(reply, "Error connecting to https://db.example.invalid/gw.php. Error code: 407 (proxy authentication "
                   "required at proxy " + proxy + ")");

  // A closed proxy port.
  const std::string closed = std::to_string(RefusedPort());
  client.SetProxy(FakeServer::Host(), closed, "", "");
  SendServerRequest(client, url, nullptr, reply, "cmd=qry&qry=1");
  EXPECT_EQ(reply.rfind("Error connecting to " + url + " (", 0), 0u) << reply;
  EXPECT_TRUE(reply.ends_with(" at proxy 127.0.0.1:" + closed + ")")) << reply;

  // A port that is no port number.
  client.SetProxy(FakeServer::Host(), "80x", "", "");
  const std::size_t before = server.RequestCount();
  SendServerRequest(client, url, nullptr, reply, "cmd=qry&qry=1");
  EXPECT_EQ(reply, "Error connecting to " + url + " (the proxy port is not a port number at proxy 127.0.0.1:80x)");
  EXPECT_EQ(server.RequestCount(), before);
}

// A proxy that answers a plain http request with its refusal and resets the connection: the
// proxy and its status are named, and nothing says the statement may have run.
struct ResetCase {
  const char* name;
  std::string head;  // what the proxy sends before the reset
  std::string body;  // the request
  std::string status;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ProxyResets : public Exchange, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ProxyResets, NameTheProxyAndItsRefusal) {
  const ResetCase& c = GetParam();
  const std::string proxy = FakeServer::Host() + ":" + std::to_string(server.Port());
  const std::string url = "http://db.example.invalid/gw.php";
  client.SetProxy(FakeServer::Host(), std::to_string(server.Port()), "pu", "wrong");
  server.Enqueue(FakeReply::ThenReset(c.head));
  EXPECT_EQ(SendServerRequest(client, url, nullptr, reply, c.body), ReplyKind::Transport);
  EXPECT_EQ(reply, "Error connecting to " + url + ". Error code: " + c.status.substr(0, 3) + " (proxy " + proxy +
                       " refused the request: " + c.status + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ProxyResets,
    ::testing::Values(
        ResetCase{"unauthorized_statement", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 60\r\n\r\n<html>",
                  "cmd=qry&qry=INSERT", "401 Unauthorized"},
        ResetCase{"unauthorized_connect", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 60\r\n\r\n",
                  "cmd=connect&user=u", "401 Unauthorized"},
        ResetCase{"proxy_authentication", "HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 60\r\n\r\n",
                  "cmd=qry&qry=INSERT", "407 Proxy Authentication Required"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- replies the script marks as its own ----------------------------------

struct MarkCase {
  const char* name;
  bool loginmarked;  // the script's login reply carried the mark (a script that marks its replies)
  FakeReply reply;
  std::string body;
  ReplyKind kind;
  std::string expected;  // URL stands for the server's
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class ScriptMarks : public Exchange, public ::testing::WithParamInterface<MarkCase> {};

const std::string GatewayText = "Your session with the access gateway has ended. Sign in again.";

TEST_P(ScriptMarks, OnceTheLoginReplyCarriedTheMarkAReplyWithoutItIsNotTheScripts) {
  const MarkCase& c = GetParam();
  server.Enqueue(c.loginmarked ? Marked("{}") : FakeReply::Text("{}"));
  Send(server.Url(), "cmd=connect&user=u");
  EXPECT_EQ(client.ExpectsMarks(), c.loginmarked);
  server.Enqueue(c.reply);
  EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, c.body), c.kind);
  std::string expected = c.expected;
  if (const std::size_t at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, server.Url());
  EXPECT_EQ(reply, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptMarks,
    ::testing::Values(
        MarkCase{"older_script_keeps_todays_reading", false, FakeReply::Text(GatewayText), "cmd=qry&qry=INSERT",
                 ReplyKind::Script, GatewayText},
        MarkCase{"gateway_page_on_a_statement", true, FakeReply::Text(GatewayText), "cmd=qry&qry=INSERT",
                 ReplyKind::Transport,
                 "HTTP status 200 (OK) from URL instead of the script's reply; the statement may have completed"},
        MarkCase{"gateway_page_on_a_catalog_request", true, FakeReply::Text(GatewayText), "cmd=table&db=d&table=t",
                 ReplyKind::Transport, "HTTP status 200 (OK) from URL instead of the script's reply"},
        MarkCase{"the_scripts_own_error", true, Marked("Error 1064 (42000): syntax"), "cmd=qry&qry=INSERT",
                 ReplyKind::Script, "Error 1064 (42000): syntax"},
        MarkCase{"the_scripts_own_result", true, Marked("{\"AFFECTED\":1}"), "cmd=qry&qry=INSERT",
                 ReplyKind::Script, "{\"AFFECTED\":1}"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- compressed bodies ---------------------------------------------------

TEST_F(Exchange, OfferedEncodingsAreDecodedAndBoundByTheirDecodedSize) {
  const std::string json = "{\"RESULTSET\":[[{\"name\":\"a\"}]" + std::string(5000, ' ') + "]}";
  for (const char* encoding : {"gzip", "deflate"}) {
    FakeReply packed = FakeReply::Compressed(json, encoding);
    ASSERT_LT(packed.body.size(), 200u);
    server.Enqueue(packed);
    EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), json) << encoding;
  }
  client.SetMaxReplySize(1000);
  server.Enqueue(FakeReply::Compressed(json, "gzip"));
  EXPECT_EQ(Send(server.Url(), "cmd=qry&qry=1"), "Reply too large from " + server.Url());
}

TEST_F(Exchange, AnEncodingThatWasNotOfferedIsRefused) {
  for (const char* encoding : {"br", "zstd", "gzip, compress"}) {
    FakeReply odd = FakeReply::Text("\x1b\x03\x00");
    odd.headers.emplace_back("Content-Encoding", encoding);
    server.Enqueue(odd);
    EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Transport);
    const std::string name = std::string(encoding) == "gzip, compress" ? "compress" : encoding;
    EXPECT_EQ(reply, "Reply from " + server.Url() + " in the content encoding '" + name +
                         "', which was not asked for; the statement may have completed");
  }
}

// --- cancelling ----------------------------------------------------------

TEST_F(Exchange, RaisedCancelFlagEndsTheRequestInFlight) {
  tDRVDBC dbc;
  tDRVSTMT stmt;
  stmt.dbc = &dbc;
  server.Enqueue(FakeReply::Silent());
  std::thread canceller([&] {
    while (server.RequestCount() < 1) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    stmt.cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendServerRequest(client, server.Url(), &stmt, reply, "cmd=qry&qry=1"), ReplyKind::Cancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Nothing tells whether the script ran it.
  EXPECT_EQ(reply, "Operation canceled; the statement may have completed");
  // The flag is the statement's only while its request runs.
  server.Enqueue(FakeReply::Text("{}"));
  EXPECT_EQ(SendServerRequest(client, server.Url(), nullptr, reply, "cmd=qry&qry=1"), ReplyKind::Script);
}

TEST_F(Exchange, CredentialsInUrlNeverShown) {
  const std::string port = std::to_string(RefusedPort());
  Send("http://scott:tiger@127.0.0.1:" + port + "/gw.php?u=a@b", "cmd=qry&qry=1");
  EXPECT_EQ(reply.rfind("Error connecting to http://127.0.0.1:" + port + "/gw.php?u=a@b (", 0), 0u);
  EXPECT_EQ(reply.find("tiger"), std::string::npos);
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

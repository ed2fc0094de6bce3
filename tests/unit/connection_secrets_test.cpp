// Passwords and URL user information stay out of trace files, answers and saved file DSNs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "api/entry_points.h"
#include "api/saved_file_dsn.h"
#include "api/trace_file.h"
#include "core/data_source_settings.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "platform/password_protection.h"
#include "private_config_environment.h"

namespace {

const auto* const privateConfig = PrivateConfigEnvironment::Register();

const std::string CatalogReply =
    R"({"VERSION":"1","DBTYPE":"MySQL","DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[)"
    R"({"Field":"a","Type":"int"}]}]}]})";

struct MaskCase {
  const char* name;
  std::string text;
  std::string masked;
};

class Masking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masking, LeavesOutWhatTheReaderTakesAsAPassword) {
  EXPECT_EQ(MaskConnectionString(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Masking,
    ::testing::Values(
        // The reader takes x, the braced run and z as one value: all of it goes.
        MaskCase{"BracesInsideTheValue", "UID=u;PWD=x{y;SECRETPART}z;DB=d", "UID=u;PWD=;DB=d"},
        MaskCase{"AnyLetterCaseAndBlanks", "pwd = {a;b};Password=c; PROXYPASSWORD ={d}}e};X=1",
                 "pwd =;Password=; PROXYPASSWORD =;X=1"},
        MaskCase{"UnclosedBraceRunsToTheEnd", "PWD={abc;DSN=x", "PWD="},
        MaskCase{"UrlUserInformation", "SERVER=http://user:pass@host:8/x?y=@z;UID=u;PROXYHOST=pu:pp@proxy",
                 "SERVER=http://host:8/x?y=@z;UID=u;PROXYHOST=proxy"},
        MaskCase{"OtherEntriesAsWritten", ";;DSN=a;FOO;TRACEDIR={/t;x}", ";;DSN=a;FOO;TRACEDIR={/t;x}"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST(Masking, ReadsTheValueTheLoginUses) {
  // One scanner: what the login gets is exactly what the mask leaves out.
  EXPECT_EQ(GetConnectionStringValue("UID=u;PWD=x{y;SECRETPART}z;DB=d", "PWD"), "xy;SECRETPARTz");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = PrivateConfigEnvironment::Root() + "/t" + std::to_string(++serial);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  }
  SQLRETURN DriverConnect(const std::string& in, std::string* out = nullptr) {
    server.Enqueue(FakeReply::Text(CatalogReply));
    std::vector<SQLCHAR> buffer(4096, 0);
    SQLSMALLINT length = 0;
    SQLRETURN rc = odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                       SQL_NTS, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &length,
                                       SQL_DRIVER_NOPROMPT);
    if (out) *out = reinterpret_cast<char*>(buffer.data());
    return rc;
  }
  // The server URL with a user and password written into it.
  std::string UrlWithUser() { return "http://urluser:urlsecret@" + server.Url().substr(7); }

  static inline int serial = 0;
  std::string dir;
  FakeServer server;
  DriverHandles h;
};

TEST_F(Secrets, TraceLinesAndAnswersCarryNeitherPasswordsNorUrlUsers) {
  std::string trace = dir + "/log" + HexAddress(h.dbc) + ".sql";
  // A trace file left from before, readable by everybody, becomes private.
  PrivateOdbcConfig::WriteFile(trace, "old");
  ASSERT_EQ(::chmod(trace.c_str(), 0644), 0);
  ASSERT_EQ(DriverConnect("SERVER=" + UrlWithUser() + ";UID=me;PWD=x{y;SECRETPART}z;TRACEODBC=YES;TRACEDIR=" + dir),
            SQL_SUCCESS);
  EXPECT_EQ(ModeOf(trace), 0600u);
  // The login used the whole braced value.
  EXPECT_EQ(FormValue(server.Requests()[0].body, "pwd"), "xy;SECRETPARTz");

  char name[256] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(odbc::GetInfo(h.dbc, SQL_SERVER_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(name), server.Url());
  // A record to ask about: connecting again is refused.
  EXPECT_EQ(DriverConnect("SERVER=" + UrlWithUser()), SQL_ERROR);
  ASSERT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SERVER_NAME, name, sizeof name, &length),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(name), server.Url());
  ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);

  std::string text = ReadAll(trace);
  EXPECT_NE(text.find("  Connection string: SERVER=" + server.Url() + ";UID=me;PWD=;"), std::string::npos) << text;
  EXPECT_NE(text.find("  URL: " + server.Url() + " "), std::string::npos) << text;
  EXPECT_NE(text.find("SQLDriverConnect: "), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRETPART"), std::string::npos) << text;
  EXPECT_EQ(text.find("urlsecret"), std::string::npos) << text;
  EXPECT_EQ(text.find("urluser"), std::string::npos) << text;
}

TEST_F(Secrets, AFailedConnectTracesTheUrlWithoutItsUser) {
  std::string trace = dir + "/log" + HexAddress(h.dbc) + ".sql";
  std::string in = "SERVER=http://urluser:urlsecret@127.0.0.1:" + std::to_string(RefusedPort()) +
                   "/index.php;UID=me;PWD=p;TRACESQL=YES;TRACEDIR=" + dir;
  EXPECT_EQ(odbc::DriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  odbc::FreeHandle(SQL_HANDLE_DBC, h.dbc);
  h.dbc = nullptr;
  std::string text = ReadAll(trace);
  EXPECT_NE(text.find("SQLDriverConnect: "), std::string::npos) << text;
  EXPECT_EQ(text.find("urlsecret"), std::string::npos) << text;
}

// SAVEFILE: the Driver Manager writes the output string into the file; it holds the passwords
// sealed, and the file is the owner's only. The saved text connects again.
TEST_F(Secrets, SaveFileGetsSealedPasswordsAndAPrivateFile) {
  std::string file = dir + "/saved.dsn";
  std::string out;
  ASSERT_EQ(DriverConnect("SAVEFILE=" + dir + "/saved;SERVER=" + server.Url() +
                              ";UID=me;PWD=topsecret;PROXYPASSWORD=proxysecret",
                          &out),
            SQL_SUCCESS);
  EXPECT_EQ(out.find("topsecret"), std::string::npos) << out;
  EXPECT_EQ(out.find("proxysecret"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("SAVEFILE=" + dir + "/saved;SERVER=", 0), 0u) << out;
  EXPECT_NE(out.find("PWD=zvp1:"), std::string::npos) << out;
  EXPECT_EQ(ModeOf(file), 0600u);
  ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);

  // An existing file DSN is made private too, and the saved text logs in with the password.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(DriverConnect(out), SQL_SUCCESS);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(FormValue(server.Requests().back().body, "pwd"), "topsecret");
  EXPECT_EQ(h.Dbc().proxypassword, "proxysecret");
}

TEST(SavedFileDsn, PathsResolveAsTheInstallerDoes) {
  EXPECT_EQ(SavedFileDsnPath("/x/y"), "/x/y.dsn");
  EXPECT_EQ(SavedFileDsnPath("/x/y.dsn"), "/x/y.dsn");
  EXPECT_EQ(SavedFileDsnPath("y"), std::string(std::getenv("ODBCSYSINI")) + "/ODBCDataSources/y.dsn");
}

}  // namespace

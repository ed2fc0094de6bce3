// ConfigDSN, ConfigDriver and ConfigTranslator, reached through the installer's
// SQLConfigDataSource (which loads the driver named in odbcinst.ini) and called directly.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/data_source_settings.h"
#include "core/handles.h"
#include "platform/installer.h"
#include "platform/password_protection.h"
#include "private_odbc_config.h"
#include "setup/data_source_writer.h"
#include "setup/setup_entry_points.h"

namespace {

using Section = std::map<std::string, std::string>;

// One section of an ini file as written by the installer ("key = value" or "key=value").
Section ReadSection(const std::string& path, const std::string& name) {
  // The file is read afresh at each call, so a returned Section is a snapshot. A section that is
  // absent gives an empty map, which the tests use to check that nothing was written.
  std::istringstream in(PrivateOdbcConfig::ReadFile(path));
  Section section;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // The whole line must equal the bracketed name, case included, and any other header line
      // ends the section. If a header appears twice, the keys of both parts end up in one map.
      inside = line == "[" + name + "]";
      continue;
    }
    // The split is at the first '=', so a value may itself contain '='. Lines without one, such as
    // blank lines, are skipped.
    std::size_t equals = line.find('=');
    if (!inside || equals == std::string::npos) continue;
    auto trim = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      return text;
    };
    // Only spaces are trimmed, so a stray tab stays visible to a test. For a repeated key the last
    // value wins.
    section[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
  }
  return section;
}

// An attribute list as the installer passes it: NUL after each entry, one more at the end.
std::string Attributes(std::initializer_list<std::string> entries) {
  // Only the NUL after each entry is added here: {"DSN=a"} gives six characters, the last a NUL.
  // The caller adds the closing one, and no entries give an empty string.
  std::string list;
  for (const std::string& e : entries) list.append(e).push_back('\0');
  return list;
}

bool Config(WORD request, const std::string& attributes) {
  // An empty attribute string becomes a single NUL, and c_str() supplies a second, so even that
  // case reaches the installer as a properly ended empty list.
  std::string list = attributes + '\0';
  // The null parent window asks for the request to be carried out without a dialog.
  return SQLConfigDataSource(nullptr, request, PrivateOdbcConfig::DriverName, list.c_str()) != 0;
}

// The first queued installer error, as the import tool reads it.
std::pair<DWORD, std::string> FirstError() {
  // Installer error records are numbered from 1. With no error queued the result is {0, ""}, so a
  // nonzero code proves that a failure was reported. The queue lives in the calling process, so
  // this must run in the same child as the call that failed.
  DWORD code = 0;
  char text[1024] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, text, sizeof text, &length) != SQL_SUCCESS) return {0, ""};
  return {code, text};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own config_. The
// usual pattern is to make the setup calls inside RunInChild and then inspect the ini files from
// the parent.
class SetupEntryPoints : public ::testing::Test {
 protected:
  // Looking up a key in the returned map with [] inserts an empty value when it is missing. Tests
  // that care about the difference use count() or at().
  Section User(const std::string& name) const { return ReadSection(config_.UserIni(), name); }
  Section System(const std::string& name) const { return ReadSection(config_.SystemIni(), name); }
  PrivateOdbcConfig config_;
};

TEST(JoinAttributes, MakesConnectionStringText) {
  // A ';' inside a value would end it early, so the value goes in braces, and a '}' inside the
  // braces is doubled: x}y becomes {x}}y}. An entry without '=' passes through as it stands.
  struct Case {
    std::string list;  // without the final NUL
    std::string joined;
  } cases[] = {
      {"", ""},
      {Attributes({"DSN=a", "SERVER=u"}), "DSN=a;SERVER=u;"},
      {Attributes({"DESCRIPTION=a;b"}), "DESCRIPTION={a;b};"},
      {Attributes({"DESCRIPTION=x}y"}), "DESCRIPTION={x}}y};"},
      {Attributes({"NOEQUALS", "DSN=a"}), "NOEQUALS;DSN=a;"},
  };
  for (const Case& c : cases) {
    std::string list = c.list + '\0';
    EXPECT_EQ(JoinAttributes(list.c_str()), c.joined);
  }
  // A null list counts as an empty one.
  EXPECT_EQ(JoinAttributes(nullptr), "");
  // Values read back unchanged through the connection-string grammar.
  for (std::string value : {"a;b", "x}y", "{braced}", "semi;"}) {
    // Each value has a character that means something to the grammar. It is joined and then parsed
    // back, as x}y goes to {x}}y} and returns as x}y, so the quoting and unquoting rules have to
    // agree.
    std::string list = Attributes({"DSN=d", "DESCRIPTION=" + value}) + '\0';
    EXPECT_EQ(GetConnectionStringValue(JoinAttributes(list.c_str()), "DESCRIPTION"), value);
  }
}

TEST(JoinAttributes, SettingsOnlyLeaveOutWhatNoSettingReads) {
  // The entry without '=', the unknown Option and the 5000-character JUNK are dropped. " server "
  // is matched despite its case and blanks, and is passed on with its spelling unchanged.
  std::string list = Attributes({"DSN=a", "NOEQUALS", "Option=3", std::string("JUNK=") + std::string(5000, 'j'),
                                 " server =u", "DESCRIPTION=a;b"}) +
                     '\0';
  EXPECT_EQ(JoinSettingAttributes(list.c_str()), "DSN=a; server =u;DESCRIPTION={a;b};");
  EXPECT_EQ(JoinSettingAttributes(nullptr), "");
}

TEST_F(SetupEntryPoints, AddWithoutWindowWritesEveryKey) {
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=a", "SERVER=u"}))); });
  Section a = User("a");
  // These are the 22 settings, with defaults for those not given. Comparing whole maps also
  // catches an extra key, such as DSN, whose value belongs in the section header only. A new
  // setting or a changed default must be entered here.
  const Section expected = {
      {"SERVER", "u"},        {"DBSERVER", ""},     {"DATABASE", ""},      {"DESCRIPTION", ""},
      {"USER", ""},           {"PASSWORD", ""},     {"PROXYHOST", ""},     {"PROXYPORT", ""},
      {"PROXYUSER", ""},      {"PROXYPASSWORD", ""}, {"TRACESQL", "NO"},   {"TRACEODBC", "NO"},
      {"UTF8", "NO"},         {"UTF8REMOTE", "NO"}, {"TRACEDIR", ""},      {"USESELCACHE", "NO"},
      {"SELCACHESIZE", "1000"}, {"SELCACHEEXPIRE", "5"}, {"USEINSGROUP", "NO"}, {"INSGROUPSIZE", "1000"},
      {"SELMAXROWS", "100000"}, {"SERVERMEMMAX", "10000"},
  };
  // The Driver value is taken out before the comparison and only has to be nonempty. If the key
  // were missing, [] would yield an empty string and the check below would fail.
  std::string driver = a["Driver"];
  a.erase("Driver");
  EXPECT_EQ(a, expected);
  EXPECT_FALSE(driver.empty());
  EXPECT_TRUE(System("a").empty());
}

TEST_F(SetupEntryPoints, AddWritesWhatTheAttributesSay) {
  config_.RunInChild([&] {
    // UID, PWD and DB are other names for USER, PASSWORD and DATABASE, and "yes" is stored as
    // "YES". The semicolon in DESCRIPTION has to survive the trip through the attribute text.
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=b", "SERVER=http://h/gw.php", "UID=me", "PWD=pw",
                                                 "DB=shop", "DESCRIPTION=one;two", "TRACESQL=yes",
                                                 "SELMAXROWS=250", "CHANGEDSN=YES", "UTF8=YES"})));
  });
  Section b = User("b");
  EXPECT_EQ(b["SERVER"], "http://h/gw.php");
  EXPECT_EQ(b["USER"], "me");
  EXPECT_EQ(b["DATABASE"], "shop");
  EXPECT_EQ(b["DESCRIPTION"], "one;two");
  EXPECT_EQ(b["TRACESQL"], "YES");
  EXPECT_EQ(b["UTF8"], "YES");
  EXPECT_EQ(b["SELMAXROWS"], "250");
  // The alternative names and the CHANGEDSN keyword must not be stored as keys of their own.
  // count() is used because [] would insert them.
  for (const char* key : {"DSN", "UID", "PWD", "DB", "CHANGEDSN"}) EXPECT_EQ(b.count(key), 0u) << key;
}

TEST_F(SetupEntryPoints, AddRefusals) {
  // An empty value counts as missing. DSN is checked before SERVER: the empty list lacks both and
  // reports DSN.
  struct Case {
    std::string attributes;
    std::string error;
  } cases[] = {
      {Attributes({"SERVER=u"}), "DSN keyword/value missing."},
      {"", "DSN keyword/value missing."},
      {Attributes({"DSN=c"}), "SERVER keyword/value missing."},
      {Attributes({"DSN=c", "SERVER="}), "SERVER keyword/value missing."},
  };
  for (const Case& c : cases) {
    config_.RunInChild([&] {
      EXPECT_FALSE(Config(ODBC_ADD_DSN, c.attributes));
      auto [code, text] = FirstError();
      EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_INVALID_KEYWORD_VALUE));
      EXPECT_EQ(text, c.error);
    });
  }
  // The whole file is searched, since a request without a DSN leaves no section name to look up.
  EXPECT_EQ(PrivateOdbcConfig::ReadFile(config_.UserIni()).find("SERVER"), std::string::npos);
}

TEST_F(SetupEntryPoints, UnknownRequestIsRefused) {
  config_.RunInChild([&] {
    std::string list = Attributes({"DSN=a", "SERVER=u"}) + '\0';
    // ConfigDSN is called directly here, past the installer. ODBC_ADD_SYS_DSN works through
    // SQLConfigDataSource, as SystemRequestsWriteTheSystemProfile shows, but ConfigDSN itself
    // refuses it.
    for (WORD request : {WORD{0}, WORD{ODBC_ADD_SYS_DSN}, WORD{7}, WORD{99}}) {
      SCOPED_TRACE(request);
      EXPECT_EQ(setup::ConfigDSN(nullptr, request, PrivateOdbcConfig::DriverName, list.c_str()), 0);
      auto [code, text] = FirstError();
      EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_INVALID_REQUEST_TYPE));
      EXPECT_EQ(text, "Invalid type of request.");
    }
  });
  EXPECT_TRUE(User("a").empty());
}

TEST_F(SetupEntryPoints, DriverAndTranslatorHooksDoNothing) {
  // The three starting values are markers: both hooks must report success and leave their output
  // arguments alone, so any write to them would show.
  char message[16] = "untouched";
  WORD length = 77;
  DWORD option = 5;
  EXPECT_EQ(setup::ConfigDriver(nullptr, ODBC_INSTALL_DRIVER, "ZELVARIN", "", message, sizeof message, &length), 1);
  EXPECT_STREQ(message, "untouched");
  EXPECT_EQ(length, 77);
  EXPECT_EQ(setup::ConfigTranslator(nullptr, &option), 1);
  EXPECT_EQ(option, 5u);
}

TEST_F(SetupEntryPoints, PasswordsAreStoredProtected) {
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=p", "SERVER=u", "PASSWORD=s3cret", "PROXYPASSWORD=prox"})));
  });
  Section p = User("p");
  // rfind with position 0 tests for a prefix. A password in the user profile begins "zvp1:u:", one
  // in the system profile "zvp1:s:".
  EXPECT_EQ(p["PASSWORD"].rfind("zvp1:u:", 0), 0u) << p["PASSWORD"];
  EXPECT_EQ(p["PROXYPASSWORD"].rfind("zvp1:u:", 0), 0u);
  EXPECT_EQ(PrivateOdbcConfig::ReadFile(config_.UserIni()).find("s3cret"), std::string::npos);
  config_.RunInChild([&] {
    tDRVDBC dbc;
    // Loading in a second child means that the password must be recovered from what is on disk,
    // not from anything the writer still held in memory.
    EXPECT_TRUE(LoadDataSource(dbc, "DSN=p"));
    EXPECT_EQ(dbc.userpassword, "s3cret");
    EXPECT_EQ(dbc.proxypassword, "prox");
  });
  // The placeholder leaves the stored passwords as they are; another value replaces them.
  config_.RunInChild([&] {
    // "tulipbox" is the placeholder value. PASSWORD therefore keeps s3cret, while PROXYPASSWORD
    // changes from prox to new in the same request.
    EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=p", "PASSWORD=tulipbox", "PROXYPASSWORD=new"})));
  });
  config_.RunInChild([&] {
    tDRVDBC dbc;
    LoadDataSource(dbc, "DSN=p");
    EXPECT_EQ(dbc.userpassword, "s3cret");
    EXPECT_EQ(dbc.proxypassword, "new");
  });
  // An add with the placeholder and nothing stored writes an empty password.
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=q", "SERVER=u", "PASSWORD=tulipbox"}))); });
  // at() throws if the key is absent, so this requires PASSWORD to be present and empty. The
  // placeholder text itself must not be stored as a password.
  EXPECT_EQ(User("q").at("PASSWORD"), "");
}

// A password given under any of its keys is stored; attributes that give none keep the stored one.
TEST_F(SetupEntryPoints, PasswordsGivenUnderAnyKeyAreStoredAndOnlyThen) {
  // Every row starts from a stored data source p with the passwords "old" and "pold". The key's
  // case does not matter, PASSWORD wins over PWD even when PWD is empty, and an add over an
  // existing source keeps the passwords it does not mention.
  struct Case {
    WORD request;
    std::vector<std::string> attributes;
    std::string password, proxypassword;  // read back after the request
  } cases[] = {
      {ODBC_CONFIG_DSN, {"DSN=p", "PWD=new"}, "new", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "pwd=new"}, "new", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "PASSWORD=new"}, "new", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "UID=me", "PWD=new"}, "new", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "PWD=one", "PASSWORD=two"}, "two", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "PWD=", "PASSWORD=two"}, "two", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "PROXYPASSWORD=pnew"}, "old", "pnew"},
      {ODBC_CONFIG_DSN, {"DSN=p", "UID=me"}, "old", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "UID=someone"}, "old", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "DESCRIPTION=edited"}, "old", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "PWD=tulipbox"}, "old", "pold"},
      // A key given with an empty value clears its password.
      {ODBC_CONFIG_DSN, {"DSN=p", "PASSWORD="}, "", "pold"},
      {ODBC_CONFIG_DSN, {"DSN=p", "UID=me", "PWD=", "PROXYPASSWORD="}, "", ""},
      {ODBC_ADD_DSN, {"DSN=p", "SERVER=u", "PWD=new"}, "new", "pold"},
      {ODBC_ADD_DSN, {"DSN=p", "SERVER=u", "UID=me"}, "old", "pold"},
      {ODBC_ADD_DSN, {"DSN=fresh", "SERVER=u", "UID=me", "PWD=new"}, "new", ""},
  };
  for (const Case& c : cases) {
    std::string list;
    for (const std::string& a : c.attributes) list += a + ";";
    SCOPED_TRACE(std::to_string(c.request) + " " + list);
    // A new configuration for each row keeps one row's passwords from carrying over into the next.
    PrivateOdbcConfig config;
    config.RunInChild([&] {
      EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=p", "SERVER=u", "USER=me", "PASSWORD=old",
                                                   "PROXYPASSWORD=pold"})));
    });
    config.RunInChild([&] {
      std::string attributes;
      // The list is built by hand because Attributes takes an initializer_list, which a vector
      // cannot supply.
      for (const std::string& a : c.attributes) attributes.append(a).push_back('\0');
      EXPECT_TRUE(Config(c.request, attributes));
    });
    config.RunInChild([&] {
      tDRVDBC dbc;
      // The name comes from the row's own attributes, so the last row reads back "fresh" instead
      // of p.
      EXPECT_TRUE(LoadDataSource(dbc, "DSN=" + GetConnectionStringValue(list, "DSN")));
      EXPECT_EQ(dbc.userpassword, c.password);
      EXPECT_EQ(dbc.proxypassword, c.proxypassword);
    });
  }
}

TEST_F(SetupEntryPoints, PasswordSealedWithAKeyNotAtHandIsKept) {
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=p", "SERVER=u", "PASSWORD=s3cret", "PROXYPASSWORD=prox"})));
  });
  const Section before = User("p");
  // Another account's key directory: neither password opens here.
  const std::string otherKeys = config_.Root() + "/other-keys";
  // The variable is set inside the child only, so later plain RunInChild calls use the original
  // key directory again.
  auto Elsewhere = [&](const std::function<void()>& body) {
    config_.RunInChild([&] {
      ::setenv("ZELVARIN_KEY_DIR", otherKeys.c_str(), 1);
      body();
    });
  };
  Elsewhere([&] { EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=p", "DESCRIPTION=edited"}))); });
  Section after = User("p");
  EXPECT_EQ(after["DESCRIPTION"], "edited");
  // The sealed text must be carried over unchanged. It cannot be opened with these keys, so
  // treating it as empty or sealing it again would lose the password.
  EXPECT_EQ(after["PASSWORD"], before.at("PASSWORD"));
  EXPECT_EQ(after["PROXYPASSWORD"], before.at("PROXYPASSWORD"));
  // With the original keys back in use, both passwords still open after the edit made elsewhere.
  config_.RunInChild([&] {
    tDRVDBC dbc;
    LoadDataSource(dbc, "DSN=p");
    EXPECT_EQ(dbc.userpassword, "s3cret");
    EXPECT_EQ(dbc.proxypassword, "prox");
  });
  // A new password replaces one that cannot be read; the placeholder keeps it.
  Elsewhere([&] {
    // The replacement is sealed with a key from the other directory, so it has to be read back in
    // this same child. PROXYPASSWORD keeps its old sealed text, which the comparison after the
    // block checks.
    EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=p", "PASSWORD=fresh", "PROXYPASSWORD=tulipbox"})));
    tDRVDBC dbc;
    LoadDataSource(dbc, "DSN=p");
    EXPECT_EQ(dbc.userpassword, "fresh");
  });
  EXPECT_EQ(User("p")["PROXYPASSWORD"], before.at("PROXYPASSWORD"));
}

TEST_F(SetupEntryPoints, PasswordThatCannotBeProtectedStopsTheWrite) {
  // The key directory is a plain file, so no key can be made.
  PrivateOdbcConfig::WriteFile(config_.KeyDir(), "not a directory");
  config_.RunInChild([&] {
    EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=k", "SERVER=u", "USER=me", "PASSWORD=s3cret"})));
    auto [code, text] = FirstError();
    EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED));
    // The message has to name the setting that could not be protected.
    EXPECT_NE(text.find("PASSWORD"), std::string::npos) << text;
  });
  // Nothing is written: no section without its password.
  EXPECT_TRUE(User("k").empty());
  EXPECT_EQ(PrivateOdbcConfig::ReadFile(config_.UserIni()).find("s3cret"), std::string::npos);
}

TEST_F(SetupEntryPoints, NamesTheProfileCannotHoldAreRefused) {
  // Brackets and line breaks would disturb the section header, and '=', ';' and braces have
  // meaning in ini or connection-string text. The run of 33 characters is one over the limit; 32
  // is accepted below.
  const std::string names[] = {"a]", "[a", "a;b", "a=b", "{a", "a}", std::string(33, 'n'), "a\nb", "a\rb", "(a)"};
  config_.RunInChild([&] {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=" + name, "SERVER=u"})));
      auto [code, text] = FirstError();
      EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_INVALID_NAME));
      EXPECT_NE(text.find("Invalid data source name"), std::string::npos) << text;
      // Configuring must refuse the same names as adding, because it also creates a section when
      // none exists.
      EXPECT_FALSE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=" + name, "SERVER=u"})));
      EXPECT_EQ(FirstError().first, static_cast<DWORD>(ODBC_ERROR_INVALID_NAME));
    }
    // The longest name that fits.
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=" + std::string(32, 'n'), "SERVER=u"})));
  });
  // The search starts at position 1, so the single header allowed at the start of the file is
  // skipped. Any other '[' would mean that a refused name had left something behind.
  EXPECT_EQ(PrivateOdbcConfig::ReadFile(config_.UserIni()).find("[", 1), std::string::npos)
      << PrivateOdbcConfig::ReadFile(config_.UserIni());
  EXPECT_EQ(User(std::string(32, 'n'))["SERVER"], "u");
}

TEST_F(SetupEntryPoints, ValuesThatWouldNotReadBackAreRefused) {
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=v", "SERVER=http://kept/"}))); });
  // The complete text is kept so that a refused request can be shown to have changed nothing at
  // all.
  const std::string before = PrivateOdbcConfig::ReadFile(config_.UserIni());
  // A raw line break in a value would start a new line, and here a new section. For length, key
  // and value may total 998 characters: USER (4) leaves 994, SERVER (6) leaves 992. The rows use
  // 995 and 7 + 986 = 993, each one too many.
  struct Case {
    std::string attribute;
    std::string said;
  } cases[] = {
      {"DESCRIPTION=line\n[evil]\nDriver=ZELVARIN", "DESCRIPTION holds a control character"},
      {"SERVER=http://h/\r\n[evil]", "SERVER holds a control character"},
      {"TRACEDIR=/tmp/\tx", "TRACEDIR holds a control character"},
      {"USER=" + std::string(995, 'u'), "USER is too long to be stored: at most 994 characters"},
      {"SERVER=http://" + std::string(986, 'h'), "SERVER is too long to be stored: at most 992 characters"},
  };
  for (const Case& c : cases) {
    config_.RunInChild([&] {
      SCOPED_TRACE(c.attribute.substr(0, 40));
      for (WORD request : {WORD{ODBC_ADD_DSN}, WORD{ODBC_CONFIG_DSN}}) {
        // In the rows that test SERVER the key is given twice, and the acceptable second value
        // must not rescue the bad first one.
        EXPECT_FALSE(Config(request, Attributes({"DSN=v", c.attribute, "SERVER=http://other/"})));
        auto [code, text] = FirstError();
        EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_INVALID_KEYWORD_VALUE));
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
      }
    });
    EXPECT_EQ(PrivateOdbcConfig::ReadFile(config_.UserIni()), before);
  }
  // The longest value that fits reads back whole.
  const std::string longest = "http://" + std::string(985, 'h');
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=v", "SERVER=" + longest})));
    tDRVDBC dbc;
    LoadDataSource(dbc, "DSN=v");
    EXPECT_EQ(dbc.serverurl, longest);
  });
}

TEST_F(SetupEntryPoints, FailedWriteIsReported) {
  // odbc.ini is a directory: the installer cannot write it.
  std::filesystem::remove(config_.UserIni());
  std::filesystem::create_directory(config_.UserIni());
  config_.RunInChild([&] {
    EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=a", "SERVER=u"})));
    // Only a nonzero code is required, since FirstError returns 0 when nothing was queued. The
    // failure must not pass silently.
    EXPECT_NE(FirstError().first, 0u);
    EXPECT_FALSE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=a", "SERVER=u"})));
    EXPECT_NE(FirstError().first, 0u);
  });
}

TEST_F(SetupEntryPoints, ConfigureWithoutWindowRewritesTheSection) {
  // The section is deliberately incomplete, with a zero row limit and "Yes" in mixed case, to show
  // what configuring keeps, normalises and fills in.
  PrivateOdbcConfig::WriteFile(config_.UserIni(),
                               "[c]\nDriver = ZELVARIN\nSERVER = http://old/\nUSER = old\nDATABASE = keep\n"
                               "SELMAXROWS = 0\nTRACEODBC = Yes\n");
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=c", "USER=new", "DESCRIPTION=changed"})));
  });
  Section c = User("c");
  EXPECT_EQ(c["SERVER"], "http://old/");
  EXPECT_EQ(c["USER"], "new");
  EXPECT_EQ(c["DATABASE"], "keep");
  EXPECT_EQ(c["DESCRIPTION"], "changed");
  EXPECT_EQ(c["TRACEODBC"], "YES");
  // The stored 0 is replaced by 100000, while SERVERMEMMAX, absent from the section, becomes 1000.
  // An add without attributes writes 10000 for the latter, so the two paths must not be assumed to
  // share defaults.
  EXPECT_EQ(c["SELMAXROWS"], "100000");
  EXPECT_EQ(c["SERVERMEMMAX"], "1000");
  // The lookups above could insert missing keys, but each expects a nonempty value, so a key added
  // that way would already have failed.
  EXPECT_EQ(c.size(), 23u);  // Driver and the 22 settings

  // A data source that does not exist gets a complete section under the name given.
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=fresh", "SERVER=u"}))); });
  Section fresh = User("fresh");
  EXPECT_EQ(fresh["SERVER"], "u");
  // Configuring a source that does not exist gives 1000 here, unlike the 100000 that an add
  // writes.
  EXPECT_EQ(fresh["SELMAXROWS"], "1000");
  EXPECT_EQ(fresh.count("SERVERMEMMAX"), 1u);
}

TEST_F(SetupEntryPoints, RemoveDeletesTheDataSource) {
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=r", "SERVER=u"})));
    EXPECT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=other", "SERVER=u"})));
  });
  // Removal needs the name only; no SERVER is required. The second source shows that the rest of
  // the profile is left alone.
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_REMOVE_DSN, Attributes({"DSN=r"}))); });
  EXPECT_TRUE(User("r").empty());
  EXPECT_EQ(User("other")["SERVER"], "u");
}

TEST_F(SetupEntryPoints, SystemRequestsWriteTheSystemProfile) {
  config_.RunInChild([&] {
    EXPECT_TRUE(Config(ODBC_ADD_SYS_DSN, Attributes({"DSN=s", "SERVER=u", "PASSWORD=sys"})));
  });
  Section s = System("s");
  EXPECT_EQ(s["SERVER"], "u");
  EXPECT_EQ(s["PASSWORD"].rfind("zvp1:s:", 0), 0u) << s["PASSWORD"];
  EXPECT_TRUE(User("s").empty());
  config_.RunInChild([&] {
    // This mode makes the load look in the system profile, where the source was written. ASSERT
    // leaves only the lambda on failure.
    ASSERT_TRUE(InstallerSetConfigMode(InstallerMode::System));
    tDRVDBC dbc;
    EXPECT_TRUE(LoadDataSource(dbc, "DSN=s"));
    EXPECT_EQ(dbc.userpassword, "sys");
  });
  config_.RunInChild([&] { EXPECT_TRUE(Config(ODBC_REMOVE_SYS_DSN, Attributes({"DSN=s"}))); });
  EXPECT_TRUE(System("s").empty());
}

// Writers in several processes at once: each adds its data sources while the others add theirs,
// and every section ends complete, its password with it.
TEST_F(SetupEntryPoints, WritersAtOnceKeepEverySection) {
  constexpr int Writers = 3;
  constexpr int SourcesEach = 15;
  // Each row pairs a request with the mode needed to read its result and, as a pointer to member,
  // the ini file it writes.
  struct Scope {
    WORD request;
    InstallerMode mode;
    std::string (PrivateOdbcConfig::*ini)() const;
  } scopes[] = {
      {ODBC_ADD_DSN, InstallerMode::User, &PrivateOdbcConfig::UserIni},
      {ODBC_ADD_SYS_DSN, InstallerMode::System, &PrivateOdbcConfig::SystemIni},
  };
  auto Name = [](int writer, int n) { return "w" + std::to_string(writer) + "n" + std::to_string(n); };
  for (const Scope& scope : scopes) {
    SCOPED_TRACE(scope.request);
    PrivateOdbcConfig config;
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
      // Buffered output is written out before the fork, so that the child does not inherit a copy
      // and print it again.
      std::fflush(nullptr);
      // The fork is done by hand because RunInChild finishes one child before returning, which
      // would run the writers one after another.
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        config.Enter();
        // GoogleTest failures recorded in this child would not reach the parent, so failures are
        // counted and passed as the exit status. At most 15 can occur, well within the 8 bits of a
        // status. _exit skips the destructors and exit handlers, which belong to the parent.
        int failed = 0;
        for (int n = 0; n < SourcesEach; ++n) {
          const std::string name = Name(writer, n);
          if (!Config(scope.request, Attributes({"DSN=" + name, "SERVER=http://h/" + name, "USER=u" + name,
                                                 "PASSWORD=pw-" + name, "PROXYPASSWORD=px-" + name})))
            ++failed;
        }
        ::_exit(failed);
      }
      children.push_back(pid);
    }
    // Waiting starts only after every writer has been forked, so that their writes overlap.
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // The exit status means something only after a normal exit, so a child killed by a signal
      // fails the first half of the test.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::string ini = (config.*scope.ini)();
    for (int writer = 0; writer < Writers; ++writer) {
      for (int n = 0; n < SourcesEach; ++n) {
        const std::string name = Name(writer, n);
        Section section = ReadSection(ini, name);
        // Driver plus the 22 settings. A section cut short or lost to another writer's update
        // would have fewer.
        EXPECT_EQ(section.size(), 23u) << name;
        EXPECT_EQ(section["SERVER"], "http://h/" + name);
        // The scope letter is left out of the prefix because this loop serves both the user and
        // the system profile.
        EXPECT_EQ(section["PASSWORD"].rfind("zvp1:", 0), 0u) << name;
      }
    }
    config.RunInChild([&] {
      ASSERT_TRUE(InstallerSetConfigMode(scope.mode));
      for (int writer = 0; writer < Writers; ++writer) {
        for (int n = 0; n < SourcesEach; ++n) {
          const std::string name = Name(writer, n);
          tDRVDBC dbc;
          EXPECT_TRUE(LoadDataSource(dbc, "DSN=" + name)) << name;
          // Each password contains its source's name, "pw-w1n4" for writer 1 and source 4, so
          // values swapped between sections would be noticed.
          EXPECT_EQ(dbc.userpassword, "pw-" + name);
          EXPECT_EQ(dbc.proxypassword, "px-" + name);
        }
      }
    });
  }
}

TEST_F(SetupEntryPoints, WindowWithoutDisplayTakesTheNoWindowPath) {
  config_.RunInChild([&] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The address of a local variable serves as a parent handle that is not null. It is no real
    // window, which is acceptable only because no display is available.
    int window = 0;
    HWND parent = &window;
    std::string good = Attributes({"DSN=w", "SERVER=u"}) + '\0';
    EXPECT_EQ(setup::ConfigDSN(parent, ODBC_ADD_DSN, PrivateOdbcConfig::DriverName, good.c_str()), 1);
    std::string missing = Attributes({"SERVER=u"}) + '\0';
    EXPECT_EQ(setup::ConfigDSN(parent, ODBC_ADD_DSN, PrivateOdbcConfig::DriverName, missing.c_str()), 0);
    // The error must be the same as the one given without a parent window.
    EXPECT_EQ(FirstError().second, "DSN keyword/value missing.");
  });
  EXPECT_EQ(User("w")["SERVER"], "u");
}

TEST_F(SetupEntryPoints, WindowToolkitStaysOutUntilAWindowIsShown) {
  config_.RunInChild([&] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The built driver is loaded at run time, because what matters is which libraries it brings in
    // by itself. RTLD_NOW resolves its symbols at once, so a missing one fails here.
    void* driver = ::dlopen(ZELVARIN_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << ::dlerror();
    // dlsym returns an untyped pointer, so this signature must be kept in step with ConfigDSN by
    // hand.
    auto* configDsn = reinterpret_cast<BOOL (*)(HWND, WORD, LPCSTR, LPCSTR)>(::dlsym(driver, "ConfigDSN"));
    ASSERT_NE(configDsn, nullptr);
    int window = 0;
    std::string list = Attributes({"DSN=g", "SERVER=u"}) + '\0';
    EXPECT_EQ(configDsn(nullptr, ODBC_ADD_DSN, PrivateOdbcConfig::DriverName, list.c_str()), 1);
    // With a parent given but no display, the request must still succeed without loading the
    // toolkit.
    EXPECT_EQ(configDsn(&window, ODBC_CONFIG_DSN, PrivateOdbcConfig::DriverName, list.c_str()), 1);
    // On Linux this lists every file mapped into the process. It is read after both calls, so a
    // library loaded by either and still mapped would appear.
    std::string maps = PrivateOdbcConfig::ReadFile("/proc/self/maps");
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
    EXPECT_EQ(maps.find("libZELVARINqxgtk"), std::string::npos);
  });
}

}  // namespace

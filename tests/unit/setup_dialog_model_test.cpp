// The setup dialog's behaviour without a window: filling, the checks on OK, saving, the
// directory default and the connection test against the loopback fake server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "api/setup_dialog.h"
#include "core/data_source_settings.h"
#include "core/handles.h"
#include "fake_server.h"
#include "private_config_environment.h"
#include "setup/setup_dialog_model.h"
#include "sql/driver_version.h"

namespace {

using C = SetupControl;

// The initializer runs during static initialization, before gtest starts a test in this file, so
// the registration is in place by then. Only the call matters here; nothing below reads the
// pointer.
const auto* const privateConfig = PrivateConfigEnvironment::Register();

// Records what the form asks of its window.
class RecordingView final : public SetupDialogView {
 public:
  void ShowMessage(const std::string& text) override {
    // The event records the cursor state at the moment of the message. A form that reports before
    // resetting the cursor leaves "message while busy", which the order check on the connection
    // test rejects.
    messages.push_back(text);
    events.push_back(busy ? "message while busy" : "message");
  }
  void SetBusyCursor(bool value) override {
    busy = value;
    events.push_back(value ? "busy" : "normal");
  }
  void ProcessPendingEvents() override { events.push_back("pump"); }

  std::vector<std::string> messages;
  std::vector<std::string> events;
  bool busy = false;
};

// Gives each test a new form that has been through FormCreate with the recording view already
// attached. Tests that need several independent forms build their own TSetup.
class SetupForm : public ::testing::Test {
 protected:
  SetupForm() {
    form.SetView(&view);
    form.FormCreate();
  }
  // A record as loading a data source leaves it.
  static std::unique_ptr<tDRVDBC> Record() {
    // The numbers differ from those a fresh form shows, for example 300 against 1000 for the cache
    // size, so a box that was not filled can't pass by accident.
    auto dbc = std::make_unique<tDRVDBC>();
    dbc->dsn = "sales";
    dbc->serverurl = "http://host/gw.php";
    dbc->dbserver = "db1";
    dbc->loginuser = "me";
    dbc->userpassword = "secret";
    dbc->database = "shop";
    dbc->description = "the shop";
    dbc->proxyhost = "proxy";
    dbc->proxyport = "3128";
    dbc->proxyuser = "pu";
    dbc->proxypassword = "pp";
    dbc->config.tracesql = true;
    dbc->config.tracedir = "/tmp/trace";
    dbc->config.selcachesize = 300;
    dbc->config.selcacheexpire = 7;
    dbc->config.insgroupsize = 900;
    dbc->config.selmaxrows = 1000;
    dbc->config.servermemmax = 20000;
    return dbc;
  }
  const std::string& Text(C c) const { return form.Control(c).text; }

  TSetup form;
  RecordingView view;
};

TEST_F(SetupForm, StartsWithItsOwnContents) {
  // Both password boxes hold the placeholder from the start, although no record has been filled in
  // yet.
  EXPECT_EQ(Text(C::EdtPass), "tulipbox");
  EXPECT_EQ(Text(C::EdtPPass), "tulipbox");
  EXPECT_EQ(Text(C::EdtDSN), "");
  EXPECT_EQ(Text(C::MEdServerMemMax), "1000000");
  EXPECT_EQ(Text(C::MEdSelMaxRows), "100000");
  EXPECT_EQ(Text(C::MEdSelCacheSize), "1000");
  EXPECT_EQ(Text(C::MEdSelCacheExpire), "5");
  EXPECT_EQ(Text(C::MEdInsGroupSize), "1000");
  EXPECT_EQ(form.ActivePage(), SetupPage::TabSheet1);
  // Disabled here does not mean fixed: SetControlText and SetControlChecked still change these
  // boxes, and later tests rely on that.
  for (C c : {C::CBxUTF8Remote, C::CBxUTF8Local, C::CBxUseSelCache, C::MEdSelCacheSize, C::MEdSelCacheExpire,
              C::CBxUseInsGroup, C::MEdInsGroupSize})
    EXPECT_FALSE(form.Control(c).enabled) << ControlInfo(c).name;
  for (C c : {C::EdtDSN, C::EdtURL, C::EdtPass, C::CBxTraceSQL, C::TraceDirEdit, C::MEdServerMemMax,
              C::MEdSelMaxRows})
    EXPECT_TRUE(form.Control(c).enabled) << ControlInfo(c).name;

  // Confirming an untouched add stores the placeholders, which mean "no change".
  form.SetControlText(C::EdtDSN, "new");
  form.SetControlText(C::EdtURL, "http://h/");
  // BtnOKClick only answers whether the checks passed. It gets no record, so copying the boxes out
  // takes the separate SaveDialogToConnection call.
  ASSERT_TRUE(form.BtnOKClick());
  tDRVDBC dbc;
  form.SaveDialogToConnection(dbc);
  EXPECT_EQ(dbc.userpassword, "tulipbox");
  EXPECT_EQ(dbc.proxypassword, "tulipbox");
  EXPECT_EQ(dbc.config.selmaxrows, 100000);
  EXPECT_EQ(dbc.config.servermemmax, 1000000);
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(SetupForm, FillsFromTheRecordAndSavesItBack) {
  auto dbc = Record();
  // The second argument locks the data source name: false leaves EdtDSN editable, true disables it
  // and exempts the name from the check on OK.
  form.FillFromConnection(*dbc, false);
  EXPECT_EQ(Text(C::EdtDSN), "sales");
  EXPECT_EQ(Text(C::EdtURL), "http://host/gw.php");
  EXPECT_EQ(Text(C::EdtUser), "me");
  EXPECT_EQ(Text(C::MEdSelCacheSize), "300");
  EXPECT_EQ(Text(C::MEdSelMaxRows), "1000");
  EXPECT_TRUE(form.Control(C::CBxTraceSQL).checked);
  EXPECT_EQ(form.Control(C::TraceDirEdit).hint, "/tmp/trace");
  EXPECT_TRUE(form.Control(C::EdtDSN).enabled);
  // Stored passwords never reach a box: the placeholder stands for them.
  EXPECT_EQ(Text(C::EdtPass), "tulipbox");
  EXPECT_EQ(Text(C::EdtPPass), "tulipbox");

  // Saving goes into an empty record, so the real passwords can only come from what the form
  // remembered while filling; the boxes themselves hold just the placeholder.
  tDRVDBC saved;
  form.SaveDialogToConnection(saved);
  // Comparing the built strings covers many settings in one step. The passwords get their own
  // checks because they take the detour through the placeholder.
  EXPECT_EQ(BuildOutConnectionString(saved), BuildOutConnectionString(*dbc));
  EXPECT_EQ(saved.userpassword, "secret");
  EXPECT_EQ(saved.proxypassword, "pp");

  // Any text other than the placeholder replaces the stored password, and an empty box counts as
  // such a text: it clears the proxy password. The description keeps its surrounding blanks.
  form.SetControlText(C::EdtPass, "changed");
  form.SetControlText(C::EdtPPass, "");
  form.SetControlText(C::EdtDesc, "  kept as typed ");
  form.SaveDialogToConnection(saved);
  EXPECT_EQ(saved.userpassword, "changed");
  EXPECT_EQ(saved.proxypassword, "");
  EXPECT_EQ(saved.description, "  kept as typed ");
}

TEST_F(SetupForm, EmptyPasswordShowsAnEmptyBox) {
  auto dbc = Record();
  dbc->userpassword.clear();
  form.FillFromConnection(*dbc, false);
  // An empty box tells "no password" apart from a stored one. Showing the placeholder here would
  // suggest a password that doesn't exist.
  EXPECT_EQ(Text(C::EdtPass), "");
  tDRVDBC saved;
  form.SaveDialogToConnection(saved);
  EXPECT_EQ(saved.userpassword, "");
}

TEST_F(SetupForm, RetypedPasswordReplacesOneThatCouldNotBeRead) {
  auto dbc = Record();
  dbc->userpassword.clear();
  dbc->passworderror = "stored password cannot be decrypted";
  form.FillFromConnection(*dbc, true);
  tDRVDBC saved;
  form.SaveDialogToConnection(saved);
  // The error must survive a save with the box untouched, otherwise an unreadable password would
  // turn silently into an empty one.
  EXPECT_EQ(saved.passworderror, dbc->passworderror);
  form.SetControlText(C::EdtPass, "typed");
  // The same record is saved into again and still carries the error from the first save, so this
  // shows that a typed password actively clears it.
  form.SaveDialogToConnection(saved);
  EXPECT_EQ(saved.passworderror, "");
  EXPECT_EQ(saved.userpassword, "typed");
}

// The first pair is what the record holds, the second what the boxes show after filling and what
// saving then writes.
struct Utf8Case {
  bool utf8, utf8remote;
  bool localShown, remoteShown;
};

// Deriving from both bases gives the parameterized tests the fixture's form, Record and Text next
// to GetParam.
class SetupFormUtf8 : public SetupForm, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(SetupFormUtf8, BoxesAreCoupledWhileFilling) {
  auto dbc = Record();
  dbc->config.utf8 = GetParam().utf8;
  dbc->config.utf8remote = GetParam().utf8remote;
  form.FillFromConnection(*dbc, false);
  EXPECT_EQ(form.Control(C::CBxUTF8Local).checked, GetParam().localShown);
  EXPECT_EQ(form.Control(C::CBxUTF8Remote).checked, GetParam().remoteShown);
  tDRVDBC saved;
  form.SaveDialogToConnection(saved);
  // Saving follows the boxes, not the loaded record. A record with utf8 set but utf8remote clear
  // shows both boxes unchecked and is saved with both false.
  EXPECT_EQ(saved.config.utf8, GetParam().localShown);
  EXPECT_EQ(saved.config.utf8remote, GetParam().remoteShown);
}

INSTANTIATE_TEST_SUITE_P(Fill, SetupFormUtf8,
                         ::testing::Values(Utf8Case{true, false, false, false}, Utf8Case{false, true, false, true},
                                           Utf8Case{true, true, true, true}, Utf8Case{false, false, false, false}));

TEST_F(SetupForm, Utf8BoxesAreCoupledOnClicks) {
  // The steps build on each other. Checking local switches remote on, and clearing remote switches
  // local off, so local never stays on alone; checking remote again does not bring local back.
  form.SetControlChecked(C::CBxUTF8Local, true);
  EXPECT_TRUE(form.Control(C::CBxUTF8Remote).checked);
  form.SetControlChecked(C::CBxUTF8Remote, false);
  EXPECT_FALSE(form.Control(C::CBxUTF8Local).checked);
  form.SetControlChecked(C::CBxUTF8Remote, true);
  EXPECT_FALSE(form.Control(C::CBxUTF8Local).checked);
}

TEST_F(SetupForm, OkChecksTheNameAndTheUrl) {
  // Messages are compared character for character, including the order of "\n\r".
  const std::string invalidName =
      "Invalid Data Source Name!\n\rThe name is limited to 32 characters and should not contain the "
      "[]{}(),;?*=!@ characters.";
  const std::string noUrl = "You need to specify the url of the server hosting the connection to the database.";
  struct Case {
    std::string name, url;
    bool locked;
    std::string message;  // "" when OK passes
    // Read only for the rows that expect a message; in the passing rows the value is a filler.
    C focus;
  } cases[] = {
      {"sa[les", "http://h/", false, invalidName, C::EdtDSN},
      {std::string(33, 'n'), "http://h/", false, invalidName, C::EdtDSN},
      {"", "http://h/", false, invalidName, C::EdtDSN},
      {"sa[les", "http://h/", true, "", C::EdtDSN},
      {"sales", "", false, noUrl, C::EdtURL},
      {"sales", "", true, noUrl, C::EdtURL},
      {"sales", "   ", false, "", C::EdtDSN},
      {std::string(32, 'n'), "http://h/", false, "", C::EdtDSN},
  };
  // The limits sit on both sides: 33 characters fail, 32 pass. Locking skips the name check, so
  // "sa[les" passes, but an empty URL still fails. The URL is checked for emptiness only, so three
  // blanks pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.url + (c.locked ? " locked" : ""));
    // A new form and view for each row keep the page, focus and messages of one row from
    // satisfying the checks of the next.
    TSetup fresh;
    RecordingView messages;
    fresh.SetView(&messages);
    fresh.FormCreate();
    auto dbc = Record();
    dbc->dsn = c.name;
    dbc->serverurl = c.url;
    fresh.FillFromConnection(*dbc, c.locked);
    // Starting on another page proves that the failed check itself brings TabSheet1 back, where
    // the box to correct gets the focus.
    fresh.SetActivePage(SetupPage::TabSheet3);
    bool passed = fresh.BtnOKClick();
    EXPECT_EQ(passed, c.message.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(messages.messages.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the next line indexes the vector. A failure here ends the
    // whole test, not just this row.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], c.message);
    EXPECT_EQ(fresh.ActivePage(), SetupPage::TabSheet1);
    EXPECT_EQ(fresh.FocusedControl(), c.focus);
  }
}

TEST_F(SetupForm, LockedEmptyNameIsFilledDisabledAndKept) {
  auto dbc = Record();
  dbc->dsn.clear();
  form.FillFromConnection(*dbc, true);
  EXPECT_EQ(Text(C::EdtDSN), "");
  EXPECT_FALSE(form.Control(C::EdtDSN).enabled);
  EXPECT_EQ(Text(C::EdtUser), "me");
  ASSERT_TRUE(form.BtnOKClick());
  tDRVDBC saved;
  // The name set beforehand shows that the save really writes the empty name instead of leaving
  // the field alone.
  saved.dsn = "before";
  form.SaveDialogToConnection(saved);
  EXPECT_EQ(saved.dsn, "");
}

TEST_F(SetupForm, NumericBoxesTakeDigitsAndFallBackToTheirDefaults) {
  struct Case {
    // Typed is what goes in, shown what the box keeps after filtering, and saved the number that
    // reaches the record.
    C box;
    std::string typed, shown;
    std::int32_t saved;
  } cases[] = {
      {C::MEdSelMaxRows, "          ", "          ", 100000},
      {C::MEdSelMaxRows, "  250     ", "  250     ", 250},
      {C::MEdSelMaxRows, "12a3", "123", 123},
      {C::MEdSelMaxRows, "12 3", "12 3", 100000},
      {C::MEdSelMaxRows, "9999999999", "9999999999", 100000},  // beyond 32 bits
      {C::MEdSelMaxRows, "-5", "5", 5},
      {C::MEdServerMemMax, "1234567890", "123456789", 123456789},
      {C::MEdServerMemMax, "", "", 1000000},
      {C::MEdSelCacheSize, " ", " ", 1000},
      {C::MEdSelCacheExpire, "x", "", 5},
      {C::MEdInsGroupSize, "0", "0", 0},
  };
  // Filtering comes first: "12a3" loses its letter and saves 123, "-5" becomes 5, and the memory
  // box cuts "1234567890" to nine digits. Then the text is converted: outer blanks are ignored,
  // while an inner blank, an empty box or a value above 2147483647 gives the default. A typed 0 is
  // kept as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ControlInfo(c.box).name) + " '" + c.typed + "'");
    form.SetControlText(c.box, c.typed);
    EXPECT_EQ(Text(c.box), c.shown);
    tDRVDBC saved;
    form.SaveDialogToConnection(saved);
    // The insert group size is the fall-through branch, so a row for another box needs its own
    // condition here or it would be compared with the wrong field.
    std::int32_t value = c.box == C::MEdSelMaxRows      ? saved.config.selmaxrows
                         : c.box == C::MEdServerMemMax  ? saved.config.servermemmax
                         : c.box == C::MEdSelCacheSize  ? saved.config.selcachesize
                         : c.box == C::MEdSelCacheExpire ? saved.config.selcacheexpire
                                                         : saved.config.insgroupsize;
    EXPECT_EQ(value, c.saved);
  }
}

TEST_F(SetupForm, OkTakesOnlyNumbersOrBlanksInTheNumericBoxes) {
  // Name and URL must be acceptable first; otherwise OK would refuse for those and say nothing
  // about the numeric boxes.
  form.SetControlText(C::EdtURL, "http://h/");
  form.SetControlText(C::EdtDSN, "d");
  struct Case {
    C box;
    std::string text;
    bool accepted;
  } cases[] = {
      {C::MEdSelMaxRows, "9999999999", false}, {C::MEdSelMaxRows, "12 3", false},
      {C::MEdSelMaxRows, "  250  ", true},     {C::MEdSelMaxRows, "    ", true},
      {C::MEdServerMemMax, "", true},          {C::MEdServerMemMax, "123456789", true},
  };
  // OK is stricter than saving: "12 3" and "9999999999" would be saved as the default, yet OK
  // refuses them and focuses the box. Blank or empty text passes and stands for the default.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ControlInfo(c.box).name) + " '" + c.text + "'");
    form.SetControlText(c.box, c.text);
    EXPECT_EQ(form.BtnOKClick(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(form.FocusedControl(), c.box);
    }
    // Puts back a valid number, since a refused text left in one box would make OK fail for a
    // later row that tests another box.
    form.SetControlText(c.box, "1");
  }
}

TEST_F(SetupForm, TraceDirectoryHintFollowsItsText) {
  form.SetControlText(C::TraceDirEdit, "/var/log/some/rather/long/path");
  EXPECT_EQ(form.Control(C::TraceDirEdit).hint, "/var/log/some/rather/long/path");
  tDRVDBC saved;
  form.SaveDialogToConnection(saved);
  EXPECT_EQ(saved.config.tracedir, "/var/log/some/rather/long/path");
}

TEST(DocumentsDirectory, ComesFromTheUserDirsFileOrDefaults) {
  const std::string home = std::filesystem::temp_directory_path() / "zelvarin-docs-home";
  const std::string config = home + "/conf";
  std::filesystem::create_directories(config);
  // Copied into a string at once, because the pointer from getenv may become invalid when setenv
  // changes the variable.
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  struct Case {
    std::string file;  // "" for none
    std::string expected;
  } cases[] = {
      {"", home + "/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home + "/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n", home + "/My\"Docs"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", home + "/Documents"},
  };
  // "$HOME" is expanded, an absolute path is taken as it is, and an escaped quote is unescaped. A
  // relative path is not accepted and gives the same Documents default as a missing file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Clears the file of the previous row; remove just returns false when there is none, as on the
    // first pass.
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (!c.file.empty()) PrivateOdbcConfig::WriteFile(config + "/user-dirs.dirs", c.file);
    EXPECT_EQ(GetMyDocumentsDir(), c.expected);
    // Created inside the loop, after the file is written, so that FormCreate picks up the
    // directory of this row.
    TSetup form;
    form.FormCreate();
    EXPECT_EQ(form.InitialDirectory(), c.expected);
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", savedHome.c_str(), 1);
  std::filesystem::remove_all(home);
}

// Connect replies of the four back ends, with the variables the report reads.
std::string ConnectReply(const std::string& dbtype, const std::string& variables) {
  // The variables are pasted in unescaped, so callers pass complete JSON objects separated by
  // commas. An empty string yields an empty VARIABLES array.
  return R"({"VERSION":"2.5","FILENAME":"gateway.php","DBTYPE":")" + dbtype +
         R"(","READONLY":"0","CHARSET":"utf8mb4","VARIABLES":[)" + variables + R"(],"DATABASES":[]})";
}

std::string Report(const std::string& database) {
  std::string product, version, legal;
  // Product and version come from the driver itself, so a new version number needs no change here.
  // The script name and 2.5 are literals that must match ConnectReply.
  GetDriverVersionInfo(product, version, legal);
  return "Connection succesfull.\n\n\r" + product + "\n\r Version: " + version +
         "\n\n\rDatabase Server:\n\r Script: gateway.php\n\r Version: 2.5\n\r Database: " + database;
}

TEST_F(SetupForm, TestReportsTheServerOfEachBackEnd) {
  struct Case {
    std::string dbtype, variables, database;
  } cases[] = {
      {"MySQL",
       R"({"VARIABLE_NAME":"version_comment","VALUE":"MariaDB Server"},{"VARIABLE_NAME":"version","VALUE":"10.11.6"})",
       "MariaDB Server 10.11.6"},
      {"Oracle", R"({"PRODUCT":"Oracle Database 19c","VERSION":"19.0.0"})", "Oracle Database 19c 19.0.0"},
      {"MaxDB", R"({"PARAMETERNAME":"KernelVersion","VALUE":"7.9.10"})", "MaxDB 7.9.10"},
      {"DB2", R"({"DBNAME":"SAMPLE","VERSION":"11.5"})", "SAMPLE 11.5"},
      {"MySQL", "", " "},
  };
  FakeServer server;
  // Each back end carries its name and version in different fields. In the last row no variables
  // arrive, so only the blank that separates the two remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbtype);
    // The reply must be queued before the click, because BtnTestClick connects and reports before
    // it returns.
    server.Enqueue(FakeReply::Text(ConnectReply(c.dbtype, c.variables)));
    view.messages.clear();
    form.SetControlText(C::EdtURL, server.Url());
    form.BtnTestClick();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], Report(c.database));
  }
  // The cursor is busy while connecting and normal again before the report shows.
  ASSERT_GE(view.events.size(), 4u);
  // The events pile up over all rows, so only the last four, those of the final click, are
  // compared. The size check above keeps the iterator arithmetic inside the vector.
  EXPECT_EQ(std::vector<std::string>(view.events.end() - 4, view.events.end()),
            (std::vector<std::string>{"busy", "pump", "normal", "message"}));
}

TEST_F(SetupForm, TestSendsTheScreenValuesButNeverThePlaceholder) {
  FakeServer server;
  // A responder answers every request alike, which suits the two clicks from two different forms.
  server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply("MySQL", "")); });
  // An add: the boxes hold the placeholder with nothing behind it.
  form.SetControlText(C::EdtURL, server.Url());
  form.SetControlText(C::EdtUser, "alice");
  form.BtnTestClick();
  // A data source with a stored password: the placeholder in the box stands for it.
  TSetup filled;
  filled.FormCreate();
  auto dbc = Record();
  dbc->serverurl = server.Url();
  // Without this the connection would go through the proxy named in Record instead of straight to
  // the fake server.
  dbc->proxyhost.clear();
  filled.FillFromConnection(*dbc, true);
  filled.BtnTestClick();
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The closing "&" matters: it proves that the password is empty, where "pwd=" alone would also
  // match a sent placeholder.
  EXPECT_NE(requests[0].body.find("user=alice&pwd=&"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find("user=me&pwd=secret&"), std::string::npos) << requests[1].body;
  EXPECT_EQ(requests[1].body.find("tulipbox"), std::string::npos);
}

TEST_F(SetupForm, FailedTestSaysWhy) {
  FakeServer server;
  // A user and password written into the URL are not shown.
  std::string withUser = server.Url();
  withUser.insert(withUser.find("://") + 3, "me:secret@");
  struct Case {
    FakeReply reply;
    std::string url;
    std::string expected;
  } cases[] = {
      {FakeReply::Text("Access denied for user 'me'"), server.Url(),
       "Connection failed: Error:Access denied for user 'me'"},
      {FakeReply::Text(""), server.Url(), "Connection failed: HOST:" + server.Url() + " Could not connect"},
      {FakeReply::Text(""), withUser, "Connection failed: HOST:" + server.Url() + " Could not connect"},
  };
  // A reply that is plain text rather than a connect reply is passed on as the error, while an
  // empty one is reported as a failure to connect.
  for (Case& c : cases) {
    SCOPED_TRACE(c.expected);
    server.Enqueue(c.reply);
    view.messages.clear();
    form.SetControlText(C::EdtURL, c.url);
    form.BtnTestClick();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], c.expected);
    EXPECT_FALSE(view.busy);
  }
}

TEST_F(SetupForm, TestWithoutHandlesShowsNothing) {
  for (SQLSMALLINT failing : {SQL_HANDLE_ENV, SQL_HANDLE_DBC}) {
    SCOPED_TRACE(failing);
    view.events.clear();
    // Fails only the chosen handle type and forwards the rest to the real allocator, so the second
    // pass gets its environment and fails at the connection handle.
    form.allochandle = [failing](SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
      if (type == failing) return SQLRETURN(SQL_ERROR);
      return odbc::AllocHandle(type, input, output);
    };
    form.SetControlText(C::EdtURL, "http://127.0.0.1:1/");
    form.BtnTestClick();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.busy);
    // Both early exits must still restore the cursor; otherwise the window would stay busy without
    // any message.
    EXPECT_EQ(view.events.back(), "normal");
  }
}

TEST(ShowSetupDialog, NoWindowWithoutParentOrDisplay) {
  tDRVDBC dbc;
  dbc.dsn = "sales";
  dbc.serverurl = "http://h/";
  // Only a non-null parent is needed to get past the first condition, so the address of any local
  // variable will do.
  int parent = 0;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  EXPECT_EQ(ShowSetupDialog(dbc, true, nullptr), DialogOutcome::Unavailable);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(ShowSetupDialog(dbc, true, &parent), DialogOutcome::Unavailable);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  // An unavailable dialog must leave the caller's record as it was.
  EXPECT_EQ(dbc.dsn, "sales");
  EXPECT_EQ(dbc.serverurl, "http://h/");
}

}  // namespace

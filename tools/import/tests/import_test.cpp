// The per-file work against an in-memory installer, scripted answers and stand-in privileges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "kestrow.h"

namespace kestrow {
namespace {

using namespace std::string_literals;

// One ConfigDataSource call as the fake received it. The attributes keep their embedded NULs, so a
// test can compare the whole list with an s literal.
struct Request {
  std::uint16_t request;
  std::string driver;
  std::string attributes;
};

// Models the installer as two sets of names: a data source exists in a scope when its name is in
// that set. Attributes are recorded in requests but not kept with the name. Table tests such as
// AdministratorRoads assign a new FakeInstaller for each case, which empties the sets and restores
// the default flags.
class FakeInstaller : public Installer {
 public:
  std::set<std::string> user, system;
  std::uint16_t mode = ModeBoth;
  bool modeReadable = true;
  // When false, system adds and removals fail without any error text, whereas refusal also
  // supplies one.
  bool systemWritable = true;
  std::string refusal;  // when set, every add fails with it queued
  // Refused calls are listed too, because the entry is made before the outcome is decided. An
  // empty list therefore proves that no change was even attempted.
  std::vector<Request> requests;
  std::string queued;

  bool GetConfigMode(std::uint16_t& out) override {
    // On failure out is left untouched, so the caller gets no mode to go back to.
    if (!modeReadable) return false;
    out = mode;
    return true;
  }
  bool SetConfigMode(std::uint16_t m) override {
    mode = m;
    return true;
  }
  // Answers only for the scopes the current mode lets through: a name held only in user gives 8
  // under ModeUser or ModeBoth and 0 under ModeSystem. DsnExists can thus tell the scopes apart
  // only by switching the mode.
  int GetProfileString(const std::string& section, const std::string& key) override {
    EXPECT_EQ(key, "Driver");
    const bool inUser = user.count(section) > 0, inSystem = system.count(section) > 0;
    const bool found = mode == ModeUser ? inUser : mode == ModeSystem ? inSystem : inUser || inSystem;
    return found ? 8 : 0;
  }
  bool ConfigDataSource(std::uint16_t request, const std::string& driver,
                        const std::string& attributes) override {
    requests.push_back({request, driver, attributes});
    // Drops the text of the previous call, so FirstError speaks only for the latest one.
    queued.clear();
    // Relies on the list starting with "DSN=" and on a NUL after the name. For
    // "DSN=sales\0SERVER=..." the NUL is at 9, so 9 - 4 = 5 characters from position 4 give
    // "sales".
    const std::string name = attributes.substr(4, attributes.find('\0') - 4);
    switch (request) {
      case RequestAddDsn:
      case RequestAddSysDsn:
        if (!refusal.empty()) {
          queued = refusal;
          return false;
        }
        // Past these checks an add always succeeds. A name already in the set stays there once,
        // which is how replacement within one scope looks in this fake.
        if (request == RequestAddSysDsn && !systemWritable) return false;
        (request == RequestAddDsn ? user : system).insert(name);
        return true;
      // erase returns the number of names removed, so removing an absent data source counts as a
      // failure.
      case RequestRemoveDsn: return user.erase(name) > 0;
      case RequestRemoveSysDsn: return systemWritable && system.erase(name) > 0;
      default: return false;
    }
  }
  bool FirstError(std::string& text) override {
    if (queued.empty()) return false;
    text = queued;
    return true;
  }
};

class FakeBoxes : public MessageBoxes {
 public:
  std::deque<bool> answers;  // No once they run out
  std::vector<std::string> questions;
  std::vector<std::pair<std::string, std::string>> reports;

  bool AskYesNo(const std::string& caption, const std::string& text) override {
    EXPECT_EQ(caption, "setupZELVARIN");
    questions.push_back(text);
    // Without scripted answers every question is declined, so a test that expects no question
    // should also check that questions is empty.
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  void ShowReport(const std::string& caption, const std::string& text) override {
    reports.emplace_back(caption, text);
  }
};

// Runs the whole tool in process. A test sets the public state of the fakes and the flags below,
// calls Run with command line arguments, then reads the exit code, the recorded requests and the
// last report. The fakes outlive a single Run, so a second call in the same test sees the data
// sources the first one created.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrow-import-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  int Run(const std::vector<std::string>& args) {
    // The privilege checks are lambdas that read the flags when called. The last one takes the
    // place of the elevated process: it notes the path and returns the chosen status with no
    // output text, so nothing is started.
    ImportContext context{installer, boxes, [this] { return admin; }, [this] { return elevated; },
                          [this](const std::string& path) {
                            secondInstancePaths.push_back(path);
                            return ElevationResult{secondInstanceStatus, "/usr/bin/pkexec", ""};
                          }};
    context.secondInstance = secondInstance;
    return RunImportTool(args, context);
  }

  std::string Report() const {
    // The placeholder makes a run that showed no box differ from one that showed an empty report.
    return boxes.reports.empty() ? std::string("<none>") : boxes.reports.back().second;
  }

  std::filesystem::path dir_;
  FakeInstaller installer;
  FakeBoxes boxes;
  bool admin = false;
  bool elevated = false;
  bool secondInstance = false;
  int secondInstanceStatus = 0;
  std::vector<std::string> secondInstancePaths;
};

TEST_F(ImportTest, NoArgumentsShowsTheUsageInTheReportBox) {
  EXPECT_EQ(Run({}), 0);
  ASSERT_EQ(boxes.reports.size(), 1u);
  EXPECT_EQ(boxes.reports[0].first, "kestrow");
  EXPECT_EQ(boxes.reports[0].second,
            "Import file DSN to user DSN.\n\n\rUSAGE:\n\n\rkestrow.exe file.dsn|odbc "
            "[file.dsn|odbc ..]\n\n\rOR from explorer:\n\n\rdouble click file.odbc.\n\rOr, drag & "
            "drop file.dsn on kestrow.");
  EXPECT_TRUE(installer.requests.empty());
}

// A lone "-" counts as an option too. Unlike a run with no arguments, options without a file do
// not bring up the usage text.
TEST_F(ImportTest, OnlyOptionsDoNothingAtAll) {
  for (const char* option : {"-f", "-S", "-fus", "-"}) {
    EXPECT_EQ(Run({option}), 0) << option;
    EXPECT_TRUE(boxes.reports.empty()) << option;
  }
  EXPECT_TRUE(installer.requests.empty());
}

// A directory is reported as not found even though its name ends in .dsn. Each message ends in
// "\n\r" and "\r\n" joins two of them, hence the "\n\r\r\n" between messages and the bare "\n\r"
// at the end.
TEST_F(ImportTest, MissingAndUnsupportedFilesFailWithTheirLines) {
  const std::string text = WriteFile("x.txt", "[ODBC]\nSERVER=u\n");
  std::filesystem::create_directories(dir_ / "folder.dsn");
  const std::string folder = (dir_ / "folder.dsn").string();
  EXPECT_EQ(Run({"/nonexistent/a.dsn", text, folder}), 1);
  EXPECT_EQ(Report(), "ERROR: file /nonexistent/a.dsn not found!!\n\r\r\nERROR " + text +
                          ": only .odbc and .dsn files are supported!!\n\r\r\nERROR: file " +
                          folder + " not found!!\n\r");
  EXPECT_TRUE(installer.requests.empty());
}

// The upper-case .DSN is accepted, and the carriage returns of the file do not reach the
// attributes. Without administrator rights there is no choice of scope, so no question is asked.
TEST_F(ImportTest, UserDataSourceForANonAdministrator) {
  const std::string path = WriteFile("sales.DSN", "[ODBC]\r\nSERVER=http://h/s.php\r\nUSER=me\r\n");
  EXPECT_EQ(Run({path}), 0);
  ASSERT_EQ(installer.requests.size(), 1u);
  EXPECT_EQ(installer.requests[0].request, RequestAddDsn);
  EXPECT_EQ(installer.requests[0].driver, "ZELVARIN");
  EXPECT_EQ(installer.requests[0].attributes, "DSN=sales\0SERVER=http://h/s.php\0USER=me\0"s);
  EXPECT_EQ(Report(), "User DSN \"sales\" created from \"" + path + "\".\n\r");
  EXPECT_TRUE(boxes.questions.empty());
}

// No answers are scripted, so the box declines each time. A skip leaves the exit code at 0 and
// must not reach ConfigDataSource.
TEST_F(ImportTest, ExistingDataSourceIsAskedAboutAndSkippedOnNo) {
  const std::string path = WriteFile("a.odbc", "[ODBC]\nSERVER=u\n");
  struct Case {
    bool inUser, inSystem;
    const char* question;
  } cases[] = {
      {true, false, "User DSN a exists already? Continue?"},
      {false, true, "System DSN a exists already? Continue?"},
      {true, true, "Both User and System DSN a exist already? Continue?"},
  };
  for (const Case& c : cases) {
    installer = FakeInstaller();
    boxes = FakeBoxes();
    if (c.inUser) installer.user.insert("a");
    if (c.inSystem) installer.system.insert("a");
    EXPECT_EQ(Run({path}), 0) << c.question;
    EXPECT_EQ(boxes.questions, std::vector<std::string>{c.question});
    EXPECT_EQ(Report(), "DSN a exists. Skipped " + path + ": \n\r");
    EXPECT_TRUE(installer.requests.empty());
  }
}

// The order of requests is the point here: were the removal sent first, a failed creation would
// leave the user with neither data source.
TEST_F(ImportTest, ReplacingCreatesTheNewDataSourceBeforeTheOldOneGoes) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  struct Case {
    const char* option;
    bool isAdmin;
    bool isSecondInstance;
    bool inSystem;
    std::deque<bool> answers;
    std::vector<std::uint16_t> requests;
    std::size_t questions;
  } cases[] = {
      // the creation replaces the one in its own scope
      {"-f", false, false, false, {}, {RequestAddDsn}, 0},
      {"-x", false, false, false, {true}, {RequestAddDsn}, 1},
      // then the one in the other scope goes
      {"-F", true, false, false, {}, {RequestAddSysDsn, RequestRemoveDsn}, 0},
      {"-fu", true, false, true, {}, {RequestAddDsn, RequestRemoveSysDsn}, 0},
      // the second instance leaves the user data sources of its own account alone
      {"-fs", true, true, false, {}, {RequestAddSysDsn}, 0},
  };
  for (const Case& c : cases) {
    installer = FakeInstaller();
    boxes = FakeBoxes();
    boxes.answers = c.answers;
    // Administrators are elevated as well in this table, so system creation goes straight to the
    // installer and shows up in requests.
    admin = elevated = c.isAdmin;
    secondInstance = c.isSecondInstance;
    // The user data source is there in every case, so the rows differ in what happens to it:
    // replaced by an add in its own scope, removed after a system add, or left alone by the second
    // instance.
    installer.user.insert("a");
    if (c.inSystem) installer.system.insert("a");
    EXPECT_EQ(Run({c.option, path}), 0) << c.option;
    std::vector<std::uint16_t> seen;
    for (const Request& r : installer.requests) {
      seen.push_back(r.request);
      if (r.request == RequestRemoveDsn || r.request == RequestRemoveSysDsn) {
        // A removal carries the name alone, without the attributes read from the file.
        EXPECT_EQ(r.attributes, "DSN=a\0"s);
      }
    }
    EXPECT_EQ(seen, c.requests) << c.option;
    EXPECT_EQ(boxes.questions.size(), c.questions) << c.option;
  }
}

// The first two cases fail in the installer, in the user and the system scope. In the third the
// administrator is not elevated, so the reason comes from the status of the second instance and
// the refusal text plays no part.
TEST_F(ImportTest, FailedCreationLeavesTheOldDataSource) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  struct Case {
    bool isAdmin, isElevated;
    const char* said;
  } cases[] = {
      {false, false, "ERROR adding DSN a from %: refused here\n\r"},
      {true, true, "ERROR adding DSN a from %: refused here\n\r"},
      {true, false, "ERROR adding DSN a from %: the elevation program /usr/bin/pkexec ended with exit status 126\n\r"},
  };
  for (const Case& c : cases) {
    installer = FakeInstaller();
    boxes = FakeBoxes();
    installer.user.insert("a");
    installer.system.insert("a");
    installer.refusal = "refused here";
    admin = c.isAdmin;
    elevated = c.isElevated;
    secondInstanceStatus = 126;
    EXPECT_EQ(Run({"-f", path}), 1);
    std::string said = c.said;
    // The path is known only at run time, so the table marks its place with a percent sign.
    said.replace(said.find('%'), 1, path);
    EXPECT_EQ(Report(), said);
    EXPECT_EQ(installer.user.count("a"), 1u);
    EXPECT_EQ(installer.system.count("a"), 1u);
    // Refused adds are recorded as well, so this loop shows that no removal was sent after the
    // failure.
    for (const Request& r : installer.requests)
      EXPECT_TRUE(r.request == RequestAddDsn || r.request == RequestAddSysDsn) << r.request;
  }
}

// A file beyond what a file DSN can be is refused with its reason before anything is asked,
// removed or created, and without being read into memory whole.
TEST_F(ImportTest, OversizedFilesAreRefusedBeforeAnythingIsTouched) {
  const std::string longValue(MaxDsnLineLength, 'v');
  // Each line is 41 bytes, so 25575 of them make 1048575, still within the bound, and the loop
  // adds one more to reach 1048616.
  std::string manyLines;
  while (manyLines.size() <= MaxDsnFileSize) manyLines += "; a comment line of a file much too long\n";
  struct Case {
    const char* file;
    std::function<void(const std::string&)> make;
    std::string said;  // after "ERROR <path>: "
  } cases[] = {
      {"sparse.dsn",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << "[ODBC]\nSERVER=u\n";
         // 3 << 30 is 3221225472, which does not fit in 32 bits. The message must show it in full,
         // so the size has to be carried in a wider type.
         std::filesystem::resize_file(path, std::uintmax_t{3} << 30);  // holes: no disk used
       },
       "the file is 3221225472 bytes long, more than a file DSN can be (at most 1048576)!!\n\r"},
      {"lines.dsn", [&](const std::string& path) { std::ofstream(path, std::ios::binary) << manyLines; },
       "the file is " + std::to_string(manyLines.size()) + " bytes long, more than a file DSN can be (at most 1048576)!!\n\r"},
      {"line.dsn",
       [&](const std::string& path) {
         // The bound covers the whole line, key included: 12 characters of "DESCRIPTION=" and
         // 65536 of value make 65548. The file as a whole stays far below its own bound, so only
         // the line check can refuse it.
         std::ofstream(path, std::ios::binary) << "[ODBC]\nSERVER=u\nDESCRIPTION=" << longValue << "\n";
       },
       "line 3 is longer than a file DSN line can be (at most 65536 characters)!!\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    installer = FakeInstaller();
    boxes = FakeBoxes();
    const std::string path = (dir_ / c.file).string();
    c.make(path);
    const std::string name = DsnNameFromPath(path);
    // With the name already present and -f given, a file that passed the checks would replace this
    // entry. The empty request list below shows that the refusal came first.
    installer.user.insert(name);
    EXPECT_EQ(Run({"-f", path}), 1);
    EXPECT_EQ(Report(), "ERROR " + path + ": " + c.said);
    EXPECT_TRUE(installer.requests.empty());
    EXPECT_TRUE(boxes.questions.empty());
    EXPECT_EQ(installer.user.count(name), 1u);
    std::filesystem::remove(path);
  }
  // Just within both bounds is imported.
  const std::string path = WriteFile("edge.dsn", "[ODBC]\nSERVER=u\nDESCRIPTION=" +
                                                     std::string(MaxDsnLineLength - 12, 'v') + "\n");
  // The 12 characters of the key and a value of 65536 - 12 = 65524 make a line of exactly 65536,
  // so the bound itself is still allowed.
  EXPECT_EQ(Run({path}), 0);
  ASSERT_EQ(installer.requests.size(), 1u);
  EXPECT_EQ(installer.requests[0].request, RequestAddDsn);
}

// The extension is valid, so the file passes that check, but nothing is left for the name. An
// empty name must not reach the installer as "DSN=".
TEST_F(ImportTest, FileNamedOnlyByItsExtensionIsRefused) {
  const std::string path = WriteFile(".dsn", "[ODBC]\nSERVER=u\n");
  EXPECT_EQ(Run({path}), 1);
  EXPECT_EQ(Report(), "ERROR " + path + ": the file name gives no data source name!!\n\r");
  EXPECT_TRUE(installer.requests.empty());
}

// Covers how an administrator's data source gets its scope. The f option drops the question and
// means system unless u is given too; u without f still asks. When the process is not elevated,
// the system road goes through a second instance and this process sends the installer nothing.
TEST_F(ImportTest, AdministratorRoads) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  const std::string created = "System DSN \"a\" created from \"" + path + "\".\n\r";
  const std::string userCreated = "User DSN \"a\" created from \"" + path + "\".\n\r";
  const std::string question = "You have administrator privileges. Create system DSN from " + path + "?";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool isElevated;
    std::deque<bool> answers;
    std::vector<std::uint16_t> requests;
    std::size_t secondInstances;
    std::vector<std::string> questions;
    std::string report;
  } cases[] = {
      {"elevated, asked, yes", {path}, true, {true}, {RequestAddSysDsn}, 0, {question}, created},
      {"elevated, asked, no", {path}, true, {false}, {RequestAddDsn}, 0, {question}, userCreated},
      {"elevated, forced", {"-f", path}, true, {}, {RequestAddSysDsn}, 0, {}, created},
      {"forced user", {"-uf", path}, true, {}, {RequestAddDsn}, 0, {}, userCreated},
      {"U alone still asks", {"-u", path}, true, {false}, {RequestAddDsn}, 0, {question}, userCreated},
      {"not elevated, yes", {path}, false, {true}, {}, 1, {question}, created},
      {"not elevated, forced", {"-f", path}, false, {}, {}, 1, {}, created},
  };
  for (const Case& c : cases) {
    installer = FakeInstaller();
    boxes = FakeBoxes();
    boxes.answers = c.answers;
    // The fixture keeps these paths between runs, so without clearing them the count would include
    // earlier cases.
    secondInstancePaths.clear();
    admin = true;
    elevated = c.isElevated;
    EXPECT_EQ(Run(c.args), 0) << c.name;
    std::vector<std::uint16_t> seen;
    for (const Request& r : installer.requests) seen.push_back(r.request);
    EXPECT_EQ(seen, c.requests) << c.name;
    EXPECT_EQ(secondInstancePaths.size(), c.secondInstances) << c.name;
    EXPECT_EQ(boxes.questions, c.questions) << c.name;
    EXPECT_EQ(Report(), c.report) << c.name;
  }
}

// The elevated process may start in another directory, so it is given the full path, while the
// report repeats the argument as the user typed it. Any status but 0 becomes exit code 1, and -1
// is worded as a program that did not start or end normally.
TEST_F(ImportTest, SecondInstanceGetsAnAbsolutePathAndItsStatusDecides) {
  const std::string path = WriteFile("rel.dsn", "[ODBC]\nSERVER=u\n");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  admin = true;
  for (int status : {0, 1, -1}) {
    boxes = FakeBoxes();
    secondInstancePaths.clear();
    secondInstanceStatus = status;
    const int rc = Run({"-f", "rel.dsn"});
    ASSERT_EQ(secondInstancePaths.size(), 1u);
    EXPECT_EQ(secondInstancePaths[0], path);
    EXPECT_EQ(rc, status == 0 ? 0 : 1);
    EXPECT_EQ(Report(), status == 0 ? "System DSN \"rel\" created from \"rel.dsn\".\n\r"
                                    : status == 1 ? "ERROR adding DSN rel from rel.dsn: the elevation program "
                                                    "/usr/bin/pkexec ended with exit status 1\n\r"
                                                  : "ERROR adding DSN rel from rel.dsn: the elevation program "
                                                    "/usr/bin/pkexec did not start or did not end normally\n\r");
  }
  // Leaves the test directory before TearDown deletes it, and gives later tests in this process
  // their old working directory.
  std::filesystem::current_path(previous);
}

// An administrator without elevation would normally start a second instance. One that is itself a
// second instance must stop with a failure, or each would start the next without end. The marker
// stands after the empty argument that closes the list of files.
TEST_F(ImportTest, SecondInstanceWithoutRightsFailsInsteadOfStartingAnother) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  admin = true;
  EXPECT_EQ(Run({"-fs", path, "", "--second-instance"}), 1);
  EXPECT_TRUE(secondInstancePaths.empty());
  EXPECT_TRUE(installer.requests.empty());
  EXPECT_TRUE(boxes.reports.empty());
}

// The text after the colon is what FirstError returned for the refused add, passed on unchanged.
TEST_F(ImportTest, RefusedCreationReportsTheInstallerError) {
  const std::string path = WriteFile("noserver.dsn", "[ODBC]\nUSER=me\n");
  installer.refusal = "SERVER keyword/value missing.";
  EXPECT_EQ(Run({path}), 1);
  EXPECT_EQ(Report(), "ERROR adding DSN noserver from " + path + ": SERVER keyword/value missing.\n\r");
}

// Both cases of the option suppress the box, so the exit code is all a caller has to tell success
// from failure. The last check shows that the silent run still did its work.
TEST_F(ImportTest, SilentRunKeepsTheExitCode) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  EXPECT_EQ(Run({"-s", path}), 0);
  EXPECT_EQ(Run({"-S", "/nonexistent.dsn"}), 1);
  EXPECT_TRUE(boxes.reports.empty());
  EXPECT_EQ(installer.user.count("a"), 1u);
}

// The user data source is created, but the system one stays because its removal is refused. That
// leftover is only a warning, so the exit code remains 0.
TEST_F(ImportTest, WarnsWhenBothScopesHoldTheName) {
  const std::string path = WriteFile("a.dsn", "[ODBC]\nSERVER=u\n");
  installer.system.insert("a");
  installer.systemWritable = false;  // the removal of the system one fails quietly
  admin = elevated = true;
  boxes.answers = {true, false};  // replace: yes; system: no
  EXPECT_EQ(Run({path}), 0);
  EXPECT_EQ(Report(), "User DSN \"a\" created from \"" + path +
                          "\".\n\rWARNING: a is both an User and a System DSN!! In most "
                          "applications the User DSN will be used.\n\r");
}

TEST_F(ImportTest, EveryFileIsHandledAndOneFailureSetsTheExitCode) {
  const std::string good = WriteFile("good.dsn", "[ODBC]\nSERVER=u\n");
  const std::string skipped = WriteFile("old.odbc", "[ODBC]\nSERVER=u\n");
  installer.user.insert("old");
  EXPECT_EQ(Run({good, skipped}), 0);  // a skip is no failure
  EXPECT_EQ(Report(), "User DSN \"good\" created from \"" + good + "\".\n\r\r\nDSN old exists. Skipped " +
                          skipped + ": \n\r");
  // The first run created "good", so the tool now asks about it and the default No skips it; the
  // exit code 1 comes from the missing file. The empty argument ends the list, so the name after
  // it is never looked at.
  EXPECT_EQ(Run({"/missing.dsn", good, "", "/ignored.dsn"}), 1);
  EXPECT_EQ(installer.requests.back().request, RequestAddDsn);
  EXPECT_EQ(Report().find("ignored"), std::string::npos);
}

// The result adds 1 for the user scope and 2 for the system scope, so a name in both gives 3.
TEST_F(ImportTest, DsnExistsPutsTheModeBack) {
  installer.user.insert("u");
  installer.system.insert("s");
  installer.user.insert("b");
  installer.system.insert("b");
  const std::pair<const char*, int> names[] = {{"none", 0}, {"u", 1}, {"s", 2}, {"b", 3}};
  for (const auto& [name, expected] : names) {
    // Starting from the system scope shows that the mode is really switched: if it were left as it
    // is, "u" would give 0 instead of 1.
    installer.mode = ModeSystem;
    installer.modeReadable = true;
    EXPECT_EQ(DsnExists(installer, name), expected) << name;
    EXPECT_EQ(installer.mode, ModeSystem);
    installer.mode = ModeUser;
    // With the old mode unreadable there is nothing to put back, so DsnExists must end on ModeBoth
    // rather than leave the scope it looked in last.
    installer.modeReadable = false;
    EXPECT_EQ(DsnExists(installer, name), expected) << name;
    EXPECT_EQ(installer.mode, ModeBoth);
  }
}

}  // namespace
}  // namespace kestrow

// The tool over the real unixODBC installer, in a private configuration where the driver
// ZELVARIN has a stand-in setup library (ConfigDSN) that logs every request.
#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrow.h"

namespace kestrow {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The installer keeps the configuration paths it saw first, so one directory serves the whole
// process and each test rewrites its files. It also caches what it read for 20 seconds, until
// it writes something itself: SetUp ends with a write so no test sees another one's files.
const fs::path& ConfigDir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("kestrow-installer-" + std::to_string(getpid()));
    fs::create_directories(d);
    setenv("ODBCSYSINI", d.c_str(), 1);
    setenv("ODBCINI", (d / "user.ini").c_str(), 1);
    setenv("HOME", d.c_str(), 1);
    setenv("KESTROW_FAKE_SETUP_LOG", (d / "setup.log").c_str(), 1);
    unsetenv("ODBCSEARCH");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return d;
  }();
  return dir;
}

class RecordingBoxes : public MessageBoxes {
 public:
  std::vector<std::string> questions;
  std::string report;
  bool AskYesNo(const std::string&, const std::string& text) override {
    questions.push_back(text);
    return false;
  }
  void ShowReport(const std::string&, const std::string& text) override { report = text; }
};

class OdbcInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ConfigDir();
    WriteText(dir_ / "odbcinst.ini", "[ZELVARIN]\nDriver = " KESTROW_FAKE_SETUP "\nSetup = " KESTROW_FAKE_SETUP "\n");
    WriteText(dir_ / "odbc.ini", "");
    WriteText(dir_ / "user.ini", "");
    fs::remove(dir_ / "setup.log");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    ASSERT_TRUE(SQLWritePrivateProfileString("scratch", "key", "value", (dir_ / "scratch.ini").c_str()));
  }

  std::string WriteDsnFile(const std::string& name, const std::string& text) {
    const auto path = (dir_ / name).string();
    WriteText(path, text);
    return path;
  }

  int Run(const std::vector<std::string>& args) {
    ImportContext context{SystemInstaller(), boxes, [this] { return admin; },
                          [this] { return elevated; }, [this](const std::string& path) {
                            return RunElevated(elevator, KESTROW_PROGRAM, path);
                          }};
    return RunImportTool(args, context);
  }

  std::string Log() const { return ReadText(dir_ / "setup.log"); }

  fs::path dir_;
  RecordingBoxes boxes;
  bool admin = false;
  bool elevated = false;
  std::string elevator;  // the elevation program a second instance would be started through
};

TEST_F(OdbcInstallerTest, DsnExistsLooksInBothScopesAndPutsTheModeBack) {
  WriteText(dir_ / "user.ini", "[u]\nDriver=ZELVARIN\n[b]\nDriver=ZELVARIN\n[nodriver]\nSERVER=x\n");
  WriteText(dir_ / "odbc.ini", "[s]\nDriver=ZELVARIN\n[b]\nDriver=ZELVARIN\n");
  const std::pair<const char*, int> cases[] = {{"none", 0}, {"u", 1}, {"s", 2}, {"b", 3}, {"nodriver", 0}};
  for (const auto& [name, expected] : cases) {
    for (UWORD mode : {ODBC_BOTH_DSN, ODBC_USER_DSN, ODBC_SYSTEM_DSN}) {
      ASSERT_TRUE(SQLSetConfigMode(mode));
      EXPECT_EQ(DsnExists(SystemInstaller(), name), expected) << name;
      UWORD after = 99;
      ASSERT_TRUE(SQLGetConfigMode(&after));
      EXPECT_EQ(after, mode) << name;
    }
  }
}

TEST_F(OdbcInstallerTest, UserDataSourceThroughConfigDsn) {
  const std::string path = WriteDsnFile("shop.dsn", "\xEF\xBB\xBF[ODBC]\r\nSERVER=http://h/s.php\r\nUSER=me\r\n");
  EXPECT_EQ(Run({path}), 0);
  EXPECT_EQ(boxes.report, "User DSN \"shop\" created from \"" + path + "\".\n\r");
  EXPECT_EQ(Log(), "1 1 ZELVARIN DSN=shop;SERVER=http://h/s.php;USER=me;\n");
  EXPECT_EQ(DsnExists(SystemInstaller(), "shop"), 1);
  EXPECT_NE(ReadText(dir_ / "user.ini").find("SERVER=http://h/s.php"), std::string::npos);
}

TEST_F(OdbcInstallerTest, ForcedAdministratorReplacesBothWithASystemDataSource) {
  WriteText(dir_ / "user.ini", "[shop]\nDriver=ZELVARIN\nSERVER=old\n");
  WriteText(dir_ / "odbc.ini", "[shop]\nDriver=ZELVARIN\nSERVER=old\n");
  const std::string path = WriteDsnFile("shop.odbc", "[ODBC]\nSERVER=new\n");
  admin = elevated = true;
  EXPECT_EQ(Run({"-f", path}), 0);
  EXPECT_TRUE(boxes.questions.empty());
  EXPECT_EQ(boxes.report, "System DSN \"shop\" created from \"" + path + "\".\n\r");
  // The system creation replaces the system one; then the user one goes.
  EXPECT_EQ(Log(), "1 2 ZELVARIN DSN=shop;SERVER=new;\n3 1 ZELVARIN DSN=shop;\n");
  EXPECT_NE(ReadText(dir_ / "odbc.ini").find("SERVER=new"), std::string::npos);
  EXPECT_EQ(ReadText(dir_ / "odbc.ini").find("SERVER=old"), std::string::npos);
  EXPECT_EQ(DsnExists(SystemInstaller(), "shop"), 2);
}

TEST_F(OdbcInstallerTest, RefusalCarriesTheSetupLibrarysError) {
  const std::string path = WriteDsnFile("noserver.dsn", "[ODBC]\nUSER=me\n");
  EXPECT_EQ(Run({path}), 1);
  EXPECT_EQ(boxes.report, "ERROR adding DSN noserver from " + path + ": SERVER keyword/value missing.\n\r");
  EXPECT_EQ(DsnExists(SystemInstaller(), "noserver"), 0);
  EXPECT_EQ(GetInstallerErrorText(SystemInstaller()), "");  // the next call cleared the queue
}

TEST_F(OdbcInstallerTest, WarningWhenASystemDataSourceRemains) {
  WriteText(dir_ / "odbc.ini", "[shop]\nDriver=ZELVARIN\nSERVER=old\n");
  chmod((dir_ / "odbc.ini").c_str(), 0444);  // not removable for a non-root user either way
  const std::string path = WriteDsnFile("shop.dsn", "[ODBC]\nSERVER=new\n");
  EXPECT_EQ(Run({"-f", path}), 0);  // not an administrator: the system one is not touched
  chmod((dir_ / "odbc.ini").c_str(), 0644);
  EXPECT_EQ(Log(), "1 1 ZELVARIN DSN=shop;SERVER=new;\n");
  EXPECT_EQ(boxes.report, "User DSN \"shop\" created from \"" + path +
                              "\".\n\rWARNING: shop is both an User and a System DSN!! In most "
                              "applications the User DSN will be used.\n\r");
}

TEST_F(OdbcInstallerTest, SecondInstanceOfTheProgramCreatesTheSystemDataSource) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root to take the system road";
  const std::string path = WriteDsnFile("shop.dsn", "[ODBC]\nSERVER=new\n");
  // What the second instance sees as its own user data source stays.
  WriteText(dir_ / "user.ini", "[shop]\nDriver=ZELVARIN\nSERVER=mine\n");
  // A pass-through elevator: the program runs with the arguments it would get.
  const std::string elevator = (dir_ / "elevate.sh").string();
  WriteText(elevator, "#!/bin/sh\nexec \"$@\" >\"" + (dir_ / "out.txt").string() + "\"\n");
  chmod(elevator.c_str(), 0755);
  EXPECT_EQ(RunAndWait(SecondInstanceArguments(elevator, KESTROW_PROGRAM, path)), 0);
  EXPECT_EQ(ReadText(dir_ / "out.txt"), "");  // silent
  EXPECT_EQ(Log(), "1 2 ZELVARIN DSN=shop;SERVER=new;\n");
  EXPECT_EQ(DsnExists(SystemInstaller(), "shop"), 3);
  // And a failing one comes back as a failure.
  EXPECT_EQ(RunAndWait(SecondInstanceArguments(elevator, KESTROW_PROGRAM, path + ".missing")), 1);
}

// An elevation that fails (no program, authorisation dismissed or refused) keeps the data source
// that was to be replaced, and the report says what was tried and what it said.
TEST_F(OdbcInstallerTest, FailedElevationKeepsTheOldDataSourceAndSaysWhy) {
  const std::string original = "[shop]\nDriver=ZELVARIN\nSERVER=old\n";
  const std::string path = WriteDsnFile("shop.dsn", "[ODBC]\nSERVER=new\n");
  const std::string fake = (dir_ / "pkexec").string();
  struct Case {
    std::string script;  // "" for no elevation program at all
    std::string said;
  } cases[] = {
      {"", "no elevation program (sudo or pkexec) was found"},
      {"echo 'Error executing command as another user: Not authorized' >&2; exit 127",
       "the elevation program " + fake + " ended with exit status 127 (Error executing command as another user: "
       "Not authorized)"},
      {"exit 126", "the elevation program " + fake + " ended with exit status 126"},
      {"kill -9 $$", "the elevation program " + fake + " did not start or did not end normally"},
  };
  admin = true;
  for (const Case& c : cases) {
    WriteText(dir_ / "user.ini", original);
    fs::remove(dir_ / "setup.log");
    elevator.clear();
    if (!c.script.empty()) {
      WriteText(fake, "#!/bin/sh\n" + c.script + "\n");
      chmod(fake.c_str(), 0755);
      elevator = fake;
    }
    EXPECT_EQ(Run({"-f", path}), 1) << c.said;
    EXPECT_EQ(boxes.report, "ERROR adding DSN shop from " + path + ": " + c.said + "\n\r");
    EXPECT_EQ(ReadText(dir_ / "user.ini"), original);
    EXPECT_EQ(Log(), "");
  }
}

// A second instance that cannot create the data source tells its caller why.
TEST_F(OdbcInstallerTest, SecondInstanceFailureReachesTheReport) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root to take the system road";
  const std::string path = WriteDsnFile("shop.dsn", "[ODBC]\nUSER=me\n");
  elevator = (dir_ / "elevate.sh").string();
  WriteText(elevator, "#!/bin/sh\nexec \"$@\"\n");
  chmod(elevator.c_str(), 0755);
  admin = true;
  elevated = false;
  EXPECT_EQ(Run({"-f", path}), 1);
  EXPECT_NE(boxes.report.find("ERROR adding DSN shop from " + path + ": the elevation program " + elevator +
                              " ended with exit status 1 (ERROR adding DSN shop from " + path +
                              ": SERVER keyword/value missing."),
            std::string::npos)
      << boxes.report;
}

}  // namespace
}  // namespace kestrow

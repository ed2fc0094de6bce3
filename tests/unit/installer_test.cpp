/*
 * Checks the wrappers around the ODBC installer functions by writing settings and reading them
 * back, both through the wrappers and from the files they land in. Each test owns a private
 * configuration and does its installer calls in child processes. The files outlive a child, so a
 * later child or the parent can see what was stored, while the config mode, posted errors and read
 * cache are state of one process. The mode set last decides which scope the following reads and
 * writes use, so the order of calls within a child matters.
 */
#include "platform/installer.h"

#include <gtest/gtest.h>

#include <string>

#include "private_odbc_config.h"

namespace {

// Each case runs in its own process against a fresh private configuration.
class Installer : public ::testing::Test {
 protected:
  PrivateOdbcConfig config_;
};

TEST_F(Installer, WritesAndReadsUserAndSystemScopes) {
  // The first write happens before any mode is set and must end up in the user scope. Each scope
  // then has to hide the other's entry, and Both has to find the two of them. A missing key and a
  // missing section both read as an empty string.
  config_.RunInChild([&] {
    EXPECT_TRUE(InstallerWriteProfileString("u", "SERVER", "http://user/"));
    ASSERT_TRUE(InstallerSetConfigMode(InstallerMode::System));
    InstallerMode mode = InstallerMode::Both;
    ASSERT_TRUE(InstallerGetConfigMode(mode));
    EXPECT_EQ(mode, InstallerMode::System);
    EXPECT_TRUE(InstallerWriteProfileString("s", "SERVER", "http://system/"));
    EXPECT_EQ(InstallerGetProfileString("s", "SERVER"), "http://system/");
    EXPECT_EQ(InstallerGetProfileString("u", "SERVER"), "");

    ASSERT_TRUE(InstallerSetConfigMode(InstallerMode::User));
    EXPECT_EQ(InstallerGetProfileString("u", "SERVER"), "http://user/");
    EXPECT_EQ(InstallerGetProfileString("s", "SERVER"), "");

    ASSERT_TRUE(InstallerSetConfigMode(InstallerMode::Both));
    EXPECT_EQ(InstallerGetProfileString("u", "SERVER"), "http://user/");
    EXPECT_EQ(InstallerGetProfileString("s", "SERVER"), "http://system/");
    EXPECT_EQ(InstallerGetProfileString("s", "MISSING"), "");
    EXPECT_EQ(InstallerGetProfileString("nosuch", "SERVER"), "");
  });
  // The parent reads the files themselves, which proves that the two values went to different
  // files and not merely that the wrappers agree with each other.
  EXPECT_NE(PrivateOdbcConfig::ReadFile(config_.UserIni()).find("http://user/"), std::string::npos);
  EXPECT_NE(PrivateOdbcConfig::ReadFile(config_.SystemIni()).find("http://system/"),
            std::string::npos);
}

// Reads and writes alternate within one process, because the read in between could leave a cached
// value that hides the next write. After an empty value is written, the key reads the same as a
// missing one.
TEST_F(Installer, RewriteIsSeenAtOnce) {
  config_.RunInChild([&] {
    EXPECT_TRUE(InstallerWriteProfileString("d", "USER", "first"));
    EXPECT_EQ(InstallerGetProfileString("d", "USER"), "first");
    EXPECT_TRUE(InstallerWriteProfileString("d", "USER", "second"));
    EXPECT_EQ(InstallerGetProfileString("d", "USER"), "second");
    EXPECT_TRUE(InstallerWriteProfileString("d", "USER", ""));
    EXPECT_EQ(InstallerGetProfileString("d", "USER"), "");
  });
}

TEST_F(Installer, RegistersAndRemovesDataSources) {
  config_.RunInChild([&] {
    EXPECT_TRUE(InstallerWriteDsn("a", PrivateOdbcConfig::DriverName));
    EXPECT_FALSE(InstallerGetProfileString("a", "Driver").empty());
  });
  // This second child sees the entry through the shared files, so registration does not depend on
  // the process that made it.
  config_.RunInChild([&] {
    EXPECT_FALSE(InstallerGetProfileString("a", "Driver").empty());
    EXPECT_TRUE(InstallerRemoveDsn("a"));
  });
  // A fresh process: removal does not clear the read cache of the process that removed.
  config_.RunInChild([&] { EXPECT_EQ(InstallerGetProfileString("a", "Driver"), ""); });
}

TEST_F(Installer, LongestValueSurvives) {
  // A profile line holds 999 characters, key and "=" included.
  const std::string key = "PROXYPASSWORD";
  // The key has 13 characters and the equals sign takes one, which leaves 985 for the value and
  // makes the line exactly 999 long.
  const std::string value(999 - key.size() - 1, 'v');
  config_.RunInChild([&] {
    EXPECT_TRUE(InstallerWriteProfileString("d", key, value));
    EXPECT_EQ(InstallerGetProfileString("d", key), value);
  });
}

TEST_F(Installer, ValidatesNames) {
  config_.RunInChild([] {
    EXPECT_TRUE(InstallerValidDsn("sales"));
    EXPECT_TRUE(InstallerValidDsn("sales 2026"));
    EXPECT_FALSE(InstallerValidDsn(""));
    for (const char* bad : {"a[b", "a]b", "a{b", "a;b", "a=b", "a,b"})
      EXPECT_FALSE(InstallerValidDsn(bad)) << bad;
  });
}

TEST_F(Installer, PostedErrorsReachTheCaller) {
  config_.RunInChild([] {
    std::uint32_t code = 0;
    std::string text;
    // No error has been posted in this process yet, so there is no first one to fetch; errors are
    // numbered from 1.
    EXPECT_FALSE(InstallerGetError(1, code, text));
    InstallerPostError(8, "DSN keyword/value missing.");
    ASSERT_TRUE(InstallerGetError(1, code, text));
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(text, "DSN keyword/value missing.");
  });
}

}  // namespace

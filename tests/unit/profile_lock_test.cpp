/*
 * Checks that writers of an odbc.ini take turns: which file the lock covers, how long a second
 * writer waits, and what is locked when no lock file can be created. Installer mode and account
 * are changed only inside RunInChild, so the cleanup after it still runs as before.
 */
#include "platform/profile_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/installer.h"
#include "private_odbc_config.h"

namespace {

using namespace std::chrono_literals;

class ProfileLockTest : public ::testing::Test {
 protected:
  PrivateOdbcConfig config_;
};

TEST_F(ProfileLockTest, LocksTheFileTheInstallerWritesInEachScope) {
  // In mode Both the installer writes to the user's file, so the lock has to follow it there.
  struct Case {
    InstallerMode mode;
    std::string profile;
  } cases[] = {
      {InstallerMode::User, config_.UserIni()},
      {InstallerMode::System, config_.SystemIni()},
      {InstallerMode::Both, config_.UserIni()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    config_.RunInChild([&] {
      ASSERT_TRUE(InstallerSetConfigMode(c.mode));
      EXPECT_EQ(WrittenProfilePath(), c.profile);
      ProfileLock lock;
      std::string error;
      ASSERT_TRUE(lock.Acquire(error)) << error;
      EXPECT_TRUE(std::filesystem::exists(c.profile + ".lock"));
      // The installer writes where the lock says.
      EXPECT_TRUE(InstallerWriteProfileString("s", "SERVER", "u"));
      EXPECT_NE(PrivateOdbcConfig::ReadFile(c.profile).find("[s]"), std::string::npos);
    });
  }
}

TEST_F(ProfileLockTest, ASecondWriterWaitsForTheFirstAndGivesUpWithAReason) {
  config_.RunInChild([&] {
    const std::string profile = config_.UserIni();
    ProfileLock first, second;
    std::string error;
    ASSERT_TRUE(first.AcquireFor(profile, error)) << error;
    const auto start = std::chrono::steady_clock::now();
    // Two lock objects exclude each other even within one process.
    EXPECT_FALSE(second.AcquireFor(profile, error, 200ms));
    // The refusal comes only after the full waiting time, not at the first failed try.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_NE(error.find("Another program is writing " + profile), std::string::npos) << error;
    EXPECT_FALSE(second.Held());
    first.Release();
    // A lock that gave up can be used again once the holder has released.
    EXPECT_TRUE(second.AcquireFor(profile, error, 200ms)) << error;
  });
}

TEST_F(ProfileLockTest, ADirectoryWithoutRoomForTheLockFileLocksTheProfileItself) {
  // A directory this account cannot write (root is made another account for the case).
  std::string top = (std::filesystem::temp_directory_path() / "zelvarin-lockdir-XXXXXX").string();
  ASSERT_NE(::mkdtemp(top.data()), nullptr);
  // mkdtemp creates the directory with 0700, which the other account could not pass through.
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  const std::string dir = top + "/readonly";
  std::filesystem::create_directory(dir);
  const std::string profile = dir + "/odbc.ini";
  PrivateOdbcConfig::WriteFile(profile, "");
  // The other account needs write access to the profile, which now serves as the lock.
  ASSERT_EQ(::chmod(profile.c_str(), 0666), 0);
  // Without write permission on the directory no ".lock" file can be created in it.
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  config_.RunInChild([&] {
    if (::geteuid() == 0) {
      // Root ignores permission bits, so all three user ids are changed to an unprivileged one.
      ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
    }
    ProfileLock first, second;
    std::string error;
    ASSERT_TRUE(first.AcquireFor(profile, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(profile + ".lock"));
    // The fallback must still exclude a second writer.
    EXPECT_FALSE(second.AcquireFor(profile, error, 50ms));
    EXPECT_NE(error.find("it holds " + profile + ")"), std::string::npos) << error;
  });
  ::chmod(dir.c_str(), 0755);
  std::filesystem::remove_all(top);
}

}  // namespace

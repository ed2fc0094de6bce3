/*
 * Builds a throwaway tree of ODBC configuration files and points a process's environment at it.
 * The constructor writes the tree under a new temporary root, and Enter turns its paths into
 * environment variables. RunInChild forks first and enters in the child, so the caller's own
 * environment stays as it was. The destructor deletes the tree, so the object must outlive any use
 * of its paths.
 */
#include "private_odbc_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

PrivateOdbcConfig::PrivateOdbcConfig(const std::string& driverPath) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvarin-odbc-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // WriteFile makes no directories, so these two must exist first.
  std::filesystem::create_directories(SystemDir());
  std::filesystem::create_directories(HomeDir());
  WriteFile(SystemDir() + "/odbcinst.ini",
            std::string("[") + DriverName + "]\nDescription = test driver\nDriver = " +
                driverPath + "\nSetup = " + driverPath + "\n");
  WriteFile(SystemIni(), "");
  WriteFile(UserIni(), "");
}

PrivateOdbcConfig::~PrivateOdbcConfig() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void PrivateOdbcConfig::WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string PrivateOdbcConfig::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void PrivateOdbcConfig::Enter() const {
  ::setenv("ODBCSYSINI", SystemDir().c_str(), 1);
  ::setenv("ODBCINI", UserIni().c_str(), 1);
  ::setenv("HOME", HomeDir().c_str(), 1);
  ::setenv("ZELVARIN_KEY_DIR", KeyDir().c_str(), 1);
  ::unsetenv("ODBCSEARCH");
  ::unsetenv("ODBCINSTINI");
  ::unsetenv("XDG_CONFIG_HOME");
}

void PrivateOdbcConfig::RunInChild(const std::function<void()>& body) const {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << "fork failed";
  if (pid == 0) {
    Enter();
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception in child: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "unknown exception in child";
    }
    // _exit skips the stdio flush, along with exit handlers and destructors copied from the
    // parent, so the flush is done by hand.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child failed (status " << status << "); its failures are printed above";
}

// A private unixODBC configuration for Driver Manager tests: a temporary ODBCSYSINI with the
// built driver registered as ZELVARIN, ODBCINI in the same place, ODBCSEARCH unset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <unistd.h>

class PrivateDmConfig {
 public:
  // Call before the first ODBC call of the process.
  explicit PrivateDmConfig(const std::string& extraOdbcIni = "") {
    char tmpl[] = "/tmp/zelvarin-dm.XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ + "/odbcinst.ini") << "[ZELVARIN]\nDescription = ZELVARIN test driver\nDriver = "
                                         << ZELVARIN_DRIVER_PATH << "\nSetup = " << ZELVARIN_DRIVER_PATH
                                         << "\n";
    std::ofstream(dir_ + "/odbc.ini") << extraOdbcIni;
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("ODBCSEARCH");
  }
  ~PrivateDmConfig() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The MariaDB connector's odbcinst.ini section, for tests that compare with it.
inline constexpr const char* MariaDbConnectorSection =
    "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";

// main() of a Driver Manager test program: every test runs in one private configuration, whose
// odbc.ini holds odbcIni and whose odbcinst.ini ends with odbcinstMore (more keys of the driver's
// section, or another driver's section).
inline int RunWithPrivateDmConfig(int argc, char** argv, const std::string& odbcIni = "",
                                  const std::string& odbcinstMore = "") {
  PrivateDmConfig config(odbcIni);
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app) << odbcinstMore;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// A private ODBC configuration for tests: a temporary directory with odbcinst.ini, a system
// odbc.ini, a home directory with the user's .odbc.ini, and a directory for password keys.
// Installer calls run in a child process (RunInChild) whose environment points there, so
// unixODBC's per-process state (ODBCSYSINI fixed at first use, cached reads) starts fresh
// for every case and nothing under /etc or the real home directory is touched.
#pragma once

#include <functional>
#include <string>

class PrivateOdbcConfig {
 public:
  // Driver name registered in odbcinst.ini.
  static constexpr const char* DriverName = "ZELVARIN";

  // driverPath goes into odbcinst.ini as the driver's Driver and Setup.
  explicit PrivateOdbcConfig(const std::string& driverPath);
#ifdef ZELVARIN_DRIVER_PATH
  PrivateOdbcConfig() : PrivateOdbcConfig(ZELVARIN_DRIVER_PATH) {}
#endif
  ~PrivateOdbcConfig();
  PrivateOdbcConfig(const PrivateOdbcConfig&) = delete;
  PrivateOdbcConfig& operator=(const PrivateOdbcConfig&) = delete;

  const std::string& Root() const { return root_; }
  std::string SystemDir() const { return root_ + "/sys"; }
  std::string SystemIni() const { return SystemDir() + "/odbc.ini"; }
  std::string HomeDir() const { return root_ + "/home"; }
  std::string UserIni() const { return HomeDir() + "/.odbc.ini"; }
  std::string KeyDir() const { return root_ + "/keys"; }

  // Whole-file helpers; ReadFile gives "" for a missing file.
  static void WriteFile(const std::string& path, const std::string& text);
  static std::string ReadFile(const std::string& path);

  // Points this process's environment at the configuration (for use inside a child).
  void Enter() const;

  // Runs body in a forked child after Enter(); the child's failures are printed by the
  // child and make this call add a failure. The caller must not have used the installer.
  void RunInChild(const std::function<void()>& body) const;

 private:
  std::string root_;
};

/*
 * Adapts the platform's ODBC installer library to the Installer interface. The library's numeric
 * results become bool, and a mode or error text is handed on only after the call that fetched it
 * has succeeded. When a request fails, FirstError fetches the reason from the library's error
 * queue.
 */
#include <odbcinst.h>

#include "kestrow.h"

namespace kestrow {
namespace {

class OdbcInstaller : public Installer {
 public:
  bool GetConfigMode(std::uint16_t& mode) override {
    UWORD value = 0;
    if (!SQLGetConfigMode(&value)) return false;
    mode = value;
    return true;
  }

  bool SetConfigMode(std::uint16_t mode) override { return SQLSetConfigMode(mode) != 0; }

  int GetProfileString(const std::string& section, const std::string& key) override {
    char buffer[1024] = {};
    return SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer,
                                      "odbc.ini");
  }

  bool ConfigDataSource(std::uint16_t request, const std::string& driver,
                        const std::string& attributes) override {
    // The string's own terminating NUL closes the list: no copy of a large one.
    return SQLConfigDataSource(nullptr, request, driver.c_str(), attributes.c_str()) != 0;
  }

  bool FirstError(std::string& text) override {
    DWORD code = 0;
    char buffer[1024] = {};
    WORD length = 0;
    // Installer error records are numbered from 1, so this reads the first one.
    if (SQLInstallerError(1, &code, buffer, sizeof buffer, &length) != SQL_SUCCESS) return false;
    text = buffer;
    return true;
  }
};

}  // namespace

Installer& SystemInstaller() {
  // Built on the first call, then shared by every later caller.
  static OdbcInstaller installer;
  return installer;
}

}  // namespace kestrow

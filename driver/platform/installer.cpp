/*
 * Copies string_view arguments into NUL-terminated strings, makes one odbcinst call and turns its
 * C result into a bool, a string or an out-parameter. Nothing is remembered here between calls:
 * the config mode and the error queue belong to the installer library. Out-parameters are assigned
 * only after the library reports success.
 */
#include "platform/installer.h"

#include <odbcinst.h>

#include <cstring>

namespace {

constexpr int ProfileBufferSize = 1024;
constexpr WORD ErrorBufferSize = 1024;

}  // namespace

std::string InstallerGetProfileString(std::string_view section, std::string_view key) {
  const std::string sectionText(section), keyText(key);
  char buffer[ProfileBufferSize] = {};
  int got = SQLGetPrivateProfileString(sectionText.c_str(), keyText.c_str(), "", buffer,
                                       ProfileBufferSize, InstallerProfileName);
  // A failed read gives the same empty string as a missing key, so callers cannot tell the two
  // apart.
  if (got < 0) return {};
  // The forced terminator and the bounded strnlen keep the result inside the buffer whatever the
  // library wrote.
  buffer[ProfileBufferSize - 1] = '\0';
  return std::string(buffer, ::strnlen(buffer, ProfileBufferSize));
}

bool InstallerWriteProfileString(std::string_view section, std::string_view key,
                                 std::string_view value) {
  const std::string sectionText(section), keyText(key), valueText(value);
  return SQLWritePrivateProfileString(sectionText.c_str(), keyText.c_str(), valueText.c_str(),
                                      InstallerProfileName) != 0;
}

bool InstallerWriteDsn(std::string_view dsn, std::string_view driver) {
  const std::string dsnText(dsn), driverText(driver);
  return SQLWriteDSNToIni(dsnText.c_str(), driverText.c_str()) != 0;
}

bool InstallerRemoveDsn(std::string_view dsn) {
  const std::string dsnText(dsn);
  return SQLRemoveDSNFromIni(dsnText.c_str()) != 0;
}

bool InstallerValidDsn(std::string_view dsn) {
  const std::string dsnText(dsn);
  return SQLValidDSN(dsnText.c_str()) != 0;
}

void InstallerPostError(std::uint32_t code, std::string_view text) {
  const std::string message(text);
  SQLPostInstallerError(code, message.c_str());
}

bool InstallerGetError(std::uint16_t index, std::uint32_t& code, std::string& text) {
  char buffer[ErrorBufferSize] = {};
  DWORD errorCode = 0;
  WORD length = 0;
  SQLRETURN rc = SQLInstallerError(index, &errorCode, buffer, ErrorBufferSize, &length);
  // Any other return code leaves code and text as the caller passed them.
  if (rc != SQL_SUCCESS) return false;
  buffer[ErrorBufferSize - 1] = '\0';
  code = static_cast<std::uint32_t>(errorCode);
  text.assign(buffer, ::strnlen(buffer, ErrorBufferSize));
  return true;
}

bool InstallerGetConfigMode(InstallerMode& mode) {
  UWORD value = ODBC_BOTH_DSN;
  if (SQLGetConfigMode(&value) == 0) return false;
  // The plain cast works because the InstallerMode values equal ODBC_BOTH_DSN, ODBC_USER_DSN and
  // ODBC_SYSTEM_DSN; keep them in step.
  mode = static_cast<InstallerMode>(value);
  return true;
}

bool InstallerSetConfigMode(InstallerMode mode) {
  return SQLSetConfigMode(static_cast<UWORD>(mode)) != 0;
}

bool InstallerConfigDataSource(std::uint16_t request, std::string_view driver,
                               std::string_view attributes) {
  const std::string driverText(driver);
  // Built from the view's length, so embedded NULs survive: "DSN=a" NUL "UID=b" NUL passes whole
  // and gains one more NUL.
  std::string list(attributes);
  list.push_back('\0');  // the list ends with an empty string
  return SQLConfigDataSource(nullptr, request, driverText.c_str(), list.c_str()) != 0;
}

/*
 * Prepares a connection string to be saved as a file DSN: its passwords are replaced by sealed
 * ones, the requested name is resolved to a path, and the file there is limited to its owner
 * before it gets any content.
 */
#include "api/saved_file_dsn.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/ascii_case.h"
#include "core/data_source_settings.h"
#include "platform/password_protection.h"

std::string SealConnectionStringPasswords(std::string_view text) {
  return RewriteConnectionStringValues(
      text, [](const ConnectionStringEntry& entry, const std::string& key) -> std::optional<std::string> {
        if (key != "PWD" && key != "PASSWORD" && key != "PROXYPASSWORD") return std::nullopt;
        // A password that is already sealed is not sealed a second time.
        if (entry.value.empty() || IsProtectedPassword(entry.value)) return QuoteConnectionStringValue(entry.value);
        PasswordText sealed = ProtectPassword(entry.value, KeyScope::User);
        // A failed seal gives an empty value, so the plain password stays out of the text.
        return sealed.ok ? QuoteConnectionStringValue(sealed.text) : std::string();
      });
}

std::string SavedFileDsnPath(std::string_view savefile) {
  std::string path;
  if (!savefile.empty() && savefile.front() == '/') {
    path = savefile;
  } else {
    char dir[1024] = {0};
    SQLGetPrivateProfileString("ODBC", "FileDSNPath", "", dir, sizeof dir, "odbcinst.ini");
    if (dir[0] == '\0') {
      const char* sysini = std::getenv("ODBCSYSINI");
      path = std::string(sysini && *sysini ? sysini : "/etc") + "/ODBCDataSources";
    } else {
      path = dir;
    }
    path.append("/").append(savefile);
  }
  // With no directory configured, "sales" becomes "/etc/ODBCDataSources/sales.dsn". The size test
  // keeps size() - 4 from wrapping on short paths.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".dsn") != 0) path += ".dsn";
  return path;
}

bool PrepareSavedFileDsn(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // open applies its mode only to a file it creates; this call narrows an existing one.
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

// Stand-in for a driver's setup library: ConfigDSN without a window, close enough to the
// driver's for the tool's installer path. Each call is appended to $KESTROW_FAKE_SETUP_LOG as
// "<request> <config mode> <driver> <attributes joined with ;>".
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns the installer's list, entries each ended by a NUL with an empty one at the end, into key
// and value pairs. The cut is at the first =, so a value may hold more of them; an entry without
// one is skipped.
std::vector<std::pair<std::string, std::string>> SplitAttributes(const char* list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Steps over the entry and its NUL: from A=1 to the next one is 3 + 1 characters.
  for (const char* p = list; p && *p; p += std::string(p).size() + 1) {
    const std::string entry(p);
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return pairs;
}

void Log(WORD request, const char* driver, const char* list) {
  const char* path = std::getenv("KESTROW_FAKE_SETUP_LOG");
  if (!path) return;
  // A failed call that stores nothing leaves 9 in the log.
  UWORD mode = 9;
  SQLGetConfigMode(&mode);
  std::string line = std::to_string(request) + " " + std::to_string(mode) + " " +
                     (driver ? driver : "") + " ";
  for (const char* p = list; p && *p; p += std::string(p).size() + 1) line += std::string(p) + ";";
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace

extern "C" BOOL ConfigDSN(HWND, WORD request, LPCSTR driver, LPCSTR attributes) {
  Log(request, driver, attributes);
  const auto pairs = SplitAttributes(attributes);
  std::string dsn, server;
  bool dsnSeen = false;
  for (const auto& [key, value] : pairs) {
    // The first DSN wins, since the tool puts the name from the file name ahead of a DSN line in
    // the file; for SERVER the last one wins.
    if (key == "DSN" && !dsnSeen) {
      dsn = value;
      dsnSeen = true;
    }
    if (key == "SERVER") server = value;
  }
  switch (request) {
    case ODBC_ADD_DSN:
      if (dsn.empty()) {
        SQLPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "DSN keyword/value missing.");
        return 0;
      }
      if (server.empty()) {
        SQLPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "SERVER keyword/value missing.");
        return 0;
      }
      // Comes before the keywords: it replaces an existing section of this name, which would drop
      // anything written earlier.
      SQLWriteDSNToIni(dsn.c_str(), driver);
      for (const auto& [key, value] : pairs)
        if (key != "DSN" &&
            !SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
          return 0;
      return 1;
    case ODBC_REMOVE_DSN:
      return SQLRemoveDSNFromIni(dsn.c_str());
    default:
      SQLPostInstallerError(ODBC_ERROR_INVALID_REQUEST_TYPE, "Invalid type of request.");
      return 0;
  }
}

// Thin layer over the ODBC installer library (unixODBC libodbcinst). Every profile call
// goes to "odbc.ini"; sections are data source names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* InstallerProfileName = "odbc.ini";

// Longest profile line the installer reads back whole, key and "=" included.
inline constexpr std::size_t InstallerProfileLineMax = 999;

// Scope of data sources the installer works on (SQLGetConfigMode / SQLSetConfigMode).
enum class InstallerMode : std::uint16_t { Both = 0, User = 1, System = 2 };

// Value of key in section, "" when missing or unreadable; read into a 1024-byte buffer and
// taken up to its first NUL.
std::string InstallerGetProfileString(std::string_view section, std::string_view key);

// Writes key=value into section; true when written.
bool InstallerWriteProfileString(std::string_view section, std::string_view key,
                                 std::string_view value);

// Registers a data source for a driver (SQLWriteDSNToIni).
bool InstallerWriteDsn(std::string_view dsn, std::string_view driver);

// Removes a data source (SQLRemoveDSNFromIni).
bool InstallerRemoveDsn(std::string_view dsn);

// True when the name is acceptable as a data source name.
bool InstallerValidDsn(std::string_view dsn);

// Queues an installer error for the caller of the installer (SQLPostInstallerError).
void InstallerPostError(std::uint32_t code, std::string_view text);

// Reads one queued installer error (1-based); true when there was one.
bool InstallerGetError(std::uint16_t index, std::uint32_t& code, std::string& text);

// Current scope; false when the installer could not tell.
bool InstallerGetConfigMode(InstallerMode& mode);
bool InstallerSetConfigMode(InstallerMode mode);

// SQLConfigDataSource without a window; attributes are "key=value" strings each followed by
// NUL, as the installer expects (the terminating empty string is added here).
bool InstallerConfigDataSource(std::uint16_t request, std::string_view driver,
                               std::string_view attributes);

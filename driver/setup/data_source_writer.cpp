/*
 * Turns installer attributes into connection string text, and a connection's settings into the
 * stored entries of a data source. Storing takes two steps: PrepareDsnAttributes checks values and
 * seals passwords into a list, and WriteDsnEntries then writes that list, so a refused value is
 * found before anything is written. Neither step checks the data source name; CheckDsnName does
 * that on its own. Each of these checks and steps reports failure by returning false, with the
 * code and the text for the user left in the DsnWriteError.
 */
#include "setup/data_source_writer.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/data_source_settings.h"
#include "core/handles.h"
#include "platform/installer.h"
#include "platform/password_protection.h"

namespace {

// Passwords of system data sources are sealed with the system key.
KeyScope CurrentKeyScope() {
  // Mode Both, and a mode that cannot be read, give the user key.
  InstallerMode mode = InstallerMode::Both;
  return InstallerGetConfigMode(mode) && mode == InstallerMode::System ? KeyScope::System : KeyScope::User;
}

bool HoldsControlCharacter(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented or
  // UTF-8 text would count as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// The result is always false, so that a check can fill the error and leave in one return
// statement.
bool Refuse(DsnWriteError& error, std::uint32_t code, std::string text) {
  error.code = code;
  error.text = std::move(text);
  return false;
}

}  // namespace

namespace {

// The keys the settings read from a connection string.
constexpr std::string_view SettingKeys[] = {
    "DSN",        "UID",           "PWD",      "DB",        "SERVER",       "DBSERVER",     "USER",
    "PASSWORD",   "DATABASE",      "DESCRIPTION", "CHANGEDSN", "PROXYHOST", "PROXYPORT",    "PROXYUSER",
    "PROXYPASSWORD", "TRACESQL",   "TRACEODBC", "UTF8",     "UTF8REMOTE",   "TRACEDIR",     "SELCACHESIZE",
    "SELCACHEEXPIRE", "INSGROUPSIZE", "USESELCACHE", "USEINSGROUP", "SELMAXROWS", "SERVERMEMMAX",
};

bool NamesASetting(std::string_view key) {
  while (!key.empty() && static_cast<unsigned char>(key.front()) <= 32) key.remove_prefix(1);
  while (!key.empty() && static_cast<unsigned char>(key.back()) <= 32) key.remove_suffix(1);
  // Just the given key is upper-cased, so an entry of SettingKeys must be in capitals to match: "
  // uid " finds UID.
  for (std::string_view known : SettingKeys) {
    if (known.size() != key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(key[i])) == known[i];
    if (same) return true;
  }
  return false;
}

// The joined text may hold passwords: room for all of it is made first, so no buffer of it is
// given up unwiped as it grows (braces and doubled "}" at most double a value).
SecretText Join(const char* attributes, bool settingsOnly) {
  SecretText joined;
  if (attributes == nullptr) return joined;
  std::size_t room = 0;
  // The list is a run of NUL-terminated entries closed by an empty one. Beyond the doubled length,
  // the 4 covers the two braces and the ";", with one to spare: an entry of 10 characters reserves
  // 24.
  for (const char* entry = attributes; *entry != '\0'; entry += std::strlen(entry) + 1) room += 2 * std::strlen(entry) + 4;
  joined.reserve(room);
  for (const char* entry = attributes; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string_view text(entry);
    // The first "=" ends the key, so a value may hold more of them.
    std::size_t equals = text.find('=');
    if (settingsOnly && (equals == std::string_view::npos || !NamesASetting(text.substr(0, equals)))) continue;
    if (equals == std::string_view::npos) {
      joined.append(text);
    } else {
      joined.append(text.substr(0, equals + 1));
      const SecretText value = QuoteConnectionStringValue(text.substr(equals + 1));
      joined.append(value);
    }
    joined.push_back(';');
  }
  return joined;
}

}  // namespace

SecretText JoinAttributes(const char* attributes) { return Join(attributes, false); }

// Drops entries without "=" and those whose key is not in SettingKeys: "uid=x" stays, "DRIVER=y"
// goes.
SecretText JoinSettingAttributes(const char* attributes) { return Join(attributes, true); }

// The order of keys is their priority, and the first non-empty value wins. With keys PWD and
// PASSWORD, "PWD=;PASSWORD=x" gives x, while "PWD=" alone gives an empty password, which differs
// from no value at all (none of the keys present).
std::optional<std::string> GivenPassword(std::string_view attributes, std::span<const std::string_view> keys) {
  std::optional<std::string> given;
  for (std::string_view key : keys) {
    std::optional<std::string> value = FindConnectionStringValue(attributes, key);
    if (!value) continue;
    // Read before the move below, which leaves the value unspecified.
    const bool found = !value->empty();
    if (found || !given) given = std::move(value);
    if (found) break;
  }
  if (given && IsProtectedPassword(*given)) {
    PasswordText opened = UnprotectPassword(*given);
    // A sealed password that cannot be opened is returned still sealed.
    if (opened.ok) given = std::move(opened.text);
  }
  return given;
}

const char* FormatYesNo(bool flag) { return flag ? "YES" : "NO"; }

bool ValidDsnName(std::string_view name) { return !HoldsControlCharacter(name) && InstallerValidDsn(name); }

bool CheckDsnName(std::string_view name, DsnWriteError& error) {
  if (ValidDsnName(name)) return true;
  return Refuse(error, ODBC_ERROR_INVALID_NAME,
                "Invalid data source name: a name has 1 to " + std::to_string(SQL_MAX_DSN_LENGTH) +
                    " characters, none of them []{}(),;?*=!@\\ or a control character.");
}

bool CheckDsnValue(std::string_view key, std::string_view value, DsnWriteError& error) {
  if (HoldsControlCharacter(value))
    return Refuse(error, ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The value of " + std::string(key) +
                      " holds a control character (a line break, say) and cannot be stored.");
  // Key, "=" and value share one profile line, so SERVER takes 7 characters of it. The subtraction
  // is unsigned: a key must be shorter than InstallerProfileLineMax.
  const std::size_t room = InstallerProfileLineMax - key.size() - 1;
  if (value.size() > room)
    return Refuse(error, ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The value of " + std::string(key) + " is too long to be stored: at most " +
                      std::to_string(room) + " characters.");
  return true;
}

bool PrepareDsnAttributes(const tDRVDBC& dbc, std::string_view keptFrom, DsnEntries& entries,
                          DsnWriteError& error) {
  const TConfig& config = dbc.config;
  const KeyScope scope = CurrentKeyScope();
  // After a failure the list holds the entries made before the refused one, so it is of use only
  // when the result is true.
  entries.clear();
  auto Text = [&](std::string_view key, std::string_view value) {
    if (!CheckDsnValue(key, value, error)) return false;
    entries.emplace_back(key, value);
    return true;
  };
  auto Password = [&](std::string_view key, const std::string& password) {
    // The placeholder stands for a password left as it was: the text stored under keptFrom is
    // copied without being sealed again, or an empty one is entered when there is no such source.
    if (password == PasswordPlaceholder) {
      entries.emplace_back(key, keptFrom.empty() ? std::string() : ReadDsnString(keptFrom, key));
      return true;
    }
    PasswordText sealed = ProtectPassword(password, scope);
    if (!sealed.ok)
      return Refuse(error, ODBC_ERROR_REQUEST_FAILED,
                    "The password " + std::string(key) + " cannot be stored: " + sealed.error);
    entries.emplace_back(key, std::move(sealed.text));
    return true;
  };
  // Flag and Number cannot fail; they return true to fit into the && chain below.
  auto Flag = [&](std::string_view key, bool flag) {
    entries.emplace_back(key, FormatYesNo(flag));
    return true;
  };
  auto Number = [&](std::string_view key, std::int32_t value) {
    entries.emplace_back(key, std::to_string(value));
    return true;
  };

  // Evaluation runs left to right and stops at the first refusal, so the error names the first bad
  // setting, and the order here is also the order of writing.
  return Text("SERVER", dbc.serverurl) && Text("DBSERVER", dbc.dbserver) && Text("DATABASE", dbc.database) &&
         Text("DESCRIPTION", dbc.description) && Text("USER", dbc.loginuser) &&
         Password("PASSWORD", dbc.userpassword) && Text("PROXYHOST", dbc.proxyhost) &&
         Text("PROXYPORT", dbc.proxyport) && Text("PROXYUSER", dbc.proxyuser) &&
         Password("PROXYPASSWORD", dbc.proxypassword) && Flag("TRACESQL", config.tracesql) &&
         Flag("TRACEODBC", config.traceodbc) && Flag("UTF8", config.utf8) && Flag("UTF8REMOTE", config.utf8remote) &&
         Text("TRACEDIR", config.tracedir) && Flag("USESELCACHE", config.useselcache) &&
         Number("SELCACHESIZE", config.selcachesize) && Number("SELCACHEEXPIRE", config.selcacheexpire) &&
         Flag("USEINSGROUP", config.useinsgroup) && Number("INSGROUPSIZE", config.insgroupsize) &&
         Number("SELMAXROWS", config.selmaxrows) && Number("SERVERMEMMAX", config.servermemmax);
}

bool WriteDsnEntries(std::string_view section, const DsnEntries& entries, DsnWriteError& error) {
  // Stops at the first entry that cannot be written; those before it stay written.
  for (const auto& [key, value] : entries) {
    if (!InstallerWriteProfileString(section, key, value))
      return Refuse(error, ODBC_ERROR_REQUEST_FAILED,
                    "The setting " + key + " of data source \"" + std::string(section) + "\" cannot be written.");
  }
  return true;
}

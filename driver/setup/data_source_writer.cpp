#include "setup/data_source_writer.h"

#include <cstring>
#include <string>

#include "api/data_source_settings.h"
#include "api/handles.h"
#include "platform/installer.h"
#include "platform/password_protection.h"

namespace {

// Passwords of system data sources are sealed with the system key.
KeyScope CurrentKeyScope() {
  InstallerMode mode = InstallerMode::Both;
  return InstallerGetConfigMode(mode) && mode == InstallerMode::System ? KeyScope::System : KeyScope::User;
}

}  // namespace

std::string JoinAttributes(const char* attributes) {
  std::string joined;
  if (attributes == nullptr) return joined;
  for (const char* entry = attributes; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string_view text(entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      joined.append(text);
    } else {
      joined.append(text.substr(0, equals + 1));
      joined.append(QuoteConnectionStringValue(text.substr(equals + 1)));
    }
    joined.push_back(';');
  }
  return joined;
}

const char* FormatYesNo(bool flag) { return flag ? "YES" : "NO"; }

bool WriteDsnAttributes(const tDRVDBC& dbc, std::string* error, std::string_view keptFrom) {
  const std::string& section = dbc.dsn;
  const std::string storedSection(keptFrom.empty() ? std::string_view(section) : keptFrom);
  const TConfig& config = dbc.config;
  const KeyScope scope = CurrentKeyScope();
  auto Write = [&](std::string_view key, std::string_view value) {
    return InstallerWriteProfileString(section, key, value);
  };
  auto WritePassword = [&](std::string_view key, const std::string& password) {
    if (password == PasswordPlaceholder) {
      // Unchanged: keep what is stored, as stored (it may be sealed with a key not at hand
      // here); a section without one gets an empty value.
      return Write(key, ReadDsnString(storedSection, key));
    }
    PasswordText sealed = ProtectPassword(password, scope);
    if (!sealed.ok) {
      if (error) *error = "The password " + std::string(key) + " cannot be stored: " + sealed.error;
      return false;
    }
    return Write(key, sealed.text);
  };
  auto Number = [](std::int32_t value) { return std::to_string(value); };

  return Write("SERVER", dbc.serverurl) && Write("DBSERVER", dbc.dbserver) &&
         Write("DATABASE", dbc.database) && Write("DESCRIPTION", dbc.description) &&
         Write("USER", dbc.loginuser) && WritePassword("PASSWORD", dbc.userpassword) &&
         Write("PROXYHOST", dbc.proxyhost) && Write("PROXYPORT", dbc.proxyport) &&
         Write("PROXYUSER", dbc.proxyuser) && WritePassword("PROXYPASSWORD", dbc.proxypassword) &&
         Write("TRACESQL", FormatYesNo(config.tracesql)) && Write("TRACEODBC", FormatYesNo(config.traceodbc)) &&
         Write("UTF8", FormatYesNo(config.utf8)) && Write("UTF8REMOTE", FormatYesNo(config.utf8remote)) &&
         Write("TRACEDIR", config.tracedir) && Write("USESELCACHE", FormatYesNo(config.useselcache)) &&
         Write("SELCACHESIZE", Number(config.selcachesize)) &&
         Write("SELCACHEEXPIRE", Number(config.selcacheexpire)) &&
         Write("USEINSGROUP", FormatYesNo(config.useinsgroup)) &&
         Write("INSGROUPSIZE", Number(config.insgroupsize)) && Write("SELMAXROWS", Number(config.selmaxrows)) &&
         Write("SERVERMEMMAX", Number(config.servermemmax));
}

/*
 * Turns connection-string text and odbc.ini sections into the settings of a connection record, and
 * the record back into text. NextConnectionStringEntry is the one scanner of the text: lookup,
 * masking and loading go through it, so they agree on where a key or value starts and ends, and
 * QuoteConnectionStringValue writes values in the form it reads. LoadDataSource sets the data
 * source name first, reads that section, lays the text over it with ApplyConnectionString and
 * settles the passwords last. Integer settings use 0 as "not set yet", which lets a later step put
 * in the default.
 */
#include "core/data_source_settings.h"

#include <limits>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "core/url_display.h"
#include "platform/installer.h"
#include "platform/password_protection.h"
#include "platform/secret_text.h"

namespace {

// Control characters count as blanks along with the space. The cast matters where char is signed:
// without it a byte of 128 or more, as in UTF-8 text, would be negative and be trimmed away.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Trims in place, in the same buffer.
void TrimInPlace(std::string& text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  text.erase(0, first);
}

// Returns -1 for a character that is no hexadecimal digit, which ends the parse in
// ParseSettingInteger.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Integer defaults of the connection string.
constexpr std::int32_t DefaultSelCacheSize = 1000;
constexpr std::int32_t DefaultSelCacheExpire = 5;
constexpr std::int32_t DefaultInsGroupSize = 1000;
constexpr std::int32_t DefaultSelMaxRows = 100000;
constexpr std::int32_t DefaultServerMemMax = 10000;
// 1 GiB: the catalog of 10,000 tables of 20 columns is about 70 MB.
constexpr std::int32_t DefaultConnectMaxMem = 1048576;
// What loading gives SELMAXROWS and SERVERMEMMAX when the profile has no number.
constexpr std::int32_t ProfileLimitDefault = 1000;

// A missing key and an unreadable number give the same fallback. Callers that pass 0 leave the
// choice of default to ApplyConnectionString.
std::int32_t ReadDsnInteger(std::string_view dsn, std::string_view key, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseSettingInteger(ReadDsnString(dsn, key), value) ? value : fallback;
}

}  // namespace

bool IsYes(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  for (std::string_view yes : {"1", "YES", "TRUE", "ON"})
    if (EqualsIgnoreCase(text, yes)) return true;
  return false;
}

// Leaves value untouched on failure, so a caller can keep its own default there. Only leading
// spaces are skipped; anything after the last digit, even a space, makes the text no number.
bool ParseSettingInteger(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before the base prefix, so "-$10" gives -16.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing is left after the sign or prefix: an empty text, "-" or "$" ends here instead of
  // reading as 0.
  if (i == text.size()) return false;
  // Magnitude up to 2^31, the largest a negative value may have.
  constexpr std::uint64_t limit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the magnitude at 2^31 or less before the next
    // multiplication, so the 64-bit arithmetic cannot overflow however long the text is.
    if (magnitude > limit) return false;
  }
  // "-2147483648" passes and "2147483648" fails, because 2^31 fits only as a negative number.
  if (!negative && magnitude == limit) return false;
  // Negated in 64 bits, since 2^31 has no positive 32-bit form to negate.
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return true;
}

// Scans one entry from pos. The raw offsets in entry refer to text itself, so a caller can replace
// a value in place, while key and value hold the decoded form. In "A={x;y};B=2" the first call
// gives key "A", value "x;y", valueAt 2 and end 7, and moves pos to 8.
bool NextConnectionStringEntry(std::string_view text, std::size_t& pos, ConnectionStringEntry& entry) {
  const std::size_t n = text.size();
  std::size_t i = pos;
  if (i >= n) return false;
  // Built in the entry's own buffers, which serve every entry of a scan: a value may be a
  // password, and the entry wipes it when it goes.
  std::string& name = entry.key;
  std::string& value = entry.value;
  name.clear();
  value.clear();
  entry.begin = i;
  // Key part: ";" is skipped, "=" ends it.
  while (i < n && text[i] != '=') {
    // A stray ";" before the "=" does not end the entry: ";;UID=a" still has the key "UID". Text
    // with no "=" at all becomes one key with an empty value.
    if (text[i] != ';') name.push_back(text[i]);
    ++i;
  }
  if (i < n) ++i;
  entry.valueAt = i;
  // The decoded value is never longer than the remaining text, so this one reservation keeps
  // push_back from moving a password to a new buffer and leaving the old one behind.
  value.reserve(n - i);
  // Value part: ";" ends it; "{" starts a braced run up to "}" ("}}" is one "}").
  while (i < n && text[i] != ';') {
    if (text[i] != '{') {
      value.push_back(text[i++]);
      continue;
    }
    // A brace may open in the middle of a value, and several runs may follow each other; their
    // contents are joined to the plain characters around them. A run that is not closed takes the
    // rest of the text, ";" included.
    ++i;
    while (i < n) {
      if (text[i] == '}') {
        if (i + 1 < n && text[i + 1] == '}') {
          value.push_back('}');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      value.push_back(text[i++]);
    }
  }
  entry.end = i;
  TrimInPlace(name);
  // An unbraced ";" ends the value before it gets here, so a final one can only come from a braced
  // run: "{a;}" reads as "a".
  if (!value.empty() && value.back() == ';') value.pop_back();
  TrimInPlace(value);
  // i is at the ";" that ended the entry, or at the end; go on only when at least two
  // characters follow.
  pos = (i >= n || n - (i + 1) < 2) ? n : i + 1;
  return true;
}

// The first entry with the key decides, even when its value is empty: "UID=;UID=x" gives an empty
// string, not "x".
std::optional<std::string> FindConnectionStringValue(std::string_view text, std::string_view key) {
  ConnectionStringEntry entry;
  for (std::size_t pos = 0; NextConnectionStringEntry(text, pos, entry);)
    if (EqualsIgnoreCase(entry.key, key)) return entry.value;  // any letter case, as the Driver Manager matches
  return std::nullopt;
}

bool HasConnectionStringValue(std::string_view text, std::string_view key) {
  ConnectionStringEntry entry;
  for (std::size_t pos = 0; NextConnectionStringEntry(text, pos, entry);)
    if (EqualsIgnoreCase(entry.key, key)) return !entry.value.empty();
  return false;
}

std::string GetConnectionStringValue(std::string_view text, std::string_view key) {
  return FindConnectionStringValue(text, key).value_or(std::string());
}

// Copies the text piecewise: copied marks how much of the input is already accounted for. For
// "UID=a;PWD=b;X=1" with PWD emptied, the value spans 10 to 11, so the output is "UID=a;PWD="
// followed by ";X=1". The ending ";" lies outside the replaced span and survives.
std::string RewriteConnectionStringValues(
    std::string_view text,
    const std::function<std::optional<std::string>(const ConnectionStringEntry&, const std::string&)>& rewrite) {
  std::string out;
  ConnectionStringEntry entry;
  std::size_t pos = 0, copied = 0;
  while (NextConnectionStringEntry(text, pos, entry)) {
    std::optional<std::string> value = rewrite(entry, UpperAscii(entry.key));
    if (!value) continue;
    out.append(text.substr(copied, entry.valueAt - copied));
    out.append(*value);
    copied = entry.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string MaskConnectionString(std::string_view text) {
  return RewriteConnectionStringValues(
      text, [](const ConnectionStringEntry& entry, const std::string& key) -> std::optional<std::string> {
        // A password goes; a URL is shown without user information.
        if (key == "PWD" || key == "PASSWORD" || key == "PROXYPASSWORD") return std::string();
        // The URL was decoded by the scanner, so it is quoted again to remain one value in the
        // rewritten text.
        if (key == "SERVER" || key == "PROXYHOST") return QuoteConnectionStringValue(UrlForDisplay(entry.value));
        return std::nullopt;
      });
}

void ApplyConnectionString(tDRVDBC& dbc, std::string_view text, bool takeDsn) {
  TConfig& config = dbc.config;
  auto ApplyStringKey = [&](std::string& setting, std::string_view key) {
    std::string value = GetConnectionStringValue(text, key);
    if (value.empty()) return false;
    WipeText(setting);  // it may have held a password
    setting = std::move(value);
    return true;
  };
  // A number given in the text is taken as it is, 0 included. The fallback applies only when the
  // text has no usable number and the setting is still 0, so a value loaded from the profile is
  // kept.
  auto ApplyIntegerKey = [&](std::int32_t& setting, std::string_view key, std::int32_t fallback) {
    std::string value = GetConnectionStringValue(text, key);
    std::int32_t number = 0;
    if (ParseSettingInteger(value, number)) {
      setting = number;
    } else if (setting == 0) {
      setting = fallback;
    }
    return !value.empty();
  };
  auto ApplyFlagKey = [&](bool& setting, std::string_view key) {
    std::string value = GetConnectionStringValue(text, key);
    if (value.empty()) return false;
    setting = IsYes(value);
    return true;
  };

  if (takeDsn) ApplyStringKey(dbc.dsn, "DSN");
  // The order of these calls settles conflicts, as a later key overwrites an earlier one: USER
  // wins over UID, DATABASE over DB, PASSWORD over PWD. PWD is read only together with a non-empty
  // UID, and a new UID without PWD empties the password, so that one user's password is not sent
  // for another.
  if (ApplyStringKey(dbc.loginuser, "UID")) dbc.userpassword = GetConnectionStringValue(text, "PWD");
  ApplyStringKey(dbc.database, "DB");
  ApplyStringKey(dbc.serverurl, "SERVER");
  ApplyStringKey(dbc.dbserver, "DBSERVER");
  ApplyStringKey(dbc.loginuser, "USER");
  ApplyStringKey(dbc.userpassword, "PASSWORD");
  ApplyStringKey(dbc.database, "DATABASE");
  ApplyStringKey(dbc.description, "DESCRIPTION");
  ApplyFlagKey(dbc.changedsn, "CHANGEDSN");
  ApplyStringKey(dbc.proxyhost, "PROXYHOST");
  ApplyStringKey(dbc.proxyport, "PROXYPORT");
  ApplyStringKey(dbc.proxyuser, "PROXYUSER");
  ApplyStringKey(dbc.proxypassword, "PROXYPASSWORD");
  ApplyFlagKey(config.tracesql, "TRACESQL");
  ApplyFlagKey(config.traceodbc, "TRACEODBC");
  ApplyFlagKey(config.utf8, "UTF8");
  ApplyFlagKey(config.utf8remote, "UTF8REMOTE");
  ApplyStringKey(config.tracedir, "TRACEDIR");
  ApplyIntegerKey(config.selcachesize, "SELCACHESIZE", DefaultSelCacheSize);
  ApplyIntegerKey(config.selcacheexpire, "SELCACHEEXPIRE", DefaultSelCacheExpire);
  ApplyIntegerKey(config.insgroupsize, "INSGROUPSIZE", DefaultInsGroupSize);
  ApplyFlagKey(config.useselcache, "USESELCACHE");
  ApplyFlagKey(config.useinsgroup, "USEINSGROUP");
  ApplyIntegerKey(config.selmaxrows, "SELMAXROWS", DefaultSelMaxRows);
  ApplyIntegerKey(config.servermemmax, "SERVERMEMMAX", DefaultServerMemMax);
  ApplyIntegerKey(config.connectmaxmem, "CONNECTMAXMEM", DefaultConnectMaxMem);
}

std::string ReadDsnString(std::string_view dsn, std::string_view key) {
  return InstallerGetProfileString(dsn, key);
}

bool ReadDsnFlag(std::string_view dsn, std::string_view key) {
  return IsYes(ReadDsnString(dsn, key));
}

bool LoadDataSource(tDRVDBC& dbc, std::string_view text) {
  TConfig& config = dbc.config;
  dbc.dsn = GetConnectionStringValue(text, "DSN");
  // Drops the reason left by an earlier load of the same record.
  dbc.passworderror.clear();
  std::string userPasswordError, proxyPasswordError;
  bool exists = false;

  // Without a DSN the profile is not read, and the record's present settings stay as the base for
  // the text.
  if (!dbc.dsn.empty()) {
    const std::string& dsn = dbc.dsn;
    auto ReadPassword = [&](std::string& setting, std::string_view key, std::string& error) {
      PasswordText password = UnprotectPassword(ReadDsnString(dsn, key));
      setting = password.ok ? std::move(password.text) : std::string();
      if (!password.ok)
        error = "stored password cannot be decrypted: " + std::string(key) + " of data source \"" +
                dsn + "\": " + password.error;
    };
    dbc.serverurl = ReadDsnString(dsn, "SERVER");
    dbc.dbserver = ReadDsnString(dsn, "DBSERVER");
    dbc.loginuser = ReadDsnString(dsn, "USER");
    ReadPassword(dbc.userpassword, "PASSWORD", userPasswordError);
    dbc.database = ReadDsnString(dsn, "DATABASE");
    dbc.description = ReadDsnString(dsn, "DESCRIPTION");
    dbc.proxyhost = ReadDsnString(dsn, "PROXYHOST");
    dbc.proxyport = ReadDsnString(dsn, "PROXYPORT");
    dbc.proxyuser = ReadDsnString(dsn, "PROXYUSER");
    ReadPassword(dbc.proxypassword, "PROXYPASSWORD", proxyPasswordError);
    config.tracesql = ReadDsnFlag(dsn, "TRACESQL");
    config.traceodbc = ReadDsnFlag(dsn, "TRACEODBC");
    config.tracedir = ReadDsnString(dsn, "TRACEDIR");
    // A missing number gives 1000 here, which is not 0, so the larger defaults of
    // ApplyConnectionString do not replace it.
    config.selmaxrows = ReadDsnInteger(dsn, "SELMAXROWS", ProfileLimitDefault);
    config.servermemmax = ReadDsnInteger(dsn, "SERVERMEMMAX", ProfileLimitDefault);
    config.connectmaxmem = ReadDsnInteger(dsn, "CONNECTMAXMEM", DefaultConnectMaxMem);
    // The setup writes these too; a missing number leaves 0 for the defaults below.
    config.utf8 = ReadDsnFlag(dsn, "UTF8");
    config.utf8remote = ReadDsnFlag(dsn, "UTF8REMOTE");
    config.useselcache = ReadDsnFlag(dsn, "USESELCACHE");
    // A stored 0 is treated like a missing number: unless the text has its own,
    // ApplyConnectionString turns it into 1000.
    config.selcachesize = ReadDsnInteger(dsn, "SELCACHESIZE", 0);
    config.selcacheexpire = ReadDsnInteger(dsn, "SELCACHEEXPIRE", 0);
    config.useinsgroup = ReadDsnFlag(dsn, "USEINSGROUP");
    config.insgroupsize = ReadDsnInteger(dsn, "INSGROUPSIZE", 0);
    exists = !ReadDsnString(dsn, "Driver").empty();
  }

  // takeDsn is false because the name was already taken from the text above.
  ApplyConnectionString(dbc, text, false);
  // Has to follow the text, since a catalog set on the connection outranks both the profile's
  // database and the text's.
  if (dbc.catalogset) dbc.database = dbc.catalogattribute;

  // A password given in the text replaces the stored one, and with it its failure.
  if (HasConnectionStringValue(text, "PASSWORD") || HasConnectionStringValue(text, "UID")) userPasswordError.clear();
  if (HasConnectionStringValue(text, "PROXYPASSWORD")) proxyPasswordError.clear();
  // A file DSN that SQLDriverConnect saved holds its passwords sealed.
  auto Unseal = [](std::string& setting, std::string_view key, std::string& error) {
    if (!IsProtectedPassword(setting)) return;
    PasswordText password = UnprotectPassword(setting);
    setting = password.ok ? std::move(password.text) : std::string();
    if (!password.ok) error = "sealed password cannot be decrypted: " + std::string(key) + ": " + password.error;
  };
  // Runs after the stored passwords' errors were cleared, so a sealed password from the text that
  // fails to open still reports its own reason. A password that is not sealed passes through
  // unchanged.
  Unseal(dbc.userpassword, "PASSWORD", userPasswordError);
  Unseal(dbc.proxypassword, "PROXYPASSWORD", proxyPasswordError);
  // Only one reason is kept, the user password's before the proxy's; it is empty when neither
  // failed.
  dbc.passworderror = !userPasswordError.empty() ? userPasswordError : proxyPasswordError;
  return exists;
}

// The inverse of the scanner's value part. "a}b;" becomes "{a}}b;;}": the scanner reads the
// doubled brace as one and drops one of the two semicolons, which gives "a}b;" again.
std::string QuoteConnectionStringValue(std::string_view value) {
  bool braces = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  for (char c : value)
    if (c == ';' || c == '{' || c == '}') braces = true;
  if (!braces) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  // The reader drops one final ";" of a value; give it one to drop.
  if (value.back() == ';') out.push_back(';');
  out.push_back('}');
  return out;
}

SecretText BuildOutConnectionString(const tDRVDBC& dbc) {
  const TConfig& config = dbc.config;
  // Pieces go straight into room made for all of them: the text holds the passwords, and no
  // buffer of it is given up unwiped on the way.
  SecretText out;
  // The user, password and database are counted twice because each is written under two keys. The
  // outer factor of 2 covers values made up of "}", which quoting doubles, and the 512 is for
  // keys, separators and numbers.
  out.reserve(2 * (dbc.dsn.size() + 2 * dbc.loginuser.size() + 2 * dbc.userpassword.size() + 2 * dbc.database.size() +
                   dbc.serverurl.size() + dbc.dbserver.size() + dbc.description.size() + dbc.proxyhost.size() +
                   dbc.proxyport.size() + dbc.proxyuser.size() + dbc.proxypassword.size() + config.tracedir.size()) +
              512);
  auto FormatStringKey = [&out](std::string_view value, std::string_view key, std::string_view fallback) {
    if (value == fallback) return;
    // Held as SecretText because the quoted piece may be a password.
    const SecretText quoted = QuoteConnectionStringValue(value);
    out.append(key).append("=").append(quoted).append(";");
  };
  auto FormatIntegerKey = [&out](std::int32_t value, std::string_view key, std::int32_t fallback) {
    if (value == fallback) return;
    out.append(key).append("=").append(std::to_string(value)).append(";");
  };
  auto FormatFlagKey = [&out](bool flag, std::string_view key, bool fallback) {
    // Only set flags are written; a flag that is off is shown by its absence.
    if (flag == fallback || !flag) return;
    out.append(key).append("=YES;");
  };

  FormatStringKey(dbc.dsn, "DSN", "");
  FormatStringKey(dbc.loginuser, "UID", "");
  FormatStringKey(dbc.userpassword, "PWD", "");
  FormatStringKey(dbc.database, "DB", "");
  FormatStringKey(dbc.serverurl, "SERVER", "");
  FormatStringKey(dbc.dbserver, "DBSERVER", "");
  FormatStringKey(dbc.loginuser, "USER", "");
  FormatStringKey(dbc.userpassword, "PASSWORD", PasswordPlaceholder);
  FormatStringKey(dbc.database, "DATABASE", "");
  FormatStringKey(dbc.description, "DESCRIPTION", "");
  FormatStringKey(dbc.proxyhost, "PROXYHOST", "");
  FormatStringKey(dbc.proxyport, "PROXYPORT", "");
  FormatStringKey(dbc.proxyuser, "PROXYUSER", "");
  // Compared with the placeholder instead of "", so an empty password is written as
  // "PROXYPASSWORD=", which ApplyConnectionString takes as no value given.
  FormatStringKey(dbc.proxypassword, "PROXYPASSWORD", PasswordPlaceholder);
  FormatFlagKey(config.tracesql, "TRACESQL", false);
  FormatFlagKey(config.traceodbc, "TRACEODBC", false);
  FormatFlagKey(config.utf8, "UTF8", false);
  FormatFlagKey(config.utf8remote, "UTF8REMOTE", false);
  FormatStringKey(config.tracedir, "TRACEDIR", "");
  // A number equal to its default is left out, while an explicit 0 is written, since it differs
  // from the default.
  FormatIntegerKey(config.selcachesize, "SELCACHESIZE", DefaultSelCacheSize);
  FormatIntegerKey(config.selcacheexpire, "SELCACHEEXPIRE", DefaultSelCacheExpire);
  FormatIntegerKey(config.insgroupsize, "INSGROUPSIZE", DefaultInsGroupSize);
  FormatFlagKey(config.useselcache, "USESELCACHE", false);
  FormatFlagKey(config.useinsgroup, "USEINSGROUP", false);
  FormatIntegerKey(config.selmaxrows, "SELMAXROWS", DefaultSelMaxRows);
  FormatIntegerKey(config.servermemmax, "SERVERMEMMAX", DefaultServerMemMax);
  FormatIntegerKey(config.connectmaxmem, "CONNECTMAXMEM", DefaultConnectMaxMem);
  return out;
}

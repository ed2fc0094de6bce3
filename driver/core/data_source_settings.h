// Data-source settings: connection-string text, data sources in odbc.ini, and the output
// connection string.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_text.h"

struct tDRVDBC;

// Placeholder the setup dialog shows for a password; means "unchanged", never a password.
inline constexpr std::string_view PasswordPlaceholder = "tulipbox";

// Value of one key in connection-string text, trimmed; "" when the key is absent. Keys are
// compared exactly; the first entry with the key wins. "}}" inside braces reads as "}".
// The value of a key (matched in any letter case) in connection-string text; empty when absent.
std::string GetConnectionStringValue(std::string_view text, std::string_view key);

// The same, nullopt when no entry has the key (a key given with an empty value gives "").
std::optional<std::string> FindConnectionStringValue(std::string_view text, std::string_view key);

// True when the key has a non-empty value, which is read without a copy of it kept.
bool HasConnectionStringValue(std::string_view text, std::string_view key);

// One entry of connection-string text as every reader of it sees it.
struct ConnectionStringEntry {
  std::string key;          // trimmed
  SecretText value;         // braced runs resolved, a final ";" dropped, trimmed; wiped when it goes
  std::size_t begin = 0;    // the entry's raw text is [begin, end)
  std::size_t valueAt = 0;  // first raw character of the value (after "=")
  std::size_t end = 0;      // the ";" that ends the entry, or the text's end
};

// Reads the entry at pos and moves pos to the next one; false when no entry is left.
bool NextConnectionStringEntry(std::string_view text, std::size_t& pos, ConnectionStringEntry& entry);

// The text with the values of some entries replaced, everything else kept as written. rewrite
// gets each entry with its upper-cased key and returns the new raw value text, or nullopt to
// keep the entry as it stands.
std::string RewriteConnectionStringValues(
    std::string_view text,
    const std::function<std::optional<std::string>(const ConnectionStringEntry&, const std::string&)>& rewrite);

// Connection-string text for trace lines: the values of PWD, PASSWORD and PROXYPASSWORD (keys in
// any letter case) are left out, and SERVER and PROXYHOST lose a user and password written into
// their URLs.
std::string MaskConnectionString(std::string_view text);

// Applies every known key found in the text to the record, in the fixed order; DSN only
// when takeDsn. An empty or missing value never clears a text or a flag; an integer that is
// not a number takes its default while the setting is still 0.
void ApplyConnectionString(tDRVDBC& dbc, std::string_view text, bool takeDsn);

// Sets dsn from the text's DSN, loads that data source from odbc.ini when the name is not
// empty, then applies the text over it. True when the section holds a Driver value. A stored
// password that cannot be decrypted stays empty and leaves its reason in passworderror.
bool LoadDataSource(tDRVDBC& dbc, std::string_view text);

// Output connection string of the record's current settings; reads back to the same settings.
// It holds the passwords, and is wiped when it goes.
SecretText BuildOutConnectionString(const tDRVDBC& dbc);

// One value of a data source's section of odbc.ini ("" when missing), and the same read as
// a flag (true for YES in any letter case).
std::string ReadDsnString(std::string_view dsn, std::string_view key);
bool ReadDsnFlag(std::string_view dsn, std::string_view key);

// A value as connection-string text: in braces, "}" doubled, when it would not read back
// as itself unbraced.
std::string QuoteConnectionStringValue(std::string_view value);

// Signed 32-bit integer: leading blanks, a sign, decimal digits or hexadecimal digits after
// "$", "x" or "0x". False when the text is not such a number or is out of range.
bool ParseSettingInteger(std::string_view text, std::int32_t& value);

// True for what users write for true: "1", "YES", "TRUE" or "ON" in any letter case, blanks around it
// ignored.
bool IsYes(std::string_view text);

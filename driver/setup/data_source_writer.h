// Writing a data source's settings into its section of odbc.ini.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/secret_text.h"

struct tDRVDBC;

// The installer's attribute list (NUL-terminated "key=value" strings ended by an empty one)
// as connection-string text: each attribute followed by ";", a value that the grammar would
// change written in braces. "" for a null or empty list.
SecretText JoinAttributes(const char* attributes);

// The same for the attributes whose key names a setting (in any letter case): the others are
// ignored by the settings anyway, and a file DSN may carry many of them.
SecretText JoinSettingAttributes(const char* attributes);

// The password the attributes give under any of keys: the first key with a value wins, a key
// given with an empty value gives an empty password, nullopt when none of the keys is there. A
// sealed value (a file DSN the Driver Manager saved) comes back opened when its key is at hand.
std::optional<std::string> GivenPassword(std::string_view attributes, std::span<const std::string_view> keys);

// "YES" or "NO".
const char* FormatYesNo(bool flag);

// Why a data source was not written: an installer error code and its text.
struct DsnWriteError {
  std::uint32_t code = 0;
  std::string text;
};

// A name the installer can keep as a section: SQLValidDSN's rules, and no control character.
bool ValidDsnName(std::string_view name);
bool CheckDsnName(std::string_view name, DsnWriteError& error);

// A text value that reads back as written: no control character (a line break would start
// new lines of the profile) and short enough for the installer's profile line.
bool CheckDsnValue(std::string_view key, std::string_view value, DsnWriteError& error);

using DsnEntries = std::vector<std::pair<std::string, std::string>>;

// Every setting of the record as the key=value pairs written, in writing order, after checking
// each text value. Passwords go in their protected form; a password equal to the placeholder
// keeps the one stored in section keptFrom as it is stored (it may be sealed with a key not at
// hand here), or gives an empty value when keptFrom is empty or holds none.
bool PrepareDsnAttributes(const tDRVDBC& dbc, std::string_view keptFrom, DsnEntries& entries,
                          DsnWriteError& error);

// Writes the pairs into section, stopping at the first write that fails.
bool WriteDsnEntries(std::string_view section, const DsnEntries& entries, DsnWriteError& error);

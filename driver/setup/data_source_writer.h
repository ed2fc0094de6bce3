// Writing a data source's settings into its section of odbc.ini.
#pragma once

#include <string>
#include <string_view>

struct tDRVDBC;

// The installer's attribute list (NUL-terminated "key=value" strings ended by an empty one)
// as connection-string text: each attribute followed by ";", a value that the grammar would
// change written in braces. "" for a null or empty list.
std::string JoinAttributes(const char* attributes);

// "YES" or "NO".
const char* FormatYesNo(bool flag);

// Writes every setting of the record into the section named by its dsn, stopping at the first
// write that fails; true when all were written. Passwords go in their protected form; a
// password equal to the placeholder keeps the stored one as it is stored, read from the section
// keptFrom (the record's own section when empty). When a password cannot be protected, nothing
// more is written and error says why.
bool WriteDsnAttributes(const tDRVDBC& dbc, std::string* error = nullptr, std::string_view keptFrom = {});

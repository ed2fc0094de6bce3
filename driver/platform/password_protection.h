// Protected form of the passwords stored in odbc.ini. A protected value is
// "zvp1:" + scope letter + ":" + base64 (URL alphabet, no padding) of nonce and
// crypto_secretbox box, sealed with the key file of its scope. Anyone who can read the key
// file can read the password: this keeps passwords out of odbc.ini copies, backups and
// casual views, not away from the accounts that use the data source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/secret_text.h"

// Whose key seals a value: user data sources or system data sources.
enum class KeyScope { User, System };

// Environment variable that moves both key files into one directory (user.key, system.key).
inline constexpr const char* PasswordKeyDirVariable = "ZELVARIN_KEY_DIR";

// Longest protected text stored: the installer keeps profile lines of at most 999
// characters, key and "=" included.
inline constexpr std::size_t MaxProtectedLength = 980;

struct PasswordText {
  bool ok = false;
  SecretText text;    // the protected form or the password; wiped when it goes
  std::string error;  // why not, when !ok; never holds the password
};

// Mode bits and owner of a file or directory.
struct FileOwnership {
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
};

// Why a key file (and the directory that holds it) must not be used by the account user; ""
// when it may. As ssh treats private keys: a key for user data sources is refused when any other
// account may read or write it, a key for system data sources (readable by every account by
// design) when any other account may write it; either must belong to the account or to root, and
// so must its directory, which no other account may write (unless it is sticky), or the key in it
// could be replaced.
std::string KeyFilePermissionProblem(const std::string& path, KeyScope scope, FileOwnership file,
                                     FileOwnership directory, std::uint32_t user);

// Path of the key file of a scope.
std::string PasswordKeyPath(KeyScope scope);

// True when the stored value carries the protected prefix.
bool IsProtectedPassword(std::string_view stored);

// Seals a password with the scope's key, creating the key on first use (user: 0600 in a
// 0700 directory; system: 0644). An empty password stays empty.
PasswordText ProtectPassword(std::string_view password, KeyScope scope);

// Password from its stored form. A value without the prefix is clear text and comes back
// unchanged; a protected value that cannot be opened gives !ok with the reason.
PasswordText UnprotectPassword(std::string_view stored);

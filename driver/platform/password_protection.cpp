/*
 * Seals passwords with libsodium's secretbox under one key file per scope, and opens them again.
 * Sealing gets its key through ObtainKey, which creates a missing one; opening picks the file by
 * the scope tag in the stored value and only reads it. Both paths go through ReadKey, which
 * refuses a key file whose owner or mode fails KeyFilePermissionProblem. The key path is worked
 * out from the environment on each call, so a value opens only where the same key file is found as
 * when it was sealed.
 */
#include "platform/password_protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view Prefix = "zvp1:";
// Both tags must keep the same length: UnprotectPassword strips UserTag.size() characters for
// either one.
constexpr std::string_view UserTag = "u:";
constexpr std::string_view SystemTag = "s:";
constexpr std::size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t NonceSize = crypto_secretbox_NONCEBYTES;
// Encoding and decoding share this variant; changing it would leave values already stored
// undecodable.
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// Key bytes that are wiped when they go out of scope.
struct SecretKey {
  unsigned char bytes[KeySize] = {};
  // The compiler may drop a plain memset of an object about to die; sodium_memzero is made to
  // survive that.
  ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

std::string ErrnoText(int code) { return std::strerror(code); }

const char* KeyDirOverride() {
  // secure_getenv gives null in a process running with raised privileges such as setuid, so the
  // override has no effect there. An empty value counts as unset.
  const char* dir = secure_getenv(PasswordKeyDirVariable);
  return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}

// A relative HOME is passed over in favour of the account database entry of the effective user. An
// empty result means that neither gave a directory.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // The strings of entry point into this buffer, so it must live until pw_dir has been copied into
  // the result.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // "/etc/zelvarin/password.key" gives "/etc/zelvarin", and "/user.key" gives "/".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p; components created here get the given mode, whatever the umask (sudo keeps the
// caller's, and a umask of 077 on /etc/zelvarin would lock every other account out).
bool MakeDirectories(const std::string& dir, mode_t mode, std::string& error) {
  struct stat info{};
  // A directory that already exists keeps its mode; only those made below are given one.
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    error = dir + " is not a directory";
    return false;
  }
  // Parents come first, as mkdir makes a single level. The recursion ends at the first ancestor
  // that exists.
  if (dir != "/" && !MakeDirectories(ParentOf(dir), mode, error)) return false;
  if (::mkdir(dir.c_str(), mode) != 0) {
    // Another process can create the directory between the stat and the mkdir; its mode is then
    // left to that process.
    if (errno == EEXIST) return true;
    error = "cannot create " + dir + ": " + ErrnoText(errno);
    return false;
  }
  if (::chmod(dir.c_str(), mode) != 0) {
    error = "cannot set the mode of " + dir + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

// Missing is kept apart from Failed because ObtainKey creates a key only when there is no file. A
// file that is refused or unreadable has to end in an error instead.
enum class KeyRead { Ok, Missing, Failed };

KeyRead ReadKey(const std::string& path, KeyScope scope, SecretKey& key, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Building the message may change errno, so it is saved for the ENOENT test.
    int code = errno;
    error = "the key file " + path + " cannot be opened: " + ErrnoText(code);
    return code == ENOENT ? KeyRead::Missing : KeyRead::Failed;
  }
  // fstat looks at the open descriptor, so the type, size, mode and owner checked are those of the
  // file whose bytes are read, even if the path is replaced meanwhile.
  struct stat info{};
  KeyRead result = KeyRead::Failed;
  if (::fstat(fd, &info) != 0) {
    error = "the key file " + path + " cannot be read: " + ErrnoText(errno);
  } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(KeySize)) {
    error = "the key file " + path + " is not a key";
  } else if (struct stat dir{}; ::stat(ParentOf(path).c_str(), &dir) != 0) {
    error = "the directory of the key file " + path + " cannot be read: " + ErrnoText(errno);
  } else if (std::string problem = KeyFilePermissionProblem(path, scope, {info.st_mode, info.st_uid},
                                                            {dir.st_mode, dir.st_uid}, ::geteuid());
             !problem.empty()) {
    error = std::move(problem);
  } else {
    // A read may return fewer bytes than asked or be interrupted. End of file before KeySize bytes
    // leaves got short, and the key is refused.
    std::size_t got = 0;
    while (got < KeySize) {
      ssize_t n = ::read(fd, key.bytes + got, KeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == KeySize) {
      result = KeyRead::Ok;
    } else {
      error = "the key file " + path + " cannot be read";
    }
  }
  ::close(fd);
  return result;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, since retrying it could loop forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the scope's key, creating it when it does not exist yet. The new key is written to
// a private temporary file and linked into place, so a concurrent creator's key wins whole.
bool ObtainKey(KeyScope scope, SecretKey& key, std::string& error) {
  const std::string path = PasswordKeyPath(scope);
  if (path.empty()) {
    error = "no home directory for the key file";
    return false;
  }
  KeyRead state = ReadKey(path, scope, key, error);
  if (state != KeyRead::Missing) return state == KeyRead::Ok;

  error.clear();
  const bool system = scope == KeyScope::System;
  const std::string dir = ParentOf(path);
  // The system directory must be open to other accounts for them to reach the key; the user's
  // directory and an override directory stay private.
  if (!MakeDirectories(dir, system && KeyDirOverride() == nullptr ? 0755 : 0700, error))
    return false;

  // The temporary file sits in the key's own directory because link cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create the key file " + path + ": " + ErrnoText(errno);
    return false;
  }
  crypto_secretbox_keygen(key.bytes);
  // fchmod sets the exact mode whatever the umask, and fsync gets the bytes to disk before the key
  // appears under its final name. The chain stops at the first failure, so errno belongs to that
  // step.
  bool written = ::fchmod(fd, system ? 0644 : 0600) == 0 && WriteAll(fd, key.bytes, KeySize) &&
                 ::fsync(fd) == 0;
  // Saved here because close and unlink may overwrite it.
  int writeErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    error = "cannot write the key file " + path + ": " + ErrnoText(writeErrno);
    return false;
  }
  // link fails with EEXIST when the name is taken, where rename would replace a key that may
  // already have sealed passwords.
  int linked = ::link(temp.c_str(), path.c_str());
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  // The other creator's key overwrites the one generated here, after the same permission checks as
  // any existing key.
  if (linkErrno == EEXIST) return ReadKey(path, scope, key, error) == KeyRead::Ok;
  error = "cannot create the key file " + path + ": " + ErrnoText(linkErrno);
  return false;
}

bool StartSodium(std::string& error) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) {
    error = "the cryptography library cannot start";
    return false;
  }
  return true;
}

}  // namespace

// Works only on the values passed in and touches no file. The checks run in order and the first
// problem found is the one reported.
std::string KeyFilePermissionProblem(const std::string& path, KeyScope scope, FileOwnership file,
                                     FileOwnership directory, std::uint32_t user) {
  auto Octal = [](std::uint32_t mode) {
    char text[8];
    // The mask drops the file type bits and leaves at most four octal digits, so the text fits:
    // 0100640 prints as 0640.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return std::string(text);
  };
  const std::string dir = ParentOf(path);
  auto Foreign = [&](std::uint32_t owner) { return owner != user && owner != 0; };
  if (Foreign(file.owner))
    return "the key file " + path + " belongs to another account (uid " + std::to_string(file.owner) +
           "), so it is not used: a key must belong to its own account or to root";
  // Any group or other bit refuses a user key: 0640 & 077 is 040, while 0600 leaves nothing.
  if (scope == KeyScope::User && (file.mode & 077) != 0)
    return "the key file " + path + " is open to other accounts (mode " + Octal(file.mode) +
           "), so it is not used: a key for user data sources must be private to its owner (chmod 600 " + path + ")";
  // Only write bits count here: 0644 passes and 0664 is refused.
  if (scope == KeyScope::System && (file.mode & 022) != 0)
    return "the key file " + path + " can be written by other accounts (mode " + Octal(file.mode) +
           "), so it is not used: a key for system data sources may be readable by all, writable only by its owner "
           "(chmod 644 " + path + ")";
  if (Foreign(directory.owner))
    return "the directory " + dir + " of the key file belongs to another account (uid " +
           std::to_string(directory.owner) + "), so the key in it is not used";
  // In a sticky directory other accounts cannot rename or delete files they do not own, so 01777
  // passes where 0775 is refused.
  if ((directory.mode & 022) != 0 && (directory.mode & S_ISVTX) == 0)
    return "the directory " + dir + " of the key file can be written by other accounts (mode " +
           Octal(directory.mode) + "), so the key in it could be replaced and is not used (chmod go-w " + dir + ")";
  return {};
}

std::string PasswordKeyPath(KeyScope scope) {
  // The override wins for both scopes. After it, the system path is fixed, and the user path tries
  // an absolute XDG_CONFIG_HOME before the home directory; only that last step can end in an empty
  // path.
  if (const char* dir = KeyDirOverride(); dir != nullptr)
    return std::string(dir) + (scope == KeyScope::User ? "/user.key" : "/system.key");
  if (scope == KeyScope::System) return "/etc/zelvarin/password.key";
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return std::string(config) + "/zelvarin/password.key";
  std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/.config/zelvarin/password.key";
}

bool IsProtectedPassword(std::string_view stored) { return stored.starts_with(Prefix); }

PasswordText ProtectPassword(std::string_view password, KeyScope scope) {
  PasswordText result;
  // Returns before any key is read or created.
  if (password.empty()) {
    result.ok = true;
    return result;
  }
  if (!StartSodium(result.error)) return result;
  SecretKey key;
  if (!ObtainKey(scope, key, result.error)) return result;

  // Layout: nonce, then authentication tag and ciphertext. An 8-byte password takes 24 + 16 + 8 =
  // 48 bytes, which is 64 base64 characters and 71 with prefix and tag.
  std::vector<unsigned char> sealed(NonceSize + crypto_secretbox_MACBYTES + password.size());
  // A nonce must not repeat under one key. A fresh random one also makes the same password seal to
  // a different text each time.
  randombytes_buf(sealed.data(), NonceSize);
  crypto_secretbox_easy(sealed.data() + NonceSize,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                        sealed.data(), key.bytes);

  std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), Base64Variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), Base64Variant);
  // The encoded length counts the terminating NUL, which is cut off here.
  encoded.resize(std::strlen(encoded.c_str()));

  std::string text;
  text.append(Prefix).append(scope == KeyScope::User ? UserTag : SystemTag).append(encoded);
  // This leaves room for passwords of up to 689 bytes: 729 sealed bytes become 972 characters, 979
  // with prefix and tag.
  if (text.size() > MaxProtectedLength) {
    result.error = "the password is too long to be stored";
    return result;
  }
  result.text = std::move(text);
  result.ok = true;
  return result;
}

PasswordText UnprotectPassword(std::string_view stored) {
  PasswordText result;
  if (!IsProtectedPassword(stored)) {
    result.text.assign(stored);
    result.ok = true;
    return result;
  }
  std::string_view rest = stored.substr(Prefix.size());
  KeyScope scope;
  if (rest.starts_with(UserTag)) {
    scope = KeyScope::User;
  } else if (rest.starts_with(SystemTag)) {
    scope = KeyScope::System;
  } else {
    result.error = "the stored value names no known key";
    return result;
  }
  rest.remove_prefix(UserTag.size());
  if (!StartSodium(result.error)) return result;

  std::vector<unsigned char> sealed(rest.size());
  std::size_t sealedSize = 0;
  // With no characters to ignore and no end pointer, the whole text must be valid base64. The
  // minimum size keeps the subtraction that sizes the password from wrapping below zero.
  if (sodium_base642bin(sealed.data(), sealed.size(), rest.data(), rest.size(), nullptr,
                        &sealedSize, nullptr, Base64Variant) != 0 ||
      sealedSize < NonceSize + crypto_secretbox_MACBYTES) {
    result.error = "the stored value is damaged";
    return result;
  }
  SecretKey key;
  const std::string path = PasswordKeyPath(scope);
  if (path.empty()) {
    result.error = "no home directory for the key file";
    return result;
  }
  // ReadKey rather than ObtainKey: a newly created key could not open a value sealed earlier.
  if (ReadKey(path, scope, key, result.error) != KeyRead::Ok) return result;

  std::string password(sealedSize - NonceSize - crypto_secretbox_MACBYTES, '\0');
  // The tag is verified before anything is decrypted, so a wrong key or a single changed byte ends
  // here.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                 sealed.data() + NonceSize, sealedSize - NonceSize,
                                 sealed.data(), key.bytes) != 0) {
    result.error = "the stored value does not open with the key file " + path;
    return result;
  }
  result.text = std::move(password);
  result.ok = true;
  return result;
}

#include "platform/profile_lock.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/installer.h"

// The installer's own choice of file (libodbcinst exports these; its public header does not
// declare them): the same names its profile writes use, environment read as it reads it.
extern "C" BOOL _odbcinst_UserINI(char* fileName, BOOL verify);
extern "C" BOOL _odbcinst_SystemINI(char* fileName, BOOL verify);

namespace {

// Room for the installer's file names (it copies up to FILENAME_MAX characters).
constexpr std::size_t FileNameRoom = 2 * FILENAME_MAX + 64;

std::string UserProfile(bool verify) {
  std::vector<char> name(FileNameRoom, '\0');
  if (!_odbcinst_UserINI(name.data(), verify ? 1 : 0)) return {};
  return std::string(name.data(), ::strnlen(name.data(), name.size()));
}

std::string SystemProfile() {
  std::vector<char> name(FileNameRoom, '\0');
  if (!_odbcinst_SystemINI(name.data(), 0)) return {};
  return std::string(name.data(), ::strnlen(name.data(), name.size()));
}

int OpenLockFile(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
  // One that another account made, or a directory this account cannot write: a lock needs
  // only reading.
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string WrittenProfilePath() {
  InstallerMode mode = InstallerMode::Both;
  if (!InstallerGetConfigMode(mode)) mode = InstallerMode::Both;
  switch (mode) {
    case InstallerMode::System:
      return SystemProfile();
    case InstallerMode::User:
      return UserProfile(false);
    default: {
      // The installer writes the user's file when it can open it (creating it), else the system's.
      std::string user = UserProfile(true);
      return user.empty() ? SystemProfile() : user;
    }
  }
}

std::string ProfileLockPath(const std::string& profile) { return profile + ".lock"; }

bool ProfileLock::Acquire(std::string& error, std::chrono::milliseconds wait) {
  const std::string profile = WrittenProfilePath();
  if (profile.empty()) {
    error = "The installer names no odbc.ini to write.";
    return false;
  }
  return AcquireFor(profile, error, wait);
}

bool ProfileLock::AcquireFor(const std::string& profile, std::string& error, std::chrono::milliseconds wait) {
  Release();
  const std::string path = ProfileLockPath(profile);
  // The system file's lock is taken by every account that may write it.
  const mode_t mode = profile == SystemProfile() ? 0644 : 0600;
  int fd = OpenLockFile(path, mode);
  std::string locked = path;
  if (fd < 0) {
    // No lock file can be made beside it: the profile itself is locked (the installer rewrites
    // it in place).
    const int lockErrno = errno;
    fd = ::open(profile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "The lock file " + path + " of " + profile + " cannot be opened: " + std::strerror(lockErrno);
      return false;
    }
    locked = profile;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      error = code == EWOULDBLOCK
                  ? "Another program is writing " + profile + " (it holds " + locked + "); try again later."
                  : "The lock file " + locked + " cannot be locked: " + std::strerror(code);
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void ProfileLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

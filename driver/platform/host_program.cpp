/*
 * Compares the base name of the /proc/self/exe link target, ignoring case, unless an answer forced
 * through an atomic is set; -1 there means nothing is forced.
 */
#include "platform/host_program.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

namespace {
std::atomic<int> forced{-1};
}

bool HostIsMsAccess() {
  int f = forced.load();
  if (f >= 0) return f == 1;
  char path[PATH_MAX];
  // readlink adds no terminator, so n alone bounds the path.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  std::string exe(path, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  return strcasecmp(base.c_str(), "msaccess.exe") == 0;
}

void SetHostIsMsAccessForTesting(std::optional<bool> value) {
  forced.store(value ? (*value ? 1 : 0) : -1);
}

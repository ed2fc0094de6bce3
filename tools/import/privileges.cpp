/*
 * Tells whether the account counts as an administrator, by effective root or group membership,
 * apart from whether this process runs as root now.
 */
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "kestrow.h"

namespace kestrow {

bool IsAdminGroupMember() {
  if (geteuid() == 0) return true;
  const int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
  const int got = getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  // getgroups may leave out the effective group, so it is added by hand.
  groups.push_back(getegid());
  for (const char* name : {"sudo", "wheel", "admin"}) {
    const group* entry = getgrnam(name);
    if (entry && std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end())
      return true;
  }
  return false;
}

bool IsElevatedAdmin() { return geteuid() == 0; }

}  // namespace kestrow

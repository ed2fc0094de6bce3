// Membership and elevation as seen by an unprivileged process: a child that drops to nobody
// with a chosen group list (needs root to set it up).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrow.h"

namespace kestrow {
namespace {

// Runs the checks in a child as uid/gid 65534 with the given supplementary groups; bit 0 is
// membership, bit 1 elevation, 255 a failed setup.
int ChildAnswers(const std::vector<gid_t>& groups, gid_t gid = 65534) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(65534) != 0)
      _exit(255);
    _exit((IsAdminGroupMember() ? 1 : 0) | (IsElevatedAdmin() ? 2 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(PrivilegesTest, RootIsAMemberAndElevated) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  EXPECT_TRUE(IsAdminGroupMember());
  EXPECT_TRUE(IsElevatedAdmin());
}

TEST(PrivilegesTest, AdministratorGroupsMakeAMemberNeverElevated) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child with other groups";
  EXPECT_EQ(ChildAnswers({}), 0);
  EXPECT_EQ(ChildAnswers({65534, 100}), 0);
  bool anyGroup = false;
  for (const char* name : {"sudo", "wheel", "admin"}) {
    const group* entry = getgrnam(name);
    if (!entry) continue;
    anyGroup = true;
    EXPECT_EQ(ChildAnswers({100, entry->gr_gid}), 1) << name;
    EXPECT_EQ(ChildAnswers({}, entry->gr_gid), 1) << name << " as the primary group";
  }
  if (!anyGroup) GTEST_SKIP() << "no sudo, wheel or admin group on this system";
}

}  // namespace
}  // namespace kestrow

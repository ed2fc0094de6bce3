/*
 * Seals passwords with key files, opens them again, and checks the stored text, the file modes and
 * the refusals. The fixture points the key-directory variable at a temporary path that does not
 * exist yet; sealing creates the key there, while opening only reads it. The parameterized suites
 * derive from the fixture, so round trips and damaged values get the same isolation. Permission
 * rules are checked first on invented modes and owners and then with real chmod calls. Environment
 * and umask belong to the whole process, so these tests cannot share it with others running at the
 * same time.
 */
#include "platform/password_protection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes
// 0600. A failed stat is reported and gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every test gets its own key directory through the override variable.
class PasswordProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvarin-keys-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    keyDir_ = root_ + "/keys";  // created by the first write
    ::setenv(PasswordKeyDirVariable, keyDir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(PasswordKeyDirVariable);
    std::filesystem::remove_all(root_);
  }
  // For tests in which sealing has to succeed. A failure is recorded but does not stop the caller;
  // tests that expect a refusal call ProtectPassword themselves.
  std::string Protect(std::string_view password, KeyScope scope = KeyScope::User) {
    PasswordText sealed = ProtectPassword(password, scope);
    EXPECT_TRUE(sealed.ok) << sealed.error;
    return sealed.text;
  }

  std::string root_, keyDir_;
};

// The password is a std::string so that a zero byte can be part of it. The name becomes part of
// the test's name and must be unique.
struct RoundTripCase {
  const char* name;
  std::string password;
  KeyScope scope;
};

class PasswordRoundTrip : public PasswordProtection,
                          public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PasswordRoundTrip, ReadsBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  std::string stored = Protect(c.password, c.scope);
  // An empty password is stored as an empty text. Searching for it would also find a match at
  // position 0, so these checks apply to the others only.
  if (!c.password.empty()) {
    EXPECT_TRUE(IsProtectedPassword(stored));
    EXPECT_EQ(stored.find(c.password), std::string::npos);
    // Safe in an odbc.ini line and in connection-string text.
    EXPECT_EQ(stored.find_first_of(";{}=+/ \t\r\n#["), std::string::npos) << stored;
    // The stored text is longer than the password; the Longest case comes closest to this limit.
    EXPECT_LE(stored.size(), MaxProtectedLength);
  }
  PasswordText opened = UnprotectPassword(stored);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.text, c.password);
}

// LooksProtected is a password that itself begins like a sealed text: it has to be sealed again,
// not passed through. EmbeddedNul passes its length 3, since the constructor from a pointer alone
// would stop after "a". Longest must be accepted with 689 bytes, while TooLongIsRefused sends 700.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", "", KeyScope::User},
                      RoundTripCase{"Plain", "secret", KeyScope::User},
                      RoundTripCase{"PlainSystem", "secret", KeyScope::System},
                      RoundTripCase{"Punctuation", "a;b{c}=d e", KeyScope::User},
                      RoundTripCase{"Utf8", "p\xC3\xA4sswort\xE2\x82\xAC", KeyScope::System},
                      RoundTripCase{"EmbeddedNul", std::string("a\0b", 3), KeyScope::User},
                      RoundTripCase{"LooksProtected", "zvp1:u:AAAA", KeyScope::User},
                      RoundTripCase{"Longest", std::string(689, 'x'), KeyScope::User}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordProtection, EmptyPasswordNeedsNoKey) {
  EXPECT_EQ(Protect(""), "");
  // Sealing creates the key directory on demand, so its absence shows that no key was asked for.
  EXPECT_FALSE(std::filesystem::exists(keyDir_));
}

TEST_F(PasswordProtection, SameKeyFreshNonce) {
  std::string first = Protect("secret");
  // Keeping the key's bytes shows that the second text differs because of the sealing itself and
  // not because of a new key.
  std::string keyBefore = ReadAll(PasswordKeyPath(KeyScope::User));
  std::string second = Protect("secret");
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadAll(PasswordKeyPath(KeyScope::User)), keyBefore);
  // The letter after "zvp1:" names the scope, which tells the reader of the text which key to
  // load.
  EXPECT_TRUE(first.starts_with("zvp1:u:"));
  EXPECT_TRUE(Protect("secret", KeyScope::System).starts_with("zvp1:s:"));
}

TEST_F(PasswordProtection, KeyFilesGetTheirScopesMode) {
  Protect("a", KeyScope::User);
  Protect("b", KeyScope::System);
  // Only the owner enters the directory or reads the user key. The system key may be read by other
  // accounts but written by its owner alone.
  EXPECT_EQ(ModeOf(keyDir_), 0700u);
  EXPECT_EQ(ModeOf(keyDir_ + "/user.key"), 0600u);
  EXPECT_EQ(ModeOf(keyDir_ + "/system.key"), 0644u);
  EXPECT_EQ(std::filesystem::file_size(keyDir_ + "/user.key"), 32u);
  // Each scope draws its own key, so a text sealed for one cannot be opened with the other's.
  EXPECT_NE(ReadAll(keyDir_ + "/user.key"), ReadAll(keyDir_ + "/system.key"));
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyDir_), {}), 2);
}

// Modes are set whatever the umask of the creating process.
TEST_F(PasswordProtection, ModesDoNotDependOnTheUmask) {
  // Two levels are missing here, and both must be created with mode 0700.
  keyDir_ = root_ + "/nested/keys";
  ::setenv(PasswordKeyDirVariable, keyDir_.c_str(), 1);
  // This umask strips every permission from new files and directories: 0700 & ~0777 is 0. The
  // expected modes can then come only from setting them explicitly after creation.
  const mode_t saved = ::umask(0777);
  PasswordText user = ProtectPassword("a", KeyScope::User);
  PasswordText system = ProtectPassword("b", KeyScope::System);
  ::umask(saved);
  // The assertions wait until the umask is restored, since a failing ASSERT returns at once and
  // would leave it to later tests.
  ASSERT_TRUE(user.ok) << user.error;
  ASSERT_TRUE(system.ok) << system.error;
  EXPECT_EQ(ModeOf(root_ + "/nested"), 0700u);
  EXPECT_EQ(ModeOf(keyDir_), 0700u);
  EXPECT_EQ(ModeOf(keyDir_ + "/user.key"), 0600u);
  EXPECT_EQ(ModeOf(keyDir_ + "/system.key"), 0644u);
}

// The system key's own directory, in a child that sees an empty /etc of its own.
TEST_F(PasswordProtection, SystemKeyDirectoryIsReadableByEveryone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  // Empties the stdio buffers so that the child does not inherit a copy of pending output.
  std::fflush(nullptr);
  // The new namespace belongs to the child alone, so the parent keeps its view of /etc.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The mounts are made private first: on a shared root, the tmpfs laid over /etc would spread
    // outside the child. Exit code 77 tells the parent that the setup was not possible.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/etc", "tmpfs", 0, "mode=0755") != 0)
      ::_exit(77);
    ::unsetenv(PasswordKeyDirVariable);
    ::umask(077);
    // With umask 077 a plain creation would give 0700 and 0600, yet 0755 and 0644 are required
    // below.
    PasswordText sealed = ProtectPassword("b", KeyScope::System);
    struct stat dir{}, key{};
    bool ok = sealed.ok && ::stat("/etc/zelvarin", &dir) == 0 && ::stat("/etc/zelvarin/password.key", &key) == 0 &&
              (dir.st_mode & 07777) == 0755 && (key.st_mode & 07777) == 0644;
    // A failed expectation in the child would not reach the parent's test result, so details go to
    // stderr and the verdict into the exit code.
    if (!ok)
      std::fprintf(stderr, "sealed %d (%s), directory %o, key %o\n", sealed.ok, sealed.error.c_str(),
                   dir.st_mode & 07777, key.st_mode & 07777);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code to read, so that case fails here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PasswordProtection, TooLongIsRefused) {
  PasswordText sealed = ProtectPassword(std::string(700, 'x'), KeyScope::User);
  EXPECT_FALSE(sealed.ok);
  // A refusal carries a reason and no text, so nothing half sealed can be stored.
  EXPECT_TRUE(sealed.text.empty());
  EXPECT_FALSE(sealed.error.empty());
}

TEST_F(PasswordProtection, ClearTextIsReadUnchanged) {
  // Only the exact prefix marks a sealed text: upper case, another digit or a leading space leaves
  // the value clear text, which is returned as it stands.
  for (const char* stored : {"", "plain", "zvp", "ZVP1:u:abc", "zvp2:u:abc", " zvp1:u:abc"}) {
    PasswordText opened = UnprotectPassword(stored);
    EXPECT_TRUE(opened.ok) << stored;
    EXPECT_EQ(opened.text, stored);
  }
  // Clear text is passed through without touching the key.
  EXPECT_FALSE(std::filesystem::exists(keyDir_));
}

// Ways a protected value can fail; none may yield a password.
struct DamageCase {
  // A plain function pointer takes only lambdas without captures, and the directory is not known
  // when the cases are registered, so the test passes in both the text and the key directory.
  const char* name;
  void (*damage)(std::string& stored, const std::string& keyDir);
};

class PasswordDamage : public PasswordProtection,
                       public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PasswordDamage, FailsWithReason) {
  std::string stored = Protect("hunter2");
  // The damage comes after sealing, so the value and its key were good until this point.
  GetParam().damage(stored, keyDir_);
  PasswordText opened = UnprotectPassword(stored);
  EXPECT_FALSE(opened.ok);
  EXPECT_TRUE(opened.text.empty());
  EXPECT_FALSE(opened.error.empty());
  // The reason can be shown to users or logged, so it must not repeat the password.
  EXPECT_EQ(opened.error.find("hunter2"), std::string::npos);
}

// FlippedCharacter changes the third character from the end, as the last one of a Base64 text may
// hold unused bits. Index 5 is the scope letter, since "zvp1:" fills 0 to 4; an "s" there asks for
// system.key, which does not exist in this test. Truncated keeps 13 characters after the 7 of the
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Values, PasswordDamage,
    ::testing::Values(
        DamageCase{"FlippedCharacter",
                   [](std::string& s, const std::string&) { s[s.size() - 3] ^= 1; }},
        DamageCase{"Truncated", [](std::string& s, const std::string&) { s.resize(20); }},
        DamageCase{"NotBase64", [](std::string& s, const std::string&) { s = "zvp1:u:!!!!"; }},
        DamageCase{"UnknownScope", [](std::string& s, const std::string&) { s[5] = 'q'; }},
        DamageCase{"OtherScopesKey", [](std::string& s, const std::string&) { s[5] = 's'; }},
        DamageCase{"KeyMissing",
                   [](std::string&, const std::string& dir) {
                     std::filesystem::remove(dir + "/user.key");
                   }},
        DamageCase{"KeyReplaced",
                   [](std::string&, const std::string& dir) {
                     // Truncating keeps the file and its mode, and the size is right again at 32
                     // bytes; only the content can give the wrong key away.
                     std::ofstream(dir + "/user.key", std::ios::binary | std::ios::trunc)
                         << std::string(32, 'k');
                   }},
        DamageCase{"KeyWrongSize",
                   [](std::string&, const std::string& dir) {
                     // One more byte makes 33, so the size alone must be enough to refuse the key.
                     std::ofstream(dir + "/user.key", std::ios::binary | std::ios::app) << "x";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The check works on given modes and owners, so "/k/key" need not exist and foreign owners can be
// tried without root.
TEST(KeyFilePermissions, RefusedWhenOtherAccountsMayReadOrWrite) {
  constexpr std::uint32_t Me = 1000, Other = 1001, Root = 0;
  // The modes are complete st_mode values: 0100000 marks a regular file, 040000 a directory, and
  // the low digits are the permissions.
  constexpr FileOwnership MyDir{040700, Me}, SystemDir{040755, Root};
  // A user key may have no group or other bit at all, not even execute (0610); a system key may be
  // read by others but not written. The owner must be the own account or root. A directory that
  // group or others can write is refused because the file could be renamed away and replaced. The
  // sticky bit (041777) lifts this, as it lets only owners rename or delete.
  struct Case {
    KeyScope scope;
    FileOwnership file, dir;
    const char* refusal;  // a word of the reason; nullptr when the key may be used
  } cases[] = {
      {KeyScope::User, {0100600, Me}, MyDir, nullptr},
      {KeyScope::User, {0100400, Me}, MyDir, nullptr},
      {KeyScope::User, {0100600, Root}, MyDir, nullptr},
      {KeyScope::User, {0100600, Me}, {041777, Root}, nullptr},  // sticky, as /tmp
      {KeyScope::User, {0100640, Me}, MyDir, "private"},
      {KeyScope::User, {0100604, Me}, MyDir, "private"},
      {KeyScope::User, {0100620, Me}, MyDir, "private"},
      {KeyScope::User, {0100644, Me}, MyDir, "private"},
      {KeyScope::User, {0100610, Me}, MyDir, "private"},
      {KeyScope::User, {0100600, Other}, MyDir, "belongs to another account"},
      {KeyScope::User, {0100600, Me}, {040770, Me}, "could be replaced"},
      {KeyScope::User, {0100600, Me}, {040757, Me}, "could be replaced"},
      {KeyScope::User, {0100600, Me}, {040700, Other}, "directory"},
      {KeyScope::System, {0100644, Root}, SystemDir, nullptr},
      {KeyScope::System, {0100644, Me}, MyDir, nullptr},
      {KeyScope::System, {0100600, Root}, SystemDir, nullptr},
      {KeyScope::System, {0100664, Root}, SystemDir, "written"},
      {KeyScope::System, {0100646, Root}, SystemDir, "written"},
      {KeyScope::System, {0100666, Me}, SystemDir, "written"},
      {KeyScope::System, {0100644, Other}, SystemDir, "belongs to another account"},
      {KeyScope::System, {0100644, Root}, {040775, Root}, "could be replaced"},
  };
  for (const Case& c : cases) {
    // Modes appear in decimal in the trace: 0640 reads 416. The directory's mask is wider so that
    // its sticky bit shows.
    SCOPED_TRACE(std::to_string(c.file.mode & 0777) + " owner " + std::to_string(c.file.owner) + " dir " +
                 std::to_string(c.dir.mode & 07777) + " owner " + std::to_string(c.dir.owner));
    const std::string problem = KeyFilePermissionProblem("/k/key", c.scope, c.file, c.dir, Me);
    if (c.refusal == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
      // "/k" is found in the path of the file and of its directory, so either may be the one
      // named.
      EXPECT_NE(problem.find("/k"), std::string::npos) << problem;
    }
  }
}

// A key file opened up to other accounts is refused both for sealing and for opening, with a
// reason that names the file and the fix; made private again, it works as before.
TEST_F(PasswordProtection, KeyFileOpenToOthersIsRefused) {
  struct Case {
    KeyScope scope;
    const char* file;
    mode_t mode;
    const char* fix;
  } cases[] = {
      {KeyScope::User, "user.key", 0644, "chmod 600"},
      {KeyScope::User, "user.key", 0660, "chmod 600"},
      {KeyScope::System, "system.key", 0666, "chmod 644"},
      {KeyScope::User, "", 0770, "chmod go-w"},  // the key directory itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.mode));
    // The text is sealed while the modes are still good, since sealing is refused once they are
    // opened up.
    const std::string stored = Protect("hunter2", c.scope);
    // An empty file name selects the directory itself.
    const std::string key = std::string(c.file).empty() ? keyDir_ : keyDir_ + "/" + c.file;
    ASSERT_EQ(::chmod(key.c_str(), c.mode), 0);
    PasswordText opened = UnprotectPassword(stored);
    EXPECT_FALSE(opened.ok);
    EXPECT_TRUE(opened.text.empty());
    EXPECT_NE(opened.error.find(key), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(c.fix), std::string::npos) << opened.error;
    // Sealing uses the existing key as well, so it must be refused instead of continuing with a
    // key others could read or change.
    PasswordText sealed = ProtectPassword("another", c.scope);
    EXPECT_FALSE(sealed.ok);
    EXPECT_NE(sealed.error.find(c.fix), std::string::npos) << sealed.error;
    // Puts back the mode that fits the directory, user key or system key; the cases share one
    // directory, so a wrong mode would spoil the next.
    ASSERT_EQ(::chmod(key.c_str(), key == keyDir_ ? 0700 : c.scope == KeyScope::User ? 0600 : 0644), 0);
    // The same text opens again, which also shows that the refused calls did not replace the key.
    opened = UnprotectPassword(stored);
    EXPECT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.text, "hunter2");
  }
}

TEST_F(PasswordProtection, ReadingNeverCreatesAKey) {
  std::string stored = Protect("secret");
  std::filesystem::remove_all(keyDir_);
  // A new key could not open the old text, so creating one here would only hide the loss.
  EXPECT_FALSE(UnprotectPassword(stored).ok);
  EXPECT_FALSE(std::filesystem::exists(keyDir_));
}

TEST_F(PasswordProtection, DefaultKeyLocations) {
  ::unsetenv(PasswordKeyDirVariable);
  const char* oldHome = std::getenv("HOME");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("HOME", "/nowhere/home", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // Only the path is computed, so the directories need not exist. Without the override both scopes
  // use the name password.key, each in its own directory.
  EXPECT_EQ(PasswordKeyPath(KeyScope::User), "/nowhere/home/.config/zelvarin/password.key");
  ::setenv("XDG_CONFIG_HOME", "/nowhere/config", 1);
  EXPECT_EQ(PasswordKeyPath(KeyScope::User), "/nowhere/config/zelvarin/password.key");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored and the path falls back to HOME, so the key does not
  // depend on the working directory.
  EXPECT_EQ(PasswordKeyPath(KeyScope::User), "/nowhere/home/.config/zelvarin/password.key");
  // The system path stays the same whatever HOME and XDG_CONFIG_HOME hold.
  EXPECT_EQ(PasswordKeyPath(KeyScope::System), "/etc/zelvarin/password.key");
  ::unsetenv("XDG_CONFIG_HOME");
  if (oldHome != nullptr) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace

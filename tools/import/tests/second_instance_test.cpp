/*
 * Starts real child processes through RunAndWait to check how their end is reported and that the
 * arguments from SecondInstanceArguments arrive intact. It also checks that the elevator and the
 * running program resolve to absolute paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrow.h"

namespace kestrow {
namespace {

TEST(SecondInstanceTest, ExitStatusOrFailureToRun) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},
      {{"/bin/sh", "-c", "exit 7"}, 7},
      {{"/bin/sh", "-c", "kill -9 $$"}, -1},
      {{"/nonexistent/elevator", "x"}, -1},
      {{"sh", "-c", "exit 0"}, -1},  // relative paths are never run
      {{}, -1},
  };
  // An exit status comes back as it is, 7 as 7; death by signal, a program that cannot start and
  // an empty vector all give -1.
  for (const Case& c : cases) {
    const std::string label = c.argv.empty() ? "<empty>" : c.argv.back();
    EXPECT_EQ(RunAndWait(c.argv), c.status) << label;
  }
}

TEST(SecondInstanceTest, ArgumentsArriveAsAVector) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestrow-second-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string elevator = (dir / "elevate").string();
  const std::string out = (dir / "args").string();
  // The brackets keep argument boundaries visible, so an empty argument still shows as <>.
  std::ofstream(elevator) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done >'" << out << "'\n";
  chmod(elevator.c_str(), 0755);
  // A shell in between would split this path at the spaces and semicolon and run $(id).
  const std::string path = "/data/my file; $(id) \"q\".dsn";
  EXPECT_EQ(RunAndWait(SecondInstanceArguments(elevator, "/opt/bin/kestrow", path)), 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(text.str(), "</opt/bin/kestrow><-fs><" + path + "><><--second-instance>");
  std::filesystem::remove_all(dir);
}

TEST(SecondInstanceTest, ElevatorAndProgramAreAbsolute) {
  for (bool terminal : {false, true}) {
    const std::string elevator = ResolveElevator(terminal);
    if (!elevator.empty()) {
      EXPECT_EQ(elevator[0], '/');
      EXPECT_EQ(access(elevator.c_str(), X_OK), 0);
    }
    // Without a terminal the answer may be pkexec or nothing, but not sudo.
    if (!terminal) {
      EXPECT_TRUE(elevator.empty() || elevator.ends_with("/pkexec")) << elevator;
    }
  }
  const std::string self = OwnExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  // Tied to the test binary's name: renaming the build target breaks this.
  EXPECT_TRUE(self.ends_with("kestrow_second_instance_test")) << self;
}

}  // namespace
}  // namespace kestrow

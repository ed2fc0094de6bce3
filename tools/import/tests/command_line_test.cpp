/*
 * Checks ParseCommandLine with a table of argument lists, each compared field by field with the
 * expected result.
 */
#include <gtest/gtest.h>

#include "kestrow.h"

namespace kestrow {
namespace {

// Options count only in the first argument: after a.dsn, -f is a file. Letters match in either
// case and unknown ones are ignored, so -FuX9s sets all three flags. An empty argument ends the
// file list, and the marker counts only after it. Given alone, --second-instance is read as option
// letters, and its s makes the run silent.
TEST(CommandLineTest, OptionsFilesAndTheEmptyArgument) {
  using Files = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    bool noArguments, force, userOnly, silent;
    Files files;
    bool secondInstance;
  } cases[] = {
      {{}, true, false, false, false, {}, false},
      {{""}, true, false, false, false, {}, false},
      {{"a.dsn", "b.odbc"}, false, false, false, false, {"a.dsn", "b.odbc"}, false},
      {{"-fus", "a.dsn"}, false, true, true, true, {"a.dsn"}, false},
      {{"-FuX9s"}, false, true, true, true, {}, false},
      {{"-"}, false, false, false, false, {}, false},
      {{"-q", "a.dsn"}, false, false, false, false, {"a.dsn"}, false},
      {{"a.dsn", "-f"}, false, false, false, false, {"a.dsn", "-f"}, false},
      {{"a.dsn", "", "b.dsn"}, false, false, false, false, {"a.dsn"}, false},
      {{"-fs", "/x/a.dsn", "", "--second-instance"}, false, true, false, true, {"/x/a.dsn"}, true},
      {{"--second-instance"}, false, false, false, true, {}, false},
      {{"", "--second-instance"}, true, false, false, false, {}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.noArguments, c.noArguments) << label;
    EXPECT_EQ(line.options.force, c.force) << label;
    EXPECT_EQ(line.options.userOnly, c.userOnly) << label;
    EXPECT_EQ(line.options.silent, c.silent) << label;
    EXPECT_EQ(line.files, c.files) << label;
    EXPECT_EQ(line.secondInstance, c.secondInstance) << label;
  }
}

}  // namespace
}  // namespace kestrow

/*
 * Plays the user at the far end of a socket pair to check the prompt and verdict of AskOnTerminal,
 * then checks what a report prints when no display is set.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kestrow.h"

namespace kestrow {
namespace {

TEST(TerminalTest, OnlyYesCounts) {
  struct Case {
    std::string input;
    bool yes;
  } cases[] = {
      {"y\n", true},   {"Y\n", true},       {"yes\n", true},  {" YES \r\n", true},
      {"n\n", false},  {"\n", false},       {"", false},      {"yess\n", false},
      {"no\n", false}, {"y", true},         {"x y\n", false},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    // Ends the input, so "" and "y" without a newline do not block the reader; fds[1] can still
    // receive the prompt.
    shutdown(fds[1], SHUT_WR);
    EXPECT_EQ(AskOnTerminal(fds[0], "Continue?"), c.yes) << c.input;
    char prompt[64] = {};
    const ssize_t n = read(fds[1], prompt, sizeof prompt - 1);
    EXPECT_EQ(std::string(prompt, n > 0 ? static_cast<std::size_t>(n) : 0), "Continue? [y/N] ");
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(TerminalTest, OnlyOneLineIsRead) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both answers are queued at once: a reader that took more than "n\n" would swallow the second
  // call's "y\n".
  ASSERT_EQ(write(fds[1], "n\ny\n", 4), 4);
  EXPECT_FALSE(AskOnTerminal(fds[0], "first"));
  EXPECT_TRUE(AskOnTerminal(fds[0], "second"));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kestrow

namespace kestrow {
namespace {

TEST(TerminalTest, WithoutADisplayGtkIsNeverLoaded) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto boxes = MakeMessageBoxes();
  ::testing::internal::CaptureStdout();
  // Carriage returns vanish, blank lines stay, and a missing final newline is added.
  boxes->ShowReport("kestrow", "line one\n\rline two\n\r\r\nnext file\n\r");
  boxes->ShowReport("kestrow", "no line end");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "line one\nline two\n\nnext file\nno line end\n");
  // RTLD_NOLOAD loads nothing, so null means the library is not in the process.
  EXPECT_EQ(dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace kestrow

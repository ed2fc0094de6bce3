// The GTK form of the boxes on a private Xvfb display: a timer inside the dialog's own loop
// answers it, so the real window, its title and its response codes are exercised.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kestrow.h"

extern char** environ;

namespace kestrow {
namespace {

constexpr int ResponseYes = -8, ResponseNo = -9, ResponseOk = -5;

class GtkBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr};
    ASSERT_EQ(posix_spawn(&xvfb_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    close(fds[1]);
    char number[16] = {};
    ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb gave no display";
    display_ = ":" + std::string(number, std::strcspn(number, "\n"));
  }

  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // In a child on the display (GTK never leaves a process clean): shows a box that a timer
  // answers with `response`; exit status 1 when AskYesNo said yes, 0 when no, 10 when
  // ShowReport returned, 20 + that when the window had another title, 99 without GTK.
  int Child(bool question, int response) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display_.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      auto boxes = MakeMessageBoxes();
      // The same library the boxes load on first use, for the timer.
      void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY);
      if (!gtk) _exit(99);
      using TimeoutAdd = unsigned (*)(unsigned, int (*)(void*), void*);
      auto timeoutAdd = reinterpret_cast<TimeoutAdd>(dlsym(gtk, "g_timeout_add"));
      static void* library = gtk;
      static int answer = response;
      static const char* caption = question ? "setupZELVARIN" : "kestrow";
      static bool titleMatched = false;
      timeoutAdd(100, [](void*) -> int {
        using List = void* (*)();
        auto toplevels = reinterpret_cast<List>(dlsym(library, "gtk_window_list_toplevels"));
        auto title = reinterpret_cast<const char* (*)(void*)>(dlsym(library, "gtk_window_get_title"));
        auto respond = reinterpret_cast<void (*)(void*, int)>(dlsym(library, "gtk_dialog_response"));
        struct GList { void* data; GList* next; GList* prev; };
        for (auto* item = static_cast<GList*>(toplevels()); item; item = item->next) {
          const char* t = title(item->data);
          if (t && std::strcmp(t, caption) == 0) {
            titleMatched = true;
            respond(item->data, answer);
            return 0;
          }
        }
        return 1;  // not shown yet: try again
      }, nullptr);
      int status;
      if (question)
        status = boxes->AskYesNo("setupZELVARIN", "Create system DSN from \"/x/a.dsn\"?") ? 1 : 0;
      else {
        boxes->ShowReport("kestrow", "User DSN \"a\" created from \"a.dsn\".\n\r\r\nnext\n\r");
        status = 10;
      }
      _exit(titleMatched ? status : 20 + status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t xvfb_ = 0;
  std::string display_;
};

TEST_F(GtkBoxesTest, QuestionsAndReportOnTheDisplay) {
  const int yes = Child(true, ResponseYes);
  if (yes == 99) GTEST_SKIP() << "no GTK 3";
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(Child(true, ResponseNo), 0);
  EXPECT_EQ(Child(true, -4 /* closed */), 0);
  EXPECT_EQ(Child(false, ResponseOk), 10);
}

}  // namespace
}  // namespace kestrow

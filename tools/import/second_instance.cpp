#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kestrow.h"

extern char** environ;

namespace kestrow {

std::string OwnExecutablePath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool TerminalAttached() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string ResolveElevator(bool terminalAttached) {
  std::vector<const char*> tools;
  if (terminalAttached) tools.push_back("sudo");
  tools.push_back("pkexec");
  for (const char* tool : tools) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
      const std::string path = std::string(dir) + "/" + tool;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return {};
}

std::vector<std::string> SecondInstanceArguments(const std::string& elevator,
                                                 const std::string& program,
                                                 const std::string& path) {
  return {elevator, program, "-fs", path, "", SecondInstanceMarker};
}

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StartElevatedInstance(const std::string& path) {
  const std::string program = OwnExecutablePath();
  const std::string elevator = ResolveElevator(TerminalAttached());
  if (program.empty() || elevator.empty()) return -1;
  return RunAndWait(SecondInstanceArguments(elevator, program, path));
}

}  // namespace kestrow

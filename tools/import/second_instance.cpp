/*
 * Runs the tool again with administrator rights and turns the outcome into text.
 * StartElevatedInstance finds an elevation program and the running executable's path, RunElevated
 * builds the argument list, and RunAndWait blocks until the child ends. The exit status and the
 * stderr output come back in an ElevationResult, from which DescribeElevationFailure makes one
 * line. A status of -1 stands for a child that did not start or did not end normally.
 */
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
  // readlink cuts a long path without saying so; a full buffer is therefore taken as a failure.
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
  // sudo may have to ask for a password on the terminal, so it is tried, and tried first, only
  // when there is one.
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
  // -fs keeps the child from asking questions or showing a report, and the marker after the empty
  // argument tells it that it is the second instance.
  return {elevator, program, "-fs", path, "", SecondInstanceMarker};
}

int RunAndWait(const std::vector<std::string>& argv, std::string* errors) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errors != nullptr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps the pipe only as its
    // stderr.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (errors != nullptr) {
    // With this end still open here, the read loop would never see end of file.
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        // Past the limit the output is read and dropped, since a child blocked on a full pipe
        // would never exit.
        if (errors->size() < 16384) errors->append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ElevationResult RunElevated(const std::string& elevator, const std::string& program, const std::string& path) {
  ElevationResult result;
  result.elevator = elevator;
  if (elevator.empty() || program.empty()) return result;
  result.status = RunAndWait(SecondInstanceArguments(elevator, program, path), &result.errors);
  return result;
}

ElevationResult StartElevatedInstance(const std::string& path) {
  return RunElevated(ResolveElevator(TerminalAttached()), OwnExecutablePath(), path);
}

std::string DescribeElevationFailure(const ElevationResult& result) {
  if (result.elevator.empty()) return "no elevation program (sudo or pkexec) was found";
  std::string text = "the elevation program " + result.elevator;
  text += result.status < 0 ? " did not start or did not end normally"
                            : " ended with exit status " + std::to_string(result.status);
  // Its messages on one line.
  std::string said;
  for (char c : result.errors) {
    // A run of line breaks becomes one space: "a\n\r\nb" gives "a b".
    if (c == '\n' || c == '\r') {
      if (!said.empty() && said.back() != ' ') said += ' ';
    } else {
      said += c;
    }
  }
  while (!said.empty() && said.back() == ' ') said.pop_back();
  if (!said.empty()) text += " (" + said + ")";
  return text;
}

}  // namespace kestrow

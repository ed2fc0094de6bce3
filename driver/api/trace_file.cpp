/*
 * Keeps a trace log for each connection, in a file named after the address of the connection
 * record. OpenTraceFile returns an object even when the file cannot be opened; its descriptor is
 * then negative and writing does nothing, so callers need no check.
 */
#include "api/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/handles.h"

TraceFile::~TraceFile() { Close(); }

void TraceFile::WriteLine(std::string_view text) {
  if (fd_ < 0) return;
  std::string line(text);
  line += "\r\n";
  // Text and line ending go out in one call, and a failed write is ignored so that tracing cannot
  // fail the traced work.
  ssize_t ignored = ::write(fd_, line.data(), line.size());
  (void)ignored;
}

void TraceFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second Close, such as the destructor's, harmless.
    fd_ = -1;
  }
}

std::string HexAddress(const void* p) {
  // Two hex digits per byte and the terminator: 17 characters on a 64-bit platform.
  char buf[2 * sizeof(void*) + 1];
  std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

std::string TraceFilePath(const tDRVDBC& dbc) {
  std::string dir = dbc.config.tracedir;
  if (dir.empty()) {
    const char* home = std::getenv("HOME");
    dir = (home && *home) ? home : "/tmp";
  }
  if (dir.back() != '/') dir += '/';
  return dir + "log" + HexAddress(&dbc) + ".sql";
}

std::shared_ptr<TraceFile> OpenTraceFile(const tDRVDBC& dbc) {
  std::string path = TraceFilePath(dbc);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The mode only applies to a new file; one left from before is made private as well.
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    fd = -1;
  }
  return std::make_shared<TraceFile>(fd);
}

void WriteTraceLine(const std::shared_ptr<TraceFile>& file, std::string_view text) {
  if (file) file->WriteLine(text);
}

void CloseTraceFile(std::shared_ptr<TraceFile>& file) {
  if (file) {
    // Closing before the release stops the other holders of this shared file from writing too.
    file->Close();
    file.reset();
  }
}

std::string MakeTraceText(const char* text) { return text ? std::string(text) : std::string("<NULL>"); }

// Per-connection trace files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct tDRVDBC;

class TraceFile {
 public:
  explicit TraceFile(int fd) : fd_(fd) {}
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Appends CR LF and writes the line in one write; errors are ignored.
  void WriteLine(std::string_view text);
  void Close();

 private:
  int fd_;
};

// Path of a connection's trace file: TRACEDIR (or the home directory) + "log" + address + ".sql".
std::string TraceFilePath(const tDRVDBC& dbc);
// Creates the trace file anew; an object that traces nothing when it cannot be created.
std::shared_ptr<TraceFile> OpenTraceFile(const tDRVDBC& dbc);
void WriteTraceLine(const std::shared_ptr<TraceFile>& file, std::string_view text);
void CloseTraceFile(std::shared_ptr<TraceFile>& file);
// "<NULL>" for nil, else the text.
std::string MakeTraceText(const char* text);

// Handles and addresses as the driver writes them: upper-case hex, zero-padded to pointer width.
std::string HexAddress(const void* p);

// Fills %p (address), %d (number) and %s (text, empty when nil) in order.
namespace trace_detail {
inline void Append(std::string& out, const void* p) { out += HexAddress(p); }
inline void Append(std::string& out, const char* s) { if (s) out += s; }
inline void Append(std::string& out, const unsigned char* s) { if (s) out += reinterpret_cast<const char*>(s); }
inline void Append(std::string& out, const std::string& s) { out += s; }
inline void Append(std::string& out, std::string_view s) { out += s; }
template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
void Append(std::string& out, T v) { out += std::to_string(static_cast<long long>(v)); }
inline void Format(std::string& out, std::string_view fmt) { out += fmt; }
template <class A, class... Rest>
void Format(std::string& out, std::string_view fmt, const A& a, const Rest&... rest) {
  std::size_t pos = fmt.find('%');
  while (pos != std::string_view::npos && pos + 1 < fmt.size() &&
         fmt[pos + 1] != 'p' && fmt[pos + 1] != 'd' && fmt[pos + 1] != 's')
    pos = fmt.find('%', pos + 1);
  if (pos == std::string_view::npos || pos + 1 >= fmt.size()) {
    out += fmt;
    return;
  }
  out += fmt.substr(0, pos);
  Append(out, a);
  Format(out, fmt.substr(pos + 2), rest...);
}
}  // namespace trace_detail

template <class... Args>
std::string TraceFormat(std::string_view fmt, const Args&... args) {
  std::string out;
  trace_detail::Format(out, fmt, args...);
  return out;
}

// The frame every exported function runs in: handle check, trace lines, work, failure to diagnostic.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "api/handle_registry.h"
#include "api/trace_file.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "core/text_conversion.h"

// What one exported call works on.
struct ExportCall {
  HandleKind kind = HandleKind::Env;
  tDRVENV* env = nullptr;
  tDRVDBC* dbc = nullptr;    // the connection, also for statements and descriptors
  tDRVSTMT* stmt = nullptr;  // the statement, also for descriptors
  TDesc* desc = nullptr;
  terror* diag = nullptr;
  SQLINTEGER version = 3;    // ODBC version the diagnostics are posted in
  std::shared_ptr<TraceFile> trace;
  bool traceodbc = false;    // the connection's TRACEODBC setting when the call began
  // The statement's cancel state, held for the call: it outlives a statement freed meanwhile.
  std::shared_ptr<TStatementCancel> cancel;
  bool lines = false;        // this call writes its entry line and trailer
  std::optional<std::string> trailer;  // replaces "  --> %d" when set
  bool writeTrailer = true;

  // Settings of the handle's connection (defaults for an environment).
  const TConfig& config() const;
  SQLRETURN Post(std::string_view state) const { return PostDiagnostic(state, *diag, version); }
  SQLRETURN Post(std::string_view state, std::string_view detail) const {
    return PostDiagnosticDetail(state, *diag, version, detail);
  }
  // A text argument converted by the connection's settings; nullopt for nil.
  std::optional<std::string> InputText(const void* text, SQLLEN length) const {
    return ConvertInputText(config(), text, length);
  }
  // Writes a line of this call's trace (only when the call traces).
  void Trace(std::string_view line) const {
    if (lines) WriteTraceLine(trace, line);
  }
};

enum class TraceLines : std::uint8_t { WithTraceOdbc, WhenFileOpen, None };
enum class Failure : std::uint8_t { GeneralError, MemoryError, Silent };

struct FrameOptions {
  TraceLines lines = TraceLines::WithTraceOdbc;
  Failure failure = Failure::GeneralError;
  bool clearDiag = true;
  // Calls on one environment or connection run one at a time (their diagnostic area is shared by
  // every thread using the handle); off for the calls that free the handle.
  bool serial = true;
};

// Finds a live handle of the kind and fills the call; false for an invalid handle.
bool ResolveHandle(HandleKind kind, SQLHANDLE handle, ExportCall& call);
// Turns the exception in flight into the call's diagnostic and return code.
SQLRETURN ReportFailure(ExportCall& call, Failure failure) noexcept;
// The handle as the entry lines write it: "Name: " + address.
inline std::string EntryName(std::string_view name, const void* handle) {
  std::string s(name);
  s += ": ";
  s += HexAddress(handle);
  return s;
}

// Counts the exports running on this thread, so nested calls can be told from the application's.
class ExportNesting {
 public:
  ExportNesting() { ++depth_; }
  ~ExportNesting() { --depth_; }
  ExportNesting(const ExportNesting&) = delete;
  ExportNesting& operator=(const ExportNesting&) = delete;
  bool Outermost() const { return depth_ == 1; }

 private:
  static inline thread_local int depth_ = 0;
};

// Runs an export. entry() gives the entry line (empty: none); body(call) does the work.
template <class Entry, class Body>
SQLRETURN RunExport(HandleKind kind, SQLHANDLE handle, FrameOptions options, Entry&& entry,
                    Body&& body) noexcept {
  ExportCall call;
  if (!ResolveHandle(kind, handle, call)) return SQL_INVALID_HANDLE;
  // Only the application's call empties the area: an export that another one calls (a fetch
  // filling its bound columns, SQLExecDirect running SQLExecute) keeps what the outer call posted.
  ExportNesting nesting;
  std::unique_lock<std::recursive_mutex> serial;
  if (options.serial) {
    if (kind == HandleKind::Dbc) serial = std::unique_lock(call.dbc->callmutex);
    else if (kind == HandleKind::Env) serial = std::unique_lock(call.env->callmutex);
  }
  if (options.clearDiag && nesting.Outermost()) ClearDiagnostic(*call.diag);
  switch (options.lines) {
    case TraceLines::WithTraceOdbc: call.lines = call.traceodbc && call.trace; break;
    case TraceLines::WhenFileOpen: call.lines = call.trace && call.trace->IsOpen(); break;
    case TraceLines::None: call.lines = false; break;
  }
  try {
    BindWideCall(call.dbc);
    if (call.lines) {
      std::string line = entry();
      if (!line.empty()) WriteTraceLine(call.trace, line);
    }
    SQLRETURN rc = body(call);
    if (call.lines && call.writeTrailer)
      WriteTraceLine(call.trace, call.trailer ? *call.trailer : TraceFormat("  --> %d", rc));
    return rc;
  } catch (...) {
    return ReportFailure(call, options.failure);
  }
}

// The common shapes.
template <class Body>
SQLRETURN StatementExport(SQLHSTMT h, std::string_view name, Body&& body) noexcept {
  return RunExport(HandleKind::Stmt, h, {}, [&] { return EntryName(name, h); },
                   std::forward<Body>(body));
}
template <class Body>
SQLRETURN ConnectionExport(SQLHDBC h, std::string_view name, Body&& body) noexcept {
  return RunExport(HandleKind::Dbc, h, {}, [&] { return EntryName(name, h); },
                   std::forward<Body>(body));
}
template <class Body>
SQLRETURN EnvironmentExport(SQLHENV h, Body&& body) noexcept {
  return RunExport(HandleKind::Env, h, {TraceLines::None}, [] { return std::string(); },
                   std::forward<Body>(body));
}
// An export whose work is not available: SQL_ERROR with HYC00 on its handle.
SQLRETURN NotImplementedExport(HandleKind kind, SQLHANDLE handle, std::string_view name) noexcept;

// Holds the connection's mutex for a scope; released on every path.
using ConnectionLock = std::lock_guard<std::recursive_timed_mutex>;

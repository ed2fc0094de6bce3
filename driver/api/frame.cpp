/*
 * Turns a raw handle into a filled ExportCall before an export's work starts, and an exception
 * that escapes the work into a posted diagnostic and a return code. RunExport calls ResolveHandle
 * first and can reach ReportFailure only after that succeeded, so the call's diag pointer is set
 * by the time anything is posted.
 */
#include "api/frame.h"

#include <stdexcept>

const TConfig& ExportCall::config() const {
  // Static because a reference is returned; a call on an environment has no connection and reads
  // these defaults.
  static const TConfig defaults{};
  return dbc ? dbc->config : defaults;
}

namespace {

// Fills the call from a handle that is live (the registry's lock is held meanwhile).
bool FillCall(HandleKind kind, SQLHANDLE handle, ExportCall& call) {
  call.kind = kind;
  switch (kind) {
    case HandleKind::Env: {
      auto* env = static_cast<tDRVENV*>(handle);
      if (env->magic != HandleMagic) return false;
      call.env = env;
      call.diag = &env->diag;
      // Diagnostics on an environment are posted as version 3, whatever its own odbcversion says.
      call.version = 3;
      return true;
    }
    case HandleKind::Dbc: {
      auto* dbc = static_cast<tDRVDBC*>(handle);
      if (dbc->magic != HandleMagic) return false;
      call.dbc = dbc;
      call.env = dbc->env;
      call.diag = &dbc->diag;
      call.version = dbc->env ? dbc->env->odbcversion : 3;
      call.trace = dbc->tracefile;
      call.traceodbc = dbc->config.traceodbc;
      return true;
    }
    case HandleKind::Stmt: {
      auto* stmt = static_cast<tDRVSTMT*>(handle);
      if (stmt->magic != HandleMagic) return false;
      call.stmt = stmt;
      call.dbc = stmt->dbc;
      call.env = stmt->dbc ? stmt->dbc->env : nullptr;
      call.diag = &stmt->diag;
      call.version = call.env ? call.env->odbcversion : 3;
      call.trace = stmt->tracefile;
      call.traceodbc = stmt->dbc && stmt->dbc->config.traceodbc;
      call.cancel = stmt->cancelstate;
      return true;
    }
    case HandleKind::Desc: {
      auto* desc = static_cast<TDesc*>(handle);
      if (desc->magic != HandleMagic) return false;
      call.desc = desc;
      call.stmt = desc->stmt;
      call.dbc = desc->stmt ? desc->stmt->dbc : nullptr;
      call.env = call.dbc ? call.dbc->env : nullptr;
      call.diag = &desc->diag;
      call.version = 3;
      call.trace = desc->stmt ? desc->stmt->tracefile : nullptr;
      call.traceodbc = call.dbc && call.dbc->config.traceodbc;
      return true;
    }
  }
  return false;
}

struct Resolving {
  HandleKind kind;
  SQLHANDLE handle;
  ExportCall& call;
};

}  // namespace

bool ResolveHandle(HandleKind kind, SQLHANDLE handle, ExportCall& call) {
  Resolving resolving{kind, handle, call};
  // The callback captures nothing; its arguments travel through the context pointer, which stays
  // valid because resolving lives on this stack frame.
  return WithRegisteredHandle(handle, kind, [](void* context) {
    auto& r = *static_cast<Resolving*>(context);
    return FillCall(r.kind, r.handle, r.call);
  }, &resolving);
}

SQLRETURN ReportFailure(ExportCall& call, Failure failure) noexcept {
  if (failure == Failure::Silent) return SQL_ERROR;
  try {
    try {
      // Rethrows the exception being handled so that the handlers below can sort it by type.
      // Outside a catch block this would terminate the program.
      throw;
    } catch (const OdbcError& e) {
      // With Failure::MemoryError even a typed error loses its own state and text and becomes
      // HY001.
      if (failure == Failure::MemoryError) return call.Post("HY001");
      return call.Post(e.state(), e.what());
    } catch (const std::bad_alloc&) {
      return call.Post("HY001");
    } catch (const std::exception& e) {
      if (failure == Failure::MemoryError) return call.Post("HY001");
      return call.Post("HY000", e.what());
    } catch (...) {
      return call.Post(failure == Failure::MemoryError ? "HY001" : "HY000");
    }
  } catch (...) {
    // Posting can itself throw, for instance when memory is short; it must end here because the
    // function is noexcept.
    return SQL_ERROR;
  }
}

SQLRETURN NotImplementedExport(HandleKind kind, SQLHANDLE handle, std::string_view name) noexcept {
  return RunExport(kind, handle, {}, [&] { return EntryName(name, handle); },
                   [](ExportCall& call) { return call.Post("HYC00"); });
}

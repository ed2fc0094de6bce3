/*
 * Creates and frees environments, connections and statements, and keeps the lists that tie them
 * together. A new record gets its magic and is registered, a connection or statement is then
 * linked into its parent's list, and only after that is the handle handed out. Freeing takes the
 * record out of the registry and zeroes its magic before deleting it. FreeConnect goes through
 * CloseConnection, which drops the statements with FreeStatement, and an environment can go only
 * once its connection list is empty. Pending grouped inserts are flushed before a statement or
 * connection goes, and a failed flush can keep either alive.
 */
#include "api/handle_lifecycle.h"

#include <optional>
#include <thread>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_attributes.h"
#include "api/library_entry.h"
#include "platform/host_program.h"
#include "server/http_client_lifetime.h"
#include "server/insert_group.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/result_set.h"
#include "server/select_cache.h"
#include "server/table_aliases.h"

std::chrono::milliseconds BusyConnectionWait{30000};

// Expects a lock that does not own its mutex yet, since try_lock on an owning unique_lock throws.
// The mutex is tried before the clock is read, so a free one is taken even with a wait of zero. On
// false the lock is not held.
bool LockBusyConnection(std::unique_lock<std::recursive_timed_mutex>& lock) {
  const auto deadline = std::chrono::steady_clock::now() + BusyConnectionWait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Leaves the caller's head null, so freeing the same list again does nothing; SQL_UNBIND followed
// by SQL_DROP relies on that.
void FreeDescRecs(TDescRec*& list) {
  while (list != nullptr) {
    TDescRec* next = list->next;
    delete[] list->putdatabuffer;
    delete list;
    list = next;
  }
}

// Both lists go together because BindCol adds a record to the ird as well as to the ard. Only
// records and counts are reset; other descriptor fields, such as the bind offset pointer, keep
// their values.
void UnbindColumns(tDRVSTMT& stmt) {
  FreeDescRecs(stmt.ard.reclist);
  FreeDescRecs(stmt.ird.reclist);
  stmt.ard.desccount = 0;
  stmt.ird.desccount = 0;
}

void ResetParameters(tDRVSTMT& stmt) {
  FreeDescRecs(stmt.apd.reclist);
  FreeDescRecs(stmt.ipd.reclist);
  stmt.apd.desccount = 0;
  stmt.ipd.desccount = 0;
  // The result of the last execution stays: every SQLExecute sends the statement again anyway,
  // and applications drop parameters right after executing, before they describe the result.
  stmt.prepared = false;
}

namespace {

void InitDescriptor(TDesc& desc, tDRVSTMT* stmt, std::uint16_t kind, SQLULEN arraysize) {
  desc.magic = HandleMagic;
  desc.kindword = kind;
  desc.arraysize = arraysize;
  desc.stmt = stmt;
}

void LinkStatement(tDRVDBC* dbc, tDRVSTMT* stmt) {
  std::lock_guard<std::mutex> guard(dbc->stmtlist);
  stmt->prevstmt = dbc->laststmt;
  if (dbc->laststmt) dbc->laststmt->nextstmt = stmt;
  else dbc->firststmt = stmt;
  dbc->laststmt = stmt;
}

// A missing neighbour means the statement sits at that end, so the connection's first or last
// pointer moves instead. Taking B out of A, B, C makes A.nextstmt C and C.prevstmt A; taking out
// the only statement leaves both ends null.
void UnlinkStatement(tDRVSTMT* stmt) {
  tDRVDBC* dbc = stmt->dbc;
  std::lock_guard<std::mutex> guard(dbc->stmtlist);
  if (stmt->prevstmt) stmt->prevstmt->nextstmt = stmt->nextstmt;
  else dbc->firststmt = stmt->nextstmt;
  if (stmt->nextstmt) stmt->nextstmt->prevstmt = stmt->prevstmt;
  else dbc->laststmt = stmt->prevstmt;
  stmt->prevstmt = stmt->nextstmt = nullptr;
}

// The list mutex is held for the read alone. CloseConnection passes the result to FreeStatement,
// where UnlinkStatement locks the same non-recursive mutex.
tDRVSTMT* FirstStatement(tDRVDBC& dbc) {
  std::lock_guard<std::mutex> guard(dbc.stmtlist);
  return dbc.firststmt;
}

void LinkConnection(tDRVENV* env, tDRVDBC* dbc) {
  std::lock_guard<std::mutex> guard(env->dbclist);
  dbc->prevdbc = env->lastdbc;
  if (env->lastdbc) env->lastdbc->nextdbc = dbc;
  else env->firstdbc = dbc;
  env->lastdbc = dbc;
}

void UnlinkConnection(tDRVDBC* dbc) {
  tDRVENV* env = dbc->env;
  std::lock_guard<std::mutex> guard(env->dbclist);
  if (dbc->prevdbc) dbc->prevdbc->nextdbc = dbc->nextdbc;
  else env->firstdbc = dbc->nextdbc;
  if (dbc->nextdbc) dbc->nextdbc->prevdbc = dbc->prevdbc;
  else env->lastdbc = dbc->prevdbc;
  dbc->prevdbc = dbc->nextdbc = nullptr;
}

bool HasConnections(tDRVENV* env) {
  std::lock_guard<std::mutex> guard(env->dbclist);
  return env->firstdbc != nullptr;
}

// The descriptors are members of the statement's record, so their registrations must go before the
// delete makes their addresses invalid. The caller has already unlinked the statement and freed
// what it owns.
void DropStatementRecord(tDRVSTMT* stmt) {
  UnregisterHandle(&stmt->ard);
  UnregisterHandle(&stmt->ird);
  UnregisterHandle(&stmt->apd);
  UnregisterHandle(&stmt->ipd);
  UnregisterHandle(stmt);
  stmt->magic = stmt->ard.magic = stmt->ird.magic = stmt->apd.magic = stmt->ipd.magic = 0;
  delete stmt;
}

}  // namespace

// After a successful SQL_DROP the pointer is dead. A drop stopped by a failed flush leaves the
// statement linked and usable, and an unknown option succeeds without freeing anything.
SQLRETURN FreeStatement(tDRVSTMT* stmt, SQLUSMALLINT option) {
  stmt->cancelled = false;
  switch (option) {
    case SQL_CLOSE:
      ClearResultSet(*stmt);
      break;
    case SQL_DROP: {
      // A pending insert group goes first. When it fails the statement stays, carrying the error.
      std::string flushed = FlushInsertGroup(*stmt->dbc);
      // Only a reply that starts with '{' counts as sent; an empty reply is a failure too.
      if (flushed.empty() || flushed[0] != '{')
        return PostGroupFailure(*stmt->dbc, flushed, stmt->diag, stmt->dbc->env ? stmt->dbc->env->odbcversion : 3);
      ClearResultSet(*stmt);
      UnbindColumns(*stmt);
      ResetParameters(*stmt);
      FreeAliasList(stmt->aliaslist);
      UnlinkStatement(stmt);
      DropStatementRecord(stmt);
      break;
    }
    case SQL_UNBIND:
      UnbindColumns(*stmt);
      break;
    case SQL_RESET_PARAMS:
      ResetParameters(*stmt);
      break;
    default:
      break;
  }
  return SQL_SUCCESS;
}

// A failed flush has two outcomes. If no group is pending afterwards, nothing is left to save and
// 01000 is posted; if the rows are still waiting, 25000 is posted and its text tells the
// application how to send or drop them.
SQLRETURN SendInsertGroupBeforeClosing(tDRVDBC& dbc, SQLINTEGER version) {
  const std::string flushed = FlushInsertGroup(dbc);
  if (!flushed.empty() && flushed[0] == '{') return SQL_SUCCESS;
  if (!InsertGroupPending(dbc))
    return PostDiagnosticDetail("01000", dbc.diag, version, flushed.substr(0, MaxReplyDetailLength));
  std::string_view reason = flushed;
  // The prefix is removed before the text is cut, so the length limit is spent on the reason
  // itself.
  if (reason.starts_with(GroupFailurePrefix)) reason.remove_prefix(std::string_view(GroupFailurePrefix).size());
  return PostDiagnosticDetail("25000", dbc.diag, version,
                              "Grouped INSERT statements are pending and could not be sent, so the connection stays "
                              "open; send them with SQLEndTran(SQL_COMMIT) or drop them with "
                              "SQLEndTran(SQL_ROLLBACK): " +
                                  std::string(reason.substr(0, MaxReplyDetailLength)));
}

// The result tells whether the pending group was sent, not whether the connection closed: the
// teardown runs either way. On failure only the detail text is stored, and posting a state is left
// to the caller.
bool CloseConnection(tDRVDBC& dbc) {
  // A pending insert group goes before the statements; its failure is the caller's to report.
  // Rows that could not be sent go with the connection.
  std::string flushed = FlushInsertGroup(dbc);
  const bool sent = !flushed.empty() && flushed[0] == '{';
  if (!sent) dbc.diag.detail = flushed.substr(0, MaxReplyDetailLength);
  // Must come before the loop below: each SQL_DROP flushes the group again, and a failing flush
  // would leave the statement at the head of the list, so the loop would not advance.
  DropInsertGroup(dbc);
  while (tDRVSTMT* stmt = FirstStatement(dbc)) FreeStatement(stmt, SQL_DROP);
  ClearSelectCache(dbc);
  FreeMetadataCache(dbc);
  FreeHttpClient(dbc.webclient);
  dbc.connected = false;
  return sent;
}

namespace odbc {

// There is no handle to resolve yet, so this runs outside RunExport with its own catch, and
// failures come back as a bare SQL_ERROR without a diagnostic.
SQLRETURN AllocEnv(SQLHENV* EnvironmentHandle) {
  if (EnvironmentHandle == nullptr) return SQL_ERROR;
  InitDriverLibrary();
  if (!DriverLoadError().empty()) return SQL_ERROR;
  tDRVENV* env = nullptr;
  try {
    AllocZeroed(env);
    env->magic = HandleMagic;
    env->odbcversion = 3;
    RegisterHandle(env, HandleKind::Env);
    *EnvironmentHandle = env;
    return SQL_SUCCESS;
  } catch (...) {
    if (env) {
      UnregisterHandle(env);
      delete env;
    }
    *EnvironmentHandle = SQL_NULL_HENV;
    return SQL_ERROR;
  }
}

SQLRETURN AllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
  return RunExport(HandleKind::Env, EnvironmentHandle, {TraceLines::None, Failure::MemoryError},
                   [] { return std::string(); }, [&](ExportCall& call) -> SQLRETURN {
    if (ConnectionHandle == nullptr) return call.Post("HY009");
    tDRVENV* env = call.env;
    tDRVDBC* dbc = nullptr;
    AllocZeroed(dbc);
    dbc->magic = HandleMagic;
    dbc->env = env;
    dbc->config.msaccesshost = HostIsMsAccess();
    RegisterHandle(dbc, HandleKind::Dbc);
    LinkConnection(env, dbc);
    *ConnectionHandle = dbc;
    return SQL_SUCCESS;
  });
}

SQLRETURN AllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
  tDRVSTMT* created = nullptr;
  return RunExport(HandleKind::Dbc, ConnectionHandle, {TraceLines::WithTraceOdbc, Failure::MemoryError},
                   [&] { return EntryName("SQLAllocStmt", ConnectionHandle); },
                   [&](ExportCall& call) -> SQLRETURN {
    if (StatementHandle == nullptr) return call.Post("HY009");
    tDRVDBC* dbc = call.dbc;
    tDRVSTMT* stmt = nullptr;
    AllocZeroed(stmt);
    stmt->magic = HandleMagic;
    InitDescriptor(stmt->ard, stmt, KindARD, 1);
    InitDescriptor(stmt->ird, stmt, KindIRD, 0);
    InitDescriptor(stmt->apd, stmt, KindAPD, 1);
    InitDescriptor(stmt->ipd, stmt, KindIPD, 0);
    stmt->dbc = dbc;
    // FillCall takes the trace file from the statement, not from its connection, so it has to be
    // set here for the statement's calls to be traced.
    stmt->tracefile = dbc->tracefile;
    stmt->metadataid = dbc->metadataid;
    RegisterHandle(stmt, HandleKind::Stmt);
    // Each descriptor is a handle of its own to the registry, although it lives inside the
    // statement. DropStatementRecord has to undo every registration made here.
    RegisterHandle(&stmt->ard, HandleKind::Desc);
    RegisterHandle(&stmt->ird, HandleKind::Desc);
    RegisterHandle(&stmt->apd, HandleKind::Desc);
    RegisterHandle(&stmt->ipd, HandleKind::Desc);
    ApplyStatementDefaults(*stmt);
    LinkStatement(dbc, stmt);
    *StatementHandle = stmt;
    created = stmt;
    call.trailer = TraceFormat("  --> %d, Handle: %p", SQL_SUCCESS, created);
    return SQL_SUCCESS;
  });
}

SQLRETURN AllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      return AllocEnv(reinterpret_cast<SQLHENV*>(OutputHandle));
    case SQL_HANDLE_DBC:
      return AllocConnect(InputHandle, reinterpret_cast<SQLHDBC*>(OutputHandle));
    case SQL_HANDLE_STMT:
      return AllocStmt(InputHandle, reinterpret_cast<SQLHSTMT*>(OutputHandle));
    case SQL_HANDLE_DESC:
      // Descriptors cannot be allocated separately; the refusal is posted on the connection and
      // OutputHandle is left unwritten.
      return RunExport(HandleKind::Dbc, InputHandle, {TraceLines::None}, [] { return std::string(); },
                       [](ExportCall& call) { return PostDiagnostic("HYC00", *call.diag, 3); });
    default:
      return SQL_ERROR;
  }
}

SQLRETURN FreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLFreeStmt: %p, Option: %d", StatementHandle, Option); },
                   [&](ExportCall& call) -> SQLRETURN {
    // The trace file and flag are kept in the call before the record may go.
    tDRVDBC& dbc = *call.dbc;
    SQLRETURN rc;
    std::optional<terror> failed;
    {
      ConnectionLock lock(dbc.mutex);
      rc = FreeStatement(call.stmt, Option);
      // An error from a drop means the statement still exists, so its diagnostic can be read; it
      // is copied while the connection is still locked.
      if (rc == SQL_ERROR && Option == SQL_DROP) failed = call.stmt->diag;
    }
    // Runs after dbc.mutex is released. A serial connection export that locks dbc.mutex in its
    // body already holds callmutex from the frame, so taking the two in the opposite order here
    // could deadlock.
    if (failed) {
      // The statement keeps the failed group's diagnostic; the connection gets it too, since the
      // Driver Manager reads a failed SQLFreeHandle's diagnostics from the connection.
      std::lock_guard<std::recursive_mutex> serial(dbc.callmutex);
      dbc.diag = std::move(*failed);
    }
    return rc;
  });
}

SQLRETURN FreeConnect(SQLHDBC ConnectionHandle) {
  // The last option turns serial off: the frame would release callmutex only after the body
  // returns, when the record holding that mutex is already deleted.
  return RunExport(HandleKind::Dbc, ConnectionHandle, {TraceLines::None, Failure::GeneralError, true, false}, [] { return std::string(); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC* dbc = call.dbc;
    std::unique_lock<std::recursive_timed_mutex> lock(dbc->mutex, std::defer_lock);
    if (!LockBusyConnection(lock)) return call.Post("HY010", "Connection is busy in another thread");
    // A connection freed while connected is closed first; grouped rows that cannot be sent keep it.
    if (dbc->connected && SendInsertGroupBeforeClosing(*dbc, call.version) == SQL_ERROR) return SQL_ERROR;
    // Statements of a connection that never connected are freed as well.
    CloseConnection(*dbc);
    FreeHttpClient(dbc->webclient);
    CloseTraceFile(dbc->tracefile);
    UnregisterHandle(dbc);
    UnlinkConnection(dbc);
    dbc->magic = 0;
    // The mutex is part of the record, so it is unlocked before the delete; otherwise the lock's
    // destructor would touch freed memory.
    lock.unlock();
    delete dbc;
    return SQL_SUCCESS;
  });
}

SQLRETURN FreeEnv(SQLHENV EnvironmentHandle) {
  return RunExport(HandleKind::Env, EnvironmentHandle, {TraceLines::None, Failure::GeneralError, true, false}, [] { return std::string(); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVENV* env = call.env;
    // Any allocated connection blocks the call, whether or not it is connected.
    if (HasConnections(env)) return call.Post("HY010");
    UnregisterHandle(env);
    env->magic = 0;
    delete env;
    return SQL_SUCCESS;
  });
}

SQLRETURN FreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  switch (HandleType) {
    case SQL_HANDLE_ENV: return FreeEnv(Handle);
    case SQL_HANDLE_DBC: return FreeConnect(Handle);
    case SQL_HANDLE_STMT: return FreeStmt(Handle, SQL_DROP);
    // Descriptor handles end up here as well, since they are freed only with their statement.
    default: return SQL_INVALID_HANDLE;
  }
}

}  // namespace odbc

// SQLConnect, SQLDriverConnect, SQLDisconnect and SQLEndTran.
#include <ctime>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/handle_lifecycle.h"
#include "api/saved_file_dsn.h"
#include "api/setup_dialog.h"
#include "core/data_source_settings.h"
#include "core/url_display.h"
#include "platform/secret_text.h"
#include "server/connect_exchange.h"
#include "server/http_client.h"
#include "server/insert_group.h"

namespace {

// Opens and closes the server connection that a tDRVDBC stands for. Both connect calls load their
// settings into the handle with LoadDataSource, start a new trace and then contact the server
// through ConnectToServer; DriverConnect adds a setup dialog, a second attempt and an output
// connection string. The settings have to be loaded before StartTrace, which reads the trace
// switches from dbc.config. A failed attempt leaves its reason in dbc.diag.detail, and the connect
// call posts it under 08001. Disconnect takes the connection's mutex first and closes the trace
// file last.
std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%x %X", &tm);
  return buf;
}

// The trace file of an earlier connect on this handle is closed first, even when tracing is now
// off. Either switch opens a file, but the call and result lines written after a connect need
// traceodbc.
void StartTrace(tDRVDBC& dbc) {
  CloseTraceFile(dbc.tracefile);
  if (!dbc.config.tracesql && !dbc.config.traceodbc) return;
  dbc.tracefile = OpenTraceFile(dbc);
  WriteTraceLine(dbc.tracefile, TraceFormat("Logging started at %s", LocalTimeText()));
  WriteTraceLine(dbc.tracefile, TraceFormat("  EnvironmentHandle: %p  ConnectionHandle: %p",
                                            static_cast<const void*>(dbc.env), static_cast<const void*>(&dbc)));
}

// Ends a "transaction" of a connection, which runs in autocommit: a commit sends the pending insert
// group and reports how that went; a rollback drops it unsent. The caller holds the mutex.
SQLRETURN EndInsertGroup(tDRVDBC& dbc, SQLSMALLINT completion, terror& diag, SQLINTEGER version) {
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) return PostDiagnostic("HY012", diag, version);
  if (completion == SQL_ROLLBACK) {
    DropInsertGroup(dbc);
    return SQL_SUCCESS;
  }
  std::string flushed = FlushInsertGroup(dbc);
  if (!flushed.empty() && flushed[0] == '{') return SQL_SUCCESS;
  return PostGroupFailure(dbc, flushed, diag, version);
}

// A stored password that could not be decrypted fails the connect before anything is sent.
bool StoredPasswordUnusable(tDRVDBC& dbc) {
  // The reason is put where a failed ConnectToServer also leaves its own, so callers report both
  // the same way. Returning true short-circuits their condition and ConnectToServer is not called.
  if (dbc.passworderror.empty()) return false;
  dbc.diag.detail = dbc.passworderror;
  return true;
}

}  // namespace

namespace odbc {

SQLRETURN Connect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName,
                  SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) {
  // The entry line is written after a successful connect only.
  return RunExport(HandleKind::Dbc, ConnectionHandle, {TraceLines::None}, [] { return std::string(); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC& dbc = *call.dbc;
    std::string dsn = call.InputText(ServerName, NameLength1).value_or("");
    std::string user = call.InputText(UserName, NameLength2).value_or("");
    // The driver's copies of the password are wiped once the settings hold it.
    const SecretText password = call.InputText(Authentication, NameLength3).value_or("");
    if (dbc.connected) return call.Post("08002");
    const SecretText quoted = QuoteConnectionStringValue(password);
    SecretText text;
    text.reserve(dsn.size() + user.size() + quoted.size() + 16);
    text.append("DSN=").append(QuoteConnectionStringValue(dsn)).append(";UID=").append(QuoteConnectionStringValue(user));
    text.append(";PWD=").append(quoted);
    const bool known = LoadDataSource(dbc, text);
    StartTrace(dbc);
    WriteTraceLine(dbc.tracefile, TraceFormat("  URL: %s   User: %s  Database: %s", UrlForDisplay(dbc.serverurl), dbc.loginuser,
                                              dbc.database));
    if (!StoredPasswordUnusable(dbc) && ConnectToServer(dbc)) {
      if (dbc.config.traceodbc) {
        WriteTraceLine(dbc.tracefile, TraceFormat("SQLConnect: %p, ServerName:%s, UserName:%s, Authentication:%s",
                                                  ConnectionHandle, dsn, user, ""));
        WriteTraceLine(dbc.tracefile, "  --> 0");
      }
      return SQL_SUCCESS;
    }
    std::string detail = dbc.diag.detail;
    if (!known && dbc.serverurl.empty()) detail = "Data source name not found: " + dsn;
    SQLRETURN rc = call.Post("08001", detail);
    if (!detail.empty()) WriteTraceLine(dbc.tracefile, TraceFormat("SQLConnect: Error:%s", detail));
    else WriteTraceLine(dbc.tracefile, TraceFormat("SQLConnect: HOST:%s Could not connect", UrlForDisplay(dbc.serverurl)));
    return rc;
  });
}

SQLRETURN DriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                        SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                        SQLUSMALLINT fDriverCompletion) {
  return RunExport(HandleKind::Dbc, hdbc, {TraceLines::None}, [] { return std::string(); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC& dbc = *call.dbc;
    // The input and output strings may hold passwords: wiped when the call is over.
    const SecretText in = call.InputText(szConnStrIn, cbConnStrIn).value_or("");
    if (dbc.connected) return call.Post("08002");
    auto fail = [&](std::string_view detail) {
      SQLRETURN rc = call.Post("08001", detail);
      WriteEmptyText(szConnStrOut, cbConnStrOutMax);
      if (pcbConnStrOut) *pcbConnStrOut = 0;
      return rc;
    };

    bool known = LoadDataSource(dbc, in);
    // A connection string that names a server is complete without a data source.
    bool dsnless = GetConnectionStringValue(in, "DSN").empty() && !dbc.serverurl.empty();
    SQLUSMALLINT completion = dsnless ? SQL_DRIVER_NOPROMPT : fDriverCompletion;
    if (!known && !dsnless && completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_PROMPT) {
      WriteTraceLine(dbc.tracefile, "SQLDriverConnect: invalid DSN ");
      const std::string dsn = GetConnectionStringValue(in, "DSN");
      return fail(dsn.empty() ? std::string("No server URL given") : "Data source name not found: " + dsn);
    }
    StartTrace(dbc);
    std::string masked = MaskConnectionString(in);
    WriteTraceLine(dbc.tracefile, TraceFormat("  Connection string: %s", masked));
    WriteTraceLine(dbc.tracefile, TraceFormat("  URL: %s   User: %s  Database: %s nDriverCompletion: %d",
                                              UrlForDisplay(dbc.serverurl), dbc.loginuser, dbc.database,
                                              fDriverCompletion));

    SQLRETURN rc = SQL_ERROR;
    bool connected = false;
    for (int attempt = 1; attempt <= 2 && !connected; ++attempt) {
      bool prompt = completion == SQL_DRIVER_PROMPT ||
                    ((completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED) &&
                     (dbc.loginuser.empty() || attempt == 2));
      if (prompt) {
        DialogOutcome outcome = ShowSetupDialog(dbc, true, hwnd);
        if (outcome == DialogOutcome::Cancelled) {
          rc = call.Post("HY000", "Setup cancelled by user");
          rc = SQL_NO_DATA;
          break;
        }
        if (outcome == DialogOutcome::Unavailable) {
          if (completion == SQL_DRIVER_PROMPT) return fail("The setup dialog cannot be shown");
          // Nothing can change between attempts without the dialog.
          if (attempt == 2) break;
        }
      }
      if (!StoredPasswordUnusable(dbc) && ConnectToServer(dbc)) {
        connected = true;
        rc = SQL_SUCCESS;
      } else if (completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_COMPLETE_REQUIRED) {
        break;
      }
    }
    if (!connected && rc != SQL_NO_DATA) {
      std::string detail = dbc.diag.detail;
      if (!detail.empty()) WriteTraceLine(dbc.tracefile, TraceFormat("SQLDriverConnect: Error:%s", detail));
      else WriteTraceLine(dbc.tracefile,
                          TraceFormat("SQLDriverConnect: HOST:%s Could not connect", UrlForDisplay(dbc.serverurl)));
      return fail(detail);
    }

    SecretText out = BuildOutConnectionString(dbc);
    std::string savefile = GetConnectionStringValue(in, "SAVEFILE");
    if (!savefile.empty()) {
      // The Driver Manager saves this text as a file DSN: no password in the clear, and a file
      // that only its owner can read.
      SecretText joined;
      joined.reserve(in.size() + 1 + out.size());
      joined.append(in);
      // A ";" keeps the input's last entry from running into the first one built.
      if (!in.empty() && in.back() != ';') joined.push_back(';');
      joined.append(out);
      out = SecretText(SealConnectionStringPasswords(joined));
      PrepareSavedFileDsn(SavedFileDsnPath(savefile));
    }
    SQLRETURN copied = CopyOutputText(out, szConnStrOut, cbConnStrOutMax, pcbConnStrOut, &dbc.config,
                                      OutputConversion::ByConfig, call.diag);
    if (rc == SQL_SUCCESS) rc = copied;
    if (dbc.config.traceodbc) {
      WriteTraceLine(dbc.tracefile,
                     TraceFormat("SQLDriverConnect: %p, szConnStrIn: %s, szConnStrOut: %s, nDriverCompletion: %d",
                                 hdbc, masked, MaskConnectionString(out), fDriverCompletion));
      WriteTraceLine(dbc.tracefile, TraceFormat("  --> %d", rc));
    }
    return rc;
  });
}

SQLRETURN Disconnect(SQLHDBC ConnectionHandle) {
  return RunExport(HandleKind::Dbc, ConnectionHandle, {}, [&] { return EntryName("SQLDisconnect", ConnectionHandle); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC& dbc = *call.dbc;
    if (!dbc.connected) {
      call.writeTrailer = false;
      return call.Post("08003");
    }
    std::unique_lock<std::recursive_timed_mutex> lock(dbc.mutex, std::defer_lock);
    if (!LockBusyConnection(lock)) {
      call.writeTrailer = false;
      return call.Post("HY010", "Connection is busy in another thread");
    }
    // Grouped INSERTs that cannot be sent keep the connection open; once they went, disconnected
    // either way, and their failure is reported.
    SQLRETURN rc = SendInsertGroupBeforeClosing(dbc, call.version);
    if (rc == SQL_ERROR) return rc;
    if (!CloseConnection(dbc)) rc = call.Post("01000");
    lock.unlock();
    // The trailer goes out before the file closes.
    if (call.lines) WriteTraceLine(call.trace, TraceFormat("  --> %d", rc));
    call.writeTrailer = false;
    CloseTraceFile(dbc.tracefile);
    return rc;
  });
}

SQLRETURN EndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
  constexpr FrameOptions untraced{TraceLines::None, Failure::GeneralError, true};
  if (HandleType == SQL_HANDLE_DBC) {
    return RunExport(HandleKind::Dbc, Handle, untraced, [] { return std::string(); }, [&](ExportCall& call) {
      ConnectionLock lock(call.dbc->mutex);
      return EndInsertGroup(*call.dbc, CompletionType, *call.diag, call.version);
    });
  }
  if (HandleType != SQL_HANDLE_ENV) return SQL_INVALID_HANDLE;
  return RunExport(HandleKind::Env, Handle, untraced, [] { return std::string(); }, [&](ExportCall& call) {
    // Every connection of the environment; one busy in another thread is not waited for (its
    // mutex comes after the list's here, before it when a connection is freed).
    SQLRETURN rc = SQL_SUCCESS;
    std::lock_guard<std::mutex> list(call.env->dbclist);
    for (tDRVDBC* dbc = call.env->firstdbc; dbc != nullptr; dbc = dbc->nextdbc) {
      std::unique_lock<std::recursive_mutex> serial(dbc->callmutex, std::try_to_lock);
      std::unique_lock<std::recursive_timed_mutex> lock(dbc->mutex, std::try_to_lock);
      if (!serial.owns_lock() || !lock.owns_lock()) {
        rc = PostDiagnosticDetail("HY010", *call.diag, call.version, "A connection is busy in another thread");
        continue;
      }
      if (EndInsertGroup(*dbc, CompletionType, dbc->diag, call.version) != SQL_SUCCESS) {
        *call.diag = dbc->diag;
        rc = SQL_ERROR;
      }
    }
    return rc;
  });
}

}  // namespace odbc

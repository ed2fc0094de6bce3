// Allocation and teardown of the handle records.
#pragma once

#include <sql.h>

#include <chrono>
#include <mutex>

#include "core/handles.h"

// Frees a descriptor record chain with the data-at-execution buffers it owns.
void FreeDescRecs(TDescRec*& list);
// Frees the ARD and IRD records.
void UnbindColumns(tDRVSTMT& stmt);
// Frees the APD and IPD records and clears prepared and executed.
void ResetParameters(tDRVSTMT& stmt);
// The body of SQLFreeStmt; SQL_DROP frees the record.
SQLRETURN FreeStatement(tDRVSTMT* stmt, SQLUSMALLINT option);
// Sends the pending insert group of a connection about to close. SQL_ERROR with 25000 on the
// connection when the group could not reach the script: it stays pending and the connection must
// stay open, as with a transaction in progress. Else SQL_SUCCESS, or 01000 with the group's failure.
SQLRETURN SendInsertGroupBeforeClosing(tDRVDBC& dbc, SQLINTEGER version);
// Sends a pending insert group, drops every statement, the caches and the HTTP client; clears
// connected. False when the group failed, with its error as the connection's diagnostic detail.
bool CloseConnection(tDRVDBC& dbc);

// How long SQLFreeConnect and SQLDisconnect wait for a connection busy in another thread.
extern std::chrono::milliseconds BusyConnectionWait;

// Takes the connection's mutex into lock, waiting at most BusyConnectionWait; false when it
// stayed busy. (Polls with try_lock, which every thread checker understands.)
bool LockBusyConnection(std::unique_lock<std::recursive_timed_mutex>& lock);

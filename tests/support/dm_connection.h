// Environments and connections of the Driver Manager for the tests that go through it.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "dm_diagnostics.h"

// A new environment of the given ODBC version, or SQL_NULL_HENV.
inline SQLHENV NewOdbcEnvironment(SQLINTEGER version = SQL_OV_ODBC3) {
  SQLHENV env = SQL_NULL_HENV;
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return SQL_NULL_HENV;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(version)), 0);
  return env;
}

// Allocates dbc on env and connects it with the connection string, without a prompt.
inline ::testing::AssertionResult DriverConnect(SQLHENV env, SQLHDBC& dbc, std::string in) {
  if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return ::testing::AssertionFailure() << "no connection handle";
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) return ::testing::AssertionFailure() << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  return ::testing::AssertionSuccess();
}

// Frees the statement and the connection (disconnecting it) where they are set, and clears both.
inline void FreeConnectionHandles(SQLHDBC& dbc, SQLHSTMT& stmt) {
  if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  stmt = SQL_NULL_HSTMT;
  if (dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  dbc = SQL_NULL_HDBC;
}

// A connection and its one statement.
struct DmConnection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Connects dbc on env with the connection string, without a prompt, and allocates stmt on it.
inline ::testing::AssertionResult OpenConnection(SQLHENV env, SQLHDBC& dbc, SQLHSTMT& stmt, const std::string& in) {
  ::testing::AssertionResult connected = DriverConnect(env, dbc, in);
  if (!connected) return connected;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS)
    return ::testing::AssertionFailure() << "no statement handle";
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult OpenConnection(SQLHENV env, DmConnection& c, const std::string& in) {
  return OpenConnection(env, c.dbc, c.stmt, in);
}

inline void FreeConnectionHandles(DmConnection& c) { FreeConnectionHandles(c.dbc, c.stmt); }

// A connection with the name its test reports it by, such as "ours" beside "MariaDB".
struct NamedDmConnection : DmConnection {
  explicit NamedDmConnection(const char* who) : name(who) {}
  const char* name;
};

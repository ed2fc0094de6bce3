// Handles allocated through the driver's internal entry points, freed at scope end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/entry_points.h"
#include "core/handles.h"

struct DriverHandles {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;

  DriverHandles() {
    EXPECT_EQ(odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  ~DriverHandles() {
    if (dbc) odbc::FreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) odbc::FreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHSTMT NewStatement() {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    return stmt;
  }
  // Connects to a server URL with the further keys of a connection string (no prompt).
  SQLRETURN ConnectTo(const std::string& url, const std::string& keys) {
    std::string in = "SERVER=" + url + ";" + keys;
    return odbc::DriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
  }
  tDRVENV& Env() { return *static_cast<tDRVENV*>(env); }
  tDRVDBC& Dbc() { return *static_cast<tDRVDBC*>(dbc); }
  static tDRVSTMT& Stmt(SQLHSTMT h) { return *static_cast<tDRVSTMT*>(h); }
};

// What the tests of handles used from several threads share: their time bound, a way to run a
// body on n threads, a small catalog and a connect to the loopback fake server.
#pragma once

#include <sql.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/entry_points.h"
#include "fake_server.h"

using Clock = std::chrono::steady_clock;
inline constexpr auto TimeBound = std::chrono::seconds(20);

// Database d with table t of one INT column a.
inline const std::string SmallConnectReply =
    R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"int"}]}]}]})";

// Runs body(thread index) on n threads and waits for them.
template <class Body>
void OnThreads(int n, Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (std::thread& t : threads) t.join();
}

inline SQLRETURN ConnectTo(SQLHDBC dbc, const FakeServer& server) {
  std::string in = "SERVER=" + server.Url() + ";UID=u;PWD=p;DATABASE=d";
  return odbc::DriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT);
}

// An environment and a connection to the loopback fake server, made by Open and freed by Close.
struct FakeServerConnection {
  void Open() {
    ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(ConnectTo(dbc, server), SQL_SUCCESS);
  }
  void Close() {
    EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  }
  FakeServer server{std::chrono::seconds(120)};
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

// What the tests of handles used from several threads share: their time bound, a way to run a
// body on n threads, a small catalog and a connect to the loopback fake server.
#pragma once

#include <sql.h>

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

// Threads through unixODBC's Driver Manager against the local stack, as connection pools and
// threaded applications use the driver. The driver section asks the Driver Manager for no
// serialisation of its own (Threading = 0), so the driver's own guards are what is tested.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_dm_fixture.h"
#include "stack_env.h"

namespace {

using Clock = std::chrono::steady_clock;
// Limits how long the loops go on starting new rounds. A slow stack leads to fewer rounds and not
// to a failure; a call already running is not cut short.
constexpr auto TimeBound = std::chrono::seconds(30);

// Runs body(0) to body(n-1), each on its own thread with its own copy of body, and returns when
// all have ended. The joins are what let the callers' lambdas capture locals by reference.
template <class Body>
void OnThreads(int n, Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (std::thread& t : threads) t.join();
}

class ThreadsThroughDriverManager : public StackDmTest {
 protected:
  void TearDown() override {
    if (env) {
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    env = SQL_NULL_HENV;
  }
  // A connected connection, or null with a failure counted.
  SQLHDBC Connect(std::atomic<int>& failures) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
      ++failures;
      return SQL_NULL_HDBC;
    }
    std::string in = env_->ConnectionString();
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      ADD_FAILURE() << FirstDiag(SQL_HANDLE_DBC, dbc).message;
      ++failures;
    }
    return dbc;
  }
};

TEST_F(ThreadsThroughDriverManager, StatementsComeAndGoOnOneConnection) {
  std::atomic<int> failures{0};
  SQLHDBC dbc = Connect(failures);
  ASSERT_EQ(failures.load(), 0);
  const auto deadline = Clock::now() + TimeBound;
  // Up to 4 x 2000 statements are allocated and freed on one shared connection. Failures are
  // counted in an atomic and checked after the join, because a fatal assertion on a worker thread
  // would not end the test.
  OnThreads(4, [&](int index) {
    for (int i = 0; i < 2000 && Clock::now() < deadline; ++i) {
      SQLHSTMT s = SQL_NULL_HSTMT;
      if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) {
        ++failures;
        continue;
      }
      // One thread also runs statements on its own handles meanwhile.
      if (index == 0 && i % 50 == 0) {
        std::string sql = "SELECT 1";
        if (!SQL_SUCCEEDED(SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) ++failures;
      }
      if (SQLFreeHandle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

TEST_F(ThreadsThroughDriverManager, ConnectionsComeAndGoOnOneEnvironment) {
  std::atomic<int> failures{0};
  const auto deadline = Clock::now() + TimeBound;
  // Up to 6 x 10 connections share only the environment; the connection and statement handles stay
  // within their thread.
  OnThreads(6, [&](int) {
    for (int i = 0; i < 10 && Clock::now() < deadline; ++i) {
      SQLHDBC dbc = Connect(failures);
      if (!dbc) continue;
      SQLHSTMT s = SQL_NULL_HSTMT;
      if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) == SQL_SUCCESS) {
        std::string sql = "SELECT 1";
        if (!SQL_SUCCEEDED(SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) ++failures;
        SQLFreeHandle(SQL_HANDLE_STMT, s);
      }
      if (SQLDisconnect(dbc) != SQL_SUCCESS) ++failures;
      if (SQLFreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // TearDown frees the environment: every connection has gone.
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv, "", "Threading = 0\n"); }

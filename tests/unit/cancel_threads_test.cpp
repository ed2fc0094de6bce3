// SQLCancel from other threads while the statement it names is freed, alone or with its
// connection's disconnect: a cancel reaches a live statement or answers SQL_INVALID_HANDLE, and
// never touches freed memory. Each run is bounded in count and in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/entry_points.h"
#include "core/handles.h"
#include "fake_server.h"
#include "thread_test_helpers.h"

namespace {

struct FreeCase {
  const char* name;
  bool connected;    // the connection talks to a server, and its disconnect frees the statements
  bool executes;     // each statement runs a request that the cancels may stop (and ask the server to)
  int rounds;        // statements made and freed under the cancels
};

void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }

class CancelAgainstFree : public ::testing::TestWithParam<FreeCase> {};

TEST_P(CancelAgainstFree, CancelsReachLiveStatementsOrAnswerInvalidHandle) {
  const FreeCase& c = GetParam();
  FakeServer server{std::chrono::seconds(120)};
  // A server that marks its replies as the script does, so statements carry request ids and
  // cancels are sent to it.
  server.SetResponder([](const RecordedRequest& r) {
    const std::string cmd = FormValue(r.body, "cmd");
    FakeReply reply = FakeReply::Text(cmd == "connect" ? SmallConnectReply
                                      : cmd == "cancel" ? R"({"CANCEL":"ended"})"
                                                        : R"({"AFFECTED":1})");
    reply.headers.emplace_back("X-Zelvarin-Script", "1");
    return reply;
  });
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

  std::atomic<SQLHSTMT> current{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::atomic<long> reached{0};
  std::vector<std::thread> cancellers;
  for (int i = 0; i < 4; ++i) {
    cancellers.emplace_back([&] {
      while (!done) {
        const SQLRETURN rc = odbc::Cancel(current.load());
        if (rc == SQL_SUCCESS) ++reached;
        else if (rc != SQL_INVALID_HANDLE) ++odd;
        // A cancel of a request in flight opens a connection to the server: fewer of them.
        if (c.executes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  const auto deadline = Clock::now() + TimeBound;
  int failures = 0;
  for (int round = 0; round < c.rounds && Clock::now() < deadline; ++round) {
    if (c.connected && ConnectTo(dbc, server) != SQL_SUCCESS) {
      ++failures;
      break;
    }
    SQLHSTMT s = nullptr;
    if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) {
      ++failures;
      break;
    }
    current = s;
    // Give the cancels a moment on the live statement now and then.
    if (round % 64 == 0) std::this_thread::yield();
    if (c.executes) {
      std::string sql = "UPDATE t SET a = 1";
      const SQLRETURN run = odbc::ExecDirect(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
      // Done, or cancelled before or while its request went.
      if (run != SQL_SUCCESS && static_cast<tDRVSTMT*>(s)->diag.sqlstate != "HY008") ++failures;
    }
    const SQLRETURN rc = c.connected ? odbc::Disconnect(dbc) : odbc::FreeHandle(SQL_HANDLE_STMT, s);
    if (rc != SQL_SUCCESS) ++failures;
  }
  done = true;
  for (std::thread& t : cancellers) t.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(odd.load(), 0);
  EXPECT_GT(reached.load(), 0) << "no cancel met a live statement";
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Frees, CancelAgainstFree,
                         ::testing::Values(FreeCase{"free_handle", false, false, 100000},
                                           FreeCase{"disconnect", true, false, 300},
                                           FreeCase{"disconnect_after_executing", true, true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

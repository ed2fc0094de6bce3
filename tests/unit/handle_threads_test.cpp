// Sibling handles used from several threads at once: statements of one connection, connections
// of one environment. Each run is bounded in count and in time.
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

const std::string ResultReply = R"({"RESULTSET":[[{"name":"a","table":"t","type":"3"}],{"0":"1"},{"0":"2"}]})";

std::size_t ListLength(const tDRVDBC& dbc) {
  std::size_t n = 0;
  for (const tDRVSTMT* s = dbc.firststmt; s; s = s->nextstmt) ++n;
  return n;
}

// A server that answers every connect with the catalog and every statement with two rows.
void Answer(FakeServer& server) {
  server.SetResponder([](const RecordedRequest& r) {
    const std::string& form = r.method == "GET" ? r.query : r.body;
    return FakeReply::Text(FormValue(form, "cmd") == "connect" ? SmallConnectReply : ResultReply);
  });
}

TEST(HandleThreads, StatementsAllocatedAndFreedOnOneConnection) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // One statement stays allocated throughout, so the list is never empty between the threads.
  SQLHSTMT kept = nullptr;
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &kept), SQL_SUCCESS);

  std::atomic<int> failures{0};
  const auto deadline = Clock::now() + TimeBound;
  OnThreads(4, [&](int) {
    std::vector<SQLHSTMT> held;
    for (int i = 0; i < 20000 && Clock::now() < deadline; ++i) {
      SQLHSTMT s = nullptr;
      if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) ++failures;
      else held.push_back(s);
      // Free out of allocation order, so statements leave the list's middle as well as its ends.
      if (held.size() == 3 || (i % 7 == 0 && !held.empty())) {
        if (odbc::FreeHandle(SQL_HANDLE_STMT, held[held.size() / 2]) != SQL_SUCCESS) ++failures;
        held.erase(held.begin() + static_cast<long>(held.size() / 2));
      }
    }
    for (SQLHSTMT s : held)
      if (odbc::FreeHandle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) ++failures;
  });

  EXPECT_EQ(failures.load(), 0);
  const tDRVDBC& record = *static_cast<tDRVDBC*>(dbc);
  EXPECT_EQ(ListLength(record), 1u);
  EXPECT_EQ(record.firststmt, kept);
  EXPECT_EQ(record.laststmt, kept);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(HandleThreads, ConnectionsConnectedAndFreedOnOneEnvironment) {
  FakeServer server(std::chrono::seconds(120));
  Answer(server);
  SQLHENV env = nullptr;
  ASSERT_EQ(odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);

  std::atomic<int> failures{0};
  std::atomic<int> connects{0};
  const auto deadline = Clock::now() + TimeBound;
  OnThreads(6, [&](int) {
    for (int i = 0; i < 30 && Clock::now() < deadline; ++i) {
      SQLHDBC dbc = nullptr;
      if (odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
        ++failures;
        continue;
      }
      if (ConnectTo(dbc, server) == SQL_SUCCESS) ++connects;
      else ++failures;
      SQLHSTMT s = nullptr;
      if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) ++failures;
      // Every other connection is freed while still connected.
      if (i % 2 == 0 && odbc::Disconnect(dbc) != SQL_SUCCESS) ++failures;
      if (odbc::FreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS) ++failures;
    }
  });

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(connects.load(), 0);
  EXPECT_EQ(static_cast<tDRVENV*>(env)->firstdbc, nullptr);
  EXPECT_EQ(static_cast<tDRVENV*>(env)->lastdbc, nullptr);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// A connection to a server that answers every statement, freed after the test.
class ConnectionThreads : public ::testing::Test, protected FakeServerConnection {
 protected:
  void SetUp() override {
    Answer(server);
    Open();
  }
  void TearDown() override { Close(); }
};

// Statements of one connection executing and fetching in their own threads while further
// statements come and go on the same connection.
TEST_F(ConnectionThreads, SiblingStatementsExecuteWhileOthersComeAndGo) {
  std::atomic<int> failures{0};
  const auto deadline = Clock::now() + TimeBound;
  OnThreads(4, [&](int index) {
    SQLHSTMT s = nullptr;
    if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) {
      ++failures;
      return;
    }
    for (int i = 0; i < 40 && Clock::now() < deadline; ++i) {
      if (index % 2 == 0) {
        std::string sql = "SELECT a FROM t";
        if (odbc::ExecDirect(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS) != SQL_SUCCESS) ++failures;
        int rows = 0;
        while (odbc::Fetch(s) == SQL_SUCCESS) ++rows;
        if (rows != 2) ++failures;
        odbc::FreeStmt(s, SQL_CLOSE);
      } else {
        SQLHSTMT extra = nullptr;
        if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &extra) != SQL_SUCCESS) ++failures;
        else if (odbc::FreeHandle(SQL_HANDLE_STMT, extra) != SQL_SUCCESS) ++failures;
      }
    }
    if (odbc::FreeHandle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) ++failures;
  });

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ListLength(*static_cast<tDRVDBC*>(dbc)), 0u);
}

// Calls on one connection from several threads while its diagnostic area is written: a
// truncated SQLGetInfo posts 01004 there, allocating a statement empties it, SQLGetDiagRec reads it.
TEST_F(ConnectionThreads, DiagnosticsWrittenAndReadFromSeveralThreads) {
  std::atomic<int> failures{0};
  const auto deadline = Clock::now() + TimeBound;
  OnThreads(4, [&](int index) {
    for (int i = 0; i < 2000 && Clock::now() < deadline; ++i) {
      if (index % 2 == 0) {
        char name[2];
        SQLSMALLINT length = 0;
        if (odbc::GetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &length) != SQL_SUCCESS_WITH_INFO) ++failures;
        SQLCHAR state[6] = {};
        SQLCHAR text[256];
        SQLINTEGER native = 0;
        SQLSMALLINT textlength = 0;
        SQLRETURN rc = odbc::GetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &textlength);
        // Another thread may have emptied the area meanwhile; what is there is one whole record.
        if (rc == SQL_SUCCESS && std::string(reinterpret_cast<char*>(state)) != "01004") ++failures;
        if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) ++failures;
      } else {
        SQLHSTMT s = nullptr;
        if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) ++failures;
        else if (odbc::FreeHandle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) ++failures;
      }
    }
  });

  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

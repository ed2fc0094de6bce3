// Readers of a connection's catalog and server variables on several threads while another thread
// makes the catalog load again (a definition statement, a catalog function naming an unknown
// table). Each run is bounded in count and in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/entry_points.h"
#include "fake_server.h"
#include "thread_test_helpers.h"

namespace {

const std::string ConnectReply =
    R"j({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""},)j"
    R"j({"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"},)j"
    R"j({"VARIABLE_NAME":"max_allowed_packet","VALUE":"16777216"}],)j"
    R"j("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[)j"
    R"j({"Field":"a","Type":"int(11)","Null":"NO","Extra":"auto_increment"},)j"
    R"j({"Field":"b","Type":"varchar(10)","Null":"YES"}]}]}]})j";
const std::string ResultReply =
    R"j({"RESULTSET":[[{"name":"a","table":"t","orgtable":"t","orgname":"a","db":"d","type":"3"},)j"
    R"j({"name":"b","table":"t","orgtable":"t","orgname":"b","db":"d","type":"253"}],{"0":"1","1":"x"}]})j";

const std::string TableList =
    R"j({"DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","Comment":"","TABLE_TYPE":"BASE TABLE"}]}]})j";

// A script without the table commands (every change of the catalog loads all of it again), or
// one with them (the cache is patched in place: tables asked for again, table lists).
void Answer(FakeServer& server, bool tableCommands) {
  server.SetResponder([tableCommands](const RecordedRequest& r) {
    const std::string cmd = FormValue(r.body, "cmd");
    if (cmd == "connect") return FakeReply::Text(ConnectReply);
    if (tableCommands && cmd == "table") return FakeReply::Text(R"({"DATABASE":"d","TABLES":[]})");
    if (tableCommands && cmd == "tablelist") return FakeReply::Text(TableList);
    if (cmd != "qry") return FakeReply::Text("Unknown command");
    const std::string sql = FormValue(r.body, "qry");
    return FakeReply::Text(sql.starts_with("SELECT") ? ResultReply : R"({"AFFECTED":0})");
  });
}

SQLRETURN Execute(SQLHSTMT s, std::string sql) {
  return odbc::ExecDirect(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
}

// One read of the connection's state from a thread of its own; false when the answer is wrong.
// The statement is the reader's own, executed on "SELECT a, b FROM t".
struct ReaderCase {
  const char* name;
  std::function<bool(SQLHDBC, SQLHSTMT)> read;
};

bool DbmsVersionRead(SQLHDBC dbc, SQLHSTMT) {
  char text[64] = {};
  SQLSMALLINT length = 0;
  return odbc::GetInfo(dbc, SQL_DBMS_VER, text, sizeof text, &length) == SQL_SUCCESS &&
         std::string(text).find("10.11.6") != std::string::npos;
}

bool PacketSizeRead(SQLHDBC dbc, SQLHSTMT) {
  SQLUINTEGER size = 0;
  return odbc::GetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, &size, sizeof size, nullptr) == SQL_SUCCESS &&
         size == 16777216;
}

bool IdentifierCaseRead(SQLHDBC dbc, SQLHSTMT) {
  SQLUSMALLINT value = 0;
  return odbc::GetInfo(dbc, SQL_IDENTIFIER_CASE, &value, sizeof value, nullptr) == SQL_SUCCESS && value != 0;
}

bool OriginRead(SQLHDBC, SQLHSTMT s) {
  SQLLEN autoUnique = -1, nullable = -1;
  char schema[32] = {};
  SQLSMALLINT length = 0;
  return odbc::ColAttribute(s, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique) == SQL_SUCCESS &&
         autoUnique == SQL_TRUE &&
         odbc::ColAttribute(s, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable) == SQL_SUCCESS &&
         nullable == SQL_NO_NULLS &&
         SQL_SUCCEEDED(odbc::ColAttribute(s, 2, SQL_DESC_SCHEMA_NAME, schema, sizeof schema, &length, nullptr));
}

bool DescribeRead(SQLHDBC, SQLHSTMT s) {
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  char name[16] = {};
  return odbc::DescribeCol(s, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name, nullptr, &type, &size, &digits,
                           &nullable) == SQL_SUCCESS &&
         type == SQL_VARCHAR && size == 10;
}

bool NativeTextRead(SQLHDBC dbc, SQLHSTMT) {
  std::string in = "SELECT {fn UCASE('a')}";
  char out[64] = {};
  SQLINTEGER length = 0;
  return odbc::NativeSql(dbc, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(out),
                         sizeof out, &length) == SQL_SUCCESS &&
         std::string(out).find("UCASE") != std::string::npos && std::string(out).find("{fn") == std::string::npos;
}

bool MarkersRead(SQLHDBC, SQLHSTMT s) {
  SQLSMALLINT count = -1;
  return odbc::NumParams(s, &count) == SQL_SUCCESS && count == 0;
}

class CatalogReloadThreads : public ::testing::TestWithParam<std::tuple<ReaderCase, bool>>,
                             protected FakeServerConnection {
 protected:
  void SetUp() override {
    Answer(server, std::get<1>(GetParam()));
    Open();
  }
  void TearDown() override { Close(); }
};

// Four readers loop while the main thread's calls replace the catalog: catalog functions on
// names no cache holds, and definition statements (CREATE/DROP DATABASE load everything again).
TEST_P(CatalogReloadThreads, ReadersSeeWholeAnswersWhileTheCatalogReloads) {
  constexpr int Readers = 4;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, reads{0}, ready{0};
  std::thread reloader([&] {
    SQLHSTMT s = nullptr;
    const auto deadline = Clock::now() + TimeBound;
    // The readers have their results before the catalog starts to change.
    while (ready < Readers && Clock::now() < deadline) std::this_thread::yield();
    if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) {
      ++failures;
      done = true;
      return;
    }
    for (int i = 0; (i < 60 || reads < 100) && Clock::now() < deadline; ++i) {
      if (i % 3 == 0) {
        std::string table = "missing_" + std::to_string(i), pattern = "%";
        if (odbc::Columns(s, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(table.data()), SQL_NTS, nullptr,
                          0) != SQL_SUCCESS ||
            odbc::Tables(s, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()), SQL_NTS, nullptr,
                         0) != SQL_SUCCESS)
          ++failures;
      } else if (!SQL_SUCCEEDED(Execute(s, i % 3 == 1 ? "CREATE DATABASE x" : "DROP DATABASE x"))) {
        ++failures;
      }
      odbc::FreeStmt(s, SQL_CLOSE);
    }
    odbc::FreeHandle(SQL_HANDLE_STMT, s);
    done = true;
  });
  OnThreads(Readers, [&](int) {
    SQLHSTMT s = nullptr;
    if (odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS || Execute(s, "SELECT a, b FROM t") != SQL_SUCCESS) {
      ++failures;
    }
    ++ready;
    while (!done) {
      if (!std::get<0>(GetParam()).read(dbc, s)) ++failures;
      ++reads;
    }
    odbc::FreeHandle(SQL_HANDLE_STMT, s);
  });
  reloader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // The catalog did change: loaded again, or patched table by table and from table lists.
  std::size_t changes = 0;
  for (const RecordedRequest& r : server.Requests()) changes += FormValue(r.body, "cmd") != "qry";
  EXPECT_GT(changes, 20u);
}

INSTANTIATE_TEST_SUITE_P(Readers, CatalogReloadThreads,
                         ::testing::Combine(::testing::Values(ReaderCase{"DbmsVersion", DbmsVersionRead},
                                                              ReaderCase{"PacketSize", PacketSizeRead},
                                                              ReaderCase{"IdentifierCase", IdentifierCaseRead},
                                                              ReaderCase{"ColumnOrigin", OriginRead},
                                                              ReaderCase{"DescribeColumn", DescribeRead},
                                                              ReaderCase{"ParameterMarkers", MarkersRead},
                                                              ReaderCase{"NativeText", NativeTextRead}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ReaderCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "TableCommands" : "OlderScript");
                         });

}  // namespace

/*
 * Checks what the wrappers around the ODBC calls leave behind: the lines of the trace file, the
 * diagnostics made from exceptions, and a released connection mutex. Each test gets its own
 * temporary directory and handles, opens the trace through the fixture and compares the whole file
 * with the expected text. A statement keeps the trace file of its allocation, so a test that
 * expects statement lines must open the trace before it allocates the statement.
 */
#include "api/frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "api/entry_points.h"
#include "driver_handles.h"

namespace {

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelvarin-trace.XXXXXX";
    dir = mkdtemp(tmpl);
    h.Dbc().config.tracedir = dir;  // no final slash
  }
  // Runs before the members are destroyed, so the connection may still hold its trace file open;
  // POSIX allows an open file to be removed.
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void OpenTrace(bool traceodbc) {
    h.Dbc().config.traceodbc = traceodbc;
    h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  }
  std::string Trace() { return ReadFile(TraceFilePath(h.Dbc())); }

  DriverHandles h;
  std::string dir;
};

TEST_F(ExportFrame, TraceFileIsPrivateAndNamedForTheConnection) {
  OpenTrace(true);
  std::string path = TraceFilePath(h.Dbc());
  // The connection's address has a fixed width of two hex digits per byte, 16 on a 64-bit
  // platform, so connections alive together get different names.
  EXPECT_EQ(path, dir + "/log" + HexAddress(h.dbc) + ".sql");
  EXPECT_EQ(HexAddress(h.dbc).size(), 2 * sizeof(void*));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  WriteTraceLine(h.Dbc().tracefile, "first");
  // Opening again empties the file.
  h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  WriteTraceLine(h.Dbc().tracefile, "second");
  EXPECT_EQ(Trace(), "second\r\n");
}

TEST_F(ExportFrame, TraceFileIsNotCreatedThroughALink) {
  std::string target = dir + "/elsewhere";
  // The link sits exactly where the trace file would go and points at a name that does not exist.
  // An open that followed it would create that target, which the access check would then find.
  ASSERT_EQ(symlink(target.c_str(), TraceFilePath(h.Dbc()).c_str()), 0);
  OpenTrace(true);
  EXPECT_FALSE(h.Dbc().tracefile->IsOpen());
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(ExportFrame, WritesEntryAndTrailerOnlyWithTraceOdbc) {
  OpenTrace(true);
  SQLHSTMT hs = h.NewStatement();
  ASSERT_EQ(odbc::FreeStmt(hs, SQL_CLOSE), SQL_SUCCESS);
  std::string a = HexAddress(h.dbc), s = HexAddress(hs);
  // NewStatement is traced as well, so its allocation line comes first. Option 0 is SQL_CLOSE.
  EXPECT_EQ(Trace(), "SQLAllocStmt: " + a + "\r\n  --> 0, Handle: " + s + "\r\n" +
                         "SQLFreeStmt: " + s + ", Option: 0\r\n  --> 0\r\n");
  // An invalid handle writes nothing.
  std::string before = Trace();
  EXPECT_EQ(odbc::FreeStmt(nullptr, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(Trace(), before);
  // Without TRACEODBC the call lines stay out, the diagnostic lines still come.
  h.Dbc().config.traceodbc = false;
  ASSERT_EQ(odbc::FreeStmt(hs, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(Trace(), before);
  SQLCHAR state[6];
  odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, nullptr, 0, nullptr);
  // 100 is SQL_NO_DATA: the connection has no diagnostic record to give.
  EXPECT_EQ(Trace(), before + "SQLGetDiagRec: " + a + ", RecNumber: 1\r\n  --> 100\r\n");
}

// A statement allocated before the trace file was opened writes no lines.
TEST_F(ExportFrame, StatementKeepsTheTraceFileOfItsAllocation) {
  SQLHSTMT early = h.NewStatement();
  OpenTrace(true);
  ASSERT_EQ(odbc::FreeStmt(early, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(Trace(), "");
}

TEST_F(ExportFrame, ExceptionsBecomeDiagnosticsAndReleaseTheMutex) {
  OpenTrace(true);
  struct Case {
    std::function<void()> raise;
    const char* state;
    const char* detail;
  } cases[] = {
      {[] { throw std::runtime_error("boom"); }, "HY000", "boom"},
      {[] { throw OdbcError("42S02", "no such table"); }, "42S02", "no such table"},
      {[] { ThrowRangeCheck(); }, "HY000", "Range check error"},
  };
  for (const Case& c : cases) {
    // The lock is taken inside the body, so only stack unwinding can release it before the wrapper
    // turns the exception into SQL_ERROR.
    SQLRETURN rc = StatementExport(h.NewStatement(), "SQLTest", [&](ExportCall& call) -> SQLRETURN {
      ConnectionLock lock(call.dbc->mutex);
      c.raise();
      return SQL_SUCCESS;
    });
    EXPECT_EQ(rc, SQL_ERROR);
    // Each round allocates a new statement at the tail of the list, so the last one is the one
    // that just failed.
    tDRVSTMT& s = *h.Dbc().laststmt;
    EXPECT_EQ(s.diag.sqlstate, c.state);
    EXPECT_EQ(s.diag.detail, c.detail);
    bool free = false;
    // The mutex is recursive: this thread could lock it again even if it were still held, so only
    // another thread can tell.
    std::thread other([&] {
      free = h.Dbc().mutex.try_lock();
      if (free) h.Dbc().mutex.unlock();
    });
    other.join();
    EXPECT_TRUE(free);
  }
  // No trailer follows an exception.
  EXPECT_EQ(Trace().find("  --> -1"), std::string::npos);
}

TEST_F(ExportFrame, OdbcVersionTwoReportsTwoStates) {
  // The same kind of exception gives HY000 by default; version 2 turns it into S1000.
  h.Env().odbcversion = 2;
  SQLRETURN rc = ConnectionExport(h.dbc, "SQLTest", [](ExportCall&) -> SQLRETURN {
    throw std::runtime_error("x");
  });
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "S1000");
}

TEST_F(ExportFrame, FunctionsNotAvailableAnswerHYC00) {
  SQLHSTMT hs = h.NewStatement();
  EXPECT_EQ(NotImplementedExport(HandleKind::Stmt, hs, "SQLTest"), SQL_ERROR);
  EXPECT_EQ(DriverHandles::Stmt(hs).diag.sqlstate, "HYC00");
}

TEST(TraceFormatting, FillsHandlesNumbersAndTexts) {
  // Six hex digits are padded to the full pointer width, with ten zeros in front on a 64-bit
  // platform. A null text adds nothing in TraceFormat, while MakeTraceText spells it out.
  const void* p = reinterpret_cast<const void*>(0xABCDEF);
  EXPECT_EQ(TraceFormat("X: %p, N: %d, S:%s, T:%s", p, -3, "txt", static_cast<const char*>(nullptr)),
            "X: " + std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF, N: -3, S:txt, T:");
  EXPECT_EQ(MakeTraceText(nullptr), "<NULL>");
}

}  // namespace

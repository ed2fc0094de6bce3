/*
 * Checks how environments, connections and statements are allocated, linked to their parent and
 * freed. An environment keeps a list of its connections and a connection a list of its statements;
 * freeing a connection takes its statements along, while an environment that still has connections
 * refuses to go. A pointer that is not a live handle of the expected kind gets SQL_INVALID_HANDLE.
 * A test that frees h.dbc itself then sets it to null or to another connection, so that h does not
 * keep a freed handle.
 */
#include "api/handle_lifecycle.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "platform/host_program.h"

namespace {

// Walks the list forward and checks every back link on the way, then the tail pointer. For an
// empty list prev stays null, so the tail must be null too.
std::vector<SQLHSTMT> StatementList(tDRVDBC& dbc) {
  std::vector<SQLHSTMT> out;
  tDRVSTMT* prev = nullptr;
  for (tDRVSTMT* s = dbc.firststmt; s; s = s->nextstmt) {
    EXPECT_EQ(s->prevstmt, prev);
    prev = s;
    out.push_back(s);
  }
  EXPECT_EQ(dbc.laststmt, prev);
  return out;
}

// Dropping from the head, the middle and the tail keeps the list linked both ways.
TEST(HandleLifecycle, DroppedStatementsLeaveTheListAtAnyPosition) {
  // Index of the statement to drop and the indexes that must remain, in their order of allocation.
  struct Case {
    int drop;
    std::vector<int> left;
  } cases[] = {{0, {1, 2, 3}}, {2, {0, 1, 3}}, {3, {0, 1, 2}}};
  for (const Case& c : cases) {
    DriverHandles h;
    std::vector<SQLHSTMT> s;
    for (int i = 0; i < 4; ++i) s.push_back(h.NewStatement());
    ASSERT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, s[c.drop]), SQL_SUCCESS);
    std::vector<SQLHSTMT> expected;
    for (int i : c.left) expected.push_back(s[i]);
    EXPECT_EQ(StatementList(h.Dbc()), expected) << "dropped " << c.drop;
    // The dropped handle is no longer a handle.
    EXPECT_EQ(odbc::FreeStmt(s[c.drop], SQL_CLOSE), SQL_INVALID_HANDLE);
    // Frees the remaining statements but not the connection, whose list is read once more below.
    CloseConnection(h.Dbc());
    EXPECT_TRUE(StatementList(h.Dbc()).empty());
  }
}

TEST(HandleLifecycle, NewStatementStartsFromItsConnection) {
  DriverHandles h;
  // Set before the allocation, because the statement takes the value over when it is created.
  h.Dbc().metadataid = SQL_TRUE;
  tDRVSTMT& s = DriverHandles::Stmt(h.NewStatement());
  EXPECT_EQ(s.ard.arraysize, 1u);
  EXPECT_EQ(s.apd.arraysize, 1u);
  EXPECT_EQ(s.ird.arraysize, 0u);
  EXPECT_EQ(s.ard.kindword, 0x0101);
  EXPECT_EQ(s.ipd.kindword, 0x0401);
  // The descriptors are part of the statement and point back to it, so a statement must stay at
  // its address.
  EXPECT_EQ(s.ard.stmt, &s);
  EXPECT_EQ(s.metadataid, static_cast<SQLUINTEGER>(SQL_TRUE));
  EXPECT_EQ(s.dbc, &h.Dbc());
}

TEST(HandleLifecycle, FreeStmtWithUnknownOptionOnlyClearsCancelled) {
  DriverHandles h;
  SQLHSTMT hs = h.NewStatement();
  tDRVSTMT& s = DriverHandles::Stmt(hs);
  s.cancelled = true;
  s.prepared = true;
  // 7 is none of the options ODBC defines, yet the call succeeds and leaves the prepared statement
  // usable.
  EXPECT_EQ(odbc::FreeStmt(hs, 7), SQL_SUCCESS);
  EXPECT_FALSE(s.cancelled);
  EXPECT_TRUE(s.prepared);
  EXPECT_EQ(odbc::FreeStmt(hs, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_FALSE(s.prepared);
}

TEST(HandleLifecycle, DescriptorHandlesAreRefusedOrUnsupported) {
  DriverHandles h;
  SQLHANDLE out = nullptr;
  EXPECT_EQ(odbc::AllocHandle(SQL_HANDLE_DESC, h.dbc, &out), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "HYC00");
  // Emptied by hand so that the count below shows that the unknown handle type 5 fails without
  // adding a diagnostic.
  h.Dbc().diag = terror{};
  EXPECT_EQ(odbc::AllocHandle(5, h.dbc, &out), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.count, 0);
  EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_DESC, h.dbc), SQL_INVALID_HANDLE);
}

// A pointer that is not a live handle is refused without being read.
TEST(HandleLifecycle, StaleAndForeignPointersAreInvalidHandles) {
  // Sized and aligned like a real statement, so nothing but the handle check can tell it apart.
  alignas(tDRVSTMT) unsigned char junk[sizeof(tDRVSTMT)] = {};
  SQLHSTMT freed;
  {
    DriverHandles h;
    freed = h.NewStatement();
    EXPECT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, freed), SQL_SUCCESS);
    // A connection handle passed where a statement is expected.
    EXPECT_EQ(odbc::FreeStmt(h.dbc, SQL_CLOSE), SQL_INVALID_HANDLE);
  }
  // Asked again after the connection and environment are gone too; the check cannot lean on the
  // former owner.
  EXPECT_EQ(odbc::FreeStmt(freed, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(odbc::FreeStmt(junk, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(odbc::FreeConnect(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(odbc::AllocConnect(nullptr, nullptr), SQL_INVALID_HANDLE);
}

// A connection busy in another thread is not freed under that thread.
TEST(HandleLifecycle, FreeConnectRefusesAConnectionBusyInAnotherThread) {
  DriverHandles h;
  // The wait is shared by the whole process. It is cut to 50 ms to keep the refusal quick and put
  // back before the last call.
  auto saved = BusyConnectionWait;
  BusyConnectionWait = std::chrono::milliseconds(50);
  // The two flags fix the order: FreeConnect runs only once the holder has the mutex, and the
  // holder keeps it until the refusal has been checked.
  std::atomic<bool> locked{false}, release{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_timed_mutex> lock(h.Dbc().mutex);
    locked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(odbc::FreeConnect(h.dbc), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "HY010");
  // The refused call must leave the connection a live handle, since the other thread still uses
  // it.
  EXPECT_EQ(h.Dbc().magic, HandleMagic);
  release = true;
  holder.join();
  BusyConnectionWait = saved;
  EXPECT_EQ(odbc::FreeConnect(h.dbc), SQL_SUCCESS);
  h.dbc = nullptr;
}

TEST(HandleLifecycle, ConnectionsLeaveTheEnvironmentList) {
  DriverHandles h;
  SQLHDBC second = nullptr;
  ASSERT_EQ(odbc::AllocConnect(h.env, &second), SQL_SUCCESS);
  EXPECT_EQ(h.Env().firstdbc, &h.Dbc());
  EXPECT_EQ(h.Env().lastdbc, second);
  EXPECT_EQ(odbc::FreeEnv(h.env), SQL_ERROR);  // connections still allocated
  ASSERT_EQ(odbc::FreeConnect(h.dbc), SQL_SUCCESS);
  // From here on h.Dbc() is the second connection, which must now be both head and tail with
  // nothing before it.
  h.dbc = second;
  EXPECT_EQ(h.Env().firstdbc, second);
  EXPECT_EQ(h.Env().lastdbc, second);
  EXPECT_EQ(h.Dbc().prevdbc, nullptr);
}

TEST(HandleLifecycle, HostProgramFlagReachesNewConnections) {
  SetHostIsMsAccessForTesting(true);
  {
    DriverHandles h;
    EXPECT_TRUE(h.Dbc().config.msaccesshost);
  }
  // Takes the override away, so the next connection sees the real host, which is this test
  // program. Without it the setting would leak into later tests.
  SetHostIsMsAccessForTesting(std::nullopt);
  DriverHandles h;
  EXPECT_FALSE(h.Dbc().config.msaccesshost);
}

}  // namespace

namespace {

// Freeing a connection frees its statements, also when it never connected.
TEST(HandleLifecycle, FreeConnectFreesTheStatementsOfAConnectionThatNeverConnected) {
  DriverHandles h;
  SQLHSTMT a = h.NewStatement();
  SQLHSTMT b = h.NewStatement();
  ASSERT_EQ(odbc::FreeConnect(h.dbc), SQL_SUCCESS);
  h.dbc = nullptr;
  // Both statements must be gone with their connection, although there was no session to close.
  EXPECT_EQ(odbc::FreeStmt(a, SQL_CLOSE), SQL_INVALID_HANDLE);
  EXPECT_EQ(odbc::FreeStmt(b, SQL_CLOSE), SQL_INVALID_HANDLE);
}

}  // namespace

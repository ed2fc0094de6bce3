// Connection and statement attributes through the driver's entry points, on a connection that is
// not connected: widths (8-byte canaries), refusals and what reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "api/entry_points.h"
#include "api/handle_registry.h"
#include "api/trace_file.h"
#include "driver_handles.h"
#include "canary.h"

namespace {

// Calls the driver's entry points directly and checks an answer from several sides: the return
// code, the SQLSTATE of the first diagnostic record, the bytes written, and the fields of the
// handle behind the call. The fixture gives each test a fresh connection with one statement, and
// its helpers set integer attributes and read them back through guarded buffers. An empty state
// from the lookup here means that no record could be read, so tests expect "" after a clean
// success. States that calls alone would not produce here, such as a connected flag or a negative
// row number, are written straight into the handle's fields. Calls inside a test share its
// handles, so their order matters.
std::string State(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0};
  if (odbc::GetDiagRec(type, h, 1, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) return "";
  return reinterpret_cast<char*>(state);
}

class Attributes : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so an attribute set in one test is not
  // seen by the next.
  void SetUp() override { stmt = h.NewStatement(); }
  // Statements of a connection that never connected are not freed with it.
  void TearDown() override { odbc::FreeHandle(SQL_HANDLE_STMT, stmt); }
  // Gives the driver's own statement object, so a test can check where a value was stored or plant
  // one that no call would store.
  tDRVSTMT& Stmt() { return DriverHandles::Stmt(stmt); }
  std::string StmtState() { return State(SQL_HANDLE_STMT, stmt); }
  std::string DbcState() { return State(SQL_HANDLE_DBC, h.dbc); }
  // Integer attributes travel in the pointer argument itself, as ODBC defines it. A pointer
  // attribute goes the same way, as its address cast to SQLULEN.
  SQLRETURN SetStmt(SQLINTEGER attribute, SQLULEN value) {
    return odbc::SetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  }
  // Reads an attribute whose answer is 8 bytes wide. The buffer length passed is 4 on purpose: a
  // fixed-size answer ignores it, so all 8 bytes and a length of 8 must still come back, with the
  // bytes after them unchanged. Use it only for 8-byte attributes; a 4-byte one such as
  // SQL_ATTR_AUTO_IPD fails the length check.
  SQLULEN GetStmtWide(SQLINTEGER attribute) {
    Canaried c;
    SQLINTEGER length = 0;
    EXPECT_EQ(odbc::GetStmtAttr(stmt, attribute, c.bytes, 4, &length), SQL_SUCCESS) << attribute;
    EXPECT_EQ(length, 8) << attribute;
    EXPECT_TRUE(c.UntouchedFrom(8)) << attribute;
    return c.As<SQLULEN>();
  }
  SQLRETURN SetConnect(SQLINTEGER attribute, SQLULEN value) {
    return odbc::SetConnectAttr(h.dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  }

  DriverHandles h;
  // Freed in TearDown, which runs before the members are destroyed, so the connection in h still
  // exists at that point.
  SQLHSTMT stmt = nullptr;
};

// ---- Statement attributes ----

TEST_F(Attributes, StatementAnswersAreWrittenAtTheirHeaderWidth) {
  struct Case {
    SQLINTEGER attribute;
    std::size_t width;
    SQLULEN value;
  };
  // The values are those of a statement on which nothing has been set yet; the two pointer
  // attributes read as null. SQL_ATTR_AUTO_IPD is the one 4-byte answer in the table.
  const Case cases[] = {
      {SQL_ATTR_CURSOR_TYPE, 8, SQL_CURSOR_STATIC},    {SQL_ATTR_CONCURRENCY, 8, SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_CURSOR_SCROLLABLE, 8, SQL_SCROLLABLE}, {SQL_ATTR_CURSOR_SENSITIVITY, 8, SQL_UNSPECIFIED},
      {SQL_ATTR_ROW_ARRAY_SIZE, 8, 1},                 {SQL_ROWSET_SIZE, 8, 1},
      {SQL_ATTR_PARAMSET_SIZE, 8, 1},                  {SQL_ATTR_MAX_ROWS, 8, 0},
      {SQL_ATTR_ROW_NUMBER, 8, 0},                     {SQL_ATTR_RETRIEVE_DATA, 8, SQL_RD_ON},
      {SQL_ATTR_ROW_BIND_TYPE, 8, SQL_BIND_BY_COLUMN}, {SQL_ATTR_METADATA_ID, 8, SQL_FALSE},
      {SQL_ATTR_ROWS_FETCHED_PTR, 8, 0},               {SQL_ATTR_ROW_STATUS_PTR, 8, 0},
      {SQL_ATTR_AUTO_IPD, 4, SQL_FALSE},
  };
  for (const Case& c : cases) {
    Canaried buffer;
    SQLINTEGER length = -1;
    // A buffer length of 2 is shorter than either width, which shows that it neither cuts nor
    // refuses a fixed-size answer.
    ASSERT_EQ(odbc::GetStmtAttr(stmt, c.attribute, buffer.bytes, 2, &length), SQL_SUCCESS) << c.attribute;
    EXPECT_EQ(length, static_cast<SQLINTEGER>(c.width)) << c.attribute;
    // The read must match the width: taking 8 bytes of a 4-byte answer would mix canary bytes into
    // the value.
    EXPECT_EQ(c.width == 8 ? buffer.As<SQLULEN>() : buffer.As<SQLUINTEGER>(), c.value) << c.attribute;
    EXPECT_TRUE(buffer.UntouchedFrom(c.width)) << c.attribute;
  }
}

TEST_F(Attributes, DescriptorHandlesAreTheStatementsOwn) {
  struct Case {
    SQLINTEGER attribute;
    const TDesc* desc;
  };
  // Each attribute must answer with the address of the descriptor inside the statement object, not
  // of a copy, so that changes made through the handle reach the statement.
  const Case cases[] = {{SQL_ATTR_APP_ROW_DESC, &Stmt().ard},
                        {SQL_ATTR_APP_PARAM_DESC, &Stmt().apd},
                        {SQL_ATTR_IMP_ROW_DESC, &Stmt().ird},
                        {SQL_ATTR_IMP_PARAM_DESC, &Stmt().ipd}};
  for (const Case& c : cases) {
    Canaried buffer;
    ASSERT_EQ(odbc::GetStmtAttr(stmt, c.attribute, buffer.bytes, 0, nullptr), SQL_SUCCESS);
    void* handle;
    // The handle is copied out of the byte buffer rather than read through a cast pointer, which
    // avoids alignment and aliasing trouble.
    std::memcpy(&handle, buffer.bytes, sizeof handle);
    EXPECT_EQ(handle, c.desc);
    // The address alone is not enough: the descriptor must also be registered under its kind to be
    // recognised as a handle.
    EXPECT_TRUE(IsRegisteredHandle(handle, HandleKind::Desc));
  }
}

TEST_F(Attributes, PointersAreStoredForFetchingAndReadBack) {
  SQLULEN fetched = 0;
  SQLUSMALLINT status[1] = {0};
  SQLLEN rowOffset = 0, paramOffset = 0;
  EXPECT_EQ(SetStmt(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLULEN>(&fetched)), SQL_SUCCESS);
  EXPECT_EQ(SetStmt(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<SQLULEN>(status)), SQL_SUCCESS);
  EXPECT_EQ(SetStmt(SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&rowOffset)), SQL_SUCCESS);
  EXPECT_EQ(SetStmt(SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&paramOffset)), SQL_SUCCESS);
  // The four pointers land in three descriptors: rows fetched and row status in the implementation
  // row descriptor, the row offset in the application row descriptor, and the parameter offset in
  // the application parameter descriptor.
  EXPECT_EQ(Stmt().ird.rowsprocessedptr, &fetched);
  EXPECT_EQ(Stmt().ird.arraystatusptr, status);
  EXPECT_EQ(Stmt().ard.bindoffsetptr, &rowOffset);
  EXPECT_EQ(Stmt().apd.bindoffsetptr, &paramOffset);
  EXPECT_EQ(GetStmtWide(SQL_ATTR_ROWS_FETCHED_PTR), reinterpret_cast<SQLULEN>(&fetched));
  EXPECT_EQ(GetStmtWide(SQL_ATTR_ROW_STATUS_PTR), reinterpret_cast<SQLULEN>(status));
  EXPECT_EQ(GetStmtWide(SQL_ATTR_ROW_BIND_OFFSET_PTR), reinterpret_cast<SQLULEN>(&rowOffset));
  EXPECT_EQ(GetStmtWide(SQL_ATTR_PARAM_BIND_OFFSET_PTR), reinterpret_cast<SQLULEN>(&paramOffset));
}

// Requests outside the cursor model: what the call returns, and what reads back afterwards.
TEST_F(Attributes, StatementRequestsOutsideTheModel) {
  // An empty state means the call leaves no diagnostic record; readBack is what the attribute
  // answers after the request, whether it was taken, replaced or refused.
  struct Case {
    SQLINTEGER attribute;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    SQLULEN readBack;
  };
  // The rows run in order on one statement, so a readBack can depend on an earlier row: cursor
  // type 9 is refused and reads back as forward-only because the row before it set that. A request
  // answered with 01S02 succeeds with a substitute value, as a row array size of 10 becomes 1. An
  // error leaves the value as it was. Parameter set sizes of 20 and 0 are refused rather than
  // replaced by 1, so a caller cannot take one executed set for twenty. Keep the order when adding
  // rows.
  const Case cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, 1, SQL_SUCCESS, "", 1},
      {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS_WITH_INFO, "01S02", 1},
      {SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_ERROR, "HY024", 1},
      {SQL_ROWSET_SIZE, 5, SQL_SUCCESS_WITH_INFO, "01S02", 1},
      {SQL_ATTR_PARAMSET_SIZE, 1, SQL_SUCCESS, "", 1},
      {SQL_ATTR_PARAMSET_SIZE, 20, SQL_ERROR, "HYC00", 1},
      {SQL_ATTR_PARAMSET_SIZE, 0, SQL_ERROR, "HYC00", 1},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
      {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, "", SQL_SCROLLABLE},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS_WITH_INFO, "01S02", SQL_BIND_BY_COLUMN},
      {SQL_ATTR_MAX_ROWS, 10, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, SQL_SUCCESS_WITH_INFO, "01S02", SQL_UNSPECIFIED},
      {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_ERROR, "HYC00", SQL_UB_OFF},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "", SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_CONCURRENCY, 77, SQL_ERROR, "HY024", SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      {SQL_ATTR_QUERY_TIMEOUT, 0, SQL_SUCCESS, "", 0},
      {SQL_ATTR_MAX_LENGTH, 100, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS_WITH_INFO, "01S02", SQL_NOSCAN_OFF},
      {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS_WITH_INFO, "01S02", SQL_RD_ON},
      {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR, "HYC00", SQL_ASYNC_ENABLE_OFF},
      {SQL_ATTR_KEYSET_SIZE, 10, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SUCCESS, "", SQL_NONSCROLLABLE},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
      {SQL_ATTR_CURSOR_TYPE, 9, SQL_ERROR, "HY024", SQL_CURSOR_FORWARD_ONLY},
      {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, "", SQL_SCROLLABLE},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
      {SQL_ATTR_ROW_NUMBER, 5, SQL_ERROR, "HY092", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " value " << c.value);
    EXPECT_EQ(SetStmt(c.attribute, c.value), c.rc);
    // The state is read before the attribute, because the next call on the statement replaces its
    // diagnostics.
    EXPECT_EQ(StmtState(), c.state);
    EXPECT_EQ(GetStmtWide(c.attribute), c.readBack);
  }
  // The sizes of 10, 20 and 0 requested above must not have reached the descriptors either.
  EXPECT_EQ(Stmt().ard.arraysize, 1u);
  EXPECT_EQ(Stmt().apd.arraysize, 1u);
}

TEST_F(Attributes, RefusedReadsWriteNothing) {
  struct Case {
    SQLINTEGER attribute;
    const char* state;
  };
  // The bookmark attributes are known but not offered, hence HYC00; 4242 is no attribute at all,
  // hence HY092.
  for (Case c : {Case{SQL_GET_BOOKMARK, "HYC00"}, Case{SQL_ATTR_FETCH_BOOKMARK_PTR, "HYC00"}, Case{4242, "HY092"}}) {
    const SQLINTEGER attribute = c.attribute;
    Canaried buffer;
    // A recognisable starting value, so that a length written despite the error would show.
    SQLINTEGER length = 0x5A5A;
    EXPECT_EQ(odbc::GetStmtAttr(stmt, attribute, buffer.bytes, 8, &length), SQL_ERROR) << attribute;
    EXPECT_EQ(StmtState(), c.state);
    // Checked from byte 0, so the whole buffer must be unchanged. Its stated length of 8 would
    // have held an answer, so space is not what the call refuses.
    EXPECT_TRUE(buffer.UntouchedFrom(0));
    EXPECT_EQ(length, 0x5A5A);
  }
}

TEST_F(Attributes, RowNumberIsZeroOffTheRows) {
  struct Case {
    SQLLEN stored;
    SQLULEN answer;
  };
  for (Case c : {Case{-2, 0}, Case{-1, 0}, Case{0, 0}, Case{3, 3}}) {
    // The field is unsigned, so -2 is stored as a number close to the type's maximum. The
    // attribute must answer 0 for it and not that huge number, while a real row number such as 3
    // passes through.
    Stmt().currentrownumber = static_cast<SQLULEN>(c.stored);
    EXPECT_EQ(GetStmtWide(SQL_ATTR_ROW_NUMBER), c.answer) << c.stored;
  }
}

TEST_F(Attributes, MetadataIdReadsBackAndNewStatementsTakeTheConnections) {
  EXPECT_EQ(SetStmt(SQL_ATTR_METADATA_ID, SQL_TRUE), SQL_SUCCESS);
  EXPECT_EQ(Stmt().metadataid, SQL_TRUE);
  EXPECT_EQ(GetStmtWide(SQL_ATTR_METADATA_ID), SQL_TRUE);

  // Set on the connection before the second statement is allocated, since a new statement takes
  // the value in force at its allocation.
  EXPECT_EQ(SetConnect(SQL_ATTR_METADATA_ID, SQL_TRUE), SQL_SUCCESS);
  Canaried buffer;
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_METADATA_ID, buffer.bytes, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(buffer.As<SQLUINTEGER>(), SQL_TRUE);
  // The same attribute is 4 bytes wide on a connection, though 8 on a statement.
  EXPECT_TRUE(buffer.UntouchedFrom(4));
  SQLHSTMT second = h.NewStatement();
  EXPECT_EQ(DriverHandles::Stmt(second).metadataid, SQL_TRUE);
  // TearDown frees only the fixture's own statement, so one allocated inside a test is freed
  // there.
  odbc::FreeHandle(SQL_HANDLE_STMT, second);
}

TEST_F(Attributes, NegativeBindTypeFailsTheRangeCheck) {
  // Written into the descriptor directly to reach the range check on reading. The attribute is
  // unsigned, so -1 has no valid answer and the read fails instead of returning a wrapped value.
  Stmt().ard.bindtype = -1;
  Canaried buffer;
  EXPECT_EQ(odbc::GetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, buffer.bytes, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(StmtState(), "HY000");
}

TEST_F(Attributes, StatementOptionsGoThroughTheAttributes) {
  // The ODBC 2 call must follow the same rules as the attribute: 5 is replaced by 1 with a
  // warning, and 1 is what reads back below.
  EXPECT_EQ(odbc::SetStmtOption(stmt, SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(StmtState(), "01S02");
  EXPECT_EQ(odbc::SetStmtOption(stmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_ERROR);
  EXPECT_EQ(odbc::SetStmtOption(stmt, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS_WITH_INFO);
  Canaried buffer;
  // This call has no length argument in either direction, so only the canary bytes can show that
  // no more than 8 bytes were written.
  EXPECT_EQ(odbc::GetStmtOption(stmt, SQL_ROWSET_SIZE, buffer.bytes), SQL_SUCCESS);
  EXPECT_EQ(buffer.As<SQLULEN>(), 1u);
  EXPECT_TRUE(buffer.UntouchedFrom(8));
  EXPECT_EQ(odbc::GetStmtOption(stmt, SQL_GET_BOOKMARK, buffer.bytes), SQL_ERROR);
  EXPECT_EQ(odbc::GetStmtOption(nullptr, SQL_ROWSET_SIZE, buffer.bytes), SQL_INVALID_HANDLE);
  EXPECT_EQ(odbc::SetStmtOption(nullptr, SQL_ROWSET_SIZE, 1), SQL_INVALID_HANDLE);
}

// ---- Connection attributes ----

TEST_F(Attributes, ConnectionAnswersAreWrittenAtTheirHeaderWidth) {
  struct Case {
    SQLINTEGER attribute;
    std::size_t width;
    SQLULEN value;
  };
  // The connection has never been connected, so it reports itself dead. Cursor library use,
  // asynchronous mode and quiet mode are the 8-byte answers here; the others take 4.
  const Case cases[] = {
      {SQL_ATTR_AUTOCOMMIT, 4, SQL_AUTOCOMMIT_ON},    {SQL_ATTR_ACCESS_MODE, 4, SQL_MODE_READ_WRITE},
      {SQL_ATTR_TXN_ISOLATION, 4, 0},
      {SQL_ATTR_CONNECTION_DEAD, 4, SQL_CD_TRUE},    {SQL_ATTR_PACKET_SIZE, 4, 0},
      {SQL_ATTR_AUTO_IPD, 4, SQL_FALSE},              {SQL_ATTR_LOGIN_TIMEOUT, 4, 0},
      {SQL_ATTR_ODBC_CURSORS, 8, SQL_CUR_USE_DRIVER},                 {SQL_ATTR_ASYNC_ENABLE, 8, 0},
      {SQL_ATTR_QUIET_MODE, 8, 0},
  };
  for (const Case& c : cases) {
    Canaried buffer;
    SQLINTEGER length = -1;
    ASSERT_EQ(odbc::GetConnectAttr(h.dbc, c.attribute, buffer.bytes, 2, &length), SQL_SUCCESS) << c.attribute;
    EXPECT_EQ(length, static_cast<SQLINTEGER>(c.width)) << c.attribute;
    EXPECT_EQ(c.width == 8 ? buffer.As<SQLULEN>() : buffer.As<SQLUINTEGER>(), c.value) << c.attribute;
    EXPECT_TRUE(buffer.UntouchedFrom(c.width)) << c.attribute;
  }
  // Raising the flag by hand is enough to turn the answer to "not dead"; no server takes part in
  // this test.
  h.Dbc().connected = true;
  Canaried buffer;
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_DEAD, buffer.bytes, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(buffer.As<SQLUINTEGER>(), SQL_CD_FALSE);
  // Lowered again before the fixture lets go of the connection, which was never really open.
  h.Dbc().connected = false;
}

TEST_F(Attributes, AutocommitStaysOnAndEndingATransactionSucceeds) {
  // Turning autocommit off is not an error: the call succeeds with 01S02 and the value stays on,
  // which the read below confirms.
  EXPECT_EQ(SetConnect(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(DbcState(), "01S02");
  SQLUINTEGER autocommit = 0;
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_ON);
  EXPECT_EQ(SetConnect(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS_WITH_INFO);

  // With autocommit always on there is nothing left to end, so commit and rollback both succeed,
  // on the connection as well as on the whole environment.
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_ENV, h.env, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_DBC, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  // The statement handle is valid, but a transaction cannot be ended on that type of handle.
  EXPECT_EQ(odbc::EndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(Attributes, ReadOnlyServerKeepsItsAccessMode) {
  EXPECT_EQ(SetConnect(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
  // Plays a server that permits reading only. The mode is already read-only from the call above,
  // so a request for writing must leave it there and warn.
  h.Dbc().readonly = 1;
  EXPECT_EQ(SetConnect(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(DbcState(), "01S02");
  EXPECT_EQ(h.Dbc().accessmode, SQL_MODE_READ_ONLY);
  // Without the restriction the same request is taken, so the flag and not the earlier mode caused
  // the replacement.
  h.Dbc().readonly = 0;
  EXPECT_EQ(SetConnect(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
  EXPECT_EQ(h.Dbc().accessmode, SQL_MODE_READ_WRITE);
}

TEST_F(Attributes, CurrentCatalogUsesTheWholeBufferAndWarnsWhenCut) {
  char name[] = "shopfront";
  // The given length decides how much is read: 4 bytes of "shopfront" make "shop", while SQL_NTS
  // takes the text up to its terminator.
  EXPECT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, name, 4), SQL_SUCCESS);
  EXPECT_EQ(h.Dbc().database, "shop");
  EXPECT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(h.Dbc().database, "shopfront");

  struct Case {
    SQLINTEGER bufferLength;
    SQLRETURN rc;
    const char* text;
  };
  // The buffer length counts the terminator. Length 4 holds "sho" and the zero byte, 9 still loses
  // the last letter, and 10 is the first that holds all nine letters.
  for (Case c : {Case{4, SQL_SUCCESS_WITH_INFO, "sho"}, Case{9, SQL_SUCCESS_WITH_INFO, "shopfron"},
                 Case{10, SQL_SUCCESS, "shopfront"}}) {
    Canaried buffer;
    SQLINTEGER length = -1;
    EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, buffer.bytes, c.bufferLength, &length), c.rc);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes)), c.text);
    // The full length is reported without the terminator, also when the text was cut, so a caller
    // can allocate 9 + 1 bytes and ask again.
    EXPECT_EQ(length, 9);
    EXPECT_TRUE(buffer.UntouchedFrom(c.bufferLength));
    // The last case also shows that the 01004 of the cut reads before it does not linger after a
    // clean success.
    EXPECT_EQ(DbcState(), c.rc == SQL_SUCCESS ? "" : "01004");
  }
  SQLINTEGER length = -1;
  // A null buffer asks for the length alone and is not counted as truncation.
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 9);
  char small[4];
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, small, -1, &length), SQL_ERROR);
  EXPECT_EQ(DbcState(), "HY090");

  EXPECT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(DbcState(), "HY009");
  char other[] = "stock";
  // The ODBC 2 call has no length argument, so the name is read up to its terminator.
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(other)), SQL_SUCCESS);
  EXPECT_EQ(h.Dbc().database, "stock");
}

// ODBC 2 statement options set on a connection apply to its statements, present and future; a
// value the statement would refuse changes nothing.
TEST_F(Attributes, StatementOptionsSetOnTheConnectionBecomeItsStatementsDefaults) {
  SQLHSTMT before = SQL_NULL_HSTMT, after = SQL_NULL_HSTMT;
  // One statement exists before the options are set and the other is allocated after them, which
  // covers both ways a statement gets a connection's option.
  ASSERT_EQ(odbc::AllocStmt(h.dbc, &before), SQL_SUCCESS);
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS);
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  // The replacement rules of a statement apply here too: 5 becomes 1, and the warning is recorded
  // on the connection.
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(DbcState(), "01S02");
  // A refused value must not be kept as a default. The allocation further down has to succeed
  // after both refusals.
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_CONCURRENCY, 99), SQL_ERROR);
  EXPECT_EQ(DbcState(), "HY024");
  EXPECT_EQ(odbc::SetConnectOption(h.dbc, SQL_ROW_NUMBER, 1), SQL_ERROR);
  EXPECT_EQ(DbcState(), "HY092");
  ASSERT_EQ(odbc::AllocStmt(h.dbc, &after), SQL_SUCCESS);
  for (SQLHSTMT stmt : {before, after}) {
    // Starts at a value that is no cursor type, so a read that wrote nothing cannot pass.
    SQLULEN cursor = 99;
    EXPECT_EQ(odbc::GetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &cursor, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(cursor, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
  }
  odbc::FreeHandle(SQL_HANDLE_STMT, before);
  odbc::FreeHandle(SQL_HANDLE_STMT, after);
}

TEST_F(Attributes, UnknownConnectionAttributesAreRefusedAndTraced) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a string literal.
  char tmpl[] = "/tmp/zelvarin-attr.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  h.Dbc().config.tracedir = dir;
  h.Dbc().config.traceodbc = true;
  // The directory and switch are set first, because opening the trace file uses the connection's
  // settings.
  h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  EXPECT_EQ(SetConnect(4242, 7), SQL_ERROR);
  char name[] = "shop";
  EXPECT_EQ(odbc::SetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS), SQL_SUCCESS);
  char buffer[16];
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
  SQLUINTEGER dead = 0;
  EXPECT_EQ(odbc::GetConnectAttr(h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
  // Closed before the file is read, so that lines still buffered are written out.
  CloseTraceFile(h.Dbc().tracefile);
  // Binary mode keeps the \r\n line ends as they were written, for the exact comparison below.
  std::ifstream in(TraceFilePath(h.Dbc()), std::ios::binary);
  std::stringstream trace;
  trace << in.rdbuf();
  // One entry for each call above, in call order. 109 is the current catalog and 1209 the
  // connection-dead attribute; the number after the arrow is the return code, -1 for SQL_ERROR and
  // 0 for SQL_SUCCESS. Reads also show the handle's address and the value, where 1 means dead. A
  // call added above needs its entry here.
  std::string expected = "SQLSetConnectAttr: Attribute:4242\r\n  --> -1\r\n"
                         "SQLSetConnectAttr: Attribute:109\r\n  --> 0\r\n"
                         "SQLGetConnectAttr: " + HexAddress(h.dbc) + ", Attribute: 109\r\n"
                         "  --> 0, Value: shop\r\n"
                         "SQLGetConnectAttr: " + HexAddress(h.dbc) + ", Attribute: 1209\r\n"
                         "  --> 0, Value: 1\r\n";
  EXPECT_EQ(trace.str(), expected);
  // Repeated because the later calls replaced the diagnostics of the first refusal, and its state
  // was not read then.
  EXPECT_EQ(SetConnect(4242, 7), SQL_ERROR);
  EXPECT_EQ(DbcState(), "HY092");
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- Functions the driver does not support ----

TEST_F(Attributes, UnsupportedFunctionsAnswerIM001) {
  // Unlike EndTran, which succeeds, this ODBC 2 call is refused, and the record is found on the
  // environment even though a connection was passed too.
  EXPECT_EQ(odbc::Transact(h.env, h.dbc, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_ENV, h.env), "IM001");
  // A null environment makes the call fail as an invalid handle, even beside a valid connection.
  EXPECT_EQ(odbc::Transact(nullptr, h.dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
  SQLCHAR name[32];
  SQLSMALLINT length = 0;
  EXPECT_EQ(odbc::GetCursorName(stmt, name, sizeof name, &length), SQL_ERROR);
  EXPECT_EQ(StmtState(), "IM001");
  EXPECT_EQ(odbc::SetCursorName(stmt, name, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(StmtState(), "IM001");
  // The handle check comes before the answer that the function is unsupported.
  EXPECT_EQ(odbc::GetCursorName(nullptr, name, sizeof name, &length), SQL_INVALID_HANDLE);
}

}  // namespace

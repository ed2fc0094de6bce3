/*
 * Checks the diagnostic area from both ends. The first tests post a SQLSTATE straight into a
 * terror record and look at its fields. The DiagReadBack tests post into a connection or statement
 * held by a DriverHandles object and read it back through the exported GetDiagRec and
 * GetDiagField. Reading leaves the area as it is, whereas AllocStmt on the same connection empties
 * it first. The last table runs CopyOutString, which posts 01004 into the record it is given when
 * the text does not fit.
 */
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api/entry_points.h"
#include "core/text_conversion.h"
#include "driver_handles.h"

namespace {

// Version 2 expects the older states for some codes: HY000 is stored as S1000 and 07009 as S1002,
// while 08001 stays as it is. States of class 01 return 1, a warning; the other rows return -1.
struct PostCase {
  const char* state;
  SQLINTEGER version;
  const char* stored;
  const char* message;
  SQLRETURN rc;
};

class PostDiagnosticCases : public ::testing::TestWithParam<PostCase> {};

TEST_P(PostDiagnosticCases, StoresStateMessageAndReturnCode) {
  const PostCase& c = GetParam();
  terror diag;
  // Set before posting to show that PostDiagnostic leaves detail alone; Post in the fixture below
  // depends on this and sets detail itself.
  diag.detail = "kept";
  EXPECT_EQ(PostDiagnostic(c.state, diag, c.version), c.rc);
  EXPECT_EQ(diag.sqlstate, c.stored);
  EXPECT_EQ(diag.message, c.message);
  EXPECT_EQ(diag.count, 1);
  EXPECT_EQ(diag.detail, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PostDiagnosticCases,
    ::testing::Values(PostCase{"HY000", 2, "S1000", "General driver defined error", -1},
                      PostCase{"HY000", 3, "HY000", "General driver defined error", -1},
                      PostCase{"07009", 2, "S1002", "Invalid descriptor index", -1},
                      PostCase{"01004", 3, "01004", "String data, right truncated", 1},
                      PostCase{"42S01", 3, "42S01", "Table or view already exists ", -1},
                      PostCase{"08001", 2, "08001", "Unknown driver error", -1},
                      PostCase{"HY096", 3, "HY096", "Information type out of range", -1},
                      PostCase{"01S07", 3, "01S07", "Fractional truncation", 1}));

TEST(Diagnostics, TableKeepsItsFiftyOneRowsFirst) {
  // A fatal check, so a shorter table stops the test before index 50 is read past its end.
  ASSERT_GE(OdbcErrorTableSize, 51u);
  EXPECT_STREQ(OdbcErrorTable[0].sqlstate3, "01000");
  EXPECT_STREQ(OdbcErrorTable[50].sqlstate3, "08S01");
}

class DiagReadBack : public ::testing::Test {
 protected:
  // The detail is assigned even when it is empty, so a second Post also drops the text of the
  // first one.
  void Post(const char* state, const std::string& detail = "") {
    PostDiagnostic(state, h.Dbc().diag, 3);
    h.Dbc().diag.detail = detail;
  }
  DriverHandles h;
};

TEST_F(DiagReadBack, RecordNumbersOutsideTheAreaGiveNoDataOrError) {
  SQLCHAR state[6];
  SQLCHAR msg[64];
  // Nothing has been posted yet, so even record 1 does not exist. After the Post there is one
  // record: number 2 gives no data, while number 0 is an error because records count from 1.
  EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, msg, sizeof msg, nullptr), SQL_NO_DATA);
  Post("HY000");
  EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 2, state, nullptr, msg, sizeof msg, nullptr), SQL_NO_DATA);
  EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 0, state, nullptr, msg, sizeof msg, nullptr), SQL_ERROR);
  EXPECT_EQ(odbc::GetDiagRec(9, h.dbc, 1, state, nullptr, msg, sizeof msg, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(DiagReadBack, DetailReplacesTheMessageAndIsCutToTheBuffer) {
  Post("HY000", "abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
  SQLCHAR state[6];
  // Ten bytes hold nine characters and the terminator, so "abcdefghi" is stored while len still
  // reports the full 30.
  SQLCHAR msg[10];
  SQLSMALLINT len = 0;
  // Starts at 7 so that the 0 expected below proves the native code was written.
  SQLINTEGER native = 7;
  EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, &native, msg, sizeof msg, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
  EXPECT_STREQ(reinterpret_cast<char*>(msg), "abcdefghi");
  EXPECT_EQ(len, 30);
  EXPECT_EQ(native, 0);
  // Posts without a detail, so the text now comes from the table's message for HY010.
  Post("HY010");
  SQLCHAR whole[64];
  EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, whole, sizeof whole, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(whole), "Function sequence error");
}

TEST_F(DiagReadBack, FieldsAnswerAtTheirWidth) {
  SQLINTEGER number = -1;
  // SQL_DIAG_NUMBER is a header field, asked for with record number 0, and it answers 0 even on an
  // empty area.
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 0);
  Post("42S02");
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 1);

  char state[6];
  SQLSMALLINT len = 0;
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &len), SQL_SUCCESS);
  EXPECT_STREQ(state, "42S02");
  EXPECT_EQ(len, 5);

  // The message has 23 characters; 20 bytes take 19 of them plus the terminator, and len reports
  // 23.
  char msg[20];
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, msg, sizeof msg, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(msg, "Table or view not f");
  EXPECT_EQ(len, 23);

  SQLHSTMT hs = h.NewStatement();
  // The value needs more than 32 bits, so a row count written at a narrower width would not
  // compare equal.
  DriverHandles::Stmt(hs).affectedrows = 0x123456789LL;
  unsigned char canary[16];
  std::memset(canary, 0xAB, sizeof canary);
  PostDiagnostic("01000", DriverHandles::Stmt(hs).diag, 3);
  EXPECT_EQ(odbc::GetDiagField(SQL_HANDLE_STMT, hs, 0, SQL_DIAG_ROW_COUNT, canary, 0, nullptr), SQL_SUCCESS);
  SQLLEN rows;
  std::memcpy(&rows, canary, sizeof rows);
  EXPECT_EQ(rows, 0x123456789LL);
  // SQLLEN fills bytes 0 to 7, so byte 8 is the first one that must keep its fill.
  EXPECT_EQ(canary[8], 0xAB);
}

TEST_F(DiagReadBack, DiagnosticCallsDoNotEmptyTheArea) {
  Post("HY000", "why");
  SQLCHAR state[6];
  SQLCHAR msg[64];
  // Reads the same record twice; if the first read emptied the area, the second would give
  // SQL_NO_DATA.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(odbc::GetDiagRec(SQL_HANDLE_DBC, h.dbc, 1, state, nullptr, msg, sizeof msg, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(msg), "why");
}

TEST_F(DiagReadBack, OtherCallsStartWithAnEmptyArea) {
  Post("HY000", "old");
  SQLHSTMT hs = nullptr;
  ASSERT_EQ(odbc::AllocStmt(h.dbc, &hs), SQL_SUCCESS);
  // Allocating a statement is a call on the connection, so it is the connection's area that is
  // emptied, detail included.
  EXPECT_EQ(h.Dbc().diag.count, 0);
  EXPECT_TRUE(h.Dbc().diag.detail.empty());
}

// The source text is "abcdef": a length of 7 just fits it with its terminator, 6 keeps five
// characters and SQL_NTS sets no limit. A length of 0 or a null buffer still gives the warning.
struct CopyCase {
  SQLLEN bufferLength;
  bool withBuffer;
  const char* stored;
  SQLRETURN rc;
};

class CopyOutStringCases : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyOutStringCases, CopiesAndWarns) {
  const CopyCase& c = GetParam();
  terror diag;
  char buf[16];
  std::memset(buf, 'X', sizeof buf);
  SQLLEN len = 0;
  EXPECT_EQ(CopyOutString(c.withBuffer ? buf : nullptr, "abcdef", c.bufferLength, diag, &len), c.rc);
  EXPECT_EQ(len, 6);
  // With length 0 the buffer may hold nothing but the X fill, which has no terminator and cannot
  // be compared as a string.
  if (c.withBuffer && c.bufferLength != 0) {
    EXPECT_STREQ(buf, c.stored);
  }
  EXPECT_EQ(diag.sqlstate, c.rc == SQL_SUCCESS ? "" : "01004");
}

INSTANTIATE_TEST_SUITE_P(Table, CopyOutStringCases,
                         ::testing::Values(CopyCase{5, true, "abcd", SQL_SUCCESS_WITH_INFO},
                                           CopyCase{7, true, "abcdef", SQL_SUCCESS},
                                           CopyCase{6, true, "abcde", SQL_SUCCESS_WITH_INFO},
                                           CopyCase{SQL_NTS, true, "abcdef", SQL_SUCCESS},
                                           CopyCase{0, true, "", SQL_SUCCESS_WITH_INFO},
                                           CopyCase{10, false, "", SQL_SUCCESS_WITH_INFO}));

}  // namespace

/*
 * These tests pin down how descriptor records are created, found and dropped, and how type codes
 * convert to and from datetime and interval codes. The record tests share a fixture that gives
 * each test a fresh statement, whose descriptors hold a linked chain of records beside a separate
 * count. They check the chain and the count independently, because the two may disagree. The
 * conversion tests need no handles and compare plain function results with tables of expected
 * values.
 */
#include "api/descriptor_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "api/entry_points.h"
#include "api/handle_lifecycle.h"
#include "driver_handles.h"

namespace {

// Walks the links instead of reading desccount, since gaps make the two differ: records 1 and 3
// alone give a length of 2 under a count of 3.
int ChainLength(const TDesc& desc) {
  int n = 0;
  for (const TDescRec* r = desc.reclist; r != nullptr; r = r->next) ++n;
  return n;
}

class DescriptorRecords : public ::testing::Test {
 protected:
  void SetUp() override { stmt = h.NewStatement(); }
  // GoogleTest calls TearDown before destroying the fixture, so the statement is freed while h
  // still exists.
  void TearDown() override { odbc::FreeHandle(SQL_HANDLE_STMT, stmt); }
  tDRVSTMT& Stmt() { return DriverHandles::Stmt(stmt); }

  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

// References taken early are compared by address after later insertions, so adding a record must
// not move the existing ones.
TEST_F(DescriptorRecords, CreatesOnDemandNewestFirstAndRaisesTheCount) {
  TDesc& ard = Stmt().ard;
  TDescRec& one = FindOrAddDescRec(ard, 1);
  TDescRec& three = FindOrAddDescRec(ard, 3);
  EXPECT_EQ(ard.desccount, 3);
  EXPECT_EQ(ard.reclist, &three);
  EXPECT_EQ(three.next, &one);
  EXPECT_EQ(ChainLength(ard), 2);

  // A number below the count creates its record, zero-filled, without touching the count.
  TDescRec& two = FindOrAddDescRec(ard, 2);
  EXPECT_EQ(ard.desccount, 3);
  EXPECT_EQ(two.recnumber, 2);
  EXPECT_EQ(two.concisetype, 0);
  EXPECT_EQ(two.dataptr, nullptr);
  EXPECT_EQ(two.octetlength, 0);
  EXPECT_EQ(two.putdatabuffer, nullptr);
  EXPECT_FALSE(two.putdatasupplied);

  // The same number gives the same record, with what was stored in it.
  one.concisetype = SQL_C_LONG;
  EXPECT_EQ(&FindOrAddDescRec(ard, 1), &one);
  EXPECT_EQ(FindOrAddDescRec(ard, 1).concisetype, SQL_C_LONG);
  EXPECT_EQ(ChainLength(ard), 3);

  // Descriptors keep their own chains.
  FindOrAddDescRec(Stmt().apd, 7);
  EXPECT_EQ(Stmt().apd.desccount, 7);
  EXPECT_EQ(ard.desccount, 3);

  // A lowered count keeps the records above it; they are still found by number.
  ard.desccount = 1;
  // Finding an existing record must not raise the count again, so it stays at 1 even though record
  // 3 is returned.
  EXPECT_EQ(&FindOrAddDescRec(ard, 3), &three);
  EXPECT_EQ(ard.desccount, 1);

  // From here on the test reaches records only through ard, because one, two and three have left
  // its chain.
  UnbindColumns(Stmt());
  EXPECT_EQ(ard.reclist, nullptr);
  EXPECT_EQ(ard.desccount, 0);
  EXPECT_NE(&FindOrAddDescRec(ard, 1), nullptr);
  EXPECT_EQ(ard.desccount, 1);
}

TEST_F(DescriptorRecords, NumbersTheCountCannotHold) {
  TDesc& ipd = Stmt().ipd;
  // 32767 is the largest signed 16-bit value. Gaps are not filled, so this adds a single record.
  FindOrAddDescRec(ipd, 32767);
  EXPECT_EQ(ipd.desccount, 32767);
  EXPECT_THROW(FindOrAddDescRec(ipd, 32768), std::range_error);
  // Still one record, so the rejected number left nothing on the chain.
  EXPECT_EQ(ChainLength(ipd), 1);
  // The bookmark record and other numbers at or below zero leave the count alone.
  FindOrAddDescRec(ipd, 0);
  EXPECT_EQ(ipd.desccount, 32767);
}

// An intervalCode of 0 means the input has no datetime or interval code.
struct TypeCodeCase {
  SQLSMALLINT input, verbose, intervalCode;
};

class ConciseTypeCodes : public ::testing::TestWithParam<TypeCodeCase> {};

TEST_P(ConciseTypeCodes, VerboseTypeAndIntervalCode) {
  const TypeCodeCase& c = GetParam();
  EXPECT_EQ(GetVerboseType(c.input), c.verbose) << c.input;
  EXPECT_EQ(GetDatetimeIntervalCode(c.input), c.intervalCode) << c.input;
}

// SQL_TIMESTAMP keeps its own verbose type yet yields code 3, while SQL_DATE and SQL_TIME yield 0.
// Inputs 100 and 114 sit just outside the interval range 101 to 113 and come back unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ConciseTypeCodes,
                         ::testing::Values(TypeCodeCase{SQL_TYPE_DATE, SQL_DATETIME, 1},
                                           TypeCodeCase{SQL_TYPE_TIME, SQL_DATETIME, 2},
                                           TypeCodeCase{SQL_TYPE_TIMESTAMP, SQL_DATETIME, 3},
                                           TypeCodeCase{SQL_TIMESTAMP, SQL_TIMESTAMP, 3},
                                           TypeCodeCase{SQL_DATE, SQL_DATE, 0},
                                           TypeCodeCase{SQL_TIME, SQL_TIME, 0},
                                           TypeCodeCase{101, 10, 1}, TypeCodeCase{102, 10, 2},
                                           TypeCodeCase{103, 10, 3}, TypeCodeCase{104, 10, 4},
                                           TypeCodeCase{106, 10, 6}, TypeCodeCase{113, 10, 13},
                                           TypeCodeCase{100, 100, 0}, TypeCodeCase{114, 114, 0},
                                           TypeCodeCase{SQL_C_LONG, SQL_C_LONG, 0},
                                           TypeCodeCase{SQL_C_SBIGINT, SQL_C_SBIGINT, 0}));

TEST(IntervalCodes, ConciseTypeOfACode) {
  // Each pair is a code and its expected concise type; codes outside 1 to 3 give 0.
  const SQLSMALLINT datetime[][2] = {{1, 91}, {2, 92}, {3, 93}, {0, 0}, {4, 0}, {-1, 0}};
  for (auto& c : datetime) EXPECT_EQ(GetDatetimeConciseType(c[0]), c[1]) << c[0];
  // Valid codes map to 100 plus the code, so 13 gives 113, while 14 gives 0.
  const SQLSMALLINT interval[][2] = {{1, 101}, {6, 106}, {13, 113}, {0, 0}, {14, 0}, {-3, 0}};
  for (auto& c : interval) EXPECT_EQ(GetIntervalConciseType(c[0]), c[1]) << c[0];
  // Codes and concise types go back and forth.
  for (SQLSMALLINT code = 1; code <= 13; ++code)
    EXPECT_EQ(GetDatetimeIntervalCode(GetIntervalConciseType(code)), code);
  for (SQLSMALLINT code = 1; code <= 3; ++code)
    EXPECT_EQ(GetDatetimeIntervalCode(GetDatetimeConciseType(code)), code);
}

}  // namespace

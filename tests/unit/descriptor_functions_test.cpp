// The descriptor functions over a statement's four descriptors: the width every integer field is
// written at (8-byte canaries), what each kind answers or refuses, the records the calls create,
// and the IRD's result-column fields, which must agree with SQLColAttribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/descriptor_records.h"
#include "api/entry_points.h"
#include "canary.h"
#include "core/handles.h"
#include "driver_handles.h"
#include "server/result_set.h"

namespace {

// ARD and APD are the application's row and parameter descriptors, IRD and IPD the driver's own.
// The enumerators also index KindNames, so the two must keep the same order.
enum Kind { ARD, APD, IRD, IPD };
constexpr Kind AllKinds[] = {ARD, APD, IRD, IPD};
const char* const KindNames[] = {"ARD", "APD", "IRD", "IPD"};

// An expected answer: the width written (0: nothing), its bits, and the state posted ("" none).
struct Answer {
  // Zero marks a refusal, and ExpectField then requires SQL_ERROR and an untouched buffer.
  // Otherwise it is 2, 4 or 8 bytes.
  std::size_t width;
  // The value as unsigned bits of the given width without sign extension: a 16-bit -4 is 0xFFFC
  // here.
  SQLULEN bits;
  const char* state;
};
// The usual refusal, for a field that this kind of descriptor does not have.
constexpr Answer Refused{0, 0, "HY091"};
Answer At(std::size_t width, SQLULEN bits) { return {width, bits, ""}; }

// Reads just the bytes the field should occupy, as unsigned, so that a negative short compares
// equal to its bit pattern. Any width other than 2 or 4 is read as 8, so callers must deal with
// width 0 before calling.
SQLULEN Bits(const Canaried& c, std::size_t width) {
  switch (width) {
    case 2: return c.As<std::uint16_t>();
    case 4: return c.As<std::uint32_t>();
    default: return c.As<std::uint64_t>();
  }
}

template <class T>
SQLULEN PointerBits(T* p) {
  return static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(p));
}
// Makes a pointer that is stored and read back but must not be followed. The values used with it
// have bits above the lower 32, so a pointer cut to four bytes shows up.
template <class T = void>
T* FakePointer(std::uintptr_t bits) {
  return reinterpret_cast<T*>(bits);
}
// SQLSetDescField takes integer values inside its pointer argument, not through it. Negative
// numbers pass through as a full-width SQLLEN.
SQLPOINTER Value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

class DescriptorFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    stmt = h.NewStatement();
    // Set by hand in place of a real prepare. Without it or the executed flag, the IRD and IPD
    // answer with HY007.
    Stmt().prepared = true;
  }
  // The statement is freed while h still exists, because members are destroyed only after TearDown
  // has run.
  void TearDown() override { odbc::FreeHandle(SQL_HANDLE_STMT, stmt); }

  tDRVSTMT& Stmt() { return DriverHandles::Stmt(stmt); }
  TDesc& Desc(Kind k) {
    switch (k) {
      case ARD: return Stmt().ard;
      case APD: return Stmt().apd;
      case IRD: return Stmt().ird;
      default: return Stmt().ipd;
    }
  }
  // A descriptor handle is the address of the descriptor inside its statement, so it stops being
  // valid when the statement is freed.
  SQLHDESC Handle(Kind k) { return &Desc(k); }
  // Reads the first diagnostic record, or gives an empty string when there is none. A later
  // successful call on the same handle empties it again, so ask straight after the call being
  // checked.
  std::string State(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    if (odbc::GetDiagRec(type, handle, 1, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) return "";
    return reinterpret_cast<char*>(state);
  }
  std::string State(Kind k) { return State(SQL_HANDLE_DESC, Handle(k)); }
  // The list may have gaps, since the count can exceed the number of records. A number within the
  // count does not mean that a record exists.
  bool HasRecord(Kind k, SQLINTEGER number) {
    for (const TDescRec* r = Desc(k).reclist; r; r = r->next)
      if (r->recnumber == number) return true;
    return false;
  }
  std::size_t RecordsIn(Kind k) {
    std::size_t n = 0;
    for (const TDescRec* r = Desc(k).reclist; r; r = r->next) ++n;
    return n;
  }

  // Reads a field into a canary and checks the answer; the BufferLength must not matter.
  void ExpectField(Kind k, SQLSMALLINT rec, SQLSMALLINT field, const Answer& expected, const std::string& where) {
    // Integer fields have a fixed width, so neither the SQL_IS_ codes nor a plain size may change
    // what is written. A driver that took 2 as the width would cut an 8-byte field short.
    for (SQLINTEGER bufferLength : {SQL_IS_INTEGER, SQL_IS_SMALLINT, SQL_IS_UINTEGER, 0, 2, 64}) {
      Canaried c;
      // A length the driver would not report, so any write to it is seen.
      SQLINTEGER length = -7;
      SQLRETURN rc = odbc::GetDescField(Handle(k), rec, field, c.bytes, bufferLength, &length);
      const std::string at = where + " " + KindNames[k] + " field " + std::to_string(field) + " BufferLength " +
                             std::to_string(bufferLength);
      // The state is checked on refusals and successes alike; for a success it must be empty,
      // which also shows that an earlier refusal on this handle has been cleared.
      EXPECT_EQ(State(k), expected.state) << at;
      if (expected.width == 0) {
        EXPECT_EQ(rc, SQL_ERROR) << at;
        EXPECT_TRUE(c.UntouchedFrom(0)) << at;
        continue;
      }
      EXPECT_EQ(rc, SQL_SUCCESS) << at;
      EXPECT_EQ(Bits(c, expected.width), expected.bits) << at;
      // The bytes after the field must keep the canary pattern. This catches a short written as an
      // integer even when its value is right.
      EXPECT_TRUE(c.UntouchedFrom(expected.width)) << at;
      EXPECT_EQ(length, -7) << at;  // integer fields have no length
    }
  }

  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

// ---- Handles ----

TEST_F(DescriptorFunctions, InvalidHandlesAreRefusedBeforeAnythingIsWritten) {
  SQLHSTMT dropped = h.NewStatement();
  // The address must be taken while the statement is still alive. After FreeHandle the test passes
  // it on without looking through it.
  SQLHDESC dead = &DriverHandles::Stmt(dropped).ard;
  ASSERT_EQ(odbc::FreeHandle(SQL_HANDLE_STMT, dropped), SQL_SUCCESS);
  // Three kinds of bad handle: null, a descriptor whose statement is gone, and a live handle of
  // the wrong type. The last shows that a handle being known to the driver is not enough.
  for (SQLHDESC bad : {SQLHDESC{nullptr}, dead, SQLHDESC{stmt}}) {
    Canaried c;
    SQLSMALLINT type = 0x5A5A;
    EXPECT_EQ(odbc::GetDescField(bad, 0, SQL_DESC_COUNT, c.bytes, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::SetDescField(bad, 0, SQL_DESC_COUNT, Value(1), 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::GetDescRec(bad, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::SetDescRec(bad, 1, SQL_C_CHAR, 0, 0, 0, 0, nullptr, nullptr, nullptr), SQL_INVALID_HANDLE);
    // Each position is tried with the other handle valid, so both arguments must be checked.
    EXPECT_EQ(odbc::CopyDesc(bad, Handle(ARD)), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc::CopyDesc(Handle(ARD), bad), SQL_INVALID_HANDLE);
    EXPECT_TRUE(c.UntouchedFrom(0));
    EXPECT_EQ(type, 0x5A5A);
  }
}

TEST_F(DescriptorFunctions, StatementAttributesHandOutTheDescriptorsTheFunctionsAccept) {
  const std::pair<SQLINTEGER, Kind> attributes[] = {{SQL_ATTR_APP_ROW_DESC, ARD},
                                                    {SQL_ATTR_APP_PARAM_DESC, APD},
                                                    {SQL_ATTR_IMP_ROW_DESC, IRD},
                                                    {SQL_ATTR_IMP_PARAM_DESC, IPD}};
  for (const auto& [attribute, kind] : attributes) {
    SQLHDESC desc = nullptr;
    ASSERT_EQ(odbc::GetStmtAttr(stmt, attribute, &desc, 0, nullptr), SQL_SUCCESS);
    SQLSMALLINT allocType = 0;
    // Reading a header field proves that the handle given out by the statement attribute is one
    // the descriptor functions accept.
    EXPECT_EQ(odbc::GetDescField(desc, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS)
        << KindNames[kind];
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO) << KindNames[kind];
  }
  // The same places seen from both sides.
  SQLUSMALLINT rowStatus[1];
  ASSERT_EQ(odbc::SetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus, 0), SQL_SUCCESS);
  // The row status pointer set on the statement is kept in the IRD's header, so a change through
  // either interface is seen through the other.
  ExpectField(IRD, 0, SQL_DESC_ARRAY_STATUS_PTR, At(8, PointerBits(rowStatus)), "row status");
  SQLLEN offset = 0;
  // The opposite direction: the offset is set on the ARD and read back as a statement attribute.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  SQLLEN* seen = nullptr;
  ASSERT_EQ(odbc::GetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &seen, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(seen, &offset);
}

// ---- SQLGetDescField: header fields ----

TEST_F(DescriptorFunctions, HeaderFieldsAreWrittenAtTheirOwnWidthOrRefusedByKind) {
  for (Kind k : AllKinds) {
    TDesc& d = Desc(k);
    // Each field gets its own pattern, mostly with differing bytes, so a wrong field, a wrong
    // width or a lost upper half changes the answer.
    d.arraysize = 0x0000001122334455;
    d.arraystatusptr = FakePointer<SQLUSMALLINT>(0x00007F00000000A0);
    d.bindoffsetptr = FakePointer<SQLLEN>(0x00007F00000000B0);
    d.bindtype = 0x01020304;
    d.rowsprocessedptr = FakePointer<SQLULEN>(0x00007F00000000C0);
    // The count is raised directly, with no records behind it, so that the last check can tell
    // whether reading the header creates any.
    d.desccount = 0x0506;
  }
  struct Case {
    SQLSMALLINT field;
    // Two columns are enough because, for header reads, ARD and APD agree with each other, and so
    // do IRD and IPD.
    Answer application;     // ARD and APD
    Answer implementation;  // IRD and IPD
  };
  const Case cases[] = {
      {SQL_DESC_ARRAY_SIZE, At(8, 0x0000001122334455), Refused},
      {SQL_DESC_ARRAY_STATUS_PTR, At(8, 0x00007F00000000A0), At(8, 0x00007F00000000A0)},
      {SQL_DESC_BIND_OFFSET_PTR, At(8, 0x00007F00000000B0), Refused},
      {SQL_DESC_BIND_TYPE, At(4, 0x01020304), Refused},
      {SQL_DESC_ROWS_PROCESSED_PTR, Refused, At(8, 0x00007F00000000C0)},
      {SQL_DESC_COUNT, At(2, 0x0506), At(2, 0x0506)},
      {SQL_DESC_ALLOC_TYPE, At(2, SQL_DESC_ALLOC_AUTO), At(2, SQL_DESC_ALLOC_AUTO)},
  };
  for (const Case& c : cases)
    for (Kind k : AllKinds)
      ExpectField(k, 0, c.field, k == ARD || k == APD ? c.application : c.implementation, "header");
  EXPECT_EQ(RecordsIn(ARD) + RecordsIn(APD) + RecordsIn(IRD) + RecordsIn(IPD), 0u);
}

TEST_F(DescriptorFunctions, NilValuePointer) {
  struct Case {
    SQLSMALLINT field;
    Kind kind;
    SQLRETURN rc;
    const char* state;
  };
  // With nowhere to put the answer, a pointer field reports 01000 with SQL_SUCCESS_WITH_INFO while
  // an integer field succeeds quietly. The COUNT row on the ARD also shows that the warning from
  // the first row has been cleared.
  const Case cases[] = {
      {SQL_DESC_ARRAY_STATUS_PTR, ARD, SQL_SUCCESS_WITH_INFO, "01000"},
      {SQL_DESC_ROWS_PROCESSED_PTR, IRD, SQL_SUCCESS_WITH_INFO, "01000"},
      {SQL_DESC_BIND_OFFSET_PTR, APD, SQL_SUCCESS_WITH_INFO, "01000"},
      {SQL_DESC_COUNT, ARD, SQL_SUCCESS, ""},
      {SQL_DESC_ARRAY_SIZE, APD, SQL_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(odbc::GetDescField(Handle(c.kind), 0, c.field, nullptr, SQL_IS_POINTER, nullptr), c.rc) << c.field;
    EXPECT_EQ(State(c.kind), c.state) << c.field;
  }
  // The same rule is checked for a pointer in a record, which needs a record to exist first.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 1, SQL_DESC_DATA_PTR, Value(0x1000), 0), SQL_SUCCESS);
  EXPECT_EQ(odbc::GetDescField(Handle(ARD), 1, SQL_DESC_DATA_PTR, nullptr, 0, nullptr), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(ARD), "01000");
  // The call without a buffer must not have disturbed the stored pointer.
  ExpectField(ARD, 1, SQL_DESC_DATA_PTR, At(8, 0x1000), "bound");
}

TEST_F(DescriptorFunctions, ImplementationDescriptorsOfAnUnpreparedStatement) {
  // Undoes what SetUp did. Each descriptor still gets a count and a pointer, so there is something
  // to hand out if the driver does answer.
  Stmt().prepared = false;
  SQLUSMALLINT status[1];
  for (Kind k : AllKinds) {
    Desc(k).desccount = 2;
    Desc(k).arraystatusptr = status;
  }
  struct Case {
    Kind kind;
    SQLSMALLINT field;
    SQLRETURN rc;
    const char* state;
  };
  const Case cases[] = {
      // The count still goes out; the call reports the statement.
      {IPD, SQL_DESC_COUNT, SQL_ERROR, "HY007"},
      {IRD, SQL_DESC_COUNT, SQL_ERROR, "HY007"},
      // A pointer answer is a result of its own.
      {IRD, SQL_DESC_ARRAY_STATUS_PTR, SQL_SUCCESS, "HY007"},
      {ARD, SQL_DESC_COUNT, SQL_SUCCESS, ""},
      {APD, SQL_DESC_ARRAY_STATUS_PTR, SQL_SUCCESS, ""},
  };
  // The return code and the posted state are separate expectations here: the IRD's status pointer
  // gives SQL_SUCCESS and yet leaves HY007 behind.
  for (const Case& c : cases) {
    Canaried v;
    EXPECT_EQ(odbc::GetDescField(Handle(c.kind), 0, c.field, v.bytes, SQL_IS_INTEGER, nullptr), c.rc)
        << KindNames[c.kind] << " " << c.field;
    EXPECT_EQ(State(c.kind), c.state) << KindNames[c.kind] << " " << c.field;
    if (c.field == SQL_DESC_COUNT) {
      // The count is written at its two-byte width even where the return code is SQL_ERROR, so the
      // buffer is checked without regard to the result.
      EXPECT_EQ(v.As<SQLSMALLINT>(), 2);
      EXPECT_TRUE(v.UntouchedFrom(2));
    } else {
      EXPECT_EQ(v.As<SQLUSMALLINT*>(), status);
    }
  }
  // A catalog result is executed without being prepared.
  Stmt().executed = true;
  for (Kind k : {IRD, IPD}) ExpectField(k, 0, SQL_DESC_COUNT, At(2, 2), "executed");
}

TEST_F(DescriptorFunctions, CatalogResultIsDescribedWithoutPreparing) {
  Stmt().prepared = false;
  // The catalog call itself produces the result set and marks the statement as having one, with no
  // SQL text prepared.
  ASSERT_EQ(odbc::GetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  // The ODBC type information result has 19 columns, and the IRD takes its count from them.
  ExpectField(IRD, 0, SQL_DESC_COUNT, At(2, 19), "type information");
  char name[16];
  SQLINTEGER length = 0;
  EXPECT_EQ(odbc::GetDescField(Handle(IRD), 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "TYPE_NAME");
  // The length leaves out the terminator: TYPE_NAME has nine characters, and the 16-byte buffer
  // holds it whole.
  EXPECT_EQ(length, 9);
}

// ---- SQLGetDescField: record fields of ARD, APD and IPD ----

TEST_F(DescriptorFunctions, RecordFieldsAreWrittenAtTheirOwnWidthOrRefusedByKind) {
  for (Kind k : {ARD, APD, IPD}) {
    // Adding the record also brings number 1 within the count; otherwise the reads below would end
    // in 07009.
    TDescRec& r = FindOrAddDescRec(Desc(k), 1);
    // The values are bit patterns rather than meaningful codes. They differ from field to field,
    // so a case entry pointing at the wrong member is found by its number.
    r.concisetype = 0x0102;
    r.dataptr = FakePointer(0x00007F0000000D00);
    r.intervalcode = 0x0203;
    r.intervalprecision = 0x01020304;
    r.indicatorptr = FakePointer<SQLLEN>(0x00007F0000000E00);
    r.reclength = 0x0102030405060708;
    r.nullable = 0x0304;
    r.precradix = 0x05060708;
    r.octetlength = 0x1122334455667788;
    r.octetlengthptr = FakePointer<SQLLEN>(0x00007F0000000F00);
    r.paramtype = 0x0405;
    r.recprecision = 0x0506;
    r.recscale = 0x0607;
    r.verbosetype = 0x0708;
    r.unnamed = 0x0809;
  }
  struct Case {
    SQLSMALLINT field;
    Answer application;  // ARD and APD
    // The IPD needs its own column because it answers for parameter fields such as
    // SQL_DESC_NULLABLE, which the application descriptors refuse, and refuses the bound pointers
    // that they hold.
    Answer ipd;
  };
  // Some IPD answers do not come from the record: UNSIGNED, FIXED_PREC_SCALE, ROWVER and
  // CASE_SENSITIVE are 0 although nothing was stored for them. Fields that describe only result
  // columns and numbers that are no descriptor field end in the same HY091.
  const Case cases[] = {
      {SQL_DESC_CONCISE_TYPE, At(2, 0x0102), At(2, 0x0102)},
      {SQL_DESC_TYPE, At(2, 0x0708), At(2, 0x0708)},
      {SQL_DESC_DATETIME_INTERVAL_CODE, At(2, 0x0203), At(2, 0x0203)},
      {SQL_DESC_DATETIME_INTERVAL_PRECISION, At(4, 0x01020304), At(4, 0x01020304)},
      {SQL_DESC_NUM_PREC_RADIX, At(4, 0x05060708), At(4, 0x05060708)},
      {SQL_DESC_LENGTH, At(8, 0x0102030405060708), At(8, 0x0102030405060708)},
      {SQL_DESC_OCTET_LENGTH, At(8, 0x1122334455667788), At(8, 0x1122334455667788)},
      {SQL_DESC_PRECISION, At(2, 0x0506), At(2, 0x0506)},
      {SQL_DESC_SCALE, At(2, 0x0607), At(2, 0x0607)},
      {SQL_DESC_DATA_PTR, At(8, 0x00007F0000000D00), Refused},
      {SQL_DESC_INDICATOR_PTR, At(8, 0x00007F0000000E00), Refused},
      {SQL_DESC_OCTET_LENGTH_PTR, At(8, 0x00007F0000000F00), Refused},
      {SQL_DESC_PARAMETER_TYPE, Refused, At(2, 0x0405)},
      {SQL_DESC_UNNAMED, Refused, At(2, 0x0809)},
      {SQL_DESC_NULLABLE, Refused, At(2, 0x0304)},
      {SQL_DESC_UNSIGNED, Refused, At(2, 0)},
      {SQL_DESC_FIXED_PREC_SCALE, Refused, At(2, 0)},
      {SQL_DESC_ROWVER, Refused, At(2, 0)},
      {SQL_DESC_CASE_SENSITIVE, Refused, At(4, SQL_FALSE)},
      // Fields of result columns only.
      {SQL_DESC_DISPLAY_SIZE, Refused, Refused},
      {SQL_DESC_UPDATABLE, Refused, Refused},
      {SQL_DESC_SEARCHABLE, Refused, Refused},
      {SQL_DESC_AUTO_UNIQUE_VALUE, Refused, Refused},
      {SQL_DESC_TABLE_NAME, Refused, Refused},
      {SQL_DESC_BASE_COLUMN_NAME, Refused, Refused},
      {SQL_DESC_LITERAL_PREFIX, Refused, Refused},
      // No descriptor field at all.
      {999, Refused, Refused},
      {SQL_COLUMN_LENGTH, Refused, Refused},
  };
  for (const Case& c : cases) {
    for (Kind k : {ARD, APD}) ExpectField(k, 1, c.field, c.application, "record");
    ExpectField(IPD, 1, c.field, c.ipd, "record");
  }
}

TEST_F(DescriptorFunctions, RecordTextFieldsAreEmptyOnTheParameterDescriptor) {
  FindOrAddDescRec(Desc(IPD), 1);
  // The ARD gets a record too, so its refusal below comes from the kind of descriptor and not from
  // a missing record.
  FindOrAddDescRec(Desc(ARD), 1);
  for (SQLSMALLINT field : {SQL_DESC_NAME, SQL_DESC_TYPE_NAME, SQL_DESC_LOCAL_TYPE_NAME}) {
    // Room for text, room for just the terminator, and no room at all. An empty text fits in each
    // case, so none of them counts as truncation.
    for (SQLINTEGER bufferLength : {16, 1, 0}) {
      Canaried text;
      SQLINTEGER length = -7;
      EXPECT_EQ(odbc::GetDescField(Handle(IPD), 1, field, text.bytes, bufferLength, &length), SQL_SUCCESS) << field;
      EXPECT_EQ(length, 0) << field;
      // With a buffer length of 0 not even the terminator may be written, although the pointer is
      // valid.
      EXPECT_EQ(text.bytes[0], bufferLength > 0 ? 0 : Canary) << field;
      EXPECT_TRUE(text.UntouchedFrom(1)) << field;
    }
    Canaried text;
    SQLINTEGER length = -7;
    // A negative length is an error on the IPD, where the field exists. The ARD refuses the field
    // itself, with HY091.
    EXPECT_EQ(odbc::GetDescField(Handle(IPD), 1, field, text.bytes, -1, &length), SQL_ERROR) << field;
    EXPECT_EQ(State(IPD), "HY090") << field;
    EXPECT_TRUE(text.UntouchedFrom(0)) << field;
    EXPECT_EQ(odbc::GetDescField(Handle(ARD), 1, field, text.bytes, 16, &length), SQL_ERROR) << field;
    EXPECT_EQ(State(ARD), "HY091") << field;
    EXPECT_TRUE(text.UntouchedFrom(0)) << field;
  }
}

TEST_F(DescriptorFunctions, RecordNumbersOutsideTheCountWriteNothing) {
  // Records 1 and 3 are created and 2 is left out, giving a count of 3 with a gap for the checks
  // at the end.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 1, SQL_DESC_DATA_PTR, Value(0x10), 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 3, SQL_DESC_DATA_PTR, Value(0x30), 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetDescField(Handle(IPD), 2, SQL_DESC_PARAMETER_TYPE, Value(SQL_PARAM_INPUT), 0), SQL_SUCCESS);
  struct Case {
    Kind kind;
    SQLSMALLINT number;
  };
  // The counts are 3 for the ARD, 2 for the IPD and 0 for APD and IRD, so each number lies just
  // outside its range or is zero or negative. Record 0 is refused as well, not treated as a
  // bookmark record.
  const Case cases[] = {{ARD, 0}, {ARD, -1}, {ARD, 4}, {APD, 1}, {IPD, 3}, {IPD, 0}, {IRD, 1}};
  for (const Case& c : cases) {
    const std::size_t before = RecordsIn(c.kind);
    Canaried v;
    EXPECT_EQ(odbc::GetDescField(Handle(c.kind), c.number, SQL_DESC_CONCISE_TYPE, v.bytes, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(c.kind), "07009") << KindNames[c.kind] << " " << c.number;
    EXPECT_TRUE(v.UntouchedFrom(0));
    Canaried name, type, length;
    // A recognisable pattern, so that a length of 0 written before the record number is checked
    // would be noticed.
    SQLSMALLINT nameLength = 0x5A5A;
    EXPECT_EQ(odbc::GetDescRec(Handle(c.kind), c.number, name.bytes, 16, &nameLength,
                               reinterpret_cast<SQLSMALLINT*>(type.bytes), nullptr,
                               reinterpret_cast<SQLLEN*>(length.bytes), nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(State(c.kind), "07009") << KindNames[c.kind] << " " << c.number;
    EXPECT_TRUE(name.UntouchedFrom(0) && type.UntouchedFrom(0) && length.UntouchedFrom(0));
    EXPECT_EQ(nameLength, 0x5A5A);
    // A failed read must not leave a new record behind, which could later be taken for a binding.
    EXPECT_EQ(RecordsIn(c.kind), before) << KindNames[c.kind] << " " << c.number;
  }
  // A number within the count without a record reads as an all-zero record, and stays without one.
  ExpectField(ARD, 2, SQL_DESC_CONCISE_TYPE, At(2, 0), "missing record");
  ExpectField(ARD, 2, SQL_DESC_DATA_PTR, At(8, 0), "missing record");
  SQLLEN length = -7;
  // SQLGetDescRec follows the same rule as the single field: the gap reads as zeros, and the
  // length really is written.
  EXPECT_EQ(odbc::GetDescRec(Handle(ARD), 2, nullptr, 0, nullptr, nullptr, nullptr, &length, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(length, 0);
  // If reading filled the gap, column 2 would gain a record that the application did not ask for.
  EXPECT_FALSE(HasRecord(ARD, 2));
  EXPECT_EQ(Desc(ARD).desccount, 3);
}

// ---- SQLSetDescField ----

TEST_F(DescriptorFunctions, HeaderFieldsSetByKind) {
  SQLUSMALLINT status[1];
  SQLLEN offset = 0;
  SQLULEN processed = 0;
  struct Case {
    Kind kind;
    SQLSMALLINT field;
    SQLPOINTER value;
    SQLRETURN rc;
    const char* state;
    // Width 0 here means that the field is not read back at all, unlike in ExpectField, where it
    // means that a refusal is expected.
    Answer after;  // read back when the field is readable
  };
  // The rows run in order on the same descriptors, so a row may rely on an earlier one. Array size
  // 10 gives 01S02 and stays at 1, and bind type 24 gives 01S02 and stays at 0: the driver puts
  // its own value in place of the one asked for. The IRD answers HY016 where the others answer
  // HY091, but it accepts the status and rows-processed pointers. A count of 70000 exceeds the
  // 32767 of a short and fails without posting a state.
  const Case cases[] = {
      {ARD, SQL_DESC_ARRAY_SIZE, Value(1), SQL_SUCCESS, "", At(8, 1)},
      {ARD, SQL_DESC_ARRAY_SIZE, Value(10), SQL_SUCCESS_WITH_INFO, "01S02", At(8, 1)},
      {APD, SQL_DESC_ARRAY_SIZE, Value(0), SQL_SUCCESS_WITH_INFO, "01S02", At(8, 1)},
      {IPD, SQL_DESC_ARRAY_SIZE, Value(1), SQL_ERROR, "HY091", Refused},
      {IRD, SQL_DESC_ARRAY_SIZE, Value(1), SQL_ERROR, "HY016", Refused},
      {ARD, SQL_DESC_BIND_TYPE, Value(SQL_BIND_BY_COLUMN), SQL_SUCCESS, "", At(4, 0)},
      {APD, SQL_DESC_BIND_TYPE, Value(24), SQL_SUCCESS_WITH_INFO, "01S02", At(4, 0)},
      {IPD, SQL_DESC_BIND_TYPE, Value(0), SQL_ERROR, "HY091", Refused},
      {ARD, SQL_DESC_ARRAY_STATUS_PTR, status, SQL_SUCCESS, "", At(8, PointerBits(status))},
      {IRD, SQL_DESC_ARRAY_STATUS_PTR, status, SQL_SUCCESS, "", At(8, PointerBits(status))},
      {IPD, SQL_DESC_ARRAY_STATUS_PTR, status, SQL_SUCCESS, "", At(8, PointerBits(status))},
      {APD, SQL_DESC_BIND_OFFSET_PTR, &offset, SQL_SUCCESS, "", At(8, PointerBits(&offset))},
      {IPD, SQL_DESC_BIND_OFFSET_PTR, &offset, SQL_ERROR, "HY091", Refused},
      {IRD, SQL_DESC_BIND_OFFSET_PTR, &offset, SQL_ERROR, "HY016", Refused},
      {IRD, SQL_DESC_ROWS_PROCESSED_PTR, &processed, SQL_SUCCESS, "", At(8, PointerBits(&processed))},
      {IPD, SQL_DESC_ROWS_PROCESSED_PTR, &processed, SQL_SUCCESS, "", At(8, PointerBits(&processed))},
      {ARD, SQL_DESC_ROWS_PROCESSED_PTR, &processed, SQL_ERROR, "HY091", Refused},
      {ARD, SQL_DESC_COUNT, Value(7), SQL_SUCCESS, "", At(2, 7)},
      {IPD, SQL_DESC_COUNT, Value(4), SQL_SUCCESS, "", At(2, 4)},
      {IRD, SQL_DESC_COUNT, Value(4), SQL_ERROR, "HY016", At(2, 0)},
      {APD, SQL_DESC_COUNT, Value(70000), SQL_ERROR, "", At(2, 0)},  // does not fit the count
      {APD, SQL_DESC_ALLOC_TYPE, Value(SQL_DESC_ALLOC_USER), SQL_ERROR, "HY091", At(2, SQL_DESC_ALLOC_AUTO)},
      {IRD, SQL_DESC_ALLOC_TYPE, Value(SQL_DESC_ALLOC_USER), SQL_ERROR, "HY016", At(2, SQL_DESC_ALLOC_AUTO)},
  };
  for (const Case& c : cases) {
    const std::string at = std::string(KindNames[c.kind]) + " field " + std::to_string(c.field);
    EXPECT_EQ(odbc::SetDescField(Handle(c.kind), 0, c.field, c.value, 0), c.rc) << at;
    EXPECT_EQ(State(c.kind), c.state) << at;
    // Reading back after a failed set matters too: the refused IRD count must still be 0 and the
    // allocation type still automatic.
    if (c.after.width) ExpectField(c.kind, 0, c.field, c.after, "after set");
  }
  // Counts change without records coming or going.
  EXPECT_EQ(RecordsIn(ARD) + RecordsIn(APD) + RecordsIn(IRD) + RecordsIn(IPD), 0u);
}

TEST_F(DescriptorFunctions, ImplementationRowDescriptorKeepsItsRecordFields) {
  // The list mixes fields the IRD can answer for, fields it cannot and the unknown number 999. All
  // get HY016, so the refusal to modify the IRD comes before the field number is examined.
  for (SQLSMALLINT field :
       {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_DATA_PTR, SQL_DESC_OCTET_LENGTH, SQL_DESC_NAME,
        SQL_DESC_UNNAMED, SQL_DESC_PARAMETER_TYPE, SQL_DESC_NULLABLE, SQL_DESC_DATETIME_INTERVAL_CODE, 999}) {
    EXPECT_EQ(odbc::SetDescField(Handle(IRD), 1, field, Value(1), 0), SQL_ERROR) << field;
    EXPECT_EQ(State(IRD), "HY016") << field;
  }
  EXPECT_EQ(RecordsIn(IRD), 0u);
  // The attempt must not raise the count either, or the IRD would claim a column that no result
  // has.
  EXPECT_EQ(Desc(IRD).desccount, 0);
}

TEST_F(DescriptorFunctions, RecordFieldsSetAndReadBack) {
  SQLLEN indicator = 0, octets = 0;
  char data[4];
  struct Case {
    SQLSMALLINT field;
    SQLPOINTER value;
    // One expectation serves two checks. Its state is what the set must post, and the whole of it
    // is what the later read must give.
    Answer application;  // ARD and APD: refused, or the answer afterwards
    // Kept apart from the read because on the IPD the two can differ: setting the indicator
    // succeeds although reading it is refused.
    const char* ipdSet;  // state of the set on the IPD
    Answer ipd;
  };
  const Case cases[] = {
      {SQL_DESC_DATETIME_INTERVAL_PRECISION, Value(0x01020304), At(4, 0x01020304), "", At(4, 0x01020304)},
      {SQL_DESC_NUM_PREC_RADIX, Value(10), At(4, 10), "", At(4, 10)},
      {SQL_DESC_LENGTH, Value(0x123456789), At(8, 0x123456789), "", At(8, 0x123456789)},
      {SQL_DESC_OCTET_LENGTH, Value(0x223456789), At(8, 0x223456789), "", At(8, 0x223456789)},
      {SQL_DESC_PRECISION, Value(38), At(2, 38), "", At(2, 38)},
      {SQL_DESC_SCALE, Value(-4), At(2, 0xFFFC), "", At(2, 0xFFFC)},
      // The IPD takes an indicator although it never answers for one.
      {SQL_DESC_INDICATOR_PTR, &indicator, At(8, PointerBits(&indicator)), "", Refused},
      {SQL_DESC_OCTET_LENGTH_PTR, &octets, At(8, PointerBits(&octets)), "HY091", Refused},
      {SQL_DESC_DATA_PTR, data, At(8, PointerBits(data)), "HY091", Refused},
      {SQL_DESC_PARAMETER_TYPE, Value(SQL_PARAM_INPUT_OUTPUT), Refused, "", At(2, SQL_PARAM_INPUT_OUTPUT)},
      {SQL_DESC_UNNAMED, Value(SQL_UNNAMED), Refused, "", At(2, SQL_UNNAMED)},
  };
  for (const Case& c : cases) {
    for (Kind k : {ARD, APD, IPD}) {
      const Answer& expected = k == IPD ? c.ipd : c.application;
      // At() leaves the state empty, so for ARD and APD a readable field is also expected to be
      // settable, and a refused one to post HY091 both times.
      const std::string setState = k == IPD ? c.ipdSet : expected.state;
      const std::string at = std::string(KindNames[k]) + " field " + std::to_string(c.field);
      // Record 2 is used although record 1 does not exist, so the first accepted set has to create
      // a record and move the count from 0 to 2.
      EXPECT_EQ(odbc::SetDescField(Handle(k), 2, c.field, c.value, 0), setState.empty() ? SQL_SUCCESS : SQL_ERROR)
          << at;
      EXPECT_EQ(State(k), setState) << at;
      ExpectField(k, 2, c.field, expected, "after set");
    }
  }
  // A refused field creates no record; the first accepted one raised the count.
  for (Kind k : {ARD, APD, IPD}) {
    // One record for all accepted fields: later sets find record 2 again, and record 1 is not
    // filled in below it.
    EXPECT_EQ(RecordsIn(k), 1u) << KindNames[k];
    EXPECT_EQ(Desc(k).desccount, 2) << KindNames[k];
  }
}

TEST_F(DescriptorFunctions, SetsThatFailLeaveTheRecordAsItWas) {
  // Known values in record 1, which the failing sets below must leave alone.
  ASSERT_EQ(odbc::SetDescField(Handle(APD), 1, SQL_DESC_OCTET_LENGTH, Value(20), 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetDescField(Handle(APD), 1, SQL_DESC_LENGTH, Value(30), 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetDescField(Handle(APD), 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_LONG), 0), SQL_SUCCESS);
  struct Case {
    SQLSMALLINT number;
    SQLSMALLINT field;
    SQLLEN value;
    SQLRETURN rc;
    const char* state;
  };
  // Two kinds of failure: a value outside its field's range gives SQL_ERROR with no state, while a
  // bad record number or field posts one. -40000 is below the -32768 of a short, and 0x100000000
  // has no bits in its lower 32, so cutting it down would silently store 0. Records 0 and -2 must
  // not be created.
  const Case cases[] = {
      {1, SQL_DESC_OCTET_LENGTH, -1, SQL_ERROR, ""},
      {1, SQL_DESC_LENGTH, -1, SQL_ERROR, ""},
      {1, SQL_DESC_CONCISE_TYPE, 70000, SQL_ERROR, ""},        // beyond 16 bits
      {1, SQL_DESC_PRECISION, -40000, SQL_ERROR, ""},
      {1, SQL_DESC_NUM_PREC_RADIX, 0x100000000, SQL_ERROR, ""},  // beyond 32 bits
      {1, SQL_DESC_NAME, 0, SQL_ERROR, "HY091"},               // application descriptors have no names
      {0, SQL_DESC_OCTET_LENGTH, 5, SQL_ERROR, "07009"},
      {-2, SQL_DESC_OCTET_LENGTH, 5, SQL_ERROR, "07009"},
      {1, SQL_DESC_DISPLAY_SIZE, 5, SQL_ERROR, "HY091"},
      {1, SQL_DESC_NULLABLE, SQL_NULLABLE, SQL_ERROR, "HY091"},
      {1, SQL_DESC_ALLOC_TYPE + 1, 5, SQL_ERROR, "HY091"},
  };
  for (const Case& c : cases) {
    const std::string at = "field " + std::to_string(c.field) + " record " + std::to_string(c.number);
    EXPECT_EQ(odbc::SetDescField(Handle(APD), c.number, c.field, Value(c.value), 0), c.rc) << at;
    EXPECT_EQ(State(APD), c.state) << at;
  }
  ExpectField(APD, 1, SQL_DESC_OCTET_LENGTH, At(8, 20), "unchanged");
  ExpectField(APD, 1, SQL_DESC_LENGTH, At(8, 30), "unchanged");
  ExpectField(APD, 1, SQL_DESC_CONCISE_TYPE, At(2, SQL_C_LONG), "unchanged");
  EXPECT_EQ(RecordsIn(APD), 1u);
  // Neither the failing record numbers nor the failing fields may move the count.
  EXPECT_EQ(Desc(APD).desccount, 1);
}

TEST_F(DescriptorFunctions, TypeCodesStayConsistent) {
  // Each step sets one of the three related type fields and states what all three must hold
  // afterwards. A step starts from what the previous one left, so the order of the table matters.
  struct Step {
    SQLSMALLINT field;
    SQLSMALLINT value;
    SQLSMALLINT concise, verbose, code;  // afterwards
  };
  // Setting the concise type derives the other two: SQL_TYPE_TIMESTAMP gives SQL_DATETIME with the
  // timestamp code. Setting the code then picks a concise type according to the verbose one, so
  // the date code under SQL_DATETIME gives SQL_TYPE_DATE. Later, setting SQL_DATETIME alone leaves
  // the interval's concise type and code standing until the time code turns them into
  // SQL_TYPE_TIME. The older SQL_TIMESTAMP stays its own verbose type but still gets a code.
  const Step steps[] = {
      {SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
      {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
      {SQL_DESC_CONCISE_TYPE, SQL_TIMESTAMP, SQL_TIMESTAMP, SQL_TIMESTAMP, SQL_CODE_TIMESTAMP},
      {SQL_DESC_CONCISE_TYPE, SQL_INTERVAL_MINUTE, SQL_INTERVAL_MINUTE, SQL_INTERVAL, SQL_CODE_MINUTE},
      {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL,
       SQL_CODE_YEAR_TO_MONTH},
      // The verbose type alone changes nothing else.
      {SQL_DESC_TYPE, SQL_DATETIME, SQL_INTERVAL_YEAR_TO_MONTH, SQL_DATETIME, SQL_CODE_YEAR_TO_MONTH},
      {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIME, SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME},
      {SQL_DESC_CONCISE_TYPE, SQL_C_SLONG, SQL_C_SLONG, SQL_C_SLONG, 0},
      // Outside date-time and interval types the code alone moves.
      {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE, SQL_C_SLONG, SQL_C_SLONG, SQL_CODE_DATE},
      // Any other verbose type is its own concise type and has no code.
      {SQL_DESC_TYPE, SQL_C_CHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
      {SQL_DESC_CONCISE_TYPE, SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
      {SQL_DESC_TYPE, SQL_C_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE, 0},
  };
  for (Kind k : {ARD, APD, IPD}) {
    int n = 0;
    for (const Step& s : steps) {
      const std::string at = std::string(KindNames[k]) + " step " + std::to_string(++n);
      // The loop stops at the first failed set, since every later step builds on the state it
      // should have left.
      ASSERT_EQ(odbc::SetDescField(Handle(k), 1, s.field, Value(s.value), 0), SQL_SUCCESS) << at;
      // The cast to unsigned keeps negative type codes at 16 bits. SQL_C_SLONG is -16, which must
      // compare as 0xFFF0 and not as a sign-extended 64-bit number.
      ExpectField(k, 1, SQL_DESC_CONCISE_TYPE, At(2, static_cast<SQLUSMALLINT>(s.concise)), at);
      ExpectField(k, 1, SQL_DESC_TYPE, At(2, static_cast<SQLUSMALLINT>(s.verbose)), at);
      ExpectField(k, 1, SQL_DESC_DATETIME_INTERVAL_CODE, At(2, static_cast<SQLUSMALLINT>(s.code)), at);
    }
  }
}

TEST_F(DescriptorFunctions, LoweredCountUnbindsTheRecordsAbove) {
  // Record 4 is created before record 2, so the list has to cope with a lower number arriving
  // later, and the count must stay at 4 instead of following the last set.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 4, SQL_DESC_OCTET_LENGTH, Value(40000), 0), SQL_SUCCESS);
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 2, SQL_DESC_OCTET_LENGTH, Value(20), 0), SQL_SUCCESS);
  EXPECT_EQ(Desc(ARD).desccount, 4);
  // Lowering the count to 2 removes record 4 and keeps record 2; the two checks that follow look
  // at the list itself.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_COUNT, Value(2), 0), SQL_SUCCESS);
  EXPECT_FALSE(HasRecord(ARD, 4));
  EXPECT_TRUE(HasRecord(ARD, 2));
  Canaried v;
  EXPECT_EQ(odbc::GetDescField(Handle(ARD), 4, SQL_DESC_OCTET_LENGTH, v.bytes, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(State(ARD), "07009");
  // Raising the count again gives an empty record.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_COUNT, Value(4), 0), SQL_SUCCESS);
  // The 40000 stored before must not come back. The number is within the count again, but the
  // record behind it is gone, so it reads as 0.
  ExpectField(ARD, 4, SQL_DESC_OCTET_LENGTH, At(8, 0), "unbound");
  ExpectField(ARD, 2, SQL_DESC_OCTET_LENGTH, At(8, 20), "kept");
  EXPECT_EQ(RecordsIn(ARD), 1u);
  // A negative count is a bad value and gets HY024, whereas a count too large for a short fails
  // without a state.
  EXPECT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_COUNT, Value(-1), 0), SQL_ERROR);
  EXPECT_EQ(State(ARD), "HY024");
}

// ---- SQLGetDescRec ----

TEST_F(DescriptorFunctions, RecordOfAnApplicationOrParameterDescriptor) {
  for (Kind k : {ARD, APD, IPD}) {
    TDescRec& r = FindOrAddDescRec(Desc(k), 1);
    r.verbosetype = SQL_DATETIME;
    r.intervalcode = SQL_CODE_TIME;
    // This is the length SQLGetDescRec gives out, not reclength, which is left unset here.
    r.octetlength = 20;
    r.recprecision = 7;
    r.recscale = 2;
    r.nullable = SQL_NULLABLE;
    // Each output gets its own canary, because every one of them is a separate chance to write too
    // many bytes. The length is 8 bytes wide and the others are shorts.
    Canaried name, nameLength, type, subType, length, precision, scale, nullable;
    EXPECT_EQ(odbc::GetDescRec(Handle(k), 1, reinterpret_cast<SQLCHAR*>(name.bytes), 16,
                               reinterpret_cast<SQLSMALLINT*>(nameLength.bytes), reinterpret_cast<SQLSMALLINT*>(type.bytes),
                               reinterpret_cast<SQLSMALLINT*>(subType.bytes), reinterpret_cast<SQLLEN*>(length.bytes),
                               reinterpret_cast<SQLSMALLINT*>(precision.bytes),
                               reinterpret_cast<SQLSMALLINT*>(scale.bytes), reinterpret_cast<SQLSMALLINT*>(nullable.bytes)),
              SQL_SUCCESS)
        << KindNames[k];
    const std::pair<const Canaried*, Answer> outputs[] = {
        {&nameLength, At(2, 0)},    {&type, At(2, SQL_DATETIME)}, {&subType, At(2, SQL_CODE_TIME)},
        {&length, At(8, 20)},       {&precision, At(2, 7)},       {&scale, At(2, 2)},
        {&nullable, At(2, SQL_NULLABLE)},
    };
    for (const auto& [out, expected] : outputs) {
      EXPECT_EQ(Bits(*out, expected.width), expected.bits) << KindNames[k];
      EXPECT_TRUE(out->UntouchedFrom(expected.width)) << KindNames[k];
    }
    // These records have no name, so the name buffer gets just a terminator and the length is 0.
    // This holds for the application descriptors too, although they refuse SQL_DESC_NAME as a
    // single field.
    EXPECT_EQ(name.bytes[0], 0) << KindNames[k];
    EXPECT_TRUE(name.UntouchedFrom(1)) << KindNames[k];
    // Every output may be left out.
    EXPECT_EQ(odbc::GetDescRec(Handle(k), 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
  }
}

TEST_F(DescriptorFunctions, RecordNameBuffers) {
  // The count alone is raised, so record 2 is within range but absent, and the name is checked
  // without any record behind it.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_COUNT, Value(2), 0), SQL_SUCCESS);
  struct Case {
    bool withName;
    SQLSMALLINT bufferLength;
    SQLRETURN rc;
    const char* state;
  };
  // A size without a buffer is accepted, and so is a buffer of size 0. Every negative size is
  // refused with HY090, including SQL_NTS, which has a meaning for input strings but not for the
  // size of an output buffer.
  const Case cases[] = {
      {true, 0, SQL_SUCCESS, ""},  {false, 16, SQL_SUCCESS, ""}, {true, 1, SQL_SUCCESS, ""},
      {true, -1, SQL_ERROR, "HY090"}, {true, SQL_NTS, SQL_ERROR, "HY090"},
  };
  for (const Case& c : cases) {
    Canaried name;
    SQLSMALLINT length = 0x5A5A;
    EXPECT_EQ(odbc::GetDescRec(Handle(ARD), 2, c.withName ? name.bytes : nullptr, c.bufferLength, &length, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              c.rc)
        << c.bufferLength;
    EXPECT_EQ(State(ARD), c.state) << c.bufferLength;
    // On an error the length must keep its pattern; on success it is 0 even where no name buffer
    // was given.
    EXPECT_EQ(length, c.rc == SQL_SUCCESS ? 0 : 0x5A5A) << c.bufferLength;
    // One byte, the terminator, may change, and only if there is a buffer with room for it.
    EXPECT_TRUE(name.UntouchedFrom(c.withName && c.bufferLength > 0 ? 1 : 0)) << c.bufferLength;
  }
  EXPECT_FALSE(HasRecord(ARD, 2));
}

// ---- SQLSetDescRec and SQLCopyDesc ----

TEST_F(DescriptorFunctions, SetDescRecAndCopyDescAreNotSupported) {
  for (Kind k : AllKinds) {
    EXPECT_EQ(odbc::SetDescRec(Handle(k), 1, SQL_C_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
    // IM001 is the state for a function the driver does not support. It is posted on each kind
    // alike, so the IRD's read-only rule does not come first here.
    EXPECT_EQ(State(k), "IM001");
    EXPECT_EQ(RecordsIn(k), 0u);
  }
  // Gives the source a record, so that a copy that did take place would show up as a record in the
  // target.
  ASSERT_EQ(odbc::SetDescField(Handle(APD), 1, SQL_DESC_OCTET_LENGTH, Value(8), 0), SQL_SUCCESS);
  // A bind type other than 0 is replaced and leaves 01S02 on the ARD. That state serves as a mark:
  // if the copy cleared or replaced the target's diagnostics, it would be gone.
  ASSERT_EQ(odbc::SetDescField(Handle(ARD), 0, SQL_DESC_BIND_TYPE, Value(1), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(odbc::CopyDesc(Handle(APD), Handle(ARD)), SQL_ERROR);
  // The failed copy posts nothing on the source, so the application sees SQL_ERROR without a
  // state.
  EXPECT_EQ(State(APD), "");
  EXPECT_EQ(State(ARD), "01S02");  // the target is not touched
  EXPECT_EQ(RecordsIn(ARD), 0u);
}

// ---- The IRD: result columns ----

class ResultColumnDescriptor : public DescriptorFunctions {
 protected:
  void SetUp() override {
    // The base must run first, since it creates the statement that the rest fills in.
    DescriptorFunctions::SetUp();
    tDRVSTMT& s = Stmt();
    // The result is built in memory, so no server takes part. The set comes first, then the
    // columns and then the row whose values belong to them.
    NewResultSet(s);
    DefineResultColumn(s, "id", "int", "");
    DefineResultColumn(s, "label", "varchar", "utf8mb4");
    const std::size_t row = AppendResultRow(s);
    AddRowInteger(s, row, 7);
    AddRowText(s, row, "seven");
    // The result was not produced by executing anything, so both flags are set by hand to let the
    // IRD answer and the fetch go ahead.
    s.prepared = true;
    s.executed = true;
    s.sqltext = "SELECT id, label FROM t";
    s.senttext = s.sqltext;
  }
  // SQLColAttribute's own answer for a numeric field.
  std::pair<SQLRETURN, SQLLEN> Attribute(SQLSMALLINT column, SQLSMALLINT field) {
    SQLLEN number = 0;
    SQLRETURN rc = odbc::ColAttribute(stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLUSMALLINT>(field),
                                      nullptr, 0, nullptr, &number);
    return {rc, number};
  }
  // False only when SQLColAttribute fails with HYC00, an optional feature that is not implemented.
  // Any other failure counts as available, so that the test depending on it runs and reports the
  // problem instead of being skipped.
  bool ColumnDescriptionAvailable() {
    SQLLEN number = 0;
    return odbc::ColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &number) != SQL_ERROR ||
           State(SQL_HANDLE_STMT, stmt) != "HYC00";
  }
};

TEST_F(ResultColumnDescriptor, CountAndNamesComeFromTheResult) {
  ExpectField(IRD, 0, SQL_DESC_COUNT, At(2, 2), "result");
  // A bound column beyond the result still counts.
  FindOrAddDescRec(Desc(IRD), 3);
  ExpectField(IRD, 0, SQL_DESC_COUNT, At(2, 3), "bound");
  struct Case {
    SQLSMALLINT number;
    SQLINTEGER bufferLength;
    SQLRETURN rc;
    const char* state;
    const char* text;
    // The full length of the name even when it was cut; -7 means that the length was not written.
    SQLINTEGER length;
  };
  // A 3-byte buffer for label takes la and the terminator, and the length still says 5, so the
  // application can ask again with enough room. Number 3 lies within the count because of the
  // added record and has an empty name; 4 is outside and writes nothing.
  const Case cases[] = {
      {1, 16, SQL_SUCCESS, "", "id", 2},
      {2, 16, SQL_SUCCESS, "", "label", 5},
      {2, 3, SQL_SUCCESS_WITH_INFO, "01004", "la", 5},
      {3, 16, SQL_SUCCESS, "", "", 0},  // bound, but no result column
      {4, 16, SQL_ERROR, "07009", nullptr, -7},
  };
  for (const Case& c : cases) {
    Canaried text;
    SQLINTEGER length = -7;
    EXPECT_EQ(odbc::GetDescField(Handle(IRD), c.number, SQL_DESC_NAME, text.bytes, c.bufferLength, &length), c.rc)
        << c.number;
    EXPECT_EQ(State(IRD), c.state) << c.number;
    EXPECT_EQ(length, c.length) << c.number;
    if (c.text) {
      EXPECT_EQ(text.Text(), c.text) << c.number;
      // The terminator is the last byte that may change; the rest of the buffer is not padded.
      EXPECT_TRUE(text.UntouchedFrom(std::strlen(c.text) + 1)) << c.number;
    } else {
      EXPECT_TRUE(text.UntouchedFrom(0)) << c.number;
    }
  }
  // Reading the IRD creates no records there.
  EXPECT_EQ(RecordsIn(IRD), 1u);
  Canaried name;
  SQLSMALLINT nameLength = 0;
  SQLRETURN rc = odbc::GetDescRec(Handle(IRD), 2, name.bytes, 16, &nameLength, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(name.Text(), "label");
  EXPECT_EQ(nameLength, 5);
}

TEST_F(ResultColumnDescriptor, RecordOnlyFieldsAndRefusals) {
  struct Case {
    SQLSMALLINT field;
    Answer expected;
  };
  // These answers are checked as fixed values rather than against SQLColAttribute. A named column
  // reports SQL_NAMED. The bound pointers and the parameter type are refused, as the IRD describes
  // columns and holds no bindings.
  const Case cases[] = {
      {SQL_DESC_CASE_SENSITIVE, At(4, SQL_FALSE)},
      {SQL_DESC_DATETIME_INTERVAL_PRECISION, At(4, 0)},
      {SQL_DESC_UNNAMED, At(2, SQL_NAMED)},
      {SQL_DESC_DATA_PTR, Refused},
      {SQL_DESC_INDICATOR_PTR, Refused},
      {SQL_DESC_OCTET_LENGTH_PTR, Refused},
      {SQL_DESC_PARAMETER_TYPE, Refused},
      {999, Refused},
  };
  for (const Case& c : cases) ExpectField(IRD, 1, c.field, c.expected, "result");
}

// Reading the descriptors between binding and fetching changes nothing the fetch does.
TEST_F(ResultColumnDescriptor, ReadsBetweenBindingAndFetching) {
  char label[16] = {0};
  SQLLEN indicator = 0;
  // Column 1 is left unbound on purpose, so the ARD has a count of 2 with a gap at 1.
  ASSERT_EQ(odbc::BindCol(stmt, 2, SQL_C_CHAR, label, sizeof label, &indicator), SQL_SUCCESS);
  ExpectField(ARD, 0, SQL_DESC_COUNT, At(2, 2), "bound");
  ExpectField(ARD, 1, SQL_DESC_CONCISE_TYPE, At(2, 0), "unbound");
  ExpectField(ARD, 2, SQL_DESC_CONCISE_TYPE, At(2, SQL_C_CHAR), "bound");
  // The buffer size given to SQLBindCol comes back as the octet length, here 16.
  ExpectField(ARD, 2, SQL_DESC_OCTET_LENGTH, At(8, sizeof label), "bound");
  ExpectField(ARD, 2, SQL_DESC_DATA_PTR, At(8, PointerBits(label)), "bound");
  ExpectField(ARD, 2, SQL_DESC_INDICATOR_PTR, At(8, PointerBits(&indicator)), "bound");
  SQLSMALLINT type = 0;
  // Reading the gap with SQLGetDescRec must not turn column 1 into a bound column with a null
  // buffer before the fetch.
  ASSERT_EQ(odbc::GetDescRec(Handle(ARD), 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(type, 0);
  ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
  EXPECT_STREQ(label, "seven");
  // The indicator holds the length of seven without its terminator, so the binding's pointers were
  // still intact when the row was fetched.
  EXPECT_EQ(indicator, 5);
}

// Every numeric field of a result column is SQLColAttribute's answer, at the field's width.
TEST_F(ResultColumnDescriptor, NumericFieldsAgreeWithColumnAttributes) {
  struct Case {
    SQLSMALLINT field;
    // Bytes the descriptor field takes up. SQLColAttribute gives every number as an 8-byte SQLLEN,
    // so the widths have to be stated here.
    std::size_t width;
  };
  const Case cases[] = {
      {SQL_DESC_CONCISE_TYPE, 2},  {SQL_DESC_TYPE, 2},         {SQL_DESC_DATETIME_INTERVAL_CODE, 2},
      {SQL_DESC_PRECISION, 2},     {SQL_DESC_SCALE, 2},        {SQL_DESC_NULLABLE, 2},
      {SQL_DESC_UNSIGNED, 2},      {SQL_DESC_FIXED_PREC_SCALE, 2}, {SQL_DESC_UPDATABLE, 2},
      {SQL_DESC_SEARCHABLE, 2},    {SQL_DESC_ROWVER, 2},       {SQL_DESC_AUTO_UNIQUE_VALUE, 4},
      {SQL_DESC_NUM_PREC_RADIX, 4}, {SQL_DESC_DISPLAY_SIZE, 8}, {SQL_DESC_OCTET_LENGTH, 8},
      {SQL_DESC_LENGTH, 8},
  };
  for (SQLSMALLINT column : {1, 2}) {
    for (const Case& c : cases) {
      const std::string at = "column " + std::to_string(column) + " field " + std::to_string(c.field);
      auto [expectedRc, number] = Attribute(column, c.field);
      // Saved before the descriptor call, which for result columns reports on the statement as
      // well and may replace this state.
      const std::string expectedState = State(SQL_HANDLE_STMT, stmt);
      Canaried v;
      SQLRETURN rc = odbc::GetDescField(Handle(IRD), column, c.field, v.bytes, SQL_IS_SMALLINT, nullptr);
      // Failures have to agree too, so the test remains meaningful when columns cannot be
      // described.
      EXPECT_EQ(rc, expectedRc) << at;
      EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), expectedState) << at;
      if (SQL_SUCCEEDED(rc)) {
        // Cuts the 8-byte attribute to the field's width: for 2 bytes the mask is (1 << 16) - 1,
        // or 0xFFFF, which turns -1 into 0xFFFF. Width 8 is handled apart because shifting a
        // 64-bit value by 64 is undefined in C++.
        const SQLULEN mask = c.width == 8 ? ~SQLULEN{0} : (SQLULEN{1} << (8 * c.width)) - 1;
        EXPECT_EQ(Bits(v, c.width), static_cast<SQLULEN>(number) & mask) << at;
        EXPECT_TRUE(v.UntouchedFrom(c.width)) << at;
      } else {
        EXPECT_TRUE(v.UntouchedFrom(0)) << at;
      }
    }
  }
}

TEST_F(ResultColumnDescriptor, TextFieldsAgreeWithColumnAttributes) {
  for (SQLSMALLINT field : {SQL_DESC_TYPE_NAME, SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_SCHEMA_NAME,
                            SQL_DESC_CATALOG_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME,
                            SQL_DESC_BASE_TABLE_NAME, SQL_DESC_LITERAL_PREFIX, SQL_DESC_LITERAL_SUFFIX}) {
    // A buffer beyond 16 bits is used in part rather than refused.
    for (SQLINTEGER bufferLength : {32, 100000}) {
      // Eight bytes more than the driver is told about, all set to the canary. Comparing the two
      // vectors whole then checks the text, its terminator and any overrun in one step.
      std::vector<char> expected(static_cast<std::size_t>(bufferLength) + 8, static_cast<char>(Canary));
      std::vector<char> text(expected.size(), static_cast<char>(Canary));
      SQLSMALLINT expectedLength = -7;
      // SQLColAttribute takes a 16-bit buffer length, so 100000 is limited to 32767 first; a plain
      // cast would make it -31072. The descriptor call gets the full number and must behave as if
      // it were limited in the same way.
      SQLRETURN expectedRc =
          odbc::ColAttribute(stmt, 2, static_cast<SQLUSMALLINT>(field), expected.data(),
                             static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(bufferLength, 32767)), &expectedLength, nullptr);
      SQLINTEGER length = -7;
      SQLRETURN rc = odbc::GetDescField(Handle(IRD), 2, field, text.data(), bufferLength, &length);
      EXPECT_EQ(rc, expectedRc) << field;
      EXPECT_EQ(text, expected) << field;
      // The descriptor call reports its length as a 32-bit integer and the attribute call as a
      // short, so the values are compared, not the bytes. On a failure the length must stay
      // unwritten.
      EXPECT_EQ(length, SQL_SUCCEEDED(rc) ? expectedLength : -7) << field;
    }
  }
}

TEST_F(ResultColumnDescriptor, DescRecAgreesWithColumnAttributes) {
  FindOrAddDescRec(Desc(IRD), 3);  // bound beyond the result: nothing describes it
  for (SQLSMALLINT column : {1, 2, 3}) {
    Canaried type, subType, length, precision, scale, nullable;
    auto small = [](Canaried& c) { return reinterpret_cast<SQLSMALLINT*>(c.bytes); };
    SQLRETURN rc = odbc::GetDescRec(Handle(IRD), column, nullptr, 0, nullptr, small(type), small(subType),
                                    reinterpret_cast<SQLLEN*>(length.bytes), small(precision), small(scale),
                                    small(nullable));
    // Pairs each output of SQLGetDescRec with the single field it stands for. The length belongs
    // to SQL_DESC_OCTET_LENGTH, not to SQL_DESC_LENGTH.
    const struct {
      const Canaried& out;
      SQLSMALLINT field;
      std::size_t width;
    } outputs[] = {{type, SQL_DESC_TYPE, 2},           {subType, SQL_DESC_DATETIME_INTERVAL_CODE, 2},
                   {length, SQL_DESC_OCTET_LENGTH, 8}, {precision, SQL_DESC_PRECISION, 2},
                   {scale, SQL_DESC_SCALE, 2},         {nullable, SQL_DESC_NULLABLE, 2}};
    // The type field stands for the whole call: if SQLColAttribute cannot give it, SQLGetDescRec
    // must fail with the same code. For column 3 that is the expected outcome.
    auto [expectedRc, ignored] = Attribute(column, SQL_DESC_TYPE);
    EXPECT_EQ(rc, expectedRc) << "column " << column;
    for (const auto& o : outputs) {
      const std::string at = "column " + std::to_string(column) + " field " + std::to_string(o.field);
      // After a failure no output may have been written, not even those that come before the one
      // that failed.
      if (!SQL_SUCCEEDED(rc)) {
        EXPECT_TRUE(o.out.UntouchedFrom(0)) << at;
        continue;
      }
      // The outputs are 2 or 8 bytes wide, so two masks are enough here.
      const SQLULEN mask = o.width == 8 ? ~SQLULEN{0} : 0xFFFF;
      EXPECT_EQ(Bits(o.out, o.width), static_cast<SQLULEN>(Attribute(column, o.field).second) & mask) << at;
      EXPECT_TRUE(o.out.UntouchedFrom(o.width)) << at;
    }
  }
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "07009");  // column 3, from SQLColAttribute
}

// What a described integer column looks like; needs column description.
TEST_F(ResultColumnDescriptor, IntegerColumnIsDescribed) {
  // Skipped rather than failed where the driver answers HYC00; the tests above that compare with
  // SQLColAttribute still run then.
  if (!ColumnDescriptionAvailable()) GTEST_SKIP() << "column description is not available yet";
  // An integer is neither a date-time nor an interval type, so its concise and verbose types are
  // the same.
  ExpectField(IRD, 1, SQL_DESC_CONCISE_TYPE, At(2, SQL_INTEGER), "int column");
  ExpectField(IRD, 1, SQL_DESC_TYPE, At(2, SQL_INTEGER), "int column");
  // The radix is 10 for a number with decimal precision and 0 for a column that is not numeric.
  ExpectField(IRD, 1, SQL_DESC_NUM_PREC_RADIX, At(4, 10), "int column");
  ExpectField(IRD, 2, SQL_DESC_NUM_PREC_RADIX, At(4, 0), "varchar column");
  char label[16] = {0};
  SQLINTEGER length = 0;
  EXPECT_EQ(odbc::GetDescField(Handle(IRD), 2, SQL_DESC_LABEL, label, sizeof label, &length), SQL_SUCCESS);
  // The result gives no separate label for this column, so the label is its name.
  EXPECT_STREQ(label, "label");
}

}  // namespace

// Descriptor fields through unixODBC's Driver Manager, whose descriptor handles stand for the
// driver's own: widths (8-byte canaries), the states that come back, the IRD of an executed
// SELECT, and columns bound through ARD fields alone.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "canary.h"
#include "dm_connection.h"
#include "private_dm_config.h"

// Driver Manager programs link nothing of the driver, so the loopback server is built in here.
#include "fake_server.cpp"

namespace {


// Drives the descriptor calls against an in-process HTTP server that answers from two canned JSON
// replies, so no database is needed. SetUp connects through the Driver Manager, allocates one
// statement and asks it for its four descriptor handles, which the tests then read and write field
// by field. Values are read into canary buffers, so a write wider than the field shows up as a
// changed byte. The expected columns, types and row come from the canned query reply, so a change
// there has to be matched in the tests.
const std::string ConnectReply =
    R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"}],)"
    R"("DATABASES":[{"DATABASE":"shopfront","TABLES":[{"Name":"t","COLUMNS":[)"
    R"j({"Field":"c","Type":"int"},{"Field":"label","Type":"varchar(20)"}]}]}]})j";
// The row is keyed by column position: "0" holds c and "1" holds label. Type 3 is what the tests
// expect to see as SQL_INTEGER, and all values travel as text, so 42 has to be converted when it
// is fetched into an integer.
const std::string QueryReply =
    R"({"RESULTSET":[[{"name":"c","table":"t","type":"3"},{"name":"label","table":"t","type":"253"}],)"
    R"({"0":"42","1":"answer"}]})";

// Gives the SQLSTATE of the first diagnostic record, or an empty string when there is none to
// read. Call it directly after the failing call, since the next ODBC call on the same handle
// discards its records. The buffer is six bytes for five characters and the terminator.
std::string State(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length))) return "";
  return reinterpret_cast<char*>(state);
}

// Integer fields travel inside the pointer argument itself. SQLLEN is as wide as a pointer here,
// so a value such as 0x123456789, which needs 33 bits, is not cut.
SQLPOINTER Value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

class DriverManagerDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetResponder([](const RecordedRequest& r) {
      // A GET carries the form in the query string, other methods carry it in the body. Any
      // request without cmd=connect gets the query reply, whatever SQL it holds.
      const std::string& form = r.method == "GET" ? r.query : r.body;
      return FakeReply::Text(form.find("cmd=connect") != std::string::npos ? ConnectReply : QueryReply);
    });
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The version has to be set before a connection is allocated; without it the Driver Manager
    // answers SQLAllocHandle with a sequence error.
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::string in = "DRIVER={ZELVARIN};SERVER=" + server.Url("/index.php") + ";UID=me;PWD=pw;DATABASE=shopfront";
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                    &outLength, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // These four descriptors come with the statement and are freed with it, so TearDown does not
    // free them. The loop stores each handle through the address paired with its attribute.
    for (auto [attribute, desc] : {std::pair{SQL_ATTR_APP_ROW_DESC, &ard}, std::pair{SQL_ATTR_APP_PARAM_DESC, &apd},
                                   std::pair{SQL_ATTR_IMP_ROW_DESC, &ird}, std::pair{SQL_ATTR_IMP_PARAM_DESC, &ipd}})
      ASSERT_EQ(SQLGetStmtAttr(stmt, attribute, desc, 0, nullptr), SQL_SUCCESS);
  }
  void TearDown() override {
    // The connection goes first, because an environment that still owns a connection cannot be
    // freed.
    FreeConnectionHandles(dbc, stmt);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  void ExecuteSelect() {
    ASSERT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT c, label FROM t")), SQL_NTS),
              SQL_SUCCESS)
        << State(SQL_HANDLE_STMT, stmt);
  }
  // A field read into a canary: the return code, then the bytes.
  SQLRETURN Read(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field, Canaried& into) {
    // SQL_IS_SMALLINT is passed for every field, even the 8-byte ones, so the width written has to
    // follow from the field identifier and not from this argument.
    return SQLGetDescField(desc, rec, field, into.bytes, SQL_IS_SMALLINT, nullptr);
  }

  FakeServer server;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr, ipd = nullptr;
};

TEST_F(DriverManagerDescriptors, FieldsKeepTheirWidthsWhateverTheBufferLength) {
  SQLLEN indicator = 0;
  // Describing record 2 while record 1 is left alone raises SQL_DESC_COUNT to 2, which the first
  // case below checks.
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, Value(0x123456789), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
  // One concise type fills two more fields: SQL_C_TYPE_DATE (91) reads back as type SQL_DATETIME
  // (9) with interval code SQL_CODE_DATE (1). The octet length and the indicator pointer set
  // before it must survive.
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, Value(SQL_C_TYPE_DATE), 0), SQL_SUCCESS);
  struct Case {
    SQLSMALLINT rec;
    SQLSMALLINT field;
    std::size_t width;
    SQLULEN value;
  };
  const Case cases[] = {
      {0, SQL_DESC_COUNT, 2, 2},
      {0, SQL_DESC_ARRAY_SIZE, 8, 1},
      {0, SQL_DESC_BIND_TYPE, 4, SQL_BIND_BY_COLUMN},
      {0, SQL_DESC_ALLOC_TYPE, 2, SQL_DESC_ALLOC_AUTO},
      {2, SQL_DESC_OCTET_LENGTH, 8, 0x123456789},
      {2, SQL_DESC_INDICATOR_PTR, 8, reinterpret_cast<SQLULEN>(&indicator)},
      {2, SQL_DESC_TYPE, 2, SQL_DATETIME},
      {2, SQL_DESC_DATETIME_INTERVAL_CODE, 2, SQL_CODE_DATE},
      {2, SQL_DESC_NUM_PREC_RADIX, 4, 0},
  };
  for (const Case& c : cases) {
    Canaried v;
    ASSERT_EQ(Read(ard, c.rec, c.field, v), SQL_SUCCESS) << c.field;
    // Reads just as many bytes as the field is wide and widens them without sign. Reading all
    // eight for a 2-byte field would mix canary bytes into the value.
    SQLULEN got = c.width == 2 ? v.As<SQLUSMALLINT>() : c.width == 4 ? v.As<SQLUINTEGER>() : v.As<SQLULEN>();
    EXPECT_EQ(got, c.value) << c.field;
    // The bytes from the field's width onwards must still hold the canary; an 8-byte store into a
    // 2-byte field fails here even if the value itself is right.
    EXPECT_TRUE(v.UntouchedFrom(c.width)) << c.field;
  }
}

TEST_F(DriverManagerDescriptors, StatesComeBackOnTheDescriptor) {
  // An array size of 10 is replaced by another value and not refused, so the call succeeds with a
  // warning: 01S02 means option value changed.
  EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, Value(10), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DESC, ard), "01S02");
  // The IRD describes the result and cannot be modified by the application, hence HY016.
  EXPECT_EQ(SQLSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_CHAR), 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DESC, ird), "HY016");
  Canaried v;
  // No parameter has been bound, so record 1 lies beyond the APD's count and the index is invalid.
  EXPECT_EQ(Read(apd, 1, SQL_DESC_CONCISE_TYPE, v), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DESC, apd), "07009");
  // The bind offset belongs to the application descriptors, so asking the IPD for it is an invalid
  // field identifier.
  EXPECT_EQ(Read(ipd, 0, SQL_DESC_BIND_OFFSET_PTR, v), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DESC, ipd), "HY091");
  // The same buffer went through both failed reads, and checking from byte 0 shows that neither
  // wrote anything.
  EXPECT_TRUE(v.UntouchedFrom(0));
}

TEST_F(DriverManagerDescriptors, ImplementationRowDescriptorOfAnExecutedSelect) {
  ExecuteSelect();
  Canaried count;
  ASSERT_EQ(Read(ird, 0, SQL_DESC_COUNT, count), SQL_SUCCESS);
  EXPECT_EQ(count.As<SQLSMALLINT>(), 2);
  EXPECT_TRUE(count.UntouchedFrom(2));
  Canaried type;
  ASSERT_EQ(Read(ird, 1, SQL_DESC_CONCISE_TYPE, type), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(type.As<SQLSMALLINT>(), SQL_INTEGER);
  EXPECT_TRUE(type.UntouchedFrom(2));
  char name[16];
  SQLINTEGER length = 0;
  // For a string field the buffer length does count, and the length returned leaves out the
  // terminator: 5 for "label".
  ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "label");
  EXPECT_EQ(length, 5);

  SQLCHAR recName[16] = {0};
  Canaried nameLength, recType, subType, octets, precision, scale, nullable;
  // Lets the 8-byte canary buffers stand in for the SQLSMALLINT outputs, so that too wide a store
  // by SQLGetDescRec is noticed as well.
  auto small = [](Canaried& c) { return reinterpret_cast<SQLSMALLINT*>(c.bytes); };
  ASSERT_EQ(SQLGetDescRec(ird, 1, recName, sizeof recName, small(nameLength), small(recType), small(subType),
                          reinterpret_cast<SQLLEN*>(octets.bytes), small(precision), small(scale), small(nullable)),
            SQL_SUCCESS)
      << State(SQL_HANDLE_STMT, stmt);
  EXPECT_STREQ(reinterpret_cast<char*>(recName), "c");
  EXPECT_EQ(nameLength.As<SQLSMALLINT>(), 1);
  EXPECT_EQ(recType.As<SQLSMALLINT>(), SQL_INTEGER);
  for (const Canaried* small16 : {&nameLength, &recType, &subType, &precision, &scale, &nullable})
    EXPECT_TRUE(small16->UntouchedFrom(2));
  EXPECT_TRUE(octets.UntouchedFrom(8));
  SQLLEN attribute = 0;
  // The descriptor record and SQLColAttribute describe the same column, so octet length and
  // nullability are compared with each other and not with fixed numbers.
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &attribute), SQL_SUCCESS);
  EXPECT_EQ(octets.As<SQLLEN>(), attribute);
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &attribute), SQL_SUCCESS);
  EXPECT_EQ(nullable.As<SQLSMALLINT>(), attribute);
}

TEST_F(DriverManagerDescriptors, ColumnsBoundThroughApplicationRowFields) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  char label[16] = {0};
  SQLLEN labelLength = 0;
  // The data pointer is set last because it is what binds the column. Setting a field such as the
  // type or octet length afterwards would unbind the record again.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, Value(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, Value(sizeof value), 0), SQL_SUCCESS);
  // Length and null indicator share one variable, as they do with SQLBindCol. After the fetch it
  // holds 4, the size of the integer.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &indicator, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
  // SQLBindCol and the fields describe the same binding.
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, label, sizeof label, &labelLength), SQL_SUCCESS);
  Canaried data;
  ASSERT_EQ(Read(ard, 2, SQL_DESC_DATA_PTR, data), SQL_SUCCESS);
  EXPECT_EQ(data.As<char*>(), label);
  ExecuteSelect();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(indicator, static_cast<SQLLEN>(sizeof value));
  EXPECT_STREQ(label, "answer");
  EXPECT_EQ(labelLength, 6);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

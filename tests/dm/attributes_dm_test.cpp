// Attribute and information widths through unixODBC's Driver Manager, on a connection to the
// loopback fake server. Values are read into 8-byte canaries (0xAB) so a write of the wrong width
// or past BufferLength shows.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cctype>
#include <string>

#include "canary.h"
#include "dm_connection.h"
#include "private_dm_config.h"

// Driver Manager programs link nothing of the driver, so the loopback server is built in here.
#include "fake_server.cpp"

namespace {


// Checks how integer, pointer and text answers arrive in the caller's memory when ODBC calls go
// through the Driver Manager. The canned JSON below answers the server requests, and several
// expected values come from it: packet size, database name and read-only flag. The fixture
// allocates the environment and the connection handle, a test calls Connect once its settings are
// in place, and teardown releases the handles. Buffers start with a known fill, so a test compares
// the value and also the first byte that must have stayed untouched. Substituted and refused
// settings are told apart by the SQLSTATE that State reads back.
const std::string ConnectReply =
    R"({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"lower_case_table_names","VALUE":"1"},)"
    R"({"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"},)"
    R"({"VARIABLE_NAME":"max_allowed_packet","VALUE":"16777216"}],)"
    R"("DATABASES":[{"DATABASE":"shopfront","TABLES":[{"Name":"t","COLUMNS":[{"Field":"c","Type":"int"}]}]}]})";

// Reads the first diagnostic record of the handle. When there is none the result is an empty
// string, so a comparison with a state such as 01004 fails plainly.
std::string State(SQLSMALLINT type, SQLHANDLE h) {
  // A SQLSTATE has five characters; the sixth byte holds the terminating NUL.
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length))) return "";
  return reinterpret_cast<char*>(state);
}

// gtest builds a new fixture object for each test, so the server, its responder and the handles
// are not shared between tests.
class DriverManagerAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply); });
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The ODBC version must be set before a connection handle is allocated on the environment;
    // otherwise the Driver Manager answers with a function sequence error.
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    FreeConnectionHandles(dbc, stmt);
    // The environment goes last, because it cannot be freed while a connection handle on it still
    // exists.
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // Kept out of SetUp so that a test can set attributes or change the server's reply first. An
  // empty database leaves the DATABASE key out of the connection string altogether.
  void Connect(const std::string& database = "shopfront") {
    std::string in = "DRIVER={ZELVARIN};SERVER=" + server.Url("/index.php") + ";UID=me;PWD=pw";
    if (!database.empty()) in += ";DATABASE=" + database;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                    &outLength, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }

  FakeServer server;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(DriverManagerAttributes, InformationAnswersKeepTheirWidths) {
  Connect();
  struct Case {
    SQLUSMALLINT type;
    std::size_t width;
    SQLUINTEGER value;
  };
  // The width is the number of bytes the answer may occupy, 2 for SQLUSMALLINT and 4 for
  // SQLUINTEGER. The statement length 16777216 equals max_allowed_packet in ConnectReply.
  const Case cases[] = {{SQL_MAX_COLUMN_NAME_LEN, 2, 64},      {SQL_IDENTIFIER_CASE, 2, SQL_IC_LOWER},
                        {SQL_TXN_CAPABLE, 2, SQL_TC_NONE},     {SQL_MAX_STATEMENT_LEN, 4, 16777216},
                        {SQL_INFO_SCHEMA_VIEWS, 4, 4397162},   {SQL_SCROLL_OPTIONS, 4, 17}};
  for (const Case& c : cases) {
    Canaried buffer;
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLGetInfo(dbc, c.type, buffer.bytes, 8, &length), SQL_SUCCESS) << c.type;
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.width)) << c.type;
    // Both branches convert to SQLUINTEGER, so a 2-byte answer is read as 2 bytes and then
    // widened; fill bytes behind it cannot leak into the comparison.
    EXPECT_EQ(c.width == 2 ? buffer.As<SQLUSMALLINT>() : buffer.As<SQLUINTEGER>(), c.value) << c.type;
    EXPECT_TRUE(buffer.UntouchedFrom(c.width)) << c.type;
  }
}

TEST_F(DriverManagerAttributes, InformationTextsUseTheWholeBuffer) {
  Connect();
  char name[64] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_STREQ(name, "libZELVARINqx.so");
  char version[64] = {0};
  ASSERT_EQ(SQLGetInfo(dbc, SQL_DRIVER_VER, version, sizeof version, &length), SQL_SUCCESS);
  EXPECT_TRUE(IsOdbcDriverVersion(version)) << version;

  Canaried buffer;
  // Five bytes hold four characters and the NUL, so "shopfront" arrives as "shop". The length
  // still reports all 9 characters, and 01004 announces the truncation.
  ASSERT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, buffer.bytes, 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(buffer.Text(), "shop");
  EXPECT_EQ(length, 9);
  EXPECT_TRUE(buffer.UntouchedFrom(5));
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");

  char keywords[2048];
  ASSERT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, keywords, sizeof keywords, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 1066);  // the list of the newest servers: 10.11 is above 5.1
}

TEST_F(DriverManagerAttributes, StatementAttributesAreEightBytes) {
  Connect();
  struct Case {
    SQLINTEGER attribute;
    SQLULEN value;
  };
  const Case cases[] = {{SQL_ATTR_ROW_ARRAY_SIZE, 1}, {SQL_ATTR_PARAMSET_SIZE, 1},
                        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC}, {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
                        {SQL_ATTR_MAX_ROWS, 0},
                        {SQL_ATTR_METADATA_ID, SQL_FALSE}};
  for (const Case& c : cases) {
    Canaried buffer;
    SQLINTEGER length = 0;
    // The buffer length of 4 is smaller than the 8 bytes expected back: for integer attributes the
    // length argument must not limit the write.
    ASSERT_EQ(SQLGetStmtAttr(stmt, c.attribute, buffer.bytes, 4, &length), SQL_SUCCESS) << c.attribute;
    EXPECT_EQ(buffer.As<SQLULEN>(), c.value) << c.attribute;
    EXPECT_TRUE(buffer.UntouchedFrom(8)) << c.attribute;
  }

  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  Canaried pointer;
  // A pointer attribute must come back as the address that was set, in full pointer width.
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, pointer.bytes, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(pointer.As<SQLULEN*>(), &fetched);
  EXPECT_TRUE(pointer.UntouchedFrom(8));

  // Two different answers to an array size the driver does not support: the row array is
  // substituted with a warning, the parameter set is refused with an error.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01S02");
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "HYC00");
}

TEST_F(DriverManagerAttributes, ConnectionAttributesAfterConnect) {
  Connect();
  Canaried autocommit;
  // Unlike the statement attributes above, these are 4 bytes wide, so the fill must survive from
  // byte 4 on.
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, autocommit.bytes, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit.As<SQLUINTEGER>(), SQL_AUTOCOMMIT_ON);
  EXPECT_TRUE(autocommit.UntouchedFrom(4));

  Canaried packet;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, packet.bytes, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(packet.As<SQLUINTEGER>(), 16777216u);
  EXPECT_TRUE(packet.UntouchedFrom(4));

  Canaried catalog;
  SQLINTEGER length = 0;
  // Four bytes hold "sho" and the NUL, while the length reports the 9 characters of "shopfront".
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, catalog.bytes, 4, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(catalog.Text(), "sho");
  EXPECT_EQ(length, 9);
  EXPECT_TRUE(catalog.UntouchedFrom(4));

  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
  // Ending a transaction still succeeds after the request to turn autocommit off was substituted.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

TEST_F(DriverManagerAttributes, FunctionsTheDriverReports) {
  Connect();
  SQLUSMALLINT supported[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, supported), SQL_SUCCESS);
  EXPECT_TRUE(SQL_FUNC_EXISTS(supported, SQL_API_SQLDRIVERCONNECT));
  EXPECT_TRUE(SQL_FUNC_EXISTS(supported, SQL_API_SQLEXECUTE));
  EXPECT_TRUE(SQL_FUNC_EXISTS(supported, SQL_API_SQLGETINFO));
  EXPECT_FALSE(SQL_FUNC_EXISTS(supported, SQL_API_SQLSETCURSORNAME));
}

// A login timeout the driver does not apply still lets the connection go ahead, and reads back
// what the driver does.
TEST_F(DriverManagerAttributes, TimeoutsSetBeforeConnectDoNotStopIt) {
  EXPECT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0)));
  Connect();
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
  // The starting value of 99 shows that the 0 below was written by the call.
  SQLUINTEGER timeout = 99;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(timeout, 0u);
}

// A script set to read only says so, and the connection's access mode follows it.
TEST_F(DriverManagerAttributes, ReadOnlyScriptIsReadOnly) {
  std::string reply = ConnectReply;
  // The searched text is 14 characters long: 10 for the quoted key, 1 for the colon, 3 for the
  // quoted digit. Keep the spelling equal to ConnectReply, since replace throws when find returns
  // npos.
  reply.replace(reply.find(R"("READONLY":"0")"), 14, R"("READONLY":"1")");
  // Replaces the responder from SetUp, so it has to happen before Connect.
  server.SetResponder([reply](const RecordedRequest&) { return FakeReply::Text(reply); });
  Connect();
  char text[8] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "Y");
  SQLUINTEGER mode = 99;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(mode, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_WRITE), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
  // Reading the mode again shows that the request for read-write changed nothing.
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(mode, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
}

// Before the connect the Driver Manager holds the attributes; the driver gets them at connect.
TEST_F(DriverManagerAttributes, CatalogSetBeforeConnectReachesTheDriver) {
  char name[] = "stock";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS)));
  // Without a DATABASE key the connection string names no catalog, so "stock" can only come from
  // the attribute set above.
  Connect("");
  char catalog[32] = {0};
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length), SQL_SUCCESS);
  EXPECT_STREQ(catalog, "stock");
  EXPECT_EQ(length, 5);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }

// The wide-character functions through unixODBC's Driver Manager on the local stack: text crosses
// as UTF-16, lengths count SQLWCHAR units where ODBC says characters and bytes where it says
// bytes, a cut text warns 01004 and never splits a character, as the MariaDB connector answers.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

// Runs the wide ODBC calls against a live database and checks three things after each: the text
// stored, the length reported and the return code. The fixture opens one connection to the driver
// under test for every test; two tests also open the MariaDB connector and compare its answers
// with ours. Texts travel as std::u16string and are handed to ODBC by pointer cast, so both unit
// types must have the same size. Results land in junk-filled buffers that reveal a missing
// terminator or a write past the end. The tests depend on main, which sets up the data source and
// the connector's driver entry before they run.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR is UTF-16 here");

// An ASCII text as UTF-16.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
// Takes a non-const reference because ODBC wants a writable pointer, so a temporary or a const
// text does not bind. The pointer is valid only while the string lives unchanged, which is why
// Open and Exec take their text by value.
SQLWCHAR* W(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// A buffer of SQLWCHAR units pre-filled with junk, with a guard unit past the given length.
struct WideBuffer {
  // WideBuffer(3) holds four units: three to offer to the call and data[3] as the guard.
  explicit WideBuffer(std::size_t units) : data(units + 1, u'\xABAB') {}
  SQLWCHAR* get() { return reinterpret_cast<SQLWCHAR*>(data.data()); }
  // Reads up to the first zero unit. If the call wrote no terminator, the junk becomes part of the
  // text and the comparison fails; the string's own terminator still bounds the read.
  std::u16string Text() const { return std::u16string(data.data()); }
  // Pass the same count as to the constructor: a smaller one looks at a unit the call was free to
  // write.
  bool GuardIntact(std::size_t units) const { return data[units] == u'\xABAB'; }
  std::u16string data;
};

// The first diagnostic of a handle read through SQLGetDiagRecW.
std::u16string WideState(SQLSMALLINT type, SQLHANDLE h) {
  // Five characters of SQLSTATE and a terminator. The 512 passed below counts characters, not
  // bytes.
  SQLWCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Without a record the result is empty, so a comparison with 01004 fails. Call this before any
  // other ODBC call on the same handle, since the next call discards its diagnostics.
  if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, &native, message, 512, &length))) return u"";
  return std::u16string(reinterpret_cast<char16_t*>(state));
}

struct Connection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// The connection to the driver under test is opened for every test, the connector's only by the
// tests that call OpenMariaDb; until then the handles in theirs stay null.
class WideOnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    stack_ = StackEnv::Load();
    if (!stack_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    ours = Open(Widen(stack_->ConnectionString(";UTF8REMOTE=YES")));
  }
  // googletest runs this after a skipped SetUp too, when env is still null. Connections go first,
  // because ODBC refuses to free an environment that still has some.
  void TearDown() override {
    for (Connection* c : {&ours, &theirs}) FreeConnectionHandles(c->dbc, c->stmt);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  Connection Open(std::u16string in) {
    Connection c;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &c.dbc), SQL_SUCCESS);
    // No window handle and SQL_DRIVER_NOPROMPT: an incomplete string fails instead of opening a
    // dialog. Failures are EXPECTs because ASSERT cannot be used in a function that returns a
    // value, so a Connection comes back even when connecting failed.
    SQLRETURN rc = SQLDriverConnectW(c.dbc, nullptr, W(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, c.dbc).message;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    return c;
  }
  // The MariaDB connector on the same database, connected by its wide function as well.
  void OpenMariaDb() {
    // The driver name in braces must match the section main appends to odbcinst.ini. With utf8mb4
    // characters outside the BMP can cross this connection as well.
    theirs = Open(Widen("DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*stack_)["ZELVARIN_DB_PORT"] +
                        ";UID=" + (*stack_)["ZELVARIN_DB_USER"] + ";PWD=" + (*stack_)["ZELVARIN_DB_PASSWORD"] +
                        ";DATABASE=" + (*stack_)["ZELVARIN_DB_NAME"] + ";CHARSET=utf8mb4"));
  }
  static SQLRETURN Exec(Connection& c, std::u16string sql) {
    // Closes the cursor a previous result may have left open, so that one statement handle serves
    // a whole test; with no open cursor this does nothing.
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    return SQLExecDirectW(c.stmt, W(sql), SQL_NTS);
  }

  std::optional<StackEnv> stack_;
  SQLHENV env = SQL_NULL_HENV;
  Connection ours, theirs;
};

// ---- Column names: characters for SQLDescribeColW and SQLGetDescRecW, bytes for
// SQLColAttributeW and SQLGetDescFieldW ----

enum class NameCall { DescribeCol, ColAttribute, DescField, DescFieldLabel, DescRec };

// One row of the table below. Both bufferLength and length are in the call's own unit, and length
// is that of the full name even where stored is cut.
struct NameCase {
  const char* name;
  NameCall call;
  SQLSMALLINT bufferLength;  // as the function counts it
  std::u16string stored;
  SQLINTEGER length;
  SQLRETURN rc;
};

// Reads the name of column 1 with the call; the buffer holds bufferLength in the call's units.
SQLRETURN ReadName(SQLHSTMT stmt, NameCall call, WideBuffer& buffer, SQLSMALLINT bufferLength, SQLINTEGER& length) {
  // Stays -1 if the call never writes a length, which no expected length equals.
  SQLSMALLINT small = -1;
  SQLRETURN rc = SQL_ERROR;
  switch (call) {
    case NameCall::DescribeCol:
      rc = SQLDescribeColW(stmt, 1, buffer.get(), bufferLength, &small, nullptr, nullptr, nullptr, nullptr);
      break;
    case NameCall::ColAttribute:
      rc = SQLColAttributeW(stmt, 1, SQL_DESC_NAME, buffer.get(), bufferLength, &small, nullptr);
      break;
    case NameCall::DescRec: {
      // The implementation row descriptor belongs to the statement and is only borrowed here, so
      // it is not freed.
      SQLHDESC ird = SQL_NULL_HDESC;
      SQLGetStmtAttrW(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr);
      rc = SQLGetDescRecW(ird, 1, buffer.get(), bufferLength, &small, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
      break;
    }
    case NameCall::DescField:
    case NameCall::DescFieldLabel: {
      SQLHDESC ird = SQL_NULL_HDESC;
      SQLGetStmtAttrW(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr);
      // SQLGetDescFieldW reports its length through an SQLINTEGER, unlike the other calls, so this
      // branch fills length itself and returns early.
      SQLINTEGER wide = -1;
      rc = SQLGetDescFieldW(ird, 1, call == NameCall::DescField ? SQL_DESC_NAME : SQL_DESC_LABEL, buffer.get(),
                            bufferLength, &wide);
      length = wide;
      return rc;
    }
  }
  length = small;
  return rc;
}

// Three Cyrillic letters and a CJK one: four UTF-16 units.
const std::u16string Name = u"\u0438\u043c\u044f\u540d";

// Each NameCase runs as a test of its own, with a fresh environment and connection.
class WideColumnNames : public WideOnStack, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WideColumnNames, CountInTheFunctionsUnitsAndAreCutWhole) {
  const NameCase& c = GetParam();
  // Names hold no character outside the BMP (the server allows none in identifiers).
  ASSERT_EQ(Exec(ours, u"SELECT 1 AS `" + Name + u"`"), SQL_SUCCESS);
  // The two column-attribute and descriptor-field styles of call count bytes. A bufferLength of 8
  // is then 4 units: room for three letters and the terminator, so the four-letter name is cut
  // although its own length is 8 bytes.
  const bool bytes = c.call != NameCall::DescribeCol && c.call != NameCall::DescRec;
  const std::size_t units = static_cast<std::size_t>(bytes ? c.bufferLength / 2 : c.bufferLength);
  WideBuffer buffer(units);
  SQLINTEGER length = -1;
  EXPECT_EQ(ReadName(ours.stmt, c.call, buffer, c.bufferLength, length), c.rc);
  EXPECT_EQ(length, c.length);
  if (units > 0) {
    EXPECT_EQ(buffer.Text(), c.stored);
  }
  EXPECT_TRUE(buffer.GuardIntact(units)) << "written past the buffer";
  if (c.rc == SQL_SUCCESS_WITH_INFO) {
    // A warning is recorded on the handle the call was given: the statement for SQLDescribeColW
    // and SQLColAttributeW, the row descriptor for the SQLGetDesc calls.
    SQLHANDLE handle = ours.stmt;
    SQLSMALLINT type = SQL_HANDLE_STMT;
    if (c.call != NameCall::DescribeCol && c.call != NameCall::ColAttribute) {
      SQLGetStmtAttrW(ours.stmt, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr);
      type = SQL_HANDLE_DESC;
    }
    EXPECT_EQ(WideState(type, handle), u"01004");
  }
}


// A whole name needs 5 units, four letters and a terminator, which is 10 bytes. With 6 bytes there
// are 3 units, so two letters are stored while the length still says 8. The first field becomes
// the test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WideColumnNames,
    ::testing::Values(
        NameCase{"DescribeColWhole", NameCall::DescribeCol, 5, Name, 4, SQL_SUCCESS},
        NameCase{"DescribeColCut", NameCall::DescribeCol, 3, u"\u0438\u043c", 4, SQL_SUCCESS_WITH_INFO},
        NameCase{"ColAttributeWholeInBytes", NameCall::ColAttribute, 10, Name, 8, SQL_SUCCESS},
        NameCase{"ColAttributeCutInBytes", NameCall::ColAttribute, 8, u"\u0438\u043c\u044f", 8,
                 SQL_SUCCESS_WITH_INFO},
        NameCase{"DescFieldWholeInBytes", NameCall::DescField, 10, Name, 8, SQL_SUCCESS},
        NameCase{"DescFieldCutInBytes", NameCall::DescField, 6, u"\u0438\u043c", 8, SQL_SUCCESS_WITH_INFO},
        NameCase{"DescFieldLabelWholeInBytes", NameCall::DescFieldLabel, 10, Name, 8, SQL_SUCCESS},
        NameCase{"DescFieldLabelCutInBytes", NameCall::DescFieldLabel, 6, u"\u0438\u043c", 8, SQL_SUCCESS_WITH_INFO},
        NameCase{"DescRecWhole", NameCall::DescRec, 5, Name, 4, SQL_SUCCESS},
        NameCase{"DescRecCut", NameCall::DescRec, 2, u"\u0438", 4, SQL_SUCCESS_WITH_INFO}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// The connector gives the same names and lengths for names in three scripts.
TEST_F(WideOnStack, ColumnNamesAndTheirLengthsAreTheMariaDbConnectorsOnes) {
  OpenMariaDb();
  const std::u16string sql = u"SELECT 1 AS `\u0438\u043c\u044f`, 2 AS `\u03a9\u03bc\u03ad\u03b3\u03b1`, "
                             u"3 AS `\u6f22\u5b57`, 4 AS `Stra\u00dfe`";
  struct Answer {
    std::u16string name;
    SQLSMALLINT chars, bytes;
  };
  // Runs the same steps on either connection, so that the two lists can be compared entry by
  // entry.
  auto answers = [&](Connection& c) {
    std::vector<Answer> out;
    EXPECT_EQ(Exec(c, sql), SQL_SUCCESS);
    for (SQLUSMALLINT column = 1; column <= 4; ++column) {
      WideBuffer buffer(64);
      Answer a;
      EXPECT_EQ(SQLDescribeColW(c.stmt, column, buffer.get(), 64, &a.chars, nullptr, nullptr, nullptr, nullptr),
                SQL_SUCCESS);
      a.name = buffer.Text();
      WideBuffer label(64);
      // The same 64 units as above, given as 128 bytes because this call counts bytes. The label
      // equals the name here since every column has an alias.
      EXPECT_EQ(SQLColAttributeW(c.stmt, column, SQL_DESC_LABEL, label.get(), 128, &a.bytes, nullptr), SQL_SUCCESS);
      EXPECT_EQ(label.Text(), a.name);
      out.push_back(a);
    }
    return out;
  };
  const std::vector<Answer> mine = answers(ours), reference = answers(theirs);
  const std::vector<std::u16string> names = {u"\u0438\u043c\u044f", u"\u03a9\u03bc\u03ad\u03b3\u03b1", u"\u6f22\u5b57",
                                             u"Stra\u00dfe"};
  ASSERT_EQ(mine.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(mine[i].name, names[i]);
    // Checked against fixed values as well as the connector, so a mistake both share would still
    // show. The last name, for example, has 6 characters and 12 bytes.
    EXPECT_EQ(mine[i].chars, static_cast<SQLSMALLINT>(names[i].size()));
    EXPECT_EQ(mine[i].bytes, static_cast<SQLSMALLINT>(names[i].size() * 2));
    EXPECT_EQ(mine[i].name, reference[i].name);
    EXPECT_EQ(mine[i].chars, reference[i].chars);
    EXPECT_EQ(mine[i].bytes, reference[i].bytes);
  }
}

// ---- Texts of the connection: information and attributes in bytes, SQL and connection strings
// in characters ----

TEST_F(WideOnStack, InformationAndAttributesCountBytes) {
  WideBuffer name(8);
  SQLSMALLINT length = -1;
  ASSERT_EQ(SQLGetInfoW(ours.dbc, SQL_DBMS_NAME, name.get(), 16, &length), SQL_SUCCESS);
  const std::u16string dbms = name.Text();
  ASSERT_FALSE(dbms.empty());
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(dbms.size() * 2));
  // Six bytes are three units: two characters and the terminator. The reported length remains that
  // of the whole name, from which a caller can size a second attempt.
  WideBuffer cut(3);
  EXPECT_EQ(SQLGetInfoW(ours.dbc, SQL_DBMS_NAME, cut.get(), 6, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cut.Text(), dbms.substr(0, 2));
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(dbms.size() * 2));
  EXPECT_TRUE(cut.GuardIntact(3));
  EXPECT_EQ(WideState(SQL_HANDLE_DBC, ours.dbc), u"01004");

  const std::u16string database = Widen((*stack_)["ZELVARIN_DB_NAME"]);
  WideBuffer catalog(64);
  SQLINTEGER attrLength = -1;
  ASSERT_EQ(SQLGetConnectAttrW(ours.dbc, SQL_ATTR_CURRENT_CATALOG, catalog.get(), 128, &attrLength), SQL_SUCCESS);
  EXPECT_EQ(catalog.Text(), database);
  EXPECT_EQ(attrLength, static_cast<SQLINTEGER>(database.size() * 2));
  // Room for one character and the terminator, so the database name must have at least two
  // characters for the cut to happen.
  WideBuffer small(2);
  EXPECT_EQ(SQLGetConnectAttrW(ours.dbc, SQL_ATTR_CURRENT_CATALOG, small.get(), 4, &attrLength),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(small.Text(), database.substr(0, 1));
  EXPECT_TRUE(small.GuardIntact(2));
  // Set in bytes, read back whole.
  std::u16string same = database;
  EXPECT_EQ(SQLSetConnectAttrW(ours.dbc, SQL_ATTR_CURRENT_CATALOG, W(same),
                               static_cast<SQLINTEGER>(same.size() * 2)),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttrW(ours.dbc, SQL_ATTR_CURRENT_CATALOG, catalog.get(), 128, &attrLength), SQL_SUCCESS);
  EXPECT_EQ(catalog.Text(), database);
}

TEST_F(WideOnStack, SqlTextAndConnectionStringsCountCharacters) {
  // 19 units in all: the Greek letter is unit 8, counting from 0, and the emoji's surrogate pair
  // takes units 9 and 10. The lengths below count the pair as two.
  std::u16string sql = u"SELECT '\u03a9\U0001F600' FROM t";
  WideBuffer native(64);
  SQLINTEGER length = -1;
  ASSERT_EQ(SQLNativeSqlW(ours.dbc, W(sql), SQL_NTS, native.get(), 64, &length), SQL_SUCCESS);
  EXPECT_EQ(native.Text(), sql);
  EXPECT_EQ(length, static_cast<SQLINTEGER>(sql.size()));
  // A length in characters reads that many units; a cut keeps the pair whole.
  ASSERT_EQ(SQLNativeSqlW(ours.dbc, W(sql), 11, native.get(), 64, &length), SQL_SUCCESS);
  EXPECT_EQ(native.Text(), sql.substr(0, 11));
  // Eleven units leave ten for text, which would end on the first half of the pair. The driver
  // must drop that half too, so nine units are expected.
  WideBuffer cut(11);
  EXPECT_EQ(SQLNativeSqlW(ours.dbc, W(sql), SQL_NTS, cut.get(), 11, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cut.Text(), sql.substr(0, 9));
  EXPECT_TRUE(cut.GuardIntact(11));

  // The completed connection string comes back in characters.
  Connection other;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other.dbc), SQL_SUCCESS);
  std::u16string in = Widen(stack_->ConnectionString(";UTF8REMOTE=YES"));
  WideBuffer out(1024);
  SQLSMALLINT outLength = -1;
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnectW(other.dbc, nullptr, W(in), SQL_NTS, out.get(), 1024, &outLength, SQL_DRIVER_NOPROMPT)));
  EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(out.Text().size()));
  EXPECT_NE(out.Text().find(u"SERVER=" + Widen((*stack_)["ZELVARIN_SERVER_URL"])), std::u16string::npos);
  FreeConnectionHandles(other.dbc, other.stmt);
}

// SQLConnectW: a user name given with a length in characters, followed by other text.
TEST_F(WideOnStack, SqlConnectWReadsNamesByTheirLengthInCharacters) {
  Connection c;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &c.dbc), SQL_SUCCESS);
  std::u16string dsn = u"zv_wide_dsn";
  const std::u16string name = Widen((*stack_)["ZELVARIN_DB_USER"]);
  // Only the first name.size() units are the user name. Reading on to the terminator would add the
  // Cyrillic letters and a second UID keyword, while taking the count as bytes would keep only
  // half the name.
  std::u16string user = name + u"\u0434\u0430;UID=other", password = Widen((*stack_)["ZELVARIN_DB_PASSWORD"]);
  SQLRETURN rc = SQLConnectW(c.dbc, W(dsn), SQL_NTS, W(user), static_cast<SQLSMALLINT>(name.size()), W(password),
                             SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, c.dbc).message;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
  // The first column shows that the data source's DATABASE was used, the second which account the
  // server accepted, without its host part.
  ASSERT_EQ(Exec(c, u"SELECT DATABASE(), SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
  for (SQLUSMALLINT column : {1, 2}) {
    WideBuffer value(64);
    SQLLEN n = 0;
    // 65 units is the whole allocation, guard included, so GuardIntact has no meaning for this
    // buffer.
    ASSERT_EQ(SQLGetData(c.stmt, column, SQL_C_WCHAR, value.get(), 65 * 2, &n), SQL_SUCCESS);
    EXPECT_EQ(value.Text(), column == 1 ? Widen((*stack_)["ZELVARIN_DB_NAME"]) : name);
  }
  FreeConnectionHandles(c.dbc, c.stmt);
}

// ---- Data: every plane as SQL text, back as SQL_C_WCHAR ----

TEST_F(WideOnStack, TextOfEveryPlaneInSqlTextReadsBackAsTheConnectorReadsIt) {
  OpenMariaDb();
  ASSERT_EQ(Exec(ours, u"DROP TABLE IF EXISTS zv_wide_rows"), SQL_SUCCESS);
  ASSERT_EQ(Exec(ours, u"CREATE TABLE zv_wide_rows (id INT PRIMARY KEY, t VARCHAR(64)) CHARACTER SET utf8mb4"),
            SQL_SUCCESS);
  const std::vector<std::u16string> texts = {u"\u0418\u043c\u044f", u"\u03a9\u03bc\u03ad\u03b3\u03b1",
                                             u"\u6f22\u5b57\u304b\u306a", u"Stra\u00dfe",
                                             u"\U0001F600\U0001D11E", u"it's \u00e9 \\ \U0001F600 \u00df"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::u16string escaped;
    // Going unit by unit is enough: halves of a surrogate pair lie in D800 to DFFF and can never
    // equal a quote or a backslash. The text it's becomes it\'s in the statement.
    for (char16_t u : texts[i]) {
      if (u == u'\'' || u == u'\\') escaped += u'\\';
      escaped += u;
    }
    EXPECT_EQ(Exec(ours, u"INSERT INTO zv_wide_rows VALUES (" + Widen(std::to_string(i)) + u", '" + escaped + u"')"),
              SQL_SUCCESS);
  }
  auto read = [&](Connection& c) {
    std::vector<std::u16string> rows;
    EXPECT_EQ(Exec(c, u"SELECT t FROM zv_wide_rows ORDER BY id"), SQL_SUCCESS);
    // An error ends the loop just as the end of the rows does; the missing rows then make the
    // comparison with texts fail.
    while (SQLFetch(c.stmt) == SQL_SUCCESS) {
      WideBuffer value(64);
      SQLLEN n = 0;
      EXPECT_EQ(SQLGetData(c.stmt, 1, SQL_C_WCHAR, value.get(), 65 * 2, &n), SQL_SUCCESS);
      // The length is in bytes without the terminator: the text of two supplementary characters is
      // 4 units, so 8.
      EXPECT_EQ(n, static_cast<SQLLEN>(value.Text().size() * 2));
      rows.push_back(value.Text());
    }
    return rows;
  };
  // The ids follow the order of texts, and the query sorts by id, so the lists can be compared
  // directly.
  EXPECT_EQ(read(ours), texts);
  EXPECT_EQ(read(theirs), texts);
  Exec(ours, u"DROP TABLE IF EXISTS zv_wide_rows");
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<StackEnv> stack = StackEnv::Load();
  // Stays empty without a local stack; the tests then skip themselves in SetUp.
  std::string dsn;
  if (stack) {
    // Holds no user or password, because the SQLConnectW test passes both as arguments.
    dsn = "[zv_wide_dsn]\nDriver = ZELVARIN\nSERVER = " +
          (*stack)["ZELVARIN_SERVER_URL"] + "\nDBSERVER = " + (*stack)["ZELVARIN_DB_SERVER"] + "\nDATABASE = " +
          (*stack)["ZELVARIN_DB_NAME"] + "\nUTF8REMOTE = YES\n";
  }
  PrivateDmConfig config(dsn);
  // Opened for appending, so that entries already in the file are kept. The stream is a temporary,
  // closed at the end of this statement, so the section is written out before a test connects.
  std::ofstream(config.dir() + "/odbcinst.ini", std::ios::app)
      << "[MariaDB]\nDescription = MariaDB connector\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// SQLGetFunctions and SQLGetInfo answers: bit sets, widths, back ends and MySQL version bands.
#include "sql/driver_info.h"
#include "canary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "core/handles.h"
#include "driver_handles.h"
#include "sql/driver_version.h"
#include "sql/pending_entry_points.h"

namespace {


// Every function the finished driver answers for; the exports that only fail are absent.
const std::set<SQLUSMALLINT> AllFunctions = {
    1,    2,    3,    4,    5,    6,    7,    8,    9,    11,   12,   13,   14,   15,   16,
    18,   19,   20,   22,   40,   41,   43,   44,   45,   46,   47,   48,   49,   50,   51,
    52,   53,   54,   59,   60,   61,   62,   63,   65,   66,   67,   68,   72,   1001, 1003,
    1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1014, 1016, 1017, 1019, 1020, 1021,
};
// What is reported today: the exports still waiting for their work are left out.
const std::set<SQLUSMALLINT> ExpectedFunctions = [] {
  // Runs during static initialisation and reads AllFunctions, which works because that set is
  // defined earlier in the same source file. Asking IsPendingEntryPoint here means an identifier
  // joins the expected set as soon as it stops being pending, with no edit to this test.
  std::set<SQLUSMALLINT> out;
  for (SQLUSMALLINT id : AllFunctions)
    if (!IsPendingEntryPoint(id)) out.insert(id);
  return out;
}();
// ODBC numbers these 17, 21, 23, 1004 and 1018, and none of them is in AllFunctions.
// SingleIdentifiers requires SQL_FALSE for each, so an identifier added to that set has to leave
// this array.
const SQLUSMALLINT OnlyFailing[] = {SQL_API_SQLGETCURSORNAME, SQL_API_SQLSETCURSORNAME, SQL_API_SQLTRANSACT,
                                    SQL_API_SQLCOPYDESC, SQL_API_SQLSETDESCREC};

TEST(SupportedFunctions, Odbc3BitmapHoldsExactlyTheSupportedSetAndNothingPastIt) {
  constexpr std::size_t words = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE;
  // Eight words more than the bitmap needs, so a write past its end lands in memory the test owns
  // and can inspect.
  std::vector<SQLUSMALLINT> bitmap(words + 8);
  // An untouched word reads 0xABAB afterwards. That value has bits set, so a bitmap word that is
  // not cleared also shows up as unexpected identifiers.
  std::memset(bitmap.data(), Canary, bitmap.size() * sizeof(SQLUSMALLINT));
  ASSERT_EQ(GetSupportedFunctions(SQL_API_ODBC3_ALL_FUNCTIONS, bitmap.data()), SQL_SUCCESS);
  std::set<SQLUSMALLINT> reported;
  // Walks the whole bitmap and not just the known identifiers, so a stray bit fails the
  // comparison. SQL_FUNC_EXISTS looks in word id / 16 at bit id % 16: identifier 1021 is bit 13 of
  // word 63.
  for (unsigned id = 0; id < words * 16; ++id)
    if (SQL_FUNC_EXISTS(bitmap.data(), id)) reported.insert(static_cast<SQLUSMALLINT>(id));
  EXPECT_EQ(reported, ExpectedFunctions);
  for (std::size_t i = words; i < bitmap.size(); ++i) EXPECT_EQ(bitmap[i], 0xABAB) << "word " << i;
}

TEST(SupportedFunctions, Odbc2ArrayHasOneElementPerFunctionBelow100) {
  std::vector<SQLUSMALLINT> array(100 + 8);
  std::memset(array.data(), Canary, array.size() * sizeof(SQLUSMALLINT));
  ASSERT_EQ(GetSupportedFunctions(SQL_API_ALL_FUNCTIONS, array.data()), SQL_SUCCESS);
  // The ODBC 2 array is indexed by identifier, so those from 1001 up have no place in it. Gaps are
  // checked as well: element 10 must hold an explicit SQL_FALSE, not the canary.
  for (SQLUSMALLINT id = 0; id < 100; ++id)
    EXPECT_EQ(array[id], ExpectedFunctions.count(id) ? SQL_TRUE : SQL_FALSE) << "function " << id;
  for (std::size_t i = 100; i < array.size(); ++i) EXPECT_EQ(array[i], 0xABAB) << "element " << i;
}

TEST(SupportedFunctions, SingleIdentifiers) {
  struct Case {
    SQLUSMALLINT id;
    SQLUSMALLINT expected;
  };
  // The first four must be SQL_TRUE, so none of them may be pending. 10 is a gap in AllFunctions
  // and 9999 lies beyond the 4000 identifiers the bitmap can hold; both calls still succeed and
  // answer SQL_FALSE.
  const Case cases[] = {{SQL_API_SQLDRIVERCONNECT, SQL_TRUE}, {SQL_API_SQLEXECUTE, SQL_TRUE},
                        {SQL_API_SQLMORERESULTS, SQL_TRUE},   {SQL_API_SQLENDTRAN, SQL_TRUE},
                        {SQL_API_SQLBROWSECONNECT, SQL_FALSE}, {10, SQL_FALSE},
                        {9999, SQL_FALSE}};
  for (const Case& c : cases) {
    // Neither SQL_TRUE nor SQL_FALSE, so a call that leaves the flag unwritten fails the check
    // below.
    SQLUSMALLINT flag = 0xABAB;
    EXPECT_EQ(GetSupportedFunctions(c.id, &flag), SQL_SUCCESS);
    EXPECT_EQ(flag, c.expected) << "function " << c.id;
  }
  for (SQLUSMALLINT id : OnlyFailing) {
    SQLUSMALLINT flag = 0xABAB;
    GetSupportedFunctions(id, &flag);
    EXPECT_EQ(flag, SQL_FALSE) << "function " << id;
  }
}

// ---- MySQL version bands ----

struct BandCase {
  const char* version;
  // The limits in the band names are inclusive: 5.0.0 still belongs to UpTo50, while 5.0.45 is
  // past 5.0 and belongs to UpTo51.
  TMySqlBand band;
};

class VersionBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(VersionBands, ComparesNumerically) {
  EXPECT_EQ(MySqlVersionBand(GetParam().version), GetParam().band) << GetParam().version;
}

// Parts compare as numbers and a missing part counts as zero: 5.1 is within UpTo51 but 5.1.30 is
// above it, and 10.1.2 ranks above 5.1 although it would sort below it as text. A suffix such as
// -log does not matter, and text without a number lands in the lowest band.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionBands,
    ::testing::Values(BandCase{"4.1.22", TMySqlBand::UpTo50}, BandCase{"5.0", TMySqlBand::UpTo50},
                      BandCase{"5.0.0", TMySqlBand::UpTo50}, BandCase{"5.0.45", TMySqlBand::UpTo51},
                      BandCase{"5.0.45-log", TMySqlBand::UpTo51}, BandCase{"5.1", TMySqlBand::UpTo51},
                      BandCase{"5.1.30", TMySqlBand::Above51}, BandCase{"5.5.8", TMySqlBand::Above51},
                      BandCase{"10.1.2", TMySqlBand::Above51},
                      BandCase{"10.11.6-MariaDB-0+deb12u1", TMySqlBand::Above51},
                      BandCase{"8.0.36", TMySqlBand::Above51}, BandCase{"", TMySqlBand::UpTo50},
                      BandCase{"unknown", TMySqlBand::UpTo50}));

// There are three outcomes: a value, nullopt for text that is not wholly an integer, and an
// exception for an integer that is too large. Blanks around the number are accepted, trailing
// letters are not.
TEST(DecimalValues, ReadsIntegersOnly) {
  EXPECT_EQ(DecimalValue("16777216"), 16777216);
  EXPECT_EQ(DecimalValue(" 42 "), 42);
  EXPECT_EQ(DecimalValue("-7"), -7);
  EXPECT_EQ(DecimalValue("12abc"), std::nullopt);
  EXPECT_EQ(DecimalValue(""), std::nullopt);
  EXPECT_EQ(DecimalValue("1.5"), std::nullopt);
  // Twenty nines exceed even an unsigned 64-bit integer, whose maximum is 18446744073709551615.
  // Throwing keeps overflow apart from the nullopt of non-numeric text.
  EXPECT_THROW(DecimalValue("99999999999999999999"), std::range_error);
}

// ---- SQLGetInfo answers ----

// A connection record with the server variables a test gives it.
class InfoAnswers : public ::testing::Test {
 protected:
  // The returned lookup captures this and reads the map when it is called, so it must not outlive
  // the fixture. For an unknown name it returns false and leaves value as it was.
  ServerVariableLookup Variables() {
    return [this](std::string_view name, std::string& value) {
      auto it = variables.find(std::string(name));
      if (it == variables.end()) return false;
      value = it->second;
      return true;
    };
  }
  // Builds a new lookup for each call, so a test can change backend or variables between two calls
  // and the next answer follows.
  SQLRETURN Get(SQLUSMALLINT type, void* value, SQLSMALLINT length, SQLSMALLINT* outLength) {
    return GetInfoValue(dbc, type, value, length, outLength, Variables());
  }
  // A text answer read with a roomy buffer.
  std::string TextOf(SQLUSMALLINT type) {
    std::vector<char> buffer(4096, '\0');
    SQLSMALLINT length = -1;
    EXPECT_EQ(Get(type, buffer.data(), static_cast<SQLSMALLINT>(buffer.size()), &length), SQL_SUCCESS);
    // The reported length excludes the terminator. The buffer starts zero-filled, so strlen finds
    // an end unless the answer fills all 4096 bytes.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(buffer.data())));
    return buffer.data();
  }
  // Passes a BufferLength of 0, which a numeric answer must ignore, and no length pointer, which
  // must be accepted. A failed call is recorded but does not stop the test; the helper then
  // returns whatever v holds.
  SQLUSMALLINT SmallOf(SQLUSMALLINT type) {
    SQLUSMALLINT v = 0;
    EXPECT_EQ(Get(type, &v, 0, nullptr), SQL_SUCCESS);
    return v;
  }
  SQLUINTEGER IntegerOf(SQLUSMALLINT type) {
    SQLUINTEGER v = 0;
    EXPECT_EQ(Get(type, &v, 0, nullptr), SQL_SUCCESS);
    return v;
  }

  // googletest builds a new fixture for each test, so changes to this record do not carry over.
  // MySqlAnswersFollowTheServerVersion never sets backend and so relies on a new record answering
  // as MySQL.
  tDRVDBC dbc;
  std::map<std::string, std::string> variables;
};

// Numeric answers are written at their own width whatever BufferLength says.
TEST_F(InfoAnswers, NumbersAreWrittenAtTheirWidthOnly) {
  struct Case {
    TBackEnd backend;
    SQLUSMALLINT type;
    // Either 2 for an SQLUSMALLINT or 4 for an SQLUINTEGER; the loop below reads anything other
    // than 2 back as four bytes.
    std::size_t width;
    SQLUINTEGER value;
  };
  // Masked values spell out which bits must be missing. For Oracle's SQL_CREATE_TABLE, 14157 has
  // the global temporary (8) and commit delete (4) bits set, so 14145 is expected; for the MySQL
  // string functions, 255 without the translate bit (16) gives 239.
  const Case cases[] = {
      {beMySQL, SQL_MAX_COLUMN_NAME_LEN, 2, 64},   {beOracle, SQL_MAX_COLUMN_NAME_LEN, 2, 30},
      {beMaxDB, SQL_MAX_COLUMN_NAME_LEN, 2, 128},  {beDB2, SQL_MAX_COLUMN_NAME_LEN, 2, 30},
      {beDB2, SQL_MAX_ROW_SIZE, 4, 32677},         {beOracle, SQL_ALTER_TABLE, 4, 435528},
      {beMySQL, SQL_CONVERT_DATE, 4,
       SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR |
           SQL_CVT_WLONGVARCHAR | SQL_CVT_DATE | SQL_CVT_TIMESTAMP},
      {beOracle, SQL_CONVERT_VARCHAR, 4, 0},       {beMaxDB, SQL_MAX_CONCURRENT_ACTIVITIES, 2, 32767},
      {beMySQL, SQL_CONVERT_GUID, 4, 0},           {beMySQL, SQL_CONVERT_FUNCTIONS, 4, SQL_FN_CVT_CONVERT | SQL_FN_CVT_CAST},
      {beDB2, SQL_CONVERT_FUNCTIONS, 4, 0},
      {beMySQL, SQL_STATIC_CURSOR_ATTRIBUTES1, 4,
       SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION |
           SQL_CA1_POS_REFRESH},
      {beDB2, SQL_QUOTED_IDENTIFIER_CASE, 2, SQL_IC_SENSITIVE},
      // No transactions, so no isolation levels, whatever the back end.
      {beMaxDB, SQL_DEFAULT_TXN_ISOLATION, 4, 0},  {beMySQL, SQL_TXN_ISOLATION_OPTION, 4, 0},
      {beMySQL, SQL_ODBC_INTERFACE_CONFORMANCE, 4, SQL_OIC_CORE},
      {beMySQL, SQL_SCROLL_CONCURRENCY, 4, SQL_SCCO_READ_ONLY}, {beMySQL, SQL_STATIC_SENSITIVITY, 4, 0},
      {beMySQL, SQL_POS_OPERATIONS, 4, SQL_POS_POSITION | SQL_POS_REFRESH},
      {beMySQL, SQL_MAX_CURSOR_NAME_LEN, 2, 0},
      {beMySQL, SQL_CREATE_TABLE, 4, SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_DEFAULT | SQL_CT_COLUMN_COLLATION},
      {beOracle, SQL_CREATE_TABLE, 4, 14157 & ~static_cast<SQLUINTEGER>(SQL_CT_LOCAL_TEMPORARY | SQL_CT_GLOBAL_TEMPORARY |
                                                                        SQL_CT_COMMIT_DELETE | SQL_CT_COMMIT_PRESERVE)},
      {beMySQL, SQL_INSERT_STATEMENT, 4, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED},
      {beMySQL, SQL_SQL92_STRING_FUNCTIONS, 4, 255 & ~static_cast<SQLUINTEGER>(SQL_SSF_TRANSLATE)},
      {beMySQL, SQL_TIMEDATE_ADD_INTERVALS, 4, 0x1FE},  {beOracle, SQL_TIMEDATE_DIFF_INTERVALS, 4, 0},
      {beMySQL, SQL_PARAM_ARRAY_ROW_COUNTS, 4, SQL_PARC_NO_BATCH},
      {beMySQL, SQL_PARAM_ARRAY_SELECTS, 4, SQL_PAS_NO_SELECT},
  };
  for (const Case& c : cases) {
    dbc.backend = c.backend;
    unsigned char buffer[8];
    std::memset(buffer, Canary, sizeof buffer);
    SQLSMALLINT length = -1;
    // A BufferLength of 1 is smaller than both widths, so an answer cut to it would fail the value
    // check. The assertion ends the test on failure because the buffer would then hold nothing
    // worth comparing.
    ASSERT_EQ(Get(c.type, buffer, 1, &length), SQL_SUCCESS) << c.type;
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.width)) << c.type;
    SQLUINTEGER value = 0;
    // Copies exactly the bytes of the answer. Reading four bytes for a two-byte answer would mix
    // canary bytes into the value, and memcpy avoids any alignment demand on the byte buffer.
    if (c.width == 2) {
      SQLUSMALLINT v;
      std::memcpy(&v, buffer, 2);
      value = v;
    } else {
      std::memcpy(&value, buffer, 4);
    }
    EXPECT_EQ(value, c.value) << "InfoType " << c.type << " back end " << int(c.backend);
    for (std::size_t i = c.width; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], Canary) << c.type;
  }
}

// Asking for the length alone is a normal request: numbers report their width, text its full
// length. It must not count as truncation although BufferLength is 0, hence the empty diagnostics
// at the end.
TEST_F(InfoAnswers, NilBufferGetsOnlyTheLength) {
  SQLSMALLINT length = -1;
  EXPECT_EQ(Get(SQL_MAX_TABLE_NAME_LEN, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(Get(SQL_NUMERIC_FUNCTIONS, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  dbc.backend = beOracle;
  EXPECT_EQ(Get(SQL_KEYWORDS, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_GT(length, 200);
  EXPECT_EQ(dbc.diag.count, 0);
}

TEST_F(InfoAnswers, TextIsCutWithinTheWholeBuffer) {
  dbc.backend = beOracle;
  std::string keywords = TextOf(SQL_KEYWORDS);
  // Eight bytes longer than the 100 passed as BufferLength, so an overrun stays visible.
  char buffer[108];
  std::memset(buffer, Canary, sizeof buffer);
  SQLSMALLINT length = -1;
  EXPECT_EQ(Get(SQL_KEYWORDS, buffer, 100, &length), SQL_SUCCESS_WITH_INFO);
  // Reports the full length, 295 for this list, and not the 99 characters copied, so a caller can
  // size a second buffer from it. The terminator takes the hundredth byte.
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(keywords.size()));
  EXPECT_EQ(std::string(buffer), keywords.substr(0, 99));
  for (std::size_t i = 100; i < sizeof buffer; ++i) EXPECT_EQ(static_cast<unsigned char>(buffer[i]), Canary);
  EXPECT_EQ(dbc.diag.sqlstate, "01004");
}

TEST_F(InfoAnswers, InfoTypeWithoutAnswerPostsHY096AndWritesNothing) {
  // The first two are answered by the driver manager in ODBC, and 9999 is no known type. All three
  // take the same failure path.
  for (SQLUSMALLINT type : {SQLUSMALLINT(SQL_DRIVER_HDBC), SQLUSMALLINT(SQL_ODBC_VER), SQLUSMALLINT(9999)}) {
    unsigned char buffer[8];
    std::memset(buffer, Canary, sizeof buffer);
    // A recognisable starting value: the length must stay untouched on failure too, not be set to
    // 0.
    SQLSMALLINT length = 0x5A5A;
    EXPECT_EQ(Get(type, buffer, sizeof buffer, &length), SQL_ERROR) << type;
    EXPECT_EQ(dbc.diag.sqlstate, "HY096");
    EXPECT_EQ(length, 0x5A5A);
    for (unsigned char b : buffer) EXPECT_EQ(b, Canary);
  }
}

TEST_F(InfoAnswers, BackEndTexts) {
  struct Case {
    TBackEnd backend;
    SQLUSMALLINT type;
    const char* text;
  };
  // An empty text is a valid answer: the catalog term of MaxDB succeeds with length 0. The DB2
  // name is the plain one here because no DBNAME variable is set;
  // ServerVariablesAndConnectionFields covers the other case.
  const Case cases[] = {
      {beMySQL, SQL_IDENTIFIER_QUOTE_CHAR, "`"},    {beDB2, SQL_IDENTIFIER_QUOTE_CHAR, "\""},
      {beOracle, SQL_CATALOG_TERM, "Database Link"}, {beMaxDB, SQL_CATALOG_TERM, ""},
      {beOracle, SQL_PROCEDURE_TERM, "Procedure"},   {beMySQL, SQL_SEARCH_PATTERN_ESCAPE, "\\"},
      {beMySQL, SQL_SPECIAL_CHARACTERS, " !'#%&()*+,-:;<=>?@[\\]^`{|}~"},
      {beOracle, SQL_DBMS_NAME, "Oracle"},           {beDB2, SQL_DBMS_NAME, "DB2"},
      {beMySQL, SQL_DRIVER_ODBC_VER, "03.50"},
  };
  for (const Case& c : cases) {
    dbc.backend = c.backend;
    EXPECT_EQ(TextOf(c.type), c.text) << "InfoType " << c.type << " back end " << int(c.backend);
  }
}

// The driver has one result per statement on every back end.
TEST_F(InfoAnswers, NoMultipleResultSets) {
  for (TBackEnd be : {beMySQL, beOracle, beMaxDB, beDB2}) {
    dbc.backend = be;
    EXPECT_EQ(TextOf(SQL_MULT_RESULT_SETS), "N");
  }
}

TEST_F(InfoAnswers, KeywordListsAreWholeWords) {
  struct Case {
    TBackEnd backend;
    const char* version;
    std::size_t length;
    const char* last;
  };
  // The exact length catches a word lost or added anywhere, and the last word catches a list cut
  // short. The three MySQL versions come from the three version bands, and the list grows with
  // each: 844, 1004, 1066.
  const Case cases[] = {{beMySQL, "4.1.22", 844, "ZEROFILL"}, {beMySQL, "5.0.45", 1004, "ZEROFILL"},
                        {beMySQL, "5.1.30", 1066, "ZEROFILL"}, {beMaxDB, "", 816, "ZONED"},
                        {beOracle, "", 295, "UID"},            {beDB2, "", 293, "DAYS"}};
  for (const Case& c : cases) {
    dbc.backend = c.backend;
    variables["version"] = c.version;
    std::string text = TextOf(SQL_KEYWORDS);
    EXPECT_EQ(text.size(), c.length) << c.version;
    // Takes what follows the last comma. If there were no comma, npos + 1 wraps to 0 and the whole
    // text is compared.
    EXPECT_EQ(text.substr(text.rfind(',') + 1), c.last);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find(",,"), std::string::npos);
  }
}

TEST_F(InfoAnswers, MySqlAnswersFollowTheServerVersion) {
  struct Case {
    const char* version;  // nullptr: no version variable
    const char* procedures;
    SQLUINTEGER indexSize;
    SQLUINTEGER schemaViews;
    SQLUSMALLINT tablesInSelect;
    const char* dbmsVersion;  // ##.##.#### and the server's text
  };
  // SQL_DBMS_VER pads the parts to 2, 2 and 4 digits and then repeats the server's text: 5.0.45
  // gives 05.00.0045 and 5.0, lacking a third part, ends in 0000. Without a version the limits
  // match those of 5.0, but the version text is empty.
  const Case cases[] = {{"5.0.45", "Y", 3072, 4425834, 61, "05.00.0045 5.0.45"},
                        {"5.1.30", "Y", 3072, 4397162, 61, "05.01.0030 5.1.30"},
                        {"10.11.6-MariaDB", "Y", 3072, 4397162, 61, "10.11.0006 10.11.6-MariaDB"},
                        {"5.0", "N", 1024, 0, 31, "05.00.0000 5.0"},
                        {nullptr, "N", 1024, 0, 31, ""}};
  for (const Case& c : cases) {
    // Clearing first makes the nullptr case a truly absent variable, not a leftover or an empty
    // one.
    variables.clear();
    if (c.version) variables["version"] = c.version;
    SCOPED_TRACE(c.version ? c.version : "no version");
    EXPECT_EQ(TextOf(SQL_PROCEDURES), c.procedures);
    EXPECT_EQ(IntegerOf(SQL_MAX_INDEX_SIZE), c.indexSize);
    EXPECT_EQ(IntegerOf(SQL_INFO_SCHEMA_VIEWS), c.schemaViews);
    EXPECT_EQ(SmallOf(SQL_MAX_TABLES_IN_SELECT), c.tablesInSelect);
    EXPECT_EQ(TextOf(SQL_DBMS_VER), c.dbmsVersion);
  }
}

TEST_F(InfoAnswers, ServerVariablesAndConnectionFields) {
  variables = {{"max_allowed_packet", "16777216"}, {"MaxUserTasks", "50"}, {"DBNAME", "SAMPLE"}};
  EXPECT_EQ(IntegerOf(SQL_MAX_STATEMENT_LEN), 16777216u);
  dbc.backend = beMaxDB;
  EXPECT_EQ(SmallOf(SQL_MAX_DRIVER_CONNECTIONS), 50);
  dbc.backend = beDB2;
  EXPECT_EQ(TextOf(SQL_DBMS_NAME), "SAMPLE");
  // max_allowed_packet is still in the map, yet DB2 keeps its fixed 2097152: only the variable
  // belonging to the current back end counts.
  EXPECT_EQ(IntegerOf(SQL_MAX_STATEMENT_LEN), 2097152u);

  dbc.backend = beMySQL;
  // Text that is no number falls back to the default of 100000. A number that does not fit the
  // answer is treated differently and throws: -1 for an unsigned answer, and 70000 for a 16-bit
  // one whose maximum is 65535.
  variables = {{"max_allowed_packet", "lots"}};
  EXPECT_EQ(IntegerOf(SQL_MAX_STATEMENT_LEN), 100000u);
  variables = {{"max_allowed_packet", "-1"}};
  SQLUINTEGER v = 0;
  EXPECT_THROW(Get(SQL_MAX_STATEMENT_LEN, &v, 0, nullptr), std::range_error);
  dbc.backend = beMaxDB;
  variables = {{"MaxUserTasks", "70000"}};
  EXPECT_THROW(Get(SQL_MAX_DRIVER_CONNECTIONS, &v, 0, nullptr), std::range_error);

  dbc.backend = beMySQL;
  dbc.database = "shop";
  dbc.dsn = "books";
  dbc.identifiercase = SQL_IC_LOWER;
  dbc.servercharset = "utf8mb4";
  EXPECT_EQ(TextOf(SQL_DATABASE_NAME), "shop");
  EXPECT_EQ(TextOf(SQL_DATA_SOURCE_NAME), "books");
  EXPECT_EQ(SmallOf(SQL_IDENTIFIER_CASE), SQL_IC_LOWER);
  EXPECT_EQ(TextOf(SQL_COLLATION_SEQ), "utf8mb4");
  // The same record now answers as Oracle, which ignores the identifiercase and servercharset
  // fields set above.
  dbc.backend = beOracle;
  EXPECT_EQ(SmallOf(SQL_IDENTIFIER_CASE), SQL_IC_UPPER);
  EXPECT_EQ(TextOf(SQL_COLLATION_SEQ), "");
}

TEST_F(InfoAnswers, DriverNameAndVersion) {
  EXPECT_EQ(TextOf(SQL_DRIVER_NAME), DriverLibraryFileName());
  EXPECT_FALSE(DriverLibraryFileName().empty());
  // The driver name has to be a bare file name, without a directory.
  EXPECT_EQ(DriverLibraryFileName().find('/'), std::string::npos);
  EXPECT_TRUE(IsOdbcDriverVersion(TextOf(SQL_DRIVER_VER)))
      << TextOf(SQL_DRIVER_VER);
  std::string product, version, legal;
  GetDriverVersionInfo(product, version, legal);
  EXPECT_EQ(product, "ZELVARIN");
  // Three dots mean four parts; the digit checks on both ends reject a leading or trailing dot.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.front())) &&
              std::isdigit(static_cast<unsigned char>(version.back())))
      << version;
  EXPECT_FALSE(legal.empty());
}

// Through the export: trace-free frame, HY096 and a range failure reported as HY000.
TEST(InfoExport, FailuresReachTheConnectionDiagnostics) {
  DriverHandles h;
  SQLUINTEGER value = 0;
  EXPECT_EQ(odbc::GetInfo(h.dbc, 9999, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "HY096");
  // 70000 does not fit the 16-bit answer. GetInfoValue reports such a range failure by throwing,
  // and the export has to turn it into SQL_ERROR with a diagnostic record, because ODBC callers
  // expect a return code.
  h.Dbc().identifiercase = 70000;
  EXPECT_EQ(odbc::GetInfo(h.dbc, SQL_IDENTIFIER_CASE, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(h.Dbc().diag.sqlstate, "HY000");
  EXPECT_EQ(h.Dbc().diag.detail, "Range check error");
  // A null handle has no record to post diagnostics to, so the return code is the only answer.
  EXPECT_EQ(odbc::GetInfo(nullptr, SQL_DBMS_NAME, &value, 0, nullptr), SQL_INVALID_HANDLE);

  // Starts as SQL_FALSE, so the check for SQL_TRUE proves that the export wrote the flag.
  SQLUSMALLINT flag = 0;
  EXPECT_EQ(odbc::GetFunctions(h.dbc, SQL_API_SQLGETINFO, &flag), SQL_SUCCESS);
  EXPECT_EQ(flag, SQL_TRUE);
  EXPECT_EQ(odbc::GetFunctions(nullptr, SQL_API_SQLGETINFO, &flag), SQL_INVALID_HANDLE);
}

}  // namespace

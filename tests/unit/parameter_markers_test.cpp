// Parameter markers, binding and the substituted statement text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "api/trace_file.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "driver_handles.h"
#include "sql/parameter_substitution.h"

namespace {

// One case for the marker finder: a dialect, a statement text and the offsets expected in it.
struct MarkerCase {
  const char* name;
  TBackEnd backend;
  // Passed to SqlDialectFor with the backend. With it set, a backslash in a MySQL string is an
  // ordinary character, so '...\' closes at that quote.
  bool noBackslashEscapes;
  std::string text;
  // Zero-based character offsets in ascending order; an empty list expects no marker at all.
  std::vector<std::size_t> markers;
  // Last and defaulted, so that cases without ANSI_QUOTES can leave it out of their initializer.
  bool ansiQuotes = false;
};

class Markers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(Markers, AreFound) {
  const MarkerCase& c = GetParam();
  TSqlDialect dialect = SqlDialectFor(c.backend, c.noBackslashEscapes);
  // SqlDialectFor is given no ANSI_QUOTES setting, so the case's value is written into the dialect
  // afterwards.
  dialect.ansiquotes = c.ansiQuotes;
  EXPECT_EQ(FindParameterMarkers(c.text, dialect), c.markers);
}

// Offsets count from 0 in the text after C++ escapes are resolved. In "a=? -- b=?\nAND c=?" the
// first marker is at 2, the one at 9 is hidden by the comment, and the newline at 10 ends that
// comment, so 17 counts again. The two cases expecting 18 place the closing quote differently: as
// an identifier "a\" ends at the backslash, as a string it runs on past the next question mark.
INSTANTIATE_TEST_SUITE_P(
    QuotesAndComments, Markers,
    ::testing::Values(
        MarkerCase{"FreeAndQuoted", beMySQL, false, "x = ? AND y='?'", {4}},
        MarkerCase{"InParentheses", beMySQL, false, "VALUES (?,?)", {8, 10}},
        MarkerCase{"TabSeparates", beMySQL, false, "a=\t?\t", {3}},
        MarkerCase{"GluedIsAMarkerToo", beMySQL, false, "a=?? OR b=x? OR c=?x", {2, 3, 11, 18}},
        MarkerCase{"TouchingArithmetic", beMySQL, false, "SELECT ?+1, 1-?, ?*?/?%?", {7, 14, 17, 19, 21, 23}},
        MarkerCase{"BeforeASemicolon", beMySQL, false, "WHERE id=?;", {9}},
        MarkerCase{"Between", beMySQL, false, "BETWEEN ?-1 AND ?+1", {8, 16}},
        MarkerCase{"SetAddsToItself", beMySQL, false, "SET k=k+?", {8}},
        MarkerCase{"BitOperatorsAndBrackets", beOracle, false, "~?|?&?^?!?[?]", {1, 3, 5, 7, 9, 11}},
        // Two dashes without a blank after them are arithmetic on MySQL and a comment elsewhere.
        MarkerCase{"DashesBeforeAMarkerOnMySql", beMySQL, false, "5--?", {3}},
        MarkerCase{"DashesBeforeAMarkerOnOracle", beOracle, false, "5--?", {}},
        MarkerCase{"AllQuoteKinds", beOracle, false, "'?' \"?\" `?` ?", {12}},
        MarkerCase{"LineComment", beMySQL, false, "a=? -- b=?\nAND c=?", {2, 17}},
        MarkerCase{"BlockComment", beDB2, false, "a=/* ? */?", {9}},
        MarkerCase{"HashCommentOnMySql", beMySQL, false, "# ?\n?", {4}},
        MarkerCase{"HashIsNoCommentOnOracle", beOracle, false, "# ?\n?", {2, 4}},
        MarkerCase{"BackslashEscapedQuoteOnMySql", beMySQL, false, R"('it\'s ?' ?)", {10}},
        MarkerCase{"BackslashIsPlainWithNoBackslashEscapes", beMySQL, true, R"('a\' ?)", {5}},
        MarkerCase{"BackslashIsPlainOnDb2", beDB2, false, R"('a\' ?)", {5}},
        MarkerCase{"DoubledQuoteStaysInside", beOracle, false, "'a'' ?' ?", {8}},
        // Under ANSI_QUOTES "..." is an identifier: a backslash in it escapes nothing.
        MarkerCase{"AnsiQuotedIdentifierHasNoEscapes", beMySQL, false, R"(SELECT 1 AS "a\", ? AS "b")", {18}, true},
        MarkerCase{"AnsiQuotesLeaveStringEscapes", beMySQL, false, R"(SELECT 'a\'?' AS "?", ?)", {22}, true},
        MarkerCase{"DoubleQuotedStringHasEscapes", beMySQL, false, R"(SELECT "a\", ?" , ?)", {18}}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

// Gives each test a fresh statement and lookups into its two descriptors. Tests call the entry
// points as an application would, then inspect the statement behind the handle.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override { stmt = h.NewStatement(); }
  // Takes the text by value because the entry point wants a mutable pointer. The copy dies on
  // return, so later substitution depends on the statement holding its own text. A failed ASSERT
  // here leaves only this helper, not the calling test.
  void Prepare(std::string sql) {
    ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  }
  // Binds null-terminated text: the indicator pointer is null and the buffer length 0. The address
  // is bound, not the characters, so the text must stay alive until SubstituteParameters has read
  // it.
  SQLRETURN BindText(SQLUSMALLINT n, const char* text, SQLSMALLINT sqltype = SQL_VARCHAR) {
    return odbc::BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, sqltype, 20, 0, const_cast<char*>(text), 0,
                               nullptr);
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }
  // Walks the linked records for one with this number. Null means the parameter was never bound,
  // which tests use to show that a refused bind left nothing behind.
  TDescRec* Apd(SQLINTEGER n) {
    for (TDescRec* r = S().apd.reclist; r; r = r->next)
      if (r->recnumber == n) return r;
    return nullptr;
  }
  TDescRec* Ipd(SQLINTEGER n) {
    for (TDescRec* r = S().ipd.reclist; r; r = r->next)
      if (r->recnumber == n) return r;
    return nullptr;
  }

  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

// The quoted and the commented question marks take no parameter, so parameter 2 goes to the third
// question mark in the text. The first value holds a question mark itself; if the result were
// scanned again, the 2 would land inside 'a ? b'.
TEST_F(Binding, SubstitutesEveryMarkerAndNoValueIsSearchedAgain) {
  Prepare("INSERT INTO t VALUES (?, '?', ?) -- ?");
  ASSERT_EQ(BindText(1, "a ? b"), SQL_SUCCESS);
  std::int32_t two = 2;
  ASSERT_EQ(odbc::BindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &two, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(BindText(3, "unused"), SQL_SUCCESS);  // no marker for it: ignored
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "INSERT INTO t VALUES ('a ? b', '?', 2) -- ?");
}

// A value is written as a piece of its own: a blank keeps it from joining a word, a quoted run or
// a "-" before it into something else, and a marker after LIMIT or OFFSET takes a whole number
// whatever the C type of its text.
struct SentCase {
  const char* name;
  std::string sql;
  std::vector<const char*> values;  // character data, SQL_VARCHAR
  // The complete expected text, compared character by character, including the blanks added around
  // values.
  std::string sent;
};

// Binding already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SentText : public Binding, public ::testing::WithParamInterface<SentCase> {};

TEST_P(SentText, KeepsEveryValueApart) {
  const SentCase& c = GetParam();
  Prepare(c.sql);
  // Parameter numbers start at 1 while the vector starts at 0, hence i + 1.
  for (std::size_t i = 0; i < c.values.size(); ++i)
    ASSERT_EQ(BindText(static_cast<SQLUSMALLINT>(i + 1), c.values[i]), SQL_SUCCESS);
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, c.sent);
}

// Row-count positions go by value, not spelling: " 2 " becomes 2, "1e1" becomes 10 and "4.00"
// becomes 4, all unquoted. The position carries over a comma, as in LIMIT 5,?, and lower-case
// limit counts too. The keyword must be a whole word, so nolimit leaves its values quoted, and
// first matters only after FETCH.
INSTANTIATE_TEST_SUITE_P(
    Markers, SentText,
    ::testing::Values(
        SentCase{"Operators", "SELECT ?+1, 1-?", {"a", "b"}, "SELECT 'a'+1, 1-'b'"},
        SentCase{"AfterAWord", "SELECT x?, N?, @?", {"a", "b", "c"}, "SELECT x 'a', N 'b', @ 'c'"},
        SentCase{"BeforeAWord", "SELECT ?x, ?'y'", {"a", "b"}, "SELECT 'a' x, 'b' 'y'"},
        SentCase{"Limit", "SELECT 1 LIMIT ?", {"2"}, "SELECT 1 LIMIT 2"},
        SentCase{"LimitOffset", "SELECT 1 LIMIT ? OFFSET ?", {" 2 ", "1e1"}, "SELECT 1 LIMIT 2 OFFSET 10"},
        SentCase{"LimitWithComma", "SELECT 1 limit ?, ?", {"3", "4.00"}, "SELECT 1 limit 3, 4"},
        SentCase{"LimitAfterANumberAndComma", "SELECT 1 LIMIT 5,?", {"6"}, "SELECT 1 LIMIT 5,6"},
        SentCase{"NoLimitBeforeIt", "SELECT nolimit ?, ?", {"a", "b"}, "SELECT nolimit 'a', 'b'"},
        SentCase{"FetchFirst", "SELECT 1 OFFSET ? ROWS FETCH FIRST ? ROWS ONLY", {"1", "2"},
                 "SELECT 1 OFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY"},
        SentCase{"FirstWithoutFetch", "SELECT first ?", {"a"}, "SELECT first 'a'"}),
    [](const ::testing::TestParamInfo<SentCase>& info) { return std::string(info.param.name); });

// Written directly after the minus, -5 would give 1--5, and in dialects that need no blank after
// two dashes the rest would become a comment. The blank keeps it a subtraction of a negative
// number.
TEST_F(Binding, ANegativeNumberAfterAMinusIsNoComment) {
  Prepare("SELECT 1-?");
  std::int32_t v = -5;
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "SELECT 1- -5");
}

// A value that cannot stand as a whole number is reported by an exception, unlike a missing
// parameter, which makes SubstituteParameters return false. A fraction, trailing words, empty text
// and hexadecimal notation each have to fail.
TEST_F(Binding, TextThatIsNoWholeNumberAfterLimitIsRefused) {
  for (const char* value : {"2.5", "2 OR 1", "", "0x10"}) {
    Prepare("SELECT 1 LIMIT ?");
    ASSERT_EQ(BindText(1, value), SQL_SUCCESS);
    // Caught by hand rather than with EXPECT_THROW so that the SQLSTATE can be checked as well.
    // ADD_FAILURE records the failure without throwing, so it does not reach the handler.
    try {
      SubstituteParameters(S());
      ADD_FAILURE() << value << ": no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.state(), "22018") << value;
    }
  }
}

// Only the first of two markers has a value. Substitution must then return false without storing a
// half-filled text.
TEST_F(Binding, AMarkerWithoutParameterLeavesTheSentTextAlone) {
  Prepare("UPDATE t SET a=? WHERE b=?");
  ASSERT_EQ(BindText(1, "x"), SQL_SUCCESS);
  // A recognizable earlier text, so that any write to senttext shows, even one that clears it.
  S().senttext = "before";
  EXPECT_FALSE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "before");
  // Output parameters are refused at bind time and bind nothing.
  std::int32_t v = 0;
  // SQL_PARAM_INPUT_OUTPUT is not in this list because it is accepted, as RecordsHoldTheBinding
  // shows.
  for (SQLSMALLINT type : {SQLSMALLINT{SQL_PARAM_OUTPUT}, SQLSMALLINT{SQL_PARAM_OUTPUT_STREAM},
                           SQLSMALLINT{SQL_PARAM_INPUT_OUTPUT_STREAM}}) {
    EXPECT_EQ(odbc::BindParameter(stmt, 2, type, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(S().diag.sqlstate, "HYC00") << type;
    EXPECT_NE(S().diag.detail.find("Output parameters are not supported"), std::string::npos);
  }
  // 99 is no ODBC parameter type, so it gets HY105 for an invalid type instead of HYC00 for an
  // unsupported feature.
  EXPECT_EQ(odbc::BindParameter(stmt, 2, 99, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY105");
  // Had a refused call left a record behind, the second marker would have a parameter and the next
  // substitution would succeed.
  EXPECT_EQ(Apd(2), nullptr);
  EXPECT_FALSE(SubstituteParameters(S()));
}

// One binding to rows[0] serves both rows: the byte offset is added to the value address and to
// the indicator address alike. With an 8-byte SQLLEN, Row takes 16 bytes, so an offset of 16 moves
// both to rows[1].
TEST_F(Binding, BuffersAreReadAtTheBindOffset) {
  struct Row {
    std::int32_t value;
    SQLLEN ind;
  } rows[2] = {{1, 0}, {2, SQL_NULL_DATA}};
  Prepare("VALUES (?)");
  ASSERT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].value, 0,
                                &rows[0].ind),
            SQL_SUCCESS);
  SQLLEN offset = 0;
  // The descriptor keeps the address of offset, so changing the variable below takes effect at the
  // next substitution without binding again.
  S().apd.bindoffsetptr = &offset;
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "VALUES (1)");
  offset = sizeof(Row);
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "VALUES (NULL)");
  // Same offset, but the indicator no longer says NULL, so the 2 that was there all along is
  // written.
  rows[1].ind = 0;
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "VALUES (2)");
  // The search for data-at-execution parameters must apply the offset too; rows[0].ind is still 0
  // and would not be found pending.
  rows[1].ind = SQL_DATA_AT_EXEC;
  EXPECT_NE(FindPendingDataParam(S()), nullptr);
  // offset is a local and the statement outlives the test body, so the pointer is cleared before
  // it dangles.
  S().apd.bindoffsetptr = nullptr;
}

// Without a prepared text the call is a sequence error, HY010, and must leave the caller's count
// alone; starting from -1 tells that apart from a count of 0. A null count pointer is accepted.
TEST_F(Binding, NumParamsCountsFreeMarkersAndNeedsAText) {
  SQLSMALLINT n = -1;
  EXPECT_EQ(odbc::NumParams(stmt, &n), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY010");
  EXPECT_EQ(n, -1);
  Prepare("SELECT * FROM t WHERE a = ? AND b = '?' AND c = ? /* ? */");
  EXPECT_EQ(odbc::NumParams(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(odbc::NumParams(stmt, nullptr), SQL_SUCCESS);
}

// The application descriptor keeps BufferLength; the implementation descriptor gets the SQL type,
// its column size as length or precision, and its decimal digits as scale or precision.
struct ImplementationCase {
  SQLSMALLINT sqltype;
  // Date and time types are split into the general SQL_DATETIME and a subcode, while the concise
  // type keeps both in one value. For the other types here, verbose equals the concise type and
  // the subcode is 0.
  SQLSMALLINT verbose, code;
  SQLULEN length;
  SQLSMALLINT precision, scale;
};

// Each case binds with column size 200 and 4 decimal digits, so the expected numbers show where
// each went. DECIMAL turns them into precision 200 and scale 4, a timestamp into length 200 and
// precision 4, and VARCHAR keeps the 200 as length and drops the 4.
TEST_F(Binding, BindingDescribesTheParameterInBothDescriptors) {
  const ImplementationCase cases[] = {
      {SQL_VARCHAR, SQL_VARCHAR, 0, 200, 0, 0},
      {SQL_BINARY, SQL_BINARY, 0, 200, 0, 0},
      {SQL_DECIMAL, SQL_DECIMAL, 0, 0, 200, 4},
      {SQL_DOUBLE, SQL_DOUBLE, 0, 0, 200, 0},
      {SQL_INTEGER, SQL_INTEGER, 0, 200, 0, 0},
      {SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 200, 4, 0},
      {SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, 200, 0, 0},
  };
  // Its size of 10 differs from the column size of 200, so a mix-up of the two lengths would show
  // in octetlength.
  char buffer[10];
  SQLUSMALLINT n = 0;
  for (const ImplementationCase& c : cases) {
    // A new number for each case gives it new records, so no field can be left over from the type
    // before.
    ++n;
    ASSERT_EQ(odbc::BindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqltype, 200, 4, buffer, 10, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Apd(n)->octetlength, 10) << c.sqltype;
    const TDescRec& ipd = *Ipd(n);
    EXPECT_EQ(ipd.concisetype, c.sqltype);
    EXPECT_EQ(ipd.verbosetype, c.verbose) << c.sqltype;
    EXPECT_EQ(ipd.intervalcode, c.code) << c.sqltype;
    EXPECT_EQ(ipd.reclength, c.length) << c.sqltype;
    EXPECT_EQ(ipd.recprecision, c.precision) << c.sqltype;
    EXPECT_EQ(ipd.recscale, c.scale) << c.sqltype;
    EXPECT_EQ(ipd.paramtype, SQL_PARAM_INPUT);
  }
}

// Follows one parameter number through a first binding and a second one, checking that the record
// is reused and its old pointers are replaced.
TEST_F(Binding, RecordsHoldTheBinding) {
  Prepare("SELECT ?");
  // Set by hand to show that a new binding takes the statement out of the executed state.
  S().executed = true;
  SQL_TIMESTAMP_STRUCT ts{};
  SQLLEN ind = 0;
  ASSERT_EQ(odbc::BindParameter(stmt, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                &ts, sizeof ts, &ind),
            SQL_SUCCESS);
  EXPECT_FALSE(S().executed);
  TDescRec* apd = Apd(3);
  ASSERT_NE(apd, nullptr);
  EXPECT_EQ(apd->concisetype, SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(apd->verbosetype, SQL_DATETIME);
  EXPECT_EQ(apd->intervalcode, SQL_CODE_TIMESTAMP);
  // SQLBindParameter has a single length/indicator argument; it fills both descriptor pointers.
  EXPECT_EQ(apd->indicatorptr, &ind);
  EXPECT_EQ(apd->octetlengthptr, &ind);
  EXPECT_EQ(apd->octetlength, static_cast<SQLLEN>(sizeof ts));
  EXPECT_EQ(apd->dataptr, &ts);
  EXPECT_EQ(apd->paramsqltype, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(apd->recprecision, 3);
  ASSERT_NE(Ipd(3), nullptr);
  EXPECT_EQ(Ipd(3)->concisetype, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(Ipd(3)->paramtype, SQL_PARAM_INPUT_OUTPUT);
  // The count is the highest bound number, not the number of bindings: parameters 1 and 2 were
  // never bound.
  EXPECT_EQ(S().apd.desccount, 3);
  EXPECT_EQ(S().ipd.desccount, 3);
  // Binding the number again reuses its records.
  ASSERT_EQ(odbc::BindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &ts, 4, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(Apd(3), apd);
  EXPECT_EQ(apd->next, nullptr);
  // The null indicator of the second call has to replace the old address; otherwise later reads
  // would still consult ind.
  EXPECT_EQ(apd->indicatorptr, nullptr);
}

// Zero is an accepted length, as BindText relies on; a negative one is refused with the general
// state HY000, so the detail text is what identifies the error.
TEST_F(Binding, NegativeBufferLengthIsARangeError) {
  char buffer[4];
  EXPECT_EQ(odbc::BindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, buffer, -1, nullptr),
            SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "HY000");
  EXPECT_EQ(S().diag.detail, "Range check error");
}

// SQLSetParam has no buffer length argument, so the record gets 1 whatever the C type. That 1 must
// not spoil the 4-byte integer, which is still written as 5. Both bindings come before Prepare and
// have to survive it.
TEST_F(Binding, SetParamBindsInputOutputWithBufferLengthOne) {
  char text[] = "v";
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(odbc::SetParam(stmt, 1, SQL_C_CHAR, SQL_CHAR, 30, 0, text, &ind), SQL_SUCCESS);
  ASSERT_NE(Apd(1), nullptr);
  EXPECT_EQ(Apd(1)->octetlength, 1);
  std::int32_t v = 5;
  ASSERT_EQ(odbc::SetParam(stmt, 2, SQL_C_LONG, SQL_INTEGER, 10, 0, &v, nullptr), SQL_SUCCESS);
  EXPECT_EQ(Apd(2)->octetlength, 1);
  Prepare("VALUES (?, ?)");
  ASSERT_TRUE(SubstituteParameters(S()));
  EXPECT_EQ(S().senttext, "VALUES ('v', 5)");
}

// Compares the exact trace text of a call sequence. It uses its own handles because tracing is set
// up on the connection before the statement is made.
TEST(ParameterTrace, LinesOfTheFiveFunctions) {
  DriverHandles h;
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/zelvarin-params-trace.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  h.Dbc().config.tracedir = dir;
  h.Dbc().config.traceodbc = true;
  h.Dbc().tracefile = OpenTraceFile(h.Dbc());
  SQLHSTMT stmt = h.NewStatement();
  std::string sql = "VALUES (?, ?)";
  ASSERT_EQ(odbc::Prepare(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  std::int32_t v = 1;
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  std::string path = TraceFilePath(h.Dbc());
  // Opens the file anew on each call while the driver still has it open, so a line counts only
  // once it has been written out. Binary mode keeps the \r\n line ends as they are.
  auto lines = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Whatever was traced during setup is cut off by its length, so the comparison below covers just
  // the calls that follow.
  const std::string before = lines();
  EXPECT_EQ(odbc::PutData(stmt, &v, 4), SQL_ERROR);  // nothing pending: no lines
  EXPECT_EQ(lines(), before);
  ASSERT_EQ(odbc::SetParam(stmt, 1, SQL_C_LONG, SQL_INTEGER, 10, 0, &v, nullptr), SQL_SUCCESS);
  ASSERT_EQ(odbc::BindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &atExec),
            SQL_SUCCESS);
  SQLSMALLINT n = 0;
  ASSERT_EQ(odbc::NumParams(stmt, &n), SQL_SUCCESS);
  // Must come before PutData: it makes the data-at-execution parameter the current one. Parameter
  // 2 qualifies through atExec, so the call returns SQL_NEED_DATA, the 99 in the trace.
  ASSERT_EQ(odbc::ParamData(stmt, nullptr), SQL_NEED_DATA);
  ASSERT_EQ(odbc::PutData(stmt, &v, 4), SQL_SUCCESS);
  const std::string s = HexAddress(stmt), p = HexAddress(&v);
  // SQLSetParam goes through SQLBindParameter, so the inner call's lines sit between its own
  // header and result, which is why two results of 0 follow each other. The types print as 4
  // because SQL_C_LONG and SQL_INTEGER share that value.
  EXPECT_EQ(lines().substr(before.size()),
            "SQLSetParam: " + s + ", ParameterNumber: 1, ValueType: 4, ParameterType: 4, LengthPrecision: 10, " +
                "ParameterScale: 0, ParameterValue: " + p + "\r\nSQLBindParameter: " + s +
                "\r\n  --> 0\r\n  --> 0\r\nSQLBindParameter: " + s + "\r\n  --> 0\r\nSQLNumParams: " + s +
                "\r\n  --> 0, ParameterCount: 2\r\nSQLParamData: " + s + "\r\n  --> 99\r\nSQLPutData: " + s +
                "\r\n  --> 0\r\n");
  odbc::FreeHandle(SQL_HANDLE_STMT, stmt);
  // Closes the trace file before it is removed; rmdir then succeeds only if the directory is
  // empty, so the file has to go first.
  h.Dbc().tracefile.reset();
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace

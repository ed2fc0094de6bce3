/*
 * Checks the pull scanner for JSON replies and the helpers that turn its text into integers and
 * dates. A scan needs a fixed order: initialise or reset the scanner, set JsonLength, then call
 * NextJsonValue until it returns false, reading keys and value between the calls. ScanAll wraps
 * that loop and copies each value into a Seen record, so a table of replies can be compared with
 * plain lists. Values found before an error are still delivered, which is why completeness is
 * checked separately from the values.
 */
#include "server/json_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One value as a decoder sees it.
struct Seen {
  std::size_t level;
  // An array level has no name and adds an empty part: the value x in {"A":[{"B":"x"}]} has the
  // keys A//B at level 3.
  std::string keys;  // names of levels 1..level joined with '/'
  std::string value;
  bool isnull;
  // True for the first value delivered from a container, so two rows with the same keys can still
  // be told apart.
  bool fresh;  // JsonNewContainer
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument type and uses it in failure messages. Bytes outside printable
// ASCII are shown in hex, so an embedded NUL or a wrong UTF-8 byte can be seen.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.level << " '" << s.keys << "' '";
  // The byte must be unsigned: as a signed char, one above 127 would be negative and give a
  // negative index into hex.
  for (unsigned char c : s.value) {
    if (c < 32 || c >= 127) {
      static const char hex[] = "0123456789ABCDEF";
      *os << "\\x" << hex[c >> 4] << hex[c & 15];
    } else {
      *os << c;
    }
  }
  *os << "'" << (s.isnull ? " null" : "") << (s.fresh ? " new" : "") << "}";
}

// The reply is taken by value because the scanner unescapes inside the buffer, and the caller's
// text must stay as it was. The length is separate so that a test can give one that does not match
// the reply.
std::vector<Seen> ScanAll(std::string reply, std::size_t length, bool* complete = nullptr) {
  TJsonScanner scanner;
  InitJsonScanner(scanner);
  scanner.JsonLength = length;
  std::vector<Seen> seen;
  while (NextJsonValue(scanner, reply)) {
    std::string keys;
    for (std::size_t k = 1; k <= scanner.JsonDepth; ++k) {
      if (k > 1) keys += '/';
      keys += JsonKey(scanner, k);
    }
    // The value is a view into the local reply, so it is copied before this function returns and
    // the buffer goes away.
    seen.push_back({scanner.JsonDepth, keys, std::string(JsonValue(scanner)), JsonIsNull(scanner),
                    scanner.JsonNewContainer});
    // A scanner that stopped advancing would loop forever; the bound turns that into a failed
    // comparison. No case in the table expects nearly that many values.
    if (seen.size() > 1000) break;
  }
  if (complete) *complete = scanner.JsonComplete;
  return seen;
}

std::vector<Seen> ScanAll(const std::string& reply, bool* complete = nullptr) {
  return ScanAll(reply, reply.size(), complete);
}

// Nested("[", "1", "]", 3) gives [[[1]]], with the value at level 3.
std::string Nested(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

struct ScanCase {
  const char* name;
  std::string reply;
  std::vector<Seen> expected;
  bool complete = true;  // the scan ends at the end of one complete value
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, YieldsValuesInOrder) {
  // The flag starts as the opposite of what is expected, so the test also fails if the scan never
  // sets it.
  bool complete = !GetParam().complete;
  EXPECT_EQ(ScanAll(GetParam().reply, &complete), GetParam().expected);
  EXPECT_EQ(complete, GetParam().complete);
}

using namespace std::string_literals;

// A row's level follows from its nesting. In result_set_shape the column description sits in an
// object within two arrays within the outer object, level 4, while the rows are one array less
// deep, level 3. AFFECTED is back at level 1 and not new, since that object has already been
// entered. An empty object yields one null value, so an empty row still counts, whereas an empty
// array yields nothing. A bare value is delivered only once its end is seen: {"A":1 cut there
// yields none. Level 256 is the deepest accepted.
const ScanCase ScanCases[] = {
    {"affected", R"({"AFFECTED":3})", {{1, "AFFECTED", "3", false, true}}},
    {"row_object_in_array",
     R"({"A":[{"B":"x","C":null}]})",
     {{3, "A//B", "x", false, true}, {3, "A//C", "null", true, false}}},
    {"empty_object_is_one_null_value", R"({"A":{}})", {{2, "A/", "", true, true}}},
    {"empty_top_object", "{}", {{1, "", "", true, true}}},
    {"empty_row_objects",
     R"({"R":[{},{"a":1},{ }]})",
     {{3, "R//", "", true, true}, {3, "R//a", "1", false, true}, {3, "R//", "", true, true}}},
    {"empty_array_accepted", R"({"A":[],"B":1})", {{1, "B", "1", false, false}}},
    {"quoted_null_is_text", R"({"A":"NULL"})", {{1, "A", "NULL", false, true}}},
    {"bare_null_any_case",
     R"([null,Null,NULL,nul,nulls])",
     {{1, "", "null", true, true},
      {1, "", "Null", true, false},
      {1, "", "NULL", true, false},
      {1, "", "nul", false, false},
      {1, "", "nulls", false, false}}},
    {"bare_values_stay_text",
     R"({"A":true,"B":-1.5e3,"C":x:y{z})",
     {{1, "A", "true", false, true}, {1, "B", "-1.5e3", false, false}, {1, "C", "x:y{z", false, false}}},
    {"escape_table",
     R"(["\b\f\n\r\t\Z\0\"\\\/\q"])",
     {{1, "", "\b\f\n\r\t\x1A"s + '\0' + "\"\\/q", false, true}}},
    {"nul_inside_value", R"(["a\0b"])", {{1, "", "a\0b"s, false, true}}},
    {"unicode_escapes_to_utf8",
     R"(["\u00e9|\u20AC|\ud83d\ude00|\u0041"])",
     {{1, "", "\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80|A", false, true}}},
    {"unicode_nul", R"(["\u0000"])", {{1, "", "\0"s, false, true}}},
    {"lone_surrogates_replaced",
     R"(["\ud83dx","\ude00"])",
     {{1, "", "\xEF\xBF\xBDx", false, true}, {1, "", "\xEF\xBF\xBD", false, false}}},
    {"short_unicode_escape_keeps_digits", R"(["\u12g"])", {{1, "", "12g", false, true}}},
    {"escaped_key", R"({"A\"B":1})", {{1, "A\"B", "1", false, true}}},
    {"empty_string", R"({"A":""})", {{1, "A", "", false, true}}},
    {"raw_utf8_passes", "{\"A\":\"Z\xC3\xBCrich\"}", {{1, "A", "Z\xC3\xBCrich", false, true}}},
    {"cut_after_bare_value", R"({"A":1)", {}, false},
    {"cut_inside_string", R"({"A":"abc)", {}, false},
    {"backslash_last", R"({"A":"abc\)", {}, false},
    {"cut_after_brace", "{", {}, false},
    {"cut_after_key", R"({"A")", {}, false},
    {"cut_after_colon", R"({"A":)", {}, false},
    {"cut_after_comma", R"({"A":1,)", {{1, "A", "1", false, true}}, false},
    {"missing_colon", R"({"A" 1})", {}, false},
    {"missing_key", R"({"A":1,2})", {{1, "A", "1", false, true}}, false},
    {"missing_comma", R"({"A":1 "B":2})", {{1, "A", "1", false, true}}, false},
    {"mismatched_closer", R"({"A":[1}})", {{2, "A/", "1", false, true}}, false},
    {"garbage_after_value", R"({"A":1}x)", {{1, "A", "1", false, true}}, false},
    {"line_feed_after_reply", "{\"A\":1}\n", {{1, "A", "1", false, true}}},
    {"line_feed_before_key", "{\"A\":1,\n\"B\":2}", {{1, "A", "1", false, true}, {1, "B", "2", false, false}}},
    {"line_feed_ends_bare_value",
     "{\"A\":1\n,\"B\":2}",
     {{1, "A", "1", false, true}, {1, "B", "2", false, false}}},
    {"tab_before_key_skipped", "{\t\"A\":1}", {{1, "A", "1", false, true}}},
    {"whitespace_between_rows",
     "[{\"a\":1},\r\n\t{\"a\":2}\n]",
     {{2, "/a", "1", false, true}, {2, "/a", "2", false, true}}},
    {"tab_after_string_skipped", "[\"a\"\t]", {{1, "", "a", false, true}}},
    {"trailing_comma_in_array", "[1,]", {{1, "", "1", false, true}}, false},
    {"trailing_comma_in_object", R"({"A":1,})", {{1, "A", "1", false, true}}, false},
    {"blanks_skipped",
     R"( { "A" : "x" , "B" : [ 1 , 2 ] } )",
     {{1, "A", "x", false, true}, {2, "B/", "1", false, true},
      {2, "B/", "2", false, false}}},
    {"comma_after_outermost_closer", R"({"A":1},{"B":2})", {{1, "A", "1", false, true}}, false},
    {"stray_closer", R"(}]{"A":1})", {}, false},
    {"top_level_string", R"("x")", {{0, "", "x", false, false}}},
    {"object_after_array_at_same_level",
     R"({"A":[1],"B":{"c":1,"d":2}})",
     {{2, "A/", "1", false, true}, {2, "B/c", "1", false, true}, {2, "B/d", "2", false, false}}},
    {"arrays_of_arrays",
     R"([[1,2],[3],{"k":4,"l":5}])",
     {{2, "/", "1", false, true},
      {2, "/", "2", false, false},
      {2, "/", "3", false, true},
      {2, "/k", "4", false, true},
      {2, "/l", "5", false, false}}},
    {"level_four",
     R"({"A":[[{"C":1}]]})",
     {{4, "A///C", "1", false, true}}},
    {"result_set_shape",
     R"({"RESULTSET":[[{"name":"id","type":"int"}],{"id":"7"},{"id":null},{"LIMITED":1}],"AFFECTED":2})",
     {{4, "RESULTSET///name", "id", false, true},
      {4, "RESULTSET///type", "int", false, false},
      {3, "RESULTSET//id", "7", false, true},
      {3, "RESULTSET//id", "null", true, true},
      {3, "RESULTSET//LIMITED", "1", false, true},
      {1, "AFFECTED", "2", false, false}}},
    {"depth_bound_reached",
     Nested("[", "1", "]", 256),
     {{256, std::string(255, '/'), "1", false, true}}},
    {"depth_bound_exceeded", Nested("[", "1", "]", 257), {}, false},
    {"values_before_too_deep_stand",
     R"({"A":1,"B":)" + Nested("[", "2", "]", 300) + "}",
     {{1, "A", "1", false, true}}, false},
};

INSTANTIATE_TEST_SUITE_P(Replies, ScanTest, ::testing::ValuesIn(ScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only an object counts: ["x"] is complete JSON and is still refused. White space around the
// object is allowed, but any other text after it is not.
TEST(JsonScanner, CompleteObjectsAreToldFromCutOnes) {
  EXPECT_TRUE(IsCompleteJsonObject(R"({"AFFECTED":1})"));
  EXPECT_TRUE(IsCompleteJsonObject(" {\"A\":\"x\\ny\"}\r\n"));
  for (const char* text : {"", "{", R"({"AFFECTED":)", R"({"A":1}{)", R"(["x"])", "timeout"})
    EXPECT_FALSE(IsCompleteJsonObject(text)) << text;
}

// Initialising makes 5 entries, for levels 0 to 4. Twelve open arrays need levels 0 to 12, so
// exactly 13 entries show that the stack grows by what is needed and not by doubling.
TEST(JsonScanner, StackGrowsOneLevelPerPush) {
  std::string reply = Nested("[", "1", "]", 12);
  TJsonScanner scanner;
  InitJsonScanner(scanner);
  EXPECT_EQ(scanner.JsonStack.size(), 5u);
  scanner.JsonLength = reply.size();
  ASSERT_TRUE(NextJsonValue(scanner, reply));
  EXPECT_EQ(scanner.JsonDepth, 12u);
  EXPECT_EQ(scanner.JsonStack.size(), 13u);
}

TEST(JsonScanner, ReadsOnlyJsonLength) {
  // The length cuts the string open: nothing is delivered.
  EXPECT_EQ(ScanAll(R"({"A":"x"})", 7), std::vector<Seen>{});
  // A length beyond the reply is held to the reply.
  EXPECT_EQ(ScanAll(R"(["x"])", 1000), (std::vector<Seen>{{1, "", "x", false, true}}));
}

// The end of a scan clears the depth and the length, so a further call finds nothing to read. The
// length must therefore be set again after a reset. Asking for a key at level 40, far below the
// current depth, gives an empty string.
TEST(JsonScanner, EndedScanStaysEndedUntilReset) {
  std::string reply = R"({"A":1})";
  TJsonScanner scanner;
  InitJsonScanner(scanner);
  scanner.JsonLength = reply.size();
  ASSERT_TRUE(NextJsonValue(scanner, reply));
  EXPECT_FALSE(NextJsonValue(scanner, reply));
  EXPECT_EQ(scanner.JsonDepth, 0u);
  EXPECT_EQ(scanner.JsonLength, 0u);
  EXPECT_FALSE(NextJsonValue(scanner, reply));

  std::string second = R"({"RESULTSET":[{"a":"b"}]})";
  ResetJsonScanner(scanner);
  scanner.JsonLength = second.size();
  ASSERT_TRUE(NextJsonValue(scanner, second));
  EXPECT_EQ(JsonValue(scanner), "b");
  EXPECT_EQ(JsonKey(scanner, 1), "RESULTSET");
  EXPECT_EQ(JsonKey(scanner, 3), "a");
  EXPECT_EQ(JsonKey(scanner, 40), "");
}

TEST(JsonScanner, ValuesAreViewsIntoTheReply) {
  std::string reply = R"({"K":"plain","E":"a\nb"})";
  TJsonScanner scanner;
  InitJsonScanner(scanner);
  scanner.JsonLength = reply.size();
  ASSERT_TRUE(NextJsonValue(scanner, reply));
  const std::string_view plain = JsonValue(scanner);
  // The value starts behind {"K":" at offset 6, and the second one at offset 18. Escapes are
  // resolved in place: the four bytes of a\nb shrink to three from the same start, so writing
  // never reaches an earlier value. The views hold only as long as the reply lives and is not
  // changed.
  EXPECT_EQ(plain.data(), reply.data() + 6);
  ASSERT_TRUE(NextJsonValue(scanner, reply));
  const std::string_view escaped = JsonValue(scanner);
  EXPECT_EQ(escaped, "a\nb");
  EXPECT_EQ(escaped.data(), reply.data() + 18);
  // Earlier views are untouched by later unescaping.
  EXPECT_EQ(plain, "plain");
  EXPECT_EQ(JsonKey(scanner, 1), "E");
}

struct IntCase {
  std::string text;
  std::int32_t expected;
};

class JsonToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(JsonToIntTest, Converts) { EXPECT_EQ(JsonToInt(GetParam().text), GetParam().expected); }

// Anything that is not a whole 32-bit integer gives -1. Text that starts with a quote loses its
// first and last character without a check that the last is a quote, so "12 without its closing
// quote becomes 1. 2147483647 still fits, and one more gives -1.
INSTANTIATE_TEST_SUITE_P(Texts, JsonToIntTest,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"", -1}, IntCase{"true", -1},
                                           IntCase{"null", -1}, IntCase{" \t12\r\n", 12},
                                           IntCase{"\"12\"", 12}, IntCase{"\"12", 1},
                                           IntCase{"\"", -1}, IntCase{"-7", -7}, IntCase{"+7", 7},
                                           IntCase{"-", -1}, IntCase{"1.5", -1}, IntCase{"12a", -1},
                                           IntCase{"2147483647", 2147483647},
                                           IntCase{"-2147483648", INT32_MIN},
                                           IntCase{"2147483648", -1}, IntCase{"-2147483649", -1},
                                           IntCase{"99999999999999999999", -1}, IntCase{"1 2", -1}));

// The expected number counts days from 1899-12-30, with the time of day as the fraction.
struct DateCase {
  std::string text;
  double expected;
};

class JsonToDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(JsonToDateTimeTest, Converts) {
  // The tolerance of 1e-9 days is less than a tenth of a millisecond, tight enough to show that
  // the .250 of a second in one case is dropped and not added.
  EXPECT_NEAR(JsonToDateTime(GetParam().text), GetParam().expected, 1e-9) << GetParam().text;
}

// Secs(13, 5, 59) is 47159 / 86400, about 0.5458 of a day.
constexpr double Secs(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// Before day 0 the time is subtracted from the day number: 1899-12-29 06:00 is -1 - 0.25 = -1.25,
// not -0.75. Invalid dates give 0, the same result as midnight of 1899-12-30, so a caller cannot
// tell the two apart. February 29 exists in 2000 but not in 1900 or 2007. A date without a time is
// refused, while slashes, a T between the parts and a single digit for the seconds are accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonToDateTimeTest,
    ::testing::Values(DateCase{"2008-02-29 13:05:59", 39507 + Secs(13, 5, 59)},
                      DateCase{" \"2008-02-29 13:05:59\" ", 39507 + Secs(13, 5, 59)},
                      DateCase{"2008-02-29 13:05:59.250", 39507 + Secs(13, 5, 59)},
                      DateCase{"1899-12-30 00:00:00", 0}, DateCase{"1899-12-31 12:00:00", 1.5},
                      DateCase{"1899-12-29 06:00:00", -1.25}, DateCase{"1900-03-01 00:00:00", 61},
                      DateCase{"0001-01-01 00:00:00", -693593},
                      DateCase{"9999-12-31 23:59:59", 2958465 + Secs(23, 59, 59)},
                      DateCase{"2000-02-29 00:00:00", 36585}, DateCase{"2007-02-29 00:00:00", 0},
                      DateCase{"1900-02-29 00:00:00", 0}, DateCase{"0000-00-00 00:00:00", 0},
                      DateCase{"2008-02-29", 0}, DateCase{"", 0}, DateCase{"null", 0},
                      DateCase{"2008-13-01 00:00:00", 0}, DateCase{"2008-04-31 00:00:00", 0},
                      DateCase{"2008-01-01 24:00:00", 0}, DateCase{"2008-01-01 23:60:00", 0},
                      DateCase{"2008-01-01 23:00:60", 0}, DateCase{"2008-01-01 23:00:5", 39448 + Secs(23, 0, 5)},
                      DateCase{"20x8-01-01 00:00:00", 0}, DateCase{"2008/01/01T01:02:03", 39448 + Secs(1, 2, 3)}));

}  // namespace

// Results of many megabytes: every value comes back exactly as the reply held it, however the
// reply arrived (with or without a length, in small pieces, over several pages), and whatever
// lies around it (escapes, empty texts, NULLs, missing members, values of megabytes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/result_set.h"

namespace {

const std::string CatalogReply =
    R"({"VERSION":"1","DBTYPE":"MySQL","VARIABLES":[{"VARIABLE_NAME":"sql_mode","VALUE":""}],)"
    R"("DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"a","Type":"int"},)"
    R"x({"Field":"b","Type":"varchar(200)"},{"Field":"c","Type":"text"}]}]}]})x";
const std::string Head =
    R"({"RESULTSET":[[{"name":"a","table":"t","type":"3"},{"name":"b","table":"t","type":"253"},)"
    R"({"name":"c","table":"t","type":"252"}])";
constexpr std::size_t Columns = 3;
const std::string Limited = R"(,{"LIMITED":1})";

using Row = std::vector<std::optional<std::string>>;

// A value as the reply writes it and as the driver must give it back.
struct Piece {
  std::string json;
  std::optional<std::string> value;
};

const std::vector<Piece>& Pieces() {
  static const std::vector<Piece> pieces = {
      {R"("")", ""},
      {"null", std::nullopt},
      {R"("plain text")", "plain text"},
      {R"("q\"b\\s\/n\n\t")", "q\"b\\s/n\n\t"},
      {R"("caf\u00e9 \ud83d\ude00")", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {R"("\u0000z\0")", std::string("\0z\0", 3)},
      {"12.50", "12.50"},
      {"NULL", std::nullopt},
      {R"("2024-02-29 13:14:15")", "2024-02-29 13:14:15"},
      {R"("{\"LIMITED\":1}, ]")", R"({"LIMITED":1}, ])"},
      // Texts that look like the start of a row to a search of the bytes still arriving.
      {R"("a,{")", "a,{"},
      {R"("},{")", "},{"},
      {R"(",{\"0\":\"")", R"(,{"0":")"},
      {R"("\\\",{")", R"(\",{)"},
  };
  return pieces;
}

// A value of megabytes whose escapes sit at its start, in its middle and at its end.
Piece LongPiece(std::size_t size, char fill) {
  std::string text(size, fill);
  std::string json = "\"\\n" + text + "\\\"" + text + "\\u00e9\"";
  return {json, "\n" + text + "\"" + text + "\xc3\xa9"};
}

// Rows [from, to) of a varied result: the first column numbers the row, the others walk the pieces;
// some rows leave members out or are empty objects, and a few hold values of megabytes.
struct Generated {
  std::string json;  // ",{row},{row}..."
  std::vector<Row> rows;
};

Generated VariedRows(std::size_t from, std::size_t to) {
  Generated g;
  const auto& pieces = Pieces();
  for (std::size_t r = from; r < to; ++r) {
    Row row(Columns);
    if (r % 1009 == 5) {
      g.json += ",{}";
    } else {
      g.json += ",{\"0\":\"" + std::to_string(r) + "\"";
      row[0] = std::to_string(r);
      if (r % 40000 == 17) {
        const Piece p = LongPiece((r % 3 + 1) << 19, static_cast<char>('a' + r % 26));
        g.json += ",\"1\":" + p.json;
        row[1] = p.value;
      } else if (r % 211 != 3) {  // else the row ends after its first member
        const Piece& b = pieces[(r * 7) % pieces.size()];
        const Piece& c = pieces[(r * 3 + 1) % pieces.size()];
        g.json += ",\"1\":" + b.json + ",\"2\":" + c.json;
        row[1] = b.value;
        row[2] = c.value;
      }
      g.json += "}";
    }
    g.rows.push_back(std::move(row));
  }
  return g;
}

// Rows of empty texts only: their values take no bytes at all.
Generated EmptyRows(std::size_t from, std::size_t to) {
  Generated g;
  for (std::size_t r = from; r < to; ++r) {
    g.json += R"(,{"0":"","1":"","2":""})";
    g.rows.push_back(Row(Columns, std::string()));
  }
  return g;
}

struct LargeCase {
  const char* name;
  // The pages of the result, each a generator of its rows; all but the last are LIMITED.
  std::vector<std::function<Generated()>> pages;
  bool contentlength;
  std::size_t drip;  // 0: as fast as the socket takes it
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Enqueue(FakeReply::Text(CatalogReply));
    // A small memory budget, so that pages of a few megabytes are full pages.
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=d;SERVERMEMMAX=1000"), SQL_SUCCESS);
    stmt = h.NewStatement();
  }
  SQLRETURN Run(std::string sql) { return odbc::ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS); }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  FakeServer server{std::chrono::seconds(120)};
  DriverHandles h;
  SQLHSTMT stmt = nullptr;
};

class LargeResults : public LargeReplies, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeResults, GiveBackEveryValueExactly) {
  const LargeCase& c = GetParam();
  std::vector<Row> expected;
  for (std::size_t i = 0; i < c.pages.size(); ++i) {
    Generated g = c.pages[i]();
    std::string body = Head + g.json + (i + 1 < c.pages.size() ? Limited : "") + "]}";
    FakeReply reply = c.drip > 0 ? FakeReply::Dripped(std::move(body), c.drip, std::chrono::milliseconds(0))
                                 : FakeReply::Text(std::move(body));
    reply.contentlength = c.contentlength;
    server.Enqueue(std::move(reply));
    expected.insert(expected.end(), g.rows.begin(), g.rows.end());
  }
  ASSERT_EQ(Run("SELECT a, b, c FROM t"), SQL_SUCCESS) << S().diag.sqlstate << " " << S().diag.detail.substr(0, 300);
  EXPECT_EQ(server.RequestCount(), 1 + c.pages.size());
  const TResultSet& result = *S().resultset;
  ASSERT_EQ(result.RowCount(), expected.size());
  ASSERT_EQ(result.ColumnCount(), Columns);
  std::size_t wrong = 0;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t col = 0; col < Columns; ++col) {
      const std::optional<std::string_view> got = result.Value(r, col);
      const bool same = got.has_value() == expected[r][col].has_value() && (!got || *got == *expected[r][col]);
      if (!same && ++wrong <= 5)
        ADD_FAILURE() << "row " << r << " column " << col << ": got "
                      << (got ? std::string(got->substr(0, 40)) : "NULL") << ", expected "
                      << (expected[r][col] ? expected[r][col]->substr(0, 40) : "NULL");
    }
  }
  EXPECT_EQ(wrong, 0u);
  // The fetch path reads the same bytes (row 17 holds a value of megabytes where there is one).
  constexpr std::size_t Probe = 17;
  for (std::size_t r = 0; r <= Probe; ++r) ASSERT_EQ(odbc::Fetch(stmt), SQL_SUCCESS);
  std::vector<char> bytes(4 << 20);
  SQLLEN length = 0;
  ASSERT_EQ(odbc::GetData(stmt, 2, SQL_C_BINARY, bytes.data(), static_cast<SQLLEN>(bytes.size()), &length),
            SQL_SUCCESS);
  const std::optional<std::string>& probe = expected[Probe][1];
  if (probe) EXPECT_TRUE(std::string(bytes.data(), static_cast<std::size_t>(length)) == *probe);
  else EXPECT_EQ(length, SQL_NULL_DATA);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LargeResults,
    ::testing::Values(
        LargeCase{"OneReplyWithoutALength", {[] { return VariedRows(0, 150000); }}, false, 0},
        LargeCase{"OneReplyWithALength", {[] { return VariedRows(0, 150000); }}, true, 0},
        LargeCase{"OneReplyInOddPieces", {[] { return VariedRows(0, 60000); }}, false, 4093},
        LargeCase{"OneReplyInTinyPieces", {[] { return VariedRows(18, 3000); }}, false, 7},
        LargeCase{"Pages",
                  {[] { return VariedRows(0, 90000); }, [] { return VariedRows(90000, 130000); },
                   [] { return VariedRows(130000, 150000); }},
                  false, 0},
        // The first page's values take no room, yet its cells count: the next page is still read.
        LargeCase{"PagesAfterEmptyTexts",
                  {[] { return EmptyRows(0, 60000); }, [] { return VariedRows(60000, 61000); }}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A large reply broken far into its rows is an error that leaves no rows, and its diagnostic shows
// the reply's first bytes as they came.
TEST_F(LargeReplies, BrokenFarIntoTheRowsLeavesNothing) {
  Generated g = VariedRows(0, 120000);
  std::string body = Head + g.json.substr(0, g.json.size() - 200) + ",,]}";
  FakeReply reply = FakeReply::Text(body);
  reply.contentlength = false;
  server.Enqueue(std::move(reply));
  EXPECT_EQ(Run("SELECT a, b, c FROM t"), SQL_ERROR);
  EXPECT_EQ(S().diag.sqlstate, "08S01");
  EXPECT_NE(S().diag.detail.find("it begins: " + body.substr(0, 200)), std::string::npos)
      << S().diag.detail.substr(0, 400);
  EXPECT_EQ(S().rowcount, 0);
  EXPECT_EQ(odbc::Fetch(stmt), SQL_ERROR);
}

}  // namespace

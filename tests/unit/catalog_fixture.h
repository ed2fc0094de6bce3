// A connection to the loopback fake server with a canned catalog, and readers of catalog results.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "server/result_set.h"

using OptText = std::optional<std::string>;

// Drives the catalog functions of the driver end to end against a scripted server and turns their
// results into plain strings that a test can compare. A test calls Connect first, since it creates
// the statement that the wrappers and readers work on. It then queues a reply, calls one wrapper,
// and reads the outcome through ColumnNames, ColumnTypes, Rows or Column, or reads the SQL that
// was sent through LastQuery. The readers look at the statement's current result, so they describe
// the latest call.
class CatalogConnection : public ::testing::Test {
 public:
  // Connects with the connect reply; extra is appended to the connection string. The script is
  // one without the table commands, so that the catalog functions answer from the connect reply.
  void Connect(const std::string& reply, const std::string& extra = "") {
    server.SetResponder([](const RecordedRequest& r) {
      const std::string cmd = FormValue(r.body, "cmd");
      if (cmd == "table" || cmd == "tablelist") return FakeReply::Text("Unknown command");
      return FakeReply::Text("no scripted reply", 500);
    });
    server.Enqueue(FakeReply::Text(reply));
    // The extra text follows "shop" directly, so it must start with ";" or it becomes part of the
    // database name. A failed ASSERT leaves only Connect, not the calling test, and stmt then
    // keeps its earlier value.
    ASSERT_EQ(h.ConnectTo(server.Url(), "UID=u;PWD=p;DATABASE=shop" + extra), SQL_SUCCESS) << h.Dbc().diag.detail;
    stmt = h.NewStatement();
  }
  tDRVSTMT& S() { return DriverHandles::Stmt(stmt); }

  static SQLCHAR* Chars(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }
  // An argument as pointer: nullptr for an absent one. The texts live in the fixture.
  SQLCHAR* Arg(const OptText& text) {
    // An absent text and an empty one stay distinct: None gives a null pointer, while "" gives a
    // pointer to a lone terminator.
    if (!text) return nullptr;
    // The copy outlives the call's temporaries. A deque's push_back leaves existing elements where
    // they are, so pointers from earlier arguments of the same call stay valid, in whatever order
    // the compiler evaluates them.
    args_.push_back(*text);
    return reinterpret_cast<SQLCHAR*>(args_.back().data());
  }

  SQLRETURN Tables(const OptText& c, const OptText& s, const OptText& t, const OptText& types) {
    return odbc::Tables(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(t), SQL_NTS, Arg(types), SQL_NTS);
  }
  SQLRETURN Columns(const OptText& c, const OptText& s, const OptText& t, const OptText& col) {
    return odbc::Columns(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(t), SQL_NTS, Arg(col), SQL_NTS);
  }
  SQLRETURN PrimaryKeys(const OptText& c, const OptText& s, const OptText& t) {
    return odbc::PrimaryKeys(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(t), SQL_NTS);
  }
  SQLRETURN Statistics(const OptText& c, const OptText& s, const OptText& t, SQLUSMALLINT unique) {
    return odbc::Statistics(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(t), SQL_NTS, unique, SQL_QUICK);
  }
  SQLRETURN SpecialColumns(SQLUSMALLINT type, const OptText& c, const OptText& s, const OptText& t) {
    return odbc::SpecialColumns(stmt, type, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(t), SQL_NTS, SQL_SCOPE_SESSION,
                                SQL_NULLABLE);
  }
  SQLRETURN ForeignKeys(const OptText& pc, const OptText& ps, const OptText& pt, const OptText& fc,
                        const OptText& fs, const OptText& ft) {
    return odbc::ForeignKeys(stmt, Arg(pc), SQL_NTS, Arg(ps), SQL_NTS, Arg(pt), SQL_NTS, Arg(fc), SQL_NTS, Arg(fs),
                             SQL_NTS, Arg(ft), SQL_NTS);
  }
  SQLRETURN Procedures(const OptText& c, const OptText& s, const OptText& p) {
    return odbc::Procedures(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(p), SQL_NTS);
  }
  SQLRETURN ProcedureColumns(const OptText& c, const OptText& s, const OptText& p, const OptText& col) {
    return odbc::ProcedureColumns(stmt, Arg(c), SQL_NTS, Arg(s), SQL_NTS, Arg(p), SQL_NTS, Arg(col), SQL_NTS);
  }

  // The result's column names and type names.
  std::vector<std::string> ColumnNames() {
    std::vector<std::string> out;
    if (S().resultset)
      for (const tfield& f : S().resultset->fields) out.push_back(f.name);
    return out;
  }
  std::vector<std::string> ColumnTypes() {
    std::vector<std::string> out;
    if (S().resultset)
      for (const tfield& f : S().resultset->fields) out.push_back(f.type);
    return out;
  }
  // Every row, NULL as "<NULL>".
  std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> out;
    const TResultSet* r = S().resultset;
    if (!r) return out;
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < r->ColumnCount(); ++c) row.push_back(std::string(r->Value(i, c).value_or("<NULL>")));
      out.push_back(row);
    }
    return out;
  }
  // One column (0-based) of every row.
  std::vector<std::string> Column(std::size_t c) {
    std::vector<std::string> out;
    // An index past the end of a row yields "<missing>", which keeps a short result apart from a
    // NULL value.
    for (const auto& row : Rows()) out.push_back(c < row.size() ? row[c] : "<missing>");
    return out;
  }
  // The text the statement's request sent as qry (the last request).
  std::string LastQuery() {
    auto all = server.Requests();
    if (all.empty()) return {};
    const RecordedRequest& r = all.back();
    const std::string& form = r.method == "GET" ? r.query : r.body;
    std::size_t at = form.find("qry=");
    if (at == std::string::npos) return {};
    // The value is cut out before it is decoded, so an encoded %26 inside the SQL does not end it.
    // In "cmd=qry&qry=SELECT+1&x=2" the key is at 8 and the next & at 20, which leaves 20 - 8 - 4
    // = 8 characters.
    std::string encoded = form.substr(at + 4, form.find('&', at) == std::string::npos ? std::string::npos
                                                                                     : form.find('&', at) - at - 4);
    return Decode(encoded);
  }
  static std::string Decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') out += ' ';
      else if (s[i] == '%' && i + 2 < s.size()) {
        // Two hex digits make one byte, so "%27" becomes a quote. A % with fewer than two
        // characters after it is kept as it stands, and stoi throws if no hex digit follows.
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else out += s[i];
    }
    return out;
  }

  FakeServer server;
  // Declared after server and therefore destroyed before it, so the server object still exists
  // while the handles are torn down.
  DriverHandles h;
  SQLHSTMT stmt = nullptr;

 private:
  std::deque<std::string> args_;  // keeps every text in place
};

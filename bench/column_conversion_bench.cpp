// Fetching a decoded 200,000-row result into bound columns of five C types: the conversion step
// of every fetch, without transport or decoding.
#include <chrono>
#include <cstdio>
#include <string>

#include "api/entry_points.h"
#include "core/handles.h"
#include "reply_generator.h"
#include "server/query_exchange.h"
#include "server/result_set.h"

// Binds five C variables once, then in each run decodes a fresh copy of the same generated reply
// into the statement and steps through it with Fetch. Only the fetch loop lies between the two
// clock readings, and the fastest run is the one reported. An optional first argument replaces the
// row count.
int main(int argc, char** argv) {
  ReplyShape shape;
  if (argc > 1) shape.rows = std::strtoul(argv[1], nullptr, 10);
  const GeneratedReply generated = GenerateResultSetReply(shape);

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env);
  odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc);
  odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  tDRVSTMT& s = *static_cast<tDRVSTMT*>(stmt);

  SQLINTEGER id = 0;
  char customer[128];
  double amount = 0;
  SQL_TIMESTAMP_STRUCT created{};
  char note[512];
  // Columns 2 to 5 can hold nulls, and ODBC reports a null only through the length/indicator
  // variable, so each column needs one bound.
  SQLLEN lengths[5] = {};
  odbc::BindCol(stmt, 1, SQL_C_SLONG, &id, 0, &lengths[0]);
  odbc::BindCol(stmt, 2, SQL_C_CHAR, customer, sizeof customer, &lengths[1]);
  odbc::BindCol(stmt, 3, SQL_C_DOUBLE, &amount, 0, &lengths[2]);
  odbc::BindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, &created, 0, &lengths[3]);
  odbc::BindCol(stmt, 5, SQL_C_CHAR, note, sizeof note, &lengths[4]);

  const int runs = 5;
  double best = 1e30;
  std::size_t rows = 0, cells = 0;
  for (int i = 0; i < runs; ++i) {
    // The bindings are not repeated here, so the measurement relies on them outlasting both the
    // clearing and the new decode.
    ClearResultSet(s);
    DecodeQueryReply(s, std::string(generated.text));
    rows = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (SQL_SUCCEEDED(odbc::Fetch(stmt))) ++rows;
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  // For 200,000 rows this is 1,000,000 cells, so 50 ms of fetching prints as 50.0 ns a cell. With
  // no rows the division below uses 1 instead.
  cells = rows * 5;
  std::printf("%zu rows x 5 bound columns (SLONG, CHAR, DOUBLE, TIMESTAMP, CHAR)\n", rows);
  std::printf("fetch into the bound columns: %.1f ms, %.1f ns a cell (best of %d)\n", best * 1e3,
              best * 1e9 / static_cast<double>(cells ? cells : 1), runs);
  odbc::FreeHandle(SQL_HANDLE_STMT, stmt);
  odbc::FreeHandle(SQL_HANDLE_DBC, dbc);
  odbc::FreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}

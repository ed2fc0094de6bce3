// Decoding a 200,000-row result-set reply into a statement's result: throughput and peak memory.
#include <chrono>
#include <cstdio>
#include <string>

#include "allocation_counter.h"
#include "api/entry_points.h"
#include "core/handles.h"
#include "reply_generator.h"
#include "server/query_exchange.h"
#include "server/result_set.h"

// Decodes the same generated reply ten times into one statement and reports the fastest time with
// the extra memory needed. An optional first argument sets the row count.
int main(int argc, char** argv) {
  ReplyShape shape;
  if (argc > 1) shape.rows = std::strtoul(argv[1], nullptr, 10);
  const GeneratedReply generated = GenerateResultSetReply(shape);
  const double mb = static_cast<double>(generated.text.size()) / 1e6;

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  odbc::AllocHandle(SQL_HANDLE_ENV, nullptr, &env);
  odbc::AllocHandle(SQL_HANDLE_DBC, env, &dbc);
  odbc::AllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  tDRVSTMT& s = *static_cast<tDRVSTMT*>(stmt);

  const int runs = 10;
  double best = 1e30;
  double peakRatio = 0;
  std::size_t rows = 0;
  for (int i = 0; i < runs; ++i) {
    // Drops the previous run's result before the memory baseline is read, so that result is not
    // part of the baseline.
    ClearResultSet(s);
    std::string reply = generated.text;  // as the HTTP client hands it over
    long long before = allocation_counter::live.load();
    // Brings the peak down to what is held now; otherwise an earlier, higher peak would hide this
    // run's.
    allocation_counter::ResetPeak();
    auto t0 = std::chrono::steady_clock::now();
    DecodeQueryReply(s, std::move(reply));
    auto t1 = std::chrono::steady_clock::now();
    // The reply was already held before the decode; the peak counts it and everything added.
    long long peak = allocation_counter::peak.load() - before + static_cast<long long>(generated.text.size());
    // If 25 MB of reply grows the heap by 10 MB at its highest, the ratio is 35 / 25 = 1.40. Each
    // run overwrites it, so the last one is printed.
    peakRatio = static_cast<double>(peak) / static_cast<double>(generated.text.size());
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    rows = s.resultset->RowCount();
  }
  // The statement still holds the last run's result here, so the column count can be read from it.
  std::printf("reply: %.1f MB, %zu rows x %zu columns, %zu nulls\n", mb, rows, s.resultset->ColumnCount(),
              generated.nulls);
  std::printf("decode into the result: %.1f ms, %.0f MB/s (best of %d)\n", best * 1e3, mb / best, runs);
  std::printf("peak memory during decode: %.2f x the reply\n", peakRatio);
  odbc::FreeHandle(SQL_HANDLE_STMT, stmt);
  odbc::FreeHandle(SQL_HANDLE_DBC, dbc);
  odbc::FreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}

// Scan speed of a 200,000-row RESULTSET reply: MB/s and ns per value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reply_generator.h"
#include "server/json_scanner.h"

// Scans the same generated reply from start to end in each round, counting what the scanner
// returns, and reports the fastest and the median round. The optional arguments are the row count
// and the number of rounds, which must be at least 1 because the figures are taken from the list
// of times.
int main(int argc, char** argv) {
  ReplyShape shape;
  if (argc > 1) shape.rows = std::strtoul(argv[1], nullptr, 10);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const GeneratedReply reply = GenerateResultSetReply(shape);
  std::printf("reply: %zu bytes, %zu rows x %zu columns, %zu nulls, %zu escaped values\n", reply.text.size(),
              reply.rows, reply.columns, reply.nulls, reply.escapedvalues);

  std::string work;
  std::vector<double> seconds;
  std::size_t values = 0, nulls = 0, bytes = 0, objects = 0;
  TJsonScanner scanner;
  for (int round = 0; round < rounds; ++round) {
    work = reply.text;  // scanning unescapes in place, so every round starts from a fresh copy
    // Reset in each round, so the totals printed at the end describe one scan, not the sum of
    // them.
    values = nulls = bytes = objects = 0;
    const auto start = std::chrono::steady_clock::now();
    ResetJsonScanner(scanner);
    scanner.JsonLength = work.size();
    while (NextJsonValue(scanner, work)) {
      ++values;
      nulls += JsonIsNull(scanner);
      bytes += JsonValue(scanner).size();
      objects += scanner.JsonNewContainer;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // After sorting, the front is the fastest round. With 15 rounds the median is index 7, the
  // eighth time; with an even number it is the upper of the middle two.
  std::sort(seconds.begin(), seconds.end());
  const double best = seconds.front();
  const double median = seconds[seconds.size() / 2];
  const double mb = static_cast<double>(reply.text.size()) / 1e6;
  std::printf("values: %zu (%zu null, %zu value bytes, %zu new objects)\n", values, nulls, bytes, objects);
  std::printf("scan best:   %8.1f MB/s  %6.2f ns/value  (%.2f ms)\n", mb / best, best * 1e9 / values,
              best * 1e3);
  std::printf("scan median: %8.1f MB/s  %6.2f ns/value  (%.2f ms)\n", mb / median, median * 1e9 / values,
              median * 1e3);
  // A scan that yields no values makes the program fail.
  return values == 0 ? 1 : 0;
}

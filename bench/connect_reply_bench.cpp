// Decoding a connect reply of 1,000 tables x 20 columns x 2 indexes into the metadata cache, whole
// or while it arrives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "allocation_counter.h"
#include "server/metadata_cache.h"

namespace {

// Appends the JSON text piece by piece: a fixed head, 300 variables, then one database whose
// tables each carry their columns and indexes. Index i covers the column with the same number, so
// the index count must not exceed the column count if each index is to name a column of its table.
std::string GenerateConnectReply(int tables, int columns, int indexes) {
  std::string r = R"J({"VERSION":"1.0","FILENAME":"index.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)J";
  r += R"J("VARIABLES":[)J";
  for (int v = 0; v < 300; ++v) {
    if (v) r += ',';
    r += R"J({"VARIABLE_NAME":"variable_)J" + std::to_string(v) + R"J(","VALUE":"value number )J" + std::to_string(v) + "\"}";
  }
  r += R"J(],"DATABASES":[{"DATABASE":"shop","TABLES":[)J";
  for (int t = 0; t < tables; ++t) {
    if (t) r += ',';
    std::string name = "table_" + std::to_string(t);
    r += R"J({"Name":")J" + name +
         R"J(","Engine":"InnoDB","Version":"10","Row_format":"Dynamic","Rows":"1234","Avg_row_length":"81",)J"
         R"J("Data_length":"16384","Max_data_length":"0","Index_length":"16384","Data_free":"0","Auto_increment":"1235",)J"
         R"J("Create_time":"2024-01-02 03:04:05","Update_time":null,"Check_time":null,"Collation":"utf8mb4_general_ci",)J"
         R"J("Checksum":null,"Create_options":"","Comment":"","COLUMNS":[)J";
    for (int c = 0; c < columns; ++c) {
      if (c) r += ',';
      r += R"J({"Field":"column_)J" + std::to_string(c) +
           R"J(","Type":"varchar(64)","Collation":"utf8mb4_general_ci","Null":"YES","Key":"","Default":null,)J"
           R"J("Extra":"","Privileges":"select,insert,update,references","Comment":""})J";
    }
    r += R"J(],"INDEX":[)J";
    // Index 0 is written with Non_unique 0 and later ones with 1: for two indexes, key_0 is unique
    // on column_0 and key_1 is not unique on column_1.
    for (int i = 0; i < indexes; ++i) {
      if (i) r += ',';
      r += R"J({"Table":")J" + name + R"J(","Non_unique":")J" + std::to_string(i ? 1 : 0) + R"J(","Key_name":"key_)J" +
           std::to_string(i) + R"J(","Seq_in_index":"1","Column_name":"column_)J" + std::to_string(i) +
           R"J(","Collation":"A","Cardinality":"1234","Sub_part":null,"Packed":null,"Null":"","Index_type":"BTREE","Comment":""})J";
    }
    r += "]}";
  }
  // Closes, in this order, the TABLES array, the database object, the DATABASES array and the
  // reply object.
  r += "]}]}";
  return r;
}

// Decodes copies of the reply with the plan; the best time, and what the cache holds.
struct Run {
  // Starts far above a real time, so the first run replaces it.
  double best = 1e30;
  // Overwritten by each run, so it holds the last run's figure, not that of the fastest one.
  long long cacheBytes = 0;
  std::size_t parts = 0;
};

// Each run decodes its own copy of the reply into a new cache, using a copy of the plan so that
// the counter pointer can be set without touching the caller's plan.
Run Measure(const std::string& reply, const TCatalogDecodePlan& plan, int runs) {
  Run run;
  for (int i = 0; i < runs; ++i) {
    std::string copy = reply;
    // Read after the reply has been copied, so the text's own allocation is not part of the
    // difference taken below.
    long long before = allocation_counter::live.load();
    TCatalogDecodePlan used = plan;
    used.partstaken = &run.parts;
    auto t0 = std::chrono::steady_clock::now();
    // Created after the clock starts, so building the empty cache counts towards the time, while
    // deleting it at the end of the run does not.
    auto* cache = new tserver;
    TConnectReplyInfo info;
    DecodeConnectReply(copy, false, *cache, info, used);
    auto t1 = std::chrono::steady_clock::now();
    run.cacheBytes = allocation_counter::live.load() - before;
    run.best = std::min(run.best, std::chrono::duration<double>(t1 - t0).count());
    // Looks for the last of 1,000 tables, so the reply must have at least that many. The generated
    // name is table_999, so the check also needs a lookup that ignores case. Any result but one
    // match ends the program with code 1.
    if (FindTablesByName(cache, "TABLE_999").size() != 1) std::exit(1);
    delete cache;
  }
  return run;
}

// The reply arriving in 64 KB pieces at about 1 GB/s, decoded while it arrives: the best time
// from its last byte to the decoded cache.
double MeasureArriving(const std::string& reply, int runs) {
  constexpr std::size_t Piece = 64 << 10;
  // One piece is 65,536 bytes and is given 65,536 ns, which makes about 65.5 microseconds between
  // pieces.
  const auto perPiece = std::chrono::nanoseconds(Piece);  // a byte a nanosecond
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    std::string copy;
    // With the full size reserved, appending does not move the text, so the pointer given to
    // Arrived stays the same from piece to piece.
    copy.reserve(reply.size());
    TArrivingConnectReply arriving(false, beMySQL, DefaultCatalogDecodePlan());
    auto due = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < reply.size(); at += Piece) {
      // The deadline advances from the previous deadline, not from the current time, so time spent
      // in Arrived uses up the wait for the next piece. The loop spins because a sleep could
      // overshoot so short an interval.
      due += perPiece;
      while (std::chrono::steady_clock::now() < due) {
      }
      // For the last piece append stops at the end of the reply. Arrived then gets the whole text
      // so far, not just the new piece.
      copy.append(reply, at, Piece);
      arriving.Arrived(copy.data(), copy.size());
    }
    // The clock starts once everything has arrived, so work done during arrival is left out of the
    // result.
    auto t0 = std::chrono::steady_clock::now();
    auto* cache = new tserver;
    TConnectReplyInfo info;
    DecodeConnectReply(copy, false, *cache, info, arriving);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    if (FindTablesByName(cache, "TABLE_999").size() != 1) std::exit(1);
    delete cache;
  }
  return best;
}

}  // namespace

// Measures the same reply three ways: decoded with a plan of one part, with the default plan, and
// while it arrives. The memory figure comes from the one-part measurement.
int main() {
  const std::string reply = GenerateConnectReply(1000, 20, 2);
  const int runs = 10;
  TCatalogDecodePlan one;
  one.parts = 1;
  const Run alone = Measure(reply, one, runs);
  const Run parts = Measure(reply, DefaultCatalogDecodePlan(), runs);
  std::printf("connect reply: %.1f MB (1000 tables x 20 columns x 2 indexes, 300 variables)\n", reply.size() / 1e6);
  std::printf("decode into the metadata cache, one thread: %.1f ms (best of %d)\n", alone.best * 1e3, runs);
  std::printf("decode into the metadata cache, in parts: %.1f ms (best of %d; %zu parts taken from threads)\n",
              parts.best * 1e3, runs, parts.parts);
  std::printf("decode left after the last byte of a reply arriving at 1 GB/s: %.1f ms (best of %d)\n",
              MeasureArriving(reply, runs) * 1e3, runs);
  std::printf("metadata cache memory: %.1f MB\n", alone.cacheBytes / 1e6);
  return 0;
}

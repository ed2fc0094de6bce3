// Cache of SELECT replies per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

struct tDRVDBC;
struct tDRVSTMT;
struct TSqlDialect;

// One stored reply. The chain of a connection (tDRVDBC::selectcache) holds its oldest entry first.
struct TCacheEntry {
  std::chrono::steady_clock::time_point expiry;  // valid until then
  std::string key;                               // the whole request body
  std::string reply;                             // as received
  std::size_t size = 0;                          // bytes held: key and reply
  TCacheEntry* next = nullptr;
};

// Texts that make a SELECT's answer depend on when it runs; such a SELECT is never stored.
extern const char* const UncacheableFunctions[15];

// Whether running the SELECT changes nothing: it writes no INTO target and calls only built-ins
// that write nothing.
bool WritesNothing(std::string_view select, const TSqlDialect& dialect);
// Whether the SELECT's describe-only form changes nothing: it writes no INTO target (a file or a
// variable), and calls only built-ins that write nothing (no stored function, sequence or lock)
// but in the select list of a single SELECT, which the server evaluates for no row.
bool ReadsOnly(std::string_view select, const TSqlDialect& dialect);

// Clock of the expiry times; tests replace it.
using SelectCacheClockFn = std::chrono::steady_clock::time_point (*)();
extern SelectCacheClockFn SelectCacheClock;

// Before a statement request: for a SELECT, true with the stored reply of the same request; a
// statement that may change data empties the cache instead.
bool LookupSelectCache(tDRVSTMT& stmt, const std::string& body, std::string& reply);
// After a statement request: offered every reply that arrived; keeps the JSON replies of cacheable
// SELECTs within the SELCACHESIZE budget. Throws std::overflow_error("Integer overflow") when the
// budget does not fit a signed 32-bit byte count.
void StoreSelectCache(tDRVSTMT& stmt, const std::string& body, const std::string& reply);
// Frees every entry of the connection's cache.
void ClearSelectCache(tDRVDBC& dbc);

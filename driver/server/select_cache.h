// Cache of SELECT replies per connection.
#pragma once

#include <string>

struct tDRVDBC;
struct tDRVSTMT;

// Before a statement request: may yield a stored reply (true) or drop the cache for a writing statement.
bool LookupSelectCache(tDRVSTMT& stmt, const std::string& body, std::string& reply);
// After a statement request: offered every reply that arrived.
void StoreSelectCache(tDRVSTMT& stmt, const std::string& body, const std::string& reply);
// Frees every entry of the connection's cache.
void ClearSelectCache(tDRVDBC& dbc);

#include "server/select_cache.h"

#include "api/handles.h"

bool LookupSelectCache(tDRVSTMT&, const std::string&, std::string&) { return false; }

void StoreSelectCache(tDRVSTMT&, const std::string&, const std::string&) {}

void ClearSelectCache(tDRVDBC& dbc) { dbc.selectcache = nullptr; }

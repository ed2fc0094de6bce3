#include "server/metadata_cache.h"

#include "api/handles.h"

void FreeMetadataCache(tDRVDBC& dbc) { FreeAndClear(dbc.serverinfo); }

bool GetServerVariable(const tDRVDBC&, std::string_view, std::string& value) {
  value.clear();
  return false;
}

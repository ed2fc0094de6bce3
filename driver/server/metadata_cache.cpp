#include "server/metadata_cache.h"

#include "api/handles.h"

void FreeMetadataCache(tDRVDBC& dbc) { FreeAndClear(dbc.serverinfo); }

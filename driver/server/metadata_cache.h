// Metadata cache of a connection, filled by the connect reply.
#pragma once

struct tDRVDBC;

struct tserver {};

// Frees the connection's metadata cache.
void FreeMetadataCache(tDRVDBC& dbc);

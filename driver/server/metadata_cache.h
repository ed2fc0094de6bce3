// Metadata cache of a connection, filled by the connect reply.
#pragma once

#include <string>
#include <string_view>

struct tDRVDBC;

struct tserver {};

// Frees the connection's metadata cache.
void FreeMetadataCache(tDRVDBC& dbc);

// The value of a server variable of the connect reply (exact name); false and "" when missing.
bool GetServerVariable(const tDRVDBC& dbc, std::string_view name, std::string& value);

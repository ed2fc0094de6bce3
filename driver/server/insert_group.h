// Grouping of INSERT statements into one request.
#pragma once

struct tDRVDBC;

// Sends the connection's pending insert group, if any.
void FlushInsertGroup(tDRVDBC& dbc);

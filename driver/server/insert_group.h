// Grouping of INSERT statements into one request.
#pragma once

#include <string>

struct tDRVDBC;
struct tDRVSTMT;

// Takes the statement's INSERT into the connection's pending group; false when it does not fit.
bool GroupInsert(tDRVSTMT& stmt);
// Sends the connection's pending insert group. The reply, or "{" when nothing was pending.
std::string FlushInsertGroup(tDRVDBC& dbc);

// Grouping of INSERT statements into one request.
#pragma once

#include <string>

struct tDRVDBC;
struct tDRVSTMT;

// Takes the statement's INSERT into the connection's pending group; false when it does not fit.
// Only an INSERT of one row of VALUES joins or starts a group: anything else (INSERT ... SELECT,
// ... SET, several rows, a clause or comment after the row) must be sent on its own. A group holds
// the INSERTs of one text up to VALUES, for one database, and stays below INSGROUPSIZE KB as sent.
// Throws std::overflow_error("Integer overflow") when INSGROUPSIZE KB do not fit 32 bits.
bool GroupInsert(tDRVSTMT& stmt);
// Sends the connection's pending insert group, to the database it was made for, and empties it
// whatever the answer (an expired server session is logged in again and the group sent once more).
// The reply, or "{" when nothing was pending; a reply that is no JSON object comes back after
// GroupFailurePrefix.
std::string FlushInsertGroup(tDRVDBC& dbc);

constexpr const char* GroupFailurePrefix = "The pending INSERT statements failed: ";

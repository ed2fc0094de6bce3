// Grouping of INSERT statements into one request.
#pragma once

#include <sql.h>

#include <string>

struct tDRVDBC;
struct tDRVSTMT;
struct terror;

// Takes the statement's INSERT into the connection's pending group; false when it does not fit.
// Only an INSERT of one row of VALUES joins or starts a group: anything else (INSERT ... SELECT,
// ... SET, several rows, a clause or comment after the row) must be sent on its own. A group holds
// the INSERTs of one text up to VALUES, for one database, and stays below INSGROUPSIZE KB as sent.
// Throws std::overflow_error("Integer overflow") when INSGROUPSIZE KB do not fit 32 bits.
bool GroupInsert(tDRVSTMT& stmt);
// Sends the connection's pending insert group, to the database it was made for, with every field
// a single statement carries (an expired server session is logged in again and the group sent once
// more). Once the request may have reached the script the group is emptied, whatever the answer;
// a group that certainly did not reach it (no server, a proxy that refused, a login that failed)
// stays pending, to be sent again or dropped. The reply, or "{" when nothing was pending; a reply
// that is no JSON object comes back after GroupFailurePrefix.
std::string FlushInsertGroup(tDRVDBC& dbc);
// Whether INSERT statements wait in the connection's group.
bool InsertGroupPending(const tDRVDBC& dbc);
// Forgets the pending group without sending it.
void DropInsertGroup(tDRVDBC& dbc);
// Posts a failed flush (its text as detail) on an area: 08S01 when no answer of the script came
// back, else the server's state as a failed statement gets it (42000 when the text has none).
SQLRETURN PostGroupFailure(const tDRVDBC& dbc, const std::string& flushed, terror& diag, SQLINTEGER version);

constexpr const char* GroupFailurePrefix = "The pending INSERT statements failed: ";

// In-memory result set of a statement.
#pragma once

struct tDRVSTMT;

struct TResultSet {};

// Drops the statement's result (columns, rows, cursor) and leaves it without one.
void ClearResultSet(tDRVSTMT& stmt);

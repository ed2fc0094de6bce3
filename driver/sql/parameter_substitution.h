// Bound parameters and the statement text that is sent.
#pragma once

#include <sql.h>

struct tDRVSTMT;

// The value pointer of the first parameter still waiting for data at execution (its number goes to
// pendingparam), or nullptr when none waits.
SQLPOINTER FindPendingDataParam(tDRVSTMT& stmt);
// Builds senttext from sqltext and the bound parameters; false when a marker has no parameter.
bool SubstituteParameters(tDRVSTMT& stmt);
// Number of parameter markers of a text (quoted runs and comments skipped).
SQLSMALLINT CountParameterMarkers(const tDRVSTMT& stmt);

// The SQL dialect of a connection, from its back end and what its connect reply reported.
#pragma once

#include "core/handles.h"
#include "sqltext/sql_text.h"

// The dialect of a connection: its back end and the sql_mode the connect reply reported.
// A missing sql_mode counts as backslash escapes on (the reading that keeps literals safe).
TSqlDialect SqlDialectOf(const tDRVDBC& dbc);

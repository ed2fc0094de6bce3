// SQLPrimaryKeys, SQLStatistics and SQLSpecialColumns from the connection's metadata cache.
#pragma once

#include <sql.h>

#include "sql/table_catalog.h"

SQLRETURN BuildPrimaryKeysResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                 const TCatalogArg& table);
SQLRETURN BuildStatisticsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& table, SQLUSMALLINT unique, SQLUSMALLINT reserved);
// No rows when the arguments select no table.
SQLRETURN BuildSpecialColumnsResult(tDRVSTMT& stmt, SQLUSMALLINT identifierType, const TCatalogArg& catalog,
                                    const TCatalogArg& schema, const TCatalogArg& table, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable);

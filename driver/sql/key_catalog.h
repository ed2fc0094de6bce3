// SQLPrimaryKeys, SQLStatistics and SQLSpecialColumns from the connection's metadata cache.
#pragma once

#include <sql.h>

#include "server/metadata_cache.h"
#include "sql/table_catalog.h"

// A column the server updates on every change of its row: what SQL_ROWVER reports.
bool IsRowVersionColumn(const tcolumn& c);

SQLRETURN BuildPrimaryKeysResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                 const TCatalogArg& table);
SQLRETURN BuildStatisticsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& table, SQLUSMALLINT unique, SQLUSMALLINT reserved);
// An empty result when the arguments select no table.
SQLRETURN BuildSpecialColumnsResult(tDRVSTMT& stmt, SQLUSMALLINT identifierType, const TCatalogArg& catalog,
                                    const TCatalogArg& schema, const TCatalogArg& table, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable);

// SQLForeignKeys, SQLProcedures and SQLProcedureColumns: catalog SQL sent to the server.
#pragma once

#include <sql.h>

#include <string_view>

#include "sql/table_catalog.h"

// True when the dotted version number is at least major.minor, compared part by part as numbers.
bool ServerVersionAtLeast(std::string_view version, unsigned major, unsigned minor);

// The catalog query of each function for the connection's back end (empty where the back end has
// none). Every name from an argument is a string literal of the back end.
std::string ForeignKeysQuery(const tDRVDBC& dbc, const TCatalogArg& pkCatalog, const TCatalogArg& pkSchema,
                             const TCatalogArg& pkTable, const TCatalogArg& fkCatalog, const TCatalogArg& fkSchema,
                             const TCatalogArg& fkTable);
std::string ProceduresQuery(const tDRVDBC& dbc, const TCatalogArg& catalog, const TCatalogArg& schema,
                            const TCatalogArg& procedure);
// Empty also on MySQL servers before 5.5, which have no INFORMATION_SCHEMA.PARAMETERS.
std::string ProcedureColumnsQuery(const tDRVDBC& dbc, const TCatalogArg& catalog, const TCatalogArg& schema,
                                  const TCatalogArg& procedure, const TCatalogArg& column);

// Each sends its query through the query exchange and gives the reply's result the ODBC shape. A
// failed exchange is reported: the diagnostic the exchange posted, or 42000 with the reply as
// detail.
SQLRETURN BuildForeignKeysResult(tDRVSTMT& stmt, const TCatalogArg& pkCatalog, const TCatalogArg& pkSchema,
                                 const TCatalogArg& pkTable, const TCatalogArg& fkCatalog,
                                 const TCatalogArg& fkSchema, const TCatalogArg& fkTable);
SQLRETURN BuildProceduresResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& procedure);
// Where the back end has no query, the 19 columns and no rows (on MySQL with the 01000 warning).
SQLRETURN BuildProcedureColumnsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                      const TCatalogArg& procedure, const TCatalogArg& column);

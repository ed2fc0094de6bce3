/*
 * Picks the identifier case from the back end; for MySQL the metadata cache must be filled
 * beforehand.
 */
#include "server/identifier_case.h"

#include <string>

#include "core/handles.h"
#include "server/metadata_cache.h"

void SetIdentifierCase(tDRVDBC& dbc) {
  dbc.connected = true;
  if (dbc.backend != beMySQL) {
    dbc.identifiercase = SQL_IC_UPPER;
    return;
  }
  std::string value;
  // A missing variable leaves value empty, which gives SQL_IC_LOWER.
  GetServerVariable(dbc, "lower_case_table_names", value);
  if (value == "0") dbc.identifiercase = SQL_IC_SENSITIVE;
  else if (value == "2") dbc.identifiercase = SQL_IC_MIXED;
  else dbc.identifiercase = SQL_IC_LOWER;
}

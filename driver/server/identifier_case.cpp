#include "server/identifier_case.h"

#include <string>

#include "core/handles.h"
#include "server/metadata_cache.h"

void SetIdentifierCase(tDRVDBC& dbc) {
  // A reload sets them again: unchanged values are not written, as other threads read them.
  if (!dbc.connected) dbc.connected = true;
  std::int32_t identifiercase = SQL_IC_UPPER;
  if (dbc.backend == beMySQL) {
    std::string value;
    GetServerVariable(dbc, "lower_case_table_names", value);
    if (value == "0") identifiercase = SQL_IC_SENSITIVE;
    else if (value == "2") identifiercase = SQL_IC_MIXED;
    else identifiercase = SQL_IC_LOWER;
  }
  if (dbc.identifiercase != identifiercase) dbc.identifiercase = identifiercase;
}

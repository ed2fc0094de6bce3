#include "server/result_set.h"

#include "api/handles.h"

void ClearResultSet(tDRVSTMT& stmt) {
  FreeAndClear(stmt.resultset);
  stmt.columncount = 0;
  stmt.rowcount = 0;
  stmt.currentrow = -1;
  stmt.currentrownumber = 0;
}

#include "server/insert_group.h"

#include "api/handles.h"

void FlushInsertGroup(tDRVDBC& dbc) {
  dbc.insertgroup.clear();
  dbc.insertgroupfirst.clear();
}

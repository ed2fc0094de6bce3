#include "server/insert_group.h"

#include "api/handles.h"

bool GroupInsert(tDRVSTMT&) { return false; }

std::string FlushInsertGroup(tDRVDBC& dbc) {
  dbc.insertgroup.clear();
  dbc.insertgroupfirst.clear();
  return "{";
}

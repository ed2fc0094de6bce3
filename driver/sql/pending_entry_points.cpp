// Exports whose work is not available yet: each answers SQL_ERROR with HYC00 on its handle.
// An entry leaves this file, and its id the list below, when its unit implements it.
#include "sql/pending_entry_points.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr std::initializer_list<SQLUSMALLINT> PendingFunctions = {
};

}  // namespace

bool IsPendingEntryPoint(SQLUSMALLINT functionId) {
  return std::find(PendingFunctions.begin(), PendingFunctions.end(), functionId) != PendingFunctions.end();
}

namespace odbc {


}  // namespace odbc

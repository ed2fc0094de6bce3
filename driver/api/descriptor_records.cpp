/*
 * Keeps a descriptor's records in a singly linked chain and translates between concise type codes
 * and the verbose type plus subcode that ODBC stores beside them. Lookup creates what it does not
 * find, so callers get a usable reference and need no null test. The type functions are pure and
 * answer 0 when no code fits.
 */
#include "api/descriptor_records.h"

#include <limits>

namespace {

// ODBC 3 interval types, 101 (year) to 113 (minute to second).
constexpr SQLSMALLINT IntervalYear = 101, IntervalMonth = 102, IntervalDay = 103, IntervalHour = 104,
                      IntervalMinuteToSecond = 113;

}  // namespace

TDescRec& FindOrAddDescRec(TDesc& desc, SQLINTEGER number) {
  // Binding in ascending order searches nothing: no record is numbered above reclistmax.
  if (desc.reclist == nullptr) desc.reclistmax = 0;
  if (number <= desc.reclistmax)
    for (TDescRec* rec = desc.reclist; rec != nullptr; rec = rec->next)
      if (rec->recnumber == number) return *rec;
  if (number > std::numeric_limits<SQLSMALLINT>::max()) ThrowRangeCheck();
  TDescRec* rec = nullptr;
  AllocZeroed(rec);
  // Binding 1, 2, 3 leaves the chain as 3, 2, 1, so a walk must not assume ascending numbers.
  rec->next = desc.reclist;
  rec->recnumber = number;
  rec->putdatasupplied = false;
  desc.reclist = rec;
  if (desc.reclistmax < number) desc.reclistmax = number;
  if (desc.desccount < number) desc.desccount = static_cast<SQLSMALLINT>(number);
  return *rec;
}

SQLSMALLINT GetVerboseType(SQLSMALLINT conciseType) {
  if (conciseType >= SQL_TYPE_DATE && conciseType <= SQL_TYPE_TIMESTAMP) return SQL_DATETIME;
  if (conciseType >= IntervalYear && conciseType <= IntervalMinuteToSecond) return 10;  // SQL_INTERVAL
  return conciseType;
}

// The codes overlap: 1 means date or year, so the verbose type is needed to tell them apart.
SQLSMALLINT GetDatetimeIntervalCode(SQLSMALLINT conciseType) {
  switch (conciseType) {
    case SQL_TYPE_DATE: case IntervalYear: return 1;
    case SQL_TYPE_TIME: case IntervalMonth: return 2;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: case IntervalDay: return 3;
    default: break;
  }
  // Hour 104 gives 4 and minute to second 113 gives 13.
  if (conciseType >= IntervalHour && conciseType <= IntervalMinuteToSecond)
    return static_cast<SQLSMALLINT>(conciseType - 100);
  return 0;
}

SQLSMALLINT GetDatetimeConciseType(SQLSMALLINT intervalCode) {
  switch (intervalCode) {
    case SQL_CODE_DATE: return SQL_TYPE_DATE;
    case SQL_CODE_TIME: return SQL_TYPE_TIME;
    case SQL_CODE_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return 0;
  }
}

SQLSMALLINT GetIntervalConciseType(SQLSMALLINT intervalCode) {
  // Code 13 gives 101 - 1 + 13 = 113.
  if (intervalCode >= 1 && intervalCode <= 13) return static_cast<SQLSMALLINT>(IntervalYear - 1 + intervalCode);
  return 0;
}

// Descriptor records: one per column or parameter number, and the type codes kept in them.
#pragma once

#include <sql.h>

#include "core/handles.h"

// The descriptor's record with this number, created zero-filled at the head of its chain when
// missing; a new record with a number above the count raises the count to it. A number that
// the count cannot hold raises "Range check error" and creates nothing.
TDescRec& FindOrAddDescRec(TDesc& desc, SQLINTEGER number);

// SQL_DESC_TYPE of a concise type: the date-time types give SQL_DATETIME, the intervals
// SQL_INTERVAL, every other type itself.
SQLSMALLINT GetVerboseType(SQLSMALLINT conciseType);
// SQL_DESC_DATETIME_INTERVAL_CODE of a concise type; 0 for the types that have none.
SQLSMALLINT GetDatetimeIntervalCode(SQLSMALLINT conciseType);
// Concise type of a date-time code (1 date, 2 time, 3 timestamp); 0 for any other code.
SQLSMALLINT GetDatetimeConciseType(SQLSMALLINT intervalCode);
// Concise type of an interval code (1 to 13); 0 for any other code.
SQLSMALLINT GetIntervalConciseType(SQLSMALLINT intervalCode);

// Exports that are not available yet.
#pragma once

#include <sql.h>

// True for a function whose export only answers HYC00 for now; SQLGetFunctions leaves it out.
bool IsPendingEntryPoint(SQLUSMALLINT functionId);

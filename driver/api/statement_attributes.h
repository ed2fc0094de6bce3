// Statement attributes as statements and, for ODBC 2 applications, connections set them.
#pragma once

#include <sql.h>

#include <string_view>

#include "core/handles.h"

// Sets a statement attribute; the state it leaves ("" when the value was taken as asked, "01S02"
// when the nearest value was taken instead, an error state when nothing changed).
std::string_view ApplyStatementAttribute(tDRVSTMT& stmt, SQLINTEGER attribute, SQLPOINTER value);

// The ODBC 2 statement options that SQLSetConnectOption sets for every statement of a connection.
bool IsStatementOption(SQLINTEGER option);
// Sets the option on every statement of the connection and on those allocated later.
std::string_view SetStatementDefault(tDRVDBC& dbc, SQLINTEGER option, SQLULEN value);
// Gives a new statement the options its connection set.
void ApplyStatementDefaults(tDRVSTMT& stmt);

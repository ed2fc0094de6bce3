// ODBC escape clauses of a SELECT and its describe-only form.
#pragma once

#include <string>
#include <string_view>

#include "core/handles.h"
#include "sqltext/sql_text.h"

// Trims text and replaces its escape clauses ({oj ...}, {fn ...}, {d ...}, {t ...}, {ts ...},
// {call ...}, also written "{ fn ..."), in every kind of statement: the opening brace with its
// keyword becomes "(" for an outer join, "CALL" for a procedure call and a blank otherwise, the
// matching closing brace ")" or a blank. Braces nest; braces inside quoted runs and comments do
// not count. The result is trimmed again, so applying it twice changes nothing.
void TranslateEscapeClauses(std::string& text, const TSqlDialect& dialect);

// The text is a procedure call with a return value ({?= call ...}), which the driver cannot serve.
bool IsReturnValueCall(std::string_view text);

// On MySQL, rewrites each CONVERT(value, SQL_type) of {fn CONVERT()} whose ODBC type has a
// MySQL CAST type into CAST(value AS type) (SQL_INTEGER: SIGNED, SQL_VARCHAR: CHAR, SQL_TIMESTAMP:
// DATETIME(6), ...). Other CONVERT calls (MySQL's own forms) and text in quotes stay as they are.
void TranslateConvertFunctions(std::string& text, const TSqlDialect& dialect);

// The describe-only form of a (translated) SELECT text: " WHERE 0=1" goes into every SELECT of it
// and the rest of each SELECT (its WHERE, and from the back end's end clauses on) is dropped.
std::string DescribeQueryText(std::string_view text, const TSqlDialect& dialect);

// The query that describes a SELECT without returning rows. On MySQL the statement proper (no
// trailing comments or ";", no locking clause, its own top-level LIMIT replaced) with " LIMIT 0";
// on the other back ends DescribeQueryText of the statement proper.
std::string DescribeOnlyText(std::string_view text, const TSqlDialect& dialect);

// CONVERT functions and escape clauses translated, as a statement is sent (SQLNativeSql).
void TranslateEscapes(std::string& text, const TSqlDialect& dialect);
// Rewrites the statement's sqltext in place.
void TranslateEscapes(tDRVSTMT& stmt, const TSqlDialect& dialect);
// Translates sqltext in place, then stores its describe-only form (DescribeOnlyText) in senttext. The caller keeps
// a copy of sqltext when it needs the untranslated text back.
void BuildDescribeQuery(tDRVSTMT& stmt, const TSqlDialect& dialect);

// Bound parameters and the statement text that is sent.
#pragma once

#include <sql.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sqltext/sql_text.h"

struct tDRVSTMT;
struct tDRVDBC;
struct TDescRec;

// An indicator value that asks for the data at execution (SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC).
bool IsDataAtExecIndicator(SQLLEN indicator);

// While one lives, the statement's executions belong to SQLParamData: the data collected for the
// execution in progress is kept. Outside of it every execution starts by forgetting the data of
// the previous one, so data at execution is asked for again each time.
class ParamDataScope {
 public:
  explicit ParamDataScope(const tDRVSTMT& stmt);
  ~ParamDataScope();
  ParamDataScope(const ParamDataScope&) = delete;
  ParamDataScope& operator=(const ParamDataScope&) = delete;

 private:
  const tDRVSTMT* previous_;
};

// The first APD record (chain order, newest first) of a marker of the text still waiting for its
// data at execution; its number goes to pendingparam. nullptr when none waits (pendingparam stays
// as it was).
TDescRec* FindPendingDataParam(tDRVSTMT& stmt);
// Forgets everything SQLPutData collected for the statement's parameters.
void ClearCollectedData(tDRVSTMT& stmt);

// Builds senttext from sqltext with every marker replaced by the literal of its parameter (its
// buffers read at the APD's bind offset); false
// (senttext untouched) when a marker has no bound parameter. A value that cannot be written
// raises OdbcError.
bool SubstituteParameters(tDRVSTMT& stmt);

// The text with the marker at each position replaced by value(index, position), with a blank
// between a value and text it would otherwise join (a word, a quote, "-" before a negative number).
std::string ReplaceMarkers(std::string_view text, const std::vector<std::size_t>& markers,
                           const std::function<std::string(std::size_t, std::size_t)>& value);

// 0-based positions of the parameter markers: every "?" outside quotes, backquoted names and comments.
std::vector<std::size_t> FindParameterMarkers(std::string_view text, const TSqlDialect& dialect);
// Number of parameter markers of the statement's text; "Range check error" beyond 16 bits.
SQLSMALLINT CountParameterMarkers(const tDRVSTMT& stmt);

// The C type a parameter value is read as: SQL_C_DEFAULT resolved through the SQL type, the
// BIGINT types as text for an msaccess host, the ODBC 2 date-time codes mapped to ODBC 3.
SQLSMALLINT ParameterCType(const TDescRec& rec, const tDRVDBC& dbc);
// Size of the value of a fixed-size C type; 0 for character and binary data and unknown types.
std::size_t FixedValueSize(SQLSMALLINT ctype);
// True for the C types whose data is 16-bit characters.
bool IsWideCType(SQLSMALLINT ctype);
// The SQL literal of one bound parameter on the statement's connection. Character data bound
// with a numeric SQL type, or for a marker that takes a whole number (integerPlace: after LIMIT or
// OFFSET), is written as the number it reads as; text that is no such number raises 22018.
std::string ParameterLiteral(const TDescRec& rec, const tDRVDBC& dbc, const TSqlDialect& dialect,
                             bool integerPlace = false);

// Appends one SQLPutData piece to a parameter's collected data. SQL_NULL_DATA makes the value
// NULL; a fixed-size C type takes its size from the type, in one piece.
void AppendPutData(TDescRec& rec, const tDRVDBC& dbc, const void* data, SQLLEN length);

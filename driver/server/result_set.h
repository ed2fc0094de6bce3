// In-memory result set of a statement: column descriptions and rows of values.
//
// Values live in one byte buffer per result (for a server reply, the reply itself, its values
// unescaped and packed together in place) and rows are fixed runs of cells in column order (each
// a run of the buffer, or for a decoded reply the end of its value), so a result of many rows
// costs no allocation per row or value.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/cell_array.h"

struct tDRVSTMT;

// One result column description.
struct tfield {
  std::string name, table, def, charset;
  std::int32_t length = 0;
  bool not_null = false, primary_key = false, multiple_key = false, unique_key = false;
  bool numeric = false, blob = false;
  std::string type;
  bool unsigned_ = false, zerofill = false;
  std::int32_t precision = 0, scale = 0;
  // The column and table a result column comes from and the table's database, as the server
  // reports them; empty for an expression, or when the script does not report them.
  std::string orgname, orgtable, database;
};

// What reading a column's values needs of its type, resolved once per result by the readers.
struct TColumnPlan {
  std::int16_t defaultctype = 0;  // SQL_C_DEFAULT's C type
  std::int16_t datatype = 0;      // SQL data type
  std::uint8_t bitwidth = 0;      // bits of a BIT column, 0 for others
};

struct TResultSet {
  std::string buffer;            // bytes of every value
  std::vector<tfield> fields;    // in column order
  TCellArray cells;              // row after row, fields.size() cells each
  // The row being filled by the row builders and how many of its values are set.
  std::size_t fillrow = 0;
  std::size_t fillcount = 0;
  // One per field once a value was read; empty before.
  mutable std::vector<TColumnPlan> plans;

  std::size_t ColumnCount() const { return fields.size(); }
  std::size_t RowCount() const { return fields.empty() ? 0 : cells.size() / fields.size(); }
  TCell Cell(std::size_t row, std::size_t column) const { return cells.Get(row * fields.size() + column); }
  // The value as text; nullopt for SQL NULL.
  std::optional<std::string_view> Value(std::size_t row, std::size_t column) const;
};

// Cursor positions besides a row index.
constexpr long long RowNone = -3;         // the result has no rows
constexpr long long RowBeforeFirst = -2;
constexpr long long RowAfterLast = -1;

// Drops the statement's result and clears prepared, described and executed.
void ClearResultSet(tDRVSTMT& stmt);
// Gives the statement an empty result (no columns, no rows) and returns it.
TResultSet& NewResultSet(tDRVSTMT& stmt);

// Builders of results: the query decoder and the catalog and type functions use these.
tfield& AddResultField(tDRVSTMT& stmt);
tfield& DefineResultColumn(tDRVSTMT& stmt, std::string_view name, std::string_view type, std::string_view charset);
std::size_t AppendResultRow(tDRVSTMT& stmt);
std::size_t PrependResultRow(tDRVSTMT& stmt);
// Values of a row go in column order; a row's values beyond its columns are dropped.
void AddRowText(tDRVSTMT& stmt, std::size_t row, std::string_view text);
void AddRowInteger(tDRVSTMT& stmt, std::size_t row, std::int32_t value);
void AddRowVariant(tDRVSTMT& stmt, std::size_t row, std::optional<std::string_view> value);
// A value that already lies in the result's buffer.
void AddRowCell(tDRVSTMT& stmt, std::size_t row, TCell cell);

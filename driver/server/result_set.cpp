/*
 * Builds a statement's result in memory and keeps the statement's counts and cursor position in
 * step with it. Columns are added first, then a row is opened at either end and its values are
 * filled from left to right. Text is appended to one shared buffer, while the cells hold only
 * offsets and lengths into it. The fill position lives in the result, so values need no column
 * number.
 */
#include "server/result_set.h"

#include <stdexcept>

#include "core/handles.h"

// The view points into the buffer, so a later AddRowText may invalidate it.
std::optional<std::string_view> TResultSet::Value(std::size_t row, std::size_t column) const {
  const TCell c = Cell(row, column);
  if (c.IsNull()) return std::nullopt;
  return std::string_view(buffer).substr(c.offset, c.length);
}

namespace {

void SyncCounts(tDRVSTMT& stmt) {
  TResultSet* r = stmt.resultset;
  stmt.columncount = r ? static_cast<SQLLEN>(r->ColumnCount()) : 0;
  stmt.rowcount = r ? static_cast<SQLLEN>(r->RowCount()) : 0;
}

TResultSet& Result(tDRVSTMT& stmt) {
  if (!stmt.resultset) stmt.resultset = new TResultSet;
  return *stmt.resultset;
}

// Moves the cursor off RowNone once there is a row to fetch.
void FirstRowArrived(tDRVSTMT& stmt) {
  stmt.currentrow = RowBeforeFirst;
  stmt.currentrownumber = static_cast<SQLULEN>(RowBeforeFirst);
}

}  // namespace

void ClearResultSet(tDRVSTMT& stmt) {
  FreeAndClear(stmt.resultset);
  stmt.columncount = 0;
  stmt.rowcount = 0;
  stmt.currentrow = RowNone;
  stmt.currentrownumber = 0;
  stmt.prepared = false;
  stmt.described = false;
  stmt.executed = false;
}

// Unlike ClearResultSet, leaves prepared, described and executed as they were.
TResultSet& NewResultSet(tDRVSTMT& stmt) {
  FreeAndClear(stmt.resultset);
  stmt.resultset = new TResultSet;
  stmt.currentrow = RowNone;
  SyncCounts(stmt);
  return *stmt.resultset;
}

tfield& AddResultField(tDRVSTMT& stmt) {
  TResultSet& r = Result(stmt);
  // The column count is the row stride: six cells in three columns are two rows, and a fourth
  // column would regroup them.
  if (!r.cells.empty()) throw std::logic_error("column added after rows");
  r.fields.emplace_back();
  SyncCounts(stmt);
  return r.fields.back();
}

tfield& DefineResultColumn(tDRVSTMT& stmt, std::string_view name, std::string_view type, std::string_view charset) {
  tfield& f = AddResultField(stmt);
  f.name = name;
  f.type = type;
  f.charset = charset;
  if (type == "blob") f.blob = true;
  if (type == "int" || type == "smallint") f.numeric = true;
  if (type == "timestamp") f.unsigned_ = f.numeric = f.zerofill = true;
  return f;
}

std::size_t AppendResultRow(tDRVSTMT& stmt) {
  TResultSet& r = Result(stmt);
  bool first = r.RowCount() == 0;
  r.cells.resize(r.cells.size() + r.fields.size());
  std::size_t row = r.RowCount() - 1;
  r.fillrow = row;
  r.fillcount = 0;
  if (first && !r.fields.empty()) FirstRowArrived(stmt);
  SyncCounts(stmt);
  return row;
}

std::size_t PrependResultRow(tDRVSTMT& stmt) {
  TResultSet& r = Result(stmt);
  bool first = r.RowCount() == 0;
  r.cells.prepend(r.fields.size());
  r.fillrow = 0;
  r.fillcount = 0;
  if (first && !r.fields.empty()) FirstRowArrived(stmt);
  SyncCounts(stmt);
  return 0;
}

void AddRowCell(tDRVSTMT& stmt, std::size_t row, TCell cell) {
  TResultSet& r = Result(stmt);
  if (row != r.fillrow) {
    r.fillrow = row;
    r.fillcount = 0;
  }
  if (r.fillcount >= r.fields.size() || row >= r.RowCount()) return;
  // With 3 columns, row 2 and one value already set, this is cell 2 * 3 + 1 = 7.
  r.cells[row * r.fields.size() + r.fillcount] = cell;
  ++r.fillcount;
}

void AddRowText(tDRVSTMT& stmt, std::size_t row, std::string_view text) {
  TResultSet& r = Result(stmt);
  // Keeps every offset and length below NullLength.
  if (r.buffer.size() + text.size() >= TCell::NullLength) throw std::length_error("Result too large");
  TCell cell{static_cast<std::uint32_t>(r.buffer.size()), static_cast<std::uint32_t>(text.size())};
  r.buffer.append(text);
  AddRowCell(stmt, row, cell);
}

void AddRowInteger(tDRVSTMT& stmt, std::size_t row, std::int32_t value) {
  AddRowText(stmt, row, std::to_string(value));
}

void AddRowVariant(tDRVSTMT& stmt, std::size_t row, std::optional<std::string_view> value) {
  // A null still takes a cell, otherwise later values would land one column too far left.
  if (value) AddRowText(stmt, row, *value);
  else AddRowCell(stmt, row, TCell{});
}

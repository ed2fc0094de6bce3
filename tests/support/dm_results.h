// Statements run through the Driver Manager and their results read as text.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dm_diagnostics.h"

// Executes the SQL text on the statement as it stands.
inline SQLRETURN ExecDirect(SQLHSTMT stmt, std::string sql) {
  return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
}

// Closes the statement's cursor, if any, and executes the SQL text.
inline SQLRETURN CloseAndExecDirect(SQLHSTMT stmt, const std::string& sql) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  return ExecDirect(stmt, sql);
}

// CloseAndExecDirect that succeeds; a failure names the SQL text and the statement's diagnostic.
inline ::testing::AssertionResult Executes(SQLHSTMT stmt, const std::string& sql) {
  if (SQL_SUCCEEDED(CloseAndExecDirect(stmt, sql))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << sql << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).message;
}

// Closes the statement's cursor and drops its bound columns and parameters.
inline void ResetStatement(SQLHSTMT stmt) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

// A column of the current row as SQL_C_CHAR, read in parts however long it is (NUL bytes kept);
// nullopt for NULL, "" where it cannot be read. rc, where given, takes the first call's answer.
inline std::optional<std::string> ColumnText(SQLHSTMT stmt, SQLUSMALLINT column, SQLRETURN* rc = nullptr) {
  std::string text;
  char part[512];
  for (bool first = true, more = true; more; first = false) {
    SQLLEN length = 0;
    const SQLRETURN got = SQLGetData(stmt, column, SQL_C_CHAR, part, sizeof part, &length);
    if (first && rc) *rc = got;
    if (!SQL_SUCCEEDED(got)) break;  // an error, or SQL_NO_DATA after the last part
    if (length == SQL_NULL_DATA) return std::nullopt;
    const SQLLEN room = sizeof part - 1;
    more = length == SQL_NO_TOTAL || length > room;
    text.append(part, static_cast<std::size_t>(more ? room : length));
  }
  return text;
}

// The first column of every row left in the statement's result, NULL written as `null`.
inline std::vector<std::string> ReadColumn(SQLHSTMT stmt, const std::string& null = "NULL") {
  std::vector<std::string> out;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) out.push_back(ColumnText(stmt, 1).value_or(null));
  return out;
}

// Every column of every row left in the statement's result, NULL written as `null`.
inline std::vector<std::vector<std::string>> ReadRows(SQLHSTMT stmt, const std::string& null = "NULL") {
  std::vector<std::vector<std::string>> rows;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    std::vector<std::string>& row = rows.emplace_back();
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i)
      row.push_back(ColumnText(stmt, i).value_or(null));
  }
  return rows;
}

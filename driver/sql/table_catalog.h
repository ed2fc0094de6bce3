// SQLTables and SQLColumns from the connection's metadata cache, and the row collector the
// catalog builders share.
#pragma once

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct tDRVDBC;
struct tDRVSTMT;
struct tOtable;

using TCatalogArg = std::optional<std::string>;  // nullopt: the application passed a null pointer

extern const char* const MySqlTableTypes[3];
extern const char* const OracleTableTypes[5];
extern const char* const Db2TableTypes[10];

// Rows of a catalog result under construction. Builders that walk cache lists holding their
// newest record first put each row in front of the others (FinishPrepended) and so give the rows in
// the server's order; the rows are kept here and handed to the result in one go.
class TCatalogRows {
 public:
  // Empties the statement's result and sets its affected-row count to -1.
  explicit TCatalogRows(tDRVSTMT& stmt);
  // A column that ODBC marks "not NULL" is described as SQL_NO_NULLS.
  void Column(std::string_view name, std::string_view type, bool notNull = false);
  void Row() { rows_.emplace_back(); }
  void Text(std::string_view value) { rows_.back().emplace_back(std::string(value)); }
  void Integer(std::int32_t value) { rows_.back().emplace_back(std::to_string(value)); }
  void Null() { rows_.back().emplace_back(std::nullopt); }
  template <class T>
  void Optional(const std::optional<T>& value) {
    if (!value) Null();
    else if constexpr (std::is_integral_v<T>) Integer(*value);
    else Text(*value);
  }
  // The rows in reverse order of making, or in order.
  void FinishPrepended();
  void FinishAppended();

 private:
  void Emit(const std::vector<std::optional<std::string>>& row);
  tDRVSTMT& stmt_;
  std::string charset_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
};

// The TABLE_TYPE a MySQL table reports: from the kind the script gave (VIEW, BASE TABLE, ...), else
// from the comment that marks a view.
std::string MySqlTableType(const tOtable& t);

// TABLE_CAT and TABLE_SCHEM: MySQL databases are catalogs, the other back ends' are owners or schemas.
void AddTableQualifier(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t);

SQLRETURN BuildTablesResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                            const TCatalogArg& table, const TCatalogArg& types);
SQLRETURN BuildColumnsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                             const TCatalogArg& table, const TCatalogArg& column);

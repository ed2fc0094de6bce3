/*
 * Answers the table and column catalog calls from the metadata cached on the connection. A builder
 * creates a TCatalogRows, which resets the statement's result, defines the columns on it and then
 * collects rows of text or NULL cells. The cache is walked newest record first, so the builders
 * end with FinishPrepended, which hands the rows over in reverse. File-local helpers apply the
 * table type filter and write the cells in column order, and the connection's back end picks the
 * filter and the way sizes are reported.
 */
#include "sql/table_catalog.h"

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "core/handles.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "sql/name_matching.h"
#include "sql/type_catalogue.h"

const char* const MySqlTableTypes[3] = {"TABLE", "VIEW", "SYSTEM TABLE"};
const char* const OracleTableTypes[5] = {"TABLE", "VIEW", "SYSTEM TABLE", "SEQUENCE", "SYNONYM"};
// Db2TableType picks names from this list by position, so the order of the entries matters: index
// 5 has to stay SYSTEM TABLE and index 6 TABLE.
const char* const Db2TableTypes[10] = {"ALIAS",     "HIERARCHY TABLE", "INOPERATIVE VIEW", "MATERIALIZED QUERY TABLE",
                                       "NICKNAME",  "SYSTEM TABLE",    "TABLE",            "TYPED TABLE",
                                       "TYPED VIEW", "VIEW"};

TCatalogRows::TCatalogRows(tDRVSTMT& stmt) : stmt_(stmt) {
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  // Column passes this character set on with each definition, so it has to be settled before the
  // first column. It stays empty without utf8remote.
  if (stmt.dbc && stmt.dbc->config.utf8remote) charset_ = "utf8";
}

// Defines the column on the statement at once, unlike the rows, which wait for a Finish call. A
// builder that stops early with an error leaves the columns described and no rows.
void TCatalogRows::Column(std::string_view name, std::string_view type, bool notNull) {
  DefineResultColumn(stmt_, name, type, charset_).not_null = notNull;
}

// Cells carry no column number. They are added left to right, so a row has to hold its values in
// the order the columns were defined.
void TCatalogRows::Emit(const std::vector<std::optional<std::string>>& row) {
  std::size_t r = AppendResultRow(stmt_);
  for (const auto& value : row) AddRowVariant(stmt_, r, value ? std::optional<std::string_view>(*value) : std::nullopt);
}

// Rows made as c, b, a are handed over as a, b, c. Clearing the list afterwards means a second
// Finish call adds nothing.
void TCatalogRows::FinishPrepended() {
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) Emit(*it);
  rows_.clear();
}

void TCatalogRows::FinishAppended() {
  for (const auto& row : rows_) Emit(row);
  rows_.clear();
}

namespace {

SQLINTEGER VersionOf(const tDRVSTMT& stmt) {
  return stmt.dbc && stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
}

// A plain substring test: TABLE is also found inside SYSTEM TABLE. That is how a list naming just
// SYSTEM TABLE gets a SYS table through the TABLE test of the Oracle and DB2 filters.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// TABLE_TYPE of a DB2 table by its type letter; the cached text when the letter is not known.
std::string Db2TableType(const tOtable& t) {
  const std::string letter = UpperAscii(t.type);
  if (letter == "A") return Db2TableTypes[0];
  if (letter == "H") return Db2TableTypes[1];
  if (letter == "S") return Db2TableTypes[3];
  if (letter == "N") return Db2TableTypes[4];
  // T is the one letter that needs the schema as well: a name starting with SYS makes it a system
  // table, any other name a plain one.
  if (letter == "T") return t.database->name.starts_with("SYS") ? Db2TableTypes[5] : Db2TableTypes[6];
  if (letter == "U") return Db2TableTypes[7];
  if (letter == "W") return Db2TableTypes[8];
  if (letter == "V") return Db2TableTypes[9];
  return letter;
}

// Whether a TableType list (upper-cased; names, quoted or not, separated by commas) names the type.
bool ListsTableType(std::string_view types, std::string_view type) {
  while (!types.empty()) {
    // Without a comma the position is npos and substr takes the whole rest as the last item. The
    // list 'TABLE', 'VIEW' gives the items TABLE and VIEW once blanks and quotes are trimmed.
    std::size_t comma = types.find(',');
    std::string_view item = types.substr(0, comma);
    types = comma == std::string_view::npos ? std::string_view() : types.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\'')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\'')) item.remove_suffix(1);
    if (item == type || item == "%") return true;
  }
  return false;
}

// The filter of the table search by back end, and the row of a table that passes. On MySQL no type
// list (empty) selects every type, system tables included.
void AddTableRow(TCatalogRows& rows, TBackEnd backend, const tOtable& t, std::string_view types) {
  const std::string& owner = t.database->name;
  // The type list must arrive in upper case, since these searches and the comparisons below are
  // case-sensitive.
  const bool wantsSystem = Contains(types, "SYSTEM TABLE") || Contains(types, "%");
  switch (backend) {
    case beMySQL: {
      const bool system = owner == "mysql" || owner == "information_schema";
      const std::string kind = MySqlTableType(t);
      const bool view = kind == "VIEW";
      // The database decides over the kind, except for views: a base table in mysql is listed as
      // SYSTEM TABLE, a view there stays VIEW.
      const std::string_view type = system && !view ? std::string_view("SYSTEM TABLE") : std::string_view(kind);
      if (!types.empty() && !ListsTableType(types, type)) return;
      rows.Row();
      rows.Text(owner);
      rows.Null();
      rows.Text(t.name);
      rows.Text(type);
      // A view's comment may be just the marker that MySqlTableType recognises it by, so it is not
      // passed on as a remark.
      rows.Text(view ? std::string_view() : std::string_view(t.comment));
      return;
    }
    case beOracle: {
      const bool system = owner == "SYS" || owner == "SYSTEM";
      // Unlike on MySQL, an empty type list hides system tables here, because wantsSystem needs
      // SYSTEM TABLE or % in the list.
      if (system && !wantsSystem) return;
      const std::string type = UpperAscii(t.type);
      if (!types.empty() && !Contains(types, "%") && !(Contains(types, "TABLE") && type == "TABLE") &&
          !(Contains(types, "SEQUENCE") && type == "SEQUENCE") && !(Contains(types, "VIEW") && type == "VIEW"))
        return;
      rows.Row();
      rows.Null();
      rows.Text(owner);
      rows.Text(t.name);
      rows.Text(system && type == "TABLE" ? "SYSTEM TABLE" : type);
      rows.Text(t.comment);
      return;
    }
    case beDB2: {
      const bool system = owner == "SYS" || owner == "SYSTEM";
      if (system && !wantsSystem) return;
      const std::string letter = UpperAscii(t.type);
      const bool table = letter == "T" || letter == "S" || letter == "U";
      const bool view = letter == "V" || letter == "W";
      if (!types.empty() && !Contains(types, "%") && !(Contains(types, "TABLE") && table) &&
          !(Contains(types, "VIEW") && view))
        return;
      rows.Row();
      rows.Null();
      rows.Text(owner);
      rows.Text(t.name);
      rows.Text(Db2TableType(t));
      rows.Text(t.comment);
      return;
    }
    case beMaxDB:
      return;
  }
}

bool IsCurrentTimestamp(std::string_view text) {
  // Case is ignored and a precision is accepted after CURRENT_TIMESTAMP, as in
  // current_timestamp(6). NOW counts with empty parentheses.
  std::string upper = UpperAscii(text);
  return upper == "CURRENT_TIMESTAMP" || upper.starts_with("CURRENT_TIMESTAMP(") || upper == "NOW()";
}

// COLUMN_DEF as ODBC writes it: a string in single quotes, a number or an expression bare, the word
// NULL for a default of NULL, SQL NULL when the column has none. The script reports it; from the
// bare default of an older script it is rebuilt by the column's type.
std::optional<std::string> ColumnDefault(const tcolumn& c, const TColumnType& type) {
  if (c.hascolumndef) return c.columndef;
  // An empty default cannot be told from a default of NULL, so nullability settles it: a nullable
  // column reports the word NULL, a NOT NULL column reports no default.
  if (c.default_.empty() || UpperAscii(c.default_) == "NULL") {
    if (!c.nullable) return std::nullopt;
    return std::string("NULL");
  }
  // Dates and times are quoted like text unless the default is the current timestamp, which would
  // turn from an expression into a string inside quotes.
  const bool quoted = type.IsCharacter() || type.IsBinary() ||
                      ((type.dataType == SQL_TYPE_DATE || type.dataType == SQL_TYPE_TIME ||
                        type.dataType == SQL_TYPE_TIMESTAMP) && !IsCurrentTimestamp(c.default_));
  if (!quoted) return c.default_;
  std::string text = "'";
  for (char ch : c.default_) {
    // A quote inside the value is doubled, so it's becomes 'it''s'.
    if (ch == '\'') text.push_back('\'');
    text.push_back(ch);
  }
  return text + "'";
}

// Writes the 18 cells in the order of the Columns table in BuildColumnsResult. Each branch of the
// back-end switch has to add exactly three cells (size, buffer length, decimal digits), or the
// cells after it shift to the wrong columns.
void AddColumnsRow(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t, const tcolumn& c, std::int32_t position) {
  const TColumnType described = DescribeColumnType(dbc, c.type);
  const ttyperow& type = *described.row;
  const std::int32_t dataType = GetTypeCellInt(type, tcDataType).value_or(0);
  // MySQL accepts NULL on insert for auto_increment columns and may do so for timestamp columns,
  // so both count as nullable even when declared NOT NULL. The name test is case-sensitive and
  // matches the lower-case MySQL row.
  const bool nullable = c.nullable || GetTypeCellText(type, tcTypeName) == std::optional<std::string_view>("timestamp") ||
                        UpperAscii(c.extra) == "AUTO_INCREMENT";
  rows.Row();
  AddTableQualifier(rows, dbc, t);
  rows.Text(t.name);
  rows.Text(c.name);
  rows.Integer(DataTypeForVersion(static_cast<SQLSMALLINT>(dataType), dbc.env ? dbc.env->odbcversion : SQL_OV_ODBC3));
  rows.Text(dbc.backend == beMySQL ? std::string_view(described.typeName) : TypeNameToTypeName(dbc, c.type));
  switch (dbc.backend) {
    case beMySQL: {
      // Column size in characters or digits, buffer length in bytes (ODBC's definitions).
      rows.Integer(ClampToInt32(described.columnSize));
      rows.Integer(ClampToInt32(described.octetLength));
      if (described.decimalDigits) rows.Integer(*described.decimalDigits);
      else rows.Null();
      break;
    }
    case beOracle:
    case beDB2: {
      const bool decimal = dataType == SQL_DECIMAL;
      // A negative scale adds digits left of the point: precision 5 with scale -2 gives a size of
      // 7, and the decimal digits below are then 0. A precision outside 1 to 127 falls back to the
      // column's length.
      if (decimal && c.precision >= 1 && c.precision <= 127)
        rows.Integer(c.scale >= 0 ? c.precision : c.precision - c.scale);
      else
        rows.Integer(c.length);
      rows.Integer(c.length);
      if (decimal && c.precision != 0) rows.Integer(c.scale >= 0 ? c.scale : 0);
      else if (decimal) rows.Integer(c.length / 2);
      else rows.Integer(c.length);
      break;
    }
    case beMaxDB:
      // The schema's cache reports a column's size as its length and its scale apart.
      rows.Integer(c.length);
      rows.Integer(c.length);
      // A scale is reported for types that have a radix, that is for numbers; the others get NULL.
      if (GetTypeCellInt(type, tcNumPrecRadix)) rows.Integer(c.scale);
      else rows.Null();
      break;
  }
  rows.Optional(GetTypeCellInt(type, tcNumPrecRadix));
  // NULLABLE uses the widened MySQL rule for MySQL alone; elsewhere the cached flag counts as it
  // stands.
  rows.Integer((dbc.backend == beMySQL ? nullable : c.nullable) ? 1 : 0);
  rows.Text(c.comment);
  if (std::optional<std::string> def = ColumnDefault(c, described)) rows.Text(*def);
  else rows.Null();
  rows.Optional(GetTypeCellInt(type, tcSqlDataType));
  rows.Optional(GetTypeCellInt(type, tcSqlDatetimeSub));
  // Bytes of a character or binary column; NULL for the other types.
  if (!described.IsCharacter() && !described.IsBinary()) rows.Null();
  else if (dbc.backend == beMySQL) rows.Integer(ClampToInt32(described.octetLength));
  else rows.Integer(c.length);
  rows.Integer(position);
  rows.Text(nullable ? "YES" : "NO");
}

}  // namespace

// TABLE_CAT and TABLE_SCHEM: MySQL databases are catalogs, the other back ends' are owners or schemas.
void AddTableQualifier(TCatalogRows& rows, const tDRVDBC& dbc, const tOtable& t) {
  if (dbc.backend == beMySQL) {
    rows.Text(t.database->name);
    rows.Null();
  } else {
    rows.Null();
    rows.Text(t.database->name);
  }
}

// The comment is consulted just when the script gave no kind. A BASE TABLE whose comment happens
// to read VIEW therefore stays a TABLE.
std::string MySqlTableType(const tOtable& t) {
  const std::string kind = UpperAscii(t.type);
  if (kind.empty()) return UpperAscii(t.comment) == "VIEW" ? "VIEW" : "TABLE";
  if (kind == "VIEW") return "VIEW";
  if (kind == "SYSTEM VIEW") return "SYSTEM TABLE";
  return "TABLE";
}

SQLRETURN BuildTablesResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                            const TCatalogArg& table, const TCatalogArg& types) {
  TCatalogRows rows(stmt);
  for (const char* name : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}) rows.Column(name, "varchar");
  if (MissingIdentifier(stmt, table)) return SQL_ERROR;
  const tDRVDBC& dbc = *stmt.dbc;
  const TBackEnd backend = dbc.backend;
  // Without server information the list is null and the enumeration loops below run zero times.
  const tOdatabase* databases = dbc.serverinfo ? dbc.serverinfo->databases : nullptr;
  const std::string schemaText = schema.value_or("");
  const std::string typesText = types.value_or("");
  // The enumerations read a qualified table argument as catalog and table.
  std::string catalogText = catalog.value_or("");
  std::string tableText = table.value_or("");
  bool qualified = false;
  // Splits at the first point: shop.orders gives catalog shop and table orders, in place of the
  // catalog argument. The parts serve the enumeration tests; the table search further down still
  // gets the original arguments.
  if (std::size_t point = tableText.find('.'); point != std::string::npos) {
    catalogText = tableText.substr(0, point);
    tableText.erase(0, point + 1);
    qualified = true;
  }
  // An enumeration asks for empty strings in the other arguments; a null pointer is no restriction.
  auto empty = [](const TCatalogArg& a) { return a && a->empty(); };
  const bool catalogEmpty = qualified ? catalogText.empty() : empty(catalog);
  const bool tableEmpty = qualified ? tableText.empty() : empty(table);
  // With a qualified table a null schema counts as empty, so the table argument "%." alone asks
  // for the list of catalogs.
  const bool schemaEmpty = empty(schema) || (qualified && !schema);
  if (catalogText == SQL_ALL_CATALOGS && schemaEmpty && tableEmpty) {
    if (backend != beMySQL) {
      rows.FinishPrepended();
      return PostDiagnostic("HYC00", stmt.diag, VersionOf(stmt));
    }
    // Each row needs five cells, hence the name and four NULLs.
    for (const tOdatabase* db = databases; db; db = db->next) {
      rows.Row();
      rows.Text(db->name);
      for (int i = 0; i < 4; ++i) rows.Null();
    }
  } else if (catalogEmpty && tableEmpty && schemaText == SQL_ALL_SCHEMAS) {
    // MySQL has no schemas: the list is empty there.
    for (const tOdatabase* db = backend == beMySQL ? nullptr : databases; db; db = db->next) {
      rows.Row();
      rows.Null();
      rows.Text(db->name);
      for (int i = 0; i < 3; ++i) rows.Null();
    }
  } else if (catalogEmpty && schemaEmpty && tableEmpty && typesText == SQL_ALL_TABLE_TYPES) {
    // FinishPrepended reverses these rows too, so the type names come out from the last entry of
    // the array to the first.
    auto list = [&](const char* const* names, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        rows.Row();
        for (int k = 0; k < 3; ++k) rows.Null();
        rows.Text(names[i]);
        rows.Null();
      }
    };
    if (backend == beMySQL) list(MySqlTableTypes, std::size(MySqlTableTypes));
    else if (backend == beOracle) list(OracleTableTypes, std::size(OracleTableTypes));
    else if (backend == beDB2) list(Db2TableTypes, std::size(Db2TableTypes));
  } else {
    const TCatalogArgKinds& kinds = TableListArgKindsOf(stmt);
    // AddTableRow compares with upper-case names, so a list given as table,view has to be
    // converted first.
    const std::string upperTypes = UpperAscii(typesText);
    for (tOtable* t = FindFirstTable(stmt, catalog, schema, table, kinds); t;
         t = FindNextTable(stmt, catalog, schema, table, kinds))
      AddTableRow(rows, backend, *t, upperTypes);
  }
  rows.FinishPrepended();
  return SQL_SUCCESS;
}

SQLRETURN BuildColumnsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                             const TCatalogArg& table, const TCatalogArg& column) {
  TCatalogRows rows(stmt);
  // The order has to match the order in which AddColumnsRow writes its cells.
  static constexpr struct {
    const char* name;
    const char* type;
    bool notNull;
  } Columns[] = {
      {"TABLE_CAT", "varchar", false},       {"TABLE_SCHEM", "varchar", false},
      {"TABLE_NAME", "varchar", true},       {"COLUMN_NAME", "varchar", true},
      {"DATA_TYPE", "smallint", true},       {"TYPE_NAME", "varchar", true},
      {"COLUMN_SIZE", "int", false},         {"BUFFER_LENGTH", "int", false},
      {"DECIMAL_DIGITS", "smallint", false}, {"NUM_PREC_RADIX", "smallint", false},
      {"NULLABLE", "smallint", true},        {"REMARKS", "varchar", false},
      {"COLUMN_DEF", "varchar", false},      {"SQL_DATA_TYPE", "smallint", true},
      {"SQL_DATETIME_SUB", "smallint", false}, {"CHAR_OCTET_LENGTH", "int", false},
      {"ORDINAL_POSITION", "int", true},     {"IS_NULLABLE", "varchar", false},
  };
  for (const auto& c : Columns) rows.Column(c.name, c.type, c.notNull);
  if (MissingIdentifier(stmt, table) || MissingIdentifier(stmt, column)) return SQL_ERROR;
  const tDRVDBC& dbc = *stmt.dbc;
  const TCatalogArgKinds& kinds = ArgKindsOf(TablesArgKinds, stmt);
  for (tOtable* t = FindFirstTable(stmt, catalog, schema, table, kinds); t;
       t = FindNextTable(stmt, catalog, schema, table, kinds)) {
    // The column list holds the last column first, so numbering starts at the count and goes down.
    // The step also runs for columns the name filter skips: of a, b, c, a search for b alone still
    // reports position 2.
    std::int32_t position = t->columncount;
    for (const tcolumn* c = t->columns; c; c = c->next, --position)
      if (NameSelected(dbc, c->name, column, kinds[3])) AddColumnsRow(rows, dbc, *t, *c, position);
  }
  rows.FinishPrepended();
  return SQL_SUCCESS;
}

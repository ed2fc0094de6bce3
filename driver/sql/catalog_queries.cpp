#include "sql/catalog_queries.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/handles.h"
#include "server/connection_dialect.h"
#include "server/metadata_cache.h"
#include "server/query_exchange.h"
#include "server/result_set.h"
#include "sql/type_catalogue.h"
#include "sqltext/sql_text.h"

namespace {

// Foreign keys with their rules and the key they reference (servers from 5.1 on); every join
// carries the schema, since constraint names repeat across databases.
constexpr std::string_view MySqlForeignKeysTemplate =
    "SELECT K.REFERENCED_TABLE_SCHEMA,NULL as rs,K.REFERENCED_TABLE_NAME,K.REFERENCED_COLUMN_NAME,K.TABLE_SCHEMA,"
    "NULL as s,K.TABLE_NAME,K.COLUMN_NAME,K.ORDINAL_POSITION,%s as ur,%s as dr,K.CONSTRAINT_NAME,"
    "R.UNIQUE_CONSTRAINT_NAME as pn,7 as def FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE K JOIN "
    "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON (R.CONSTRAINT_SCHEMA = K.CONSTRAINT_SCHEMA AND "
    "R.CONSTRAINT_NAME = K.CONSTRAINT_NAME AND R.TABLE_NAME = K.TABLE_NAME) WHERE K.REFERENCED_TABLE_NAME IS NOT "
    "NULL %s %s";
// Servers before 5.1 have no REFERENTIAL_CONSTRAINTS: no rules, and the referenced table's primary key.
constexpr std::string_view MySqlOldForeignKeysTemplate =
    "SELECT K.REFERENCED_TABLE_SCHEMA,NULL as rs,K.REFERENCED_TABLE_NAME,K.REFERENCED_COLUMN_NAME,K.TABLE_SCHEMA,"
    "NULL as s,K.TABLE_NAME,K.COLUMN_NAME,K.ORDINAL_POSITION,NULL as ur,NULL as dr,K.CONSTRAINT_NAME,(SELECT "
    "P.CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS P WHERE P.TABLE_SCHEMA = K.REFERENCED_TABLE_SCHEMA "
    "AND P.TABLE_NAME = K.REFERENCED_TABLE_NAME AND P.CONSTRAINT_TYPE = 'PRIMARY KEY' LIMIT 1) as pn,7 as def FROM "
    "INFORMATION_SCHEMA.KEY_COLUMN_USAGE K JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS T ON (T.CONSTRAINT_SCHEMA = "
    "K.CONSTRAINT_SCHEMA AND T.CONSTRAINT_NAME = K.CONSTRAINT_NAME AND T.TABLE_NAME = K.TABLE_NAME) WHERE "
    "T.CONSTRAINT_TYPE = 'FOREIGN KEY' %s %s";
// A is the foreign key, B the key it references, D and C their columns, paired by POSITION so that
// composite keys line up. The update rule is the constant 3 (SQL_NO_ACTION), since Oracle has no
// ON UPDATE action. The two %s take further AND conditions and the ORDER BY clause.
constexpr std::string_view OracleForeignKeysTemplate =
    "SELECT NULL,A.R_OWNER,B.TABLE_NAME,C.COLUMN_NAME,NULL,A.OWNER,A.TABLE_NAME,D.COLUMN_NAME,D.POSITION,3,CASE WHEN "
    "A.DELETE_RULE = 'CASCADE' THEN 0 ELSE 3 END,A.CONSTRAINT_NAME,A.R_CONSTRAINT_NAME,7 def FROM USER_CONSTRAINTS "
    "A,USER_CONSTRAINTS B,USER_CONS_COLUMNS C,USER_CONS_COLUMNS D  WHERE A.CONSTRAINT_TYPE = 'R' AND  "
    "A.R_CONSTRAINT_NAME = B.CONSTRAINT_NAME AND C.CONSTRAINT_NAME = B.CONSTRAINT_NAME AND D.CONSTRAINT_NAME = "
    "A.CONSTRAINT_NAME AND C.POSITION = D.POSITION %s %s";
// Has no WHERE and ends in a blank, so ProceduresQuery can append "where ..." directly. The type
// numbers are ODBC's: 2 for a function, 1 for a procedure, 0 for unknown.
constexpr std::string_view MySqlProceduresQuery =
    "SELECT ROUTINE_SCHEMA AS PROCEDURE_CAT,NULL AS PROCEDURE_SCHEM,ROUTINE_NAME AS PROCEDURE_NAME,NULL AS "
    "NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS NUM_RESULT_SETS,ROUTINE_COMMENT AS "
    "REMARKS,IF(ROUTINE_TYPE = 'FUNCTION', 2,IF(ROUTINE_TYPE= 'PROCEDURE', 1, 0)) AS PROCEDURE_TYPE FROM "
    "INFORMATION_SCHEMA.ROUTINES ";
// Routine parameters (servers from 5.5 on); a function's return value has no name and no mode.
constexpr std::string_view MySqlProcedureColumnsQuery =
    "SELECT P.SPECIFIC_SCHEMA AS PROCEDURE_CAT,NULL AS PROCEDURE_SCHEM,P.SPECIFIC_NAME AS PROCEDURE_NAME,"
    "IFNULL(P.PARAMETER_NAME,'') AS COLUMN_NAME,CASE P.PARAMETER_MODE WHEN 'IN' THEN 1 WHEN 'OUT' THEN 4 WHEN "
    "'INOUT' THEN 2 ELSE 5 END AS COLUMN_TYPE,P.DTD_IDENTIFIER AS DATA_TYPE,P.DTD_IDENTIFIER AS TYPE_NAME,"
    "CASE WHEN P.DATA_TYPE = 'float' THEN 7 WHEN P.DATA_TYPE IN ('double','real') THEN 15 WHEN "
    "P.CHARACTER_MAXIMUM_LENGTH IS NOT NULL THEN P.CHARACTER_MAXIMUM_LENGTH WHEN P.NUMERIC_PRECISION IS NOT NULL "
    "THEN P.NUMERIC_PRECISION WHEN P.DATA_TYPE = 'date' THEN 10 WHEN P.DATA_TYPE = 'year' THEN 4 WHEN P.DATA_TYPE = "
    "'time' THEN 8 + IF(IFNULL(P.DATETIME_PRECISION,0) > 0, P.DATETIME_PRECISION + 1, 0) WHEN P.DATA_TYPE IN "
    "('datetime','timestamp') THEN 19 + IF(IFNULL(P.DATETIME_PRECISION,0) > 0, P.DATETIME_PRECISION + 1, 0) END AS "
    "COLUMN_SIZE,CASE P.DATA_TYPE WHEN 'tinyint' THEN 1 WHEN 'smallint' THEN 2 WHEN 'mediumint' THEN 4 WHEN 'int' "
    "THEN 4 WHEN 'integer' THEN 4 WHEN 'bigint' THEN 8 WHEN 'float' THEN 4 WHEN 'double' THEN 8 WHEN 'decimal' THEN "
    "P.NUMERIC_PRECISION + 2 WHEN 'date' THEN 6 WHEN 'time' THEN 6 WHEN 'datetime' THEN 16 WHEN 'timestamp' THEN 16 "
    "WHEN 'year' THEN 2 ELSE P.CHARACTER_OCTET_LENGTH END AS BUFFER_LENGTH,CASE WHEN P.DATA_TYPE IN "
    "('time','datetime','timestamp') THEN IFNULL(P.DATETIME_PRECISION,0) WHEN P.DATA_TYPE IN ('float','double') "
    "THEN NULL ELSE P.NUMERIC_SCALE END AS DECIMAL_DIGITS,IF(P.NUMERIC_PRECISION IS NULL, NULL, 10) AS "
    "NUM_PREC_RADIX,2 AS NULLABLE,NULL AS REMARKS,NULL AS COLUMN_DEF,NULL AS SQL_DATA_TYPE,NULL AS "
    "SQL_DATETIME_SUB,P.CHARACTER_OCTET_LENGTH AS CHAR_OCTET_LENGTH,P.ORDINAL_POSITION AS ORDINAL_POSITION,'' AS "
    "IS_NULLABLE FROM INFORMATION_SCHEMA.PARAMETERS P WHERE 1=1";
// A packaged routine is shown as OBJECT.PROCEDURE, a row without PROCEDURE_NAME by its object name
// alone. DISTINCT folds overloads, which share owner and name, into one row.
constexpr std::string_view OracleProceduresQuery =
    "SELECT DISTINCT NULL AS PROCEDURE_CAT,OWNER AS PROCEDURE_SCHEM,case when PROCEDURE_NAME is null then "
    "OBJECT_NAME ELSE OBJECT_NAME || '.' || PROCEDURE_NAME END AS PROCEDURE_NAME,NULL AS NUM_INPUT_PARAMS,NULL AS "
    "NUM_OUTPUT_PARAMS,NULL AS NUM_RESULT_SETS,NULL AS REMARKS,0 AS PROCEDURE_TYPE FROM ALL_PROCEDURES ";
// DATA_LEVEL=0 keeps the arguments themselves and leaves out the members of composite types. An
// unnamed argument at that level is a function's return value, ODBC's 5. The WHERE is already
// there, so ProcedureColumnsQuery appends its filters with AND.
constexpr std::string_view OracleProcedureColumnsQuery =
    "SELECT NULL AS PROCEDURE_CAT,OWNER AS PROCEDURE_SCHEM, case when PACKAGE_NAME is null then OBJECT_NAME ELSE "
    "PACKAGE_NAME || '.' || OBJECT_NAME END AS PROCEDURE_NAME,ARGUMENT_NAME AS COLUMN_NAME,case when (ARGUMENT_NAME "
    "is null) and (DATA_LEVEL=0) then 5 when IN_OUT='IN' then 1 when IN_OUT='OUT' then 4 when IN_OUT='IN/OUT' then 2 "
    "else 0 end AS COLUMN_TYPE,DATA_TYPE,DATA_TYPE AS TYPE_NAME,DATA_LENGTH AS COLUMN_SIZE,DATA_LENGTH AS "
    "BUFFER_LENGTH,DATA_PRECISION AS DECIMAL_DIGITS,10 AS NUM_PREC_RADIX,2 AS NULLABLE,NULL AS REMARKS, NULL AS "
    "COLUMN_DEF,0 AS SQL_DATA_TYPE,0 AS SQL_DATETIME_SUB,DATA_LENGTH AS CHAR_OCTET_LENGTH,POSITION AS "
    "ORDINAL_POSITION,'' AS IS_NULLABLE FROM ALL_ARGUMENTS WHERE DATA_LEVEL=0";

// Cap on the part after the dot in a two-part name. A longer part is cut without an error, and the
// query then looks for the shortened name.
constexpr std::size_t MaxMemberNameLength = 200;

// The ODBC version that the diagnostic calls take; a statement without a connection or environment
// counts as version 3.
SQLINTEGER VersionOf(const tDRVSTMT& stmt) {
  return stmt.dbc && stmt.dbc->env ? stmt.dbc->env->odbcversion : 3;
}

// Fills each %s of the template with the next text.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A %s beyond the last text stays in the output as it is, and so does a % before any other
    // character.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != texts.end()) {
      // Inserted text goes straight to the output and is not scanned again. A table name that
      // contains %s therefore cannot take the place of the next text.
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// A null pointer and an empty text both leave an argument out.
std::string Given(const TCatalogArg& arg) { return arg.value_or(""); }

// String literals of the back end: safe whatever the argument holds.
class TLiterals {
 public:
  // Both flags are read once, so an object serves for one query and does not follow a later change
  // of the connection's dialect.
  explicit TLiterals(const tDRVDBC& dbc)
      : mysql_(dbc.backend == beMySQL), noBackslashEscapes_(!SqlDialectOf(dbc).backslashescapes) {}
  std::string operator()(std::string_view text) const {
    std::string literal;
    // MySQL reads a backslash as an escape or as an ordinary character depending on the session,
    // so the quoting has to know the mode. The other back ends get the doubled-quote form.
    if (mysql_) QuoteBackslashLiteral(text, literal, noBackslashEscapes_);
    else QuoteDoubledLiteral(text, literal);
    return literal;
  }

 private:
  bool mysql_;
  // Has an effect only when mysql_ is set.
  bool noBackslashEscapes_;
};

// A name split at its first dot: the part before, and at most 200 characters after it.
struct TDottedName {
  std::string head;
  std::optional<std::string> tail;
};
// "PKG.PROC" gives PKG and PROC, "PROC" gives PROC and no tail, "PKG." gives PKG and no tail, and
// ".PROC" gives an empty head with the tail PROC.
TDottedName SplitAtDot(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {name, std::nullopt};
  std::string tail = name.substr(dot + 1, MaxMemberNameLength);
  return {name.substr(0, dot), tail.empty() ? std::nullopt : std::optional<std::string>(tail)};
}

std::string MySqlRule(std::string_view column) {
  std::string rule = "CASE ";
  rule += column;
  static constexpr std::pair<const char*, int> Rules[] = {
      {"CASCADE", SQL_CASCADE}, {"RESTRICT", SQL_RESTRICT}, {"SET NULL", SQL_SET_NULL},
      {"NO ACTION", SQL_NO_ACTION}, {"SET DEFAULT", SQL_SET_DEFAULT}};
  for (const auto& [word, number] : Rules) rule += std::string(" WHEN '") + word + "' THEN " + std::to_string(number);
  // A word outside the table counts as 3, SQL_NO_ACTION.
  rule += " ELSE 3 END";
  return rule;
}

// A failed exchange ends as an error: what the exchange posted, else 42000 with its detail.
SQLRETURN ExchangeResult(tDRVSTMT& stmt, SQLRETURN rc) {
  if (rc == SQL_SUCCESS) return rc;
  // Posted only when the list is empty, so a more exact diagnostic from the exchange is not joined
  // by a general one.
  if (stmt.diag.count == 0) return PostDiagnostic("42000", stmt.diag, VersionOf(stmt));
  return rc;
}

// RunServerQuery receives nothing but the statement, so the text and the prepared mark must be set
// before the call. The catalog query replaces whatever text the statement held.
SQLRETURN SendCatalogQuery(tDRVSTMT& stmt, std::string query) {
  stmt.senttext = std::move(query);
  stmt.prepared = true;
  return ExchangeResult(stmt, RunServerQuery(stmt));
}

// Cells lie row after row and hold an offset and length into one shared buffer: with 19 columns,
// row 2 column 5 is cell 43. A new value is appended and the cell pointed at it; the old bytes
// stay in the buffer unused. No value makes the cell a default TCell, which stands for NULL.
void SetCell(TResultSet& result, std::size_t row, std::size_t column, std::optional<std::string_view> value) {
  TCell& cell = result.cells[row * result.fields.size() + column];
  if (!value) {
    cell = TCell{};
    return;
  }
  // Keeps each offset and length written here below the length reserved for NULL. The check comes
  // before any change, so a throw leaves the cell and the buffer as they were.
  if (result.buffer.size() + value->size() >= TCell::NullLength) throw std::length_error("Result too large");
  cell = TCell{static_cast<std::uint32_t>(result.buffer.size()), static_cast<std::uint32_t>(value->size())};
  result.buffer.append(*value);
}

// Cells hold text, so a number is stored in decimal form; a missing number stays missing and
// becomes a NULL cell in SetCell.
std::optional<std::string> NumberText(std::optional<std::int32_t> n) {
  return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

// A result column as ODBC defines it for a catalog function.
struct TResultColumn {
  const char* name;
  const char* type;
  bool notNull;  // ODBC marks it "not NULL"
};

// Serves both the empty result and the reshaping of a server reply, so the two have the same
// columns. The order must match both parameter queries, and BuildProcedureColumnsResult relies on
// the zero-based places 5, 6, 14 and 15.
constexpr TResultColumn ProcedureColumnsColumns[] = {
    {"PROCEDURE_CAT", "varchar", false},  {"PROCEDURE_SCHEM", "varchar", false}, {"PROCEDURE_NAME", "varchar", true},
    {"COLUMN_NAME", "varchar", true},     {"COLUMN_TYPE", "smallint", true},     {"DATA_TYPE", "smallint", true},
    {"TYPE_NAME", "varchar", true},       {"COLUMN_SIZE", "int", false},         {"BUFFER_LENGTH", "int", false},
    {"DECIMAL_DIGITS", "smallint", false}, {"NUM_PREC_RADIX", "smallint", false}, {"NULLABLE", "smallint", true},
    {"REMARKS", "varchar", false},        {"COLUMN_DEF", "varchar", false},      {"SQL_DATA_TYPE", "smallint", true},
    {"SQL_DATETIME_SUB", "smallint", false}, {"CHAR_OCTET_LENGTH", "int", false}, {"ORDINAL_POSITION", "int", true},
    {"IS_NULLABLE", "varchar", false},
};

// Gives the reply's columns the ODBC names, types and nullability; they describe no table column.
template <std::size_t N>
void ShapeColumns(TResultSet& result, const TResultColumn (&columns)[N]) {
  std::vector<tfield>& fields = result.fields;
  // Stops at the shorter of the table and the reply, so a reply with fewer columns is not overrun.
  // Only descriptions change here; the cell text stays as the server sent it.
  for (std::size_t i = 0; i < N && i < fields.size(); ++i) {
    tfield& f = fields[i];
    f.name = columns[i].name;
    f.type = columns[i].type;
    f.not_null = columns[i].notNull;
    // The column tables use just varchar, smallint and int, so whatever is not varchar is a
    // number.
    f.numeric = f.type != "varchar";
    f.unsigned_ = f.zerofill = f.blob = false;
    f.primary_key = f.multiple_key = f.unique_key = false;
    f.table.clear();
    f.precision = f.scale = 0;
  }
}

}  // namespace

// Reads the leading dotted number and stops at the first other character: "8.0.36-log" gives 8, 0
// and 36. Just the first two parts are compared; as numbers, 5.10 is at least 5.5 although it
// sorts lower as text.
bool ServerVersionAtLeast(std::string_view version, unsigned major, unsigned minor) {
  std::vector<std::uint64_t> parts;
  std::size_t i = 0;
  while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
    std::uint64_t n = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
      // Further digits are dropped once the part reaches a billion. The largest possible value is
      // then 9,999,999,999, which cannot overflow 64 bits.
      if (n < 1'000'000'000) n = n * 10 + static_cast<std::uint64_t>(version[i] - '0');
      ++i;
    }
    parts.push_back(n);
    // A dot continues the number only when a digit follows, so "5." ends after the 5.
    if (i + 1 < version.size() && version[i] == '.' && version[i + 1] >= '0' && version[i + 1] <= '9') ++i;
    else break;
  }
  // Text without a leading digit is no version and meets no minimum.
  if (parts.empty()) return false;
  const std::uint64_t want[2] = {major, minor};
  for (std::size_t k = 0; k < 2; ++k) {
    // A missing part counts as 0: "8" is at least 8.0 but not at least 8.1.
    std::uint64_t have = k < parts.size() ? parts[k] : 0;
    if (have != want[k]) return have > want[k];
  }
  return true;
}

// All three templates return the same 14 columns in the same order, so BuildForeignKeysResult can
// shape the reply without knowing which one was used.
std::string ForeignKeysQuery(const tDRVDBC& dbc, const TCatalogArg& pkCatalogArg, const TCatalogArg& pkSchemaArg,
                             const TCatalogArg& pkTableArg, const TCatalogArg& fkCatalogArg,
                             const TCatalogArg& fkSchemaArg, const TCatalogArg& fkTableArg) {
  const std::string pkCatalog = Given(pkCatalogArg), pkSchema = Given(pkSchemaArg), pkTable = Given(pkTableArg);
  const std::string fkCatalog = Given(fkCatalogArg), fkSchema = Given(fkSchemaArg), fkTable = Given(fkTableArg);
  const TLiterals lit(dbc);
  std::string condition, order;
  switch (dbc.backend) {
    case beMySQL: {
      std::string version;
      // When the version cannot be read, the older template is used, as it does not need
      // REFERENTIAL_CONSTRAINTS.
      const bool rules = GetServerVariable(dbc, "version", version) && ServerVersionAtLeast(version, 5, 1);
      // A MySQL database is an ODBC catalog, so the catalog arguments choose it and the schema
      // arguments play no part. A missing catalog means the current database, and a catalog
      // without its table adds no condition. Each condition ends in a blank so that the next can
      // follow.
      if (!pkTable.empty())
        condition += "AND K.REFERENCED_TABLE_SCHEMA =" + (pkCatalog.empty() ? "DATABASE()" : lit(pkCatalog)) +
                     " AND K.REFERENCED_TABLE_NAME = " + lit(pkTable) + " ";
      if (!fkTable.empty())
        condition += "AND K.TABLE_SCHEMA =" + (fkCatalog.empty() ? "DATABASE()" : lit(fkCatalog)) +
                     " AND K.TABLE_NAME = " + lit(fkTable) + " ";
      // ODBC's order: by the foreign-key table when the primary-key table is given, else by the
      // primary-key table; then the key's column sequence.
      if (!pkTable.empty())
        order = "ORDER BY K.TABLE_SCHEMA, K.TABLE_NAME, K.ORDINAL_POSITION, K.CONSTRAINT_NAME";
      else
        order = "ORDER BY K.REFERENCED_TABLE_SCHEMA, K.REFERENCED_TABLE_NAME, K.ORDINAL_POSITION, K.CONSTRAINT_NAME";
      if (!rules) return Format(MySqlOldForeignKeysTemplate, {condition, order});
      // The texts must follow the order of the %s marks: update rule, delete rule, condition,
      // order. The temporary strings behind the views live until the return expression is
      // complete, which is as long as Format needs them.
      return Format(MySqlForeignKeysTemplate,
                    {MySqlRule("R.UPDATE_RULE"), MySqlRule("R.DELETE_RULE"), condition, order});
    }
    case beOracle:
      // Oracle has schemas but no catalogs here, so owner and table filter independently of each
      // other. The comparisons are exact, without LIKE patterns.
      if (!pkSchema.empty()) condition += "AND B.OWNER=" + lit(pkSchema) + " ";
      if (!fkSchema.empty()) condition += "AND A.OWNER=" + lit(fkSchema) + " ";
      if (!pkTable.empty()) condition += "AND B.TABLE_NAME=" + lit(pkTable) + " ";
      if (!fkTable.empty()) condition += "AND A.TABLE_NAME=" + lit(fkTable) + " ";
      if (!pkTable.empty() && fkTable.empty()) order = "ORDER BY A.OWNER, A.TABLE_NAME, D.POSITION, B.TABLE_NAME";
      else if (pkTable.empty() && !fkTable.empty())
        order = "ORDER BY A.R_OWNER, B.TABLE_NAME, D.POSITION, A.TABLE_NAME";
      return Format(OracleForeignKeysTemplate, {condition, order});
    case beMaxDB:
    case beDB2:
      return {};
  }
  // Reached only for a backend value that no case names.
  return {};
}

std::string ProceduresQuery(const tDRVDBC& dbc, const TCatalogArg& catalogArg, const TCatalogArg& schemaArg,
                            const TCatalogArg& procedureArg) {
  const std::string catalog = Given(catalogArg), schema = Given(schemaArg), procedure = Given(procedureArg);
  const TLiterals lit(dbc);
  switch (dbc.backend) {
    case beMySQL: {
      // The catalog is a name, not a pattern; an empty one names no database, so it lists nothing.
      std::string query(MySqlProceduresQuery);
      std::string_view joint = "where ";
      if (catalogArg) {
        query += std::string(joint) + "ROUTINE_SCHEMA = " + lit(catalog);
        joint = " and ";
      }
      if (!procedure.empty()) query += std::string(joint) + "ROUTINE_NAME like " + lit(procedure);
      query += " ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME";
      return query;
    }
    case beOracle: {
      std::string query(OracleProceduresQuery);
      const TDottedName name = SplitAtDot(procedure);
      const std::string member =
          name.tail ? " and PROCEDURE_NAME = " + lit(*name.tail) : std::string(" and PROCEDURE_NAME is null ");
      if (!schema.empty() && !name.head.empty())
        query += "where OWNER like " + lit(schema) + " and OBJECT_NAME like " + lit(name.head) + member;
      else if (!schema.empty())
        query += "where OWNER like " + lit(schema);
      else if (!name.head.empty())
        query += "where OBJECT_NAME like " + lit(name.head) + member;
      query += " order by owner,procedure_name";
      return query;
    }
    case beMaxDB:
    case beDB2:
      return {};
  }
  return {};
}

std::string ProcedureColumnsQuery(const tDRVDBC& dbc, const TCatalogArg& catalogArg, const TCatalogArg& schemaArg,
                                  const TCatalogArg& procedureArg, const TCatalogArg& columnArg) {
  const TLiterals lit(dbc);
  if (dbc.backend == beMySQL) {
    std::string version;
    // An unreadable version is treated like an old one. The empty text tells
    // BuildProcedureColumnsResult to answer without asking the server.
    if (!GetServerVariable(dbc, "version", version) || !ServerVersionAtLeast(version, 5, 5)) return {};
    std::string query(MySqlProcedureColumnsQuery);
    // Arguments are tested for presence, not for emptiness, unlike in ProceduresQuery: an empty
    // text that was passed becomes a real filter.
    if (catalogArg) query += " AND P.SPECIFIC_SCHEMA = " + lit(*catalogArg);
    if (procedureArg) query += " AND P.SPECIFIC_NAME LIKE " + lit(*procedureArg);
    // The return value has no name, and IFNULL gives it the empty one. An empty column argument
    // thus selects just the return value, and the pattern % includes it, which a comparison with
    // NULL would not.
    if (columnArg) query += " AND IFNULL(P.PARAMETER_NAME,'') LIKE " + lit(*columnArg);
    // A function's return value has position 0 and so comes before its parameters.
    query += " ORDER BY P.SPECIFIC_SCHEMA, P.SPECIFIC_NAME, P.ORDINAL_POSITION";
    return query;
  }
  if (dbc.backend != beOracle) return {};
  const std::string schema = Given(schemaArg), procedure = Given(procedureArg);
  std::string query(OracleProcedureColumnsQuery);
  // PKG.PROC names a packaged procedure; a name without a dot a procedure outside packages.
  std::optional<std::string> package;
  // Without a dot the whole argument is the name and is not cut.
  std::string name = procedure;
  if (std::size_t dot = procedure.find('.'); dot != std::string::npos) {
    package = procedure.substr(0, dot);
    name = procedure.substr(dot + 1, MaxMemberNameLength);
  }
  if (!schema.empty()) query += " AND OWNER like " + lit(schema);
  // With a dot the package part decides whether there is a filter, without one the name does.
  // PKG.PROC adds OBJECT_NAME like 'PKG's member PROC together with PACKAGE_NAME like the package;
  // PROC alone asks for a null PACKAGE_NAME.
  if (package ? !package->empty() : !name.empty()) {
    query += " AND OBJECT_NAME like " + lit(name) + " AND PACKAGE_NAME";
    query += package ? " like " + lit(*package) : std::string(" is null ");
  }
  // Here procedure_name is the alias of the CASE expression in the select list, so rows sort by
  // the combined PKG.PROC name.
  query += " order by owner,procedure_name,ORDINAL_POSITION";
  return query;
}

SQLRETURN BuildForeignKeysResult(tDRVSTMT& stmt, const TCatalogArg& pkCatalog, const TCatalogArg& pkSchema,
                                 const TCatalogArg& pkTable, const TCatalogArg& fkCatalog,
                                 const TCatalogArg& fkSchema, const TCatalogArg& fkTable) {
  // The old result goes first, so a failure further on does not leave rows of an earlier call
  // behind.
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  std::string query = ForeignKeysQuery(*stmt.dbc, pkCatalog, pkSchema, pkTable, fkCatalog, fkSchema, fkTable);
  SQLRETURN rc = SendCatalogQuery(stmt, std::move(query));
  // A failed exchange, or one that brought no result set, has no columns to shape.
  if (rc != SQL_SUCCESS || !stmt.resultset) return rc;
  static constexpr TResultColumn Columns[] = {
      {"PKTABLE_CAT", "varchar", false},   {"PKTABLE_SCHEM", "varchar", false}, {"PKTABLE_NAME", "varchar", true},
      {"PKCOLUMN_NAME", "varchar", true},  {"FKTABLE_CAT", "varchar", false},   {"FKTABLE_SCHEM", "varchar", false},
      {"FKTABLE_NAME", "varchar", true},   {"FKCOLUMN_NAME", "varchar", true},  {"KEY_SEQ", "smallint", true},
      {"UPDATE_RULE", "smallint", false},  {"DELETE_RULE", "smallint", false},  {"FK_NAME", "varchar", false},
      {"PK_NAME", "varchar", false},       {"DEFERRABILITY", "smallint", false},
  };
  // Replaces the short aliases of the templates, such as rs or pn, with the ODBC names.
  ShapeColumns(*stmt.resultset, Columns);
  return rc;
}

SQLRETURN BuildProceduresResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                const TCatalogArg& procedure) {
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  SQLRETURN rc = SendCatalogQuery(stmt, ProceduresQuery(*stmt.dbc, catalog, schema, procedure));
  if (rc != SQL_SUCCESS || !stmt.resultset) return rc;
  static constexpr TResultColumn Columns[] = {
      {"PROCEDURE_CAT", "varchar", false},  {"PROCEDURE_SCHEM", "varchar", false},  {"PROCEDURE_NAME", "varchar", true},
      {"NUM_INPUT_PARAMS", "int", false},   {"NUM_OUTPUT_PARAMS", "int", false},    {"NUM_RESULT_SETS", "int", false},
      {"REMARKS", "varchar", false},        {"PROCEDURE_TYPE", "smallint", false},
  };
  // Both procedure queries return these 8 columns in this order.
  ShapeColumns(*stmt.resultset, Columns);
  return rc;
}

SQLRETURN BuildProcedureColumnsResult(tDRVSTMT& stmt, const TCatalogArg& catalog, const TCatalogArg& schema,
                                      const TCatalogArg& procedure, const TCatalogArg& column) {
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  const tDRVDBC& dbc = *stmt.dbc;
  std::string query = ProcedureColumnsQuery(dbc, catalog, schema, procedure, column);
  if (query.empty()) {
    // No dictionary to ask: the columns of the result and no rows.
    TCatalogRows rows(stmt);
    for (const TResultColumn& c : ProcedureColumnsColumns) rows.Column(c.name, c.type, c.notNull);
    rows.FinishAppended();
    if (dbc.backend != beMySQL) return SQL_SUCCESS;
    return PostDiagnosticDetail("01000", stmt.diag, VersionOf(stmt),
                                "MySQL server does not provide the requested information");
  }
  SQLRETURN rc = SendCatalogQuery(stmt, std::move(query));
  if (rc != SQL_SUCCESS || !stmt.resultset) return rc;
  TResultSet& result = *stmt.resultset;
  ShapeColumns(result, ProcedureColumnsColumns);
  // DATA_TYPE and TYPE_NAME carry the server's type name; the catalogue gives the ODBC values.
  if (result.ColumnCount() < 16) return rc;
  for (std::size_t row = 0; row < result.RowCount(); ++row) {
    const std::string serverType(result.Value(row, 5).value_or(""));
    const ttyperow& type = FindTypeRow(dbc, serverType);
    const std::optional<std::int32_t> dataType = GetTypeCellInt(type, tcDataType);
    SetCell(result, row, 5,
            NumberText(dataType ? std::optional<std::int32_t>(DataTypeForVersion(
                                      static_cast<SQLSMALLINT>(*dataType), VersionOf(stmt)))
                                : std::nullopt));
    if (dbc.backend == beMySQL) {
      // Sizes as SQLColumns gives them for a column of the same type.
      const TColumnType described = DescribeColumnType(dbc, serverType);
      SetCell(result, row, 7, NumberText(ClampToInt32(described.columnSize)));
      SetCell(result, row, 8, NumberText(ClampToInt32(described.octetLength)));
      SetCell(result, row, 9, NumberText(described.decimalDigits));
      if (described.IsCharacter() || described.IsBinary())
        SetCell(result, row, 16, NumberText(ClampToInt32(described.octetLength)));
    }
    const std::optional<std::string_view> typeName =
        dbc.backend == beMySQL ? TypeNameToTypeName(dbc, serverType) : GetTypeCellText(type, tcTypeName);
    SetCell(result, row, 6, typeName);
    SetCell(result, row, 14, NumberText(GetTypeCellInt(type, tcSqlDataType)));
    SetCell(result, row, 15, NumberText(GetTypeCellInt(type, tcSqlDatetimeSub)));
  }
  return rc;
}

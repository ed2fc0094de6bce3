// SQLDescribeCol and SQLColAttribute.
#include <cstring>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_execution.h"
#include "core/ascii_case.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "server/table_aliases.h"
#include "sql/key_catalog.h"
#include "sql/type_catalogue.h"

namespace {

// Answers what a result column looks like: its name, type, sizes, nullability and origin. Both
// entry points take the connection lock and then go through FindColumn, which has the statement
// described if it has not run yet, checks the column number and fills a DescribedColumn.
// DescribeCol copies a fixed set of values out of it. ColAttribute picks one value by identifier
// and looks up the cached table column only for the attributes that need it. Date and time types
// may arrive under ODBC 2 or ODBC 3 codes, so the small helpers accept both and report the ODBC 3
// ones.
SQLSMALLINT Odbc3DateTime(SQLSMALLINT type) {
  switch (type) {
    case SQL_DATE: return SQL_TYPE_DATE;
    case SQL_TIME: return SQL_TYPE_TIME;
    case SQL_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return type;
  }
}

// Describes a statement that was not executed yet, without running it.
SQLRETURN EnsureDescribed(ExportCall& call) {
  SQLRETURN rc = DescribeUnexecuted(call);
  // FindColumn stops on anything but SQL_SUCCESS, so a mere warning from describing must not look
  // like a failure there.
  return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
}

// Takes both generations of codes, because the data type in a DescribedColumn has not been through
// Odbc3DateTime.
bool IsDateTime(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP || type == SQL_DATE ||
         type == SQL_TIME || type == SQL_TIMESTAMP;
}

// The verbose type and date-time subcode of a concise type.
SQLSMALLINT VerboseType(SQLSMALLINT concise) { return IsDateTime(concise) ? SQL_DATETIME : concise; }
// Converting first lets SQL_DATE and SQL_TYPE_DATE share one case. Types that are not date or time
// have no subcode and give 0.
SQLSMALLINT DateTimeSubcode(SQLSMALLINT concise) {
  switch (Odbc3DateTime(concise)) {
    case SQL_TYPE_DATE: return SQL_CODE_DATE;
    case SQL_TYPE_TIME: return SQL_CODE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_CODE_TIMESTAMP;
    default: return 0;
  }
}

// Binary data compares byte by byte; text as its collation does ("_bin", "_cs" and binary ones).
bool IsCaseSensitive(const TColumnType& d, const tfield& f, const tcolumn* cached) {
  // A blob flag counts as binary only when the type is not a character type; a text blob goes on
  // to the collation test.
  if (d.IsBinary() || (f.blob && !d.IsCharacter())) return true;
  // Without a cached column there is no collation to judge by, so text of unknown origin is
  // reported as case-insensitive.
  if (!d.IsCharacter() || !cached) return false;
  const std::string collation = UpperAscii(cached->charset);
  // The name is already in upper case, so "utf8mb4_bin" matches as "UTF8MB4_BIN". The search for
  // "_BIN" at any position also catches names that go on after it, such as "Latin1_General_BIN2".
  return collation == "BINARY" || collation.ends_with("_BIN") || collation.ends_with("_CS") ||
         collation.find("_BIN") != std::string::npos;
}

// The field pointer refers into the statement's result set and owns nothing, so a DescribedColumn
// must not outlive that result or the lock it was filled under.
struct DescribedColumn {
  const tfield* field = nullptr;
  const ttyperow* type = nullptr;
  SQLSMALLINT dataType = SQL_VARCHAR;
  TColumnType description;
};

// Common start of both functions: describe, check the number, find the description and its type.
SQLRETURN FindColumn(ExportCall& call, SQLUSMALLINT number, bool needResult, DescribedColumn& out) {
  SQLRETURN rc = EnsureDescribed(call);
  if (rc != SQL_SUCCESS) {
    call.writeTrailer = false;
    return rc;
  }
  tDRVSTMT& stmt = *call.stmt;
  // Only ColAttribute asks for this test. A statement with neither rows nor columns gets 07005
  // there, while DescribeCol goes on to the number check and reports 07009.
  if (needResult && stmt.rowcount < 1 && stmt.columncount < 1) {
    call.writeTrailer = false;
    return call.Post("07005");
  }
  // Column numbers start at 1, and 0 is refused before the subtraction below could wrap. With
  // three columns, 3 reads fields[2] and 4 gives 07009. The result set is tested for null before
  // its columns are counted.
  if (number == 0 || !stmt.resultset || number > stmt.resultset->ColumnCount()) {
    call.writeTrailer = false;
    return call.Post("07009");
  }
  out.field = &stmt.resultset->fields[number - 1u];
  out.description = DescribeColumnType(*stmt.dbc, out.field->type);
  out.type = out.description.row;
  out.dataType = out.description.dataType;
  // Back ends that report precision and scale apart from the type name.
  const tfield& f = *out.field;
  TColumnType& d = out.description;
  // A "(" in the type name means the size was already given there, so the separate values are used
  // only without one. Precision 10 and scale 2 give column size 10, 2 decimal digits and a length
  // of 12, the extra two being room for sign and decimal point. A negative scale adds digits
  // before the point: precision 5 and scale -2 give size 7 and no decimal digits.
  if ((out.dataType == SQL_DECIMAL || out.dataType == SQL_NUMERIC) && f.type.find('(') == std::string::npos &&
      stmt.dbc->backend != beMySQL && f.precision > 0) {
    d.columnSize = f.scale >= 0 ? f.precision : f.precision - f.scale;
    d.decimalDigits = static_cast<std::int16_t>(f.scale >= 0 && f.scale <= 127 ? f.scale : 0);
    d.octetLength = d.displaySize = d.columnSize + 2;
  }
  // Binary data is displayed as two hex digits per byte, so a length of 16 gives 16 octets but a
  // display size of 32. For text all three sizes are the reported length.
  if ((d.IsCharacter() || d.IsBinary()) && f.type.find('(') == std::string::npos && stmt.dbc->backend != beMySQL &&
      f.length > 0) {
    d.columnSize = d.octetLength = f.length;
    d.displaySize = d.IsBinary() ? 2 * static_cast<std::int64_t>(f.length) : f.length;
  }
  return SQL_SUCCESS;
}

}  // namespace

namespace odbc {

// Each output pointer except the name buffer is tested before it is written, so a caller may pass
// null for what it does not want. When the column cannot be found, the name is emptied and the
// other outputs keep their old values.
SQLRETURN DescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName, SQLSMALLINT BufferLength,
                      SQLSMALLINT* NameLength, SQLSMALLINT* DataType, SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                      SQLSMALLINT* Nullable) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLDescribeCol: %p, ColumnNumber:%d", StatementHandle, ColumnNumber); },
                   [&](ExportCall& call) -> SQLRETURN {
    // Types and origins are read from the connection's catalog, which a reload may replace.
    ConnectionLock lock(call.dbc->mutex);
    DescribedColumn col;
    SQLRETURN rc = FindColumn(call, ColumnNumber, false, col);
    if (rc != SQL_SUCCESS) {
      WriteEmptyText(ColumnName, BufferLength);
      return rc;
    }
    const tfield& f = *col.field;
    // The result of copying the name is kept and returned last, so the remaining outputs are
    // filled whatever it is.
    rc = CopyOutputText(f.name, ColumnName, BufferLength, NameLength, &call.config(), OutputConversion::ByConfig,
                        call.diag);
    if (DataType) *DataType = Odbc3DateTime(col.dataType);
    if (ColumnSize) *ColumnSize = static_cast<SQLULEN>(col.description.columnSize);
    if (DecimalDigits) *DecimalDigits = col.description.decimalDigits.value_or(0);
    // This follows the flag sent with the result, whereas SQL_DESC_NULLABLE in ColAttribute
    // prefers the cached column when there is one.
    if (Nullable) *Nullable = f.not_null ? SQL_NO_NULLS : SQL_NULLABLE;
    return rc;
  });
}

SQLRETURN ColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                       SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                       SQLLEN* NumericAttribute) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat("SQLColAttribute: SHandle: %p, ColumnNumber: %d, FieldIdentifier: %d",
                                        StatementHandle, ColumnNumber, FieldIdentifier);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    // Each answered identifier sets exactly one of these two, and which one is set decides below
    // whether the numeric or the character output is written.
    std::optional<std::string> text;
    std::optional<SQLLEN> number;
    // Hands the return code back, so an exit can record its trace line and return in one
    // expression.
    auto trailer = [&](SQLRETURN rc) {
      std::string shown = text ? *text : std::string();
      call.trailer = NumericAttribute
                         ? TraceFormat("  --> %d, CharacterAttribute: %s, NumericAttribute: %d", rc, shown,
                                       *NumericAttribute)
                         : TraceFormat("  --> %d, CharacterAttribute: %s, NumericAttribute: <NULL>", rc, shown);
      return rc;
    };
    // Held until the answer is written, because the column, its table and the cached entry are
    // used through pointers up to then.
    ConnectionLock lock(call.dbc->mutex);
    DescribedColumn col;
    SQLRETURN rc = FindColumn(call, ColumnNumber, true, col);
    if (rc != SQL_SUCCESS) {
      WriteEmptyText(CharacterAttribute, BufferLength);
      return rc;
    }
    tDRVSTMT& stmt = *call.stmt;
    const tfield& f = *col.field;
    const ttyperow& type = *col.type;
    // A type cell without a value reads as empty text, or as 0 in the numeric variant.
    auto cellText = [&](int cell) { return std::string(GetTypeCellText(type, cell).value_or("")); };
    auto cellInt = [&](int cell) { return static_cast<SQLLEN>(GetTypeCellInt(type, cell).value_or(0)); };

    const TColumnType& d = col.description;
    SQLUSMALLINT id = FieldIdentifier;
    // Only ODBC 2 identifiers with the same meaning as their ODBC 3 counterparts are folded here.
    // Length, precision and scale stay apart because answers can differ: SQL_COLUMN_LENGTH gives
    // the octet length, SQL_DESC_LENGTH the column size.
    switch (id) {
      case SQL_COLUMN_NAME: id = SQL_DESC_NAME; break;
      case SQL_COLUMN_NULLABLE: id = SQL_DESC_NULLABLE; break;
      case SQL_COLUMN_COUNT: id = SQL_DESC_COUNT; break;
      default: break;
    }
    const tOtable* table = nullptr;
    const tcolumn* cached = nullptr;
    // Run only by the cases that need the origin. It may leave both pointers null, so each user
    // has to test them.
    auto lookup = [&] { cached = FindOriginColumn(stmt, f, &table); };
    switch (id) {
      // The ODBC 2 attributes keep their ODBC 2 meaning: column size, decimal digits and
      // transfer octet length.
      case SQL_COLUMN_LENGTH: number = static_cast<SQLLEN>(d.octetLength); break;
      case SQL_COLUMN_PRECISION: number = static_cast<SQLLEN>(d.columnSize); break;
      case SQL_COLUMN_SCALE: number = d.decimalDigits.value_or(0); break;
      case SQL_DESC_CONCISE_TYPE: number = Odbc3DateTime(col.dataType); break;
      case SQL_DESC_DISPLAY_SIZE: number = static_cast<SQLLEN>(d.displaySize); break;
      case SQL_DESC_UNSIGNED: number = f.unsigned_ ? SQL_TRUE : SQL_FALSE; break;
      // No type of these back ends has a fixed precision and scale of its own, as SQLGetTypeInfo says.
      case SQL_DESC_FIXED_PREC_SCALE: number = cellInt(tcFixedPrecScale); break;
      // Cursors are read-only: positioned updates are not offered.
      case SQL_DESC_UPDATABLE: number = SQL_ATTR_READONLY; break;
      case SQL_DESC_AUTO_UNIQUE_VALUE:
        lookup();
        // The comparison ignores case, and a column the cache does not know counts as not
        // auto-incrementing.
        number = cached && UpperAscii(cached->extra).find("AUTO_INCREMENT") != std::string::npos ? 1 : 0;
        break;
      case SQL_DESC_CASE_SENSITIVE:
        lookup();
        number = IsCaseSensitive(d, f, cached) ? SQL_TRUE : SQL_FALSE;
        break;
      case SQL_DESC_SEARCHABLE: number = cellInt(tcSearchable); break;
      case SQL_DESC_TYPE_NAME: text = DataSourceTypeName(stmt.dbc->backend, f.type); break;
      case SQL_DESC_TABLE_NAME: text = f.table; break;
      // A script that reports no origin leaves the reported table and the label.
      case SQL_DESC_BASE_TABLE_NAME: text = f.orgtable.empty() && f.orgname.empty() ? f.table : f.orgtable; break;
      // The database is the catalog, as TABLE_CAT of the catalog functions; there are no schemas.
      case SQL_DESC_CATALOG_NAME:
        lookup();
        // The cached table's database name comes first; the name reported with the field serves
        // when the table was not found.
        text = table && table->database ? table->database->name : f.database;
        break;
      case SQL_DESC_SCHEMA_NAME: text = std::string(); break;
      case SQL_DESC_LABEL:
      case SQL_DESC_NAME: text = f.name; break;
      case SQL_DESC_BASE_COLUMN_NAME:
        // The label stands in for the origin only if the column belongs to a table. With no
        // origin, table "t" and name "id" give "id"; a computed column without a table gives empty
        // text.
        text = f.orgname.empty() && f.orgtable.empty() && !f.table.empty() ? f.name : f.orgname;
        break;
      case SQL_DESC_LITERAL_PREFIX: text = cellText(tcLiteralPrefix); break;
      case SQL_DESC_LITERAL_SUFFIX: text = cellText(tcLiteralSuffix); break;
      case SQL_DESC_LOCAL_TYPE_NAME: text = cellText(tcLocalTypeName); break;
      case SQL_DESC_NUM_PREC_RADIX: number = cellInt(tcNumPrecRadix); break;
      case SQL_DESC_ROWVER:
        lookup();
        number = cached && IsRowVersionColumn(*cached) ? SQL_TRUE : SQL_FALSE;
        break;
      case SQL_DESC_COUNT: number = stmt.columncount; break;
      // A timestamp answers SQL_DATETIME here and SQL_CODE_TIMESTAMP as its subcode, while
      // SQL_DESC_CONCISE_TYPE gives SQL_TYPE_TIMESTAMP. Other types give the same value for both
      // type attributes.
      case SQL_DESC_TYPE: number = VerboseType(col.dataType); break;
      case SQL_DESC_DATETIME_INTERVAL_CODE: number = DateTimeSubcode(col.dataType); break;
      case SQL_DESC_LENGTH: number = static_cast<SQLLEN>(d.columnSize); break;
      case SQL_DESC_PRECISION:
        // Digits of a number; fraction digits of a time or timestamp; the length of the others.
        if (IsDateTime(col.dataType)) number = d.decimalDigits.value_or(0);
        else number = static_cast<SQLLEN>(d.columnSize);
        break;
      case SQL_DESC_SCALE: number = d.decimalDigits.value_or(0); break;
      case SQL_DESC_NULLABLE:
        // A column the cache does not know (computed, or from an unknown table) follows its description.
        lookup();
        if (cached) number = cached->nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        else number = f.not_null ? SQL_NO_NULLS : SQL_NULLABLE;
        break;
      case SQL_DESC_UNNAMED: number = SQL_NAMED; break;
      case SQL_DESC_OCTET_LENGTH: number = static_cast<SQLLEN>(d.octetLength); break;
      case 1211: number = 0; break;
      case 1212: number = f.primary_key ? 1 : 0; break;
      default:
        // An identifier this driver does not answer: nothing is written.
        return trailer(call.Post("HY091"));
    }
    // A numeric answer also empties the character buffer and sets its length to 0, so no old text
    // is taken for the answer.
    if (number) {
      if (NumericAttribute) *NumericAttribute = *number;
      if (StringLength) *StringLength = 0;
      WriteEmptyText(CharacterAttribute, BufferLength);
      return trailer(SQL_SUCCESS);
    }
    // For a text answer the numeric output is left as the caller had it.
    rc = CopyOutputText(text.value_or(""), CharacterAttribute, BufferLength, StringLength, &call.config(),
                        OutputConversion::ByConfig, call.diag);
    return trailer(rc);
  });
}

}  // namespace odbc

// SQLDescribeCol and SQLColAttribute.
#include <cstring>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_execution.h"
#include "server/metadata_cache.h"
#include "server/result_set.h"
#include "sql/ascii_case.h"
#include "sql/type_catalogue.h"

namespace {

SQLSMALLINT Odbc3DateTime(SQLSMALLINT type) {
  switch (type) {
    case SQL_DATE: return SQL_TYPE_DATE;
    case SQL_TIME: return SQL_TYPE_TIME;
    case SQL_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return type;
  }
}

// Runs a statement that was not executed yet; its result is kept for the application's SQLExecute.
SQLRETURN EnsureExecuted(ExportCall& call, SQLHSTMT handle) {
  if (call.stmt->executed) return SQL_SUCCESS;
  SQLRETURN rc = ExecuteStatement(handle, true);
  return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
}

// The cached table a result column comes from, or nothing.
const tOtable* CachedTable(const tDRVSTMT& stmt, const tfield& field) {
  if (field.table.empty()) return nullptr;
  std::vector<tOtable*> tables = FindTablesByName(stmt.dbc->serverinfo, field.table);
  if (tables.empty()) return nullptr;
  for (const tOtable* t : tables)
    if (t->database && EqualsIgnoreCase(t->database->name, stmt.dbc->database)) return t;
  return tables.front();
}

const tcolumn* CachedColumn(const tOtable* table, const tfield& field) {
  for (const tcolumn* c = table ? table->columns : nullptr; c; c = c->next)
    if (c->name == field.name) return c;
  return nullptr;
}

bool IsSizedByDeclaration(SQLSMALLINT type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
    case SQL_DECIMAL: case SQL_NUMERIC:
      return true;
    default:
      return false;
  }
}

// The number in the declared type's parentheses, when there is one.
std::optional<SQLULEN> DeclaredSize(std::string_view type) {
  std::size_t open = type.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  SQLULEN n = 0;
  std::size_t i = open + 1;
  if (i >= type.size() || type[i] < '0' || type[i] > '9') return std::nullopt;
  for (; i < type.size() && type[i] >= '0' && type[i] <= '9'; ++i) {
    n = n * 10 + static_cast<SQLULEN>(type[i] - '0');
    if (n > 0x7FFFFFFF) return std::nullopt;
  }
  return n;
}

struct DescribedColumn {
  const tfield* field = nullptr;
  const ttyperow* type = nullptr;
  SQLSMALLINT dataType = SQL_VARCHAR;
};

// Common start of both functions: execute, check the number, find the description and its type.
SQLRETURN FindColumn(ExportCall& call, SQLHSTMT handle, SQLUSMALLINT number, bool needResult, DescribedColumn& out) {
  SQLRETURN rc = EnsureExecuted(call, handle);
  if (rc != SQL_SUCCESS) {
    call.writeTrailer = false;
    return rc;
  }
  tDRVSTMT& stmt = *call.stmt;
  if (needResult && stmt.rowcount < 1 && stmt.columncount < 1) {
    call.writeTrailer = false;
    return call.Post("07005");
  }
  if (number == 0 || !stmt.resultset || number > stmt.resultset->ColumnCount()) {
    call.writeTrailer = false;
    return call.Post("07009");
  }
  out.field = &stmt.resultset->fields[number - 1u];
  out.type = &FindTypeRow(*stmt.dbc, out.field->type);
  out.dataType = static_cast<SQLSMALLINT>(GetTypeCellInt(*out.type, tcDataType).value_or(SQL_VARCHAR));
  return SQL_SUCCESS;
}

}  // namespace

namespace odbc {

SQLRETURN DescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName, SQLSMALLINT BufferLength,
                      SQLSMALLINT* NameLength, SQLSMALLINT* DataType, SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits,
                      SQLSMALLINT* Nullable) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] { return TraceFormat("SQLDescribeCol: %p, ColumnNumber:%d", StatementHandle, ColumnNumber); },
                   [&](ExportCall& call) -> SQLRETURN {
    DescribedColumn col;
    SQLRETURN rc = FindColumn(call, StatementHandle, ColumnNumber, false, col);
    if (rc != SQL_SUCCESS) {
      if (ColumnName && BufferLength > 0) ColumnName[0] = '\0';
      return rc;
    }
    const tfield& f = *col.field;
    rc = CopyOutputText(f.name, ColumnName, BufferLength, NameLength, &call.config(), OutputConversion::ByConfig,
                        call.diag);
    if (DataType) *DataType = Odbc3DateTime(col.dataType);
    if (ColumnSize) {
      std::optional<SQLULEN> declared = IsSizedByDeclaration(col.dataType) ? DeclaredSize(f.type) : std::nullopt;
      *ColumnSize = declared ? *declared
                             : static_cast<SQLULEN>(std::max(0, GetTypeCellInt(*col.type, tcColumnSize).value_or(0)));
    }
    if (DecimalDigits) {
      SQLSMALLINT digits = 0;
      if (col.dataType == SQL_DECIMAL || col.dataType == SQL_NUMERIC) {
        if (f.scale > 0 && f.scale <= 127) digits = static_cast<SQLSMALLINT>(f.scale);
        else digits = static_cast<SQLSMALLINT>(GetTypeDecimalDigits(*call.dbc, f.type).value_or(0));
      }
      *DecimalDigits = digits;
    }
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
    std::optional<std::string> text;
    std::optional<SQLLEN> number;
    auto trailer = [&](SQLRETURN rc) {
      std::string shown = text ? *text : std::string();
      call.trailer = NumericAttribute
                         ? TraceFormat("  --> %d, CharacterAttribute: %s, NumericAttribute: %d", rc, shown,
                                       *NumericAttribute)
                         : TraceFormat("  --> %d, CharacterAttribute: %s, NumericAttribute: <NULL>", rc, shown);
      return rc;
    };
    DescribedColumn col;
    SQLRETURN rc = FindColumn(call, StatementHandle, ColumnNumber, true, col);
    if (rc != SQL_SUCCESS) {
      if (CharacterAttribute && BufferLength > 0) static_cast<char*>(CharacterAttribute)[0] = '\0';
      return rc;
    }
    tDRVSTMT& stmt = *call.stmt;
    const tfield& f = *col.field;
    const ttyperow& type = *col.type;
    auto cellText = [&](int cell) { return std::string(GetTypeCellText(type, cell).value_or("")); };
    auto cellInt = [&](int cell) { return static_cast<SQLLEN>(GetTypeCellInt(type, cell).value_or(0)); };

    SQLUSMALLINT id = FieldIdentifier;
    switch (id) {
      case SQL_COLUMN_NAME: id = SQL_DESC_NAME; break;
      case SQL_COLUMN_LENGTH: id = SQL_DESC_OCTET_LENGTH; break;
      case SQL_COLUMN_PRECISION: id = SQL_DESC_PRECISION; break;
      case SQL_COLUMN_SCALE: id = SQL_DESC_SCALE; break;
      case SQL_COLUMN_NULLABLE: id = SQL_DESC_NULLABLE; break;
      case SQL_COLUMN_COUNT: id = SQL_DESC_COUNT; break;
      default: break;
    }
    const tOtable* table = nullptr;
    const tcolumn* cached = nullptr;
    auto lookup = [&] {
      table = CachedTable(stmt, f);
      cached = CachedColumn(table, f);
    };
    switch (id) {
      case SQL_DESC_CONCISE_TYPE: number = Odbc3DateTime(col.dataType); break;
      case SQL_DESC_DISPLAY_SIZE: number = GetTypeColumnSize(*call.dbc, f.type); break;
      case SQL_DESC_UNSIGNED: number = f.unsigned_ ? SQL_TRUE : SQL_FALSE; break;
      case SQL_DESC_FIXED_PREC_SCALE:
        lookup();
        number = cached && GetTypeCellText(type, tcCreateParams).has_value() ? 1 : 0;
        break;
      case SQL_DESC_UPDATABLE: number = stmt.sqltext.empty() ? SQL_ATTR_READWRITE_UNKNOWN : SQL_ATTR_WRITE; break;
      case SQL_DESC_AUTO_UNIQUE_VALUE:
        lookup();
        number = cached && UpperAscii(cached->extra).find("AUTO_INCREMENT") != std::string::npos ? 1 : 0;
        break;
      case SQL_DESC_CASE_SENSITIVE: number = 0; break;
      case SQL_DESC_SEARCHABLE: number = cellInt(tcSearchable); break;
      case SQL_DESC_TYPE_NAME: text = cellText(tcLocalTypeName); break;
      case SQL_DESC_TABLE_NAME:
      case SQL_DESC_BASE_TABLE_NAME: text = f.table; break;
      case SQL_DESC_SCHEMA_NAME:
        lookup();
        text = table && table->database ? table->database->name : std::string();
        break;
      case SQL_DESC_CATALOG_NAME: text = std::string(); break;
      case SQL_DESC_LABEL:
      case SQL_DESC_BASE_COLUMN_NAME:
      case SQL_DESC_NAME: text = f.name; break;
      case SQL_DESC_LITERAL_PREFIX: text = cellText(tcLiteralPrefix); break;
      case SQL_DESC_LITERAL_SUFFIX: text = cellText(tcLiteralSuffix); break;
      case SQL_DESC_LOCAL_TYPE_NAME: text = cellText(tcLocalTypeName); break;
      case SQL_DESC_NUM_PREC_RADIX: number = cellInt(tcNumPrecRadix); break;
      case SQL_DESC_ROWVER:
        lookup();
        number = cached && cached->type == "TIMESTAMP" ? 1 : 0;
        break;
      case SQL_DESC_COUNT: number = stmt.columncount; break;
      case SQL_DESC_TYPE: number = col.dataType; break;
      case SQL_DESC_LENGTH: number = f.length; break;
      case SQL_DESC_PRECISION:
        if (col.dataType >= SQL_NUMERIC && col.dataType <= SQL_DOUBLE) {
          if (col.dataType == SQL_DECIMAL && f.precision >= 1 && f.precision <= 127)
            number = f.scale >= 0 ? f.precision : f.precision - f.scale;
          else
            number = f.precision != 0 ? f.precision : f.length;
        } else {
          number = f.length;
        }
        break;
      case SQL_DESC_SCALE: number = f.scale >= 0 && f.scale <= 127 ? f.scale : 0; break;
      case SQL_DESC_NULLABLE:
        // A column the cache does not know (computed, or from an unknown table) follows its description.
        lookup();
        if (cached) number = cached->nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        else number = f.not_null ? SQL_NO_NULLS : SQL_NULLABLE;
        break;
      case SQL_DESC_UNNAMED: number = SQL_NAMED; break;
      case SQL_DESC_OCTET_LENGTH:
        if (col.dataType == SQL_WLONGVARCHAR || col.dataType == SQL_WVARCHAR || col.dataType == SQL_WCHAR)
          number = f.length < 67108863 ? 2 * static_cast<SQLLEN>(f.length) : f.length;
        else
          number = f.length;
        break;
      case 1211: number = 0; break;
      case 1212: number = f.primary_key ? 1 : 0; break;
      case SQL_DESC_DATETIME_INTERVAL_CODE: {
        const SQLSMALLINT concise = Odbc3DateTime(col.dataType);
        number = concise >= SQL_TYPE_DATE && concise <= SQL_TYPE_TIMESTAMP ? concise - SQL_TYPE_DATE + SQL_CODE_DATE : 0;
        break;
      }
      default:
        // An identifier this driver does not answer: nothing is written.
        return trailer(call.Post("HY091"));
    }
    if (number) {
      if (NumericAttribute) *NumericAttribute = *number;
      if (StringLength) *StringLength = 0;
      if (CharacterAttribute && BufferLength > 0) static_cast<char*>(CharacterAttribute)[0] = '\0';
      return trailer(SQL_SUCCESS);
    }
    rc = CopyOutputText(text.value_or(""), CharacterAttribute, BufferLength, StringLength, &call.config(),
                        OutputConversion::ByConfig, call.diag);
    return trailer(rc);
  });
}

}  // namespace odbc

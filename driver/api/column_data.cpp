// SQLGetData: one column of the current row converted to a C type.
#include <clocale>
#include <cstring>
#include <limits>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/text_conversion.h"
#include "server/result_set.h"
#include "sql/data_conversion.h"
#include "sql/type_catalogue.h"

namespace {

constexpr std::size_t ReadComplete = std::numeric_limits<std::size_t>::max();

// Posts the state of a conversion; 01S07 keeps the value.
SQLRETURN Report(ExportCall& call, ConversionStatus status) {
  if (status == ConversionStatus::Ok) return SQL_SUCCESS;
  return call.Post(ConversionSqlState(status));
}

template <class T>
SQLRETURN Store(SQLPOINTER target, SQLLEN* length, const T& value) {
  std::memcpy(target, &value, sizeof value);
  if (length) *length = static_cast<SQLLEN>(sizeof value);
  return SQL_SUCCESS;
}

template <class T>
SQLRETURN Integer(ExportCall& call, std::string_view text, SQLPOINTER target, SQLLEN* length) {
  T value{};
  ConversionStatus status = TextToInteger(text, value);
  if (ConversionFailed(status)) return Report(call, status);
  Store(target, length, value);
  return Report(call, status);
}

class ColumnReader {
 public:
  ColumnReader(ExportCall& call, tDRVSTMT& stmt, std::size_t column, std::string_view value)
      : call_(call), stmt_(stmt), column_(column), value_(value) {}

  // Character data in pieces: each call hands out what fits and remembers how far it got.
  SQLRETURN Characters(std::string_view text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return Pieces(text, target, bufferLength, length, 1, true);
  }

  SQLRETURN Binary(SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    return Pieces(value_, target, bufferLength, length, 1, false);
  }

  SQLRETURN WideCharacters(SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    std::u16string wide = SessionTextToUtf16(value_, *stmt_.dbc);
    std::string_view bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    return Pieces(bytes, target, bufferLength, length, 2, true);
  }

 private:
  // Hands out the next piece of a text of units of `unit` bytes; terminated pieces end in a zero unit.
  SQLRETURN Pieces(std::string_view text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length, std::size_t unit,
                   bool terminated) {
    if (bufferLength < 0) return call_.Post("HY090");
    std::size_t& offset = stmt_.readoffsets[column_];
    if (offset == ReadComplete) return SQL_NO_DATA;
    std::string_view rest = text.substr(std::min(offset, text.size()));
    if (length) *length = static_cast<SQLLEN>(rest.size());
    if (target == nullptr) return call_.Post("01004");
    std::size_t room = static_cast<std::size_t>(bufferLength);
    if (terminated) room = room >= unit ? (room / unit - 1) * unit : 0;
    else room -= room % unit;
    bool fits = rest.size() <= room;
    std::size_t n = fits ? rest.size() : room;
    const bool writable = bufferLength >= static_cast<SQLLEN>(unit) || !terminated;
    if (writable) {
      std::memcpy(target, rest.data(), n);
      if (terminated) std::memset(static_cast<char*>(target) + n, 0, unit);
    }
    if (fits && writable) {
      offset = ReadComplete;
      return SQL_SUCCESS;
    }
    offset += n;
    return call_.Post("01004");
  }

  ExportCall& call_;
  tDRVSTMT& stmt_;
  std::size_t column_;
  std::string_view value_;
};

}  // namespace

namespace odbc {

SQLRETURN GetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                  SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat("SQLGetData: %p, ColumnNumber: %d, TargetType: %d", StatementHandle,
                                        ColumnNumber, TargetType);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    SQLRETURN rc = [&]() -> SQLRETURN {
      tDRVSTMT& stmt = *call.stmt;
      const TResultSet* result = stmt.resultset;
      if (!result || ColumnNumber == 0 || ColumnNumber > result->ColumnCount()) {
        call.writeTrailer = false;
        return call.Post("07009");
      }
      if (stmt.currentrow < 0 || static_cast<std::size_t>(stmt.currentrow) >= result->RowCount())
        return call.Post("24000");
      if (stmt.readrow != stmt.currentrow) {
        stmt.readoffsets.assign(result->ColumnCount(), 0);
        stmt.readrow = stmt.currentrow;
      }
      const std::size_t column = ColumnNumber - 1u;
      std::optional<std::string_view> cell = result->Value(static_cast<std::size_t>(stmt.currentrow), column);
      if (!cell) {
        if (StrLen_or_Ind) *StrLen_or_Ind = SQL_NULL_DATA;
        return SQL_SUCCESS;
      }
      std::string_view text = *cell;
      const tDRVDBC& dbc = *stmt.dbc;
      const ttyperow& type = FindTypeRow(dbc, result->fields[column].type);
      const SQLSMALLINT defaultC = static_cast<SQLSMALLINT>(GetTypeCellInt(type, tcDefaultCType).value_or(SQL_C_CHAR));
      const SQLSMALLINT dataType = static_cast<SQLSMALLINT>(GetTypeCellInt(type, tcDataType).value_or(SQL_VARCHAR));

      SQLSMALLINT target = TargetType;
      int precision = 38, scale = 0;
      if (target == SQL_ARD_TYPE) {
        target = SQL_C_DEFAULT;
        for (const TDescRec* rec = stmt.ard.reclist; rec; rec = rec->next) {
          if (rec->recnumber == ColumnNumber && rec->concisetype != 0) {
            target = rec->concisetype;
            precision = rec->recprecision;
            scale = rec->recscale;
          }
        }
      }
      if (target == SQL_C_DEFAULT) {
        target = defaultC;
        if (dbc.config.msaccesshost && (target == SQL_C_SBIGINT || target == SQL_C_UBIGINT || target == SQL_BIGINT))
          target = SQL_C_CHAR;
      }

      ColumnReader reader(call, stmt, column, text);
      const bool character = target == SQL_C_CHAR || target == SQL_DECIMAL || target == SQL_C_BINARY ||
                             target == SQL_C_WCHAR;
      if (TargetValue == nullptr && !character) return call.Post("01004");
      const bool bitColumn = dataType == SQL_BIT;
      switch (target) {
        case SQL_C_CHAR:
          return reader.Characters(text, TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_DECIMAL: {
          // Decimal text with the locale's decimal separator.
          std::string converted(text);
          const char* separator = std::localeconv()->decimal_point;
          std::size_t point = converted.find('.');
          if (separator && std::strcmp(separator, ".") != 0 && point != std::string::npos)
            converted.replace(point, 1, separator);
          return reader.Characters(converted, TargetValue, BufferLength, StrLen_or_Ind);
        }
        case SQL_C_BINARY:
          return reader.Binary(TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_C_WCHAR:
          return reader.WideCharacters(TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_C_BIT:
          if (bitColumn) {
            if (text.empty()) return call.Post("22018");
            return Store(TargetValue, StrLen_or_Ind, static_cast<unsigned char>(text[0] != 0 ? 1 : 0));
          } else {
            double value = 0;
            ConversionStatus status = TextToDouble(text, value);
            if (ConversionFailed(status)) return Report(call, status);
            if (value < 0 || value >= 2) return call.Post("22003");
            unsigned char bit = value >= 1 ? 1 : 0;
            Store(TargetValue, StrLen_or_Ind, bit);
            return (value != 0 && value != 1) ? call.Post("01S07") : SQL_SUCCESS;
          }
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
          if (bitColumn) {
            if (text.empty()) return call.Post("22018");
            return Store(TargetValue, StrLen_or_Ind, static_cast<signed char>(text[0]));
          }
          return Integer<std::int8_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_UTINYINT:
          if (bitColumn) {
            if (text.empty()) return call.Post("22018");
            return Store(TargetValue, StrLen_or_Ind, static_cast<unsigned char>(text[0]));
          }
          return Integer<std::uint8_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
          if (bitColumn) {
            if (text.size() < 2) return Store(TargetValue, StrLen_or_Ind, static_cast<std::int16_t>(static_cast<unsigned char>(text.empty() ? 0 : text[0])));
            return Store(TargetValue, StrLen_or_Ind,
                         static_cast<std::int16_t>(static_cast<unsigned char>(text[0]) * 256 + static_cast<unsigned char>(text[1])));
          }
          return Integer<std::int16_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_USHORT:
          return Integer<std::uint16_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_LONG:
        case SQL_C_SLONG:
          return Integer<std::int32_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_ULONG:
          return Integer<std::uint32_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_SBIGINT:
          return Integer<std::int64_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_UBIGINT:
          return Integer<std::uint64_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_FLOAT: {
          float value = 0;
          ConversionStatus status = TextToFloat(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        case SQL_C_DOUBLE: {
          double value = 0;
          ConversionStatus status = TextToDouble(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE: {
          SQL_DATE_STRUCT value{};
          ConversionStatus status = ParseDate(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME: {
          SQL_TIME_STRUCT value{};
          ConversionStatus status = ParseTime(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: {
          SQL_TIMESTAMP_STRUCT value{};
          ConversionStatus status = ParseTimestamp(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        case SQL_C_NUMERIC: {
          SQL_NUMERIC_STRUCT value{};
          ConversionStatus status = TextToNumeric(text, &value, precision, scale);
          if (ConversionFailed(status)) return Report(call, status);
          Store(TargetValue, StrLen_or_Ind, value);
          return Report(call, status);
        }
        default:
          // No conversion to this C type.
          return call.Post("07006");
      }
    }();
    if (call.writeTrailer && StrLen_or_Ind)
      call.trailer = TraceFormat("  --> %d, StrLen_or_Ind: %d", rc, *StrLen_or_Ind);
    return rc;
  });
}

}  // namespace odbc

// SQLGetData: one column of the current row converted to a C type.
#include "api/column_data.h"

#include <clocale>
#include <cstring>
#include <limits>

#include "api/entry_points.h"
#include "api/frame.h"
#include "core/text_conversion.h"
#include "server/result_set.h"
#include "sql/data_conversion.h"
#include "sql/type_catalogue.h"

namespace {

// Marks a column handed out to its end. No real offset can reach it, which keeps "all read" apart
// from offset 0 of an empty text: that one yields SQL_SUCCESS once and SQL_NO_DATA after.
constexpr std::size_t ReadComplete = std::numeric_limits<std::size_t>::max();

// Posts the state of a conversion; 01S07 keeps the value.
SQLRETURN Report(ExportCall& call, ConversionStatus status) {
  if (status == ConversionStatus::Ok) return SQL_SUCCESS;
  return call.Post(ConversionSqlState(status));
}

template <class T>
SQLRETURN Store(SQLPOINTER target, SQLLEN* length, const T& value) {
  // memcpy because the application's buffer need not be aligned for T. The size of T decides how
  // much is written; BufferLength plays no part for these types.
  std::memcpy(target, &value, sizeof value);
  if (length) *length = static_cast<SQLLEN>(sizeof value);
  return SQL_SUCCESS;
}

template <class T>
SQLRETURN Integer(ExportCall& call, std::string_view text, SQLPOINTER target, SQLLEN* length) {
  T value{};
  ConversionStatus status = TextToInteger(text, value);
  // A failed conversion returns before Store, so the application's buffer stays as it was. A
  // lesser status stores the value first and reports the warning after.
  if (ConversionFailed(status)) return Report(call, status);
  Store(target, length, value);
  return Report(call, status);
}

class ColumnReader {
 public:
  ColumnReader(ExportCall& call, tDRVSTMT& stmt, std::size_t column) : call_(call), stmt_(stmt), column_(column) {}

  // Character data in pieces, NUL bytes included: each call hands out what fits and remembers
  // how far it got.
  SQLRETURN Characters(std::string_view text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    return Pieces(text, target, bufferLength, length, 1, true);
  }

  SQLRETURN Binary(std::string_view bytes, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    return Pieces(bytes, target, bufferLength, length, 1, false);
  }

  // The whole text is converted anew at each call, and the offset counts bytes of the UTF-16 form,
  // so the conversion must give the same result from call to call. The view into wide stays valid
  // because Pieces copies before it returns.
  SQLRETURN WideCharacters(std::string_view text, SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    std::u16string wide = SessionTextToUtf16(text, *stmt_.dbc);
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
    // The min matters because substr throws when the start lies past the end.
    std::string_view rest = text.substr(std::min(offset, text.size()));
    // Reports what was left before this piece, not what is copied: 10 bytes through a 5-byte
    // character buffer report 10, 6 and 2 while 4, 4 and 2 are copied.
    if (length) *length = static_cast<SQLLEN>(rest.size());
    // A null target only asks for the length; the offset stays, so the next call starts at the
    // same place.
    if (target == nullptr) return call_.Post("01004");
    std::size_t room = static_cast<std::size_t>(bufferLength);
    // Room for whole units, minus the terminator: a 10-byte buffer holds 9 bytes of character
    // data, or (10 / 2 - 1) * 2 = 8 bytes of wide text. A buffer under one unit gives 0.
    if (terminated) room = room >= unit ? (room / unit - 1) * unit : 0;
    else room -= room % unit;
    bool fits = rest.size() <= room;
    std::size_t n = fits ? rest.size() : room;
    // A terminated piece needs at least one unit for the zero; without it nothing is written.
    // Binary data has no such need.
    const bool writable = bufferLength >= static_cast<SQLLEN>(unit) || !terminated;
    if (writable) {
      if (n > 0) std::memcpy(target, rest.data(), n);
      if (terminated) std::memset(static_cast<char*>(target) + n, 0, unit);
    }
    // writable counts too: an empty text fits a zero-length buffer but its terminator does not, so
    // the column is not marked as read and a larger buffer can still fetch it.
    if (fits && writable) {
      offset = ReadComplete;
      return SQL_SUCCESS;
    }
    // n excludes the terminator, so the next piece begins at the first byte not yet delivered.
    offset += n;
    return call_.Post("01004");
  }

  ExportCall& call_;
  tDRVSTMT& stmt_;
  std::size_t column_;
};

// Bits of a BIT column (from "bit(n)" or the reported length), 0 for any other column.
std::size_t BitColumnWidth(const tfield& f) {
  std::string_view type = f.type;
  // Setting bit 0x20 folds ASCII capitals, so "BIT(12)" matches like "bit(12)"; the check of the
  // fourth character keeps out longer names that merely begin with bit.
  const bool bit = type == "16" || (type.size() >= 3 && (type[0] | 0x20) == 'b' && (type[1] | 0x20) == 'i' &&
                                    (type[2] | 0x20) == 't' && (type.size() == 3 || type[3] == '('));
  if (!bit) return 0;
  std::size_t width = 0;
  if (type.size() > 4 && type[3] == '(') {
    for (std::size_t i = 4; i < type.size() && type[i] >= '0' && type[i] <= '9'; ++i)
      width = width * 10 + static_cast<std::size_t>(type[i] - '0');
  } else if (f.length > 0) {
    width = static_cast<std::size_t>(f.length);
  }
  // A width outside 1 to 64 counts as 1, so a BIT column never returns 0 and the value fits the
  // uint8_t of the plan.
  return width >= 1 && width <= 64 ? width : 1;
}

// The (width + 7) / 8 bytes of a BIT value, most significant first, from the decimal text the
// script sends; text that is no number is taken as the bytes themselves.
std::string BitBytes(std::string_view text, std::size_t width) {
  std::uint64_t value = 0;
  if (TextToInteger(text, value) != ConversionStatus::Ok) return std::string(text);
  // Width 12 gives (12 + 7) / 8 = 2 bytes. They are filled from the last one back: the text 2565,
  // which is 0x0A05, puts 0x05 at index 1 and then 0x0A at index 0.
  std::string bytes((width + 7) / 8, '\0');
  for (std::size_t i = bytes.size(); i-- > 0; value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
  return bytes;
}

// Binary data as character data: two upper-case hexadecimal digits a byte.
std::string HexText(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // unsigned char keeps bytes from 0x80 up positive, so c >> 4 stays within 0 to 15.
  for (unsigned char c : bytes) {
    hex += Digits[c >> 4];
    hex += Digits[c & 15];
  }
  return hex;
}

bool IsBinarySqlType(SQLSMALLINT type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// The type facts of a column, looked up for every column at the first value read of a result.
const TColumnPlan& ColumnPlan(const tDRVDBC& dbc, const TResultSet& result, std::size_t column) {
  // Equal sizes mean the plans are filled. The check sees the count alone, so code that replaces
  // fields by the same number of others has to clear plans as well.
  if (result.plans.size() != result.fields.size()) {
    result.plans.assign(result.fields.size(), TColumnPlan{});
    for (std::size_t i = 0; i < result.fields.size(); ++i) {
      const ttyperow& type = FindTypeRow(dbc, result.fields[i].type);
      TColumnPlan& plan = result.plans[i];
      plan.defaultctype = static_cast<SQLSMALLINT>(GetTypeCellInt(type, tcDefaultCType).value_or(SQL_C_CHAR));
      plan.datatype = static_cast<SQLSMALLINT>(GetTypeCellInt(type, tcDataType).value_or(SQL_VARCHAR));
      plan.bitwidth = static_cast<std::uint8_t>(BitColumnWidth(result.fields[i]));
    }
  }
  return result.plans[column];
}

}  // namespace

SQLRETURN ReadColumnData(ExportCall& call, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                         SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    // The lambda lets every early return end in one place, where the trailer can show the final
    // rc.
    SQLRETURN rc = [&]() -> SQLRETURN {
      tDRVSTMT& stmt = *call.stmt;
      const TResultSet* result = stmt.resultset;
      // Column 0, which ODBC reserves for bookmarks, is refused like one past the end.
      if (!result || ColumnNumber == 0 || ColumnNumber > result->ColumnCount()) {
        call.writeTrailer = false;
        return call.Post("07009");
      }
      if (stmt.currentrow < 0 || static_cast<std::size_t>(stmt.currentrow) >= result->RowCount())
        return call.Post("24000");
      const std::size_t column = ColumnNumber - 1u;
      // A new row clears all offsets; without this, a column read to its end on one row would
      // answer SQL_NO_DATA on the next.
      if (stmt.readrow != stmt.currentrow) {
        stmt.readoffsets.assign(result->ColumnCount(), 0);
        stmt.readrow = stmt.currentrow;
        stmt.readcolumn = column;
      } else if (stmt.readcolumn != column) {
        // Reading another column ends the pieces of the previous one: this one starts afresh.
        stmt.readoffsets[column] = 0;
        stmt.readcolumn = column;
      }
      std::optional<std::string_view> cell = result->Value(static_cast<std::size_t>(stmt.currentrow), column);
      if (!cell) {
        // SQL_NULL_DATA can be told only through the indicator, so a NULL without one is an error.
        // The offset is not marked as read, so a NULL can be read again.
        if (!StrLen_or_Ind) return call.Post("22002", "Indicator variable required but not supplied");
        *StrLen_or_Ind = SQL_NULL_DATA;
        return SQL_SUCCESS;
      }
      std::string_view text = *cell;
      const tDRVDBC& dbc = *stmt.dbc;
      const TColumnPlan& plan = ColumnPlan(dbc, *result, column);
      const SQLSMALLINT defaultC = plan.defaultctype;
      const SQLSMALLINT dataType = plan.datatype;
      const std::size_t bitWidth = plan.bitwidth;

      SQLSMALLINT target = TargetType;
      int precision = 38, scale = 0;
      // Must come before the SQL_C_DEFAULT step: with no matching record the target stays
      // SQL_C_DEFAULT and is resolved there.
      if (target == SQL_ARD_TYPE) {
        target = SQL_C_DEFAULT;
        for (const TDescRec* rec = stmt.ard.reclist; rec; rec = rec->next) {
          if (rec->recnumber == ColumnNumber && rec->concisetype != 0) {
            target = rec->concisetype;
            // A record whose precision was never set keeps the default.
            if (rec->recprecision > 0) precision = rec->recprecision;
            scale = rec->recscale;
          }
        }
      }
      if (target == SQL_C_DEFAULT) {
        target = defaultC;
        // With msaccesshost set, 64-bit integers default to text. The test sits inside the default
        // branch, so an explicit SQL_C_SBIGINT is still honoured.
        if (dbc.config.msaccesshost && (target == SQL_C_SBIGINT || target == SQL_C_UBIGINT || target == SQL_BIGINT))
          target = SQL_C_CHAR;
      }

      // A zero date is no date a structure can hold: it reads as NULL there (as text it stays).
      const bool dateStructure = target == SQL_C_DATE || target == SQL_C_TYPE_DATE || target == SQL_C_TIMESTAMP ||
                                 target == SQL_C_TYPE_TIMESTAMP;
      if (dateStructure && IsZeroDate(text)) {
        if (!StrLen_or_Ind) return call.Post("22002", "Indicator variable required but not supplied");
        *StrLen_or_Ind = SQL_NULL_DATA;
        return SQL_SUCCESS;
      }

      ColumnReader reader(call, stmt, column);
      const bool character = target == SQL_C_CHAR || target == SQL_DECIMAL || target == SQL_C_BINARY ||
                             target == SQL_C_WCHAR;
      if (TargetValue == nullptr && !character) return call.Post("01004");
      // Binary data (and a BIT of several bits) reads as bytes, and as hexadecimal text.
      std::string bytes;
      if (bitWidth > 0) bytes = BitBytes(text, bitWidth);
      // A BIT of one bit still reads as its decimal text, "1", though as binary it is the byte
      // 0x01. A bit(12) holding 2565 reads as the bytes 0A 05 or as the text "0A05".
      const bool binary = IsBinarySqlType(dataType) || bitWidth > 1;
      const std::string_view raw = bitWidth > 0 ? std::string_view(bytes) : text;
      switch (target) {
        case SQL_C_CHAR:
          if (binary) return reader.Characters(HexText(raw), TargetValue, BufferLength, StrLen_or_Ind);
          return reader.Characters(text, TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_DECIMAL: {
          // Decimal text with the locale's decimal separator.
          std::string converted(text);
          const char* separator = std::localeconv()->decimal_point;
          // Where the locale uses another separator the first point is replaced, so "12.50"
          // becomes "12,50"; the separator may be longer than one character.
          std::size_t point = converted.find('.');
          if (separator && std::strcmp(separator, ".") != 0 && point != std::string::npos)
            converted.replace(point, 1, separator);
          return reader.Characters(converted, TargetValue, BufferLength, StrLen_or_Ind);
        }
        case SQL_C_BINARY:
          return reader.Binary(raw, TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_C_WCHAR:
          if (binary) return reader.WideCharacters(HexText(raw), TargetValue, BufferLength, StrLen_or_Ind);
          return reader.WideCharacters(text, TargetValue, BufferLength, StrLen_or_Ind);
        case SQL_C_BIT: {
          double value = 0;
          ConversionStatus status = TextToDouble(text, value);
          if (ConversionFailed(status)) return Report(call, status);
          // The fraction is cut off: 1.5 stores 1 and 0.5 stores 0, both with 01S07, while 2 and
          // -0.5 give 22003 and store nothing.
          if (value < 0 || value >= 2) return call.Post("22003");
          unsigned char bit = value >= 1 ? 1 : 0;
          Store(TargetValue, StrLen_or_Ind, bit);
          return (value != 0 && value != 1) ? call.Post("01S07") : SQL_SUCCESS;
        }
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
          return Integer<std::int8_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_UTINYINT:
          return Integer<std::uint8_t>(call, text, TargetValue, StrLen_or_Ind);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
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
          // Parsed into a zeroed local first, so a failed parse leaves the application's structure
          // untouched.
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
          // precision and scale come from a matching descriptor record under SQL_ARD_TYPE; any
          // other request converts with 38 and 0.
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
    // The 07009 path has turned writeTrailer off, so it sets no text here; a call without an
    // indicator leaves call.trailer as it is.
    if (call.lines && call.writeTrailer && StrLen_or_Ind)
      call.trailer = TraceFormat("  --> %d, StrLen_or_Ind: %d", rc, *StrLen_or_Ind);
    return rc;
}

namespace odbc {

// Supplies the frame and the entry line alone; the conversion sits in ReadColumnData, which needs
// an ExportCall that already has its statement.
SQLRETURN GetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                  SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
  return RunExport(HandleKind::Stmt, StatementHandle, {},
                   [&] {
                     return TraceFormat("SQLGetData: %p, ColumnNumber: %d, TargetType: %d", StatementHandle,
                                        ColumnNumber, TargetType);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    return ReadColumnData(call, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
  });
}

}  // namespace odbc

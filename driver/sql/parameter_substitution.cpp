#include "sql/parameter_substitution.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "core/handles.h"
#include "core/text_conversion.h"
#include "server/connection_dialect.h"
#include "sqltext/sql_text.h"
#include "sqltext/sql_literals.h"

namespace {

// The statement whose SQLParamData runs on this thread.
thread_local const tDRVSTMT* ParamDataStatement = nullptr;

// Being noreturn, it may end a function that returns a value, as in FixedLiteral.
[[noreturn]] void Fail(std::string state, std::string detail) { throw OdbcError(std::move(state), std::move(detail)); }

std::string ParameterName(const TDescRec& rec) { return "parameter " + std::to_string(rec.recnumber); }

// Copies the bytes because an application's buffer need not be aligned for T; a cast and
// dereference could fault. T must be trivially copyable.
template <class T>
T ReadValue(const char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// SQL type codes stand beside the C codes because ParameterCType can hand back the parameter's SQL
// type when the binding says SQL_C_DEFAULT.
bool IsByteCType(SQLSMALLINT ctype) {
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_DECIMAL:
      return true;
    default:
      return false;
  }
}

// The bytes of a character or binary value: up to the terminator for SQL_NTS, else exactly
// length bytes (counted in bytes also for 16-bit characters).
std::string_view ValueBytes(const TDescRec& rec, const char* data, SQLLEN length, bool wide) {
  // SQL_NTS is itself negative, so it has to be handled before the check for negative lengths. A
  // null buffer counts as empty here, while with a positive length it is an error.
  if (length == SQL_NTS) {
    if (data == nullptr) return {};
    if (!wide) return std::string_view(data);
    std::size_t units = 0;
    while (ReadValue<SQLWCHAR>(data + units * sizeof(SQLWCHAR)) != 0) ++units;
    return std::string_view(data, units * sizeof(SQLWCHAR));
  }
  if (length < 0) Fail("HY090", "Invalid string or buffer length of " + ParameterName(rec));
  // Tested before the pointer, so a null buffer of length zero is an empty value.
  if (length == 0) return {};
  if (data == nullptr) Fail("HY000", "No value buffer for " + ParameterName(rec));
  return std::string_view(data, static_cast<std::size_t>(length));
}

// Wide characters in the character set of the script's database session, so that what is stored
// is what a wide-character fetch reads back.
std::string WideText(std::string_view bytes, const TDescRec& rec, const tDRVDBC& dbc) {
  // An odd byte count would cut the last 16-bit character in half.
  if (bytes.size() % sizeof(SQLWCHAR) != 0)
    Fail("HY090", "Invalid string or buffer length of " + ParameterName(rec));
  std::size_t units = bytes.size() / sizeof(SQLWCHAR);
  std::vector<char16_t> copy(units);
  // The vector gives the conversion aligned characters. The guard keeps a null source pointer of
  // an empty value away from memcpy.
  if (units) std::memcpy(copy.data(), bytes.data(), units * sizeof(SQLWCHAR));
  return Utf16ToSessionText(copy.data(), units, dbc);
}

// A timestamp sent as the part its SQL type names: a date only when its time is midnight, a time
// only without a fraction of a second (the date is ignored); else 22008.
std::string TimestampPartLiteral(const SQL_TIMESTAMP_STRUCT& stamp, SQLSMALLINT sqltype, TBackEnd backend) {
  switch (sqltype) {
    case SQL_TYPE_DATE:
    case SQL_DATE:
      if (stamp.hour != 0 || stamp.minute != 0 || stamp.second != 0 || stamp.fraction != 0)
        Fail("22008", "Datetime field overflow: the time of a timestamp sent as a date is not zero");
      return DateLiteral(SQL_DATE_STRUCT{stamp.year, stamp.month, stamp.day}, backend);
    case SQL_TYPE_TIME:
    case SQL_TIME:
      if (stamp.fraction != 0)
        Fail("22008", "Datetime field overflow: a timestamp sent as a time has a fraction of a second");
      return TimeLiteral(SQL_TIME_STRUCT{stamp.hour, stamp.minute, stamp.second}, backend);
    default:
      return TimestampLiteral(stamp, backend);
  }
}

bool IsNumericSqlType(SQLSMALLINT sqltype) {
  switch (sqltype) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return true;
    default:
      return false;
  }
}

// Character data where a number is wanted (a numeric SQL type, or a place that takes only a
// number) is written as the number it reads as; text that is no number is refused, so that the
// value can never change the statement.
std::string NumberOfText(std::string_view text, const TDescRec& rec, bool integerPlace) {
  std::string number;
  const bool approximate =
      rec.paramsqltype == SQL_REAL || rec.paramsqltype == SQL_FLOAT || rec.paramsqltype == SQL_DOUBLE;
  const bool ok = integerPlace ? IntegerLiteral(text, number) : NumericLiteral(text, !approximate, number);
  if (!ok)
    Fail("22018", "Invalid character value for cast specification: " + ParameterName(rec) +
                      (integerPlace ? " is no whole number" : " is no number"));
  return number;
}

std::string FixedLiteral(SQLSMALLINT ctype, const char* data, const TDescRec& rec, TBackEnd backend) {
  switch (ctype) {
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT numeric = ReadValue<SQL_NUMERIC_STRUCT>(data);
      // The scale set on the application descriptor wins over the one in the struct.
      if (rec.recscale != 0) numeric.scale = static_cast<SQLSCHAR>(rec.recscale);
      std::string text;
      NumericToText(numeric, text);
      return text;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return std::to_string(ReadValue<std::int32_t>(data));
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return std::to_string(ReadValue<std::int16_t>(data));
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      return std::to_string(ReadValue<std::int8_t>(data));
    case SQL_C_UTINYINT:
      return std::to_string(ReadValue<std::uint8_t>(data));
    case SQL_C_USHORT:
      return std::to_string(ReadValue<std::uint16_t>(data));
    case SQL_C_ULONG:
      return std::to_string(ReadValue<std::uint32_t>(data));
    case SQL_C_SBIGINT:
    case SQL_BIGINT:
      return std::to_string(ReadValue<std::int64_t>(data));
    case SQL_C_UBIGINT:
      return std::to_string(ReadValue<std::uint64_t>(data));
    case SQL_C_BIT: {
      std::uint8_t bit = ReadValue<std::uint8_t>(data);
      if (bit > 1) Fail("22003", "Numeric value out of range");
      return bit ? "1" : "0";
    }
    case SQL_C_FLOAT:
      return FloatToText(ReadValue<float>(data));
    case SQL_C_DOUBLE:
      return DoubleToText(ReadValue<double>(data));
    case SQL_C_TYPE_DATE:
      return DateLiteral(ReadValue<SQL_DATE_STRUCT>(data), backend);
    case SQL_C_TYPE_TIME:
      return TimeLiteral(ReadValue<SQL_TIME_STRUCT>(data), backend);
    case SQL_C_TYPE_TIMESTAMP:
      return TimestampPartLiteral(ReadValue<SQL_TIMESTAMP_STRUCT>(data), rec.paramsqltype, backend);
    case SQL_C_GUID:
      return GuidLiteral(ReadValue<SQLGUID>(data));
    default:
      break;
  }
  Fail("07006", "Restricted data type attribute violation");
}

// Room of a put-data buffer that holds length bytes: growing by doubling keeps appending linear,
// and the room follows from the length alone.
std::size_t PutDataRoom(std::size_t length) { return std::bit_ceil(length < 256 ? std::size_t{256} : length); }

// The record as the application's buffers stand after the APD's bind offset.
TDescRec AtBindOffset(const TDescRec& rec, const TDesc& apd) {
  // Works on a copy, so the descriptor keeps the addresses as bound and the offset, read afresh on
  // each call, is not added twice. The offset counts bytes: 40 moves the value, indicator and
  // length addresses by 40 bytes whatever they point to. Null pointers stay null, because null
  // means not bound.
  TDescRec bound = rec;
  if (apd.bindoffsetptr == nullptr || *apd.bindoffsetptr == 0) return bound;
  const SQLLEN offset = *apd.bindoffsetptr;
  if (bound.dataptr) bound.dataptr = static_cast<char*>(bound.dataptr) + offset;
  if (bound.indicatorptr)
    bound.indicatorptr = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(bound.indicatorptr) + offset);
  if (bound.octetlengthptr)
    bound.octetlengthptr = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(bound.octetlengthptr) + offset);
  return bound;
}

// A character that would make one piece with what is written next to it: a word, a number, a
// quoted run, a variable.
bool Sticks(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return c == '_' || c == '$' || c == '@' || c == '.' || c == '\'' || c == '"' || c == '`' || c == '#' ||
         (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || u >= 0x80;
}

// The value needs a blank after the text before it: that text ends in a piece the value would
// continue, or in a "-" that a negative number would make a comment of.
bool JoinsBefore(const std::string& before, const std::string& value) {
  if (before.empty() || value.empty()) return false;
  const char last = before.back();
  return Sticks(last) || ((last == '-' || last == '/') && (value.front() == '-' || value.front() == '*'));
}

}  // namespace

// SQL_LEN_DATA_AT_EXEC(n) is -n - 100, so an announced length of 20 arrives as -120 and anything
// from -100 down qualifies. SQL_NULL_DATA (-1) and SQL_NTS (-3) fall outside both tests.
bool IsDataAtExecIndicator(SQLLEN indicator) {
  return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// Remembers the statement set before, so scopes nest; they must end in reverse order on the thread
// that opened them.
ParamDataScope::ParamDataScope(const tDRVSTMT& stmt) : previous_(ParamDataStatement) { ParamDataStatement = &stmt; }
ParamDataScope::~ParamDataScope() { ParamDataStatement = previous_; }

void ClearCollectedData(tDRVSTMT& stmt) {
  for (TDescRec* rec = stmt.apd.reclist; rec != nullptr; rec = rec->next) {
    // Buffer, length and flag are reset together: AppendPutData takes a cleared flag to mean that
    // no piece has come yet.
    delete[] rec->putdatabuffer;
    rec->putdatabuffer = nullptr;
    rec->putdatalength = 0;
    rec->putdatasupplied = false;
  }
}

TDescRec* FindPendingDataParam(tDRVSTMT& stmt) {
  // Clearing resets putdatasupplied, by which the loop below skips finished parameters. Inside
  // SQLParamData the flags must survive, or the same parameter would be asked for again and again.
  if (ParamDataStatement != &stmt) ClearCollectedData(stmt);
  // A parameter without a marker in the text is not used, so its data is not asked for.
  const std::size_t markers = FindParameterMarkers(stmt.sqltext, SqlDialectOf(*stmt.dbc)).size();
  for (TDescRec* rec = stmt.apd.reclist; rec != nullptr; rec = rec->next) {
    // Data at execution is asked for through the length (the indicator when no length is bound).
    const TDescRec bound = AtBindOffset(*rec, stmt.apd);
    const SQLLEN* length = bound.octetlengthptr ? bound.octetlengthptr : bound.indicatorptr;
    if (length == nullptr || rec->putdatasupplied) continue;
    // Numbers below 1 are refused before the cast to an unsigned type, where a negative one would
    // turn huge.
    if (rec->recnumber < 1 || static_cast<std::size_t>(rec->recnumber) > markers) continue;
    if (!IsDataAtExecIndicator(*length)) continue;
    stmt.pendingparam = static_cast<SQLUSMALLINT>(rec->recnumber);
    // Hands out the record of the list, not the shifted copy, so that collected data is stored
    // where substitution looks for it.
    return rec;
  }
  return nullptr;
}

std::vector<std::size_t> FindParameterMarkers(std::string_view text, const TSqlDialect& dialect) {
  std::vector<std::size_t> markers;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t skipped = SqlQuotedOrCommentEnd(text, i, dialect);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (text[i] == '?') markers.push_back(i);
    ++i;
  }
  return markers;
}

SQLSMALLINT CountParameterMarkers(const tDRVSTMT& stmt) {
  std::size_t count = FindParameterMarkers(stmt.sqltext, SqlDialectOf(*stmt.dbc)).size();
  if (count > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) ThrowRangeCheck();
  return static_cast<SQLSMALLINT>(count);
}

SQLSMALLINT ParameterCType(const TDescRec& rec, const tDRVDBC& dbc) {
  SQLSMALLINT ctype = rec.verbosetype;
  if (ctype == SQL_C_DEFAULT) {
    // Many SQL codes equal the C code they default to (SQL_INTEGER and SQL_C_LONG are both 4), so
    // the SQL type can serve as the C type.
    ctype = rec.paramsqltype;
    // The C types that an SQL type defaults to where the codes differ.
    switch (ctype) {
      case SQL_FLOAT: ctype = SQL_C_DOUBLE; break;
      case SQL_WVARCHAR:
      case SQL_WLONGVARCHAR: ctype = SQL_C_WCHAR; break;
      default: break;
    }
  }
  // Comes after the default is resolved, so a BIGINT chosen through the SQL type is caught too.
  // The buffer is then read as characters, not as an 8-byte integer.
  if (dbc.config.msaccesshost && (ctype == SQL_BIGINT || ctype == SQL_C_SBIGINT || ctype == SQL_C_UBIGINT))
    ctype = SQL_VARCHAR;
  // SQL_DATETIME shares code 9 with the ODBC 2 SQL_DATE, and SQL_INTERVAL shares 10 with SQL_TIME.
  // The concise type settles which is meant: 9 with concise type 93 is a timestamp, while 9 with
  // concise type 9 falls through to the switch and becomes a date.
  if ((ctype == SQL_DATETIME || ctype == SQL_INTERVAL) && rec.concisetype != SQL_C_DEFAULT) ctype = rec.concisetype;
  switch (ctype) {
    case SQL_DATE: return SQL_C_TYPE_DATE;
    case SQL_TIME: return SQL_C_TYPE_TIME;
    case SQL_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    default: return ctype;
  }
}

// Zero tells callers to go by the length instead; SQL_DECIMAL gets it too, since its value is read
// as text.
std::size_t FixedValueSize(SQLSMALLINT ctype) {
  switch (ctype) {
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG: return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: return 2;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT: return 1;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_BIGINT: return 8;
    case SQL_C_FLOAT: return sizeof(float);
    case SQL_C_DOUBLE: return sizeof(double);
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    default: return 0;
  }
}

bool IsWideCType(SQLSMALLINT ctype) { return ctype == SQL_C_WCHAR; }

std::string ParameterLiteral(const TDescRec& rec, const tDRVDBC& dbc, const TSqlDialect& dialect,
                             bool integerPlace) {
  // NULL comes from the indicator, the length from the octet length (the same variable when
  // SQLBindParameter bound them); no length means a NUL-terminated value.
  if (rec.indicatorptr && *rec.indicatorptr == SQL_NULL_DATA) return "NULL";
  const char* data = static_cast<const char*>(rec.dataptr);
  SQLLEN length = rec.octetlengthptr ? *rec.octetlengthptr : rec.indicatorptr ? *rec.indicatorptr : SQL_NTS;
  const SQLLEN indicator = length;
  if (rec.putdatasupplied) {
    if (rec.putdatalength == SQL_NULL_DATA) return "NULL";
    data = rec.putdatabuffer;
    length = rec.putdatalength;
  } else if (IsDataAtExecIndicator(indicator)) {
    Fail("HY000", "The data of " + ParameterName(rec) + " was not supplied");
  }
  SQLSMALLINT ctype = ParameterCType(rec, dbc);
  if (std::size_t size = FixedValueSize(ctype)) {
    if (data == nullptr) Fail("HY000", "No value buffer for " + ParameterName(rec));
    if (rec.putdatasupplied && static_cast<std::size_t>(length) < size)
      Fail("HY000", "Incomplete data for " + ParameterName(rec));
    return FixedLiteral(ctype, data, rec, dbc.backend);
  }
  const bool wantsNumber = integerPlace || IsNumericSqlType(rec.paramsqltype);
  if (IsWideCType(ctype)) {
    std::string text = WideText(ValueBytes(rec, data, length, true), rec, dbc);
    return wantsNumber ? NumberOfText(text, rec, integerPlace) : StringLiteral(text, dialect);
  }
  if (!IsByteCType(ctype)) Fail("07006", "Restricted data type attribute violation");
  std::string_view bytes = ValueBytes(rec, data, length, false);
  if (ctype == SQL_DECIMAL) return NumberOfText(WithDecimalPoint(bytes, LocaleDecimalSeparator()), rec, integerPlace);
  const bool binary = ctype == SQL_C_BINARY || ctype == SQL_VARBINARY || ctype == SQL_LONGVARBINARY;
  if (wantsNumber && !binary) return NumberOfText(bytes, rec, integerPlace);
  return StringLiteral(bytes, dialect);
}

std::string ReplaceMarkers(std::string_view text, const std::vector<std::size_t>& markers,
                           const std::function<std::string(std::size_t, std::size_t)>& value) {
  std::string work;
  work.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const std::size_t marker = markers[i];
    std::string literal = value(i, marker);
    work.append(text, copied, marker - copied);
    // A value never joins the text around it into another word, literal or comment.
    if (JoinsBefore(work, literal)) work += ' ';
    work += literal;
    copied = marker + 1;
    if (copied < text.size() && Sticks(text[copied])) work += ' ';
  }
  work.append(text, copied, std::string::npos);
  return work;
}

bool SubstituteParameters(tDRVSTMT& stmt) {
  const tDRVDBC& dbc = *stmt.dbc;
  TSqlDialect dialect = SqlDialectOf(dbc);
  const std::string& text = stmt.sqltext;
  const std::vector<std::size_t> markers = FindParameterMarkers(text, dialect);
  // The record of each marker number: the first the list holds.
  std::vector<const TDescRec*> records(markers.size() + 1, nullptr);
  for (const TDescRec* r = stmt.apd.reclist; r != nullptr; r = r->next)
    if (r->recnumber >= 1 && static_cast<std::size_t>(r->recnumber) <= markers.size() && !records[r->recnumber])
      records[r->recnumber] = r;
  // A record that no binding gave a type is no bound parameter.
  for (std::size_t number = 1; number <= markers.size(); ++number)
    if (records[number] == nullptr || records[number]->verbosetype == 0) return false;
  stmt.senttext = ReplaceMarkers(text, markers, [&](std::size_t i, std::size_t marker) {
    return ParameterLiteral(AtBindOffset(*records[i + 1], stmt.apd), dbc, dialect, MarkerTakesNumber(text, marker));
  });
  return true;
}

void AppendPutData(TDescRec& rec, const tDRVDBC& dbc, const void* data, SQLLEN length) {
  const bool isnull = rec.putdatasupplied && rec.putdatalength == SQL_NULL_DATA;
  if (length == SQL_NULL_DATA) {
    // NULL has to be the first and only piece; a later piece after NULL is refused below.
    if (rec.putdatasupplied) Fail("HY020", "Attempt to concatenate a null value");
    rec.putdatasupplied = true;
    rec.putdatalength = SQL_NULL_DATA;
    return;
  }
  if (isnull) Fail("HY020", "Attempt to concatenate a null value");
  SQLSMALLINT ctype = ParameterCType(rec, dbc);
  const char* bytes = static_cast<const char*>(data);
  std::size_t count;
  if (std::size_t size = FixedValueSize(ctype)) {
    // A fixed-size value is complete after one piece, whose length argument is ignored unless it
    // is SQL_NULL_DATA.
    if (rec.putdatasupplied) Fail("HY019", "Non-character and non-binary data sent in pieces");
    count = size;
  } else if (length == SQL_NTS) {
    // The terminator is not counted, so the pieces "ab" and "cd" join to "abcd".
    count = bytes == nullptr ? 0 : ValueBytes(rec, bytes, SQL_NTS, IsWideCType(ctype)).size();
  } else if (length < 0) {
    Fail("HY090", "Invalid string or buffer length");
  } else {
    count = static_cast<std::size_t>(length);
  }
  if (count > 0 && bytes == nullptr) Fail("HY009", "Invalid use of null pointer");
  std::size_t have = rec.putdatasupplied ? static_cast<std::size_t>(rec.putdatalength) : 0;
  // Accepted lengths stay within half of SQLLEN's maximum, so the subtraction cannot wrap and the
  // sum fits.
  if (count > static_cast<std::size_t>(std::numeric_limits<SQLLEN>::max()) / 2 - have) ThrowRangeCheck();
  std::size_t need = have + count;
  // The room is computed from the old length rather than stored. With 200 bytes held and 100 more,
  // 256 is too small and 512 are allocated; from 300 to 400 the 512 suffice. The null test is
  // needed because length 0 also counts as 256 bytes of room.
  if (need > 0 && (rec.putdatabuffer == nullptr || PutDataRoom(have) < need)) {
    // Allocated before the old buffer is released, so a failed allocation leaves the collected
    // data intact.
    char* grown = new char[PutDataRoom(need)];
    if (have > 0) std::memcpy(grown, rec.putdatabuffer, have);
    delete[] rec.putdatabuffer;
    rec.putdatabuffer = grown;
  }
  if (count > 0) std::memcpy(rec.putdatabuffer + have, bytes, count);
  rec.putdatalength = static_cast<SQLLEN>(need);
  // Set even for an empty piece, which makes the value an empty one rather than one still waiting.
  rec.putdatasupplied = true;
}

// SQLGetDescField, SQLSetDescField, SQLGetDescRec, SQLSetDescRec and SQLCopyDesc over the four
// descriptors built into every statement.
//
// Integer fields cross at the width of their ODBC type, whatever BufferLength says. Fields of the
// implementation row descriptor that describe result columns are answered by SQLColAttribute.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/descriptor_records.h"
#include "api/entry_points.h"
#include "api/frame.h"
#include "api/handle_lifecycle.h"
#include "server/result_set.h"

namespace {

// Reads and sets the fields of a statement's application and implementation descriptors. The entry
// points run inside DescriptorExport, and the descriptor's kind, taken from kindword, decides
// which fields it has. A read describes the statement if needed, then answers a header field from
// TDesc, a result column's field mostly through odbc::ColAttribute, and other record fields from
// the TDescRec list; TFieldAnswer stores the value and carries the return code. A write passes
// SetActionOf before SetRecordField changes a record, while header fields go to SetHeaderField.
// The IRD accepts only two header pointers.
enum class TDescKind : std::uint8_t { None = 0, ARD = 1, APD = 2, IRD = 3, IPD = 4 };

// Bits 8 to 11 of kindword hold the kind and the lowest four bits the allocation type. For 0x0301
// the shift gives 3, which is IRD, and the low bits give 1. The enum's numbers therefore have to
// match what is stored there.
TDescKind KindOf(const TDesc& desc) { return static_cast<TDescKind>((desc.kindword >> 8) & 0xF); }
// A kind of None gives false too, so the code below treats it like an implementation descriptor.
bool IsApplication(TDescKind kind) { return kind == TDescKind::ARD || kind == TDescKind::APD; }

// No trace lines; an exception ends the call with SQL_ERROR and posts nothing.
template <class Body>
SQLRETURN DescriptorExport(SQLHDESC handle, Body&& body) noexcept {
  return RunExport(HandleKind::Desc, handle, {TraceLines::None, Failure::Silent, true},
                   [] { return std::string(); }, std::forward<Body>(body));
}

// A value carried as SQLLEN, in the type of the place it goes to.
template <class T>
T Narrow(SQLLEN value) {
  // A value that does not fit raises a range check instead of being cut: 70000 as SQLSMALLINT
  // exceeds 32767, and -1 as SQLULEN fails the sign test. An unsigned type as wide as SQLLEN needs
  // no upper test, since a non-negative SQLLEN fits in it.
  if constexpr (std::is_unsigned_v<T>) {
    if (value < 0) ThrowRangeCheck();
    if constexpr (sizeof(T) < sizeof(SQLLEN))
      if (value > static_cast<SQLLEN>(std::numeric_limits<T>::max())) ThrowRangeCheck();
  } else if constexpr (sizeof(T) < sizeof(SQLLEN)) {
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) ThrowRangeCheck();
  }
  return static_cast<T>(value);
}

// The records a descriptor answers for. The IRD describes the result columns as well as the
// columns bound so far.
SQLINTEGER RecordCount(const TDesc& desc) {
  SQLINTEGER count = desc.desccount;
  // With two records counted and five result columns, the IRD answers for five, while an ARD with
  // the same count answers for two.
  if (KindOf(desc) == TDescKind::IRD && desc.stmt && desc.stmt->columncount > count) {
    // Record numbers and SQL_DESC_COUNT are 16 bits wide, so more than 32767 columns cannot be
    // expressed and raise a range check.
    if (desc.stmt->columncount > std::numeric_limits<SQLSMALLINT>::max()) ThrowRangeCheck();
    count = static_cast<SQLINTEGER>(desc.stmt->columncount);
  }
  return count;
}

// Reading the IRD of a prepared statement that nothing has described yet describes it first,
// as SQLNumResultCols does; a failure stays on the statement.
void DescribeBeforeReading(const ExportCall& call) {
  // Once the statement is executed or marked as described this does nothing, so reading field
  // after field does not repeat the work. The result of NumResultCols is ignored here, and the
  // caller goes on to its own checks.
  const tDRVSTMT* stmt = call.stmt;
  if (KindOf(*call.desc) == TDescKind::IRD && stmt && stmt->prepared && !stmt->executed && !stmt->described)
    odbc::NumResultCols(call.stmt, nullptr);
}

// The record with the number, or an all-zero one when it has none. Reading creates no record:
// fetching would take a record of its own for a bound column.
const TDescRec& ReadDescRec(const TDesc& desc, SQLINTEGER number) {
  // One shared constant record, so the returned reference stays valid after the call. If the count
  // is 3 but only record 2 is in the list, records 1 and 3 read as zeros and null pointers.
  static const TDescRec empty{};
  for (const TDescRec* rec = desc.reclist; rec; rec = rec->next)
    if (rec->recnumber == number) return *rec;
  return empty;
}

// Name of the statement's result column with the number; empty when there is none.
std::string_view ResultColumnName(const tDRVSTMT& stmt, SQLINTEGER number) {
  // Column numbers start at 1 and vector indexes at 0. Testing the lower bound first keeps number
  // 0 from wrapping to a huge index, and the size test below covers a field list shorter than
  // columncount.
  if (!stmt.resultset || number < 1 || number > stmt.columncount) return "";
  const auto index = static_cast<std::size_t>(number - 1);
  if (index >= stmt.resultset->fields.size()) return "";
  return stmt.resultset->fields[index].name;
}

// Where one SQLGetDescField call puts its answer, and the result it builds up.
class TFieldAnswer {
 public:
  // Keeps a reference to the call and the caller's raw pointers, so the object must not outlive
  // the call it was made for.
  TFieldAnswer(const ExportCall& call, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length)
      : call_(call), value_(value), bufferLength_(bufferLength), length_(length) {}

  // GetDescField may set this to the HY007 error before the answer is stored. StoreDescInteger
  // leaves it alone, so the caller gets the number together with the error; the pointer, text and
  // column methods replace it.
  SQLRETURN result = SQL_SUCCESS;

  template <class T>
  void StoreDescInteger(T number) {
    // Writes the full width of T and ignores bufferLength_, so T must match the variable the ODBC
    // field calls for. memcpy also works for a caller's address that is not aligned for T. A null
    // address is skipped without a diagnostic.
    if (value_) std::memcpy(value_, &number, sizeof number);
  }
  void StoreDescPointer(const void* pointer) {
    // Unlike an integer, a pointer field without a place to put it gives a 01000 warning.
    if (!value_) {
      result = call_.Post("01000");
      return;
    }
    std::memcpy(value_, &pointer, sizeof pointer);
    // Clears an HY007 set earlier: SQL_DESC_ARRAY_STATUS_PTR can be read from an unprepared
    // statement's IRD with success.
    result = SQL_SUCCESS;
  }
  void Text(std::string_view text, OutputConversion conversion) {
    // A negative length is an error only if there is a buffer to fill.
    if (value_ && bufferLength_ < 0) {
      result = call_.Post("HY090");
      return;
    }
    result = CopyOutputText(text, value_, bufferLength_, length_, &call_.config(), conversion, call_.diag);
  }
  void PostInvalidDescField() { result = call_.Post("HY091"); }

  // The number SQLColAttribute gives for the column, at the field's width.
  template <class T>
  void ColumnNumber(SQLSMALLINT column, SQLSMALLINT field) {
    SQLLEN number = 0;
    result = odbc::ColAttribute(call_.stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLUSMALLINT>(field),
                                nullptr, 0, nullptr, &number);
    if (SQL_SUCCEEDED(result)) StoreDescInteger(Narrow<T>(number));
  }
  // The text SQLColAttribute gives for the column (already in the application's encoding), copied
  // into the caller's buffer so that a truncation is posted on the descriptor.
  void ColumnText(SQLSMALLINT column, SQLSMALLINT field) {
    if (value_ && bufferLength_ < 0) {
      result = call_.Post("HY090");
      return;
    }
    std::string text(static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max()), '\0');
    SQLSMALLINT length = 0;
    result = odbc::ColAttribute(call_.stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLUSMALLINT>(field),
                                text.data(), static_cast<SQLSMALLINT>(text.size()), &length, nullptr);
    if (!SQL_SUCCEEDED(result)) return;
    text.resize(std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
    result = CopyOutputText(text, value_, bufferLength_, length_, &call_.config(), OutputConversion::AsAnswered,
                            call_.diag);
  }

 private:
  const ExportCall& call_;
  SQLPOINTER value_;
  SQLINTEGER bufferLength_;
  SQLINTEGER* length_;
};

// These fields belong to the whole descriptor, and RecNumber is ignored for them. A field added
// here also needs a case in GetHeaderField and SetHeaderField; without one, a read would store
// nothing and still return success.
bool IsHeaderField(SQLSMALLINT field) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_COUNT:
    case SQL_DESC_ALLOC_TYPE:
      return true;
    default:
      return false;
  }
}

void GetHeaderField(const TDesc& desc, SQLSMALLINT field, TFieldAnswer& out) {
  const TDescKind kind = KindOf(desc);
  const bool application = IsApplication(kind);
  // Array size, bind offset and bind type exist on application descriptors only, and the
  // processed-rows pointer on implementation descriptors only. Status pointer, count and
  // allocation type can be read from each kind.
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (application) out.StoreDescInteger<SQLULEN>(desc.arraysize);
      else out.PostInvalidDescField();
      break;
    case SQL_DESC_ARRAY_STATUS_PTR:
      out.StoreDescPointer(desc.arraystatusptr);
      break;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (application) out.StoreDescPointer(desc.bindoffsetptr);
      else out.PostInvalidDescField();
      break;
    case SQL_DESC_BIND_TYPE:
      if (application) out.StoreDescInteger<SQLINTEGER>(desc.bindtype);
      else out.PostInvalidDescField();
      break;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (application) out.PostInvalidDescField();
      else out.StoreDescPointer(desc.rowsprocessedptr);
      break;
    case SQL_DESC_COUNT:
      out.StoreDescInteger<SQLSMALLINT>(static_cast<SQLSMALLINT>(RecordCount(desc)));
      break;
    case SQL_DESC_ALLOC_TYPE:
      // The low four bits of kindword are the allocation type, next to the kind that KindOf reads.
      out.StoreDescInteger<SQLSMALLINT>(static_cast<SQLSMALLINT>(desc.kindword & 0xF));
      break;
    default:
      break;
  }
}

// A record field of the IRD: the result column's description, or the IRD's own record.
void GetResultColumnField(const ExportCall& call, SQLSMALLINT number, SQLSMALLINT field, TFieldAnswer& out) {
  const TDescRec& rec = ReadDescRec(*call.desc, number);
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_ROWVER:
    case SQL_DESC_TYPE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_NULLABLE:
      out.ColumnNumber<SQLSMALLINT>(number, field);
      break;
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_OCTET_LENGTH:
      out.ColumnNumber<SQLLEN>(number, field);
      break;
    case SQL_DESC_LENGTH:
      out.ColumnNumber<SQLULEN>(number, field);
      break;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_CASE_SENSITIVE:
      out.ColumnNumber<SQLINTEGER>(number, field);
      break;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
      out.ColumnText(number, field);
      break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      out.StoreDescInteger<SQLINTEGER>(rec.intervalprecision);
      break;
    case SQL_DESC_UNNAMED:
      out.StoreDescInteger<SQLSMALLINT>(rec.unnamed);
      break;
    case SQL_DESC_NAME:
      out.Text(ResultColumnName(*call.stmt, number), OutputConversion::ByConfig);
      break;
    default:
      out.PostInvalidDescField();
      break;
  }
}

// A record field of the ARD, APD or IPD.
void GetRecordField(TDescKind kind, const TDescRec& rec, SQLSMALLINT field, TFieldAnswer& out) {
  const bool application = IsApplication(kind);
  // The type, length and precision fields at the top are answered for each kind handled here.
  // After them come pointers into the caller's memory, which only application descriptors have,
  // and then the fields of the IPD.
  switch (field) {
    case SQL_DESC_CONCISE_TYPE: out.StoreDescInteger<SQLSMALLINT>(rec.concisetype); break;
    case SQL_DESC_TYPE: out.StoreDescInteger<SQLSMALLINT>(rec.verbosetype); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: out.StoreDescInteger<SQLSMALLINT>(rec.intervalcode); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: out.StoreDescInteger<SQLINTEGER>(rec.intervalprecision); break;
    case SQL_DESC_NUM_PREC_RADIX: out.StoreDescInteger<SQLINTEGER>(rec.precradix); break;
    case SQL_DESC_LENGTH: out.StoreDescInteger<SQLULEN>(rec.reclength); break;
    case SQL_DESC_PRECISION: out.StoreDescInteger<SQLSMALLINT>(rec.recprecision); break;
    case SQL_DESC_SCALE: out.StoreDescInteger<SQLSMALLINT>(rec.recscale); break;
    case SQL_DESC_OCTET_LENGTH: out.StoreDescInteger<SQLLEN>(rec.octetlength); break;
    case SQL_DESC_OCTET_LENGTH_PTR:
      if (application) out.StoreDescPointer(rec.octetlengthptr);
      else out.PostInvalidDescField();
      break;
    case SQL_DESC_INDICATOR_PTR:
      if (application) out.StoreDescPointer(rec.indicatorptr);
      else out.PostInvalidDescField();
      break;
    case SQL_DESC_DATA_PTR:
      if (application) out.StoreDescPointer(rec.dataptr);
      else out.PostInvalidDescField();
      break;
    // Fields that only the parameter implementation descriptor has.
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_ROWVER:
      // The record has no place for these three, so they read as 0 for every parameter.
      if (application) out.PostInvalidDescField();
      else out.StoreDescInteger<SQLSMALLINT>(0);
      break;
    case SQL_DESC_NULLABLE:
      if (application) out.PostInvalidDescField();
      else out.StoreDescInteger<SQLSMALLINT>(rec.nullable);
      break;
    case SQL_DESC_CASE_SENSITIVE:
      if (application) out.PostInvalidDescField();
      else out.StoreDescInteger<SQLINTEGER>(SQL_FALSE);
      break;
    case SQL_DESC_PARAMETER_TYPE:
      if (application) out.PostInvalidDescField();
      else out.StoreDescInteger<SQLSMALLINT>(rec.paramtype);
      break;
    case SQL_DESC_UNNAMED:
      if (application) out.PostInvalidDescField();
      else out.StoreDescInteger<SQLSMALLINT>(rec.unnamed);
      break;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
      // No type name is kept for a parameter; the answer is empty text with success, not an error.
      if (application) out.PostInvalidDescField();
      else out.Text("", OutputConversion::None);
      break;
    case SQL_DESC_NAME:
      // recname may be null, and a string_view must not be built from a null pointer.
      if (application) out.PostInvalidDescField();
      else out.Text(rec.recname ? rec.recname : "", OutputConversion::None);
      break;
    default:
      // Result-column fields and identifiers that are no descriptor field.
      out.PostInvalidDescField();
      break;
  }
}

// What SQLSetDescField does with a record field of the ARD, APD or IPD.
enum class TSetAction : std::uint8_t { Store, ChangedValue, Refused };

TSetAction SetActionOf(TDescKind kind, SQLSMALLINT field) {
  const bool application = IsApplication(kind);
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH:
      return TSetAction::Store;
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_DATA_PTR:
      return application ? TSetAction::Store : TSetAction::Refused;
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_UNNAMED:
      return application ? TSetAction::Refused : TSetAction::Store;
    case SQL_DESC_NAME:
      // Only the parameters' implementation descriptor has names; they are not kept.
      return application ? TSetAction::Refused : TSetAction::ChangedValue;
    default:
      return TSetAction::Refused;
  }
}

void SetRecordField(TDescRec& rec, SQLSMALLINT field, SQLPOINTER value) {
  // ODBC passes integer fields inside the pointer argument itself, so the address bits are the
  // value and nothing is read through them.
  const auto number = reinterpret_cast<SQLLEN>(value);
  switch (field) {
    case SQL_DESC_CONCISE_TYPE: {
      // The concise type decides all three type fields, which have to stay in step: SQL_TYPE_DATE
      // stands for SQL_DATETIME with the code for a date. Narrowing comes first, so an
      // out-of-range value leaves the record as it was.
      const auto type = Narrow<SQLSMALLINT>(number);
      rec.concisetype = type;
      rec.verbosetype = GetVerboseType(type);
      rec.intervalcode = GetDatetimeIntervalCode(type);
      break;
    }
    case SQL_DESC_TYPE: {
      // A type that is neither date-time nor interval is its own concise type; for those two the
      // concise type follows SQL_DESC_DATETIME_INTERVAL_CODE.
      const auto type = Narrow<SQLSMALLINT>(number);
      rec.verbosetype = type;
      // SQL_INTEGER sets both types and clears the code. SQL_DATETIME changes only the verbose
      // type, and the old concise type stays until the code is set.
      if (type != SQL_DATETIME && type != SQL_INTERVAL) {
        rec.concisetype = type;
        rec.intervalcode = 0;
      }
      break;
    }
    case SQL_DESC_DATETIME_INTERVAL_CODE: {
      const auto code = Narrow<SQLSMALLINT>(number);
      rec.intervalcode = code;
      // The code selects a concise type only if the verbose type is already date-time or interval.
      // A caller who sets the code first has it stored, but the concise type does not follow.
      if (rec.verbosetype == SQL_DATETIME) rec.concisetype = GetDatetimeConciseType(code);
      else if (rec.verbosetype == SQL_INTERVAL) rec.concisetype = GetIntervalConciseType(code);
      break;
    }
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: rec.intervalprecision = Narrow<SQLINTEGER>(number); break;
    case SQL_DESC_NUM_PREC_RADIX: rec.precradix = Narrow<SQLINTEGER>(number); break;
    case SQL_DESC_PARAMETER_TYPE: rec.paramtype = Narrow<SQLSMALLINT>(number); break;
    case SQL_DESC_LENGTH:
      // SQLLEN and SQLULEN are equally wide, so the sign is the only thing to test before the
      // cast.
      if (number < 0) ThrowRangeCheck();
      rec.reclength = static_cast<SQLULEN>(number);
      break;
    case SQL_DESC_OCTET_LENGTH:
      if (number < 0) ThrowRangeCheck();
      rec.octetlength = number;
      break;
    case SQL_DESC_PRECISION: rec.recprecision = Narrow<SQLSMALLINT>(number); break;
    case SQL_DESC_SCALE: rec.recscale = Narrow<SQLSMALLINT>(number); break;
    case SQL_DESC_UNNAMED: rec.unnamed = Narrow<SQLSMALLINT>(number); break;
    // For this and the next two fields only the address is kept. The caller's memory has to stay
    // valid for as long as the descriptor may use it.
    case SQL_DESC_OCTET_LENGTH_PTR: rec.octetlengthptr = static_cast<SQLLEN*>(value); break;
    case SQL_DESC_INDICATOR_PTR: rec.indicatorptr = static_cast<SQLLEN*>(value); break;
    case SQL_DESC_DATA_PTR: rec.dataptr = value; break;
    default: break;
  }
}

SQLRETURN PostInvalidDescFieldOnSet(const ExportCall& call) { return call.Post("HY091"); }

SQLRETURN SetHeaderField(const ExportCall& call, SQLSMALLINT field, SQLPOINTER value) {
  TDesc& desc = *call.desc;
  const bool application = IsApplication(KindOf(desc));
  const auto number = reinterpret_cast<SQLLEN>(value);
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      // One row or parameter set at a time.
      if (!application) return PostInvalidDescFieldOnSet(call);
      // A size of 1 succeeds without being stored. Any other size gives 01S02 and leaves arraysize
      // unchanged.
      return number == 1 ? SQL_SUCCESS : call.Post("01S02");
    case SQL_DESC_ARRAY_STATUS_PTR:
      // Together with the processed-rows pointer this is what SetDescField lets through for an
      // IRD.
      desc.arraystatusptr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!application) return PostInvalidDescFieldOnSet(call);
      desc.bindoffsetptr = static_cast<SQLLEN*>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
      if (!application) return PostInvalidDescFieldOnSet(call);
      // Only binding by column is accepted; a row size for row-wise binding is answered with 01S02
      // and not stored.
      return number == SQL_BIND_BY_COLUMN ? SQL_SUCCESS : call.Post("01S02");
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (application) return PostInvalidDescFieldOnSet(call);
      desc.rowsprocessedptr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      // A lowered count unbinds the records above it.
      const auto count = Narrow<SQLSMALLINT>(number);
      if (count < 0) return call.Post("HY024");
      // The list need not be sorted, so the walk covers all of it. Holding the address of the link
      // lets the first record be removed like any other: with records 5, 2, 4, 1 and a count of 2,
      // it unlinks 5 and 4 and keeps 2 and 1.
      for (TDescRec** link = &desc.reclist; *link;) {
        if ((*link)->recnumber > count) {
          TDescRec* above = *link;
          *link = above->next;
          // Cut off from its followers first, so that FreeDescRecs is handed this one record and
          // not the rest of the list.
          above->next = nullptr;
          FreeDescRecs(above);
        } else {
          link = &(*link)->next;
        }
      }
      // Raising the count creates no records. Numbers without one then read as the all-zero
      // record.
      desc.desccount = count;
      return SQL_SUCCESS;
    }
    default:  // SQL_DESC_ALLOC_TYPE
      return PostInvalidDescFieldOnSet(call);
  }
}

SQLRETURN GetDescRecFields(const ExportCall& call, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength,
                           SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                           SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
  const TDesc& desc = *call.desc;
  // Has to come before the range test, because RecordCount uses the statement's column count,
  // which describing may fill in.
  DescribeBeforeReading(call);
  if (RecNumber < 1 || RecNumber > RecordCount(desc)) return call.Post("07009");
  if (Name && BufferLength < 0) return call.Post("HY090");
  std::string_view name = "";
  if (KindOf(desc) == TDescKind::IRD) {
    // Each value is the column's attribute; the first that cannot be given ends the call.
    SQLRETURN rc = SQL_SUCCESS;
    // Skips outputs the caller did not ask for and does nothing once an attribute has failed.
    // Values stored before the failure stay in the caller's variables.
    auto attribute = [&](SQLSMALLINT field, auto* target) {
      if (!target || !SQL_SUCCEEDED(rc)) return;
      SQLLEN number = 0;
      rc = odbc::ColAttribute(call.stmt, static_cast<SQLUSMALLINT>(RecNumber), static_cast<SQLUSMALLINT>(field),
                              nullptr, 0, nullptr, &number);
      // The target's own type sets the range, so the same lambda checks 16 bits for Type and the
      // full SQLLEN for Length.
      if (SQL_SUCCEEDED(rc)) *target = Narrow<std::remove_pointer_t<decltype(target)>>(number);
    };
    attribute(SQL_DESC_TYPE, Type);
    attribute(SQL_DESC_DATETIME_INTERVAL_CODE, SubType);
    attribute(SQL_DESC_OCTET_LENGTH, Length);
    attribute(SQL_DESC_PRECISION, Precision);
    attribute(SQL_DESC_SCALE, Scale);
    attribute(SQL_DESC_NULLABLE, Nullable);
    if (!SQL_SUCCEEDED(rc)) return rc;
    name = ResultColumnName(*call.stmt, RecNumber);
  } else {
    const TDescRec& rec = ReadDescRec(desc, RecNumber);
    // A record inside the count but not in the list gives zeros here and an empty name, not an
    // error.
    if (Type) *Type = rec.verbosetype;
    if (SubType) *SubType = rec.intervalcode;
    if (Length) *Length = rec.octetlength;
    if (Precision) *Precision = rec.recprecision;
    if (Scale) *Scale = rec.recscale;
    if (Nullable) *Nullable = rec.nullable;
    if (rec.recname) name = rec.recname;
  }
  return CopyOutputText(name, Name, BufferLength, StringLength, &call.config(), OutputConversion::ByConfig, call.diag);
}

}  // namespace

namespace odbc {

SQLRETURN GetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                       SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return DescriptorExport(DescriptorHandle, [&](ExportCall& call) -> SQLRETURN {
    TDesc& desc = *call.desc;
    const TDescKind kind = KindOf(desc);
    TFieldAnswer out(call, Value, BufferLength, StringLength);
    DescribeBeforeReading(call);
    // Implementation descriptors describe a prepared or executed statement (catalog results are
    // executed without being prepared). The answer still goes out, and a later result of its own
    // replaces this one.
    if ((kind == TDescKind::IRD || kind == TDescKind::IPD) &&
        !(call.stmt && (call.stmt->prepared || call.stmt->executed)))
      out.result = call.Post("HY007");
    // Comes before the test of RecNumber, so a header field can be read with record number 0 or
    // from a descriptor without records.
    if (IsHeaderField(FieldIdentifier)) {
      GetHeaderField(desc, FieldIdentifier, out);
      return out.result;
    }
    // The upper limit for an IRD is the number of result columns, so columns that were never bound
    // can be read as well.
    if (RecNumber < 1 || RecNumber > RecordCount(desc)) return call.Post("07009");
    if (kind == TDescKind::IRD) GetResultColumnField(call, RecNumber, FieldIdentifier, out);
    else GetRecordField(kind, ReadDescRec(desc, RecNumber), FieldIdentifier, out);
    return out.result;
  });
}

SQLRETURN SetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                       SQLPOINTER Value, SQLINTEGER) {
  return DescriptorExport(DescriptorHandle, [&](ExportCall& call) -> SQLRETURN {
    TDesc& desc = *call.desc;
    const TDescKind kind = KindOf(desc);
    // Tested before the field is classified, so an IRD answers HY016 even for a field it does not
    // know.
    if (kind == TDescKind::IRD && FieldIdentifier != SQL_DESC_ARRAY_STATUS_PTR &&
        FieldIdentifier != SQL_DESC_ROWS_PROCESSED_PTR)
      return call.Post("HY016");
    if (IsHeaderField(FieldIdentifier)) return SetHeaderField(call, FieldIdentifier, Value);
    // The field is judged before the record number: an unknown field with record 0 gives HY091 and
    // not 07009.
    const TSetAction action = SetActionOf(kind, FieldIdentifier);
    if (action == TSetAction::Refused) return PostInvalidDescFieldOnSet(call);
    if (RecNumber < 1) return call.Post("07009");
    // Setting may create the record, in contrast to reading. This also happens for SQL_DESC_NAME,
    // whose value is then dropped, and for a value that SetRecordField finds out of range.
    TDescRec& rec = FindOrAddDescRec(desc, RecNumber);
    if (action == TSetAction::ChangedValue) return call.Post("01S02");
    SetRecordField(rec, FieldIdentifier, Value);
    return SQL_SUCCESS;
  });
}

SQLRETURN GetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength,
                     SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length,
                     SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
  return DescriptorExport(DescriptorHandle, [&](ExportCall& call) {
    return GetDescRecFields(call, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length, Precision,
                            Scale, Nullable);
  });
}

// Setting a whole record in one call is not supported. The arguments after the handle are ignored,
// and a valid handle gets IM001.
SQLRETURN SetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT,
                     SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*) {
  return DescriptorExport(DescriptorHandle, [](ExportCall& call) { return call.Post("IM001"); });
}

SQLRETURN CopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
  ExportCall target;
  // DescriptorExport is given only the source handle, so the target is resolved here first. A bad
  // target gives SQL_INVALID_HANDLE, while two valid handles end in SQL_ERROR without a
  // diagnostic.
  if (!ResolveHandle(HandleKind::Desc, TargetDescHandle, target)) return SQL_INVALID_HANDLE;
  // Descriptors are not copied.
  return DescriptorExport(SourceDescHandle, [](ExportCall&) -> SQLRETURN { return SQL_ERROR; });
}

}  // namespace odbc

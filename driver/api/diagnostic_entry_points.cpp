// SQLGetDiagRec and SQLGetDiagField.
#include <cstring>

#include "api/entry_points.h"
#include "api/frame.h"
#include "core/url_display.h"
#include "server/http_client.h"

namespace {

// An unknown handle type leaves kind unset, so a caller must test the result before using it. Both
// entry points do so ahead of the export frame, which needs a kind to run.
bool KindOf(SQLSMALLINT handleType, HandleKind& kind) {
  switch (handleType) {
    case SQL_HANDLE_ENV: kind = HandleKind::Env; return true;
    case SQL_HANDLE_DBC: kind = HandleKind::Dbc; return true;
    case SQL_HANDLE_STMT: kind = HandleKind::Stmt; return true;
    case SQL_HANDLE_DESC: kind = HandleKind::Desc; return true;
    default: return false;
  }
}

constexpr FrameOptions DiagnosticFrame{TraceLines::WhenFileOpen, Failure::Silent, false};

// Diagnostic texts report their lengths in 16 bits: a longer text is cut (at a character
// boundary) rather than failing the call.
constexpr std::size_t MaxDiagnosticText = 32767;

std::string_view Readable(std::string_view text) {
  if (text.size() <= MaxDiagnosticText) return text;
  // text[end] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut would
  // split a character, so the end moves back: a two-byte character at 32766 and 32767 gives a cut
  // at 32766.
  std::size_t end = MaxDiagnosticText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The detail text wins over the general message when there is one. The result is a view into the
// record, so it must not outlive it.
std::string_view RecordText(const terror& diag) {
  return Readable(diag.detail.empty() ? diag.message : diag.detail);
}

// Record number (1-based) of an area; nullptr when it has no such record.
const terror* Record(const terror& diag, SQLSMALLINT number) {
  // The area itself is record 1 and the others sit in its vector, so record 2 is more[0] and
  // record 3 is more[1]. The count is a separate field, hence the second bound on the vector's
  // size.
  if (number < 1 || number > diag.count) return nullptr;
  if (number == 1) return &diag;
  const auto index = static_cast<std::size_t>(number - 2);
  return index < diag.more.size() ? &diag.more[index] : nullptr;
}

std::string ConnectionName(const ExportCall& call) {
  if (call.kind == HandleKind::Env || call.dbc == nullptr) return {};
  return call.dbc->dsn;
}

// Environment and descriptor handles get an empty name, as does a call without a connection.
std::string ServerName(const ExportCall& call) {
  // A user and password written into the URL stay out of the answer.
  if (call.kind == HandleKind::Dbc || call.kind == HandleKind::Stmt)
    return call.dbc ? UrlForDisplay(call.dbc->serverurl) : std::string();
  return {};
}

// Copying bytes lets the caller's buffer have any alignment. The type named at each call fixes how
// many bytes are written, so it must match the width ODBC gives that field.
template <class T>
void StoreValue(SQLPOINTER target, T value) {
  if (target) std::memcpy(target, &value, sizeof value);
}

}  // namespace

namespace odbc {

SQLRETURN GetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                     SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                     SQLSMALLINT* TextLength) {
  HandleKind kind;
  if (!KindOf(HandleType, kind)) return SQL_INVALID_HANDLE;
  return RunExport(kind, Handle, DiagnosticFrame,
                   [&] { return TraceFormat("SQLGetDiagRec: %p, RecNumber: %d", Handle, RecNumber); },
                   [&](ExportCall& call) -> SQLRETURN {
    const terror& diag = *call.diag;
    if (RecNumber < 1) return SQL_ERROR;
    if (MessageText != nullptr && BufferLength < 0) return SQL_ERROR;
    const terror* record = Record(diag, RecNumber);
    if (record == nullptr) {
      WriteAsciiText(Sqlstate, "");
      WriteEmptyText(MessageText, BufferLength);
      return SQL_NO_DATA;
    }
    WriteAsciiText(Sqlstate, std::string_view(record->sqlstate).substr(0, 5));
    if (NativeError) *NativeError = record->native;
    return CopyOutputTextFromUtf8(RecordText(*record), MessageText, BufferLength, TextLength, nullptr);
  });
}

// Works in two passes: header fields return from the first switch, and only record fields go on to
// the record number check and lookup.
SQLRETURN GetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                       SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                       SQLSMALLINT* StringLength) {
  HandleKind kind;
  if (!KindOf(HandleType, kind)) return SQL_INVALID_HANDLE;
  return RunExport(kind, Handle, DiagnosticFrame,
                   [&] {
                     return TraceFormat("SQLGetDiagField: %p, RecNumber: %d, DiagIdentifier: %d", Handle,
                                        RecNumber, DiagIdentifier);
                   },
                   [&](ExportCall& call) -> SQLRETURN {
    const terror& diag = *call.diag;
    // Header fields are answered whatever the record number.
    switch (DiagIdentifier) {
      case SQL_DIAG_NUMBER:
        StoreValue<SQLINTEGER>(DiagInfo, diag.count);
        return SQL_SUCCESS;
      case SQL_DIAG_RETURNCODE:
        return SQL_SUCCESS;
      case SQL_DIAG_ROW_COUNT:
        if (call.kind == HandleKind::Stmt) StoreValue<SQLLEN>(DiagInfo, call.stmt->affectedrows);
        return SQL_SUCCESS;
      case SQL_DIAG_CURSOR_ROW_COUNT:
        if (call.kind == HandleKind::Stmt) StoreValue<SQLLEN>(DiagInfo, call.stmt->rowcount);
        return SQL_SUCCESS;
      case SQL_DIAG_DYNAMIC_FUNCTION:
        return CopyOutputTextFromUtf8("", DiagInfo, BufferLength, StringLength, nullptr);
      case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        StoreValue<SQLINTEGER>(DiagInfo, 0);
        return SQL_SUCCESS;
      default:
        break;
    }
    if (RecNumber < 1) return SQL_ERROR;
    const terror* record = Record(diag, RecNumber);
    if (record == nullptr) return SQL_NO_DATA;
    // An owned string, because the connection and server names are returned by value and must live
    // until the copy at the end.
    std::string text;
    switch (DiagIdentifier) {
      case SQL_DIAG_SQLSTATE: text = record->sqlstate; break;
      case SQL_DIAG_MESSAGE_TEXT: text = RecordText(*record); break;
      case SQL_DIAG_CLASS_ORIGIN:
      case SQL_DIAG_SUBCLASS_ORIGIN: text = "ODBC 3.0"; break;
      case SQL_DIAG_CONNECTION_NAME: text = ConnectionName(call); break;
      case SQL_DIAG_SERVER_NAME: text = ServerName(call); break;
      case SQL_DIAG_NATIVE:
        StoreValue<SQLINTEGER>(DiagInfo, record->native);
        return SQL_SUCCESS;
      case SQL_DIAG_COLUMN_NUMBER:
        StoreValue<SQLINTEGER>(DiagInfo, SQL_COLUMN_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
      case SQL_DIAG_ROW_NUMBER:
        StoreValue<SQLLEN>(DiagInfo, SQL_ROW_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
      default:
        return SQL_SUCCESS;
    }
    // Message text was already cut by RecordText and passes unchanged; the limit here serves the
    // other texts, such as a long server URL.
    return CopyOutputTextFromUtf8(Readable(text), DiagInfo, BufferLength, StringLength, nullptr);
  });
}

}  // namespace odbc

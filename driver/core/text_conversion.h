// Text arguments in, text results out: lengths, buffers and the ANSI/UTF-8 conversion.
#pragma once

#include <sql.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/diagnostics.h"

struct TConfig;

SQLINTEGER GetMax(SQLINTEGER a, SQLINTEGER b);

// Bytes of an application text: nil or 0 gives "", SQL_NTS up to the NUL, a positive length exactly.
std::string BufferToText(const void* buffer, SQLLEN length);
// Like BufferToText, but a nil buffer gives no text at all (an absent catalog argument).
std::optional<std::string> BufferToVariant(const void* buffer, SQLLEN length);

// Conversion between the locale's character set and UTF-8.
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

struct tDRVDBC;

// The iconv name of the character set of the script's database sessions (the connect reply's
// CHARSET; when the reply named none, utf8mb4 with UTF8REMOTE and latin1 without).
std::string SessionIconvCharset(const tDRVDBC& dbc);
// UTF-16 code units as text of the session's character set; a lone surrogate or a character the
// set cannot hold raises 22018.
std::string Utf16ToSessionText(const char16_t* units, std::size_t count, const tDRVDBC& dbc);
// Text of the session's character set as UTF-16; bytes that are no character become U+FFFD.
std::u16string SessionTextToUtf16(std::string_view text, const tDRVDBC& dbc);

// Text of a character set as UTF-16 (bytes that are no character become U+FFFD), and UTF-16 as
// text of a character set (a lone surrogate or a character the set cannot hold raises 22018).
std::u16string TextToUtf16(std::string_view text, const std::string& charset);
std::string Utf16ToText(const char16_t* units, std::size_t count, const std::string& charset);

// ---- Wide-character calls ----
// How a wide-character export counts its text lengths: in SQLWCHAR units, or in bytes where ODBC
// says bytes (attribute, descriptor and information values).
enum class WideLengths : std::uint8_t { Characters, Bytes };

// Marks the export running on this thread as a wide-character call for the scope's life: its text
// arguments are read as UTF-16 and its text results written as UTF-16 (SQLWCHAR is 2 bytes).
class WideCallScope {
 public:
  explicit WideCallScope(WideLengths lengths) noexcept;
  ~WideCallScope();
  WideCallScope(const WideCallScope&) = delete;
  WideCallScope& operator=(const WideCallScope&) = delete;
};
// The export frame names the call's connection once its handle is known: wide text is converted
// to and from the session's character set of a connected connection, and UTF-8 before a
// connection exists (connection strings, names given to connect, the environment's diagnostics).
void BindWideCall(const tDRVDBC* dbc);
bool InWideCall();

// A text argument as the internal halves take it, without the ANSI conversion: the bytes in an
// ANSI call, the UTF-16 converted to the connection's text in a wide call.
std::string ArgumentText(const void* text, SQLLEN length);
// A text argument for a trace line (never fails: a wide text is written as UTF-8).
std::string TraceArgumentText(const void* text, SQLLEN length);
// Writes an empty text (a NUL of the call's width) when the buffer has room for one.
void WriteEmptyText(void* buffer, SQLLEN bufferLength);
// Writes a short ASCII text (a SQLSTATE) and its NUL, in the call's width.
void WriteAsciiText(void* buffer, std::string_view text);

// True when the connection's settings convert application text (server UTF-8, application not).
bool ConvertsText(const TConfig& config);

// An application text argument, converted as the settings say; nullopt for a nil pointer.
std::optional<std::string> ConvertInputText(const TConfig& config, const void* text, SQLLEN length);

// How an output text crosses to the application. AsAnswered: the bytes another export wrote for
// the application (UTF-16 in a wide call), copied again.
enum class OutputConversion { ByConfig, FromUtf8, None, AsAnswered };

// Copies a text result into an application buffer: the whole buffer is used, a text that does not
// fit is cut at BufferLength - 1 bytes and posts 01004 on diag (when given). A nil buffer or a
// length of 0 writes only the length. A negative length with a buffer raises HY090.
// The length location receives the full length of the converted text. In a wide call the text is
// written as UTF-16, counted in the call's units, and never cut inside a surrogate pair.
template <class LengthT>
SQLRETURN CopyOutputText(std::string_view text, void* buffer, SQLLEN bufferLength, LengthT* length,
                         const TConfig* config, OutputConversion conversion, terror* diag);

// Same as CopyOutputText with the text always converted from UTF-8 (diagnostics, names).
template <class LengthT>
SQLRETURN CopyOutputTextFromUtf8(std::string_view text, void* buffer, SQLLEN bufferLength,
                                 LengthT* length, terror* diag) {
  return CopyOutputText(text, buffer, bufferLength, length, nullptr, OutputConversion::FromUtf8,
                        diag);
}

// Copies a text into a caller buffer with 01004 when cut, a nil buffer or a length of 0 or less.
SQLRETURN CopyOutString(void* buffer, std::string_view text, SQLLEN bufferLength, terror& diag,
                        SQLLEN* length);

// Stores a length into a location of any width, with a range check.
template <class LengthT>
void StoreLength(LengthT* location, std::size_t value) {
  if (!location) return;
  if (value > static_cast<std::size_t>(std::numeric_limits<LengthT>::max())) ThrowRangeCheck();
  *location = static_cast<LengthT>(value);
}

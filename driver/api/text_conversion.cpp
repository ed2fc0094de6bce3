/*
 * Moves text between the application's buffers and the driver's strings, converting between the
 * locale's character set and UTF-8 where the configuration asks for it. Input becomes an owned
 * string first and is converted after that. Output is cut at its first NUL, converted if needed,
 * measured, and only then copied, so reported lengths count the bytes the application would
 * receive. Text that does not fit is shortened and reported with 01004.
 */
#include "api/text_conversion.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "api/handles.h"

SQLINTEGER GetMax(SQLINTEGER a, SQLINTEGER b) { return a > b ? a : b; }

std::string BufferToText(const void* buffer, SQLLEN length) {
  if (buffer == nullptr || length == 0) return {};
  const char* p = static_cast<const char*>(buffer);
  // SQL_NTS is itself negative (-3), so it has to be tested before the check for negative lengths.
  if (length == SQL_NTS) return std::string(p);
  if (length < 0) throw OdbcError("HY090", "Invalid string or buffer length");
  return std::string(p, static_cast<std::size_t>(length));
}

// Keeps a missing value apart from an empty one: a null buffer gives nullopt, a zero length gives
// an empty string.
std::optional<std::string> BufferToVariant(const void* buffer, SQLLEN length) {
  if (buffer == nullptr) return std::nullopt;
  return BufferToText(buffer, length);
}

namespace {

// The locale's character set; plain ASCII is read as Latin-1 so no byte is lost.
const char* AnsiCharset() {
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr || *cs == '\0' || std::strcmp(cs, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(cs, "ASCII") == 0)
    return "ISO-8859-1";
  return cs;
}

bool IsUtf8Name(const char* cs) {
  return strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0;
}

// Converts with iconv; a byte or character that cannot be converted becomes '?'.
std::string Convert(std::string_view text, const char* to, const char* from) {
  if (text.empty()) return {};
  iconv_t cd = iconv_open(to, from);
  // With no converter for this pair of character sets, the text passes through unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  // A first guess that avoids most regrowth: 10 input bytes start with room for 56.
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    // The output is full. iconv has already moved past what it converted, so the loop resumes
    // there; dst is rebuilt from its offset because resize may move the buffer.
    if (errno == E2BIG) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // Invalid or incomplete input: skip one byte and put a replacement.
    ++in;
    --inLeft;
    if (outLeft == 0) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = out.size() - used;
    }
    *dst++ = '?';
    --outLeft;
    // Puts the converter back in its initial state, so the skipped byte does not affect what
    // follows.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view text) {
  const char* cs = AnsiCharset();
  if (IsUtf8Name(cs)) return std::string(text);
  return Convert(text, "UTF-8", cs);
}

std::string Utf8ToAnsi(std::string_view text) {
  const char* cs = AnsiCharset();
  if (IsUtf8Name(cs)) return std::string(text);
  return Convert(text, cs, "UTF-8");
}

// With both flags set, the application works in UTF-8 as well and nothing is converted.
bool ConvertsText(const TConfig& config) { return config.utf8remote && !config.utf8; }

std::optional<std::string> ConvertInputText(const TConfig& config, const void* text, SQLLEN length) {
  if (text == nullptr) return std::nullopt;
  std::string value = BufferToText(text, length);
  if (ConvertsText(config)) value = AnsiToUtf8(value);
  return value;
}

template <class LengthT>
SQLRETURN CopyOutputText(std::string_view text, void* buffer, SQLLEN bufferLength, LengthT* length,
                         const TConfig* config, OutputConversion conversion, terror* diag) {
  // The application reads up to the first NUL, so the length must stop there too: "ab", NUL, "cd"
  // counts as 2.
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string converted;
  bool convert = conversion == OutputConversion::FromUtf8 ||
                 (conversion == OutputConversion::ByConfig && config && ConvertsText(*config));
  if (convert) {
    converted = Utf8ToAnsi(text);
    // text now points into converted, which is why that string is declared outside this block.
    text = converted;
  }
  if (buffer != nullptr && bufferLength < 0) throw OdbcError("HY090", "Invalid string or buffer length");
  // Stored before any shortening, so the application learns the full size it needs, without the
  // terminator.
  StoreLength(length, text.size());
  if (buffer == nullptr) return SQL_SUCCESS;
  // There is no room even for the terminator, so nothing is written.
  if (bufferLength == 0) {
    if (text.empty()) return SQL_SUCCESS;
    if (diag) return PostDiagnostic("01004", *diag, 3);
    return SQL_SUCCESS_WITH_INFO;
  }
  char* dst = static_cast<char*>(buffer);
  // One byte is kept for the terminator. A buffer of 5 holds "abcd" whole; "abcde" is cut to
  // "abcd" with 01004 and a length of 5.
  std::size_t room = static_cast<std::size_t>(bufferLength) - 1;
  if (text.size() <= room) {
    if (!text.empty()) std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return SQL_SUCCESS;
  }
  if (room > 0) std::memcpy(dst, text.data(), room);
  dst[room] = '\0';
  if (diag) return PostDiagnostic("01004", *diag, 3);
  return SQL_SUCCESS_WITH_INFO;
}

// The template's body is in this file, so each length type that callers elsewhere use must be
// instantiated here.
template SQLRETURN CopyOutputText<SQLSMALLINT>(std::string_view, void*, SQLLEN, SQLSMALLINT*,
                                               const TConfig*, OutputConversion, terror*);
template SQLRETURN CopyOutputText<SQLINTEGER>(std::string_view, void*, SQLLEN, SQLINTEGER*,
                                              const TConfig*, OutputConversion, terror*);
template SQLRETURN CopyOutputText<SQLLEN>(std::string_view, void*, SQLLEN, SQLLEN*, const TConfig*,
                                          OutputConversion, terror*);

SQLRETURN CopyOutString(void* buffer, std::string_view text, SQLLEN bufferLength, terror& diag,
                        SQLLEN* length) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (length) *length = static_cast<SQLLEN>(text.size());
  // Unlike CopyOutputText, a missing buffer is reported as truncation.
  if (buffer == nullptr) return PostDiagnostic("01004", diag, 3);
  char* dst = static_cast<char*>(buffer);
  // SQL_NTS means that the caller vouches for enough room; no limit is applied.
  if (bufferLength == SQL_NTS || (bufferLength > 0 && static_cast<std::size_t>(bufferLength) > text.size())) {
    if (!text.empty()) std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
    return SQL_SUCCESS;
  }
  if (bufferLength > 0) {
    std::size_t room = static_cast<std::size_t>(bufferLength) - 1;
    if (room > 0) std::memcpy(dst, text.data(), room);
    dst[room] = '\0';
  }
  return PostDiagnostic("01004", diag, 3);
}

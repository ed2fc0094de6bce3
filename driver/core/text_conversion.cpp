/*
 * Moves text between application buffers and the driver's strings, and between character sets.
 * Input goes through BufferToText and, when the settings ask for it, AnsiToUtf8; output goes
 * through CopyOutputText, which converts first and then measures and cuts. The ANSI pair follows
 * the process locale and replaces what it cannot convert, whereas the UTF-16 pair follows the
 * character set of the database session and opens its descriptor through Iconv, so that a thrown
 * OdbcError still closes it. All lengths count bytes, except the unit count of UTF-16 input.
 */
#include "core/text_conversion.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "core/handles.h"

SQLINTEGER GetMax(SQLINTEGER a, SQLINTEGER b) { return a > b ? a : b; }

// An explicit length keeps embedded NULs and needs no terminator: "abcdef" with 3 gives "abc".
std::string BufferToText(const void* buffer, SQLLEN length) {
  if (buffer == nullptr || length == 0) return {};
  const char* p = static_cast<const char*>(buffer);
  // SQL_NTS is itself negative, so it must be recognised before the test that rejects negative
  // lengths.
  if (length == SQL_NTS) return std::string(p);
  if (length < 0) throw OdbcError("HY090", "Invalid string or buffer length");
  return std::string(p, static_cast<std::size_t>(length));
}

// A buffer that is present but has length 0 yields an empty string, not nullopt, so callers can
// tell an empty argument from an absent one.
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
  // With no converter for this pair of sets, the text passes through unchanged instead of failing
  // the call.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  // A starting guess, not a limit: 10 input bytes get 56 bytes of room, and E2BIG doubles that.
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // Resizing may move the string's storage, so the write position is kept as an offset and dst
      // is rebuilt from it.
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
    // Returns the converter to its initial state, so that the skipped byte does not affect what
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

namespace {

// MySQL character set names and the iconv names of the same sets (MySQL's latin1 is cp1252).
struct TCharsetName {
  std::string_view mysql;
  const char* iconv;
};
constexpr TCharsetName CharsetNames[] = {
    {"utf8mb4", "UTF-8"},      {"utf8mb3", "UTF-8"},      {"utf8", "UTF-8"},         {"latin1", "CP1252"},
    {"latin2", "ISO-8859-2"},  {"latin5", "ISO-8859-9"},  {"latin7", "ISO-8859-13"}, {"ascii", "ASCII"},
    {"cp1250", "CP1250"},      {"cp1251", "CP1251"},      {"cp1256", "CP1256"},      {"cp1257", "CP1257"},
    {"greek", "ISO-8859-7"},   {"hebrew", "ISO-8859-8"},  {"koi8r", "KOI8-R"},       {"koi8u", "KOI8-U"},
    {"gbk", "GBK"},            {"gb2312", "GB2312"},      {"gb18030", "GB18030"},    {"big5", "BIG5"},
    {"sjis", "SHIFT_JIS"},     {"cp932", "CP932"},        {"ujis", "EUC-JP"},        {"eucjpms", "EUC-JP-MS"},
    {"euckr", "EUC-KR"},       {"cp850", "CP850"},        {"cp852", "CP852"},        {"cp866", "CP866"},
    {"tis620", "TIS-620"},     {"macroman", "MACINTOSH"}, {"armscii8", "ARMSCII-8"}, {"geostd8", "GEORGIAN-PS"},
};

// Setting bit 0x20 folds ASCII letters to lower case and leaves digits alone, so "UTF8MB4" matches
// "utf8mb4" whatever the locale.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// Owns one iconv descriptor for a scope. Copying is deleted because two owners would close the
// same descriptor twice; test ok() before using get().
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string SessionIconvCharset(const tDRVDBC& dbc) {
  const std::string& name = dbc.servercharset;
  for (const TCharsetName& known : CharsetNames)
    if (SameName(name, known.mysql)) return known.iconv;
  // A name missing from the table is handed to iconv as it stands; if iconv does not know it
  // either, the callers raise HY000.
  if (!name.empty()) return name;
  // No name in the reply: the script's defaults.
  return dbc.config.utf8remote ? "UTF-8" : "CP1252";
}

std::string Utf16ToSessionText(const char16_t* units, std::size_t count, const tDRVDBC& dbc) {
  // Surrogates are checked before any conversion: a high one must be followed by a low one, and
  // the pair is stepped over together. D83D DE00 passes, while either unit alone raises 22018.
  for (std::size_t i = 0; i < count; ++i) {
    char16_t c = units[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (low || (high && (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)))
      throw OdbcError("22018", "Invalid character value for cast specification");
    if (high) ++i;
  }
  if (count == 0) return {};
  // Naming the byte order keeps iconv from expecting or writing a byte order mark; the units are
  // read as they lie in memory, which presumes a little-endian host.
  Iconv cd(SessionIconvCharset(dbc), "UTF-16LE");
  if (!cd.ok()) throw OdbcError("HY000", "Unknown character set " + dbc.servercharset);
  std::string out(count * 4 + 16, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
  std::size_t inLeft = count * sizeof(char16_t);
  char* dst = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd.get(), &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
    // Only a full output buffer is recoverable here; unlike Convert, nothing is replaced, so no
    // altered text reaches the session.
    if (errno != E2BIG) throw OdbcError("22018", "Invalid character value for cast specification");
    std::size_t used = static_cast<std::size_t>(dst - out.data());
    out.resize(out.size() * 2);
    dst = out.data() + used;
    outLeft = out.size() - used;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

std::u16string SessionTextToUtf16(std::string_view text, const tDRVDBC& dbc) {
  std::u16string out;
  if (text.empty()) return out;
  Iconv cd("UTF-16LE", SessionIconvCharset(dbc));
  if (!cd.ok()) throw OdbcError("HY000", "Unknown character set " + dbc.servercharset);
  std::string buffer(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    // The same buffer is refilled on each pass and its contents appended to out, so E2BIG needs no
    // growth, just another round.
    char* dst = buffer.data();
    std::size_t outLeft = buffer.size();
    std::size_t r = iconv(cd.get(), &in, &inLeft, &dst, &outLeft);
    // Two bytes make one unit: "abc" fills 6 bytes and adds 3 units. This runs before the error
    // check because iconv may have converted good text ahead of a bad byte.
    std::size_t produced = (buffer.size() - outLeft) / 2;
    std::size_t base = out.size();
    out.resize(base + produced);
    std::memcpy(out.data() + base, buffer.data(), produced * 2);
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A byte that is no character, or a character cut at the end.
    out.push_back(u'\uFFFD');
    ++in;
    --inLeft;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// Input and ByConfig output both ask this function, so the two directions cannot disagree.
bool ConvertsText(const TConfig& config) { return config.utf8remote && !config.utf8; }

std::optional<std::string> ConvertInputText(const TConfig& config, const void* text, SQLLEN length) {
  if (text == nullptr) return std::nullopt;
  std::string value = BufferToText(text, length);
  if (ConvertsText(config)) value = AnsiToUtf8(value);
  return value;
}

// With "abcdef" and a buffer of 4, room is 3: the buffer gets "abc" and a NUL, the length location
// gets 6, and the result is 01004. The cut counts bytes and may split a multibyte character.
template <class LengthT>
SQLRETURN CopyOutputText(std::string_view text, void* buffer, SQLLEN bufferLength, LengthT* length,
                         const TConfig* config, OutputConversion conversion, terror* diag) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string converted;
  bool convert = conversion == OutputConversion::FromUtf8 ||
                 (conversion == OutputConversion::ByConfig && config && ConvertsText(*config));
  if (convert) {
    converted = Utf8ToAnsi(text);
    // The view now points into converted, which therefore has to live until the copy is done.
    text = converted;
  }
  if (buffer != nullptr && bufferLength < 0) throw OdbcError("HY090", "Invalid string or buffer length");
  // Stored before the nil-buffer exit, so an application can ask for the size first. A length too
  // large for LengthT raises the range error before any text is copied.
  StoreLength(length, text.size());
  if (buffer == nullptr) return SQL_SUCCESS;
  if (bufferLength == 0) {
    if (text.empty()) return SQL_SUCCESS;
    if (diag) return PostDiagnostic("01004", *diag, 3);
    return SQL_SUCCESS_WITH_INFO;
  }
  char* dst = static_cast<char*>(buffer);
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

// The template's body is visible only in this unit, so a caller with another length type needs its
// own instantiation here.
template SQLRETURN CopyOutputText<SQLSMALLINT>(std::string_view, void*, SQLLEN, SQLSMALLINT*,
                                               const TConfig*, OutputConversion, terror*);
template SQLRETURN CopyOutputText<SQLINTEGER>(std::string_view, void*, SQLLEN, SQLINTEGER*,
                                              const TConfig*, OutputConversion, terror*);
template SQLRETURN CopyOutputText<SQLLEN>(std::string_view, void*, SQLLEN, SQLLEN*, const TConfig*,
                                          OutputConversion, terror*);

// Does no conversion and no range check of the length. SQL_NTS as bufferLength means the buffer is
// taken to be large enough; otherwise the length must exceed the text to leave room for the NUL,
// so "abc" needs 4 and with 3 is cut to "ab".
SQLRETURN CopyOutString(void* buffer, std::string_view text, SQLLEN bufferLength, terror& diag,
                        SQLLEN* length) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (length) *length = static_cast<SQLLEN>(text.size());
  if (buffer == nullptr) return PostDiagnostic("01004", diag, 3);
  char* dst = static_cast<char*>(buffer);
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

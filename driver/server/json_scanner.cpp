#include "server/json_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t InitialLevels = 5;

// Offset of the first double quote or backslash at or after pos, or length.
inline std::size_t FindStringSpecial(const char* d, std::size_t pos, std::size_t length) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (pos + 16 <= length) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  while (pos < length && d[pos] != '"' && d[pos] != '\\') ++pos;
  return pos;
}

// Characters that end a bare value (not consumed).
struct BareStopTable {
  bool stop[256] = {};
  constexpr BareStopTable() {
    stop[static_cast<unsigned char>(' ')] = true;
    stop[static_cast<unsigned char>('\t')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
    stop[static_cast<unsigned char>('\r')] = true;
    stop[static_cast<unsigned char>(',')] = true;
    stop[static_cast<unsigned char>(']')] = true;
    stop[static_cast<unsigned char>('}')] = true;
  }
};
constexpr BareStopTable BareStop;

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at d[pos..pos+4) within length, or -1.
inline long ReadHex4(const char* d, std::size_t pos, std::size_t length) {
  if (length - pos < 4) return -1;
  long cp = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = HexDigit(d[pos + i]);
    if (h < 0) return -1;
    cp = cp * 16 + h;
  }
  return cp;
}

inline std::size_t WriteUtf8(char* out, unsigned long cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

struct Unescaped {
  std::size_t quote;  // offset of the closing quote, or length when there is none
  std::size_t end;    // end of the unescaped text
};

// Resolves the escapes of a string from d[pos] (a backslash) up to its closing
// quote, writing the result in place from d[pos]. The output never outgrows
// the input, so no byte not yet read is overwritten.
__attribute__((noinline)) Unescaped UnescapeInPlace(char* d, std::size_t length, std::size_t pos) {
  std::size_t w = pos;
  for (;;) {
    // d[pos] is a quote or a backslash, or pos == length.
    if (pos >= length) return {length, w};
    if (d[pos] == '"') return {pos, w};
    if (pos + 1 >= length) return {length, w};  // backslash as the last character
    const char e = d[pos + 1];
    pos += 2;
    switch (e) {
      case '0': d[w++] = '\0'; break;
      case 'Z': d[w++] = '\x1A'; break;
      case 'b': d[w++] = '\b'; break;
      case 'f': d[w++] = '\f'; break;
      case 'n': d[w++] = '\n'; break;
      case 'r': d[w++] = '\r'; break;
      case 't': d[w++] = '\t'; break;
      case 'u': {
        long cp = ReadHex4(d, pos, length);
        if (cp < 0) break;  // not four hex digits: the u is dropped, the rest stays text
        pos += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          long low = -1;
          if (length - pos >= 6 && d[pos] == '\\' && d[pos + 1] == 'u') low = ReadHex4(d, pos + 2, length);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        w += WriteUtf8(d + w, static_cast<unsigned long>(cp));
        break;
      }
      default: d[w++] = e; break;
    }
    const std::size_t next = FindStringSpecial(d, pos, length);
    if (next - pos > 16) {
      std::memmove(d + w, d + pos, next - pos);
      w += next - pos;
    } else {
      while (pos < next) d[w++] = d[pos++];
    }
    pos = next;
  }
}

// The string at d[pos] (its opening quote) into target; pos ends after the
// closing quote. False when the string is not closed within length.
__attribute__((always_inline)) inline bool ScanString(char* d, std::size_t length, std::size_t& pos,
                                                      std::string_view& target) {
  const std::size_t start = pos + 1;
  std::size_t end = FindStringSpecial(d, start, length);
  if (end >= length) return false;
  if (d[end] == '\\') [[unlikely]] {
    const Unescaped u = UnescapeInPlace(d, length, end);
    if (u.quote >= length) return false;
    target = std::string_view(d + start, u.end - start);
    pos = u.quote + 1;
    return true;
  }
  target = std::string_view(d + start, end - start);
  pos = end + 1;
  return true;
}

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void SkipBlanks(const char* d, std::size_t length, std::size_t& pos) {
  while (pos < length && IsJsonSpace(d[pos])) ++pos;
}

inline bool IsNullText(std::string_view v) {
  return v.size() == 4 && (v[0] | 0x20) == 'n' && (v[1] | 0x20) == 'u' && (v[2] | 0x20) == 'l' &&
         (v[3] | 0x20) == 'l';
}

}  // namespace

void InitJsonScanner(TJsonScanner& scanner) {
  scanner.JsonStack.assign(InitialLevels, tjsonptr{});
  ResetJsonScanner(scanner);
}

void ResetJsonScanner(TJsonScanner& scanner) {
  scanner.JsonNewContainer = false;
  scanner.JsonDepth = 0;
  scanner.JsonLength = 0;
  scanner.JsonPos = 0;
  scanner.JsonLevel = 0;
  scanner.JsonExpect = TJsonScanner::Expect::Value;
  scanner.JsonEmptyObject = false;
  scanner.JsonComplete = false;
  scanner.JsonPauseAt = static_cast<std::size_t>(-1);
  scanner.JsonPaused = false;
  scanner.JsonBaseLevel = 0;
  scanner.JsonEndPos = 0;
  // Views of an earlier reply must not outlive it.
  for (tjsonptr& level : scanner.JsonStack) level = tjsonptr{};
}

bool ReadJsonString(char* reply, std::size_t length, std::size_t& pos, std::string_view& target) {
  return ScanString(reply, length, pos, target);
}

bool NextJsonValue(TJsonScanner& scanner, char* data, std::size_t size) {
  using Expect = TJsonScanner::Expect;
  char* const d = data;
  const std::size_t length = scanner.JsonLength < size ? scanner.JsonLength : size;
  std::size_t pos = scanner.JsonPos;
  std::size_t cur = scanner.JsonLevel;
  Expect expect = scanner.JsonExpect;
  tjsonptr* st = scanner.JsonStack.data();
  const std::size_t pauseat = scanner.JsonPauseAt;
  const std::size_t base = scanner.JsonBaseLevel;
  scanner.JsonEmptyObject = false;
  scanner.JsonPaused = false;

  // Opens a level above cur; false past the depth bound.
  auto push = [&]() -> bool {
    if (cur + 1 > MaxJsonDepth) return false;
    if (cur + 1 >= scanner.JsonStack.size()) {
      scanner.JsonStack.emplace_back();
      st = scanner.JsonStack.data();
    }
    ++cur;
    st[cur] = tjsonptr{};
    return true;
  };
  // Reads `"key" :` at pos into the current level's name.
  auto readkey = [&]() -> bool {
    SkipBlanks(d, length, pos);
    if (pos >= length || d[pos] != '"') return false;
    if (!ScanString(d, length, pos, st[cur].name)) return false;
    SkipBlanks(d, length, pos);
    if (pos >= length || d[pos] != ':') return false;
    ++pos;
    return true;
  };
  // After a value at level cur: a separator or closer follows, or nothing at all at the top.
  auto afterValue = [&]() { return cur == 0 ? Expect::End : Expect::CommaOrClose; };
  // Hands a value at level `depth` to the caller; the scan resumes at pos on level cur.
  auto deliver = [&](std::size_t depth) {
    scanner.JsonPos = pos;
    scanner.JsonLevel = cur;
    scanner.JsonExpect = expect;
    scanner.JsonDepth = depth;
    return true;
  };
  bool complete = false;

  for (;;) {
    SkipBlanks(d, length, pos);
    if (pos == pauseat && (expect == Expect::Value || expect == Expect::ValueOrClose)) [[unlikely]] {
      scanner.JsonPos = pos;
      scanner.JsonLevel = cur;
      scanner.JsonExpect = expect;
      scanner.JsonPaused = true;
      return false;
    }
    if (pos >= length) {
      complete = expect == Expect::End;
      break;
    }
    const char c = d[pos];
    if (expect == Expect::End) break;  // something after the complete value
    if (c == ',') {
      if (expect != Expect::CommaOrClose || cur == 0) break;
      scanner.JsonNewContainer = false;
      ++pos;
      expect = Expect::Value;
      if (st[cur - 1].open == '[') continue;
      if (!readkey()) break;
      continue;
    }
    if (c == '}' || c == ']') {
      if (cur <= base && base > 0) {
        complete = expect == Expect::CommaOrClose;
        break;
      }
      const bool emptyArray = c == ']' && expect == Expect::ValueOrClose;
      if ((expect != Expect::CommaOrClose && !emptyArray) || cur == 0) break;
      ++pos;
      --cur;
      if (st[cur].open != (c == '}' ? '{' : '[')) break;
      st[cur].open = 0;
      if (c == ']') st[cur].kind = 3;
      expect = afterValue();
      continue;
    }
    if (expect != Expect::Value && expect != Expect::ValueOrClose) break;  // a value where a comma belongs
    if (c == '"') {
      tjsonptr& level = st[cur];
      if (!ScanString(d, length, pos, level.value)) break;
      level.isnull = false;
      if (level.kind == 3) level.kind = 2;
      expect = afterValue();
      return deliver(cur);
    }
    if (c == '{') {
      ++pos;
      scanner.JsonNewContainer = true;
      if (st[cur].kind == 3) st[cur].kind = 0;
      st[cur].open = '{';
      if (!push()) break;
      SkipBlanks(d, length, pos);
      if (pos < length && d[pos] == '}') {
        // An empty object: one null value one level down, so decoders see the object.
        ++pos;
        st[cur].isnull = true;
        const std::size_t depth = cur--;
        st[cur].open = 0;
        expect = afterValue();
        scanner.JsonEmptyObject = true;
        return deliver(depth);
      }
      if (!readkey()) break;
      expect = Expect::Value;
      continue;
    }
    if (c == '[') {
      ++pos;
      scanner.JsonNewContainer = true;
      st[cur].kind = 1;
      st[cur].open = '[';
      if (!push()) break;
      expect = Expect::ValueOrClose;
      continue;
    }
    // A bare value runs to the next blank, comma or closer.
    const std::size_t start = pos;
    while (pos < length && !BareStop.stop[static_cast<unsigned char>(d[pos])]) ++pos;
    if (pos >= length) break;
    tjsonptr& level = st[cur];
    level.value = std::string_view(d + start, pos - start);
    level.isnull = IsNullText(level.value);
    if (level.kind == 3) level.kind = 2;
    expect = afterValue();
    return deliver(cur);
  }

  scanner.JsonEndPos = pos;
  scanner.JsonPos = 0;
  scanner.JsonLevel = 0;
  scanner.JsonDepth = 0;
  scanner.JsonLength = 0;
  scanner.JsonExpect = Expect::End;
  scanner.JsonComplete = complete;
  return false;
}

bool IsCompleteJsonObject(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsJsonSpace(text[start])) ++start;
  if (start >= text.size() || text[start] != '{') return false;
  std::string copy(text);  // scanning unescapes in place
  TJsonScanner scanner;
  ResetJsonScanner(scanner);
  scanner.JsonLength = copy.size();
  while (NextJsonValue(scanner, copy)) {
  }
  return scanner.JsonComplete;
}

namespace {

inline bool IsTrimmed(unsigned char c) { return c <= 32; }

std::string_view TrimAndUnquote(std::string_view text) {
  while (!text.empty() && IsTrimmed(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '"') {
    text.remove_prefix(1);
    if (!text.empty()) text.remove_suffix(1);
  }
  return text;
}

// Unsigned decimal digits only, at most max; -1 otherwise.
long ParseField(std::string_view text, std::size_t from, std::size_t count, long max) {
  if (from >= text.size()) return -1;
  text = text.substr(from, count);
  if (text.empty()) return -1;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= max ? v : -1;
}

bool IsLeapYear(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to a civil date.
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::int32_t JsonToInt(std::string_view text) {
  text = TrimAndUnquote(text);
  if (text.empty()) return -1;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return -1;
  }
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return -1;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return -1;
  return static_cast<std::int32_t>(v);
}

double JsonToDateTime(std::string_view text) {
  text = TrimAndUnquote(text);
  if (text.empty()) return 0;
  const long year = ParseField(text, 0, 4, 65535);
  const long month = ParseField(text, 5, 2, 65535);
  const long day = ParseField(text, 8, 2, 65535);
  const long hour = ParseField(text, 11, 2, 65535);
  const long minute = ParseField(text, 14, 2, 65535);
  const long second = ParseField(text, 17, 2, 65535);
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const long monthdays = MonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > monthdays) return 0;
  // 1899-12-30 is day 0; before it the time of day still counts forward.
  const double days = static_cast<double>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
  const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return days < 0 ? days - time : days + time;
}

// Pull scanner for the server script's JSON replies.
//
// The scanner walks a reply once and hands over its scalars (strings and bare
// values) one at a time, in document order, with the nesting level of each
// value and the key of every enclosing member. Nothing is copied: keys and
// values are views into the reply. Strings that hold escapes are unescaped in
// place, inside the reply's own bytes, so a reply is changed by scanning it and
// must stay alive and untouched while its views are in use. Bytes before the
// scan position are never read again: a caller may reuse them once it is done
// with the views into them.
//
// Dialect: blanks, tabs, carriage returns and line feeds are skipped between
// tokens; any other character where a value is expected starts a bare value
// (numbers, true, false, null stay text); a bare null in any letter case sets the
// null flag. An empty object is delivered as one null value one level below it,
// with JsonEmptyObject set. Closers must match their openers, and members and
// elements are separated by exactly one comma. A syntax error ends the scan as
// if the reply had ended; JsonComplete then tells the two apart.
//
// Typical loop:
//   TJsonScanner scanner;
//   ResetJsonScanner(scanner);
//   scanner.JsonLength = reply.size();
//   while (NextJsonValue(scanner, reply)) {
//     std::string_view key1 = JsonKey(scanner, 1);
//     if (scanner.JsonNewContainer) { /* first scalar of a new object */ }
//     std::string_view value = JsonValue(scanner);
//     bool isnull = JsonIsNull(scanner);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Deepest nesting a reply may have; one level deeper ends the scan.
constexpr std::size_t MaxJsonDepth = 256;

// One level of the scanner stack.
struct tjsonptr {
  // What was opened at this level: 0 object, 1 array, 2 a scalar was read here, 3 not yet known.
  std::uint8_t kind = 3;
  // Key of the object member currently read at this level; empty for array elements.
  std::string_view name;
  // Last scalar read at this level: without quotes, escapes resolved, length-counted (may hold NUL).
  std::string_view value;
  // The last scalar at this level was a bare null.
  bool isnull = false;
  // The container opened at this level: '{', '[' or 0.
  char open = 0;
};

// State of one scan; owned by the decoding call, shared with nothing.
struct TJsonScanner {
  // Levels from 0; level k + 1 holds the members of the container opened at level k.
  std::vector<tjsonptr> JsonStack = std::vector<tjsonptr>(5);
  // Set when an object or array is entered, cleared by every comma.
  bool JsonNewContainer = false;
  // Level of the scalar just returned (containers enclosing it); 0 after the scan ended.
  std::size_t JsonDepth = 0;
  // Bytes of the reply the scan may read; set by the caller after a reset; 0 after the end.
  std::size_t JsonLength = 0;
  // Offset where the scan resumes, and the level it stands on.
  std::size_t JsonPos = 0;
  std::size_t JsonLevel = 0;
  // What may come next: a value, a value or "]" (after "["), a comma or a closer, nothing.
  enum class Expect : std::uint8_t { Value, ValueOrClose, CommaOrClose, End };
  Expect JsonExpect = Expect::Value;
  // The value just returned stands for an empty object ("{}").
  bool JsonEmptyObject = false;
  // The scan has ended after one complete value with nothing but blanks after it; false while
  // it runs and after a syntax error or a reply cut short.
  bool JsonComplete = false;
  // Where a value is expected at this offset, the scan pauses: NextJsonValue returns false with
  // JsonPaused set and the scan state kept, and resumes with the next call (the caller moves
  // JsonPauseAt first, or the scan pauses there again). No offset unless set after a reset.
  std::size_t JsonPauseAt = static_cast<std::size_t>(-1);
  bool JsonPaused = false;
  // A scan that starts inside a container at this level (the caller sets JsonPos, JsonLevel,
  // JsonExpect and the stack levels below it) ends complete where a closer would leave the
  // level after a value; 0 for a whole reply.
  std::size_t JsonBaseLevel = 0;
  // Offset where the last scan ended.
  std::size_t JsonEndPos = 0;
};

// Gives the scanner its five levels and resets it.
void InitJsonScanner(TJsonScanner& scanner);

// Starts a new scan: flags, depth, length and position 0, every level unknown
// and empty. The caller then sets JsonLength to the reply's length. Call it
// before the first value of every reply, also when a new reply replaces one.
void ResetJsonScanner(TJsonScanner& scanner);

// Advances to the next scalar. True: JsonDepth is its level; JsonValue and
// JsonIsNull describe it; JsonKey(k) for k in 1..JsonDepth is the key of the
// member enclosing it at level k; JsonNewContainer tells whether an object or
// array was entered since the last comma. False: the scan has ended, at the end
// of one complete value (JsonComplete) or at a syntax error or a reply cut short
// (JsonComplete false); further calls return false until
// the scanner is reset. The reply must be the same object, unchanged from the
// scan position on, for every call of one scan; string tokens are unescaped in
// place. The reply is the bytes [data, data + size), or a string.
bool NextJsonValue(TJsonScanner& scanner, char* data, std::size_t size);
inline bool NextJsonValue(TJsonScanner& scanner, std::string& reply) {
  return NextJsonValue(scanner, reply.data(), reply.size());
}

// Reads the double-quoted string at reply[pos] (which holds the quote) into
// target, unescaping in place; pos ends after the closing quote. False when
// the string is not closed within length. Used by NextJsonValue.
bool ReadJsonString(char* reply, std::size_t length, std::size_t& pos, std::string_view& target);

// Value of the scalar just returned.
inline std::string_view JsonValue(const TJsonScanner& scanner) {
  return scanner.JsonStack[scanner.JsonDepth].value;
}

// The scalar just returned was a bare null.
inline bool JsonIsNull(const TJsonScanner& scanner) {
  return scanner.JsonStack[scanner.JsonDepth].isnull;
}

// Key held at a level; empty for levels of array elements and levels not in use.
inline std::string_view JsonKey(const TJsonScanner& scanner, std::size_t level) {
  return level < scanner.JsonStack.size() ? scanner.JsonStack[level].name : std::string_view();
}

// True when the text is one complete JSON object and nothing else (blanks aside). The text is
// left as it is.
bool IsCompleteJsonObject(std::string_view text);

// Signed 32-bit integer of a scalar's text; -1 when it holds none (null, true,
// a fraction, a number beyond 32 bits). Blanks and control characters around it
// are ignored; a text starting with a double quote loses its first and last
// characters.
std::int32_t JsonToInt(std::string_view text);

// Timestamp of a text of the form YYYY-MM-DD HH:MM:SS as a day count since
// 1899-12-30 with the time of day as fraction; 0 when it holds no valid date
// and time (a date alone and the zero date included). Trimmed and unquoted as
// JsonToInt; characters after the seconds are ignored.
double JsonToDateTime(std::string_view text);

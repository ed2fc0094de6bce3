// Scans arbitrary bytes as a reply; every value must lie inside the reply and
// the scan must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/json_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  TJsonScanner scanner;
  InitJsonScanner(scanner);
  scanner.JsonLength = reply.size();
  const char* begin = reply.data();
  const char* end = begin + reply.size();
  std::size_t values = 0;
  while (NextJsonValue(scanner, reply)) {
    if (++values > size) std::abort();  // each value takes at least one byte
    if (scanner.JsonDepth > MaxJsonDepth) std::abort();
    const std::string_view value = JsonValue(scanner);
    if (value.data() < begin || value.data() + value.size() > end) std::abort();
    for (std::size_t k = 1; k <= scanner.JsonDepth; ++k) {
      const std::string_view key = JsonKey(scanner, k);
      if (!key.empty() && (key.data() < begin || key.data() + key.size() > end)) std::abort();
    }
    JsonToInt(value);
    JsonToDateTime(value);
  }
  if (NextJsonValue(scanner, reply)) std::abort();  // an ended scan stays ended
  return 0;
}

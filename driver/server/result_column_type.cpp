#include "server/result_column_type.h"

std::string ResultColumnTypeText(std::string_view code, std::int32_t length, std::int32_t decimals) {
  const std::int64_t n = length < 0 ? 0 : length;
  const std::int64_t s = decimals >= 0 && decimals <= 38 ? decimals : 0;
  auto sized = [&](const char* name) { return std::string(name) + "(" + std::to_string(n) + ")"; };
  if (code == "16") return n > 0 ? sized("bit") : std::string(code);
  if (code == "253" || code == "247" || code == "248") return sized("varchar");
  if (code == "254") return sized("char");
  if (code == "600") return sized("binary");
  if (code == "601") return sized("varbinary");
  if (code == "246") {
    // The length counts the digits, a point when there are decimals, and a sign.
    std::int64_t precision = n - (s > 0 ? 1 : 0) - 1;
    if (precision < s) precision = s;
    if (precision < 1) precision = 1;
    return "decimal(" + std::to_string(precision) + "," + std::to_string(s) + ")";
  }
  // Fraction digits of time, datetime and timestamp (the server reports 0 to 6).
  if (code == "11" || code == "12" || code == "7") {
    const char* name = code == "11" ? "time" : code == "12" ? "datetime" : "timestamp";
    if (s > 0 && s <= 6) return std::string(name) + "(" + std::to_string(s) + ")";
    return name;
  }
  return std::string(code);
}

// Bytes as upper-case hexadecimal text, as SQL writes them in X'...'.
#pragma once

#include <string>
#include <string_view>

inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Output buffers pre-filled with junk, to catch writes of the wrong width or past a buffer.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

constexpr unsigned char Canary = 0xAB;

struct Canaried {
  unsigned char bytes[32];
  Canaried() { std::memset(bytes, Canary, sizeof bytes); }
  // Bytes from `from` on are untouched.
  bool UntouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < sizeof bytes; ++i)
      if (bytes[i] != Canary) return false;
    return true;
  }
  template <class T>
  T As() const {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  std::string Text() const { return reinterpret_cast<const char*>(bytes); }
};

// "##.##.#### ZELVARIN": the ODBC form of a driver version and the product name.
inline bool IsOdbcDriverVersion(const std::string& text) {
  const std::string form = "99.99.9999 ZELVARIN";
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i]) return false;
  }
  return true;
}

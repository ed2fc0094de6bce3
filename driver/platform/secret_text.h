// Texts that hold a password: their bytes are overwritten once they are no longer needed, so that
// no copy of a password stays behind in memory the driver gave back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

// Overwrites every byte of the string's buffer, its whole capacity, and leaves it empty.
void WipeText(std::string& text);

// A string that wipes its buffer when it goes. It is a std::string for everything else; give it
// its room before it grows (reserve), or a reallocation leaves the old buffer unwiped.
class SecretText : public std::string {
 public:
  SecretText() = default;
  SecretText(std::string&& text) noexcept : std::string(std::move(text)) {}  // NOLINT: taken over
  explicit SecretText(std::string_view text) : std::string(text) {}
  SecretText(const SecretText&) = default;
  SecretText(SecretText&&) noexcept = default;
  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      WipeText(*this);
      std::string::operator=(other);
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      WipeText(*this);
      std::string::operator=(std::move(other));
    }
    return *this;
  }
  SecretText& operator=(std::string&& text) noexcept {
    WipeText(*this);
    std::string::operator=(std::move(text));
    return *this;
  }
  SecretText& operator=(std::string_view text) {
    WipeText(*this);
    assign(text);
    return *this;
  }
  SecretText& operator=(const char* text) { return *this = std::string_view(text); }
  ~SecretText() { WipeText(*this); }
};

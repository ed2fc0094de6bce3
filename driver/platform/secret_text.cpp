#include "platform/secret_text.h"

#include <sodium.h>

void WipeText(std::string& text) {
  // The bytes past the end belong to the buffer too: they may hold a longer text written before.
  text.resize(text.capacity());
  sodium_memzero(text.data(), text.size());
  text.clear();
}

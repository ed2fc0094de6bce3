// Generated RESULTSET replies of the server script's shape, for benchmarks:
//   {"RESULTSET":[[{description},...],{row},...]}
// Five columns (id, customer, amount, created, note); some values hold escapes
// or non-ASCII bytes, a share of them are bare nulls. The same shape always
// comes out for the same settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The settings that decide the generated text. The seed must not be zero: the generator below only
// shifts and XORs its state, so it would then return zero for every value.
struct ReplyShape {
  std::size_t rows = 200000;
  unsigned nullpercent = 20;  // share of row values that are bare nulls
  std::uint32_t seed = 20080229;
};

// The counts come from the generator itself, so a benchmark can print them without parsing the
// text. Nulls and escapes are counted in the rows only, not in the column descriptions.
struct GeneratedReply {
  std::string text;
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::size_t nulls = 0;         // row values that are null
  std::size_t escapedvalues = 0;  // row values written with at least one escape
};

// Writes the array of five column descriptions first, then one object per row, all into one
// string.
inline GeneratedReply GenerateResultSetReply(const ReplyShape& shape = {}) {
  static const char* const Names[] = {"id", "customer", "amount", "created", "note"};
  static const char* const Types[] = {"int", "varchar", "decimal", "datetime", "text"};
  // These texts are copied into the reply as they stand, so quotes, backslashes and control
  // characters in them must already be JSON escapes. A value is picked with a remainder of 8, so
  // both this list and the next must keep eight entries.
  static const char* const Customers[] = {
      "Hanna Lindqvist",   "Z\xC3\xBCrcher Gro\xC3\x9Fhandel AG", "O\\\"Brien & Sons",
      "Jos\\u00e9 Ca\\u00f1ete", "Acme Trading Ltd",          "\xE6\x9D\xB1\xE4\xBA\xAC Shoji",
      "Miller, Smith and Co", "Nordic Supply \\/ Oy"};
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // without the break, the letter e or c after it would become part of the escape.
  static const char* const Notes[] = {
      "delivered to the loading dock",
      "first line\\nsecond line\\ttabbed",
      "customer asked for a \\\"rush\\\" order",
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, bitte zur\xC3\xBC" "ckrufen",
      "C:\\\\orders\\\\2008\\\\feb.txt",
      "smile \\ud83d\\ude00 and a euro sign \\u20ac",
      "paid in full",
      "awaiting credit check by accounting"};

  GeneratedReply out;
  out.columns = 5;
  out.rows = shape.rows;
  std::string& s = out.text;
  // An estimate of 125 bytes a row, plus room for the descriptions: 25,004,096 bytes for 200,000
  // rows. It only saves reallocations; the string can still grow.
  s.reserve(shape.rows * 125 + 4096);
  s += "{\"RESULTSET\":[[";
  for (std::size_t c = 0; c < 5; ++c) {
    if (c > 0) s += ',';
    s += "{\"name\":\"";
    s += Names[c];
    s += "\",\"table\":\"orders\",\"def\":\"\",\"max_length\":\"64\",\"not_null\":\"";
    s += c == 0 ? '1' : '0';
    s += "\",\"primary_key\":\"";
    s += c == 0 ? '1' : '0';
    s += "\",\"multiple_key\":\"0\",\"unique_key\":\"0\",\"numeric\":\"";
    s += c == 0 || c == 2 ? '1' : '0';
    s += "\",\"blob\":\"";
    s += c == 4 ? '1' : '0';
    s += "\",\"type\":\"";
    s += Types[c];
    s += "\",\"unsigned\":\"0\",\"zerofill\":\"0\"}";
  }
  s += ']';

  std::uint32_t state = shape.seed;
  // A xorshift step on 32 bits. It depends on nothing but the seed, which keeps the output
  // repeatable.
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  char buf[64];
  for (std::size_t r = 0; r < shape.rows; ++r) {
    s += ",{";
    for (std::size_t c = 0; c < 5; ++c) {
      if (c > 0) s += ',';
      s += '"';
      s += Names[c];
      s += "\":";
      // One number is drawn for every cell, even for id, which does not use it, so changing the
      // null share does not shift the numbers of later cells.
      const std::uint32_t roll = next();
      // The id is never null. With a share of 20, a roll ending in 00 to 19 gives a null and one
      // ending in 20 to 99 gives a value.
      if (c > 0 && roll % 100 < shape.nullpercent) {
        s += "null";
        ++out.nulls;
        continue;
      }
      s += '"';
      const char* text = buf;
      switch (c) {
        case 0: std::snprintf(buf, sizeof buf, "%zu", r + 1); break;
        case 1: text = Customers[(roll >> 8) % 8]; break;
        // A roll of 1,000,050 gives 3906 before the point and 03 after it, so the text is 3906.03.
        case 2: std::snprintf(buf, sizeof buf, "%u.%02u", (roll >> 8) % 100000, (roll >> 4) % 100); break;
        case 3:
          // Days stop at 28, so the date exists in every month. Years run from 2000 to 2024.
          std::snprintf(buf, sizeof buf, "20%02u-%02u-%02u %02u:%02u:%02u", (roll >> 3) % 25,
                        (roll >> 8) % 12 + 1, (roll >> 12) % 28 + 1, (roll >> 17) % 24, (roll >> 22) % 60,
                        (roll >> 26) % 60);
          break;
        default: text = Notes[(roll >> 8) % 8]; break;
      }
      s += text;
      if (std::string_view(text).find('\\') != std::string_view::npos) ++out.escapedvalues;
      s += '"';
    }
    s += '}';
  }
  s += "]}";
  return out;
}

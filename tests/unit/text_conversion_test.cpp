/*
 * Exercises the text conversions at the driver's edge: application buffers read as text, text
 * copied back into application buffers, and UTF-16 crossing to and from the character set of the
 * database session. The tabled suites run one shared body per row of input and expected result.
 * ConvertInputText and CopyOutputText serve byte calls and wide calls alike; a WideCallScope
 * followed by BindWideCall makes them treat the pointer as UTF-16 until the scope ends, so the
 * place of those two statements decides how an argument is read.
 */
#include "core/text_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "core/handles.h"

namespace {

TEST(TextConversion, BufferToTextReadsLengthsAtTheirWidth) {
  const char text[] = "ab\0cd";
  EXPECT_EQ(BufferToText(nullptr, 5), "");
  EXPECT_EQ(BufferToText(text, 0), "");
  EXPECT_EQ(BufferToText(text, SQL_NTS), "ab");
  // SQL_NTS stops at the first NUL, while an explicit length keeps it. The expected string is
  // built with its own length, since from the literal alone it would be just "ab".
  EXPECT_EQ(BufferToText(text, 5), std::string("ab\0cd", 5));
  EXPECT_THROW(BufferToText(text, -7), OdbcError);
  // BufferToVariant keeps a null buffer (no value) apart from a zero length (empty text);
  // BufferToText gives "" for both.
  EXPECT_FALSE(BufferToVariant(nullptr, SQL_NTS).has_value());
  EXPECT_EQ(BufferToVariant(text, 0), std::string());
  // A length beyond 16 bits is taken whole.
  std::string big(70000, 'x');
  // Cut to 16 bits, 70000 would come out as 4464.
  EXPECT_EQ(BufferToText(big.data(), static_cast<SQLLEN>(big.size())).size(), 70000u);
}

// Under the C locale the application's character set is read as Latin-1.
TEST(TextConversion, ConvertsOnlyWhenTheServerSpeaksUtf8AndTheApplicationDoesNot) {
  // The locale belongs to the whole process, so it is set before the first conversion; otherwise
  // the meaning of byte E9 would depend on the environment.
  std::setlocale(LC_ALL, "C");
  const char latin1[] = "caf\xE9";
  TConfig cfg;
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), latin1);
  cfg.utf8remote = true;
  // The single byte E9 becomes the two bytes C3 A9.
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), "caf\xC3\xA9");
  cfg.utf8 = true;
  // With UTF-8 on both sides the bytes pass through unexamined: a lone E9 is not valid UTF-8, yet
  // it comes out unchanged.
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), latin1);
  EXPECT_FALSE(ConvertInputText(cfg, nullptr, SQL_NTS).has_value());
  // Invalid UTF-8 going out becomes a replacement character, not a lost text.
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");
}

struct OutCase {
  const char* text;
  // Counts the terminator, so a text of n bytes needs n + 1.
  SQLLEN bufferLength;
  const char* stored;
  // Length of the full text without its terminator, also when the stored text was cut.
  SQLSMALLINT length;
  SQLRETURN rc;
};

class CopyOutputTextCases : public ::testing::TestWithParam<OutCase> {};

TEST_P(CopyOutputTextCases, UsesTheWholeBufferAndWarnsWhenCut) {
  const OutCase& c = GetParam();
  // Must stay larger than the largest bufferLength in the table, 30, because the body also reads
  // the byte just after the stated length.
  char buf[32];
  std::memset(buf, 'X', sizeof buf);
  // No text has length -1, so the check shows that the length was really written.
  SQLSMALLINT len = -1;
  terror diag;
  EXPECT_EQ(CopyOutputText(c.text, buf, c.bufferLength, &len, nullptr, OutputConversion::None, &diag), c.rc);
  EXPECT_EQ(len, c.length);
  // With length 0 there is no room even for a terminator, so buf holds no C string to compare.
  if (c.bufferLength > 0) {
    EXPECT_STREQ(buf, c.stored);
  }
  EXPECT_EQ(buf[c.bufferLength], 'X');  // nothing past the buffer
  EXPECT_EQ(diag.sqlstate, c.rc == SQL_SUCCESS ? "" : "01004");
}

// The terminator takes one byte: 20 characters in a 20-byte buffer leave 19 and a NUL, with 20
// still reported. In a buffer of length 0, "abc" counts as cut but the empty text does not.
INSTANTIATE_TEST_SUITE_P(Table, CopyOutputTextCases,
                         ::testing::Values(OutCase{"twenty characters...", 30, "twenty characters...", 20, SQL_SUCCESS},
                                           OutCase{"twenty characters...", 20, "twenty characters..", 20, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"abc", 4, "abc", 3, SQL_SUCCESS},
                                           OutCase{"abc", 1, "", 3, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"abc", 0, "", 3, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"", 0, "", 0, SQL_SUCCESS}));

TEST(TextConversion, NilBufferGivesOnlyTheLengthAndNegativeLengthIsRefused) {
  SQLINTEGER len = 0;
  // Nothing is stored, so nothing is cut: SQL_SUCCESS and the length 5. The length is an
  // SQLINTEGER here and an SQLSMALLINT in the table above; both widths are accepted, as is a null
  // diagnostic.
  EXPECT_EQ(CopyOutputText("hello", nullptr, 10, &len, nullptr, OutputConversion::None, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 5);
  char buf[4];
  EXPECT_THROW(CopyOutputText("hello", buf, -1, &len, nullptr, OutputConversion::None, nullptr), OdbcError);
}

// Wide characters cross in the character set of the script's database session, both ways.
struct SessionTextCase {
  const char* name;
  const char* servercharset;
  // Decides the character set when servercharset is empty: UTF-8 if true, Latin-1 if false.
  bool utf8remote;
  std::u16string wide;
  std::string session;
};

class SessionText : public ::testing::TestWithParam<SessionTextCase> {};

// Each direction is checked against fixed text, since a mistake mirrored in both would cancel out
// in a plain round trip.
TEST_P(SessionText, RoundTrips) {
  const SessionTextCase& c = GetParam();
  tDRVDBC dbc;
  dbc.servercharset = c.servercharset;
  dbc.config.utf8remote = c.utf8remote;
  EXPECT_EQ(Utf16ToSessionText(c.wide.data(), c.wide.size(), dbc), c.session);
  EXPECT_EQ(SessionTextToUtf16(c.session, dbc), c.wide);
}

// The euro sign is byte 80 in cp1252, which is how the server's latin1 is read. The gbk row ends
// in a backslash, which must stay the single byte 5C after a two-byte character.
INSTANTIATE_TEST_SUITE_P(
    Charsets, SessionText,
    ::testing::Values(SessionTextCase{"Utf8mb4", "utf8mb4", false, u"caf\u00e9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                      SessionTextCase{"Latin1IsCp1252", "latin1", false, u"caf\u00e9 \u20ac", "caf\xE9 \x80"},
                      SessionTextCase{"NoNameWithUtf8Remote", "", true, u"\u00e9", "\xC3\xA9"},
                      SessionTextCase{"NoNameIsLatin1", "", false, u"\u00e9", "\xE9"},
                      SessionTextCase{"Gbk", "gbk", false, u"\u4e2d\\", "\xD6\xD0\\"},
                      SessionTextCase{"Empty", "latin1", false, u"", ""}),
    [](const ::testing::TestParamInfo<SessionTextCase>& info) { return std::string(info.param.name); });

TEST(SessionText, WhatTheSetCannotHoldIsRefusedAndBrokenBytesAreReplaced) {
  tDRVDBC dbc;
  dbc.servercharset = "latin1";
  const std::u16string snowman = u"a\u2603";
  try {
    Utf16ToSessionText(snowman.data(), snowman.size(), dbc);
    // Reached only if nothing was thrown. The exception is caught by hand because its state is
    // checked too, which EXPECT_THROW cannot do.
    ADD_FAILURE() << "no error";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.state(), "22018");
  }
  const std::u16string lone = u"a\xD800";
  dbc.servercharset = "utf8mb4";
  EXPECT_THROW(Utf16ToSessionText(lone.data(), lone.size(), dbc), OdbcError);
  // The literal is split so that b is not read as a further hexadecimal digit of FF. Both the
  // stray FF and the unfinished C3 at the end become one U+FFFD each.
  EXPECT_EQ(SessionTextToUtf16("a\xFF" "b\xC3", dbc), u"a\uFFFDb\uFFFD");
}

// ---- Wide-character calls ----

// A wide call writes UTF-16 into the buffer, counting BufferLength and the length in SQLWCHAR
// units or in bytes as the function's ODBC definition says; a character outside the BMP is never
// split, and nothing is written past the buffer.
struct WideOutCase {
  const char* name;
  WideLengths lengths;
  std::string utf8;
  SQLLEN bufferLength;
  std::u16string stored;
  SQLSMALLINT length;
  SQLRETURN rc;
};

class WideOutput : public ::testing::TestWithParam<WideOutCase> {};

TEST_P(WideOutput, CountsInTheCallsUnitsAndNeverSplitsACharacter) {
  const WideOutCase& c = GetParam();
  // The scope sets the unit of the lengths; it must be alive during the copy below. A null
  // connection is bound, as no session takes part.
  WideCallScope scope(c.lengths);
  BindWideCall(nullptr);
  char16_t buf[16];
  std::fill(std::begin(buf), std::end(buf), u'\xABAB');
  SQLSMALLINT len = -1;
  terror diag;
  EXPECT_EQ(CopyOutputText(c.utf8, buf, c.bufferLength, &len, nullptr, OutputConversion::FromUtf8, &diag), c.rc);
  EXPECT_EQ(len, c.length);
  // An odd byte count rounds down: 5 bytes hold 2 units, one character and the terminator.
  const std::size_t units = static_cast<std::size_t>(c.lengths == WideLengths::Bytes ? c.bufferLength / 2 : c.bufferLength);
  if (units > 0) {
    EXPECT_EQ(std::u16string(buf), c.stored);
  }
  EXPECT_EQ(buf[units], u'\xABAB');
  EXPECT_EQ(diag.sqlstate, c.rc == SQL_SUCCESS ? "" : "01004");
}

// An emoji takes two units, so the first text has 5 and fits in 6. In a buffer of 5, four units
// remain beside the terminator; the pair would need the fourth and fifth, so it is dropped whole
// and three are stored. In bytes, six characters report 12 and need 14.
INSTANTIATE_TEST_SUITE_P(
    Table, WideOutput,
    ::testing::Values(
        WideOutCase{"CharactersWhole", WideLengths::Characters, "\xD0\xB8\xD0\xBC\xD1\x8F\xF0\x9F\x98\x80", 6,
                    u"\u0438\u043c\u044f\U0001F600", 5, SQL_SUCCESS},
        WideOutCase{"CharactersCutBeforeAPair", WideLengths::Characters, "\xD0\xB8\xD0\xBC\xD1\x8F\xF0\x9F\x98\x80", 5,
                    u"\u0438\u043c\u044f", 5, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"CharactersCut", WideLengths::Characters, "Stra\xC3\x9F" "e", 4, u"Str", 6, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"CharactersOneUnit", WideLengths::Characters, "abc", 1, u"", 3, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"CharactersNone", WideLengths::Characters, "abc", 0, u"", 3, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"BytesWhole", WideLengths::Bytes, "Stra\xC3\x9F" "e", 14, u"Stra\u00dfe", 12, SQL_SUCCESS},
        WideOutCase{"BytesCut", WideLengths::Bytes, "Stra\xC3\x9F" "e", 12, u"Stra\u00df", 12, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"BytesOddLength", WideLengths::Bytes, "ab", 5, u"a", 4, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"BytesCutBeforeAPair", WideLengths::Bytes, "a\xF0\x9F\x98\x80", 6, u"a", 6, SQL_SUCCESS_WITH_INFO},
        WideOutCase{"Empty", WideLengths::Bytes, "", 2, u"", 0, SQL_SUCCESS}),
    [](const ::testing::TestParamInfo<WideOutCase>& info) { return std::string(info.param.name); });

// Wide arguments: SQL_NTS, a length in units or in bytes, converted to the connection's text; a
// lone surrogate and a character the session's set cannot hold are 22018.
TEST(WideArguments, AreReadInTheirUnitsAndConvertedToTheSessionsText) {
  const std::u16string text = u"\u0418\u043c\u044f \U0001F600";
  TConfig cfg;
  {
    WideCallScope scope(WideLengths::Characters);
    BindWideCall(nullptr);
    EXPECT_EQ(*ConvertInputText(cfg, text.c_str(), SQL_NTS), "\xD0\x98\xD0\xBC\xD1\x8F \xF0\x9F\x98\x80");
    // Three units and, in the Bytes scope below, six bytes name the same three letters.
    EXPECT_EQ(*ConvertInputText(cfg, text.c_str(), 3), "\xD0\x98\xD0\xBC\xD1\x8F");
    EXPECT_EQ(ArgumentText(text.c_str(), 0), "");
    EXPECT_FALSE(ConvertInputText(cfg, nullptr, SQL_NTS).has_value());
    const std::u16string lone = u"a\xDC00";
    EXPECT_THROW(ConvertInputText(cfg, lone.c_str(), SQL_NTS), OdbcError);
    // Tracing must not fail on bad input, so the lone surrogate that makes the conversion throw is
    // written as U+FFFD.
    EXPECT_EQ(TraceArgumentText(lone.c_str(), SQL_NTS), "a\xEF\xBF\xBD");
  }
  {
    WideCallScope scope(WideLengths::Bytes);
    BindWideCall(nullptr);
    EXPECT_EQ(*ConvertInputText(cfg, text.c_str(), 6), "\xD0\x98\xD0\xBC\xD1\x8F");
  }
  tDRVDBC latin1;
  latin1.connected = true;
  latin1.servercharset = "latin1";
  {
    WideCallScope scope(WideLengths::Characters);
    // The bound connection, not cfg, picks the target set: the euro sign now becomes the cp1252
    // byte 80 instead of three UTF-8 bytes.
    BindWideCall(&latin1);
    const std::u16string euro = u"\u00e9\u20ac";
    EXPECT_EQ(*ConvertInputText(cfg, euro.c_str(), SQL_NTS), "\xE9\x80");
    try {
      ConvertInputText(cfg, text.c_str(), SQL_NTS);
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.state(), "22018");
    }
  }
  // Outside a wide call an argument is the application's bytes again.
  EXPECT_EQ(ArgumentText("ab", SQL_NTS), "ab");
}

}  // namespace

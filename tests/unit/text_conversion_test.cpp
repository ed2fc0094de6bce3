#include "api/text_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "api/handles.h"

namespace {

TEST(TextConversion, BufferToTextReadsLengthsAtTheirWidth) {
  const char text[] = "ab\0cd";
  EXPECT_EQ(BufferToText(nullptr, 5), "");
  EXPECT_EQ(BufferToText(text, 0), "");
  EXPECT_EQ(BufferToText(text, SQL_NTS), "ab");
  EXPECT_EQ(BufferToText(text, 5), std::string("ab\0cd", 5));
  EXPECT_THROW(BufferToText(text, -7), OdbcError);
  EXPECT_FALSE(BufferToVariant(nullptr, SQL_NTS).has_value());
  EXPECT_EQ(BufferToVariant(text, 0), std::string());
  // A length beyond 16 bits is taken whole.
  std::string big(70000, 'x');
  EXPECT_EQ(BufferToText(big.data(), static_cast<SQLLEN>(big.size())).size(), 70000u);
}

// Under the C locale the application's character set is read as Latin-1.
TEST(TextConversion, ConvertsOnlyWhenTheServerSpeaksUtf8AndTheApplicationDoesNot) {
  std::setlocale(LC_ALL, "C");
  const char latin1[] = "caf\xE9";
  TConfig cfg;
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), latin1);
  cfg.utf8remote = true;
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), "caf\xC3\xA9");
  cfg.utf8 = true;
  EXPECT_EQ(*ConvertInputText(cfg, latin1, SQL_NTS), latin1);
  EXPECT_FALSE(ConvertInputText(cfg, nullptr, SQL_NTS).has_value());
  // Invalid UTF-8 going out becomes a replacement character, not a lost text.
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");
}

struct OutCase {
  const char* text;
  SQLLEN bufferLength;
  const char* stored;
  SQLSMALLINT length;
  SQLRETURN rc;
};

class CopyOutputTextCases : public ::testing::TestWithParam<OutCase> {};

TEST_P(CopyOutputTextCases, UsesTheWholeBufferAndWarnsWhenCut) {
  const OutCase& c = GetParam();
  char buf[32];
  std::memset(buf, 'X', sizeof buf);
  SQLSMALLINT len = -1;
  terror diag;
  EXPECT_EQ(CopyOutputText(c.text, buf, c.bufferLength, &len, nullptr, OutputConversion::None, &diag), c.rc);
  EXPECT_EQ(len, c.length);
  if (c.bufferLength > 0) {
    EXPECT_STREQ(buf, c.stored);
  }
  EXPECT_EQ(buf[c.bufferLength], 'X');  // nothing past the buffer
  EXPECT_EQ(diag.sqlstate, c.rc == SQL_SUCCESS ? "" : "01004");
}

INSTANTIATE_TEST_SUITE_P(Table, CopyOutputTextCases,
                         ::testing::Values(OutCase{"twenty characters...", 30, "twenty characters...", 20, SQL_SUCCESS},
                                           OutCase{"twenty characters...", 20, "twenty characters..", 20, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"abc", 4, "abc", 3, SQL_SUCCESS},
                                           OutCase{"abc", 1, "", 3, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"abc", 0, "", 3, SQL_SUCCESS_WITH_INFO},
                                           OutCase{"", 0, "", 0, SQL_SUCCESS}));

TEST(TextConversion, NilBufferGivesOnlyTheLengthAndNegativeLengthIsRefused) {
  SQLINTEGER len = 0;
  EXPECT_EQ(CopyOutputText("hello", nullptr, 10, &len, nullptr, OutputConversion::None, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 5);
  char buf[4];
  EXPECT_THROW(CopyOutputText("hello", buf, -1, &len, nullptr, OutputConversion::None, nullptr), OdbcError);
}

}  // namespace

/*
 * Checks the path by which connection settings come from text and odbc.ini into a tDRVDBC record
 * and go back out as text. The lower steps come first: finding one key's value in a connection
 * string and parsing a 32-bit integer. Then ApplyConnectionString is run on fresh records, and
 * BuildOutConnectionString is checked by feeding its output back through the same scanner. The
 * last part loads whole data sources, where LoadDataSource reads a profile section first and lays
 * the connection string over it. Those tests write a private odbc.ini and call the driver
 * manager's lookup inside a child process, so state must be prepared before or within that child.
 */
#include "core/data_source_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/handles.h"
#include "platform/password_protection.h"
#include "private_odbc_config.h"

namespace {

// ---- Scanning connection-string text ----

struct ScanCase {
  const char* text;
  const char* key;
  // An empty string here covers both a missing key and a key with an empty value; the scan gives
  // the same answer for the two.
  const char* expected;
};

class ConnectionStringScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ConnectionStringScan, FindsValue) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(GetConnectionStringValue(c.text, c.key), c.expected) << c.text;
}

// Inside braces a semicolon does not end the value, and a doubled closing brace stands for one. In
// {a}}} the first two closing braces give a literal one and the third closes, so the value is a}.
// Braced and plain pieces join: {a}{;b} gives a;b. An unclosed brace runs to the end of the text.
// A single semicolon just before the closing brace is dropped, so {x;} gives x;
// QuoteConnectionStringValue has to allow for that.
INSTANTIATE_TEST_SUITE_P(
    Braces, ConnectionStringScan,
    ::testing::Values(ScanCase{"DATABASE={a;b}", "DATABASE", "a;b"},
                      ScanCase{"DATABASE={x}y;", "DATABASE", "xy"},
                      ScanCase{"DATABASE={x;}", "DATABASE", "x"},
                      ScanCase{"DATABASE={ x }", "DATABASE", "x"},
                      ScanCase{"DATABASE={abc", "DATABASE", "abc"},
                      ScanCase{"DATABASE={a=b};SERVER=u", "SERVER", "u"},
                      ScanCase{"DATABASE={a}{;b};SERVER=u", "DATABASE", "a;b"},
                      ScanCase{"PWD={a}}b};UID=u", "PWD", "a}b"},
                      ScanCase{"PWD={a}}};UID=u", "PWD", "a}"},
                      ScanCase{"PWD={x;SERVER=http://elsewhere/};SERVER=u", "SERVER", "u"},
                      ScanCase{"PWD={x;SERVER=http://elsewhere/};SERVER=u", "PWD",
                               "x;SERVER=http://elsewhere/"}));

// Keys match without regard to case, blanks around keys and values are trimmed, and the first of
// several equal keys wins. A piece without an equals sign is not skipped but runs into the next
// key: FOO;DSN=a holds the key FOODSN and no DSN. The value starts after the first equals sign, so
// DSN=a=b gives a=b. Text inside another key's braces is not searched, which is why
// X={DSN=b};DSN=a gives a.
INSTANTIATE_TEST_SUITE_P(
    KeysAndOrder, ConnectionStringScan,
    ::testing::Values(ScanCase{" SERVER =  http://h/x.php  ;", "SERVER", "http://h/x.php"},
                      ScanCase{"server=u", "SERVER", "u"},
                      ScanCase{" dsn = d ;Uid=x", "DSN", "d"},
                      ScanCase{"DsN=a;DSN=b", "DSN", "a"},
                      ScanCase{";;DSN=a", "DSN", "a"},
                      ScanCase{"DSN=a;DSN=b", "DSN", "a"},
                      ScanCase{"FOO;DSN=a", "DSN", ""},
                      ScanCase{"FOO;DSN=a", "FOODSN", "a"},
                      ScanCase{"UID=u;PWD=", "PWD", ""},
                      ScanCase{"UID=u;P=1", "P", "1"},
                      ScanCase{"UID=u;P", "P", ""},
                      ScanCase{"", "DSN", ""},
                      ScanCase{"DSN", "DSN", ""},
                      ScanCase{"DSN=a=b", "DSN", "a=b"},
                      ScanCase{"X={DSN=b};DSN=a", "DSN", "a"}));

// ---- Integers ----

struct IntegerCase {
  const char* text;
  bool valid;
  // Compared only when valid is true; for refused text the test expects the output argument to
  // keep its earlier value.
  std::int32_t value;
};

class SettingInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(SettingInteger, Parses) {
  const IntegerCase& c = GetParam();
  // No case parses to 77, so a parser that stores a partial or zero result before refusing the
  // text is noticed.
  std::int32_t value = 77;
  EXPECT_EQ(ParseSettingInteger(c.text, value), c.valid) << c.text;
  EXPECT_EQ(value, c.valid ? c.value : 77) << c.text;
}

// The sign comes before any hexadecimal prefix, so -$10 is -16, and the prefixes $, x and 0x all
// mean base 16. Leading blanks are accepted and trailing ones are not. The range is that of a
// signed 32-bit integer for hexadecimal too: $80000000 is 2147483648 and is refused rather than
// wrapped to a negative number. The lowest value is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Forms, SettingInteger,
    ::testing::Values(IntegerCase{"42", true, 42}, IntegerCase{"  42", true, 42},
                      IntegerCase{"-5", true, -5}, IntegerCase{"+7", true, 7},
                      IntegerCase{"$10", true, 16}, IntegerCase{"x1f", true, 31},
                      IntegerCase{"X1F", true, 31}, IntegerCase{"0x10", true, 16},
                      IntegerCase{"0X7fffffff", true, 2147483647},
                      IntegerCase{"-$10", true, -16}, IntegerCase{"007", true, 7},
                      IntegerCase{"2147483647", true, 2147483647},
                      IntegerCase{"-2147483648", true, -2147483647 - 1},
                      IntegerCase{"2147483648", false, 0}, IntegerCase{"-2147483649", false, 0},
                      IntegerCase{"$80000000", false, 0}, IntegerCase{"$FFFFFFFF", false, 0},
                      IntegerCase{"99999999999999999999999", false, 0},
                      IntegerCase{"", false, 0}, IntegerCase{" ", false, 0},
                      IntegerCase{"-", false, 0}, IntegerCase{"$", false, 0},
                      IntegerCase{"0x", false, 0}, IntegerCase{"abc", false, 0},
                      IntegerCase{"12a", false, 0}, IntegerCase{"12 ", false, 0},
                      IntegerCase{"1.5", false, 0}, IntegerCase{"$1g", false, 0},
                      IntegerCase{"--1", false, 0}));

// ---- Applying text to a record ----

std::unique_ptr<tDRVDBC> FreshRecord() { return std::make_unique<tDRVDBC>(); }

// The short password key counts only together with a non-empty UID in the same text, and the two
// are then replaced as a pair.
TEST(ApplyConnectionString, UidTakesPwdAlong) {
  auto dbc = FreshRecord();
  dbc->loginuser = "old";
  dbc->userpassword = "oldpass";
  // An empty UID counts as no UID, so the PWD beside it is ignored as well.
  ApplyConnectionString(*dbc, "UID=;PWD=x", false);
  EXPECT_EQ(dbc->loginuser, "old");
  EXPECT_EQ(dbc->userpassword, "oldpass");
  ApplyConnectionString(*dbc, "PWD=x", false);
  EXPECT_EQ(dbc->userpassword, "oldpass");
  // A new user without a PWD clears the stored password, so the old user's password is not kept
  // under the new name.
  ApplyConnectionString(*dbc, "UID=u", false);
  EXPECT_EQ(dbc->loginuser, "u");
  EXPECT_EQ(dbc->userpassword, "");
  // The order of the two keys in the text makes no difference.
  ApplyConnectionString(*dbc, "PWD=p;UID=v", false);
  EXPECT_EQ(dbc->loginuser, "v");
  EXPECT_EQ(dbc->userpassword, "p");
}

// The text puts USER before UID but PASSWORD after PWD, so neither first-wins nor last-wins order
// could give these results; USER, PASSWORD and DATABASE take precedence by name.
TEST(ApplyConnectionString, LongNamesWinOverShortOnes) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc, "USER=long;UID=short;PWD=shortpw;PASSWORD=longpw;DB=s;DATABASE=l",
                        false);
  EXPECT_EQ(dbc->loginuser, "long");
  EXPECT_EQ(dbc->userpassword, "longpw");
  EXPECT_EQ(dbc->database, "l");
}

TEST(ApplyConnectionString, DsnOnlyWhenAsked) {
  auto dbc = FreshRecord();
  // The last argument decides whether DSN is taken from the text. With false the record's name
  // stays as it was, even when it is empty.
  ApplyConnectionString(*dbc, "DSN=a", false);
  EXPECT_EQ(dbc->dsn, "");
  ApplyConnectionString(*dbc, "DSN=a", true);
  EXPECT_EQ(dbc->dsn, "a");
  // An empty DSN does not erase the name set by the call before, even with the argument true.
  ApplyConnectionString(*dbc, "DSN=;SERVER=u", true);
  EXPECT_EQ(dbc->dsn, "a");
}

// The texts and numbers all differ from each other, so a value that lands in a neighbouring field
// fails the test. The unknown key at the end must be passed over without disturbing the rest.
TEST(ApplyConnectionString, EveryKeyReachesItsSetting) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc,
                        "SERVER=s;DBSERVER=d;USER=u;PASSWORD=p;DATABASE=db;DESCRIPTION=de;"
                        "CHANGEDSN=yes;PROXYHOST=ph;PROXYPORT=8080;PROXYUSER=pu;PROXYPASSWORD=pp;"
                        "TRACESQL=YES;TRACEODBC=Yes;UTF8=yes;UTF8REMOTE=YES;TRACEDIR=/t;"
                        "SELCACHESIZE=1;SELCACHEEXPIRE=2;INSGROUPSIZE=3;USESELCACHE=YES;"
                        "USEINSGROUP=YES;SELMAXROWS=4;SERVERMEMMAX=5;UNKNOWN=z",
                        false);
  EXPECT_EQ(dbc->serverurl, "s");
  EXPECT_EQ(dbc->dbserver, "d");
  EXPECT_EQ(dbc->loginuser, "u");
  EXPECT_EQ(dbc->userpassword, "p");
  EXPECT_EQ(dbc->database, "db");
  EXPECT_EQ(dbc->description, "de");
  EXPECT_TRUE(dbc->changedsn);
  EXPECT_EQ(dbc->proxyhost, "ph");
  // The port is held as text, unlike the numeric settings in config, so it does not pass through
  // integer parsing.
  EXPECT_EQ(dbc->proxyport, "8080");
  EXPECT_EQ(dbc->proxyuser, "pu");
  EXPECT_EQ(dbc->proxypassword, "pp");
  const TConfig& c = dbc->config;
  EXPECT_TRUE(c.tracesql && c.traceodbc && c.utf8 && c.utf8remote && c.useselcache &&
              c.useinsgroup);
  EXPECT_EQ(c.tracedir, "/t");
  EXPECT_EQ(c.selcachesize, 1);
  EXPECT_EQ(c.selcacheexpire, 2);
  EXPECT_EQ(c.insgroupsize, 3);
  EXPECT_EQ(c.selmaxrows, 4);
  EXPECT_EQ(c.servermemmax, 5);
}

TEST(ApplyConnectionString, EmptyValuesNeverClearTexts) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc, "SERVER=s;TRACEDIR=/t;PROXYPASSWORD=pp", false);
  // Three ways to write nothing: no characters, blanks only and empty braces. Each is read as an
  // empty value and leaves the earlier text in place, so a connection string can replace these
  // settings but not blank them.
  ApplyConnectionString(*dbc, "SERVER=;TRACEDIR=  ;PROXYPASSWORD={}", false);
  EXPECT_EQ(dbc->serverurl, "s");
  EXPECT_EQ(dbc->config.tracedir, "/t");
  EXPECT_EQ(dbc->proxypassword, "pp");
}

struct FlagCase {
  const char* text;
  // The starting value is needed to tell a flag that was cleared from one that was left alone.
  bool before;
  bool after;
};

class ApplyFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ApplyFlag, SetsClearsOrLeaves) {
  const FlagCase& c = GetParam();
  auto dbc = FreshRecord();
  dbc->config.tracesql = c.before;
  ApplyConnectionString(*dbc, c.text, false);
  EXPECT_EQ(dbc->config.tracesql, c.after) << c.text;
}

// The words yes, true and on in mixed case, and the number 1, set the flag. Other non-empty text
// clears it, including 2 and YESS, rather than being ignored as unknown. An empty value or an
// absent key leaves the flag alone, which the two TRACESQL= cases show from both starting values.
INSTANTIATE_TEST_SUITE_P(
    TraceSql, ApplyFlag,
    ::testing::Values(FlagCase{"TRACESQL=yes", false, true}, FlagCase{"TRACESQL=YeS", false, true},
                      FlagCase{"TRACESQL= YES ", false, true}, FlagCase{"TRACESQL=1", false, true},
                      FlagCase{"TRACESQL=true", false, true}, FlagCase{"TRACESQL=TRUE", false, true},
                      FlagCase{"TRACESQL=On", false, true}, FlagCase{"TRACESQL=0", true, false},
                      FlagCase{"TRACESQL=off", true, false}, FlagCase{"TRACESQL=false", true, false},
                      FlagCase{"TRACESQL=2", true, false}, FlagCase{"TRACESQL=NO", true, false},
                      FlagCase{"TRACESQL=YESS", true, false}, FlagCase{"TRACESQL=", true, true},
                      FlagCase{"TRACESQL=", false, false}, FlagCase{"SERVER=u", true, true}));

struct IntegerApplyCase {
  const char* text;
  // A starting value of 0 plays the part of a setting that has not been given yet.
  std::int32_t before;
  std::int32_t after;
};

class ApplyInteger : public ::testing::TestWithParam<IntegerApplyCase> {};

TEST_P(ApplyInteger, NumberOrDefault) {
  const IntegerApplyCase& c = GetParam();
  auto dbc = FreshRecord();
  dbc->config.selcachesize = c.before;
  ApplyConnectionString(*dbc, c.text, false);
  EXPECT_EQ(dbc->config.selcachesize, c.after) << c.text;
}

// Without a usable number in the text, 0 becomes the default 1000 and any other value, such as
// 300, is kept. A number in the text is stored as it is, so an explicit 0 stays 0 after that call;
// a later call whose text lacks the key would turn it into 1000. 4294967296 is 2 to the power 32:
// cut to 32 bits it would be 0, but it is refused and the default applies.
INSTANTIATE_TEST_SUITE_P(
    SelCacheSize, ApplyInteger,
    ::testing::Values(IntegerApplyCase{"SELCACHESIZE=abc", 0, 1000},
                      IntegerApplyCase{"SELCACHESIZE=abc", 300, 300},
                      IntegerApplyCase{"", 0, 1000}, IntegerApplyCase{"", 300, 300},
                      IntegerApplyCase{"SELCACHESIZE=$20", 300, 32},
                      IntegerApplyCase{"SELCACHESIZE=0", 300, 0},
                      IntegerApplyCase{"SELCACHESIZE=-1", 0, -1},
                      IntegerApplyCase{"SELCACHESIZE=4294967296", 0, 1000}));

TEST(ApplyConnectionString, FreshRecordGetsIntegerDefaults) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc, "SERVER=u", false);
  const TConfig& c = dbc->config;
  // These defaults belong to the connection-string step. LoadDataSource with a named data source
  // gives selmaxrows and servermemmax 1000 instead when the profile has no number for them.
  EXPECT_EQ(c.selcachesize, 1000);
  EXPECT_EQ(c.selcacheexpire, 5);
  EXPECT_EQ(c.insgroupsize, 1000);
  EXPECT_EQ(c.selmaxrows, 100000);
  EXPECT_EQ(c.servermemmax, 10000);
}

// ---- Output connection string ----

TEST(BuildOutConnectionString, FreshRecordWithServer) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc, "SERVER=u", false);
  // The two password keys are written even when empty, while other empty texts, flags that are off
  // and integers at their defaults are left out.
  EXPECT_EQ(BuildOutConnectionString(*dbc), "SERVER=u;PASSWORD=;PROXYPASSWORD=;");
}

TEST(BuildOutConnectionString, PlaceholderPasswordIsLeftOut) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc, "UID=u;PWD=tulipbox;PROXYPASSWORD=tulipbox", false);
  // For this one password value the long keys PASSWORD and PROXYPASSWORD disappear altogether,
  // unlike an empty password, which keeps its key. The short PWD still carries the value.
  EXPECT_EQ(BuildOutConnectionString(*dbc), "UID=u;PWD=tulipbox;USER=u;");
}

// The short names come first and their values are repeated under USER, PASSWORD and DATABASE. The
// integers differ from their defaults so that each is written. CHANGEDSN is given in the input but
// has no place in the output.
TEST(BuildOutConnectionString, AllKeysInOrder) {
  auto dbc = FreshRecord();
  ApplyConnectionString(*dbc,
                        "DSN=n;UID=u;PWD=p;DB=d;SERVER=s;DBSERVER=ds;DESCRIPTION=de;"
                        "PROXYHOST=ph;PROXYPORT=1;PROXYUSER=pu;PROXYPASSWORD=pp;TRACESQL=YES;"
                        "TRACEODBC=YES;UTF8=YES;UTF8REMOTE=YES;TRACEDIR=/t;SELCACHESIZE=7;"
                        "SELCACHEEXPIRE=8;INSGROUPSIZE=9;USESELCACHE=YES;USEINSGROUP=YES;"
                        "SELMAXROWS=10;SERVERMEMMAX=11;CHANGEDSN=YES",
                        true);
  EXPECT_EQ(BuildOutConnectionString(*dbc),
            "DSN=n;UID=u;PWD=p;DB=d;SERVER=s;DBSERVER=ds;USER=u;PASSWORD=p;DATABASE=d;"
            "DESCRIPTION=de;PROXYHOST=ph;PROXYPORT=1;PROXYUSER=pu;PROXYPASSWORD=pp;TRACESQL=YES;"
            "TRACEODBC=YES;UTF8=YES;UTF8REMOTE=YES;TRACEDIR=/t;SELCACHESIZE=7;SELCACHEEXPIRE=8;"
            "INSGROUPSIZE=9;USESELCACHE=YES;USEINSGROUP=YES;SELMAXROWS=10;SERVERMEMMAX=11;");
}

struct QuoteCase {
  const char* value;
  // The exact output text, so that needless braces fail the test as well as missing ones.
  const char* written;
};

class QuoteValue : public ::testing::TestWithParam<QuoteCase> {};

// A value is written so that scanning it back gives the same value.
TEST_P(QuoteValue, ReadsBackAsItself) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(QuoteConnectionStringValue(c.value), c.written);
  // The SERVER key after the value shows both kinds of damage: a value that swallows what follows
  // it, and a value whose own text is taken for another key.
  std::string text = std::string("K=") + c.written + ";SERVER=u";
  EXPECT_EQ(GetConnectionStringValue(text, "K"), c.value) << text;
  EXPECT_EQ(GetConnectionStringValue(text, "SERVER"), "u") << text;
}

// Braces are added for a semicolon or a closing brace, not for an equals sign, since the scan
// splits at the first one. Closing braces are doubled. A final semicolon is doubled as well
// because the scan drops one before the closing brace: a; is written {a;;}, loses one semicolon on
// reading and comes back as a;.
INSTANTIATE_TEST_SUITE_P(
    Values, QuoteValue,
    ::testing::Values(QuoteCase{"plain", "plain"}, QuoteCase{"a=b", "a=b"}, QuoteCase{"", ""},
                      QuoteCase{"a;b", "{a;b}"}, QuoteCase{"a;", "{a;;}"},
                      QuoteCase{";", "{;;}"}, QuoteCase{"a}b", "{a}}b}"},
                      QuoteCase{"}", "{}}}"}, QuoteCase{"{x}", "{{x}}}"},
                      QuoteCase{"x;SERVER=http://elsewhere/", "{x;SERVER=http://elsewhere/}"}));

TEST(BuildOutConnectionString, ReadsBackToTheSameSettings) {
  auto dbc = FreshRecord();
  // The fields are set directly, so these awkward values meet the quoting rules without first
  // having been scanned from text.
  dbc->dsn = "d;n";
  dbc->loginuser = "u}";
  dbc->userpassword = "x;SERVER=http://elsewhere/";
  dbc->database = "a;b";
  dbc->serverurl = "http://h/s.php";
  dbc->proxypassword = "{p;}";
  dbc->description = "semi;";
  dbc->config.tracedir = "/tmp/a b";
  // An empty text leaves the strings alone but fills in the integer defaults, as applying the
  // output will do for the second record. Both records then hold the same numbers for the final
  // comparison.
  ApplyConnectionString(*dbc, "", false);

  std::string out = BuildOutConnectionString(*dbc);
  auto back = FreshRecord();
  // The output carries a DSN key, which is read back only when the last argument is true.
  ApplyConnectionString(*back, out, true);
  EXPECT_EQ(back->dsn, dbc->dsn) << out;
  EXPECT_EQ(back->loginuser, dbc->loginuser);
  EXPECT_EQ(back->userpassword, dbc->userpassword);
  EXPECT_EQ(back->database, dbc->database);
  EXPECT_EQ(back->serverurl, dbc->serverurl);
  EXPECT_EQ(back->proxypassword, dbc->proxypassword);
  EXPECT_EQ(back->description, dbc->description);
  EXPECT_EQ(back->config.tracedir, dbc->config.tracedir);
  // Writing the second record again covers the settings that are not compared one by one above.
  EXPECT_EQ(BuildOutConnectionString(*back), out);
}

// ---- Loading data sources from odbc.ini (each case in its own process) ----

class LoadDataSourceTest : public ::testing::Test {
 protected:
  // Call this before RunInChild when the contents are known beforehand. Tests that store protected
  // passwords write the file inside the child instead, because the protected text is produced
  // there.
  void UserIni(const std::string& text) { PrivateOdbcConfig::WriteFile(config_.UserIni(), text); }
  PrivateOdbcConfig config_;
};

TEST_F(LoadDataSourceTest, MissingSection) {
  config_.RunInChild([] {
    auto dbc = FreshRecord();
    // The false result means that no such section was found, not that nothing happened: the name
    // and the connection string are applied to the record all the same.
    EXPECT_FALSE(LoadDataSource(*dbc, "DSN=nosuch;SERVER=u"));
    EXPECT_EQ(dbc->dsn, "nosuch");
    EXPECT_EQ(dbc->serverurl, "u");
    // Because a data source was named, its own fallback of 1000 applies to these two limits. The
    // connection-string defaults of 100000 and 10000 do not replace it, since the fields are no
    // longer 0.
    EXPECT_EQ(dbc->config.selmaxrows, 1000);
    EXPECT_EQ(dbc->config.servermemmax, 1000);
    EXPECT_EQ(dbc->config.selcachesize, 1000);
    EXPECT_EQ(dbc->passworderror, "");
  });
}

TEST_F(LoadDataSourceTest, NoDsnReadsNothing) {
  // A section that a lookup with an empty or unknown name might fall back to; its SERVER must not
  // reach the record.
  UserIni("[Default]\nDriver=ZELVARIN\nSERVER=http://default/\n");
  config_.RunInChild([] {
    auto dbc = FreshRecord();
    // Loading starts the name afresh, so a name left from earlier use of the record is cleared
    // when the text has no DSN.
    dbc->dsn = "old";
    EXPECT_FALSE(LoadDataSource(*dbc, "SERVER=u"));
    EXPECT_EQ(dbc->dsn, "");
    EXPECT_EQ(dbc->serverurl, "u");
    // No profile was read, so the larger connection-string defaults apply here, in contrast to a
    // named but missing section.
    EXPECT_EQ(dbc->config.selmaxrows, 100000);
    EXPECT_EQ(dbc->config.servermemmax, 10000);
  });
}

TEST_F(LoadDataSourceTest, ReadsEveryKeyThenAppliesText) {
  UserIni(
      "[a]\nDriver=ZELVARIN\nSERVER=http://h/s.php\nDBSERVER=db1\nUSER=joe\nPASSWORD=clear\n"
      "DATABASE=sales\nDESCRIPTION=Sales data\nPROXYHOST=proxy\nPROXYPORT=3128\nPROXYUSER=pu\n"
      "PROXYPASSWORD=\nTRACESQL=yes\nTRACEODBC=NO\nTRACEDIR=/var/tmp\nSELMAXROWS=$10\n"
      "SERVERMEMMAX=2048\nUTF8=YES\nUTF8REMOTE=yes\nUSESELCACHE=YES\nSELCACHESIZE=300\n"
      "SELCACHEEXPIRE=abc\nUSEINSGROUP=NO\nINSGROUPSIZE=0x20\n");
  config_.RunInChild([] {
    auto dbc = FreshRecord();
    // The profile's PROXYPASSWORD is empty and must still replace this. Loading a profile
    // overwrites texts, while an empty value in a connection string leaves them.
    dbc->proxypassword = "stale";
    // DATABASE and TRACEODBC are in both places with different values; the text is applied last
    // and wins.
    EXPECT_TRUE(LoadDataSource(*dbc, "DSN=a;DATABASE=other;TRACEODBC=YES"));
    EXPECT_EQ(dbc->dsn, "a");
    EXPECT_EQ(dbc->serverurl, "http://h/s.php");
    EXPECT_EQ(dbc->dbserver, "db1");
    EXPECT_EQ(dbc->loginuser, "joe");
    EXPECT_EQ(dbc->userpassword, "clear");
    EXPECT_EQ(dbc->database, "other");
    EXPECT_EQ(dbc->description, "Sales data");
    EXPECT_EQ(dbc->proxyhost, "proxy");
    EXPECT_EQ(dbc->proxyport, "3128");
    EXPECT_EQ(dbc->proxyuser, "pu");
    EXPECT_EQ(dbc->proxypassword, "");
    const TConfig& c = dbc->config;
    EXPECT_TRUE(c.tracesql);
    EXPECT_TRUE(c.traceodbc);
    EXPECT_EQ(c.tracedir, "/var/tmp");
    // Profile numbers take the same forms as those in a connection string: $10 is 16 here, and
    // 0x20 below gives 32.
    EXPECT_EQ(c.selmaxrows, 16);
    EXPECT_EQ(c.servermemmax, 2048);
    EXPECT_TRUE(c.utf8);
    EXPECT_TRUE(c.utf8remote);
    EXPECT_TRUE(c.useselcache);
    EXPECT_EQ(c.selcachesize, 300);
    EXPECT_EQ(c.selcacheexpire, 5);  // not a number: the connection-string default
    EXPECT_FALSE(c.useinsgroup);
    EXPECT_EQ(c.insgroupsize, 32);
    EXPECT_EQ(dbc->passworderror, "");
  });
}

struct LimitCase {
  // Becomes part of the generated test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A whole profile line, which may be empty when the key is to be absent.
  const char* line;
  std::int32_t selmaxrows;
};

// LoadDataSourceTest already derives from Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class LoadLimits : public LoadDataSourceTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LoadLimits, SelMaxRows) {
  UserIni(std::string("[a]\nDriver=ZELVARIN\n") + GetParam().line + "\n");
  config_.RunInChild([&] {
    auto dbc = FreshRecord();
    EXPECT_TRUE(LoadDataSource(*dbc, "DSN=a"));
    EXPECT_EQ(dbc->config.selmaxrows, GetParam().selmaxrows);
  });
}

// A missing or unreadable number gives the profile fallback of 1000. A stored 0 is a valid number
// and is loaded as 0, but the connection-string step that follows treats 0 as not given and raises
// it to 100000. The two steps together therefore give different answers for zero and for nonsense.
INSTANTIATE_TEST_SUITE_P(Profile, LoadLimits,
                         ::testing::Values(LimitCase{"Missing", "", 1000},
                                           LimitCase{"NotANumber", "SELMAXROWS=lots", 1000},
                                           LimitCase{"Zero", "SELMAXROWS=0", 100000},
                                           LimitCase{"Number", "SELMAXROWS=250", 250}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadDataSourceTest, TextOverridesProfileFlagsAndNumbers) {
  UserIni("[a]\nDriver=ZELVARIN\nUTF8=YES\nSELCACHESIZE=300\n");
  config_.RunInChild([] {
    auto dbc = FreshRecord();
    // NO in the text must switch off a flag that the profile switched on, so a flag is more than a
    // value that can be added.
    EXPECT_TRUE(LoadDataSource(*dbc, "DSN=a;UTF8=NO;SELCACHESIZE=12"));
    EXPECT_FALSE(dbc->config.utf8);
    EXPECT_EQ(dbc->config.selcachesize, 12);
  });
}

TEST_F(LoadDataSourceTest, ProtectedPasswordsOfBothScopes) {
  config_.RunInChild([&] {
    // The semicolon shows that a recovered password goes into the record whole and is not scanned
    // again as connection-string text.
    PasswordText user = ProtectPassword("user;secret", KeyScope::User);
    // The two passwords are protected under different scopes. The load is told nothing about which
    // is which, so it has to cope with either scope on its own.
    PasswordText proxy = ProtectPassword("proxy secret", KeyScope::System);
    ASSERT_TRUE(user.ok && proxy.ok);
    PrivateOdbcConfig::WriteFile(config_.UserIni(), "[a]\nDriver=ZELVARIN\nPASSWORD=" + user.text +
                                                        "\nPROXYPASSWORD=" + proxy.text + "\n");
    auto dbc = FreshRecord();
    EXPECT_TRUE(LoadDataSource(*dbc, "DSN=a"));
    EXPECT_EQ(dbc->userpassword, "user;secret");
    EXPECT_EQ(dbc->proxypassword, "proxy secret");
    EXPECT_EQ(dbc->passworderror, "");
  });
}

TEST_F(LoadDataSourceTest, SystemDataSourceWithLongestPassword) {
  // A long password shows that neither the protected text nor the profile value is cut short on
  // the way.
  const std::string password(689, 'p');
  config_.RunInChild([&] {
    PasswordText sealed = ProtectPassword(password, KeyScope::System);
    ASSERT_TRUE(sealed.ok) << sealed.error;
    // The section is written to the system file alone, so finding it proves that the lookup goes
    // beyond the user's own file.
    PrivateOdbcConfig::WriteFile(config_.SystemIni(),
                                 "[s]\nDriver=ZELVARIN\nPROXYPASSWORD=" + sealed.text + "\n");
    auto dbc = FreshRecord();
    EXPECT_TRUE(LoadDataSource(*dbc, "DSN=s"));
    EXPECT_EQ(dbc->proxypassword, password);
    EXPECT_EQ(dbc->passworderror, "");
  });
}

struct BrokenPasswordCase {
  const char* name;
  const char* key;     // which stored password is broken
  const char* text;    // the connection string
  bool reported;       // whether the failure stays for the connect to report
  // Expected after loading; an empty string means that neither the broken text nor the value from
  // before the load is left.
  const char* userpassword;
  const char* proxypassword;
};

class LoadBrokenPassword : public LoadDataSourceTest,
                           public ::testing::WithParamInterface<BrokenPasswordCase> {};

TEST_P(LoadBrokenPassword, NeverBecomesThePassword) {
  const BrokenPasswordCase& c = GetParam();
  config_.RunInChild([&] {
    PasswordText sealed = ProtectPassword("secret", KeyScope::User);
    ASSERT_TRUE(sealed.ok);
    std::string broken = sealed.text;
    // Flipping one low bit near the end keeps the text's length and leading part, so it is still
    // taken for a protected password and fails only when it is opened. The protected text must
    // have at least two characters for this index to be valid.
    broken[broken.size() - 2] ^= 1;
    PrivateOdbcConfig::WriteFile(config_.UserIni(),
                                 std::string("[a]\nDriver=ZELVARIN\n") + c.key + "=" + broken + "\n");
    auto dbc = FreshRecord();
    // Starting values that must be gone afterwards, so that a failed load cannot go on using a
    // password from an earlier connection.
    dbc->userpassword = "before";
    dbc->proxypassword = "before";
    // A password that cannot be opened does not make the load fail, since the section was found.
    // The problem is kept in passworderror instead.
    EXPECT_TRUE(LoadDataSource(*dbc, c.text));
    EXPECT_EQ(dbc->userpassword, c.userpassword);
    EXPECT_EQ(dbc->proxypassword, c.proxypassword);
    if (c.reported) {
      EXPECT_TRUE(dbc->passworderror.starts_with("stored password cannot be decrypted: "))
          << dbc->passworderror;
      // The message names the key so that the user knows which entry to repair, but it must not
      // repeat the stored text.
      EXPECT_NE(dbc->passworderror.find(c.key), std::string::npos);
      EXPECT_EQ(dbc->passworderror.find(broken), std::string::npos);
    } else {
      EXPECT_EQ(dbc->passworderror, "");
    }
  });
}

// A failure is dropped when the connection string supplies the same password itself, by PWD with a
// UID or by PASSWORD. A password given for the other key does not help: in OtherGiven the user
// password is taken, and the broken proxy password is still reported.
INSTANTIATE_TEST_SUITE_P(
    Stored, LoadBrokenPassword,
    ::testing::Values(
        BrokenPasswordCase{"User", "PASSWORD", "DSN=a", true, "", ""},
        BrokenPasswordCase{"Proxy", "PROXYPASSWORD", "DSN=a", true, "", ""},
        BrokenPasswordCase{"UserGivenAsPwd", "PASSWORD", "DSN=a;UID=u;PWD=given", false, "given", ""},
        BrokenPasswordCase{"UserGivenAsPassword", "PASSWORD", "DSN=a;PASSWORD=given", false, "given",
                           ""},
        BrokenPasswordCase{"ProxyGiven", "PROXYPASSWORD", "DSN=a;PROXYPASSWORD=given", false, "",
                           "given"},
        BrokenPasswordCase{"OtherGiven", "PROXYPASSWORD", "DSN=a;PASSWORD=given", true, "given",
                           ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadDataSourceTest, ReadDsnValues) {
  UserIni("[a]\nDriver=ZELVARIN\nTRACESQL=Yes\nTRACEODBC=1\nUTF8=on\nUTF8REMOTE=no\nSERVER=http://h/\n");
  config_.RunInChild([] {
    // These helpers read the profile directly, without a record. A missing key and a missing
    // section both give an empty string, and a missing flag gives false.
    EXPECT_EQ(ReadDsnString("a", "SERVER"), "http://h/");
    EXPECT_EQ(ReadDsnString("a", "NOPE"), "");
    EXPECT_EQ(ReadDsnString("b", "SERVER"), "");
    // Flags in a profile accept the same words as in a connection string, here Yes, 1 and on.
    EXPECT_TRUE(ReadDsnFlag("a", "TRACESQL"));
    EXPECT_TRUE(ReadDsnFlag("a", "TRACEODBC"));
    EXPECT_TRUE(ReadDsnFlag("a", "UTF8"));
    EXPECT_FALSE(ReadDsnFlag("a", "UTF8REMOTE"));
    EXPECT_FALSE(ReadDsnFlag("a", "NOPE"));
  });
}

}  // namespace

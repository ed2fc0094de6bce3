// Catalog argument matching: search patterns, argument kinds, identifier case and the table walk.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/handles.h"
#include "server/metadata_cache.h"
#include "sql/name_matching.h"

namespace {

// Checks how catalog arguments select names, from the bare matcher up to the walk over cached
// tables. The lower layers run lists of cases: MatchPattern on raw texts, MatchName with an
// argument kind, and NameSelected with the connection's case rule and character set added. The
// ArgKinds tests cover which kind each argument gets from the statement and the ODBC version.
// TableWalk decodes a connect reply into a cache, links it to a connection and statement, and
// lists what FindFirstTable and FindNextTable return.
struct PatternCase {
  const char* text;
  const char* pattern;
  bool matches;
};

TEST(MatchPattern, FollowsTheSearchPatternRules) {
  // In the C++ text "a\\_c" the pattern is a\_c, where the backslash makes the underscore literal;
  // a backslash at the very end stands for itself. "%ab_" on "abcabd" needs a second try: the "ab"
  // at 0 leaves "abd" over after the underscore takes c, and only the "ab" at 3 reaches the end.
  const PatternCase cases[] = {
      {"", "%", true},          {"anything", "%", true},   {"a", "a%", true},        {"abc", "a%", true},
      {"ba", "a%", false},      {"cab", "%b", true},       {"cba", "%b", false},     {"abc", "a_c", true},
      {"ac", "a_c", false},     {"abbc", "a_c", false},    {"a_c", "a\\_c", true},   {"abc", "a\\_c", false},
      {"a%c", "a\\%c", true},   {"abc", "a\\%c", false},   {"a\\", "a\\", true},     {"x\\", "%\\", true},
      {"a\\b", "a\\\\b", true}, {"", "", true},            {"a", "", false},         {"", "_", false},
      {"Abc", "abc", false},    {"abcabd", "%ab_", true},  {"aXbXc", "a%b%c", true}, {"aXbX", "a%b%c", false},
      {"mississippi", "m%iss%ppi", true},                  {"mississippi", "m%iss%ppx", false},
      {"ab", "%%%", true},      {"", "a%", false},
  };
  for (const PatternCase& c : cases)
    EXPECT_EQ(MatchPattern(c.text, c.pattern), c.matches) << "'" << c.text << "' ~ '" << c.pattern << "'";
}

TEST(MatchPattern, ManyRunsStayFast) {
  // The 40 runs can be spread over 5000 equal letters in a huge number of ways, and the final b
  // fits none of them. A matcher that tried every split would practically not finish. No time is
  // measured, so slowness would show as a test that hangs.
  std::string text(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "%a";
  EXPECT_FALSE(MatchPattern(text, pattern + "b"));
  EXPECT_TRUE(MatchPattern(text, pattern));
}

struct NameCase {
  const char* name;
  const char* argument;
  TCatalogArgKind kind;
  bool matches;
};

TEST(MatchName, ComparesByKind) {
  // Ordinary arguments compare exactly and treat % as a plain character; patterns ignore case.
  // Identifiers lose surrounding white space, then compare without case if unquoted and exactly if
  // in backticks. Inside the quotes a doubled backtick stands for one, so four backticks name a
  // single backtick. A blank identifier becomes the empty name.
  const NameCase cases[] = {
      {"orders", "orders", cakOrdinary, true},    {"Orders", "orders", cakOrdinary, false},
      {"or%", "or%", cakOrdinary, true},          {"orders", "or%", cakOrdinary, false},
      {"Customers", "cus%", cakPattern, true},    {"CUSTOMERS", "Cus_omers", cakPattern, true},
      {"orders", "cus%", cakPattern, false},      {"Orders", "  orders\t", cakIdentifier, true},
      {"orders", "`orders`", cakIdentifier, true}, {"Orders", "`orders`", cakIdentifier, false},
      {"or ders", " `or ders` ", cakIdentifier, true}, {"", "   ", cakIdentifier, true},
      {"x", "", cakIdentifier, false},            {"or%", "or%", cakIdentifier, true},
      {"orders", "or%", cakIdentifier, false},    {"back`tick", "`back``tick`", cakIdentifier, true},
      {"back``tick", "`back``tick`", cakIdentifier, false}, {"`", "````", cakIdentifier, true},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(MatchName(c.name, c.argument, c.kind), c.matches)
        << "'" << c.name << "' vs '" << c.argument << "' kind " << int(c.kind);
}

TEST(NameSelected, FoldsUnlessIdentifiersAreCaseSensitive) {
  tDRVDBC dbc;
  const std::optional<std::string> absent;
  // An absent argument selects any name, an empty one just the empty name. SQL_IC_SENSITIVE keeps
  // ordinary and quoted names exact, while the other settings tried here fold case even for a
  // quoted identifier. Patterns ignore case even on a case-sensitive connection.
  struct Case {
    std::int32_t identifiercase;
    const char* name;
    std::optional<std::string> argument;
    TCatalogArgKind kind;
    bool selected;
  } cases[] = {
      {SQL_IC_SENSITIVE, "anything", absent, cakOrdinary, true},
      {SQL_IC_SENSITIVE, "", std::string(), cakOrdinary, true},
      {SQL_IC_SENSITIVE, "x", std::string(), cakPattern, false},
      {SQL_IC_SENSITIVE, "orders", std::string("orders"), cakOrdinary, true},
      {SQL_IC_SENSITIVE, "Orders", std::string("orders"), cakOrdinary, false},
      {SQL_IC_LOWER, "Orders", std::string("orders"), cakOrdinary, true},
      {SQL_IC_UPPER, "ORDERS", std::string("orders"), cakOrdinary, true},
      {SQL_IC_SENSITIVE, "Customers", std::string("cus%"), cakPattern, true},
      {SQL_IC_SENSITIVE, "Orders", std::string("`orders`"), cakIdentifier, false},
      {SQL_IC_SENSITIVE, "orders", std::string("`orders`"), cakIdentifier, true},
      {SQL_IC_MIXED, "Orders", std::string("`orders`"), cakIdentifier, true},
  };
  for (const Case& c : cases) {
    dbc.identifiercase = c.identifiercase;
    EXPECT_EQ(NameSelected(dbc, c.name, c.argument, c.kind), c.selected)
        << c.name << " vs " << c.argument.value_or("<absent>") << " case " << c.identifiercase;
  }
}

TEST(NameSelected, UnderscoreIsOneCharacterOnUtf8Connections) {
  const std::optional<std::string> pattern = std::string("gr__e");
  // The literal is split before the e because e is a hex digit and would otherwise be read into
  // the escape \x9f. The four escaped bytes are two UTF-8 characters of two bytes each.
  const char* const name = "gr\xc3\xbc\xc3\x9f" "e";
  tDRVDBC dbc;
  dbc.servercharset = "latin1";
  // Counted in bytes, two underscores cannot cover the four bytes between "gr" and "e".
  EXPECT_FALSE(NameSelected(dbc, name, pattern, cakPattern));
  dbc.servercharset = "utf8mb4";
  EXPECT_TRUE(NameSelected(dbc, name, pattern, cakPattern));
  dbc.servercharset = "latin1";
  // The utf8remote setting is enough by itself: the server character set is back at latin1 here.
  dbc.config.utf8remote = true;
  EXPECT_TRUE(NameSelected(dbc, name, pattern, cakPattern));
}

TEST(ArgKinds, RowsFollowMetadataId) {
  tDRVSTMT stmt;
  stmt.metadataid = SQL_FALSE;
  // The kinds stand in the order catalog, schema, table and a fourth argument. Tables takes its
  // table name as a pattern, while the other three functions take the one at index 2 literally.
  EXPECT_EQ(ArgKindsOf(TablesArgKinds, stmt), (TCatalogArgKinds{cakOrdinary, cakPattern, cakPattern, cakPattern}));
  EXPECT_EQ(ArgKindsOf(PrimaryKeysArgKinds, stmt)[2], cakOrdinary);
  EXPECT_EQ(ArgKindsOf(StatisticsArgKinds, stmt)[2], cakOrdinary);
  EXPECT_EQ(ArgKindsOf(SpecialColumnsArgKinds, stmt)[2], cakOrdinary);
  stmt.metadataid = SQL_TRUE;
  // With SQL_TRUE the differences between the functions vanish, and each argument is an
  // identifier.
  for (const TCatalogArgKindTable* t : {&TablesArgKinds, &PrimaryKeysArgKinds, &StatisticsArgKinds, &SpecialColumnsArgKinds})
    EXPECT_EQ(ArgKindsOf(*t, stmt), (TCatalogArgKinds{cakIdentifier, cakIdentifier, cakIdentifier, cakIdentifier}));
  // The attribute only takes SQL_TRUE and SQL_FALSE; a connection's other value counts as true.
  stmt.metadataid = 2;
  EXPECT_EQ(ArgKindsOf(TablesArgKinds, stmt)[2], cakIdentifier);
}

TEST(ArgKinds, TablesCatalogIsAPatternForOdbc3Only) {
  tDRVENV env;
  tDRVDBC dbc;
  tDRVSTMT stmt;
  // The ODBC version belongs to the environment, so the statement has to be linked to it through
  // the connection.
  dbc.env = &env;
  stmt.dbc = &dbc;
  env.odbcversion = SQL_OV_ODBC3;
  EXPECT_EQ(TableListArgKindsOf(stmt), (TCatalogArgKinds{cakPattern, cakPattern, cakPattern, cakPattern}));
  env.odbcversion = SQL_OV_ODBC2;
  EXPECT_EQ(TableListArgKindsOf(stmt), (TCatalogArgKinds{cakOrdinary, cakPattern, cakPattern, cakPattern}));
}

TEST(MatchPattern, Utf8UnderscoreIsOneCharacter) {
  // The first name has two characters in four bytes, so it needs two underscores with utf8 and
  // four without. The three-byte and four-byte characters each fit a single underscore, also where
  // the underscore follows a % and the matcher has to find the character's start.
  const struct {
    const char* text;
    const char* pattern;
    bool utf8;
    bool matches;
  } cases[] = {
      {"gr\xc3\xbc\xc3\x9f" "e", "gr__e", true, true},  {"gr\xc3\xbc\xc3\x9f" "e", "gr__e", false, false},
      {"gr\xc3\xbc\xc3\x9f" "e", "gr____e", false, true}, {"gr\xc3\xbc\xc3\x9f" "e", "gr%_e", true, true},
      {"\xe6\x9d\xb1", "_", true, true},                 {"\xe6\x9d\xb1x", "%_x", true, true},
      {"\xe6\x9d\xb1", "__", true, false},               {"\xf0\x9f\x98\x80", "_", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchPattern(c.text, c.pattern, c.utf8), c.matches) << c.pattern << " utf8 " << c.utf8;
}

// The walk over a cache decoded from a connect reply.
class TableWalk : public ::testing::Test {
 protected:
  // The default case rule folds names; tests of exact comparison pass SQL_IC_SENSITIVE.
  void Load(const std::string& json, std::int32_t identifiercase = SQL_IC_LOWER) {
    std::string reply = json;
    TConnectReplyInfo info;
    DecodeConnectReply(reply, false, cache, info);
    // The backend has to be carried over by hand, because it decides whether the catalog or the
    // schema argument selects a database.
    dbc.backend = info.backend;
    dbc.identifiercase = identifiercase;
    dbc.serverinfo = &cache;
    stmt.dbc = &dbc;
  }
  // The cache is a member of this fixture that dbc merely points to, so the link is cut before dbc
  // is destroyed.
  void TearDown() override { dbc.serverinfo = nullptr; }
  // database.table of every table the search selects, in walk order.
  std::vector<std::string> Walk(const std::optional<std::string>& c, const std::optional<std::string>& s,
                                const std::optional<std::string>& t, const TCatalogArgKinds& kinds) {
    std::vector<std::string> out;
    // FindNextTable is given no position, so a walk has to start with FindFirstTable and repeat
    // the same arguments at each step.
    for (tOtable* x = FindFirstTable(stmt, c, s, t, kinds); x; x = FindNextTable(stmt, c, s, t, kinds))
      out.push_back(x->database->name + "." + x->name);
    return out;
  }

  tserver cache;
  tDRVDBC dbc;
  tDRVSTMT stmt;
};

// The name orders occurs in three spellings over two databases, which separates exact from folded
// comparison. The database without tables lies between the others, so a walk that stopped at an
// empty list would miss shop.
const char* const MySqlCatalog =
    R"J({"DBTYPE":"MySQL","DATABASES":[)J"
    R"J({"DATABASE":"shop","TABLES":[{"Name":"customers"},{"Name":"orders"},{"Name":"ORDERS"}]},)J"
    R"J({"DATABASE":"empty","TABLES":[]},)J"
    R"J({"DATABASE":"archive","TABLES":[{"Name":"Orders"},{"Name":"customers"}]}]})J";

const TCatalogArgKinds Ordinary = {cakOrdinary, cakOrdinary, cakOrdinary, cakOrdinary};
// The same kinds that Tables uses when metadataid is SQL_FALSE.
const TCatalogArgKinds Patterns = {cakOrdinary, cakPattern, cakPattern, cakPattern};

TEST_F(TableWalk, VisitsDatabasesAndTablesInListOrder) {
  Load(MySqlCatalog);
  // Both levels come out in the reverse of the reply's order: archive, given last, is first, and
  // ORDERS precedes orders. The empty database adds nothing and does not end the walk.
  EXPECT_EQ(Walk(std::nullopt, std::nullopt, std::nullopt, Patterns),
            (std::vector<std::string>{"archive.customers", "archive.Orders", "shop.ORDERS", "shop.orders",
                                      "shop.customers"}));
  // The walk ends for good: a further step finds nothing.
  EXPECT_EQ(FindNextTable(stmt, std::nullopt, std::nullopt, std::nullopt, Patterns), nullptr);
  // The first match of a name held twice is the database the reply gave last.
  EXPECT_EQ(FindFirstTable(stmt, std::nullopt, std::nullopt, std::string("customers"), Ordinary)->database->name,
            "archive");
}

TEST_F(TableWalk, CatalogSelectsMySqlDatabasesAndSchemaIsIgnored) {
  Load(MySqlCatalog);
  // No schema is called "nosuch", yet both tables are found, because the schema does not filter on
  // MySQL. Folding lets "orders" select both spellings.
  EXPECT_EQ(Walk(std::string("shop"), std::string("nosuch"), std::string("orders"), Ordinary),
            (std::vector<std::string>{"shop.ORDERS", "shop.orders"}));
  // An empty catalog is not an absent one: it asks for a database with an empty name, and there is
  // none.
  EXPECT_TRUE(Walk(std::string(""), std::nullopt, std::nullopt, Patterns).empty());
  EXPECT_EQ(Walk(std::string("SHOP"), std::nullopt, std::string("cus%"), Patterns),
            (std::vector<std::string>{"shop.customers"}));
}

TEST_F(TableWalk, CaseSensitiveConnectionsCompareOrdinaryNamesExactly) {
  Load(MySqlCatalog, SQL_IC_SENSITIVE);
  EXPECT_EQ(Walk(std::nullopt, std::nullopt, std::string("orders"), Ordinary),
            (std::vector<std::string>{"shop.orders"}));
  // The pattern still finds all three spellings, though the connection is case-sensitive.
  EXPECT_EQ(Walk(std::nullopt, std::nullopt, std::string("ORD%"), Patterns),
            (std::vector<std::string>{"archive.Orders", "shop.ORDERS", "shop.orders"}));
  // The exact comparison holds for the catalog argument as well.
  EXPECT_TRUE(Walk(std::string("SHOP"), std::nullopt, std::nullopt, Ordinary).empty());
}

TEST_F(TableWalk, SchemaSelectsOwnersOnOracle) {
  // Here the owners take the place of databases, so the database name that Walk prints is the
  // USERNAME.
  Load(R"J({"DBTYPE":"ORACLE","DATABASES":[)J"
       R"J({"USERNAME":"SCOTT","TABLES":[{"TABLE_NAME":"EMP"},{"TABLE_NAME":"DEPT"}]},)J"
       R"J({"USERNAME":"HR","TABLES":[{"TABLE_NAME":"EMP"}]}]})J",
       SQL_IC_UPPER);
  // The empty catalog that selected nothing on MySQL does not stop the match here. The lower-case
  // arguments find SCOTT and EMP because SQL_IC_UPPER folds case.
  EXPECT_EQ(Walk(std::string(""), std::string("scott"), std::string("emp"), Ordinary),
            (std::vector<std::string>{"SCOTT.EMP"}));
  EXPECT_EQ(Walk(std::nullopt, std::string("%"), std::string("EMP"), Patterns),
            (std::vector<std::string>{"HR.EMP", "SCOTT.EMP"}));
  EXPECT_EQ(Walk(std::nullopt, std::nullopt, std::nullopt, Patterns),
            (std::vector<std::string>{"HR.EMP", "SCOTT.DEPT", "SCOTT.EMP"}));
}

TEST_F(TableWalk, NothingIsFoundWithoutACache) {
  dbc.serverinfo = nullptr;
  // Load is not called in this test, so the statement is linked by hand; the null then comes from
  // the absent cache.
  stmt.dbc = &dbc;
  EXPECT_EQ(FindFirstTable(stmt, std::nullopt, std::nullopt, std::nullopt, Patterns), nullptr);
}

}  // namespace

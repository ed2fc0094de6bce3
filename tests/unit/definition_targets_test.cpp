// Reading the tables a definition statement names.
#include "sqltext/definition_targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Rows are brace-initialised in this field order, and the last two fields may be left out. Rows
// that expect nullopt stop after `tables`, since nothing else is compared for them.
struct TargetCase {
  const char* name;
  std::string sql;
  // "db.table" or "table" per target; nullopt: not read (the whole catalog is loaded again).
  std::optional<std::vector<std::string>> tables;
  // Expected value of the result's own `views` flag. The rows want true for plain table and view
  // statements, but false for temporary tables and for index statements, which still name their
  // table.
  bool views = false;
  bool ansiquotes = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case shows its SQL
// instead of a dump of the struct's bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.sql; }

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, AreReadOrLeftToAWholeReload) {
  const TargetCase& c = GetParam();
  TSqlDialect dialect = SqlDialectFor(beMySQL, false);
  // Set on this case's own dialect after it is built. It decides whether `"t"` can be a name: the
  // AnsiQuotes row reads `"d"."t"` as d.t, while the same quoting without the flag gives nullopt.
  dialect.ansiquotes = c.ansiquotes;
  const std::optional<TDefinitionTargets> got = ReadDefinitionTargets(c.sql, dialect);
  // Must be fatal: if only one side held a value, the code below would dereference an empty
  // optional.
  ASSERT_EQ(got.has_value(), c.tables.has_value());
  if (!got) return;
  std::vector<std::string> names;
  // Names arrive without their quotes and with doubled backticks undone, so `my.db`.`a``b` is
  // joined to my.db.a`b. A table without a database gets no leading dot.
  for (const TDefinitionTarget& t : got->tables) names.push_back(t.database.empty() ? t.table : t.database + "." + t.table);
  // The vectors are compared element by element, so the targets must come in the order the
  // statement lists them: DROP TABLE a, `b`, d.c has to give a, b, d.c.
  EXPECT_EQ(names, *c.tables);
  EXPECT_EQ(got->views, c.views);
}

using V = std::vector<std::string>;

// The lambda at the end turns each row's name into part of the test name, so names must be unique
// and hold only letters, digits and underscores. GoogleTest rejects anything else.
INSTANTIATE_TEST_SUITE_P(
    Cases, Targets,
    ::testing::Values(
        TargetCase{"CreateTable", "CREATE TABLE t (a INT)", V{"t"}, true},
        TargetCase{"CreateTableNoBlank", "create table t(a int)", V{"t"}, true},
        TargetCase{"CreateOrReplaceIfNotExists", "CREATE OR REPLACE TABLE IF NOT EXISTS `d`.`t` LIKE u", V{"d.t"}, true},
        TargetCase{"CreateTemporary", "CREATE TEMPORARY TABLE tmp SELECT 1", V{"tmp"}, false},
        TargetCase{"QuotedWithDots", "CREATE TABLE `my.db`.`a``b` (x INT)", V{"my.db.a`b"}, true},
        TargetCase{"CommentsAndSemicolon", "/* c */ CREATE -- x\n TABLE `t;1` (a INT); -- done", V{"t;1"}, true},
        TargetCase{"AnsiQuotes", "CREATE TABLE \"d\".\"t\" (a INT)", V{"d.t"}, true, true},
        TargetCase{"AlterTable", "ALTER TABLE d.t ADD COLUMN c INT", V{"d.t"}, true},
        TargetCase{"AlterOnlineIgnore", "ALTER ONLINE IGNORE TABLE t ADD KEY (a)", V{"t"}, true},
        TargetCase{"AlterRenameColumnInAString", "ALTER TABLE t COMMENT 'rename me'", V{"t"}, true},
        TargetCase{"DropList", "DROP TABLE IF EXISTS a, `b`, d.c CASCADE", V{"a", "b", "d.c"}, true},
        TargetCase{"DropTemporary", "DROP TEMPORARY TABLE a", V{"a"}, false},
        TargetCase{"CreateIndex", "CREATE UNIQUE INDEX ix USING BTREE ON d.t (a)", V{"d.t"}, false},
        TargetCase{"CreateIndexPlain", "CREATE INDEX ix ON t (a, b)", V{"t"}, false},
        TargetCase{"DropIndex", "DROP INDEX `PRIMARY` ON t", V{"t"}, false},
        TargetCase{"CreateView", "CREATE OR REPLACE ALGORITHM = MERGE DEFINER = 'u'@'%' SQL SECURITY INVOKER "
                                 "VIEW v AS SELECT 1",
                   V{"v"}, true},
        TargetCase{"AlterView", "ALTER VIEW v AS SELECT 2", V{"v"}, true},
        TargetCase{"DropViews", "DROP VIEW IF EXISTS v, w", V{"v", "w"}, true},
        // Everything else, and whatever cannot be read with certainty, loads the whole catalog.
        TargetCase{"AlterRename", "ALTER TABLE t RENAME TO u", std::nullopt},
        TargetCase{"AlterRenameColumn", "ALTER TABLE t RENAME COLUMN a TO b", std::nullopt},
        TargetCase{"Rename", "RENAME TABLE t TO u", std::nullopt},
        TargetCase{"CreateDatabase", "CREATE DATABASE d", std::nullopt},
        TargetCase{"DropDatabase", "DROP DATABASE d", std::nullopt},
        TargetCase{"CreateProcedure", "CREATE DEFINER=CURRENT_USER PROCEDURE p() SELECT 1", std::nullopt},
        TargetCase{"CreateTrigger", "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @a = 1", std::nullopt},
        TargetCase{"TwoStatements", "CREATE TABLE a (x INT); DROP TABLE b", std::nullopt},
        TargetCase{"ExecutableComment", "DROP TABLE a /*!, b */", std::nullopt},
        TargetCase{"MariaDbExecutableComment", "CREATE TABLE /*M!100000 IF NOT EXISTS */ t (a INT)", std::nullopt},
        TargetCase{"BlanksAroundTheDot", "CREATE TABLE d . t (a INT)", std::nullopt},
        TargetCase{"ThreePartName", "DROP TABLE a.b.c", std::nullopt},
        TargetCase{"StringAsName", "CREATE TABLE 't' (a INT)", std::nullopt},
        TargetCase{"DoubleQuotesWithoutAnsiQuotes", "CREATE TABLE \"t\" (a INT)", std::nullopt},
        TargetCase{"UnclosedQuote", "DROP TABLE `t", std::nullopt},
        TargetCase{"NoName", "DROP TABLE", std::nullopt},
        TargetCase{"Truncate", "TRUNCATE t", std::nullopt}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// The same statement is used for both dialects, so only the dialect can make the difference. The
// Oracle one yields nullopt for text that the MySQL one reads, and the second argument of
// SqlDialectFor does not stop MySQL text from being read.
TEST(Targets, OnlyMySqlTextIsRead) {
  EXPECT_FALSE(ReadDefinitionTargets("CREATE TABLE t (a INT)", SqlDialectFor(beOracle, false)));
  EXPECT_TRUE(ReadDefinitionTargets("CREATE TABLE t (a INT)", SqlDialectFor(beMySQL, true)));
}

}  // namespace

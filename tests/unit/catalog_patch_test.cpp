// Patching the metadata cache with the script's answer for one table gives the cache a whole
// connect reply of the new catalog gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "server/metadata_cache.h"

namespace {

// A catalog: databases in reply order, each with its tables' entries by name.
using Catalog = std::vector<std::pair<std::string, std::map<std::string, std::string>>>;

// Compares a cache patched with the reply for one table against a cache decoded from a whole reply
// of the new catalog. The builders turn a Catalog into reply texts, Load decodes a connect reply,
// and Dump writes a cache as text so that two can be compared at once. The Patch cases must end in
// equal dumps. The Refused cases and the order test must leave the dump as it was.
std::string Entry(const std::string& name, const std::string& column, const std::string& kind = "BASE TABLE") {
  // The column name goes into both the first field and the index, so a changed entry shows in two
  // places of the dump. The middle pieces use the delimiter J because int(11) followed by a quote
  // would end a plain raw string.
  return R"({"Name":")" + name + R"(","Rows":"3","TABLE_TYPE":")" + kind + R"(","COLUMNS":[{"Field":")" + column +
         R"J(","Type":"int(11)"},{"Field":"z","Type":"text"}],"INDEX":[{"Table":")J" + name +
         R"(","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":")" + column + R"("}]})";
}

// Tables by name, bytes compared, as the server lists them.
std::string DatabaseText(const std::string& db, const std::map<std::string, std::string>& tables,
                         const std::string& only = "") {
  std::string out = R"({"DATABASE":")" + db + R"(","TABLES":[)";
  bool first = true;
  for (const auto& [name, entry] : tables) {
    // The filter ignores case, so asking for "MIX" returns both Mix and mix. An empty filter keeps
    // every table.
    if (!only.empty() && !EqualsIgnoreCase(name, only)) continue;
    // The comma depends on what was written and not on the position, since tables may have been
    // skipped.
    if (!first) out += ',';
    out += entry;
    first = false;
  }
  // When no table passes the filter the reply is still complete, with an empty TABLES list; that
  // is how a dropped table is reported.
  return out + "]}";
}

std::string ConnectText(const Catalog& catalog) {
  std::string out = R"({"VERSION":"1","DBTYPE":"MySQL","DATABASES":[)";
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    if (i) out += ',';
    out += DatabaseText(catalog[i].first, catalog[i].second);
  }
  return out + "]}";
}

void Load(const Catalog& catalog, tserver& cache) {
  std::string reply = ConnectText(catalog);
  TConnectReplyInfo info;
  // A failure returns only from Load; the calling test would go on with the cache as it then is.
  ASSERT_TRUE(DecodeConnectReply(reply, true, cache, info));
}

// Everything the catalog functions read, in the order they read it.
std::string Dump(const tserver& cache, const std::vector<std::string>& names) {
  std::string out;
  // The lists are followed link by link, so a table patched in at the wrong place changes the text
  // even if its content is right.
  for (const tOdatabase* db = cache.databases; db; db = db->next) {
    out += "db " + db->name + "\n";
    for (const tOtable* t = db->tables; t; t = t->next) {
      // The link back to the database is printed too, which shows whether a patched table was
      // attached to its new owner.
      out += " " + t->name + " " + t->type + " rows=" + std::to_string(t->rows) +
             " cols=" + std::to_string(t->columncount) + " in=" + (t->database ? t->database->name : "?") + ":";
      for (const tcolumn* c = t->columns; c; c = c->next) out += " " + c->name + "/" + c->type + "/" + c->charset;
      for (const tindex* i = t->indexes; i; i = i->next) out += " [" + i->name + " " + i->column + "]";
      out += "\n";
    }
  }
  // Lookup by name is dumped separately from the lists, because a patch could get one right and
  // leave the other stale. The order of the tables found for a name counts as well.
  for (const std::string& name : names) {
    out += "by name " + name + ":";
    for (const tOtable* t : FindTablesByName(&cache, name)) out += " " + t->database->name + "." + t->name;
    out += "\n";
  }
  out += "unfound " + std::to_string(cache.unfoundtables.size()) + "\n";
  return out;
}

struct PatchCase {
  const char* name;
  Catalog before;
  // Both the one-table reply and the expected whole cache are built from this catalog, so they
  // cannot disagree.
  Catalog after;
  std::string database;  // the database asked, as cached
  std::string table;     // the name asked
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the object's raw bytes.
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class Patch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(Patch, GivesTheCacheOfAWholeReload) {
  const PatchCase& c = GetParam();
  tserver patched, whole;
  Load(c.before, patched);
  // A remembered miss is planted in the patched cache alone. The freshly loaded one has none, so
  // the dumps agree only if the patch clears it.
  patched.unfoundtables.insert("SHOP.MISSING");
  Load(c.after, whole);
  tOdatabase* db = patched.databases;
  while (db && db->name != c.database) db = db->next;
  ASSERT_NE(db, nullptr);

  // Holds just the asked database, filtered to the asked name, as the new catalog has it.
  std::string answer;
  for (const auto& [name, tables] : c.after)
    if (name == c.database) answer = DatabaseText(name, tables, c.table);
  tserver fresh;
  ASSERT_TRUE(DecodeTableReply(answer, true, fresh)) << answer;
  // The database is passed as the node inside the patched cache, which is why it was looked up
  // there first.
  ASSERT_TRUE(PatchCachedTable(patched, *db, c.table, fresh));
  // Besides the asked name, untouched names are looked up to show that their index entries
  // survive. A name in neither cache gives the same empty line in both dumps.
  const std::vector<std::string> names = {"a", "b", "m", "mix", "zz", "0first", c.table};
  EXPECT_EQ(Dump(patched, names), Dump(whole, names));
}

// The names leave room on all sides: "0first" sorts before a, "m" falls between b and z, and "zz"
// comes after z.
const std::map<std::string, std::string> Shop = {{"a", Entry("a", "id")}, {"b", Entry("b", "id")},
                                                  {"z", Entry("z", "id")}};

std::map<std::string, std::string> With(std::map<std::string, std::string> tables, const std::string& name,
                                        const std::string& entry) {
  // The map is a copy, so Shop stays as it is and calls can be nested. An entry already held under
  // the name is replaced.
  tables[name] = entry;
  return tables;
}

std::map<std::string, std::string> Without(std::map<std::string, std::string> tables, const std::string& name) {
  tables.erase(name);
  return tables;
}

// Each case goes from one catalog to another and names the table asked about. For "MIX" the answer
// carries Mix and mix, so one patch has to handle two tables. When only mix is left in the answer,
// the cached Mix has to go although the asked spelling still exists. The lambda turns the case
// name into the test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Patch,
    ::testing::Values(
        PatchCase{"AddedBetween", {{"shop", Shop}}, {{"shop", With(Shop, "m", Entry("m", "k"))}}, "shop", "m"},
        PatchCase{"AddedFirst", {{"shop", Shop}}, {{"shop", With(Shop, "0first", Entry("0first", "k"))}}, "shop",
                  "0first"},
        PatchCase{"AddedLast", {{"shop", Shop}}, {{"shop", With(Shop, "zz", Entry("zz", "k"))}}, "shop", "zz"},
        PatchCase{"AddedToAnEmptyDatabase", {{"shop", {}}}, {{"shop", {{"m", Entry("m", "k")}}}}, "shop", "m"},
        PatchCase{"Replaced", {{"shop", Shop}}, {{"shop", With(Shop, "b", Entry("b", "changed", "VIEW"))}}, "shop",
                  "b"},
        PatchCase{"Dropped", {{"shop", Shop}}, {{"shop", Without(Shop, "a")}}, "shop", "a"},
        PatchCase{"DroppedTheOnlyTable", {{"shop", {{"a", Entry("a", "id")}}}}, {{"shop", {}}}, "shop", "a"},
        PatchCase{"AskedInAnotherCase", {{"shop", Shop}}, {{"shop", With(Shop, "b", Entry("b", "new"))}}, "shop",
                  "B"},
        // A server with case-sensitive names: "MIX" stands for both tables of that name.
        PatchCase{"SecondTableOfTheName", {{"shop", With(Shop, "Mix", Entry("Mix", "u"))}},
                  {{"shop", With(With(Shop, "Mix", Entry("Mix", "u")), "mix", Entry("mix", "l"))}}, "shop", "MIX"},
        PatchCase{"OneOfTwoTablesOfTheNameDropped",
                  {{"shop", With(With(Shop, "Mix", Entry("Mix", "u")), "mix", Entry("mix", "l"))}},
                  {{"shop", With(Shop, "mix", Entry("mix", "l"))}}, "shop", "mix"},
        // The same name in other databases keeps its place in the by-name index.
        PatchCase{"NameInSeveralDatabases", {{"one", Shop}, {"shop", Shop}, {"two", Shop}},
                  {{"one", Shop}, {"shop", With(Shop, "b", Entry("b", "new"))}, {"two", Shop}}, "shop", "b"},
        PatchCase{"AddedBesideOtherDatabases", {{"one", Shop}, {"shop", Shop}},
                  {{"one", Shop}, {"shop", With(Shop, "m", Entry("m", "k"))}}, "shop", "m"},
        PatchCase{"DroppedBesideOtherDatabases", {{"one", Shop}, {"shop", Shop}},
                  {{"one", Shop}, {"shop", Without(Shop, "b")}}, "shop", "b"}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string reply;
  std::string table;
  bool decodes;  // DecodeTableReply accepts it; the patch refuses
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// A reply that is no table reply for that name, or an order the patch cannot keep, changes nothing.
TEST_P(Refused, LeavesTheCacheAsItWas) {
  const RefusedCase& c = GetParam();
  tserver cache;
  Load({{"shop", Shop}}, cache);
  // Taken with the same names as the later dump, so any difference comes from the cache.
  const std::string before = Dump(cache, {"a", "b", c.table});
  tserver fresh;
  std::string reply = c.reply;
  const bool decoded = DecodeTableReply(reply, false, fresh);
  EXPECT_EQ(decoded, c.decodes);
  if (decoded) {
    // The cache holds a single database, so the first one is the one asked about.
    EXPECT_FALSE(PatchCachedTable(cache, *cache.databases, c.table, fresh));
  }
  // Checked on both paths: a reply that fails to decode must not reach the cache either.
  EXPECT_EQ(Dump(cache, {"a", "b", c.table}), before);
}

// The first three replies already fail to decode. The others decode but do not fit: "Shop" differs
// from "shop" only in case, so the database name has to match exactly. The last reply does hold
// the asked name and is still refused for its non-ASCII letter; it is written as an ordinary
// literal because a raw string would not process the \x escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"ErrorText", "Unknown command", "b", false},
        RefusedCase{"CutShort", R"({"DATABASE":"shop","TABLES":[{"Name":"b")", "b", false},
        RefusedCase{"TwoDatabases", R"({"DATABASE":"shop","TABLES":[]},{"DATABASE":"x","TABLES":[]})", "b", false},
        RefusedCase{"ConnectReply", ConnectText({{"shop", Shop}}), "b", true},
        RefusedCase{"AnotherDatabase", R"({"DATABASE":"Shop","TABLES":[]})", "b", true},
        RefusedCase{"AnotherTable", R"({"DATABASE":"shop","TABLES":[{"Name":"c"}]})", "b", true},
        RefusedCase{"NameNotAscii", "{\"DATABASE\":\"shop\",\"TABLES\":[{\"Name\":\"b\xc3\xa9\"}]}", "b\xc3\xa9", true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(PatchOrder, ACacheInAnotherOrderIsLeftForAWholeReload) {
  tserver cache;
  // The tables arrive as b, a and so out of byte order, which leaves no sorted place where m could
  // go.
  std::string reply =
      R"({"DBTYPE":"MySQL","DATABASES":[{"DATABASE":"shop","TABLES":[{"Name":"b"},{"Name":"a"}]}]})";
  TConnectReplyInfo info;
  ASSERT_TRUE(DecodeConnectReply(reply, false, cache, info));
  std::string answer = R"({"DATABASE":"shop","TABLES":[{"Name":"m"}]})";
  tserver fresh;
  ASSERT_TRUE(DecodeTableReply(answer, false, fresh));
  // The reply itself is valid; it is the order of the cached tables that makes the patch refuse.
  EXPECT_FALSE(PatchCachedTable(cache, *cache.databases, "m", fresh));
  // The list runs in the reverse of the reply, hence a before b. The entries gave no type, which
  // leaves two spaces before "rows", and m appears neither in the list nor by name.
  EXPECT_EQ(Dump(cache, {"m"}), "db shop\n a  rows=0 cols=0 in=shop:\n b  rows=0 cols=0 in=shop:\nby name m:\nunfound 0\n");
}

}  // namespace

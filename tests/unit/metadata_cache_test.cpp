/*
 * Feeds JSON connect replies to DecodeConnectReply and checks the linked records it builds:
 * variables, databases, tables, columns and indexes. Each test goes through Decode, which starts
 * from a fresh cache and a chosen back end, so the tests share no state. The reply is read in
 * order: the back end in force when a member comes decides which keys count, and DBTYPE changes it
 * for what follows. The database, table, column and index lists are expected newest first, so the
 * record that comes last in the reply stands at the head.
 */
#include "server/metadata_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns everything one decoding produced. The tests keep plain references and pointers into the
// cache, so the Decoded must outlive them.
struct Decoded {
  tserver cache;
  TConnectReplyInfo info;
};

// `start` is the back end in force until the reply names one, so a test can tell a switch made by
// DBTYPE from a value that was there before.
std::unique_ptr<Decoded> Decode(std::string reply, TBackEnd start = beMySQL, bool utf8remote = false) {
  auto d = std::make_unique<Decoded>();
  d->info.backend = start;
  DecodeConnectReply(reply, utf8remote, d->cache, d->info);
  return d;
}

// Walks from the head, so the names come out in list order, the reverse of the reply. A null
// database gives an empty vector, and the comparison then fails instead of crashing.
std::vector<std::string> TableNames(const tOdatabase* db) {
  std::vector<std::string> out;
  for (const tOtable* t = db ? db->tables : nullptr; t; t = t->next) out.push_back(t->name);
  return out;
}

// Holds edge cases side by side: "version" twice, Rows as null and as "12", Null as "NO" and in
// lower case as "yes". The lines with J as delimiter need it because int(11)" contains the two
// characters that end a plain raw string.
const char* const MySqlReply =
    R"({"VERSION":"1.2","FILENAME":"gateway","DBTYPE":"MySQL","READONLY":"1","CHARSET":"latin1",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"version","VALUE":"10.11.6-MariaDB"},)"
    R"({"VARIABLE_NAME":"lower_case_table_names","VALUE":"0"},{"VARIABLE_NAME":"version","VALUE":"5.0.51"}],)"
    R"("DATABASES":[{"DATABASE":"shop","TABLES":[)"
    R"({"Name":"a","Engine":"InnoDB","Rows":null,"Create_time":"2020-01-02 03:04:05",)"
    R"J("COLUMNS":[{"Field":"id","Type":"int(11)","Null":"NO","Key":"PRI"},{"Field":"t","Type":"text","Null":"yes"}],)J"
    R"("INDEX":[{"Table":"a","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":"id"},)"
    R"({"Table":"a","Non_unique":"1","Key_name":"k","Seq_in_index":"1","Column_name":"t"}]},)"
    R"({"Name":"b","Rows":"12","COLUMNS":[{"Field":"x","Type":"int"}]}]}]})";

TEST(ConnectReply, DecodesTheMySqlShape) {
  auto d = Decode(MySqlReply, beOracle /* DBTYPE comes first and switches back */);
  EXPECT_EQ(d->info.backend, beMySQL);
  EXPECT_EQ(d->info.readonly, 1);
  EXPECT_EQ(d->info.servercharset, "latin1");
  EXPECT_EQ(d->cache.version, "1.2");
  EXPECT_EQ(d->cache.filename, "gateway");
  std::string v;
  ASSERT_TRUE(GetServerVariable(&d->cache, "version", v));
  EXPECT_EQ(v, "5.0.51");  // the reply's last value wins
  // Variable names are matched by exact case, unlike table names below. A failed look-up also
  // clears the output: v held "5.0.51" before this call.
  EXPECT_FALSE(GetServerVariable(&d->cache, "LOWER_CASE_TABLE_NAMES", v));
  EXPECT_EQ(v, "");
  ASSERT_NE(d->cache.databases, nullptr);
  EXPECT_EQ(d->cache.databases->name, "shop");
  EXPECT_EQ(TableNames(d->cache.databases), (std::vector<std::string>{"b", "a"}));
  const tOtable& a = *d->cache.databases->tables->next;
  // A null row count reads as -1, which keeps "unknown" apart from an empty table.
  EXPECT_EQ(a.rows, -1);
  EXPECT_GT(a.create_time, 43000.0);
  EXPECT_EQ(a.columncount, 2);
  EXPECT_EQ(a.columns->name, "t");
  EXPECT_TRUE(a.columns->nullable);
  EXPECT_FALSE(a.columns->next->nullable);
  EXPECT_EQ(a.columns->next->key, "PRI");
  // The head is index "k" with Non_unique "1", hence not unique; PRIMARY with "0" follows it. The
  // flag is the inverse of the reply's member.
  ASSERT_NE(a.indexes, nullptr);
  EXPECT_FALSE(a.indexes->unique);
  EXPECT_TRUE(a.indexes->next->unique);
  EXPECT_EQ(a.database, d->cache.databases);
  EXPECT_EQ(d->cache.databases->tables->rows, 12);
  // Look-ups by name ignore ASCII case and need no walk.
  ASSERT_EQ(FindTablesByName(&d->cache, "A").size(), 1u);
  // Compares addresses: the look-up must give the record in the list itself, not a copy.
  EXPECT_EQ(FindTablesByName(&d->cache, "A")[0], &a);
  EXPECT_TRUE(FindTablesByName(&d->cache, "c").empty());
}

struct BackendCase {
  const char* dbtype;
  TBackEnd backend;
};

class DbTypeCases : public ::testing::TestWithParam<BackendCase> {};

// Starting from DB2 shows that an unknown name such as "Sybase" selects MySQL and does not keep
// the previous back end.
TEST_P(DbTypeCases, SelectsTheBackEnd) {
  std::string reply = std::string(R"({"DBTYPE":")") + GetParam().dbtype + R"("})";
  EXPECT_EQ(Decode(reply, beDB2)->info.backend, GetParam().backend);
}

INSTANTIATE_TEST_SUITE_P(Names, DbTypeCases,
                         ::testing::Values(BackendCase{"oracle", beOracle}, BackendCase{"OrAcLe", beOracle},
                                           BackendCase{"ORACLE", beOracle}, BackendCase{"maxdb", beMaxDB},
                                           BackendCase{"MAXDB", beMaxDB}, BackendCase{"db2", beDB2},
                                           BackendCase{"Sybase", beMySQL}));

TEST(ConnectReply, DatabasesBeforeDbTypeUseThePreviousBackEnd) {
  // USERNAME and TABLE_NAME are understood only because Oracle is in force when DATABASES comes.
  // The late DBTYPE changes info.backend but does not undo or reread those records.
  auto d = Decode(R"({"DATABASES":[{"USERNAME":"SCOTT","TABLES":[{"TABLE_NAME":"EMP"}]}],"DBTYPE":"MySQL"})",
                  beOracle);
  ASSERT_NE(d->cache.databases, nullptr);
  EXPECT_EQ(d->cache.databases->name, "SCOTT");
  EXPECT_EQ(TableNames(d->cache.databases), std::vector<std::string>{"EMP"});
  EXPECT_EQ(d->info.backend, beMySQL);
}

TEST(ConnectReply, OtherBackEndsUseTheirKeys) {
  auto ora = Decode(
      R"({"DBTYPE":"ORACLE","VARIABLES":[{"PARAMETER":"NLS_LANGUAGE","VALUE":"AMERICAN"},{"PRODUCT":"Oracle"}],)"
      R"("DATABASES":[{"USERNAME":"S","TABLES":[{"TABLE_NAME":"T","TABLE_TYPE":"TABLE",)"
      R"("COLUMNS":[{"COLUMN_NAME":"N","DATA_TYPE":"NUMBER","NULLABLE":"Y","DATA_PRECISION":null,"DATA_SCALE":"2"}],)"
      R"("INDEX":[{"TABLE_NAME":"T","UNIQUENESS":"unique","INDEX_NAME":"PK","DESCEND":"desc","CONSTRAINT_TYPE":"primary"}]}]}]})");
  std::string v;
  ASSERT_TRUE(GetServerVariable(&ora->cache, "NLS_LANGUAGE", v));
  EXPECT_EQ(v, "AMERICAN");
  // An object with PRODUCT makes a variable from one member: the key is the name and its value the
  // value.
  ASSERT_TRUE(GetServerVariable(&ora->cache, "PRODUCT", v));
  EXPECT_EQ(v, "Oracle");
  const tOtable& t = *ora->cache.databases->tables;
  EXPECT_EQ(t.type, "TABLE");
  // A null precision reads as 0, where a null row count reads as -1.
  EXPECT_EQ(t.columns->precision, 0);
  EXPECT_EQ(t.columns->scale, 2);
  EXPECT_TRUE(t.columns->nullable);
  EXPECT_TRUE(t.indexes->unique);
  // Oracle's words are cut to one capital letter, "desc" to "D" and "primary" to "P"; DB2's "asc"
  // below is kept whole and only capitalised.
  EXPECT_EQ(t.indexes->collation, "D");
  EXPECT_EQ(t.indexes->constraint, "P");

  auto db2 = Decode(
      R"({"DBTYPE":"DB2","DATABASES":[{"TABSCHEMA":"SYSIBM  ","TABLES":[{"TABNAME":"T",)"
      R"("COLUMNS":[{"COLNAME":"C","KEYSEQ":null,"LENGTH":"10"},{"COLNAME":"K","KEYSEQ":"1"}],)"
      R"("INDEX":[{"TABNAME":"T","UNIQUERULE":"D","COLORDER":"asc"}]}]}]})");
  // The blanks that pad the schema name in the reply are gone.
  EXPECT_EQ(db2->cache.databases->name, "SYSIBM");
  const tOtable& d2 = *db2->cache.databases->tables;
  // The head is K, the later column: KEYSEQ "1" marks it "P", while the null KEYSEQ of C leaves
  // its key empty.
  EXPECT_EQ(d2.columns->key, "P");
  EXPECT_EQ(d2.columns->next->key, "");
  EXPECT_EQ(d2.columns->next->precision, 10);
  EXPECT_FALSE(d2.indexes->unique);
  EXPECT_EQ(d2.indexes->constraint, "D");
  EXPECT_EQ(d2.indexes->collation, "ASC");
}

// Members that come before their parent record, and replies cut short, are handled quietly.
TEST(ConnectReply, OrphanMembersAndCutRepliesAreHarmless) {
  // The VALUE has no variable name before it, so there is no record to put it in and none is made.
  auto orphan = Decode(R"({"VARIABLES":[{"VALUE":"x"}],"DATABASES":[{"TABLES":[{"Name":"t"}]}]})", beOracle);
  EXPECT_EQ(orphan->cache.variables, nullptr);
  // What was read before the cut stays: version, database and table. The column is not counted,
  // since the text ends before its first value.
  auto cut = Decode(R"({"VERSION":"9","DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":)");
  EXPECT_EQ(cut->cache.version, "9");
  ASSERT_NE(cut->cache.databases, nullptr);
  EXPECT_EQ(TableNames(cut->cache.databases), std::vector<std::string>{"t"});
  EXPECT_EQ(cut->cache.databases->tables->columncount, 0);  // the key never got its value
}

// Objects of one list may order and spell their keys differently and hold keys nobody reads; each
// member is read by its own key, and by the back end in force when it comes.
TEST(ConnectReply, EachMemberIsReadByItsOwnKey) {
  // Column b gives its type before its name and table t2 its row count before its name; neither
  // may be lost or land on the neighbouring record. The second DATABASES list is added to the
  // first, so Oracle's "S" stands ahead of "m".
  auto d = Decode(
      R"J({"DATABASES":[{"DATABASE":"m","TABLES":[)J"
      R"J({"Name":"t1","Rows":"5","COLUMNS":[{"Field":"a","Type":"int","Null":"YES","Key":"PRI"},)J"
      R"J({"Type":"char(3)","field":"b","NULL":"NO"},{"A_member_longer_than_any_known_key":"z","Field":"c","Type":"date"}],)J"
      R"J("INDEX":[{"Key_name":"PRIMARY","Column_name":"a","Non_unique":"0"},{"Column_name":"b","Key_name":"k","Non_unique":"1"}]},)J"
      R"J({"Rows":"7","Name":"t2","COLUMNS":[{"Null":"NO","Type":"text","Field":"x","Key":"UNI"}]}]}],)J"
      R"J("DBTYPE":"ORACLE",)J"
      R"J("DATABASES":[{"USERNAME":"S","TABLES":[{"TABLE_NAME":"E","COLUMNS":[{"COLUMN_NAME":"e","NULLABLE":"Y","DATA_TYPE":"NUMBER","Key":"PRI"}]}]}]})J");
  ASSERT_NE(d->cache.databases, nullptr);
  const tOdatabase& oracle = *d->cache.databases;
  ASSERT_NE(oracle.next, nullptr);
  const tOdatabase& mysql = *oracle.next;
  EXPECT_EQ(TableNames(&mysql), (std::vector<std::string>{"t2", "t1"}));
  const tOtable& t2 = *mysql.tables;
  const tOtable& t1 = *t2.next;
  EXPECT_EQ((std::vector<std::int32_t>{t1.rows, t2.rows}), (std::vector<std::int32_t>{5, 7}));
  ASSERT_EQ(t1.columncount, 3);
  const tcolumn& c = *t1.columns;
  const tcolumn& b = *c.next;
  const tcolumn& a = *b.next;
  EXPECT_EQ((std::vector<std::string>{a.name, a.type, a.key, b.name, b.type, c.name, c.type}),
            (std::vector<std::string>{"a", "int", "PRI", "b", "char(3)", "c", "date"}));
  EXPECT_TRUE(a.nullable);
  EXPECT_FALSE(b.nullable);
  ASSERT_NE(t1.indexes, nullptr);
  ASSERT_NE(t1.indexes->next, nullptr);
  EXPECT_EQ((std::vector<std::string>{t1.indexes->name, t1.indexes->column, t1.indexes->next->name,
                                      t1.indexes->next->column}),
            (std::vector<std::string>{"k", "b", "PRIMARY", "a"}));
  EXPECT_FALSE(t1.indexes->unique);
  EXPECT_TRUE(t1.indexes->next->unique);
  ASSERT_NE(t2.columns, nullptr);
  EXPECT_EQ(t2.columns->name, "x");
  EXPECT_EQ(t2.columns->type, "text");
  EXPECT_EQ(t2.columns->key, "UNI");
  EXPECT_FALSE(t2.columns->nullable);
  // "Key" is no member of Oracle's columns.
  EXPECT_EQ(oracle.name, "S");
  ASSERT_NE(oracle.tables, nullptr);
  ASSERT_NE(oracle.tables->columns, nullptr);
  const tcolumn& e = *oracle.tables->columns;
  EXPECT_EQ(e.name, "e");
  EXPECT_EQ(e.type, "NUMBER");
  EXPECT_EQ(e.key, "");
  EXPECT_TRUE(e.nullable);
}

TEST(ConnectReply, ColumnsStartWithUtf8WhenTheServerSpeaksIt) {
  auto d = Decode(R"({"DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[{"Field":"c"}]}]}]})", beMySQL,
                  true);
  // The column has no member but its name, so this charset can only come from the utf8remote
  // argument.
  EXPECT_EQ(d->cache.databases->tables->columns->charset, "utf8");
}

}  // namespace

// A connect reply decoded in parts on several threads gives what one scan of it gives: the same
// cache, member for member, and the same outcome for replies cut short or broken anywhere.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_dump.h"
#include "server/metadata_cache.h"

namespace {

using catalog_dump::Dump;

struct Outcome {
  bool ok = false;
  std::string dump;
  std::size_t taken = 0;
};

Outcome Decode(const std::string& text, std::size_t parts, TBackEnd start = beMySQL) {
  std::string reply = text;
  tserver cache;
  TConnectReplyInfo info;
  info.backend = start;
  TCatalogDecodePlan plan;
  plan.parts = parts;
  plan.minpartbytes = 1;
  Outcome out;
  plan.partstaken = &out.taken;
  out.ok = DecodeConnectReply(reply, true, cache, info, plan);
  out.dump = Dump(cache, info);
  return out;
}

// How the bytes of a reply arrive before it is decoded.
enum class Arrival {
  InPlace,   // in pieces, at one place
  Moved,     // in pieces; halfway the reply is settled and moves, the rest comes at once
  Elsewhere, // in pieces, but the reply decoded is a copy at another place
};

struct Arriving {
  std::size_t parts = 3;
  std::size_t piece = 97;  // bytes per piece
  std::size_t step = 200;  // bytes per part while it arrives
  Arrival arrival = Arrival::InPlace;
};

Outcome DecodeArriving(const std::string& text, const Arriving& a, TBackEnd start = beMySQL) {
  std::string reply;
  reply.reserve(text.size());
  TCatalogDecodePlan plan;
  plan.parts = a.parts;
  plan.minpartbytes = 1;
  plan.streampartbytes = a.step;
  Outcome out;
  plan.partstaken = &out.taken;
  TArrivingConnectReply arriving(true, start, plan);
  for (std::size_t at = 0; at < text.size(); at += a.piece) {
    if (a.arrival == Arrival::Moved && at >= text.size() / 2) {
      arriving.Settle();
      std::string moved;
      moved.reserve(text.size());
      moved = reply;
      reply.swap(moved);
      std::string().swap(moved);  // the old bytes go
      reply.append(text, at);
      break;
    }
    reply.append(text, at, a.piece);
    arriving.Arrived(reply.data(), reply.size());
  }
  std::string elsewhere = reply;
  tserver cache;
  TConnectReplyInfo info;
  info.backend = start;
  out.ok = DecodeConnectReply(a.arrival == Arrival::Elsewhere ? elsewhere : reply, true, cache, info, arriving);
  out.dump = Dump(cache, info);
  return out;
}

// A table entry as the script writes one; `extra` goes in as further members.
std::string Table(const std::string& name, int columns, const std::string& extra = "") {
  std::string t = R"({"Name":")" + name + R"(","Engine":"MyISAM","Version":"10","Rows":")" +
                  std::to_string(name.size()) + R"(","Create_time":"2026-01-02 03:04:05","Update_time":null,)" +
                  R"("Collation":"utf8mb4_general_ci","Comment":"",)" + extra + R"("TABLE_TYPE":"BASE TABLE","COLUMNS":[)";
  for (int c = 0; c < columns; ++c) {
    if (c) t += ',';
    t += R"({"Field":"c)" + std::to_string(c) + R"(","Type":"varchar()" + std::to_string(c + 1) +
         R"J()","Collation":"utf8mb4_general_ci","Null":"YES","Key":"","Default":null,"Extra":"",)J" +
         R"("Privileges":"select,insert","Comment":"","COLUMN_DEF":)" + (c % 2 ? "null" : R"("'x'")") + "}";
  }
  t += R"(],"INDEX":[{"Table":")" + name +
       R"(","Non_unique":"0","Key_name":"PRIMARY","Seq_in_index":"1","Column_name":"c0","Collation":"A",)" +
       R"("Cardinality":"7","Sub_part":null,"Packed":null,"Null":"","Index_type":"BTREE","Comment":""}]})";
  return t;
}

std::string Database(const std::string& name, const std::vector<std::string>& tables) {
  std::string out = R"({"DATABASE":")" + name + R"(","TABLES":[)";
  for (std::size_t i = 0; i < tables.size(); ++i) out += (i ? "," : "") + tables[i];
  return out + "]}";
}

std::string Reply(const std::vector<std::string>& databases, const std::string& head = R"("DBTYPE":"MySQL",)",
                  const std::string& tail = "") {
  std::string out = R"({"VERSION":"1.0","FILENAME":"index.php",)" + head +
                    R"("READONLY":"0","CHARSET":"utf8mb4","VARIABLES":[{"VARIABLE_NAME":"version","VALUE":"10.11"},)" +
                    R"({"VARIABLE_NAME":"lower_case_table_names","VALUE":"0"}],"DATABASES":[)";
  for (std::size_t i = 0; i < databases.size(); ++i) out += (i ? "," : "") + databases[i];
  return out + "]" + tail + "}";
}

std::vector<std::string> Tables(const std::string& prefix, int count, int columns = 3) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(Table(prefix + std::to_string(i), columns));
  return out;
}

struct ReplyCase {
  const char* name;
  std::string reply;
  TBackEnd start = beMySQL;
};

std::vector<ReplyCase> Cases() {
  std::vector<ReplyCase> cases;
  cases.push_back({"one database", Reply({Database("shop", Tables("t", 40))})});
  cases.push_back({"several databases, one empty",
                   Reply({Database("a", Tables("t", 15)), Database("empty", {}), Database("b", Tables("u", 25, 1)),
                          Database("c", Tables("t", 10))})});
  // Escapes after the catalog starts: the parts are read from copies, the reply unescaped in place.
  {
    std::vector<std::string> tables = Tables("t", 30);
    tables[3] = Table(R"(quote\"d\\name)", 2, R"("Create_options":"a\u00e9\ud83d\ude00\n",)");
    tables[17] = Table(R"(tab\tle)", 4);
    tables[29] = Table("last", 2, R"("Create_options":"\\\\",)");
    cases.push_back({"escapes", Reply({Database("shop", tables)})});
  }
  // Text inside strings that looks like the place where an entry begins.
  {
    std::vector<std::string> tables = Tables("t", 30);
    for (int i : {5, 12, 20, 26})
      tables[i] = Table("odd" + std::to_string(i), 2, R"("Create_options":"x]},{","Comment":"]},{",)");
    for (int i : {8, 9, 10, 21})
      tables[i] = Table("deep" + std::to_string(i), 2, R"("Extra_list":[{"a":[1]},{"Name":"b"}],)");
    cases.push_back({"look-alikes in values", Reply({Database("shop", tables)})});
    std::vector<std::string> deep;
    for (int i = 0; i < 30; ++i)
      deep.push_back(Table("d" + std::to_string(i), 1, R"("Extra_list":[{"a":[1]},{"Name":"b"},{"c":[]},{"Name":"e"}],)"));
    cases.push_back({"look-alikes in every entry", Reply({Database("shop", deep)})});
  }
  // Entries whose first member is a list: their lists belong to the table before them.
  {
    std::vector<std::string> tables = Tables("t", 30);
    for (int i : {0, 7, 8, 15, 22, 29})
      tables[i] = R"({"COLUMNS":[{"Field":"orphan)" + std::to_string(i) + R"(","Type":"int"}],"Name":"late)" +
                  std::to_string(i) + R"(","INDEX":[]})";
    tables[11] = R"({"INDEX":{"Key_name":"k"},"Name":"nested"})";
    cases.push_back({"entries that do not begin with a member", Reply({Database("shop", tables)})});
  }
  // Lists that are not what they should be, elements that are not objects, and a database
  // object whose name comes after its tables.
  {
    std::vector<std::string> tables = Tables("t", 24);
    tables[4] = R"("a string")";
    tables[9] = R"([{"Name":"in a list"},{"Name":"too"}])";
    tables[14] = "{}";
    tables[18] = R"(null)";
    std::string late = R"({"TABLES":[)" + Table("before", 3) + "," + Table("name", 2) + R"(],"DATABASE":"late"})";
    cases.push_back({"odd shapes", Reply({Database("shop", tables), late, Database("z", Tables("v", 12))})});
  }
  // Lists of entries under other keys are no tables.
  {
    std::string views = Database("v", Tables("t", 15));
    views.replace(views.find(R"("TABLES")"), 8, R"("VIEWS")");
    cases.push_back({"entries under other keys",
                     Reply({Database("a", Tables("t", 10)), views}, R"("DBTYPE":"MySQL",)",
                           R"(,"OTHER":[)" + Database("x", Tables("o", 15)) + "]")});
  }
  // A back end named after a first catalog: the later one is read with the new keys.
  {
    std::string oracle = R"(,"DBTYPE":"Oracle","DATABASES":[{"USERNAME":"SCOTT","TABLES":[)";
    for (int i = 0; i < 20; ++i)
      oracle += std::string(i ? "," : "") + R"({"TABLE_NAME":"EMP)" + std::to_string(i) +
                R"(","COLUMNS":[{"COLUMN_NAME":"ID","DATA_TYPE":"NUMBER","NULLABLE":"Y","DATA_PRECISION":"9"}]})";
    cases.push_back({"back end switched after the catalog",
                     Reply({Database("a", Tables("t", 20))}, R"("DBTYPE":"MySQL",)", oracle + "]}]")});
  }
  // Keys in other letter cases, blanks and line breaks between the tokens.
  {
    std::string spaced;
    for (char c : Reply({Database("shop", Tables("t", 30))})) {
      spaced += c;
      if (c == ',' || c == '[' || c == ':') spaced += "\n  ";
    }
    cases.push_back({"blanks between tokens", spaced});
    std::string lower = Reply({Database("shop", Tables("t", 30))});
    for (std::size_t at = 0; (at = lower.find(R"("TABLES")", at)) != std::string::npos; ++at) lower.replace(at, 8, R"("tables")");
    for (std::size_t at = 0; (at = lower.find(R"("DATABASES")", at)) != std::string::npos; ++at)
      lower.replace(at, 11, R"("Databases")");
    cases.push_back({"keys in other cases", lower});
  }
  return cases;
}

TEST(CatalogInParts, EqualsOneScanOfTheWholeReply) {
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome whole = Decode(c.reply, 1, c.start);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.taken, 0u);
    for (std::size_t parts : {2, 3, 4, 5, 7, 9, 13}) {
      SCOPED_TRACE(parts);
      const Outcome split = Decode(c.reply, parts, c.start);
      EXPECT_TRUE(split.ok);
      EXPECT_EQ(split.dump, whole.dump);
    }
  }
}

TEST(CatalogInParts, ArrivingInPiecesEqualsOneScanOfTheWholeReply) {
  const Arriving ways[] = {
      {2, 1, 1, Arrival::InPlace},       {3, 97, 200, Arrival::InPlace},    {4, 13, 1, Arrival::InPlace},
      {9, 500, 3000, Arrival::InPlace},  {3, 1 << 20, 1, Arrival::InPlace}, {4, 61, 150, Arrival::Moved},
      {3, 97, 200, Arrival::Elsewhere},  {1, 97, 200, Arrival::InPlace},
  };
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome whole = Decode(c.reply, 1, c.start);
    for (const Arriving& a : ways) {
      SCOPED_TRACE(testing::Message() << a.parts << " parts, pieces of " << a.piece << ", steps of " << a.step
                                      << ", arrival " << static_cast<int>(a.arrival));
      const Outcome arrived = DecodeArriving(c.reply, a, c.start);
      EXPECT_TRUE(arrived.ok);
      EXPECT_EQ(arrived.dump, whole.dump);
    }
  }
}

TEST(CatalogInParts, ThreadsDecodeMostOfALargeCatalog) {
  std::vector<std::string> tables = Tables("t", 300, 5);
  tables[100] = Table(R"(esc\"aped)", 2);
  for (const std::string& reply : {Reply({Database("shop", Tables("t", 300, 5))}), Reply({Database("shop", tables)})}) {
    const Outcome split = Decode(reply, 4);
    EXPECT_TRUE(split.ok);
    EXPECT_EQ(split.taken, 3u);
    EXPECT_EQ(split.dump, Decode(reply, 1).dump);
    // Arriving in pieces: parts of at least 2,000 bytes, taken from threads, hold most of it.
    const Outcome arrived = DecodeArriving(reply, {4, 1000, 2000, Arrival::InPlace});
    EXPECT_TRUE(arrived.ok);
    EXPECT_GE(arrived.taken, reply.size() / 4000);
    EXPECT_EQ(arrived.dump, split.dump);
  }
}

// Parts begun and never taken, of a reply that is not decoded at all or whose scan fails at its
// third entry: the threads are joined before the reply's bytes go.
TEST(CatalogInParts, PartsNeverTakenEndWithTheirReply) {
  std::string text = Reply({Database("shop", Tables("t", 300, 5))});
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) at = text.find(R"("Engine":)", at + 1);
  text.erase(at + 8, 1);
  TCatalogDecodePlan plan;
  plan.parts = 4;
  plan.streampartbytes = 500;
  for (bool decode : {false, true}) {
    auto reply = std::make_unique<std::string>(text);
    {
      TArrivingConnectReply arriving(false, beMySQL, plan);
      arriving.Arrived(reply->data(), reply->size());
      if (decode) {
        tserver cache;
        TConnectReplyInfo info;
        EXPECT_FALSE(DecodeConnectReply(*reply, false, cache, info, arriving));
        EXPECT_EQ(Dump(cache, info), Decode(text, 1).dump);
      }
    }
    reply.reset();
  }
}

// Positions at and around places where a part may begin, and others between them: every
// seventh of them, which keeps the sanitizer runs short and still cuts every kind of place.
std::vector<std::size_t> CutPositions(const std::string& reply) {
  std::vector<std::size_t> all;
  for (std::size_t p = 0; p < reply.size(); p += 61) all.push_back(p);
  for (std::size_t p = 0; (p = reply.find("]},{", p)) != std::string::npos; ++p)
    for (std::size_t d = 0; d < 8; ++d)
      if (p + d < reply.size()) all.push_back(p + d);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < all.size(); i += 7) at.push_back(all[i]);
  at.push_back(reply.size() - 1);
  return at;
}

TEST(CatalogInParts, RepliesCutShortFailAsOneScanFails) {
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t cut : CutPositions(c.reply)) {
      SCOPED_TRACE(cut);
      const std::string part = c.reply.substr(0, cut);
      const Outcome whole = Decode(part, 1, c.start);
      const Outcome split = Decode(part, 3, c.start);
      const Outcome arrived = DecodeArriving(part, {3, 101, 150, Arrival::InPlace}, c.start);
      ASSERT_FALSE(whole.ok);
      ASSERT_FALSE(split.ok);
      ASSERT_FALSE(arrived.ok);
      ASSERT_EQ(split.dump, whole.dump);
      ASSERT_EQ(arrived.dump, whole.dump);
    }
  }
}

TEST(CatalogInParts, BrokenRepliesFailAsOneScanFails) {
  const std::string reply = Reply({Database("shop", Tables("t", 40)), Database("b", Tables("u", 20))});
  struct Damage {
    const char* name;
    std::string from, to;
  };
  const Damage damages[] = {
      {"closer of an entry dropped", "]},{", "],{"},
      {"comma between entries dropped", "]},{", "]}{"},
      {"closers swapped", "]},{", "}],{"},
      {"comma doubled", "]},{", "]},,{"},
      {"string left open", R"("Name":"t)", R"("Name":t")"},
      {"colon dropped", R"("Engine":)", R"("Engine")"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // The damage at every place it fits, one at a time.
    for (std::size_t at = 0; (at = reply.find(d.from, at)) != std::string::npos; at += d.from.size()) {
      std::string broken = reply;
      broken.replace(at, d.from.size(), d.to);
      SCOPED_TRACE(at);
      const Outcome whole = Decode(broken, 1);
      const Outcome split = Decode(broken, 4);
      const Outcome arrived = DecodeArriving(broken, {4, 211, 300, Arrival::InPlace});
      ASSERT_EQ(split.ok, whole.ok);
      ASSERT_EQ(split.dump, whole.dump);
      ASSERT_EQ(arrived.ok, whole.ok);
      ASSERT_EQ(arrived.dump, whole.dump);
    }
  }
}

}  // namespace

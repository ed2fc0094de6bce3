// Table aliases of a statement's FROM clause, and the cached table a result column comes from.
#pragma once

#include <string>
#include <string_view>

struct tDRVSTMT;
struct tOtable;
struct tcolumn;
struct tfield;

struct talias {
  std::string alias;     // as written, identifier quotes removed
  std::string database;  // qualifier before the table name; empty when none was written
  std::string table;
  talias* next = nullptr;
};

// Frees an alias chain and leaves the list empty.
void FreeAliasList(talias*& list);

// Puts the aliases of the FROM clause of the sent text at the head of the statement's list, so
// the last alias written comes first. The clause is read as a comma-separated list of tables,
// each with an optional alias, optionally introduced by AS.
void BuildAliasList(tDRVSTMT& stmt);

// The first alias of the chain that equals name exactly; nil when none does.
const talias* FindAlias(const tDRVSTMT& stmt, std::string_view name);

// The cached table a result column's table name denotes: qualified by the name itself, by the
// qualifier written before it in the FROM text, or by the current catalog; then through the
// aliases. Nil when none is found.
tOtable* FindResultTable(const tDRVSTMT& stmt, std::string_view database, std::string_view table);

// The cached column a result column comes from: by the origin table and column the server
// reported (in the reported database, else the current one), else by the reported table and
// the column's name as FindResultTable resolves it. Table names compare as the server compares
// them, column names without regard to case on MySQL. Nil for an expression or an unknown table;
// table, when given, receives the cached table (or nil).
const tcolumn* FindOriginColumn(const tDRVSTMT& stmt, const tfield& field, const tOtable** table = nullptr);

// The tables a definition statement (CREATE, ALTER, DROP) plainly names, read from its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqltext/sql_text.h"

struct TDefinitionTarget {
  std::string database;  // without identifier quotes; empty: the connection's database
  std::string table;     // without identifier quotes
};

struct TDefinitionTargets {
  std::vector<TDefinitionTarget> tables;
  // The statement may change what the database's views answer (their columns follow their tables).
  bool views = false;
};

// The tables or views that one MySQL statement creates, alters or drops: CREATE [OR REPLACE]
// [TEMPORARY] TABLE, ALTER [ONLINE] [IGNORE] TABLE without RENAME, DROP [TEMPORARY] TABLE lists,
// CREATE [UNIQUE|FULLTEXT|SPATIAL] INDEX ... ON, DROP INDEX ... ON, CREATE / ALTER / DROP VIEW.
// nullopt for every other text and whenever the text cannot be read with certainty (another back
// end, several statements, executable comments, a name that is not a plain identifier).
std::optional<TDefinitionTargets> ReadDefinitionTargets(std::string_view text, const TSqlDialect& dialect);

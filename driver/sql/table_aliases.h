// Table aliases of a statement's FROM clause.
#pragma once

#include <string>

struct talias {
  std::string alias;
  std::string table;
  talias* next = nullptr;
};

// Frees an alias chain and leaves the list empty.
void FreeAliasList(talias*& list);

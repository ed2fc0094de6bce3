/*
 * Frees aliases in a loop, reading each next pointer before its node is deleted.
 */
#include "sql/table_aliases.h"

void FreeAliasList(talias*& list) {
  while (list != nullptr) {
    talias* next = list->next;
    delete list;
    list = next;
  }
}

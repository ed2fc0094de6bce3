// Every member a metadata cache holds, as text, for comparing caches decoded in different ways.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/metadata_cache.h"

namespace catalog_dump {

// The quotes keep a present but empty string, printed as '', apart from an absent one, printed as
// none.
inline std::string Optional(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "none"; }

// Every member the cache holds, in list order, and what the look-ups by name answer.
inline std::string Dump(const tserver& cache, const TConnectReplyInfo& info) {
  // These values come from info, not from the cache, so both arguments should stem from the same
  // decode for the comparison to mean anything.
  std::string out = "version=" + cache.version + " file=" + cache.filename + " backend=" +
                    std::to_string(info.backend) + " readonly=" + std::to_string(info.readonly) +
                    " charset=" + info.servercharset + "\n";
  for (const tvariable* v = cache.variables; v; v = v->next) out += "var " + v->name + "=" + v->value + "\n";
  // Gathered across all databases without removing duplicates: a table name found in two databases
  // gets its look-up line twice.
  std::vector<std::string> names;
  for (const tOdatabase* db = cache.databases; db; db = db->next) {
    out += "db '" + db->name + "'\n";
    for (const tOtable* t = db->tables; t; t = t->next) {
      names.push_back(t->name);
      // The owner is read through the table's back pointer rather than from db, so a wrong link
      // shows up in the text; a null one prints as '?'.
      out += " table '" + t->name + "' of '" + (t->database ? t->database->name : "?") + "' " + t->engine + " " +
             std::to_string(t->version) + " " + t->row_format + " " + std::to_string(t->rows) + " " +
             std::to_string(t->avg_row_length) + " " + std::to_string(t->data_length) + " " +
             std::to_string(t->max_data_length) + " " + std::to_string(t->index_length) + " " +
             std::to_string(t->data_free) + " " + std::to_string(t->auto_increment) + " " +
             std::to_string(t->create_time) + " " + std::to_string(t->update_time) + " " +
             std::to_string(t->check_time) + " " + t->collation + " " + std::to_string(t->checksum) + " '" +
             t->create_options + "' '" + t->comment + "' " + t->type + " cols=" + std::to_string(t->columncount) + "\n";
      // The def= part has three outcomes: unset when hascolumndef is false, none when the flag is
      // set but columndef holds no value, and otherwise the quoted text.
      for (const tcolumn* c = t->columns; c; c = c->next)
        out += "  col '" + c->name + "' " + c->type + " " + c->charset + " " + (c->nullable ? "null" : "notnull") +
               " " + c->key + " '" + c->default_ + "' " + c->extra + " " + c->privileges + " '" + c->comment + "' " +
               std::to_string(c->length) + "," + std::to_string(c->precision) + "," + std::to_string(c->scale) +
               " def=" + (c->hascolumndef ? Optional(c->columndef) : "unset") + "\n";
      // The table name is the index's own copy, so one that differs from the enclosing table
      // becomes visible.
      for (const tindex* i = t->indexes; i; i = i->next)
        out += "  index " + i->table + " " + (i->unique ? "unique" : "dup") + " " + i->name + " " +
               std::to_string(i->position) + " " + i->column + " " + i->collation + " " +
               std::to_string(i->cardinality) + " " + std::to_string(i->sub_part) + " " + i->packed + " " + i->null +
               " " + i->index_type + " '" + i->comment + "' " + i->constraint + "\n";
    }
  }
  // Two caches with equal lists can still differ here, because the matches are written in the
  // order FindTablesByName returns them.
  for (const std::string& name : names) {
    out += "by name " + name + ":";
    for (const tOtable* t : FindTablesByName(&cache, name)) out += " " + t->database->name + "." + t->name;
    out += "\n";
  }
  return out;
}

}  // namespace catalog_dump

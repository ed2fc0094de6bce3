/*
 * Keeps SELECT replies in a linked chain on the connection, keyed by the whole request body. A
 * lookup runs before a request: it drops expired entries on its way, and empties the chain when
 * the statement may change data. A store runs after the reply and appends at the tail, evicting
 * from the head until the total fits the byte budget.
 */
#include "server/select_cache.h"

#include <cstdint>
#include <stdexcept>

#include "core/ascii_case.h"
#include "core/handles.h"
#include "sqltext/sql_text.h"

const char* const UncacheableFunctions[15] = {
    "LAST_INSERT_ID(", "NOW()",        "LOCALTIME",     "CURDATE()",     "CURRENT_DATE",
    "CURTIME",         "CURRENT_TIME", "CURRENT_TIMESTAMP", "UNIX_TIMESTAMP()", "UTC_DATE",
    "UTC_TIME",        "UTC_TIMESTAMP", "LOCALTIME",    "LOCALTIMESTAMP", "SYSDATE()",
};

SelectCacheClockFn SelectCacheClock = [] { return std::chrono::steady_clock::now(); };

namespace {

// Statements that leave every stored answer valid; any other kind may change data.
bool LeavesDataAlone(TStatementKind kind) {
  switch (kind) {
    case skSelect:
    case skShow:
    case skDescribe:
    case skHelp:
    case skSet:
    case skUse:
      return true;
    default:
      return false;
  }
}

// Searches the upper-cased text as a whole, literals and names included. A chance match, such as a
// column called sysdate_utc_date, merely costs a cached answer.
bool IsCacheable(const std::string& senttext) {
  const std::string upper = UpperAscii(senttext);
  for (const char* f : UncacheableFunctions)
    if (upper.find(f) != std::string::npos) return false;
  return true;
}

std::size_t BudgetBytes(std::int32_t kilobytes) {
  std::int32_t bytes = 0;
  // 2097151 KB is the largest value that fits; 2097152 KB is 2^31 bytes and throws. Zero or a
  // negative size gives a budget of 0, which stores nothing.
  if (__builtin_mul_overflow(kilobytes, std::int32_t{1024}, &bytes)) throw std::overflow_error("Integer overflow");
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// Unlinks and frees the entry that *link points to; *link then points to its successor.
void FreeEntry(TCacheEntry** link) {
  TCacheEntry* gone = *link;
  *link = gone->next;
  delete gone;
}

}  // namespace

bool LookupSelectCache(tDRVSTMT& stmt, const std::string& body, std::string& reply) {
  reply.clear();
  tDRVDBC& dbc = *stmt.dbc;
  const TStatementKind kind = ClassifyStatement(stmt.senttext);
  if (kind != skSelect) {
    if (!LeavesDataAlone(kind)) ClearSelectCache(dbc);
    return false;
  }
  const auto now = SelectCacheClock();
  // Walking by the address of the link lets an entry be removed without tracking its predecessor;
  // after FreeEntry the same link already points to the next entry, hence no advance.
  for (TCacheEntry** link = &dbc.selectcache; *link != nullptr;) {
    TCacheEntry* entry = *link;
    if (entry->expiry < now) {
      FreeEntry(link);
      continue;
    }
    // The scan stops at a match, so expired entries behind it stay until a later lookup gets that
    // far.
    if (entry->key == body) {
      reply = entry->reply;
      return true;
    }
    link = &entry->next;
  }
  return false;
}

void StoreSelectCache(tDRVSTMT& stmt, const std::string& body, const std::string& reply) {
  // Error texts and pages are not kept: the next execution asks the server again.
  if (reply.empty() || reply[0] != '{') return;
  if (ClassifyStatement(stmt.senttext) != skSelect || !IsCacheable(stmt.senttext)) return;
  tDRVDBC& dbc = *stmt.dbc;
  const std::size_t budget = BudgetBytes(dbc.config.selcachesize);
  const std::size_t size = body.size() + reply.size();
  if (size > budget) return;

  std::size_t total = size;
  for (TCacheEntry** link = &dbc.selectcache; *link != nullptr;) {
    if ((*link)->key == body) {
      FreeEntry(link);  // an older answer to the same request
      continue;
    }
    total += (*link)->size;
    link = &(*link)->next;
  }
  // The total already includes the new reply. With a budget of 1000, entries of 400 and 300 and a
  // new one of 500, the total is 1200; dropping the oldest leaves 800. The loop can always succeed
  // because the new size alone was checked against the budget.
  while (total > budget && dbc.selectcache != nullptr) {
    total -= dbc.selectcache->size;
    FreeEntry(&dbc.selectcache);
  }

  auto* entry = new TCacheEntry;
  entry->expiry = SelectCacheClock() + std::chrono::minutes(dbc.config.selcacheexpire);
  entry->key = body;
  entry->reply = reply;
  entry->size = size;
  TCacheEntry** tail = &dbc.selectcache;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
}

void ClearSelectCache(tDRVDBC& dbc) {
  while (dbc.selectcache != nullptr) FreeEntry(&dbc.selectcache);
}

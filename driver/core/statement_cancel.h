// What SQLCancel from another thread reaches of a statement. The statement holds it shared, and a
// cancel holds it too while it works, so a cancel racing the statement's freeing never writes
// memory that is gone.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The request in flight that the script can stop: where it went, how, and its request id.
struct TCancelTarget {
  std::string url;
  std::string proxyhost, proxyport, proxyuser, proxypassword;
  std::vector<std::pair<std::string, std::string>> cookies;
  std::string requestid;  // empty: no request the script can stop
};

struct TStatementCancel {
  std::atomic<bool> raised{false};
  std::mutex lock;  // guards target
  TCancelTarget target;
};

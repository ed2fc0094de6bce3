/*
 * Starts the HTTP transport once per process and keeps the error text for AllocEnv to check.
 */
#include "api/library_entry.h"

#include <mutex>

#include "server/http_client.h"

namespace {
std::once_flag initOnce;
std::string loadError;
}  // namespace

void InitDriverLibrary() {
  std::call_once(initOnce, [] {
    if (!InitHttpTransport()) loadError = "Error loading the HTTP transport (libcurl)!";
  });
}

const std::string& DriverLoadError() { return loadError; }

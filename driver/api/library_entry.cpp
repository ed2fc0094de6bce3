#include "api/library_entry.h"

#include <curl/curl.h>

#include <mutex>

namespace {
std::once_flag initOnce;
std::string loadError;
}  // namespace

void InitDriverLibrary() {
  std::call_once(initOnce, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      loadError = "Error loading the HTTP transport (libcurl)!";
  });
}

const std::string& DriverLoadError() { return loadError; }

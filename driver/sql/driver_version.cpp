/*
 * Turns the build's version constants into the texts the driver reports about itself, and asks the
 * dynamic loader which file its code was loaded from.
 */
#include "sql/driver_version.h"

#include <dlfcn.h>

#include <cstdio>

#include "build_info.h"

// These limits hold the ODBC form to ten characters, so it fits its 16-byte buffer uncut.
static_assert(ZELVARIN_VERSION_MAJOR >= 0 && ZELVARIN_VERSION_MAJOR <= 99, "major version has two digits");
static_assert(ZELVARIN_VERSION_MINOR >= 0 && ZELVARIN_VERSION_MINOR <= 99, "minor version has two digits");
static_assert(ZELVARIN_VERSION_PATCH >= 0 && ZELVARIN_VERSION_PATCH <= 9999, "release has four digits");

namespace {

constexpr const char* ShippedFileName = "libZELVARINqx.so";

}  // namespace

void GetDriverVersionInfo(std::string& productName, std::string& version, std::string& legalNotice) {
  productName = ZELVARIN_PRODUCT_NAME;
  version = std::to_string(ZELVARIN_VERSION_MAJOR) + "." + std::to_string(ZELVARIN_VERSION_MINOR) + "." +
            std::to_string(ZELVARIN_VERSION_PATCH) + "." + std::to_string(ZELVARIN_VERSION_BUILD);
  legalNotice = ZELVARIN_LEGAL_COPYRIGHT;
}

// Pads each part with zeros and leaves the build number out: 3, 1 and 42 give "03.01.0042".
std::string OdbcDriverVersion() {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", ZELVARIN_VERSION_MAJOR, ZELVARIN_VERSION_MINOR,
                ZELVARIN_VERSION_PATCH);
  return text;
}

std::string DriverLibraryPath() {
  // The function looks up its own address, which lies in this library; without a usable answer the
  // bare file name is returned.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&DriverLibraryPath), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return ShippedFileName;
  return info.dli_fname;
}

std::string DriverLibraryFileName() {
  std::string path = DriverLibraryPath();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

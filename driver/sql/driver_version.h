// The driver library's own version and file.
#pragma once

#include <string>

// Product name, four-part dotted version and legal notice of the driver library.
void GetDriverVersionInfo(std::string& productName, std::string& version, std::string& legalNotice);

// The version in the ODBC form ##.##.#### (major, minor, release).
std::string OdbcDriverVersion();

// Full path and file name of the library this code is linked into.
std::string DriverLibraryPath();
std::string DriverLibraryFileName();

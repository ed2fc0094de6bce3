// Load and unload of the driver library.
#pragma once

#include <string>

// Prepares every unit; runs once, from the library constructor or the first allocation.
void InitDriverLibrary();
// Empty when the library loaded cleanly, else why it cannot work.
const std::string& DriverLoadError();

// Facts about the program the driver is loaded into.
#pragma once

#include <optional>

// True when the host executable's base name is "msaccess.exe" (any case).
bool HostIsMsAccess();
// Tests force the answer; nullopt returns to the real check.
void SetHostIsMsAccessForTesting(std::optional<bool> value);

// Registry of live handles, so a stale or foreign pointer is refused before it is read.
#pragma once

#include <cstdint>

enum class HandleKind : std::uint8_t { Env = 1, Dbc = 2, Stmt = 3, Desc = 4 };

void RegisterHandle(const void* handle, HandleKind kind);
void UnregisterHandle(const void* handle);
bool IsRegisteredHandle(const void* handle, HandleKind kind);

// Registry of live handles, so a stale or foreign pointer is refused before it is read.
#pragma once

#include <cstdint>

enum class HandleKind : std::uint8_t { Env = 1, Dbc = 2, Stmt = 3, Desc = 4 };

void RegisterHandle(const void* handle, HandleKind kind);
void UnregisterHandle(const void* handle);
bool IsRegisteredHandle(const void* handle, HandleKind kind);
// Runs visit(context) while the handle is live and of the kind, under the registry's lock, so that
// what it reads of the record cannot be freed meanwhile; false (visit not run) for any other handle.
bool WithRegisteredHandle(const void* handle, HandleKind kind, bool (*visit)(void* context), void* context);

/*
 * Maps the address of each live handle to its kind, with one mutex guarding every access. Lookups
 * compare the address and never read through it, so a freed or foreign pointer is simply not
 * found. WithRegisteredHandle keeps the mutex during its callback, which must not call the
 * registry again: std::mutex is not recursive.
 */
#include "api/handle_registry.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<const void*, HandleKind> live;
};

// Constructed on the first call, so use does not depend on static initialisation order.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterHandle(const void* handle, HandleKind kind) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live[handle] = kind;
}

void UnregisterHandle(const void* handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live.erase(handle);
}

bool IsRegisteredHandle(const void* handle, HandleKind kind) {
  if (handle == nullptr) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.live.find(handle);
  return it != r.live.end() && it->second == kind;
}

bool WithRegisteredHandle(const void* handle, HandleKind kind, bool (*visit)(void* context), void* context) {
  if (handle == nullptr) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.live.find(handle);
  return it != r.live.end() && it->second == kind && visit(context);
}

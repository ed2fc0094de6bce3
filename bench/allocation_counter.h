// Counts the bytes the program holds on the heap, and the peak, by replacing global new/delete.
// Include in exactly one translation unit of a benchmark program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace allocation_counter {
inline std::atomic<long long> live{0};
inline std::atomic<long long> peak{0};
inline void Add(long long n) {
  long long now = live.fetch_add(n) + n;
  long long p = peak.load();
  while (now > p && !peak.compare_exchange_weak(p, now)) {
  }
}
inline void ResetPeak() { peak.store(live.load()); }
}  // namespace allocation_counter

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  allocation_counter::Add(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  allocation_counter::Add(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

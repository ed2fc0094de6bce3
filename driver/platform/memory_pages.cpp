/*
 * Wraps Linux mmap, mremap, munmap and madvise so that callers can map memory and steer which of
 * its pages are resident. Releasing rounds a range inwards and populating rounds it outwards:
 * dropping a page shared with neighbouring data would lose that data, while populating it keeps
 * the contents.
 */
#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
// A kernel that does not know this advice makes madvise fail, and PopulatePages ignores that.
#define MADV_POPULATE_WRITE 23
#endif

namespace {

std::uintptr_t PageSize() {
  static const std::uintptr_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::uintptr_t>(n) : std::uintptr_t{4096};
  }();
  return size;
}

}  // namespace

char* ReleaseWholePages(char* begin, char* end) {
  const std::uintptr_t page = PageSize();
  // The mask needs a power-of-two page size. With 4096, the range 5000 to 13000 gives 8192 to
  // 12288, one page.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (end <= begin || to <= from) return begin;
  // Only the resident size changes: a failure leaves the pages as they were, which is harmless.
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return begin;
  return reinterpret_cast<char*>(to);
}

void PopulatePages(char* begin, char* end) {
  if (end <= begin) return;
  const std::uintptr_t page = PageSize();
  // The same 5000 to 13000 becomes 4096 to 16384 here, three pages.
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(end) + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

char* MapPages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

char* RemapPages(char* data, std::size_t bytes, std::size_t newbytes) {
  // Without MREMAP_MAYMOVE, growth fails when the addresses behind the mapping are taken.
  void* p = mremap(data, bytes, newbytes, MREMAP_MAYMOVE);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void UnmapPages(char* data, std::size_t bytes) {
  if (data != nullptr) munmap(data, bytes);
}

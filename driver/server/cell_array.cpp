#include "server/cell_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory_pages.h"

namespace {
// Below this many bytes the cells live on the heap; from it on, in a mapping of their own.
constexpr std::size_t MappedBytes = std::size_t{1} << 20;
constexpr std::size_t MappingStep = std::size_t{1} << 16;

std::size_t MappingBytes(std::size_t cells) {
  const std::size_t bytes = cells * sizeof(TCell);
  return (bytes + MappingStep - 1) / MappingStep * MappingStep;
}
}  // namespace

TCellArray::~TCellArray() {
  if (mapped_) UnmapPages(reinterpret_cast<char*>(data_), capacity_ * sizeof(TCell));
  else std::free(data_);
}

void TCellArray::reserve(std::size_t cells) {
  if (cells > capacity_) Grow(cells);
}

void TCellArray::Grow(std::size_t cells) {
  if (cells > std::numeric_limits<std::size_t>::max() / sizeof(TCell) / 2) throw std::bad_alloc();
  if (cells * sizeof(TCell) < MappedBytes) {
    void* p = std::realloc(data_, cells * sizeof(TCell));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<TCell*>(p);
    capacity_ = cells;
    return;
  }
  const std::size_t bytes = MappingBytes(cells);
  char* p = nullptr;
  if (mapped_) {
    p = RemapPages(reinterpret_cast<char*>(data_), capacity_ * sizeof(TCell), bytes);
  } else {
    p = MapPages(bytes);
    if (p != nullptr && size_ > 0) std::memcpy(p, data_, size_ * sizeof(TCell));
    if (p != nullptr) std::free(data_);
  }
  if (p == nullptr) throw std::bad_alloc();
  data_ = reinterpret_cast<TCell*>(p);
  capacity_ = bytes / sizeof(TCell);
  mapped_ = true;
}

void TCellArray::resize(std::size_t cells) {
  if (cells > capacity_) Grow(std::max(cells, capacity_ * 2));
  for (std::size_t i = size_; i < cells; ++i) data_[i] = TCell{};
  size_ = cells;
}

void TCellArray::prepend(std::size_t count) {
  if (count == 0) return;
  const std::size_t old = size_;
  resize(size_ + count);
  std::memmove(data_ + count, data_, old * sizeof(TCell));
  for (std::size_t i = 0; i < count; ++i) data_[i] = TCell{};
}

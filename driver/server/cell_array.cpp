/*
 * Keeps cells in one growing block, either as full TCell records or in a compact form of 32-bit
 * end offsets with a bit set beside it. MakeCompact chooses the compact form while the array is
 * empty; operator[] and prepend turn it back through Widen. Small blocks come from the heap and
 * large ones from a page mapping, and mapped_ tells which call must free them.
 */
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
}  // namespace

TCellArray::~TCellArray() {
  if (mapped_) UnmapPages(data_, capacity_ * CellBytes());
  else std::free(data_);
}

void TCellArray::reserve(std::size_t cells) {
  if (cells > capacity_) Grow(cells);
}

void TCellArray::Grow(std::size_t cells) {
  const std::size_t unit = CellBytes();
  // Keeps the byte counts below, rounding included, from overflowing.
  if (cells > std::numeric_limits<std::size_t>::max() / sizeof(TCell) / 2) throw std::bad_alloc();
  if (cells * unit < MappedBytes) {
    if (compact_) nulls_.resize((cells + 63) / 64, ~std::uint64_t{0});
    void* p = std::realloc(data_, cells * unit);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = cells;
    return;
  }
  // 300000 compact cells need 1200000 bytes, rounded up to 19 steps or 1245184 bytes, so capacity_
  // becomes 311296.
  const std::size_t bytes = (cells * unit + MappingStep - 1) / MappingStep * MappingStep;
  if (compact_) nulls_.resize((bytes / unit + 63) / 64, ~std::uint64_t{0});
  char* p = nullptr;
  if (mapped_) {
    p = RemapPages(data_, capacity_ * unit, bytes);
  } else {
    p = MapPages(bytes);
    if (p != nullptr && size_ > 0) std::memcpy(p, data_, size_ * unit);
    if (p != nullptr) std::free(data_);
  }
  if (p == nullptr) throw std::bad_alloc();
  data_ = p;
  capacity_ = bytes / unit;
  mapped_ = true;
}

void TCellArray::resize(std::size_t cells) {
  if (cells > capacity_) Grow(std::max(cells, capacity_ * 2));
  if (compact_) {
    std::uint32_t* ends = reinterpret_cast<std::uint32_t*>(data_);
    // Added compact cells repeat the last end and so have no length: ends 14, 20 grown to four
    // cells become 14, 20, 20, 20.
    const std::uint32_t end = size_ == 0 ? start_ : ends[size_ - 1];
    for (std::size_t i = size_; i < cells; ++i) ends[i] = end;
  } else {
    TCell* wide = reinterpret_cast<TCell*>(data_);
    for (std::size_t i = size_; i < cells; ++i) wide[i] = TCell{};
  }
  size_ = cells;
}

void TCellArray::prepend(std::size_t count) {
  if (count == 0) return;
  Widen();
  const std::size_t old = size_;
  resize(size_ + count);
  // Taken after resize, which may have moved the block.
  TCell* wide = reinterpret_cast<TCell*>(data_);
  std::memmove(wide + count, wide, old * sizeof(TCell));
  for (std::size_t i = 0; i < count; ++i) wide[i] = TCell{};
}

void TCellArray::MakeCompact(std::uint32_t start) {
  // Cells already stored would be misread as offsets, so a filled array stays as it is.
  if (size_ != 0 || compact_) return;
  if (mapped_) UnmapPages(data_, capacity_ * sizeof(TCell));
  else std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
  compact_ = true;
  start_ = start;
}

TCell& TCellArray::operator[](std::size_t i) {
  // A writable TCell exists only in the wide form, so the first call converts the whole array.
  Widen();
  return reinterpret_cast<TCell*>(data_)[i];
}

void TCellArray::Widen() {
  if (!compact_) return;
  TCell* wide = size_ > 0 ? static_cast<TCell*>(std::malloc(size_ * sizeof(TCell))) : nullptr;
  if (size_ > 0 && wide == nullptr) throw std::bad_alloc();
  // Get still reads the old form here, so data_ and compact_ change only after this loop.
  for (std::size_t i = 0; i < size_; ++i) wide[i] = Get(i);
  if (mapped_) UnmapPages(data_, capacity_ * sizeof(std::uint32_t));
  else std::free(data_);
  data_ = reinterpret_cast<char*>(wide);
  capacity_ = size_;
  // The wide block is from malloc whatever its size; a later Grow may move it to a mapping.
  mapped_ = false;
  compact_ = false;
  nulls_.clear();
  nulls_.shrink_to_fit();
}

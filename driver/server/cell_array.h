// The cells of a result. Large growth keeps the pages where they are (a mapping grown in place or
// moved by the system, never copied), so a result that grows while its reply arrives is never
// held twice. Cells come in two forms: any (offset, length) run of the buffer, 8 bytes each; or,
// for values that lie one after another in cell order (a decoded reply), the end of each value,
// 4 bytes each and a bit for NULL. A compact array turns into the first form when a cell is
// written through operator[].
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// One value: a run of the result's buffer, or SQL NULL.
struct TCell {
  static constexpr std::uint32_t NullLength = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t offset = 0;
  std::uint32_t length = NullLength;
  bool IsNull() const { return length == NullLength; }
};

class TCellArray {
 public:
  TCellArray() = default;
  ~TCellArray();
  TCellArray(const TCellArray&) = delete;
  TCellArray& operator=(const TCellArray&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  // The room of the cells and the bytes one cell takes in it.
  char* data() { return data_; }
  std::size_t CellBytes() const { return compact_ ? sizeof(std::uint32_t) : sizeof(TCell); }

  TCell Get(std::size_t i) const {
    if (!compact_) return reinterpret_cast<const TCell*>(data_)[i];
    if ((nulls_[i >> 6] >> (i & 63)) & 1) return TCell{};
    const std::uint32_t* ends = reinterpret_cast<const std::uint32_t*>(data_);
    const std::uint32_t start = i == 0 ? start_ : ends[i - 1];
    return TCell{start, ends[i] - start};
  }
  // A cell to write (a compact array turns into the other form first).
  TCell& operator[](std::size_t i);

  // Room for `cells` cells at least; throws std::bad_alloc when there is none.
  void reserve(std::size_t cells);
  // New cells are NULL (in a compact array they end where the cell before them ends).
  void resize(std::size_t cells);
  // `count` NULL cells before the first.
  void prepend(std::size_t count);

  // Compact form, on an empty array: the first value starts at `start`.
  void MakeCompact(std::uint32_t start);
  bool Compact() const { return compact_; }
  // In the compact form: cell i's value ends at `end` (the cell before it ends where it starts),
  // or the cell is NULL and ends there.
  void SetEnd(std::size_t i, std::uint32_t end, bool null) {
    reinterpret_cast<std::uint32_t*>(data_)[i] = end;
    if (!null) nulls_[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
  }

 private:
  void Grow(std::size_t cells);
  void Widen();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping, else the heap's
  bool compact_ = false;
  std::uint32_t start_ = 0;
  std::vector<std::uint64_t> nulls_;  // compact form: one bit per cell, set for NULL
};

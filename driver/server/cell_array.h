// The cells of a result: a growable array of (offset, length) runs whose large growth keeps its
// pages where they are (a mapping grown in place or moved by the system, never copied), so a
// result that grows while its reply arrives is never held twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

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
  TCell* data() { return data_; }
  const TCell* data() const { return data_; }
  TCell& operator[](std::size_t i) { return data_[i]; }
  const TCell& operator[](std::size_t i) const { return data_[i]; }

  // Room for `cells` cells at least; throws std::bad_alloc when there is none.
  void reserve(std::size_t cells);
  // New cells are NULL.
  void resize(std::size_t cells);
  // `count` NULL cells before the first.
  void prepend(std::size_t count);

 private:
  void Grow(std::size_t cells);

  TCell* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of capacity_ cells, else the heap's
};

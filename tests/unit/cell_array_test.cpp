// The cells of a result in both forms: growth past the heap into a mapping of its own, NULLs,
// and a compact array that turns into the other form when a cell is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/cell_array.h"

namespace {

struct Expected {
  std::uint32_t offset, length;
  bool null;
};

// Cells of runs one after another from `start`: every third NULL, lengths 0 to 6.
std::vector<Expected> Runs(std::size_t count, std::uint32_t start) {
  std::vector<Expected> out;
  std::uint32_t end = start;
  for (std::size_t i = 0; i < count; ++i) {
    const bool null = i % 3 == 1;
    const std::uint32_t length = null ? 0 : static_cast<std::uint32_t>(i % 7);
    out.push_back({end, length, null});
    end += length;
  }
  return out;
}

void ExpectCells(const TCellArray& cells, const std::vector<Expected>& expected) {
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TCell c = cells.Get(i);
    ASSERT_EQ(c.IsNull(), expected[i].null) << "cell " << i;
    if (!c.IsNull()) {
      ASSERT_EQ(c.offset, expected[i].offset) << "cell " << i;
      ASSERT_EQ(c.length, expected[i].length) << "cell " << i;
    }
  }
}

class Cells : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Cells, CompactCellsKeepEveryRunAsTheyGrowAndWiden) {
  const std::size_t count = GetParam();
  const std::vector<Expected> expected = Runs(count, 17);
  TCellArray cells;
  cells.MakeCompact(17);
  // Rows of five cells added one row at a time, as a decoder adds them.
  for (std::size_t row = 0; row * 5 < count; ++row) {
    const std::size_t base = cells.size();
    cells.resize(std::min(base + 5, count));
    for (std::size_t i = base; i < cells.size(); ++i)
      cells.SetEnd(i, expected[i].offset + expected[i].length, expected[i].null);
  }
  EXPECT_LT(cells.CellBytes(), sizeof(TCell));
  ExpectCells(cells, expected);
  // New cells are NULL; a write turns the array into the wide form with every run kept.
  cells.resize(count + 3);
  std::vector<Expected> grown = expected;
  for (int i = 0; i < 3; ++i) grown.push_back({0, 0, true});
  ExpectCells(cells, grown);
  cells[count] = TCell{5, 2};
  grown[count] = {5, 2, false};
  EXPECT_EQ(cells.CellBytes(), sizeof(TCell));
  ExpectCells(cells, grown);
  cells.prepend(2);
  grown.insert(grown.begin(), 2, Expected{0, 0, true});
  ExpectCells(cells, grown);
}

// A few cells on the heap, and enough for a mapping that grows several times.
INSTANTIATE_TEST_SUITE_P(Sizes, Cells, ::testing::Values(std::size_t{1}, std::size_t{64}, std::size_t{1000},
                                                          std::size_t{300000}, std::size_t{1234567}));

TEST(CellsWide, GrowPastTheHeapAndPrepend) {
  TCellArray cells;
  constexpr std::size_t Count = 200000;
  for (std::size_t i = 0; i < Count; ++i) {
    cells.resize(i + 1);
    cells[i] = TCell{static_cast<std::uint32_t>(i), 1};
  }
  cells.prepend(1);
  ASSERT_EQ(cells.size(), Count + 1);
  EXPECT_TRUE(cells.Get(0).IsNull());
  for (std::size_t i = 0; i < Count; ++i) ASSERT_EQ(cells.Get(i + 1).offset, i);
}

}  // namespace

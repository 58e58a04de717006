// The block table against an ordered map that keeps the first block at each
// base address, and firmware paths shared between blocks.
#include "firmware/firmware_block.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace brenvik {
namespace {

// The table's blocks as base address -> file offset, in walk order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> contents(const FirmwareBlockTable& table) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  for (const FirmwareBlock& block : table) list.emplace_back(block.baseAddress, block.fileOffset);
  return list;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> contents(const std::map<std::uint32_t, std::uint32_t>& map) {
  return {map.begin(), map.end()};
}

TEST(FirmwareBlockTableTest, InsertAndMergeKeepTheFirstBlockAtEachAddressInUnsignedOrder) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 engine(seed);
    const auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    // Runs that ascend (the append path), runs in any order, repeated and
    // top-bit addresses.
    const auto address = [&random](std::uint32_t i) -> std::uint32_t {
      switch (random() % 4) {
        case 0: return 0x80000000u + i * 0x100;
        case 1: return 0xA0000000u + (random() % 64) * 0x10;
        case 2: return i * 0x1000;
        default: return random();
      }
    };
    FirmwareBlockTable table, other;
    std::map<std::uint32_t, std::uint32_t> expected;
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0, count = random() % 100; i < count; ++i) {
      const std::uint32_t base = address(i);
      table.insert({.baseAddress = base, .fileOffset = ++offset});
      expected.try_emplace(base, offset);
    }
    ASSERT_EQ(contents(table), contents(expected));

    // Merging adds what insert would add one block after the other.
    std::map<std::uint32_t, std::uint32_t> otherExpected;
    for (std::uint32_t i = 0, count = random() % 100; i < count; ++i) {
      const std::uint32_t base = address(i);
      other.insert({.baseAddress = base, .fileOffset = ++offset});
      otherExpected.try_emplace(base, offset);
    }
    for (const auto& [base, fileOffset] : otherExpected) expected.try_emplace(base, fileOffset);
    table.merge(std::move(other));
    ASSERT_EQ(contents(table), contents(expected));
    EXPECT_TRUE(other.empty());
  }
}

TEST(FirmwareBlockTableTest, PathsAreSharedAndCompareByText) {
  const SourcePath path(platform::fromAscii("D:/fw/a.bin"));
  FirmwareBlockTable table;
  for (std::uint32_t i = 0; i < 3; ++i) table.insert({.baseAddress = i, .sourcePath = path});
  EXPECT_EQ(&table[0].sourcePath.str(), &table[2].sourcePath.str()) << "one copy of the path";
  EXPECT_EQ(table[1].sourcePath, SourcePath(platform::fromAscii("D:/fw/a.bin")));
  EXPECT_NE(table[1].sourcePath, SourcePath(platform::fromAscii("D:/fw/A.bin")));
  EXPECT_NE(table[1].sourcePath, SourcePath(platform::fromAscii("D:/fw/a.bin ")));
  EXPECT_EQ(SourcePath(), SourcePath(platform::NativeString()));
  EXPECT_EQ(table.at(2).baseAddress, 2u);
  EXPECT_THROW(table.at(3), std::out_of_range);
}

}  // namespace
}  // namespace brenvik

// The block table against an ordered map that keeps the first block at each
// base address, and the paths of firmware files held once.
#include "firmware/firmware_block.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// std::map walks its keys in ascending unsigned order, so comparing the two lists checks the order
// of the table's walk as well as what it holds.
std::vector<std::pair<std::uint32_t, std::uint32_t>> contents(const std::map<std::uint32_t, std::uint32_t>& map) {
  return {map.begin(), map.end()};
}

// Every block gets its own fileOffset, counted up from 1, and try_emplace leaves an existing entry
// alone. The map therefore remembers which block came first at an address, and a table that kept a
// later one would show a different offset there.
TEST(FirmwareBlockTableTest, FilesAddTheFirstBlockAtEachAddressInUnsignedOrder) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 engine(seed);
    const auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    // Runs that ascend (the append path), descend, repeat, or come in any
    // order, and top-bit addresses.
    const auto address = [&random](std::uint32_t i) -> std::uint32_t {
      // One draw picks the pattern and i moves it along: i = 3 gives 0x80000300, 0x3000 or
      // 0xEFFFD000. The pattern at 0xA0000000 has just 64 addresses to choose from, so it soon
      // repeats itself. A signed comparison would put the top-bit addresses before 0, and the walk
      // would no longer match the map.
      switch (random() % 5) {
        case 0: return 0x80000000u + i * 0x100;
        case 1: return 0xA0000000u + (random() % 64) * 0x10;
        case 2: return i * 0x1000;
        case 3: return 0xF0000000u - i * 0x1000;
        default: return random();
      }
    };
    FirmwareBlockTable table;
    std::map<std::uint32_t, std::uint32_t> expected;
    std::uint32_t offset = 0;
    // Single blocks, then whole files added in one call, as readers do.
    for (std::uint32_t i = 0, count = random() % 100; i < count; ++i) {
      const std::uint32_t base = address(i);
      // addFile is expected to return true even when the base is taken and the block is dropped.
      // ++offset takes effect before the next line reads it, so table and map get the same number.
      ASSERT_TRUE(table.addFile(platform::fromAscii("single"), {{.baseAddress = base, .fileOffset = ++offset}}));
      expected.try_emplace(base, offset);
    }
    ASSERT_EQ(contents(table), contents(expected));
    // A file can repeat its own addresses as well as those of earlier files. Comparing after each
    // file shows at which step the table went wrong.
    for (const char* file : {"f0", "f1", "f2"}) {
      std::vector<FirmwareBlock> blocks;
      for (std::uint32_t i = 0, count = random() % 100; i < count; ++i) {
        const std::uint32_t base = address(i);
        blocks.push_back({.baseAddress = base, .fileOffset = ++offset});
        expected.try_emplace(base, offset);
      }
      ASSERT_TRUE(table.addFile(platform::fromAscii(file), std::move(blocks)));
      ASSERT_EQ(contents(table), contents(expected));
    }
  }
}

TEST(FirmwareBlockTableTest, BlocksInAnyOrderTakeTheSameTable) {
  // Ascending, descending and shuffled records of one image: one table.
  constexpr std::uint32_t kCount = 50000;
  std::vector<FirmwareBlock> ascending;
  // fileOffset repeats the index in address order, so table[i].fileOffset == i shows both that the
  // table is sorted and that the right block stands there.
  for (std::uint32_t i = 0; i < kCount; ++i) ascending.push_back({.baseAddress = i * 16, .size = 16, .fileOffset = i});
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());
  auto shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const auto* blocks : {&ascending, &descending, &shuffled}) {
    FirmwareBlockTable table;
    ASSERT_TRUE(table.addFile(platform::fromAscii("fw.bin"), *blocks));
    ASSERT_EQ(table.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(table[i].fileOffset, i);
  }
}

TEST(FirmwareBlockTableTest, AcrossFilesTheFirstFileGivenKeepsAnAddressAndTheOthersAreToldDropped) {
  // Files given in ascending, descending and interleaved order of their
  // blocks, one file's blocks repeating another's: the block of the file
  // given first stays, whatever waits to be merged.
  struct Case {
    const char* name;
    std::uint32_t files;
    std::uint32_t perFile;
    std::uint32_t (*base)(std::uint32_t file, std::uint32_t index, std::uint32_t files, std::uint32_t perFile);
  };
  // Ascending puts the first block of f1 at 64 * 16 = 1024; descending runs from 64 * 64 * 16 =
  // 65536 down to 16; interleaved puts block 1 of f2 at (64 + 2) * 16 = 1056. In repeating, f / 2
  // pairs the files, so f2 and f3 give the same 64 addresses and f3 loses all of them.
  const Case cases[] = {
      {"ascending", 64, 64, [](std::uint32_t f, std::uint32_t i, std::uint32_t, std::uint32_t n) { return (f * n + i) * 16; }},
      {"descending", 64, 64,
       [](std::uint32_t f, std::uint32_t i, std::uint32_t files, std::uint32_t n) { return ((files - f) * n - i) * 16; }},
      {"interleaved", 64, 64, [](std::uint32_t f, std::uint32_t i, std::uint32_t files, std::uint32_t) { return (i * files + f) * 16; }},
      {"repeating", 64, 64, [](std::uint32_t f, std::uint32_t i, std::uint32_t, std::uint32_t) { return ((f / 2) * 64 + i) * 16; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBlockTable table;
    std::map<std::uint32_t, std::string> expected;
    // Keyed by base, so the comparison does not depend on the order of addresses in which the
    // table reports its drops.
    std::multimap<std::uint32_t, std::pair<std::string, std::string>> expectedDrops;
    for (std::uint32_t f = 0; f < c.files; ++f) {
      const std::string path = std::string("f").append(std::to_string(f));
      std::vector<FirmwareBlock> blocks;
      for (std::uint32_t i = 0; i < c.perFile; ++i) {
        const std::uint32_t base = c.base(f, i, c.files, c.perFile);
        blocks.push_back({.baseAddress = base});
        // When the base is already there, `at` points at the earlier file's entry: a block of f3
        // that repeats one of f2 is expected as the drop {f3, f2}.
        if (const auto [at, added] = expected.try_emplace(base, path); !added) {
          expectedDrops.emplace(base, std::pair{path, at->second});
        }
      }
      ASSERT_TRUE(table.addFile(platform::fromAscii(path), std::move(blocks)));
    }
    std::map<std::uint32_t, std::string> found;
    for (const FirmwareBlock& block : table) found.emplace(block.baseAddress, table.sourcePath(block));
    // The map `found` would silently swallow a base that the walk gives twice, so the number of
    // blocks is compared separately.
    ASSERT_EQ(table.size(), expected.size());
    EXPECT_EQ(found, expected);
    std::multimap<std::uint32_t, std::pair<std::string, std::string>> drops;
    for (const DroppedBlock& drop : table.dropped()) {
      drops.emplace(drop.block.baseAddress, std::pair{table.sourcePath(drop.block), table.sourcePath(drop.keptBy)});
    }
    EXPECT_EQ(drops, expectedDrops);
  }
}

TEST(FirmwareBlockTableTest, PathsAreHeldOnceAndCompareByText) {
  FirmwareBlockTable table;
  // The bases 0 to 4 are chosen so that table[i] is the block at address i.
  ASSERT_TRUE(table.addFile(platform::fromAscii("D:/fw/a.bin"), {{.baseAddress = 0}, {.baseAddress = 1}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii("D:/fw/A.bin"), {{.baseAddress = 2}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii("D:/fw/a.bin "), {{.baseAddress = 3}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii("D:/fw/a.bin"), {{.baseAddress = 4, .cxcKind = CxcKind::App}}));
  EXPECT_EQ(table[0].source, table[1].source);
  EXPECT_EQ(table[0].source, table[4].source) << "the same path is the same file";
  EXPECT_NE(table[0].source, table[2].source) << "paths differ in letter case";
  EXPECT_NE(table[0].source, table[3].source);
  EXPECT_EQ(table.sourcePath(table[3]), platform::fromAscii("D:/fw/a.bin "));
  EXPECT_EQ(table[4].cxcKind, CxcKind::App);
  EXPECT_EQ(table.at(2).baseAddress, 2u);
  EXPECT_THROW(table.at(5), std::out_of_range);
}

TEST(FirmwareBlockTableTest, AFullTableOfPathsRefusesAnotherFileWhole) {
  FirmwareBlockTable table;
  // A file without blocks still takes up one of the kMaxSources paths, so the paths run out while
  // the table stays empty.
  for (std::size_t i = 0; i < FirmwareBlockTable::kMaxSources; ++i) {
    ASSERT_TRUE(table.addFile(platform::fromAscii(std::to_string(i)), {}));
  }
  EXPECT_FALSE(table.addFile(platform::fromAscii("one more"), {{.baseAddress = 1}}));
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(table.addFile(platform::fromAscii("7"), {{.baseAddress = 1}})) << "a path it holds is no new file";
  EXPECT_EQ(table.sourcePath(table.at(1)), platform::fromAscii("7"));
}

}  // namespace
}  // namespace brenvik

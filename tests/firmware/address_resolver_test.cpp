// The fast resolver against the two-pass scan, over thousands of random
// tables built to hit overlaps, near-equal bases, empty blocks, ends that
// wrap past 0xFFFFFFFF and the routing margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "firmware/address_resolver.h"
#include "support/interface_helpers.h"

namespace {

using brenvik::AddressResolver;
using brenvik::AddressRun;
using brenvik::FirmwareBlock;
using brenvik::FirmwareBlockTable;
using brenvik::kRoutingMargin;
using brenvik::resolveAddressLinear;

class TableMaker {
 public:
  explicit TableMaker(std::uint32_t seed) : random_(seed) {}

  std::uint32_t any() { return static_cast<std::uint32_t>(random_()); }
  std::uint32_t below(std::uint32_t bound) { return any() % bound; }

  std::uint32_t base(const std::vector<std::uint32_t>& earlier) {
    static constexpr std::uint32_t kClusters[] = {0x0, 0x1000, 0x80000000, 0xA0000000,
                                                  0xFFFFFFFF - kRoutingMargin, 0xFFFFF000};
    switch (below(5)) {
      case 0:
        return any();
      case 1:  // right next to another block's base
        if (!earlier.empty()) return earlier[below(static_cast<std::uint32_t>(earlier.size()))] + 1 + below(3);
        [[fallthrough]];
      default:
        return kClusters[below(std::size(kClusters))] + below(0x3000);
    }
  }

  std::uint32_t size(std::uint32_t base) {
    switch (below(9)) {
      case 0:
        return 0;
      case 1:
        return 0u - base;  // ends exactly at 2^32, that is at 0
      case 2:
        return 0u - base + 1 + below(0x2000);  // wraps to a small end
      case 3:
        return 0u - base - kRoutingMargin + below(0x2000);  // routing end wraps
      case 4:
        return kRoutingMargin + below(0x2000000);
      case 5:
        return any();
      default:
        return 1 + below(0x2000);
    }
  }

  FirmwareBlockTable table(std::size_t count) {
    FirmwareBlockTable table;
    std::vector<std::uint32_t> bases;
    for (std::size_t i = 0; i < count; ++i) {
      FirmwareBlock block;
      block.baseAddress = base(bases);
      block.size = size(block.baseAddress);
      block.fileOffset = any();
      table.addFile(platform::fromAscii("fw" + std::to_string(i % 3)), {block});
      bases.push_back(block.baseAddress);
    }
    return table;
  }

 private:
  std::mt19937 random_;
};

// Every address where the two-pass result can change: the rule compares the
// address only with bases, ends and routing ends, so between two of these
// points the result is constant.
std::set<std::uint32_t> breakpoints(const FirmwareBlockTable& table) {
  std::set<std::uint32_t> points{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const FirmwareBlock& block : table) {
    const std::uint32_t end = block.baseAddress + block.size;
    for (const std::uint32_t point : {block.baseAddress, end, end + kRoutingMargin}) points.insert(point);
  }
  return points;
}

// The run is right everywhere: right at its first address and at every
// breakpoint inside it.
void expectRunExact(const FirmwareBlockTable& table, const std::set<std::uint32_t>& points,
                    std::uint32_t address, const AddressRun& run) {
  ASSERT_LE(run.first, address);
  ASSERT_GE(run.last, address);
  ASSERT_EQ(run.block, resolveAddressLinear(table, run.first)) << "run start " << run.first;
  for (auto it = points.upper_bound(run.first); it != points.end() && *it <= run.last; ++it) {
    ASSERT_EQ(run.block, resolveAddressLinear(table, *it)) << "inside the run at " << *it;
  }
}

void checkTable(const FirmwareBlockTable& table, TableMaker& maker, std::size_t randomAddresses) {
  const auto points = breakpoints(table);
  std::vector<std::uint32_t> addresses;
  for (const std::uint32_t point : points) {
    for (const std::uint32_t delta : {0xFFFFFFFFu, 0u, 1u}) addresses.push_back(point + delta);
  }
  for (std::size_t i = 0; i < randomAddresses; ++i) addresses.push_back(maker.any());

  for (const std::uint32_t address : addresses) {
    const AddressRun run = testing_support::freshAddressRun(table, address);
    ASSERT_EQ(run.block, resolveAddressLinear(table, address)) << "address " << address;
    expectRunExact(table, points, address, run);
  }

  // One resolver over every address in ascending order: each search goes
  // on from where the last one ended.
  std::vector<std::uint32_t> ascending = addresses;
  std::sort(ascending.begin(), ascending.end());
  AddressResolver upwards(table);
  for (const std::uint32_t address : ascending) {
    ASSERT_EQ(upwards.addressRunAt(address).block, resolveAddressLinear(table, address)) << "upwards at " << address;
  }

  // One resolver reused over short ascending walks and jumps, as the
  // generator uses it.
  AddressResolver walking(table);
  for (std::size_t i = 0; i < addresses.size(); i += 7) {
    const std::uint32_t start = addresses[i] - 8;
    for (std::uint32_t k = 0; k < 24; ++k) {
      ASSERT_EQ(walking.addressRunAt(start + k).block, resolveAddressLinear(table, start + k))
          << "walk at " << start + k;
    }
  }
}

TEST(AddressResolverTest, AgreesWithTheTwoPassScanOnRandomTables) {
  for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
    TableMaker maker(seed);
    const auto table = maker.table(maker.below(24));
    SCOPED_TRACE("seed " + std::to_string(seed));
    checkTable(table, maker, 16);
    if (HasFatalFailure()) return;
  }
}

TEST(AddressResolverTest, AgreesWithTheTwoPassScanOnLargeTables) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    TableMaker maker(100000 + seed);
    const auto table = maker.table(300 + maker.below(400));
    SCOPED_TRACE("seed " + std::to_string(seed));
    checkTable(table, maker, 200);
    if (HasFatalFailure()) return;
  }
}

TEST(AddressResolverTest, CasesOfTheRule) {
  // X [0x1000, 0x3000) and Y [0x2000, 0x2100) overlap; Z [0x10000, 0x10100)
  // ends highest; W [0xFFFFFF00, 0x100) wraps past 0xFFFFFFFF.
  FirmwareBlockTable table;
  ASSERT_TRUE(table.addFile(platform::fromAscii("fw.bin"), {{.baseAddress = 0x1000, .size = 0x2000},
                                                           {.baseAddress = 0x2000, .size = 0x100},
                                                           {.baseAddress = 0x10000, .size = 0x100},
                                                           {.baseAddress = 0xFFFFFF00, .size = 0x200}}));
  const FirmwareBlock* x = &table.at(0x1000);
  const FirmwareBlock* z = &table.at(0x10000);
  const struct {
    std::uint32_t address;
    const FirmwareBlock* claim;
  } cases[] = {
      {0x50, nullptr},    // the first pass stops at X, whose base is above
      {0xFFF, nullptr},   // below the first block
      {0x2050, x},        // the lower of two blocks that hold it
      {0x3010, nullptr},  // a gap, though within the margin past X
      {0x10110, z},       // routed to the highest block below it
      {0x10100 + kRoutingMargin - 1, z},
      {0x10100 + kRoutingMargin, nullptr},
      {0xFFFFFF80, nullptr},  // W's end and routing end both wrapped below it
  };
  AddressResolver resolver(table);
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAddressLinear(table, c.address), c.claim) << std::hex << c.address;
    EXPECT_EQ(resolver.addressRunAt(c.address).block, c.claim) << std::hex << c.address;
  }
}

}  // namespace

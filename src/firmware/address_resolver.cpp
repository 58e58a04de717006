// Address resolution over the firmware block table.
#include "firmware/address_resolver.h"

#include <algorithm>
#include <limits>

namespace brenvik {

const FirmwareBlock* resolveAddressLinear(const FirmwareBlockTable& table, std::uint32_t address) {
  const FirmwareBlock* candidate = nullptr;
  for (const FirmwareBlock& block : table) {
    const std::uint32_t end = block.baseAddress + block.size;
    if (end > address) {
      candidate = &block;
      break;
    }
  }
  if (candidate == nullptr) {
    for (const FirmwareBlock& block : table) {
      const std::uint32_t routingEnd = block.baseAddress + block.size + kRoutingMargin;
      if (block.baseAddress <= address && address < routingEnd) candidate = &block;
    }
  }
  if (candidate != nullptr && candidate->baseAddress <= address) return candidate;
  return nullptr;
}

namespace {

std::uint32_t routingEndOf(const FirmwareBlock& block) { return block.baseAddress + block.size + kRoutingMargin; }

}  // namespace

AddressResolver::AddressResolver(const FirmwareBlockTable& table) : table_(table) {
  const std::size_t count = table.size();
  endMaxima_.reserve(count);
  const std::size_t groups = (count + kGroup - 1) / kGroup;
  while (leafCount_ < groups) leafCount_ *= 2;
  routingEndTree_.assign(2 * leafCount_, 0);

  std::uint32_t endMaximum = 0;
  for (const FirmwareBlock& block : table) {
    const std::uint32_t end = block.baseAddress + block.size;
    endMaximum = std::max(endMaximum, end);
    std::uint32_t& leaf = routingEndTree_[leafCount_ + endMaxima_.size() / kGroup];
    leaf = std::max(leaf, routingEndOf(block));
    endMaxima_.push_back(endMaximum);
  }
  for (std::size_t node = leafCount_ - 1; node >= 1; --node) {
    routingEndTree_[node] = std::max(routingEndTree_[2 * node], routingEndTree_[2 * node + 1]);
  }
}

std::ptrdiff_t AddressResolver::lastInRange(std::size_t begin, std::size_t end, std::uint32_t address) const {
  for (std::size_t i = end; i > begin; --i) {
    if (routingEndOf(table_[i - 1]) > address) return static_cast<std::ptrdiff_t>(i - 1);
  }
  return -1;
}

std::ptrdiff_t AddressResolver::lastGroupAbove(Subtree subtree, std::size_t limit, std::uint32_t address) const {
  const auto [node, low, high] = subtree;
  // Only subtrees that hold a group below the limit and some routing end
  // above the address are entered; a subtree wholly below the limit that
  // is entered always yields a group, so the search visits O(log n) nodes.
  if (low >= limit || routingEndTree_[node] <= address) return -1;
  if (high - low == 1) return static_cast<std::ptrdiff_t>(low);
  const std::size_t middle = low + (high - low) / 2;
  const std::ptrdiff_t upper = lastGroupAbove({.node = 2 * node + 1, .low = middle, .high = high}, limit, address);
  if (upper >= 0) return upper;
  return lastGroupAbove({.node = 2 * node, .low = low, .high = middle}, limit, address);
}

std::ptrdiff_t AddressResolver::lastRoutingEndAbove(std::size_t limit, std::uint32_t address) const {
  if (limit == 0) return -1;
  // The group that holds the last index below the limit, block by block;
  // then the whole groups before it through the tree, and the one found
  // block by block.
  const std::size_t lastGroup = (limit - 1) / kGroup;
  if (const std::ptrdiff_t found = lastInRange(lastGroup * kGroup, limit, address); found >= 0) return found;
  const std::ptrdiff_t group = lastGroupAbove({.node = 1, .low = 0, .high = leafCount_}, lastGroup, address);
  if (group < 0) return -1;
  const auto begin = static_cast<std::size_t>(group) * kGroup;
  return lastInRange(begin, begin + kGroup, address);
}

AddressRun AddressResolver::resolveRunFrom(std::uint32_t address, std::size_t& first) const {
  constexpr std::uint32_t kLastAddress = std::numeric_limits<std::uint32_t>::max();
  if (table_.empty()) return {nullptr, 0, kLastAddress};

  // First pass: the first block whose end is above the address. A walk
  // upwards mostly finds it at the index where the last search ended, or
  // just after.
  auto firstAbove = endMaxima_.begin() + static_cast<std::ptrdiff_t>(std::min(first, endMaxima_.size()));
  for (int step = 0; step < 2 && firstAbove != endMaxima_.end() && *firstAbove <= address; ++step) ++firstAbove;
  if (firstAbove != endMaxima_.end() && *firstAbove <= address) {
    firstAbove = std::upper_bound(firstAbove, endMaxima_.end(), address);
  }
  first = static_cast<std::size_t>(firstAbove - endMaxima_.begin());
  if (firstAbove != endMaxima_.end()) {
    const auto i = static_cast<std::size_t>(firstAbove - endMaxima_.begin());
    // Block i stays the first pass's candidate for every address from the
    // previous maximum end up to below its own maximum end.
    const std::uint32_t low = i == 0 ? 0 : endMaxima_[i - 1];
    const std::uint32_t high = endMaxima_[i] - 1;
    const FirmwareBlock& block = table_[i];
    const std::uint32_t base = block.baseAddress;
    if (base <= address) return {&block, std::max(low, base), high};
    return {nullptr, low, std::min(high, base - 1)};
  }

  // Second pass: every end is at or below the address. Among the blocks
  // based at or below it, the last one whose routing end is above it.
  const auto basesUpTo = std::upper_bound(table_.begin(), table_.end(), address,
                                          [](std::uint32_t a, const FirmwareBlock& block) { return a < block.baseAddress; });
  const auto limit = static_cast<std::size_t>(basesUpTo - table_.begin());
  // Going up from the address, the blocks considered stay the same until
  // the next base; ends at or below the address stay so, and the found
  // block keeps the address until its routing end.
  const std::uint32_t belowNextBase = basesUpTo == table_.end() ? kLastAddress : basesUpTo->baseAddress - 1;
  const std::ptrdiff_t j = lastRoutingEndAbove(limit, address);
  if (j < 0) return {nullptr, address, belowNextBase};
  const FirmwareBlock& block = table_[static_cast<std::size_t>(j)];
  const std::uint32_t routingEnd = block.baseAddress + block.size + kRoutingMargin;
  return {&block, address, std::min(belowNextBase, routingEnd - 1)};
}

}  // namespace brenvik

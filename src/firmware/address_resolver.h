// Which firmware block claims a phone address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/firmware_block.h"

namespace brenvik {

// The rule, scanning the table in ascending baseAddress order (all sums wrap
// modulo 2^32, all comparisons unsigned):
//   1. the first block whose end (baseAddress + size) is above A is the
//      candidate;
//   2. only when there is none, the last block with baseAddress <= A and
//      A < baseAddress + size + kRoutingMargin is the candidate;
//   3. the candidate claims A when its baseAddress is at or below A.
// Returns the claiming block, or nullptr when no block claims A.
inline constexpr std::uint32_t kRoutingMargin = 0x2000000;

// The rule as written: two linear scans per address.
const FirmwareBlock* resolveAddressLinear(const FirmwareBlockTable& table, std::uint32_t address);

// A run of addresses that all resolve to the same block (or to none):
// every address in [first, last] gives `block`.
struct AddressRun {
  const FirmwareBlock* block = nullptr;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Resolves addresses for one walk over a table that does not change while
// the resolver lives, with the same result as resolveAddressLinear for
// every address, in O(log n) of the block count. It remembers the run of
// the last address it resolved, so the next address in that run costs two
// comparisons.
class AddressResolver {
 public:
  explicit AddressResolver(const FirmwareBlockTable& table);

  // The run that holds `address`: the remembered one when it does, else a
  // fresh one, which is then remembered.
  const AddressRun& addressRunAt(std::uint32_t address) {
    if (!haveRun_ || address < run_.first || address > run_.last) {
      // Going on upwards, the search starts where the last one ended.
      if (!haveRun_ || address < run_.first) firstPassFrom_ = 0;
      run_ = resolveRunFrom(address, firstPassFrom_);
      haveRun_ = true;
    }
    return run_;
  }

 private:
  // The block that claims `address`, with a run around it. The run reaches
  // from `address` at least as far up as the next address where the result
  // could change; it may start below `address`. The first pass searches
  // from index `first` on, which must be at or below its answer (as the
  // answer for a lower address is); `first` is set to this answer.
  AddressRun resolveRunFrom(std::uint32_t address, std::size_t& first) const;

  // The highest index below `limit` whose routing end is above `address`,
  // or -1.
  std::ptrdiff_t lastRoutingEndAbove(std::size_t limit, std::uint32_t address) const;
  // A subtree of the routing ends' tree: its root and the groups
  // [low, high) it covers.
  struct Subtree {
    std::size_t node = 1;
    std::size_t low = 0;
    std::size_t high = 0;
  };
  // The highest group below `limit` with a routing end above `address`, or
  // -1; searches `subtree`.
  std::ptrdiff_t lastGroupAbove(Subtree subtree, std::size_t limit, std::uint32_t address) const;
  // The highest index in [begin, end) whose routing end is above `address`,
  // or -1.
  std::ptrdiff_t lastInRange(std::size_t begin, std::size_t end, std::uint32_t address) const;

  // Blocks are taken in groups of this many for the routing ends' tree.
  static constexpr std::size_t kGroup = 16;

  // In ascending baseAddress order, as the table walks them. The resolver
  // adds a little over 4 bytes a block to the table's 16.
  const FirmwareBlockTable& table_;
  // endMaxima_[i]: the highest (wrapped) end among blocks 0..i. Ascending,
  // so the first block whose end is above A is the first i where it is.
  std::vector<std::uint32_t> endMaxima_;
  // A maximum tree over the (wrapped) routing ends baseAddress + size +
  // kRoutingMargin, by groups of kGroup blocks: leaf leafCount_ + g holds
  // the highest routing end of group g, each inner node the maximum of its
  // two children, unused leaves 0. Within a group the blocks themselves
  // are looked at.
  std::size_t leafCount_ = 1;
  std::vector<std::uint32_t> routingEndTree_;

  AddressRun run_;
  bool haveRun_ = false;
  std::size_t firstPassFrom_ = 0;
};

}  // namespace brenvik

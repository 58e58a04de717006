// The firmware block table: one array kept in ascending baseAddress order.
#include "firmware/firmware_block.h"

#include <algorithm>
#include <iterator>

namespace brenvik {
namespace {

bool baseBelow(const FirmwareBlock& block, std::uint32_t baseAddress) { return block.baseAddress < baseAddress; }

}  // namespace

void FirmwareBlockTable::insert(FirmwareBlock block) {
  // Readers mostly add blocks in ascending order: those go at the end.
  if (blocks_.empty() || blocks_.back().baseAddress < block.baseAddress) {
    blocks_.push_back(std::move(block));
    return;
  }
  const auto at = std::lower_bound(blocks_.begin(), blocks_.end(), block.baseAddress, baseBelow);
  if (at != blocks_.end() && at->baseAddress == block.baseAddress) return;
  blocks_.insert(at, std::move(block));
}

void FirmwareBlockTable::merge(FirmwareBlockTable&& other) {
  if (blocks_.empty()) {
    blocks_.swap(other.blocks_);
    return;
  }
  // Both tables are ascending and unique: one pass, and where both hold a
  // base address, the block already here stays.
  std::vector<FirmwareBlock> merged;
  merged.reserve(blocks_.size() + other.blocks_.size());
  auto mine = blocks_.begin();
  auto theirs = other.blocks_.begin();
  while (mine != blocks_.end() && theirs != other.blocks_.end()) {
    if (theirs->baseAddress < mine->baseAddress) {
      merged.push_back(std::move(*theirs++));
    } else {
      if (theirs->baseAddress == mine->baseAddress) ++theirs;
      merged.push_back(std::move(*mine++));
    }
  }
  merged.insert(merged.end(), std::make_move_iterator(mine), std::make_move_iterator(blocks_.end()));
  merged.insert(merged.end(), std::make_move_iterator(theirs), std::make_move_iterator(other.blocks_.end()));
  blocks_.swap(merged);
  other.blocks_.clear();
}

const FirmwareBlock& FirmwareBlockTable::at(std::uint32_t baseAddress) const {
  const auto found = std::lower_bound(blocks_.begin(), blocks_.end(), baseAddress, baseBelow);
  if (found == blocks_.end() || found->baseAddress != baseAddress) {
    throw std::out_of_range("no firmware block at that base address");
  }
  return *found;
}

}  // namespace brenvik

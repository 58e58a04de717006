// The firmware block table: one array kept in ascending baseAddress order,
// and the paths of the files its blocks lie in.
#include "firmware/firmware_block.h"

#include <algorithm>

namespace brenvik {
namespace {

bool baseBelow(const FirmwareBlock& block, std::uint32_t baseAddress) { return block.baseAddress < baseAddress; }
bool lowerBase(const FirmwareBlock& a, const FirmwareBlock& b) { return a.baseAddress < b.baseAddress; }

}  // namespace

std::optional<SourceIndex> FirmwareBlockTable::sourceOf(const platform::NativeString& path) {
  if (const auto known = sourceIndexes_.find(path); known != sourceIndexes_.end()) return known->second;
  if (sources_.size() >= kMaxSources) return std::nullopt;
  const auto index = static_cast<SourceIndex>(sources_.size());
  sources_.push_back(path);
  sourceIndexes_.emplace(path, index);
  return index;
}

bool FirmwareBlockTable::addFile(const platform::NativeString& path, std::vector<FirmwareBlock> blocks) {
  const std::optional<SourceIndex> source = sourceOf(path);
  if (!source) return false;
  for (FirmwareBlock& block : blocks) block.source = *source;
  // Files mostly declare their blocks in ascending order, one per address,
  // and above those of the files before: those are appended at once.
  const auto notAscending = [](const FirmwareBlock& a, const FirmwareBlock& b) {
    return a.baseAddress >= b.baseAddress;
  };
  const bool appends = pending_.empty() && (blocks.empty() || blocks_.empty() ||
                                            blocks_.back().baseAddress < blocks.front().baseAddress) &&
                       std::adjacent_find(blocks.begin(), blocks.end(), notAscending) == blocks.end();
  std::vector<FirmwareBlock>& to = appends ? blocks_ : pending_;
  if (to.empty()) {
    to.swap(blocks);
  } else {
    to.insert(to.end(), blocks.begin(), blocks.end());
  }
  return true;
}

const std::vector<FirmwareBlock>& FirmwareBlockTable::settled() const {
  if (pending_.empty()) return blocks_;
  // A stable sort keeps, among the waiting blocks at one address, the one
  // added first in front; a block the table held already comes before all.
  if (!std::is_sorted(pending_.begin(), pending_.end(), lowerBase)) {
    std::stable_sort(pending_.begin(), pending_.end(), lowerBase);
  }
  std::vector<FirmwareBlock> merged;
  merged.reserve(blocks_.size() + pending_.size());
  const auto keep = [&](const FirmwareBlock& block) {
    if (!merged.empty() && merged.back().baseAddress == block.baseAddress) {
      if (merged.back().source != block.source) dropped_.push_back({block, merged.back().source});
    } else {
      merged.push_back(block);
    }
  };
  auto mine = blocks_.begin();
  for (const FirmwareBlock& waiting : pending_) {
    for (; mine != blocks_.end() && mine->baseAddress <= waiting.baseAddress; ++mine) keep(*mine);
    keep(waiting);
  }
  for (; mine != blocks_.end(); ++mine) keep(*mine);
  blocks_.swap(merged);
  pending_ = {};
  if (!std::is_sorted(dropped_.begin(), dropped_.end(), [](const DroppedBlock& a, const DroppedBlock& b) {
        return lowerBase(a.block, b.block);
      })) {
    std::stable_sort(dropped_.begin(), dropped_.end(),
                     [](const DroppedBlock& a, const DroppedBlock& b) { return lowerBase(a.block, b.block); });
  }
  return blocks_;
}

const FirmwareBlock& FirmwareBlockTable::at(std::uint32_t baseAddress) const {
  const std::vector<FirmwareBlock>& blocks = settled();
  const auto found = std::lower_bound(blocks.begin(), blocks.end(), baseAddress, baseBelow);
  if (found == blocks.end() || found->baseAddress != baseAddress) {
    throw std::out_of_range("no firmware block at that base address");
  }
  return *found;
}

}  // namespace brenvik

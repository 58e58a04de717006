// The firmware block table: one array kept in ascending baseAddress order,
// and the paths of the files its blocks lie in.
#include "firmware/firmware_block.h"

#include <algorithm>
#include <iterator>

namespace brenvik {
namespace {

bool baseBelow(const FirmwareBlock& block, std::uint32_t baseAddress) { return block.baseAddress < baseAddress; }
bool lowerBase(const FirmwareBlock& a, const FirmwareBlock& b) { return a.baseAddress < b.baseAddress; }
bool sameBase(const FirmwareBlock& a, const FirmwareBlock& b) { return a.baseAddress == b.baseAddress; }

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
  // Files mostly declare their blocks in ascending order, one per address.
  // Otherwise a stable sort keeps, among blocks at one address, the first
  // declared in front, and only that one stays.
  const auto notAscending = [](const FirmwareBlock& a, const FirmwareBlock& b) {
    return a.baseAddress >= b.baseAddress;
  };
  if (std::adjacent_find(blocks.begin(), blocks.end(), notAscending) != blocks.end()) {
    std::stable_sort(blocks.begin(), blocks.end(), lowerBase);
    blocks.erase(std::unique(blocks.begin(), blocks.end(), sameBase), blocks.end());
  }
  merge(std::move(blocks));
  return true;
}

void FirmwareBlockTable::insert(FirmwareBlock block) {
  // Blocks mostly come in ascending order: those go at the end.
  if (blocks_.empty() || blocks_.back().baseAddress < block.baseAddress) {
    blocks_.push_back(block);
    return;
  }
  const auto at = std::lower_bound(blocks_.begin(), blocks_.end(), block.baseAddress, baseBelow);
  if (at != blocks_.end() && at->baseAddress == block.baseAddress) return;
  blocks_.insert(at, block);
}

void FirmwareBlockTable::merge(std::vector<FirmwareBlock>&& sorted) {
  if (blocks_.empty()) {
    blocks_.swap(sorted);
    return;
  }
  if (sorted.empty()) return;
  if (blocks_.back().baseAddress < sorted.front().baseAddress) {
    blocks_.insert(blocks_.end(), sorted.begin(), sorted.end());
    return;
  }
  // Both are ascending and unique: one pass, and where both hold a base
  // address, the block already here stays.
  std::vector<FirmwareBlock> merged;
  merged.reserve(blocks_.size() + sorted.size());
  auto mine = blocks_.begin();
  auto theirs = sorted.begin();
  while (mine != blocks_.end() && theirs != sorted.end()) {
    if (theirs->baseAddress < mine->baseAddress) {
      merged.push_back(*theirs++);
    } else {
      if (theirs->baseAddress == mine->baseAddress) ++theirs;
      merged.push_back(*mine++);
    }
  }
  merged.insert(merged.end(), mine, blocks_.end());
  merged.insert(merged.end(), theirs, sorted.end());
  blocks_.swap(merged);
}

const FirmwareBlock& FirmwareBlockTable::at(std::uint32_t baseAddress) const {
  const auto found = std::lower_bound(blocks_.begin(), blocks_.end(), baseAddress, baseBelow);
  if (found == blocks_.end() || found->baseAddress != baseAddress) {
    throw std::out_of_range("no firmware block at that base address");
  }
  return *found;
}

}  // namespace brenvik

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
  // Of several blocks at one address the first stays; one of another file
  // dropped for it is listed.
  const auto keepIn = [this](std::vector<FirmwareBlock>& kept, std::size_t& count, const FirmwareBlock& block) {
    if (count != 0 && kept[count - 1].baseAddress == block.baseAddress) {
      if (kept[count - 1].source != block.source) dropped_.push_back({block, kept[count - 1].source});
    } else {
      kept[count++] = block;
    }
  };
  std::size_t count = 0;
  if (blocks_.empty()) {
    // Nothing settled yet: the waiting blocks are thinned where they lie,
    // without a second array as large.
    for (std::size_t i = 0; i < pending_.size(); ++i) keepIn(pending_, count, FirmwareBlock(pending_[i]));
    pending_.resize(count);
    blocks_.swap(pending_);
  } else {
    std::vector<FirmwareBlock> merged(blocks_.size() + pending_.size());
    auto mine = blocks_.begin();
    for (const FirmwareBlock& waiting : pending_) {
      for (; mine != blocks_.end() && mine->baseAddress <= waiting.baseAddress; ++mine) keepIn(merged, count, *mine);
      keepIn(merged, count, waiting);
    }
    for (; mine != blocks_.end(); ++mine) keepIn(merged, count, *mine);
    merged.resize(count);
    blocks_.swap(merged);
  }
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

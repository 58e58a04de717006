// The phone memory's reads, through the walk's rule and one window.
#include "firmware/phone_memory.h"

#include <algorithm>

namespace brenvik {
namespace {

std::uint64_t endOf(const DroppedBlock& dropped) { return std::uint64_t{dropped.block.baseAddress} + dropped.block.size; }

}  // namespace

PhoneMemory::PhoneMemory(const FirmwareBlockTable& blocks) : blocks_(blocks), resolver_(blocks) {
  const auto& dropped = blocks_.dropped();
  furthest_.resize(dropped.size());
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    furthest_[i] = (i == 0 || endOf(dropped[i]) > endOf(dropped[furthest_[i - 1]])) ? i : furthest_[i - 1];
  }
}

void PhoneMemory::read(std::uint32_t address, std::size_t count, std::uint8_t* out, SourceIndex* held) {
  std::fill_n(out, count, std::uint8_t{0});
  std::fill_n(held, count, kNoSource);
  for (std::size_t done = 0; done < count;) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);  // wraps as addresses do
    const AddressRun& run = resolver_.addressRunAt(at);
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::uint64_t{run.last} - at + 1));
    const FirmwareBlock* block = run.block;
    // The block holds the addresses below its end, taken modulo 2^32.
    const std::uint32_t end = block != nullptr ? block->baseAddress + block->size : 0;
    const std::size_t inBlock = block != nullptr && at < end ? std::min<std::size_t>(part, end - at) : 0;
    if (inBlock != 0 && open_ != block->source) {
      open_ = block->source;
      static_cast<void>(window_.open(blocks_.sourcePath(*block)));  // a file gone gives no byte
    }
    for (std::size_t i = 0; i < inBlock;) {
      // File positions are 32-bit numbers that wrap as addresses do, read
      // at their real place even beyond 2 GiB.
      const std::uint32_t position = block->fileOffset + (at + static_cast<std::uint32_t>(i) - block->baseAddress);
      const auto beforeWrap =
          static_cast<std::size_t>(std::min<std::uint64_t>(inBlock - i, (std::uint64_t{1} << 32) - position));
      const std::size_t copied = window_.isOpen() ? window_.bytesAt(position, beforeWrap, out + done + i) : 0;
      std::fill_n(held + done + i, copied, block->source);
      i += copied == 0 ? 1 : copied;
    }
    done += part;
  }
}

std::vector<FirmwareStretch> PhoneMemory::stretches() const {
  std::vector<FirmwareStretch> stretches;
  if (blocks_.empty()) return stretches;
  AddressResolver resolver(blocks_);
  for (std::uint64_t at = 0; at < (std::uint64_t{1} << 32);) {
    const AddressRun run = resolver.addressRunAt(static_cast<std::uint32_t>(at));
    const std::uint64_t next = std::uint64_t{run.last} + 1;
    if (run.block != nullptr) {
      const std::uint64_t end = std::min(next, std::uint64_t{run.block->baseAddress} + run.block->size);
      if (at < end) {
        if (!stretches.empty() && stretches.back().source == run.block->source && stretches.back().end == at) {
          stretches.back().end = end;
        } else {
          stretches.push_back({run.block->source, at, end});
        }
      }
    }
    at = next;
  }
  return stretches;
}

const DroppedBlock* PhoneMemory::droppedIn(std::uint64_t first, std::uint64_t end) const {
  const auto& dropped = blocks_.dropped();
  if (dropped.empty()) return nullptr;
  const auto baseBelow = [](const DroppedBlock& d, std::uint64_t address) { return d.block.baseAddress < address; };
  const auto inside = std::lower_bound(dropped.begin(), dropped.end(), first, baseBelow);
  if (inside != dropped.end() && inside->block.baseAddress < end && inside->block.size != 0) return &*inside;
  if (inside == dropped.begin()) return nullptr;
  const std::size_t below = furthest_[static_cast<std::size_t>(inside - dropped.begin()) - 1];
  return endOf(dropped[below]) > first ? &dropped[below] : nullptr;
}

std::vector<const FirmwareBlock*> PhoneMemory::unreachable() const {
  std::vector<const FirmwareBlock*> blocks;
  for (const FirmwareBlock& block : blocks_) {
    if (block.size != 0 && std::uint64_t{block.baseAddress} + block.size >= std::uint64_t{1} << 32) blocks.push_back(&block);
  }
  return blocks;
}

std::vector<PhoneMemory::FreeRun> PhoneMemory::freeRuns(const std::vector<Claim>& claims, std::uint64_t minimum,
                                                        std::uint32_t alignment) {
  std::vector<FreeRun> runs;
  if (alignment == 0) alignment = 1;
  std::size_t claim = 0;  // the first claim that may still reach an address ahead
  const auto keep = [&](std::uint64_t first, std::uint64_t end) {
    const std::uint64_t start = (first + alignment - 1) & ~std::uint64_t{alignment - 1};
    if (start < end && end - start >= std::max<std::uint64_t>(minimum, 1)) {
      runs.push_back({static_cast<std::uint32_t>(start), end});
    }
  };
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<std::uint8_t> bytes(kChunk);
  std::vector<SourceIndex> held(kChunk);
  for (const FirmwareStretch& stretch : stretches()) {
    // The start of the free run under way; `inRun` tells whether one is.
    bool inRun = false;
    std::uint64_t runStart = 0;
    for (std::uint64_t at = stretch.first; at < stretch.end;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, stretch.end - at));
      read(static_cast<std::uint32_t>(at), count, bytes.data(), held.data());
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t address = at + i;
        while (claim < claims.size() && claims[claim].end <= address) ++claim;
        // Claims are sorted by their first address; one that starts later
        // may end sooner, so every claim that has begun is asked.
        bool claimed = false;
        for (std::size_t c = claim; c < claims.size() && claims[c].first <= address; ++c) {
          if (claims[c].end > address) {
            claimed = true;
            break;
          }
        }
        const bool free = held[i] != kNoSource && bytes[i] == 0xFF && !claimed;
        if (free && !inRun) {
          inRun = true;
          runStart = address;
        }
        if (!free && inRun) {
          keep(runStart, address);
          inRun = false;
        }
      }
      at += count;
    }
    if (inRun) keep(runStart, stretch.end);
  }
  return runs;
}

}  // namespace brenvik

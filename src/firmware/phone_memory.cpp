// The phone memory's reads, through the walk's rule and one window.
#include "firmware/phone_memory.h"

#include <algorithm>

namespace brenvik {
namespace {

// Answers which byte and which file stand at a phone address, by asking the resolver which block
// claims each run of addresses and reading that block's file through one window, reopened when the
// source changes. Bytes from write() lie in a map of disjoint stretches, which read() lays over
// the file bytes only where a file holds the address. freeRuns() scans the ranges that stretches()
// gives by way of read(), so written bytes count there too. Ends from endOf() are 64-bit sums, so
// one at 2^32 does not wrap to 0.
std::uint64_t endOf(const DroppedBlock& dropped) { return std::uint64_t{dropped.block.baseAddress} + dropped.block.size; }

}  // namespace

PhoneMemory::PhoneMemory(const FirmwareBlockTable& blocks) : blocks_(blocks), resolver_(blocks) {
  const auto& dropped = blocks_.dropped();
  furthest_.resize(dropped.size());
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    // A running maximum by end, where a tie keeps the lower index. For ends 0x900, 0x300 and 0xA00
    // the entries are 0, 0 and 2, so droppedIn() gets the furthest reach of a prefix in one
    // lookup.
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
      // Recorded before the open, so a file that fails to open is not tried again until a block of
      // another source comes between.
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
      // With no byte at this position the loop still goes on one by one, since the position may
      // wrap: 0xFFFFFFFF can lie past the file's end while the next, 0, lies inside it.
      i += copied == 0 ? 1 : copied;
    }
    done += part;
  }
  if (written_.empty()) return;
  for (std::size_t done = 0; done < count;) {
    // Up to the wrap past 0xFFFFFFFF, then from 0.
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{at} + (count - done), std::uint64_t{1} << 32);
    auto stretch = written_.upper_bound(at);
    if (stretch != written_.begin()) --stretch;
    for (; stretch != written_.end() && stretch->first < end; ++stretch) {
      const std::uint64_t from = std::max<std::uint64_t>(at, stretch->first);
      const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{stretch->first} + stretch->second.size());
      for (std::uint64_t a = from; a < to; ++a) {
        const std::size_t i = done + static_cast<std::size_t>(a - at);
        if (held[i] != kNoSource) out[i] = stretch->second[static_cast<std::size_t>(a - stretch->first)];
      }
    }
    done += static_cast<std::size_t>(end - at);
  }
}

void PhoneMemory::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  // A write past 0xFFFFFFFF goes on from 0.
  const std::uint64_t beforeWrap = (std::uint64_t{1} << 32) - address;
  // Four bytes at 0xFFFFFFFE split into two there and two at 0, so no stretch in the map crosses
  // the wrap.
  if (bytes.size() > beforeWrap) {
    write(address, bytes.first(static_cast<std::size_t>(beforeWrap)));
    write(0, bytes.subspan(static_cast<std::size_t>(beforeWrap)));
    return;
  }
  if (bytes.empty()) return;
  // The stretches it overlaps or touches become one.
  std::uint64_t first = address;
  std::uint64_t end = first + bytes.size();
  auto from = written_.upper_bound(address);
  if (from != written_.begin() && std::uint64_t{std::prev(from)->first} + std::prev(from)->second.size() >= first) --from;
  auto to = from;
  while (to != written_.end() && to->first <= end) ++to;
  if (from != to) {
    first = std::min<std::uint64_t>(first, from->first);
    end = std::max<std::uint64_t>(end, std::uint64_t{std::prev(to)->first} + std::prev(to)->second.size());
  }
  // The old stretches and the new bytes cover this range without a gap. With 4 bytes held at 0x100
  // and 4 written at 0x102, first is 0x100, end is 0x106 and the new bytes go in from index 2.
  std::vector<std::uint8_t> joined(static_cast<std::size_t>(end - first));
  for (auto stretch = from; stretch != to; ++stretch) {
    std::copy(stretch->second.begin(), stretch->second.end(), joined.begin() + static_cast<std::ptrdiff_t>(stretch->first - first));
  }
  // Copied after the old stretches, so the latest write wins where they overlap.
  std::copy(bytes.begin(), bytes.end(), joined.begin() + static_cast<std::ptrdiff_t>(address - first));
  // The erase has to come before the emplace, which leaves an existing key's value alone: the
  // joined stretch can start where an old one did.
  written_.erase(from, to);
  written_.emplace(static_cast<std::uint32_t>(first), std::move(joined));
}

std::vector<FirmwareStretch> PhoneMemory::stretches() const {
  std::vector<FirmwareStretch> stretches;
  if (blocks_.empty()) return stretches;
  AddressResolver resolver(blocks_);
  for (std::uint64_t at = 0; at < (std::uint64_t{1} << 32);) {
    const AddressRun run = resolver.addressRunAt(static_cast<std::uint32_t>(at));
    // In 64 bits the run that ends at 0xFFFFFFFF brings the loop to 2^32 and stops it; a 32-bit
    // counter would start again at 0.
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
  // The blocks before inside start below first, so if the one that ends highest does not pass
  // first, none does. With blocks [0x100, 0x900) and [0x200, 0x300) and first at 0x400,
  // furthest_[1] is 0 and the block at 0x100 is returned.
  const std::size_t below = furthest_[static_cast<std::size_t>(inside - dropped.begin()) - 1];
  return endOf(dropped[below]) > first ? &dropped[below] : nullptr;
}

std::vector<FreeRun> PhoneMemory::freeRuns(std::span<const AddressSpan> claimed, FreeSpaceRule rule) {
  std::vector<AddressSpan> sorted(claimed.begin(), claimed.end());
  std::sort(sorted.begin(), sorted.end(), [](const AddressSpan& a, const AddressSpan& b) { return a.first < b.first; });
  std::vector<AddressSpan> claims;  // joined: disjoint and ascending
  for (const AddressSpan& span : sorted) {
    // An empty span claims nothing and must not cut a run in two.
    if (span.first >= span.end) continue;
    if (!claims.empty() && span.first <= claims.back().end) {
      claims.back().end = std::max(claims.back().end, span.end);
    } else {
      claims.push_back(span);
    }
  }
  std::vector<FreeRun> runs;
  // A run of FF bytes [first, end) of one file, cut by the claims and
  // trimmed to the rule.
  auto claim = claims.begin();
  // Needs its calls in ascending address order, because claim only moves forward. With alignment 4
  // and minimum size 64, the FF run [0x1002, 0x1100) cut by a claim on [0x1050, 0x1060) gives 76
  // bytes at 0x1004 and 160 at 0x1060.
  const auto keep = [&](SourceIndex source, std::uint64_t first, std::uint64_t end) {
    while (claim != claims.end() && claim->end <= first) ++claim;
    for (auto c = claim; first < end; ++c) {
      const std::uint64_t stop = c != claims.end() ? std::min(end, c->first) : end;
      const std::uint64_t mask = std::uint64_t{rule.alignment} - 1;
      const std::uint64_t aligned = (first + mask) & ~mask;
      if (aligned < stop && stop - aligned >= rule.minimumSize) {
        runs.push_back({source, static_cast<std::uint32_t>(aligned), stop - aligned});
      }
      if (c == claims.end()) break;
      first = std::max(first, c->end);
    }
  };
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<std::uint8_t> bytes(kChunk);
  std::vector<SourceIndex> held(kChunk);
  for (const FirmwareStretch& stretch : stretches()) {
    // Kept outside the chunk loop, so FF bytes on both sides of a 64 KiB chunk border make one
    // run.
    std::optional<std::uint64_t> runFirst;  // of the FF run being read
    SourceIndex runSource = 0;
    for (std::uint64_t at = stretch.first; at < stretch.end;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, stretch.end - at));
      read(static_cast<std::uint32_t>(at), count, bytes.data(), held.data());
      for (std::size_t i = 0; i < count; ++i) {
        const bool free = held[i] != kNoSource && bytes[i] == 0xFF;
        if (free && runFirst && held[i] == runSource) continue;
        if (runFirst) keep(runSource, *runFirst, at + i);
        runFirst.reset();
        if (free) {
          runFirst = at + i;
          runSource = held[i];
        }
      }
      at += count;
    }
    if (runFirst) keep(runSource, *runFirst, stretch.end);
  }
  return runs;
}

std::vector<const FirmwareBlock*> PhoneMemory::unreachable() const {
  std::vector<const FirmwareBlock*> blocks;
  for (const FirmwareBlock& block : blocks_) {
    // The sum is 64-bit and the limit itself counts: 0x10000 bytes at 0xFFFF0000 end at 2^32,
    // which wraps to 0.
    if (block.size != 0 && std::uint64_t{block.baseAddress} + block.size >= std::uint64_t{1} << 32) blocks.push_back(&block);
  }
  return blocks;
}

}  // namespace brenvik

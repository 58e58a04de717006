// The phone's memory as the run's firmware files give it: one address
// space that answers, for the walk's notes, the check and the JSON form
// alike, which file and block hold an address and what byte is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "firmware/address_resolver.h"
#include "firmware/firmware_block.h"
#include "firmware/firmware_window.h"

namespace brenvik {

// The source of a byte that no firmware file gives.
inline constexpr SourceIndex kNoSource = std::numeric_limits<SourceIndex>::max();

// Consecutive addresses whose bytes one firmware file gives.
struct FirmwareStretch {
  SourceIndex source = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // one past the last
  friend bool operator==(const FirmwareStretch&, const FirmwareStretch&) = default;
};

// Addresses [first, end) that something (a patch's record) writes.
struct AddressSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // one past the last
  friend bool operator==(const AddressSpan&, const AddressSpan&) = default;
};

// A run of erased flash (FF bytes) that one firmware file gives and no
// claimed span touches.
struct FreeRun {
  SourceIndex source = 0;
  std::uint32_t first = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FreeRun&, const FreeRun&) = default;
};

// What counts as free space: runs that start on a multiple of `alignment`
// (a power of two) and hold at least `minimumSize` bytes from there.
struct FreeSpaceRule {
  std::uint32_t alignment = 4;
  std::uint64_t minimumSize = 64;
};

class PhoneMemory {
 public:
  // Over a table that does not change while the memory lives.
  explicit PhoneMemory(const FirmwareBlockTable& blocks);

  const FirmwareBlockTable& blocks() const { return blocks_; }

  // The run of addresses around `address` that one block claims, or none
  // (the walk's rule: address_resolver.h).
  const AddressRun& runAt(std::uint32_t address) { return resolver_.addressRunAt(address); }

  // Reads `count` bytes from `address` on (wrapping past 0xFFFFFFFF) into
  // `out`. `held[i]` is the source of the firmware file that gives byte i,
  // or kNoSource where no block claims the address, it lies past the end
  // of the block that claims it, or the block's file ends before it (or
  // can no longer be opened); `out[i]` is 0 there. Nearby reads in
  // ascending order cost one window each.
  void read(std::uint32_t address, std::size_t count, std::uint8_t* out, SourceIndex* held);

  // Writes `bytes` from `address` on (wrapping past 0xFFFFFFFF), over what
  // the files give: later reads see them; the files are never touched.
  // Addresses no file gives take no byte (read() says no file holds them).
  void write(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // The bytes written, by first address: stretches that neither overlap
  // nor touch, in ascending order.
  using WrittenBytes = std::map<std::uint32_t, std::vector<std::uint8_t>>;
  const WrittenBytes& written() const { return written_; }

  // Where the firmware files give bytes: every run of addresses a block
  // claims, up to the block's end, in ascending order, joined where one
  // file's stretches touch. An address outside them reads as held by no
  // file (past a file's end inside one, too).
  std::vector<FirmwareStretch> stretches() const;

  // A block left out for another file's at the same base address that
  // would hold some of [first, end), if any (the one that starts there
  // first, else one below that reaches into it). O(log n).
  const DroppedBlock* droppedIn(std::uint64_t first, std::uint64_t end) const;
  const DroppedBlock* droppedAt(std::uint32_t address) const { return droppedIn(address, std::uint64_t{address} + 1); }

  // The free space: runs of FF bytes given by one firmware file that no
  // span of `claimed` (in any order, overlapping or not) touches, each
  // starting at the first aligned address of its run, in address order.
  // Reads every byte the files give once.
  std::vector<FreeRun> freeRuns(std::span<const AddressSpan> claimed, FreeSpaceRule rule);

  // The blocks no address finds: those that end at or past 2^32, whose end
  // taken modulo 2^32 lies below their start.
  std::vector<const FirmwareBlock*> unreachable() const;


 private:
  const FirmwareBlockTable& blocks_;
  AddressResolver resolver_;
  FirmwareWindow window_;
  std::optional<SourceIndex> open_;  // the file the window is over
  // furthest_[i]: the index, among the first i + 1 dropped blocks, of the
  // one that ends highest.
  std::vector<std::size_t> furthest_;
  WrittenBytes written_;
};

}  // namespace brenvik

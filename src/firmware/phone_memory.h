// The phone's memory as the run's firmware files give it: one address
// space that answers, for the walk's notes, the check and the JSON form
// alike, which file and block hold an address and what byte is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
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

  // The blocks no address finds: those that end at or past 2^32, whose end
  // taken modulo 2^32 lies below their start.
  std::vector<const FirmwareBlock*> unreachable() const;

  // Free space: runs of held bytes that are all FF and that no claim
  // reaches, each at least `minimum` bytes long once its start is moved up
  // to a multiple of `alignment` (a power of two), in ascending order.
  // `claims` are [first, end) intervals sorted by `first`. One pass over
  // the held bytes.
  struct FreeRun {
    std::uint32_t first = 0;
    std::uint64_t end = 0;  // one past the last
    friend bool operator==(const FreeRun&, const FreeRun&) = default;
  };
  struct Claim {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
  };
  std::vector<FreeRun> freeRuns(const std::vector<Claim>& claims, std::uint64_t minimum, std::uint32_t alignment);

 private:
  const FirmwareBlockTable& blocks_;
  AddressResolver resolver_;
  FirmwareWindow window_;
  std::optional<SourceIndex> open_;  // the file the window is over
  // furthest_[i]: the index, among the first i + 1 dropped blocks, of the
  // one that ends highest.
  std::vector<std::size_t> furthest_;
};

}  // namespace brenvik

// The old bytes of the walk: the fill byte where no block holds an
// address, else the bytes of the block's firmware file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "firmware/firmware_block.h"
#include "patch/address_resolver.h"
#include "patch/firmware_reader.h"
#include "patch/vkp_line.h"
#include "platform/platform.h"

namespace brenvik {

// The old bytes of a batch: whole lines taken together without a lookup.
struct OldBytesBatch {
  const std::uint8_t* bytes = nullptr;  // in a row, or 16 for every line
  bool sameForEveryLine = false;        // the fill byte: every line's old bytes are the same 16
  std::uint64_t count = 0;              // how many bytes the batch may take; 0: none
};

// Holds one firmware file open at a time (the one of the last switch) and
// remembers the block last taken from it.
class OldByteSource {
 public:
  explicit OldByteSource(std::uint8_t fillByte) : fillByte_(fillByte) { fillLine_.fill(fillByte); }

  // Whether taking old bytes for `block` needs no switch: its firmware file
  // is the one open.
  bool isInCurrentFile(const FirmwareBlock& block) const {
    return &block == blockInCurrentFile_ || block.source == currentSource_;
  }

  // Makes `block`'s firmware file, at `path`, the current one; false when it
  // cannot be opened (it is then still the current one, with no byte).
  bool switchTo(const FirmwareBlock& block, const platform::NativeString& path) {
    currentSource_ = block.source;
    path_ = &path;
    return firmware_.open(path);
  }
  void close() { firmware_.close(); }

  // The path of the current firmware file, given since the first switch.
  const platform::NativeString& path() const { return *path_; }

  // Sets the old bytes of a part at `address`, `count` addresses of `run`,
  // at `out`; call only when run.block is null or in the current file.
  // Addresses past the block's end, and positions at or past the end of
  // the firmware file, get the fill byte. Returns how many were read.
  std::size_t takePart(const AddressRun& run, std::uint32_t address, std::size_t count, std::uint8_t* out);

  // The batch from `address` on, at most `wanted` bytes of `run` (which
  // holds `address`): the fill bytes when no block claims them or they lie
  // past the end of the block last taken, else the bytes that the firmware
  // window holds in a row for that block. Its count is 0 when the old
  // bytes at `address` cannot be taken so (another block, or not in the
  // window). A batch never reaches past 0xFFFFFFFF.
  OldBytesBatch batchAt(const AddressRun& run, std::uint32_t address, std::uint64_t wanted);

 private:
  std::uint8_t fillByte_;
  std::array<std::uint8_t, kMaxBytesPerLine> fillLine_{};  // the old bytes of a line that no file holds
  FirmwareReader firmware_;
  std::optional<SourceIndex> currentSource_;  // none before the first switch
  const platform::NativeString* path_ = nullptr;
  const FirmwareBlock* blockInCurrentFile_ = nullptr;  // last taken
};

}  // namespace brenvik

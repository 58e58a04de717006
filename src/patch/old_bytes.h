// The old bytes of the walk: the fill byte where no block holds an
// address, else the bytes of the block's firmware file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "firmware/firmware_block.h"
#include "firmware/address_resolver.h"
#include "firmware/firmware_window.h"
#include "patch/vkp_line.h"
#include "platform/native_string.h"

namespace brenvik {

// The old bytes of a batch: whole lines taken together without a lookup.
struct OldBytesBatch {
  const std::uint8_t* bytes = nullptr;  // in a row, or 16 for every line
  bool sameForEveryLine = false;        // the fill byte: every line's old bytes are the same 16
  std::uint64_t count = 0;              // how many bytes the batch may take; 0: none
};

// Holds one firmware file open at a time (the one the walk last changed to) and
// remembers the block last taken from it.
class OldByteSource {
 public:
  explicit OldByteSource(std::uint8_t fillByte) : fillByte_(fillByte) { fillLine_.fill(fillByte); }

  // Whether taking old bytes for `block` needs no change of file: its firmware file
  // is the one open.
  bool isInCurrentFile(const FirmwareBlock& block) const {
    return &block == blockInCurrentFile_ || block.source == currentSource_;
  }

  // Makes `block`'s firmware file, at `path`, the current one; false when it
  // cannot be opened (it is then still the current one, with no byte).
  bool openFileOf(const FirmwareBlock& block, const platform::NativeString& path) {
    currentSource_ = block.source;
    return firmware_.open(path);
  }
  void close() { firmware_.close(); }

  // The current firmware file, since the first openFileOf.
  SourceIndex source() const { return currentSource_.value_or(0); }

  // How the old bytes of a part were taken: of its bytes, `held` lie in
  // the block, and `read` of those were read from the file.
  struct Taken {
    std::size_t read = 0;
    std::size_t held = 0;
    std::uint16_t pastFileEnd = 0;  // bit i: byte i lies in the block, past the file's end
  };
  // Sets the old bytes of a part at `address`, `count` (at most 16)
  // addresses of `run`,
  // at `out`; call only when run.block is null or in the current file.
  // Addresses past the block's end, and positions at or past the end of
  // the firmware file, get the fill byte.
  Taken takePart(const AddressRun& run, std::uint32_t address, std::size_t count, std::uint8_t* out);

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
  FirmwareWindow firmware_;
  std::optional<SourceIndex> currentSource_;  // none before the first change of file
  const FirmwareBlock* blockInCurrentFile_ = nullptr;  // last taken
};

}  // namespace brenvik

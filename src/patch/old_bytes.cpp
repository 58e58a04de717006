// Old bytes from the fill byte or the firmware window.
#include "patch/old_bytes.h"

#include <algorithm>

namespace brenvik {

OldByteSource::Taken OldByteSource::takePart(const AddressRun& run, std::uint32_t address, std::size_t count,
                                             std::uint8_t* out) {
  std::fill_n(out, count, fillByte_);
  const FirmwareBlock* block = run.block;
  if (block == nullptr) return {};
  blockInCurrentFile_ = block;
  // The block holds the addresses below its end.
  const std::uint32_t end = block->baseAddress + block->size;
  const std::size_t held = address < end ? std::min<std::size_t>(count, end - address) : 0;
  // File positions are 32-bit numbers that wrap as addresses do, read at
  // their real place even beyond 2 GiB; a position at or past the end of
  // the file keeps the fill byte.
  Taken taken;
  taken.held = held;
  for (std::size_t i = 0; i < held;) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    const std::uint32_t position = block->fileOffset + (at - block->baseAddress);
    const auto beforeWrap =
        static_cast<std::size_t>(std::min<std::uint64_t>(held - i, (std::uint64_t{1} << 32) - position));
    const std::size_t copied = firmware_.bytesAt(position, beforeWrap, out + i);
    taken.read += copied;
    if (copied == 0) taken.pastFileEnd |= static_cast<std::uint16_t>(1u << i);
    i += copied == 0 ? 1 : copied;
  }
  return taken;
}

OldBytesBatch OldByteSource::batchAt(const AddressRun& run, std::uint32_t address, std::uint64_t wanted) {
  // A run ends at 0xFFFFFFFF at the latest: lines within it do not wrap.
  std::uint64_t available = std::min<std::uint64_t>(wanted, std::uint64_t{run.last} - address + 1);
  const FirmwareBlock* block = run.block;
  const std::uint32_t end = block != nullptr ? block->baseAddress + block->size : 0;
  if (block == nullptr || (block == blockInCurrentFile_ && address >= end)) {
    // No block, or routed past the block's end: nothing to read.
    return {fillLine_.data(), true, available};
  }
  if (block != blockInCurrentFile_) return {};
  available = std::min<std::uint64_t>(available, end - address);
  const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
  available = std::min<std::uint64_t>(available, (std::uint64_t{1} << 32) - position);
  std::size_t inWindow = 0;
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(available, kMaxBytesPerLine));
  const std::uint8_t* bytes = firmware_.viewAt(position, first, inWindow);
  if (bytes == nullptr) return {};
  return {bytes, false, std::min<std::uint64_t>(available, inWindow)};
}

}  // namespace brenvik

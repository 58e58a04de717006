// BABE-headed images: an 896-byte header, a version stretch whose length
// depends on the header's version, then block records (address, size, data).
// Block data is skipped; an image is taken whole or not at all.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"
#include "platform/memory.h"

namespace brenvik {
namespace {

constexpr std::size_t kBabeHeaderSize = 896;
constexpr std::uint16_t kBabeMagic = 0xBEBA;
constexpr std::size_t kBlockCountOffset = 744;
constexpr std::size_t kRecordHeadSize = 8;

bool isAcceptedWord4(std::uint32_t word) {
  return word == 0x00000000u || word == 0x00000060u || word == 0xFFFFFFEFu;
}

bool isAcceptedWord8(std::uint32_t word) {
  switch (word) {
    case 0x00010000u:
    case 0x00030000u:
    case 0x00100000u:
    case 0x00300000u:
    case 0x01000000u:
    case 0x10000000u:
      return true;
    default:
      return false;
  }
}

}  // namespace

FormatCheck readBabeImage(platform::FileBytes& file, FirmwareBlockTable& table) {
  const auto header = file.bytes(0, kBabeHeaderSize);
  if (header.empty()) {
    return FormatCheck::refused({.field = FormatField::BabeHeader, .found = file.length().value_or(0), .expected = "896 bytes", .fileEndsBefore = true});
  }
  const std::uint8_t version = header[3];
  const std::uint32_t word4 = u32le(header.data() + 4);
  const std::uint32_t word8 = u32le(header.data() + 8);
  if (u16le(header.data()) != kBabeMagic) {
    return FormatCheck::refused({.field = FormatField::BabeMagic,
                                 .found = u16le(header.data()),
                                 .expected = "the bytes BA BE",
                                 .bytes = {header[0], header[1]}});
  }
  if (version < 2 || version > 4) return FormatCheck::refused({.field = FormatField::BabeVersion, .offset = 3, .found = version, .expected = "2, 3 or 4"});
  if (!isAcceptedWord4(word4)) return FormatCheck::refused({.field = FormatField::BabeWord4, .offset = 4, .found = word4, .expected = "0, 0x60 or 0xFFFFFFEF"});
  if (!isAcceptedWord8(word8)) {
    return FormatCheck::refused(
        {.field = FormatField::BabeWord8,
         .offset = 8,
         .found = word8,
         .expected = "0x10000, 0x30000, 0x100000, 0x300000, 0x1000000 or 0x10000000"});
  }
  const auto blockCount = static_cast<std::int32_t>(u32le(header.data() + kBlockCountOffset));

  // The stretch may be negative (a negative count reaches back). It is
  // computed in 64 bits, so a count whose 20-fold overflows 32 bits simply
  // reaches far past the end, and the first record head then cannot be read.
  std::int64_t stretch = 256;
  if (version == 3) stretch = blockCount;
  if (version == 4) stretch = std::int64_t{20} * blockCount;
  const std::int64_t recordsStart = std::int64_t{kBabeHeaderSize} + stretch;
  if (recordsStart < 0) {
    return FormatCheck::refused({.field = FormatField::BabeBlockCount,
                                 .offset = kBlockCountOffset,
                                 .found = static_cast<std::uint32_t>(blockCount),
                                 .expected = "a version stretch that does not reach before the file's start"});
  }

  // Every record takes at least the 8 bytes of its head, so the file can
  // back no more records than that; the count alone reserves nothing.
  std::vector<FirmwareBlock> blocks;
  if (const auto length = file.length(); length && blockCount > 0) {
    const auto start = static_cast<std::uint64_t>(recordsStart);
    const std::uint64_t backed = *length > start ? (*length - start) / kRecordHeadSize : 0;
    platform::reserveFilled(
        blocks, static_cast<std::size_t>(std::min<std::uint64_t>(backed, static_cast<std::uint64_t>(blockCount))));
  }
  // The heads are read in one pass forwards, the data between them skipped.
  file.skimForward();
  // Block data is skipped by moving the position on, which cannot fail: a
  // position past the end of the file is no failure, and the next head
  // there simply cannot be read.
  auto position = static_cast<std::uint64_t>(recordsStart);
  for (std::int32_t i = 0; i < blockCount; ++i) {
    const auto head = file.bytes(position, kRecordHeadSize);
    if (head.empty()) {
      return FormatCheck::refused({.field = FormatField::BabeRecordHead,
                                   .offset = position,
                                   .found = file.length().value_or(0),
                                   .expected = "8 bytes",
                                   .fileEndsBefore = true,
                                   .index = static_cast<std::uint32_t>(i)});
    }
    const std::uint64_t dataPosition = position + kRecordHeadSize;
    // fileOffset is a 32-bit position; data that starts beyond it cannot be
    // located, so such an image is refused rather than recorded wrongly.
    if (dataPosition > std::numeric_limits<std::uint32_t>::max()) {
      return FormatCheck::refused({.field = FormatField::BabeRecordData,
                                   .offset = dataPosition,
                                   .found = dataPosition,
                                   .expected = "a position below 4 GiB",
                                   .index = static_cast<std::uint32_t>(i)});
    }
    FirmwareBlock& block = blocks.emplace_back();
    block.baseAddress = u32le(head.data());
    block.size = u32le(head.data() + 4);
    block.fileOffset = static_cast<std::uint32_t>(dataPosition);
    position = dataPosition + block.size;
  }

  // The first record at an address stays, and so does a block that the
  // run's table holds at that address already.
  return addFirmwareBlocks(table, file.path(), std::move(blocks));
}

}  // namespace brenvik

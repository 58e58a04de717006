// BABE-headed images: an 896-byte header, a version stretch whose length
// depends on the header's version, then block records (address, size, data).
// Block data is skipped by seeking; an image is taken whole or not at all.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"
#include "platform/file_window.h"

namespace brenvik {
namespace {

constexpr std::size_t kBabeHeaderSize = 896;
constexpr std::uint16_t kBabeMagic = 0xBEBA;
constexpr std::size_t kBlockCountOffset = 744;
constexpr std::size_t kHeadWindowSize = std::size_t{1} << 20;
constexpr std::uint64_t kHeadsAhead = 4;
constexpr std::uint64_t kHeadsFarApart = 4096;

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

bool readBabeImage(platform::InputFile& stream, FirmwareBlockTable& table,
                   const platform::NativeString& path) {
  std::array<std::uint8_t, kBabeHeaderSize> header{};
  if (!stream.seek(0) || stream.read(header.data(), header.size()) != header.size()) return false;

  const std::uint8_t version = header[3];
  if (u16le(header.data()) != kBabeMagic) return false;
  if (version < 2 || version > 4) return false;
  if (!isAcceptedWord4(u32le(header.data() + 4))) return false;
  if (!isAcceptedWord8(u32le(header.data() + 8))) return false;

  const auto blockCount = static_cast<std::int32_t>(u32le(header.data() + kBlockCountOffset));

  // The stretch may be negative (a negative count seeks backwards). It is
  // computed in 64 bits, so a count whose 20-fold overflows 32 bits simply
  // seeks far past the end, and the first record head then fails to read.
  std::int64_t stretch = 256;
  if (version == 3) stretch = blockCount;
  if (version == 4) stretch = std::int64_t{20} * blockCount;
  if (!stream.seekRelative(stretch)) return false;
  const std::int64_t recordsStart = stream.tell();
  if (recordsStart < 0) return false;

  // Every record takes at least the 8 bytes of its head, so the file can
  // back no more records than that; the count alone reserves nothing.
  std::vector<FirmwareBlock> blocks;
  if (const auto length = stream.length(); length && blockCount > 0) {
    const std::uint64_t start = static_cast<std::uint64_t>(recordsStart);
    const std::uint64_t backed = *length > start ? (*length - start) / 8 : 0;
    blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(backed, static_cast<std::uint64_t>(blockCount))));
  }

  // Block data is skipped by moving the position on. Record heads close
  // together are read through a window that moves over the file, so that
  // an image of many small blocks does not cost a call to the system per
  // block, and the data between heads is not copied; heads far apart are
  // read one call each, which costs less than bringing in the pages around
  // each. Moving forward cannot fail: a position past the end of the file
  // is no failure, and the next head there simply cannot be read.
  platform::FileWindow heads(stream, kHeadWindowSize);
  std::uint64_t position = static_cast<std::uint64_t>(recordsStart);
  std::uint64_t previous = 0;
  for (std::int32_t i = 0; i < blockCount; ++i) {
    std::array<std::uint8_t, 8> head{};
    const bool farApart = i == 0 || position - previous >= kHeadsFarApart;
    previous = position;
    if (farApart ? stream.readAt(position, head.data(), head.size()) != head.size()
                 : !heads.copy(position, head.data(), head.size())) {
      return false;
    }
    const std::uint64_t dataPosition = position + head.size();
    // fileOffset is a 32-bit position; data that starts beyond it cannot be
    // located, so such an image is refused rather than recorded wrongly.
    if (dataPosition > std::numeric_limits<std::uint32_t>::max()) return false;

    const std::uint32_t baseAddress = u32le(head.data());
    const std::uint32_t size = u32le(head.data() + 4);
    position = dataPosition + size;
    // Each head tells where the next one is, so reading them waits on
    // memory head after head unless the next are guessed: blocks mostly
    // have one size, and the heads a few blocks on are asked for early.
    if (const std::uint64_t stride = std::uint64_t{size} + head.size(); stride < kHeadsFarApart) {
      if (const auto ahead = heads.from(position); ahead.size() > kHeadsAhead * stride) {
        for (std::uint64_t k = 1; k <= kHeadsAhead; ++k) platform::prefetchForRead(ahead.data() + k * stride);
      }
    }
    FirmwareBlock& block = blocks.emplace_back();
    block.baseAddress = baseAddress;
    block.size = size;
    block.fileOffset = static_cast<std::uint32_t>(dataPosition);
  }

  // The first record at an address stays, and so does a block that the
  // run's table holds at that address already.
  return table.addFile(path, std::move(blocks));
}

}  // namespace brenvik

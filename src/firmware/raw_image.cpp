// Raw flash dumps: no header of their own, recognised by an ARM vector table
// whose entries load the program counter from a literal pool
// (LDR PC, [PC, #+offset]). The handler address a vector loads, rounded down
// to 64 KiB, is the phone address of the file's first byte.
#include <array>
#include <limits>
#include <optional>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"

namespace brenvik {
namespace {

// The length of the open file as a block size; none when it cannot be
// told or does not fit 32 bits.
std::optional<std::uint32_t> blockSizeOfFile(platform::InputFile& stream) {
  if (!stream.seekToEnd()) return std::nullopt;
  const std::int64_t length = stream.tell();
  if (length < 0 || static_cast<std::uint64_t>(length) > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(length);
}

bool addRawBlock(FirmwareBlockTable& table, std::uint32_t base, std::uint32_t size,
                 const platform::NativeString& path) {
  FirmwareBlock block;
  block.baseAddress = base;
  block.size = size;
  return table.addFile(path, {block});
}

bool isLoadPcFromLiteral(std::uint32_t word) { return (word & 0xFFFFF000u) == 0xE59FF000u; }

// The literal that the vector at file offset p loads lies at p + 8 + offset,
// since the program counter reads 8 bytes ahead.
bool readLiteral(platform::InputFile& stream, std::uint32_t vector, std::uint32_t vectorOffset,
                 std::uint32_t& literal) {
  std::array<std::uint8_t, 4> bytes{};
  const std::int64_t position = std::int64_t{vector & 0xFFFu} + vectorOffset + 8;
  if (!stream.seek(position) || stream.read(bytes.data(), bytes.size()) != bytes.size()) {
    return false;
  }
  literal = u32le(bytes.data());
  return true;
}

}  // namespace

bool readRawImage(platform::InputFile& stream, FirmwareBlockTable& table,
                  const platform::NativeString& path) {
  std::array<std::uint8_t, 8> vectors{};
  if (!stream.seek(0) || stream.read(vectors.data(), vectors.size()) != vectors.size()) {
    return false;
  }
  const std::uint32_t first = u32le(vectors.data());
  const std::uint32_t second = u32le(vectors.data() + 4);
  if (!isLoadPcFromLiteral(first)) return false;

  std::uint32_t literal = 0;
  if (!readLiteral(stream, first, 0, literal)) return false;
  std::uint32_t base = literal & 0xFFFF0000u;
  if (base == 0) {
    if (!isLoadPcFromLiteral(second)) return false;
    if (!readLiteral(stream, second, 4, literal)) return false;
    base = literal & 0xFFFF0000u;
    if (base == 0) return false;
  }

  // The block's size is a 32-bit number: a dump of 4 GiB or more cannot be
  // described by one block, so it is not taken for a raw image rather than
  // recorded with a truncated size.
  const auto size = blockSizeOfFile(stream);
  if (!size) return false;
  return addRawBlock(table, base, *size, path);
}

int loadRawImageAt(const platform::NativeString& path, std::uint32_t baseAddress,
                   FirmwareBlockTable& table, std::uint8_t& fillByte) {
  // A directory opens for reading on some systems and has a length of sorts.
  if (platform::isDirectory(path)) return kFirmwareCannotOpen;
  platform::InputFile stream;
  if (!stream.open(path)) return kFirmwareCannotOpen;
  const auto size = blockSizeOfFile(stream);
  if (!size) return kFirmwareUnknown;
  if (!addRawBlock(table, baseAddress, *size, path)) return kFirmwareUnknown;
  fillByte = kFillByteFlash;
  return kFirmwareLoaded;
}

}  // namespace brenvik

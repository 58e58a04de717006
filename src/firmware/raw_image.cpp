// Raw flash dumps: no header of their own, recognised by an ARM vector table
// whose entries load the program counter from a literal pool
// (LDR PC, [PC, #+offset]). The handler address a vector loads, rounded down
// to 64 KiB, is the phone address of the file's first byte.
#include <algorithm>
#include <limits>
#include <optional>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"

namespace brenvik {
namespace {

constexpr const char* kLoadPc = "LDR PC, [PC, #n] (E59FFnnn)";

// The file's length as a block size; none when it cannot be told or does
// not fit 32 bits.
std::optional<std::uint32_t> blockSizeOfFile(const platform::FileBytes& file) {
  const auto length = file.length();
  if (!length || *length > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*length);
}

FormatMismatch lengthMismatch(const platform::FileBytes& file) {
  return {.field = FormatField::RawLength, .found = file.length().value_or(0), .expected = "below 4 GiB"};
}

FormatCheck addRawBlock(FirmwareBlockTable& table, std::uint32_t base, std::uint32_t size,
                        const platform::NativeString& path) {
  FirmwareBlock block;
  block.baseAddress = base;
  block.size = size;
  return addFirmwareBlocks(table, path, {block});
}

bool isLoadPcFromLiteral(std::uint32_t word) { return (word & 0xFFFFF000u) == 0xE59FF000u; }

// The literal that the vector at file offset p loads lies at p + 8 + offset,
// since the program counter reads 8 bytes ahead.
std::uint64_t literalOffset(std::uint32_t vector, std::uint32_t vectorOffset) {
  return std::uint64_t{vector & 0xFFFu} + vectorOffset + 8;
}

}  // namespace

FormatCheck readRawImage(platform::FileBytes& file, FirmwareBlockTable& table) {
  const auto vectors = file.bytes(0, 8);
  if (vectors.empty()) return FormatCheck::refused({.field = FormatField::RawVectorTable, .found = file.length().value_or(0), .expected = "8 bytes", .fileEndsBefore = true});
  const std::uint32_t first = u32le(vectors.data());
  const std::uint32_t second = u32le(vectors.data() + 4);
  if (!isLoadPcFromLiteral(first)) return FormatCheck::refused({.field = FormatField::RawVector0, .found = first, .expected = kLoadPc});

  std::uint64_t at = literalOffset(first, 0);
  auto literal = file.bytes(at, 4);
  if (literal.empty()) return FormatCheck::refused({.field = FormatField::RawLiteral0, .offset = at, .found = file.length().value_or(0), .expected = "4 bytes", .fileEndsBefore = true});
  std::uint32_t base = u32le(literal.data()) & 0xFFFF0000u;
  if (base == 0) {
    if (!isLoadPcFromLiteral(second)) return FormatCheck::refused({.field = FormatField::RawVector4, .offset = 4, .found = second, .expected = kLoadPc});
    at = literalOffset(second, 4);
    literal = file.bytes(at, 4);
    if (literal.empty()) return FormatCheck::refused({.field = FormatField::RawLiteral4, .offset = at, .found = file.length().value_or(0), .expected = "4 bytes", .fileEndsBefore = true});
    base = u32le(literal.data()) & 0xFFFF0000u;
    if (base == 0) {
      return FormatCheck::refused(
          {.field = FormatField::RawLiteral4, .offset = at, .found = u32le(literal.data()), .expected = "an address of 64 KiB or more"});
    }
  }

  // The block's size is a 32-bit number: a dump of 4 GiB or more cannot be
  // described by one block, so it is not taken for a raw image rather than
  // recorded with a truncated size.
  const auto size = blockSizeOfFile(file);
  if (!size) return FormatCheck::refused(lengthMismatch(file));
  return addRawBlock(table, base, *size, file.path());
}

FirmwareLoad loadRawImageAt(const platform::NativeString& path, std::uint32_t baseAddress,
                            FirmwareBlockTable& table, std::uint8_t& fillByte) {
  FirmwareLoad load;
  platform::FileBytes file;
  if (auto refused = openFirmwareFile(path, file)) return *refused;
  // What the file is by its own bytes, found by the readers on a table of
  // their own: a header taken for the phone's bytes would make old bytes
  // the phone does not hold.
  FirmwareBlockTable scratch;
  load.fileLength = file.length().value_or(0);
  load.start = fileStartOf(file.bytes(0, static_cast<std::size_t>(std::min<std::uint64_t>(load.fileLength, 8))));
  // A container is one by its header chunk, whatever its name: the reader
  // that refuses it for its name alone says that it holds one.
  const auto isContainer = [&file, &scratch, &load] {
    FormatCheck container = readCxcContainer(file, scratch);
    if (!container && container.mismatch.holdsContainer) load.mismatches = {std::move(container.mismatch)};
    return container || container.mismatch.holdsContainer;
  };
  load.other = load.start == FileStart::Elf ? OtherFormat::Elf
               : readBabeImage(file, scratch) ? OtherFormat::Babe
               : isContainer()                ? OtherFormat::Cxc
                                              : OtherFormat::None;
  if (load.other != OtherFormat::None) {
    load.kind = FirmwareProbeResult::OtherFormat;
    return load;
  }
  if (readRawImage(file, scratch) && !scratch.empty() && scratch.begin()->baseAddress != baseAddress) {
    load.vectorBase = scratch.begin()->baseAddress;
  }
  const auto size = blockSizeOfFile(file);
  const FormatCheck added = size ? addRawBlock(table, baseAddress, *size, path) : FormatCheck::refused(lengthMismatch(file));
  if (!added) {
    load.kind = added.mismatch.field == FormatField::FirmwareFiles ? FirmwareProbeResult::TooManyFiles
                                                                   : FirmwareProbeResult::Unknown;
    load.mismatches = {added.mismatch};
    return load;
  }
  fillByte = kFillByteFlash;
  load.format = "raw flash dump";
  load.bytesOnly = true;
  return load;
}

}  // namespace brenvik

// CXC containers: one stretch of phone memory behind a 4096-byte header chunk
// at offset 0 or 4096. Which container it is comes from the file name alone.
#include <optional>
#include <string_view>
#include <variant>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"

namespace brenvik {
namespace {

constexpr std::size_t kChunkSize = 4096;

std::optional<CxcKind> cxcKindFromName(const platform::NativeString& path) {
  // The three endings exclude one another, so the order does not matter.
  if (platform::endsWithIgnoringAsciiCase(path, "phone_app.cxc")) return CxcKind::App;
  if (platform::endsWithIgnoringAsciiCase(path, "phone_emp_app.cxc")) return CxcKind::EmpApp;
  if (platform::endsWithIgnoringAsciiCase(path, "phone_acc.cxc")) return CxcKind::Acc;
  return std::nullopt;
}

// Why the chunk at `chunkOffset` is no header chunk, or none when it is one.
// The fields are checked in the order the chunk holds them.
std::optional<FormatMismatch> headerChunkMismatch(std::span<const std::uint8_t> chunk, std::uint64_t chunkOffset,
                                                  std::uint64_t fileSize) {
  if (u16le(chunk.data() + 32) != 2) {
    return FormatMismatch{.field = FormatField::CxcWord32, .offset = chunkOffset + 32, .found = u16le(chunk.data() + 32), .expected = "2"};
  }
  if (u16le(chunk.data() + 34) != 1) {
    return FormatMismatch{.field = FormatField::CxcWord34, .offset = chunkOffset + 34, .found = u16le(chunk.data() + 34), .expected = "1"};
  }
  // The sum wraps modulo 2^32; a file of 4 GiB or more can never match it.
  const std::uint32_t declaredSize = u32le(chunk.data() + 56) + u32le(chunk.data() + 60);
  if (declaredSize != fileSize) {
    return FormatMismatch{.field = FormatField::CxcDeclaredSize, .offset = chunkOffset + 56, .found = declaredSize, .expected = "the file's length"};
  }
  const std::uint32_t base = u32le(chunk.data() + 76);
  if ((base & 0xFFFFFu) != 0) {
    return FormatMismatch{.field = FormatField::CxcBaseAddress, .offset = chunkOffset + 76, .found = base, .expected = "a multiple of 0x100000"};
  }
  return std::nullopt;
}

// The header chunk: file bytes 0-4095, else 4096-8191, as a block; or why
// neither is one. Of two chunks that are none, the one whose checks got
// further tells why (the first, when both stop at the same field).
std::variant<FirmwareBlock, FormatMismatch> findHeaderChunk(platform::FileBytes& file, std::uint64_t fileSize) {
  std::optional<FormatMismatch> why;
  for (std::size_t attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t chunkOffset = attempt * kChunkSize;
    const auto chunk = file.bytes(chunkOffset, kChunkSize);
    if (chunk.empty()) {
      if (why) break;
      return FormatMismatch{.field = FormatField::CxcHeaderChunk, .offset = chunkOffset, .found = fileSize, .expected = "4096 bytes", .fileEndsBefore = true};
    }
    if (const auto mismatch = headerChunkMismatch(chunk, chunkOffset, fileSize)) {
      if (!why || mismatch->field > why->field) why = *mismatch;
      continue;
    }
    FirmwareBlock block;
    block.baseAddress = u32le(chunk.data() + 76);
    block.size = u32le(chunk.data() + 72);
    block.fileOffset = static_cast<std::uint32_t>(chunkOffset + kChunkSize);
    return block;
  }
  return *why;
}

}  // namespace

FormatCheck readCxcContainer(platform::FileBytes& file, FirmwareBlockTable& table) {
  const std::optional<std::uint64_t> fileSize = file.length();
  const std::optional<CxcKind> kind = cxcKindFromName(file.path());
  if (!kind) {
    // Told apart by name alone; a container under another name is still
    // told as such, so that its name can be put right.
    const bool holdsContainer = fileSize && std::holds_alternative<FirmwareBlock>(findHeaderChunk(file, *fileSize));
    const platform::NativeString& path = file.path();
    const auto separator = path.find_last_of(platform::fromAscii("/\\:"));
    return FormatCheck::refused({.field = FormatField::CxcName,
                                 .expected = "a name ending in phone_app.cxc, phone_emp_app.cxc or phone_acc.cxc",
                                 .holdsContainer = holdsContainer,
                                 .name = separator == platform::NativeString::npos ? path : path.substr(separator + 1)});
  }
  if (!fileSize) {
    return FormatCheck::refused({.field = FormatField::CxcLength, .expected = "a length the system can tell", .fileEndsBefore = true});
  }
  const auto chunk = findHeaderChunk(file, *fileSize);
  if (const auto* why = std::get_if<FormatMismatch>(&chunk)) return FormatCheck::refused(*why);
  FirmwareBlock block = std::get<FirmwareBlock>(chunk);
  block.cxcKind = *kind;
  return addFirmwareBlocks(table, file.path(), {block});
}

}  // namespace brenvik

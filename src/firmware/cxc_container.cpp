// CXC containers: one stretch of phone memory behind a 4096-byte header chunk
// at offset 0 or 4096. Which container it is comes from the file name alone.
#include <optional>
#include <string_view>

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
std::optional<FormatMismatch> headerChunkMismatch(std::span<const std::uint8_t> chunk, std::uint64_t chunkOffset,
                                                  std::uint64_t fileSize) {
  if (u16le(chunk.data() + 32) != 2) return FormatMismatch{"header word at 32", chunkOffset + 32, u16le(chunk.data() + 32), "2"};
  if (u16le(chunk.data() + 34) != 1) return FormatMismatch{"header word at 34", chunkOffset + 34, u16le(chunk.data() + 34), "1"};
  const std::uint32_t base = u32le(chunk.data() + 76);
  if ((base & 0xFFFFFu) != 0) {
    return FormatMismatch{"base address", chunkOffset + 76, base, "a multiple of 0x100000"};
  }
  // The sum wraps modulo 2^32; a file of 4 GiB or more can never match it.
  const std::uint32_t declaredSize = u32le(chunk.data() + 56) + u32le(chunk.data() + 60);
  if (declaredSize != fileSize) {
    return FormatMismatch{"declared size", chunkOffset + 56, declaredSize, "the file's length"};
  }
  return std::nullopt;
}

}  // namespace

FormatCheck readCxcContainer(platform::FileBytes& file, FirmwareBlockTable& table) {
  const std::optional<CxcKind> kind = cxcKindFromName(file.path());
  if (!kind) {
    return FormatCheck::refused({"name", 0, 0, "a name ending in phone_app.cxc, phone_emp_app.cxc or phone_acc.cxc"});
  }
  const std::optional<std::uint64_t> fileSize = file.length();
  if (!fileSize) return FormatCheck::refused({"length", 0, 0, "a length the system can tell", true});

  // The header chunk: file bytes 0-4095, else 4096-8191.
  FormatMismatch why;
  for (std::size_t attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t chunkOffset = attempt * kChunkSize;
    const auto chunk = file.bytes(chunkOffset, kChunkSize);
    if (chunk.empty()) return FormatCheck::refused({"header chunk", chunkOffset, *fileSize, "4096 bytes", true});
    if (const auto mismatch = headerChunkMismatch(chunk, chunkOffset, *fileSize)) {
      why = *mismatch;
      continue;
    }
    FirmwareBlock block;
    block.baseAddress = u32le(chunk.data() + 76);
    block.size = u32le(chunk.data() + 72);
    block.fileOffset = static_cast<std::uint32_t>(chunkOffset + kChunkSize);
    block.cxcKind = *kind;
    return addFirmwareBlocks(table, file.path(), {block});
  }
  return FormatCheck::refused(why);
}

}  // namespace brenvik

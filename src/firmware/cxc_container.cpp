// CXC containers: one stretch of phone memory behind a 4096-byte header chunk
// at offset 0 or 4096. Which container it is comes from the file name alone.
#include <array>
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

bool isHeaderChunk(const std::array<std::uint8_t, kChunkSize>& chunk, std::uint64_t fileSize) {
  if (u16le(chunk.data() + 32) != 2) return false;
  if (u16le(chunk.data() + 34) != 1) return false;
  if ((u32le(chunk.data() + 76) & 0xFFFFFu) != 0) return false;
  // The sum wraps modulo 2^32; a file of 4 GiB or more can never match it.
  const std::uint32_t declaredSize = u32le(chunk.data() + 56) + u32le(chunk.data() + 60);
  return declaredSize == fileSize;
}

}  // namespace

bool readCxcContainer(platform::InputFile& stream, FirmwareBlockTable& table,
                      const platform::NativeString& path) {
  const std::optional<CxcKind> kind = cxcKindFromName(path);
  if (!kind) return false;

  if (!stream.seek(0)) return false;
  const std::optional<std::uint64_t> fileSize = platform::fileLength(path);
  if (!fileSize) return false;

  // Two chunks read one after the other: file bytes 0-4095, then 4096-8191.
  std::array<std::uint8_t, kChunkSize> chunk{};
  for (std::size_t attempt = 0; attempt < 2; ++attempt) {
    if (stream.read(chunk.data(), chunk.size()) != chunk.size()) return false;
    if (!isHeaderChunk(chunk, *fileSize)) continue;

    FirmwareBlock block;
    block.baseAddress = u32le(chunk.data() + 76);
    block.size = u32le(chunk.data() + 72);
    block.fileOffset = static_cast<std::uint32_t>((attempt + 1) * kChunkSize);
    block.cxcKind = *kind;
    return table.addFile(path, {block});
  }
  return false;
}

}  // namespace brenvik

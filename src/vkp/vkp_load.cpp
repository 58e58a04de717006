// Loading a patch file through the byte view.
#include "vkp/vkp_load.h"

#include "platform/file_bytes.h"

namespace brenvik {

VkpLoad loadVkpFile(const platform::NativeString& path,
                    const std::function<void(std::span<const std::uint8_t>)>& seen) {
  VkpLoad load;
  platform::FileBytes file;
  // Of a stream (a pipe, /dev/zero), no more than tells a file too large
  // is read: one byte past the bound.
  if (const auto opened = file.openWhole(path, {.readAtMost = kMaxPatchFileBytes + 1, .magic = {}}); !opened) {
    load.kind = VkpLoad::Kind::CannotOpen;
    load.system = opened.refusal();
    return load;
  }
  const auto length = file.length();
  if (!length) {
    load.kind = VkpLoad::Kind::CannotRead;
    return load;
  }
  if (*length > kMaxPatchFileBytes) {
    VkpDiagnostic& tooLarge = load.file.diagnostics.emplace_back();
    tooLarge.kind = VkpDiagnostic::Kind::TooLarge;
    tooLarge.number = *length;
    tooLarge.limit = kMaxPatchFileBytes;
    return load;
  }
  const auto size = static_cast<std::size_t>(*length);
  // Mapped where the system allows; read into memory once where not.
  const std::span<const std::uint8_t> bytes = size == 0 ? std::span<const std::uint8_t>() : file.bytes(0, size);
  if (bytes.size() != size) {
    load.kind = VkpLoad::Kind::CannotRead;
    return load;
  }
  if (seen) seen(bytes);
  load.file = readVkp(bytes);
  return load;
}

}  // namespace brenvik

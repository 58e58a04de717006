// Reading a patch file from disk: its bytes through the byte view, then
// readVkp.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/native_string.h"
#include "platform/system_error.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

// A patch file loaded, or why it was not.
struct [[nodiscard]] VkpLoad {
  enum class Kind {
    Read,        // `file` holds what was read (a file too large included: TooLarge)
    CannotOpen,  // `system` tells why (a directory included)
    CannotRead,  // the file gave fewer bytes than its length: cut short as it was read
  };
  Kind kind = Kind::Read;
  platform::SystemError system;
  VkpFile file;

  bool read() const { return kind == Kind::Read; }
};

// Opens `path` and reads it as a patch file; a file larger than
// kMaxPatchFileBytes is refused before any byte of it is read, and a stream
// is read no further than one byte past that bound (TooLarge then tells
// kMaxPatchFileBytes + 1 bytes: more than the bound, its size unknown).
// `seen`, when given, is handed the file's bytes, as read, before they are
// read as a patch file.
VkpLoad loadVkpFile(const platform::NativeString& path,
                    const std::function<void(std::span<const std::uint8_t>)>& seen = {});

}  // namespace brenvik

// Reads the old bytes of one firmware file at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace brenvik {

class FirmwareReader {
 public:
  // Opens the firmware file; false when it cannot be opened.
  bool open(const platform::NativeString& path) { return stream_.open(path); }
  void close() { stream_.close(); }
  bool isOpen() const { return stream_.isOpen(); }

  // The byte at `position`, or none at or past the end of the file.
  std::optional<std::uint8_t> byteAt(std::uint64_t position) {
    std::uint8_t byte = 0;
    if (!stream_.seek(static_cast<std::int64_t>(position)) || stream_.read(&byte, 1) != 1) {
      return std::nullopt;
    }
    return byte;
  }

 private:
  platform::InputFile stream_;
};

}  // namespace brenvik

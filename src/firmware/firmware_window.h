// The window the walk reads old bytes through, over one firmware file at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "firmware/firmware_probe.h"
#include "platform/file_bytes.h"
#include "platform/native_string.h"

namespace brenvik {

// A window over a firmware file (platform::FileBytes, windowed), so nearby
// positions cost at most one mapping or one read. Positions at or past the
// end of the file give no byte.
class FirmwareWindow {
 public:
  // Opens the firmware file; false when it cannot be opened.
  bool open(const platform::NativeString& path) {
    return static_cast<bool>(file_.openWindowed(path, kFirmwareWindow));
  }
  void close() { file_.close(); }
  bool isOpen() const { return file_.isOpen(); }

  // The `count` bytes from `position` on, in place in the window, when the
  // window holds them all (after it moved there if need be); otherwise null,
  // and bytesAt tells which of them there are. `inWindow` tells how many
  // bytes from `position` on the window holds in a row (at least `count`
  // when they are given).
  const std::uint8_t* viewAt(std::uint64_t position, std::size_t count, std::size_t& inWindow) {
    const auto bytes = file_.from(position);
    if (bytes.size() < count || bytes.empty()) return nullptr;
    inWindow = bytes.size();
    return bytes.data();
  }

  // Copies bytes from `position` on into `out`: at most `count`, and no
  // further than the window that holds `position` reaches. Returns how many;
  // 0 means that there is no byte at `position` (it is at or past the end
  // of the file). Ask again from the position after the last byte copied
  // for the rest.
  std::size_t bytesAt(std::uint64_t position, std::size_t count, std::uint8_t* out) {
    const auto bytes = file_.from(position);
    const std::size_t copied = count < bytes.size() ? count : bytes.size();
    if (copied != 0) std::memcpy(out, bytes.data(), copied);
    return copied;
  }

 private:
  platform::FileBytes file_;
};

}  // namespace brenvik

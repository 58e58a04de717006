// Reads the old bytes of one firmware file at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace brenvik {

// Reads a firmware file through a window of kWindowSize bytes, so a run of
// nearby positions costs one seek and one read. The window starts at a
// multiple of its size; a read that comes up short marks the end of the
// file, and positions between it and the window's end give no byte.
class FirmwareReader {
 public:
  static constexpr std::size_t kWindowSize = std::size_t{1} << 18;

  // Opens the firmware file; false when it cannot be opened.
  bool open(const platform::NativeString& path) {
    forgetWindow();
    return stream_.open(path);
  }
  void close() {
    forgetWindow();
    stream_.close();
  }
  bool isOpen() const { return stream_.isOpen(); }

  // The byte at `position`, or none at or past the end of the file.
  std::optional<std::uint8_t> byteAt(std::uint64_t position) {
    std::uint8_t byte = 0;
    if (bytesAt(position, 1, &byte) == 0) return std::nullopt;
    return byte;
  }

  // The `count` bytes from `position` on, in place in the window, when the
  // window holds them all (after a refill if need be); otherwise null, and
  // bytesAt tells which of them there are.
  const std::uint8_t* viewAt(std::uint64_t position, std::size_t count) {
    std::size_t inWindow = 0;
    return viewAt(position, count, inWindow);
  }
  // The same, and `inWindow` tells how many bytes from `position` on the
  // window holds in a row (at least `count` when they are given).
  const std::uint8_t* viewAt(std::uint64_t position, std::size_t count, std::size_t& inWindow) {
    if (!windowHolds(position)) fillWindow(position);
    const std::uint64_t offset = position - windowStart_;
    if (offset > windowLength_ || windowLength_ - offset < count) return nullptr;
    inWindow = windowLength_ - static_cast<std::size_t>(offset);
    return window_.get() + offset;
  }

  // Copies bytes from `position` on into `out`: at most `count`, and no
  // further than the window that holds `position` reaches. Returns how many;
  // 0 means that there is no byte at `position` (it is at or past the end
  // of the file). Ask again from the position after the last byte copied
  // for the rest.
  std::size_t bytesAt(std::uint64_t position, std::size_t count, std::uint8_t* out) {
    if (!windowHolds(position)) fillWindow(position);
    const std::uint64_t offset = position - windowStart_;
    if (offset >= windowLength_) return 0;
    const std::size_t at = static_cast<std::size_t>(offset);
    const std::size_t copied = std::min(count, windowLength_ - at);
    std::memcpy(out, window_.get() + at, copied);
    return copied;
  }

 private:
  bool windowHolds(std::uint64_t position) const {
    return haveWindow_ && position >= windowStart_ && position - windowStart_ < kWindowSize;
  }

  void fillWindow(std::uint64_t position) {
    if (!window_) {
      window_.reset(new std::uint8_t[kWindowSize]);  // left uninitialised: filled before it is read
      platform::prepareForFill(window_.get(), kWindowSize);
    }
    windowStart_ = position - position % kWindowSize;
    windowLength_ = 0;
    haveWindow_ = true;
    if (stream_.seek(static_cast<std::int64_t>(windowStart_))) {
      windowLength_ = stream_.read(window_.get(), kWindowSize);
    }
  }

  void forgetWindow() {
    haveWindow_ = false;
    windowLength_ = 0;
  }

  platform::InputFile stream_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  bool haveWindow_ = false;
};

}  // namespace brenvik

// Reading a file through a window that moves over it: mapped where the
// system allows, read into a buffer where it does not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "platform/platform.h"

namespace platform {

// Asks the processor to bring the memory at `address` into its cache, for a
// read soon; an address that is not mapped is passed over.
inline void prefetchForRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The window starts at a multiple of its size and moves when a position
// outside it is asked for. Mapped, it holds the file's bytes up to the
// file's length at the time it moved there (asked of the system then); read,
// up to where the read came up short. Either way a file that grows or
// shrinks between moves is taken as it is when the window gets there; one
// that is cut short while its bytes are mapped ends the program (see
// MappedBytes). The file's own position is left wherever the last read put
// it.
class FileWindow {
 public:
  // `windowSize`: a multiple of kMappingAlignment.
  FileWindow(InputFile& file, std::size_t windowSize) : file_(file), windowSize_(windowSize) {}

  // The bytes from `position` to the end of the window that holds it, or to
  // the end of the file when that comes first; empty when the file holds no
  // byte at `position`.
  std::span<const std::uint8_t> from(std::uint64_t position) {
    if (!holds(position)) moveTo(position);
    const std::uint64_t offset = position - start_;
    if (offset >= length_) return {};
    const auto at = static_cast<std::size_t>(offset);
    if (!mapped_.empty() && (at < preparedBegin_ || at >= preparedEnd_)) prepareAround(at);
    return {bytes_ + at, length_ - at};
  }

  // Copies the `count` bytes at `position` to `out`, across windows; false
  // when the file does not hold them all.
  bool copy(std::uint64_t position, void* out, std::size_t count) {
    // Mostly the window holds them all.
    if (const auto here = from(position); here.size() >= count) {
      std::memcpy(out, here.data(), count);
      return true;
    }
    auto* to = static_cast<std::uint8_t*>(out);
    while (count > 0) {
      const std::span<const std::uint8_t> here = from(position);
      if (here.empty()) return false;
      const std::size_t taken = std::min(count, here.size());
      std::memcpy(to, here.data(), taken);
      to += taken;
      position += taken;
      count -= taken;
    }
    return true;
  }

  // Drops the window, as after the file was opened anew.
  void forget() {
    mapped_.reset();
    placed_ = false;
    length_ = 0;
    preparedBegin_ = preparedEnd_ = 0;
  }

 private:
  // Mapped bytes are made present a piece at a time, as they are first
  // asked for: one call to the system for a piece instead of a fault for
  // every few pages. While the positions asked for move on through the
  // window, each piece is twice the one before (up to the window), as
  // reading ahead would be; a jump starts again from the smallest.
  static constexpr std::size_t kSmallestPiece = std::size_t{64} * 1024;

  void prepareAround(std::size_t at) {
    const bool movingOn = preparedEnd_ != 0 && at >= preparedEnd_ && at - preparedEnd_ < piece_;
    piece_ = movingOn ? std::min(2 * piece_, windowSize_) : kSmallestPiece;
    const std::size_t begin = movingOn ? preparedEnd_ : at - at % kSmallestPiece;
    const std::size_t end = std::min(length_, begin + piece_);
    prepareForRead(bytes_ + begin, end - begin);
    if (!movingOn) preparedBegin_ = begin;
    preparedEnd_ = end;
  }

  bool holds(std::uint64_t position) const {
    return placed_ && position >= start_ && position - start_ < windowSize_;
  }

  void moveTo(std::uint64_t position) {
    forget();
    placed_ = true;
    start_ = position - position % windowSize_;
    if (const auto fileLength = file_.length(); fileLength && *fileLength > start_) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize_, *fileLength - start_));
      mapped_ = file_.map(start_, count);
      if (!mapped_.empty()) {
        bytes_ = mapped_.data();
        length_ = count;
        return;
      }
    }
    // No mapping: the window's bytes are read, as far as the file has them.
    if (!buffer_) buffer_.reset(new std::uint8_t[windowSize_]);  // left uninitialised: read into
    bytes_ = buffer_.get();
    length_ = file_.readAt(start_, buffer_.get(), windowSize_);
  }

  InputFile& file_;
  std::size_t windowSize_;
  MappedBytes mapped_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* bytes_ = nullptr;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
  bool placed_ = false;
  std::size_t preparedBegin_ = 0;  // within the window; empty when equal
  std::size_t preparedEnd_ = 0;
  std::size_t piece_ = kSmallestPiece;  // the last one prepared
};

}  // namespace platform

// A window of a fixed size that moves over the file (MovingWindow), read
// into a buffer of the run's own. The file's length is asked again at
// every move.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_bytes_internal.h"

namespace platform {
namespace {

// What a skim reads at once (FileBytes::skimForward).
constexpr std::size_t kSkimmedPiece = std::size_t{256} * 1024;
// How far past the one before a skim's request is read alone.
constexpr std::uint64_t kSkimmedAlone = kSkimmedPiece / 8;

class MovingWindow final : public ByteReading {
 public:
  MovingWindow(InputFile file, std::size_t windowSize) : file_(std::move(file)), windowSize_(windowSize) {}

  std::optional<std::uint64_t> length() const override { return file_.length(); }

  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    if (offset < lastOffset_) skimming_ = false;
    const auto found = count == 0 ? std::span<const std::uint8_t>() : windowBytes(offset, count);
    lastOffset_ = offset;
    return found;
  }

  void skimForward() override { skimming_ = true; }

  std::span<const std::uint8_t> from(std::uint64_t offset) override {
    if (offset < lastOffset_) skimming_ = false;
    if (!windowHolds(offset)) moveWindow(offset);
    const std::uint64_t at = offset - windowStart_;
    if (at >= windowLength_) return {};
    const auto index = static_cast<std::size_t>(at);
    return {buffer_.get() + index, windowLength_ - index};
  }

  std::size_t hold(std::span<const ByteRange> ranges, HeldBytes& held) override {
    return holdCopies(ranges, held, [this](std::uint64_t offset, std::size_t length, std::uint8_t* to) {
      return copyAcross(offset, to, length);
    });
  }

 private:
  bool windowHolds(std::uint64_t offset) const {
    return placed_ && offset >= windowStart_ && offset - windowStart_ < span_;
  }

  // The window is read, never mapped: the buffer's pages are brought in
  // once, and each move costs one read, where a mapped window's pages cost
  // a fault each to bring in and a call to undo, more than their copy on a
  // virtual machine. Read windows against mapped ones of four times their
  // size: a 64 MiB image copied with patch files applied and read back
  // 0.22 s against 0.37 s, 1,000 patch files checked against it 0.78 times
  // the time, old bytes through a BABE image of 4,096 blocks 0.83 times,
  // through a raw image the same.
  void moveWindow(std::uint64_t offset) {
    placed_ = true;
    // A skim reads less at a time: the few bytes it wants of each piece are
    // still in the processor's cache when it gets to them.
    span_ = skimming_ ? std::min(windowSize_, kSkimmedPiece) : windowSize_;
    windowStart_ = offset - offset % span_;
    if (!buffer_) buffer_.reset(new std::uint8_t[windowSize_]);  // left uninitialised: read into
    windowLength_ = file_.readAt(windowStart_, buffer_.get(), span_);
  }

  bool copyAcross(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      const std::span<const std::uint8_t> here = from(offset);
      if (here.empty()) return false;
      const std::size_t taken = std::min(count, here.size());
      std::memcpy(out, here.data(), taken);
      out += taken;
      offset += taken;
      count -= taken;
    }
    return true;
  }

  std::span<const std::uint8_t> windowBytes(std::uint64_t offset, std::size_t count) {
    // A small request far past the one before, outside the window, is read
    // alone: moving the window there would bring in all around it. A skim
    // reads the piece that holds it unless it is further off than
    // kSkimmedAlone: copying a piece of several heads costs less than a
    // call for each (4,096 heads 16 KiB apart: 0.88 times the time).
    const bool alone = skimming_ ? offset > lastOffset_ && offset - lastOffset_ >= kSkimmedAlone
                                 : farApart(offset, lastOffset_);
    if (alone && count <= kSparseRead && !windowHolds(offset)) {
      if (scratch_.size() < count) scratch_.resize(count);
      if (file_.readAt(offset, scratch_.data(), count) != count) return {};
      return {scratch_.data(), count};
    }
    if (const auto here = from(offset); here.size() >= count) return here.first(count);
    if (scratch_.size() < count) scratch_.resize(count);
    if (!copyAcross(offset, scratch_.data(), count)) return {};
    return {scratch_.data(), count};
  }

  InputFile file_;
  std::size_t windowSize_;  // of the buffer
  std::size_t span_ = 0;    // of the window placed: windowSize_, or less while skimming
  std::unique_ptr<std::uint8_t[]> buffer_;  // the window, read into it
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  bool placed_ = false;
  std::vector<std::uint8_t> scratch_;  // requests read alone, or across the window's end
  std::uint64_t lastOffset_ = 0;       // of the request before
  bool skimming_ = false;              // skimForward, until a request goes back
};

}  // namespace

std::unique_ptr<ByteReading> movingWindow(InputFile file, std::size_t windowSize) {
  return std::make_unique<MovingWindow>(std::move(file), windowSize);
}

}  // namespace platform

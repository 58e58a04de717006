// A window of a fixed size that moves over the file (MovingWindow): mapped,
// or read into a buffer where the system cannot map it. The file's length
// is asked again at every move.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_bytes_internal.h"
#include "platform/memory.h"

namespace platform {
namespace {

// Mapped pages are populated a step at a time as they are first asked for:
// one call to the system for a step instead of a fault every few pages.
// While the reading moves on, each step is twice the one before (up to the
// window); a jump starts again from the smallest.
constexpr std::size_t kSmallestPopulateStep = std::size_t{64} * 1024;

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
  void copiedOut() override { copiedOut_ = true; }

  std::span<const std::uint8_t> from(std::uint64_t offset) override {
    if (offset < lastOffset_) skimming_ = false;
    if (!windowHolds(offset)) moveWindow(offset);
    const std::uint64_t at = offset - windowStart_;
    if (at >= windowLength_) return {};
    const auto index = static_cast<std::size_t>(at);
    if (!mapping_.empty() && (index < populatedBegin_ || index >= populatedEnd_)) populateAround(index);
    return {window_ + index, windowLength_ - index};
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

  void moveWindow(std::uint64_t offset) {
    mapping_.reset();
    populatedBegin_ = populatedEnd_ = 0;
    placed_ = true;
    windowLength_ = 0;
    // A mapped window spans kMappedWindows read ones. While skimming the
    // window is read: of each page a few bytes are wanted, and on a virtual
    // machine a mapped page costs more to bring in than its copy (the
    // benchmark's probe of 65,536 record heads in a 64 MiB image: 2.4 times
    // `cat` of the image mapped, 1.4 to 1.8 read).
    const std::size_t mappedSpan = windowSize_ * kMappedWindows;
    const std::uint64_t mappedStart = offset - offset % mappedSpan;
    if (const auto fileLength = file_.length(); !skimming_ && !copiedOut_ && fileLength && *fileLength > mappedStart) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(mappedSpan, *fileLength - mappedStart));
      mapping_ = file_.map(mappedStart, count);
      if (!mapping_.empty()) {
        windowStart_ = mappedStart;
        span_ = mappedSpan;
        window_ = mapping_.data();
        windowLength_ = count;
        return;
      }
    }
    // A skim reads less at a time: the few bytes it wants of each piece are
    // still in the processor's cache when it gets to them.
    span_ = skimming_ ? std::min(windowSize_, kSkimmedPiece) : windowSize_;
    windowStart_ = offset - offset % span_;
    if (!buffer_) buffer_.reset(new std::uint8_t[windowSize_]);  // left uninitialised: read into
    window_ = buffer_.get();
    windowLength_ = file_.readAt(windowStart_, buffer_.get(), span_);
  }

  void populateAround(std::size_t at) {
    const bool movingOn = populatedEnd_ != 0 && at >= populatedEnd_ && at - populatedEnd_ < populateStep_;
    populateStep_ = movingOn ? std::min(2 * populateStep_, span_) : kSmallestPopulateStep;
    const std::size_t begin = movingOn ? populatedEnd_ : at - at % kSmallestPopulateStep;
    const std::size_t end = std::min(windowLength_, begin + populateStep_);
    prepareForRead(window_ + begin, end - begin);
    if (!movingOn) populatedBegin_ = begin;
    populatedEnd_ = end;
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
  std::size_t windowSize_;  // of a window read into the buffer
  std::size_t span_ = 0;    // of the window placed: windowSize_, or kMappedWindows times it mapped
  MappedBytes mapping_;                     // the window, when mapped
  std::unique_ptr<std::uint8_t[]> buffer_;  // else read into this
  const std::uint8_t* window_ = nullptr;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  bool placed_ = false;
  std::size_t populatedBegin_ = 0;  // the part of a mapped window populated
  std::size_t populatedEnd_ = 0;
  std::size_t populateStep_ = kSmallestPopulateStep;
  std::vector<std::uint8_t> scratch_;  // requests read alone, or across the window's end
  std::uint64_t lastOffset_ = 0;       // of the request before
  bool skimming_ = false;              // skimForward, until a request goes back
  bool copiedOut_ = false;             // copiedOut: windows are read, never mapped
};

}  // namespace

std::unique_ptr<ByteReading> movingWindow(InputFile file, std::size_t windowSize) {
  return std::make_unique<MovingWindow>(std::move(file), windowSize);
}

}  // namespace platform

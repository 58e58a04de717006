// A file read whole where it cannot be mapped (BufferedReads): small
// requests come through a read-ahead buffer, large ones are read alone.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_bytes_internal.h"

namespace platform {
namespace {

// Read without a mapping, small requests come through a read-ahead buffer.
constexpr std::size_t kReadAheadSize = std::size_t{16} * 1024;

class BufferedReads final : public ByteReading {
 public:
  explicit BufferedReads(InputFile file) : file_(std::move(file)) {}

  std::optional<std::uint64_t> length() const override { return file_.length(); }

  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    const auto found = count == 0 ? std::span<const std::uint8_t>() : readBytes(offset, count);
    lastOffset_ = offset;
    return found;
  }

  std::span<const std::uint8_t> from(std::uint64_t offset) override {
    if (!readAheadHolds(offset, 1) && !readAheadFrom(offset, kReadAheadSize)) return {};
    const auto at = static_cast<std::size_t>(offset - readAheadStart_);
    return {readAhead_.data() + at, readAheadLength_ - at};
  }

  // Small extents come through the read-ahead buffer, so that many small
  // segments do not cost a call to the system each.
  std::size_t hold(std::span<const ByteRange> ranges, HeldBytes& held) override {
    return holdCopies(ranges, held, [this](std::uint64_t offset, std::size_t length, std::uint8_t* to) {
      if (length > kReadAheadSize) return file_.readAt(offset, to, length) == length;
      const auto found = readBytes(offset, length);
      if (found.size() != length) return false;
      std::memcpy(to, found.data(), length);
      lastOffset_ = offset;
      return true;
    });
  }

 private:
  // Reads up to `length` bytes from `offset` on into the read-ahead buffer.
  bool readAheadFrom(std::uint64_t offset, std::size_t length) {
    if (readAhead_.empty()) readAhead_.resize(kReadAheadSize);
    readAheadStart_ = offset;
    readAheadLength_ = file_.readAt(offset, readAhead_.data(), std::min(length, readAhead_.size()));
    return readAheadLength_ != 0;
  }

  bool readAheadHolds(std::uint64_t offset, std::size_t count) const {
    return offset >= readAheadStart_ && offset - readAheadStart_ <= readAheadLength_ &&
           readAheadLength_ - (offset - readAheadStart_) >= count;
  }

  std::span<const std::uint8_t> readBytes(std::uint64_t offset, std::size_t count) {
    if (!readAheadHolds(offset, count)) {
      if (count > kReadAheadSize) {
        if (scratch_.size() < count) scratch_.resize(count);
        if (file_.readAt(offset, scratch_.data(), count) != count) return {};
        return {scratch_.data(), count};
      }
      // A small request far past the one before reads only a little ahead.
      const bool sparse = farApart(offset, lastOffset_) && count <= kSparseRead;
      readAheadFrom(offset, sparse ? kSparseRead : kReadAheadSize);
      if (!readAheadHolds(offset, count)) return {};
    }
    return {readAhead_.data() + (offset - readAheadStart_), count};
  }

  InputFile file_;
  std::vector<std::uint8_t> readAhead_;
  std::uint64_t readAheadStart_ = 0;
  std::size_t readAheadLength_ = 0;
  std::vector<std::uint8_t> scratch_;  // requests larger than the buffer
  std::uint64_t lastOffset_ = 0;       // of the request before
};

}  // namespace

std::unique_ptr<ByteReading> bufferedReads(InputFile file) { return std::make_unique<BufferedReads>(std::move(file)); }

}  // namespace platform

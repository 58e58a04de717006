// Files whose bytes are all in memory (InMemory), and the first of them: a
// file mapped whole (MappedWhole).
#include <algorithm>

#include "platform/file_bytes_internal.h"
#include "platform/memory.h"

namespace platform {
namespace {

// Held ranges close together are populated as one.
constexpr std::uint64_t kCloseAfter = std::size_t{64} * 1024;
constexpr int kMostPopulateCalls = 64;

class MappedWhole final : public InMemory {
 public:
  explicit MappedWhole(std::shared_ptr<const MappedBytes> mapped)
      : InMemory(mapped, mapped->data(), mapped->size()) {}

 protected:
  void populate(const std::uint8_t* data, std::size_t size) override { prepareForRead(data, size); }
};

}  // namespace

std::unique_ptr<ByteReading> mappedWhole(MappedBytes mapped) {
  return std::make_unique<MappedWhole>(std::make_shared<const MappedBytes>(std::move(mapped)));
}

std::span<const std::uint8_t> InMemory::bytes(std::uint64_t offset, std::size_t count) {
  if (count == 0 || offset > size_ || size_ - offset < count) return {};
  return {data_ + offset, count};
}

std::span<const std::uint8_t> InMemory::from(std::uint64_t offset) {
  if (offset >= size_) return {};
  const auto at = static_cast<std::size_t>(offset);
  return {data_ + at, size_ - at};
}

void InMemory::willRead(ByteRange range) {
  if (range.offset >= size_) return;
  populate(data_ + range.offset, static_cast<std::size_t>(std::min<std::uint64_t>(range.length, size_ - range.offset)));
}

// They are held where they lie in the file, and populated in a few calls:
// a range that starts inside the last extent populated, or close after
// it, extends it; ranges in no order are left to come in as read.
std::size_t InMemory::hold(std::span<const ByteRange> ranges, HeldBytes& held) {
  std::uint64_t begin = 0, end = 0;
  int calls = 0;
  const auto populateExtent = [&] {
    if (end > begin && calls <= kMostPopulateCalls) populate(data_ + begin, static_cast<std::size_t>(end - begin));
  };
  std::size_t count = 0;
  for (const ByteRange& range : ranges) {
    if (range.offset > size_ || size_ - range.offset < range.length) break;
    ++count;
    if (calls != 0 && range.offset >= begin && range.offset <= end + kCloseAfter) {
      end = std::max(end, range.offset + range.length);
    } else {
      populateExtent();
      begin = range.offset;
      end = range.offset + range.length;
      ++calls;
    }
  }
  populateExtent();
  holdInPlace(held, keep_, data_);
  return count;
}

}  // namespace platform

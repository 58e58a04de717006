// Copies of ranges of a file, for the ways of reading that hold no file in
// memory: one copy of the union of the ranges asked for.
#include <algorithm>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "platform/file_bytes_internal.h"
#include "platform/memory.h"

namespace platform {

std::size_t ByteReading::holdCopies(std::span<const ByteRange> ranges, HeldBytes& held, const ReadExtent& readExtent) {
  std::vector<std::size_t> byOffset(ranges.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  const auto offsetBelow = [&ranges](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; };
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), offsetBelow)) {
    std::stable_sort(byOffset.begin(), byOffset.end(), offsetBelow);
  }
  std::vector<std::uint64_t>& fileOffsets = held.fileOffsets_;
  std::vector<std::uint64_t>& copyOffsets = held.copyOffsets_;
  std::vector<std::uint64_t> lengths;  // of each extent
  for (const std::size_t index : byOffset) {
    const ByteRange& range = ranges[index];
    if (lengths.empty() || range.offset > fileOffsets.back() + lengths.back()) {
      copyOffsets.push_back(lengths.empty() ? 0 : copyOffsets.back() + lengths.back());
      fileOffsets.push_back(range.offset);
      lengths.push_back(range.length);
    } else {
      lengths.back() = std::max(lengths.back(), range.offset + range.length - fileOffsets.back());
    }
  }
  const std::uint64_t total = lengths.empty() ? 0 : copyOffsets.back() + lengths.back();
  if (total > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const auto size = static_cast<std::size_t>(total);
  std::shared_ptr<std::uint8_t[]> storage(new std::uint8_t[std::max<std::size_t>(size, 1)]);  // read into
  prepareForWriting(storage.get(), size);
  std::uint64_t copied = 0;  // read into from its start
  for (std::size_t e = 0; e < lengths.size(); ++e) {
    const auto length = static_cast<std::size_t>(lengths[e]);
    if (!readExtent(fileOffsets[e], length, storage.get() + copyOffsets[e])) break;
    copied = copyOffsets[e] + length;
  }
  held.data_ = storage.get();
  held.keep_ = std::move(storage);
  // The ranges, in the order given, whose bytes were all read.
  std::size_t count = 0;
  for (; count < ranges.size(); ++count) {
    const ByteRange& range = ranges[count];
    const auto in = std::upper_bound(fileOffsets.begin(), fileOffsets.end(), range.offset) - 1;
    const std::uint64_t at = copyOffsets[static_cast<std::size_t>(in - fileOffsets.begin())] + (range.offset - *in);
    if (at > copied || copied - at < range.length) break;
  }
  return count;
}

}  // namespace platform

// Hints to the system about memory the program is about to write or read.
// Only hints: where they are not supported nothing happens.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// Tells the system that the `size` bytes at `data` are about to be written
// whole, so that it can back them in one go rather than page by page.
void prepareForWriting(void* data, std::size_t size);

// Tells the system that the `size` bytes at `data`, which lie in one
// mapping of a file (MappedBytes), are about to be read, so that it can
// make them present in one go rather than fault by fault.
void prepareForRead(const void* data, std::size_t size);

// Reserves room for `count` elements of `elements` that are about to be
// filled in; room for many is backed in one go rather than page by page.
template <typename T>
void reserveFilled(std::vector<T>& elements, std::size_t count) {
  elements.reserve(count);
  if (count * sizeof(T) >= std::size_t{64} * 1024) prepareForWriting(elements.data(), count * sizeof(T));
}

}  // namespace platform

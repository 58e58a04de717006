// Reading small pieces of a file at scattered, mostly rising positions
// (record heads, table entries, small segments) through a chunk read ahead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/platform.h"

namespace platform {

// A piece that lies within the chunk last read costs no call to the system;
// any other piece seeks and reads a new chunk from its position on. Pieces
// larger than the chunk are read directly. Where pieces lie far apart (a
// quarter of a chunk or more from one to the next), the chunk read is
// small: copying all that lies between them would cost more than the calls
// it saves. The file's own position is left wherever the last read put it,
// and the file must not change meanwhile.
class ReadAhead {
 public:
  ReadAhead(InputFile& file, std::size_t chunkSize) : file_(file), chunkSize_(chunkSize) {}

  // Copies the `count` bytes at `position` to `out`; false when the file
  // does not hold them all (it ends before them, or cannot be read there).
  bool readAt(std::uint64_t position, void* out, std::size_t count) {
    if (count == 0) return true;
    if (!chunkHolds(position, count)) {
      if (count > chunkSize_) {
        return position <= kLastPosition && file_.seek(static_cast<std::int64_t>(position)) &&
               file_.read(out, count) == count;
      }
      const bool farApart = position > lastPosition_ && position - lastPosition_ >= chunkSize_ / 4;
      const std::size_t length = farApart && count <= kSparseChunkSize ? kSparseChunkSize : chunkSize_;
      lastPosition_ = position;
      if (!fillChunk(position, length) || !chunkHolds(position, count)) return false;
    }
    lastPosition_ = position;
    std::memcpy(out, chunk_.data() + (position - chunkStart_), count);
    return true;
  }

 private:
  static constexpr auto kLastPosition =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The chunk read for pieces far apart: one page.
  static constexpr std::size_t kSparseChunkSize = 4096;

  // Reads up to `length` bytes (at most a chunk) from `position` on as the
  // chunk; false when nothing can be read.
  bool fillChunk(std::uint64_t position, std::size_t length) {
    if (chunk_.empty()) chunk_.resize(chunkSize_);
    chunkStart_ = position;
    chunkLength_ = 0;
    if (position > kLastPosition || !file_.seek(static_cast<std::int64_t>(position))) return false;
    chunkLength_ = file_.read(chunk_.data(), std::min(length, chunk_.size()));
    return chunkLength_ != 0;
  }

  bool chunkHolds(std::uint64_t position, std::size_t count) const {
    return position >= chunkStart_ && position - chunkStart_ <= chunkLength_ &&
           chunkLength_ - (position - chunkStart_) >= count;
  }

  InputFile& file_;
  std::size_t chunkSize_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t chunkStart_ = 0;
  std::size_t chunkLength_ = 0;
  std::uint64_t lastPosition_ = 0;  // of the piece asked for last
};

}  // namespace platform

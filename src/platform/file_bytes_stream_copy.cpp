// A stream (a pipe, a FIFO, a device) read into memory once (readStream),
// and read from there (StreamCopy).
#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/file_bytes_internal.h"
#include "platform/internal.h"

namespace platform {
namespace {

// A stream is read in steps that double, from this one up.
constexpr std::size_t kFirstStreamStep = std::size_t{64} * 1024;

class StreamCopy final : public InMemory {
 public:
  // The buffer is copied to the base, not moved, since the same call also reads its pointer and
  // size and arguments have no set order of evaluation.
  explicit StreamCopy(std::shared_ptr<const StreamBuffer> buffer)
      : InMemory(buffer, buffer->bytes.get(), buffer->size) {}

 protected:
  void populate(const std::uint8_t*, std::size_t) override {}  // in memory already
};

}  // namespace

std::unique_ptr<ByteReading> streamCopy(std::shared_ptr<const StreamBuffer> buffer) {
  return std::make_unique<StreamCopy>(std::move(buffer));
}

// Null when the file yields fewer than `length` bytes, so a short read is never passed on as the
// whole.
std::shared_ptr<const StreamBuffer> readShortFile(InputFile& file, std::size_t length) {
  auto read = std::make_shared<StreamBuffer>();
  read->bytes.reset(static_cast<std::uint8_t*>(std::malloc(length)));
  if (!read->bytes) throw std::bad_alloc();
  read->size = file.readAt(0, read->bytes.get(), length);
  if (read->size != length) return nullptr;
  return read;
}

// Grown by realloc, which moves large blocks without a copy where the
// system can.
std::optional<SystemError> readStream(InputFile& file, const StreamUse& use,
                                      std::shared_ptr<const StreamBuffer>& buffer, bool& whole) {
  const std::size_t streamsBound = largestStreams();
  const std::size_t streamBound = largestStream();
  // The inner min keeps the subtraction from wrapping: with a bound of 100 and 120 kept, the room
  // is 0.
  const std::size_t room = streamsBound - std::min(streamsBound, keptStreamBytes());
  const std::size_t bound = std::min(streamBound, room);
  const auto tooLong = [&] {
    return SystemError{bound < streamBound ? SystemError::Kind::StreamsTooLong : SystemError::Kind::StreamTooLong, 0, {}};
  };
  auto read = std::make_shared<StreamBuffer>();
  std::size_t capacity = 0;
  whole = true;
  for (;;) {
    // Stopping at readAtMost clears `whole` even if the stream ends exactly there, as its end has
    // not been seen.
    if (read->size >= use.readAtMost ||
        (!use.magic.empty() && read->size >= use.magic.size() &&
         !std::equal(use.magic.begin(), use.magic.end(), read->bytes.get()))) {
      whole = false;
      break;
    }
    if (read->size == capacity) {
      if (capacity > bound) return tooLong();
      // One byte beyond the bound tells a full stream from a longer one. With a bound of 100 KiB
      // the steps are 64 KiB, then 100 KiB + 1: only a longer stream fills that last byte.
      const std::size_t grown = std::min(std::max(2 * capacity, kFirstStreamStep), bound + 1);
      auto* bytes = static_cast<std::uint8_t*>(std::realloc(read->bytes.get(), grown));
      if (bytes == nullptr) throw std::bad_alloc();
      (void)read->bytes.release();
      read->bytes.reset(bytes);
      capacity = grown;
    }
    std::optional<SystemError> error;
    // Never zero here, so a read of nothing means the end.
    const std::size_t want = std::min(capacity, use.readAtMost) - read->size;
    const std::size_t got = file.readOn(read->bytes.get() + read->size, want, error);
    if (error) return error;
    if (got == 0) break;
    read->size += got;
  }
  // Set only on success; an error leaves the caller's buffer as it was.
  buffer = std::move(read);
  return std::nullopt;
}

}  // namespace platform

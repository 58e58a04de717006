// The parts of the byte view (file_bytes.h), shared among its sources and
// never included from outside platform/. Each way of reading a file is a
// class of its own, in a source of its own, and the way is chosen once, as
// the file opens (file_bytes.cpp):
// - MappedWhole (file_bytes_mapped_whole.cpp): the file mapped whole;
// - BufferedReads (file_bytes_buffered_reads.cpp): the file read through a
//   read-ahead buffer, where the system cannot map it whole;
// - MovingWindow (file_bytes_moving_window.cpp): a window that moves over
//   the file, mapped or read;
// - StreamCopy (file_bytes_stream_copy.cpp): the bytes of a stream (a pipe,
//   a FIFO, a device), read into memory once and kept for the process
//   (file_bytes_kept_streams.cpp).
// Copies of ranges, for the ways that hold no file in memory, are made in
// file_bytes_copies.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/file_bytes.h"
#include "platform/input_file.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace platform {

// Requests this far past the one before are read alone, a page at a time
// (kSparseRead bytes at most): bringing in all that lies between them
// would cost more than the calls.
inline constexpr std::uint64_t kFarApart = 4096;
inline constexpr std::size_t kSparseRead = 4096;

// Whether a request at `offset` lies far past the one before, at `before`.
constexpr bool farApart(std::uint64_t offset, std::uint64_t before) {
  return offset > before && offset - before >= kFarApart;
}

// One way of reading an open file.
class ByteReading {
 public:
  virtual ~ByteReading() = default;
  virtual std::optional<std::uint64_t> length() const = 0;
  // As FileBytes has them.
  virtual std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) = 0;
  virtual std::span<const std::uint8_t> from(std::uint64_t offset) = 0;
  virtual void willRead(ByteRange) {}
  virtual void skimForward() {}
  // As FileBytes::hold; `held` is empty when it is called.
  virtual std::size_t hold(std::span<const ByteRange> ranges, HeldBytes& held) = 0;

 protected:
  // Reads the `length` bytes of the file at `offset` into `to`; false when
  // the file does not hold them all.
  using ReadExtent = std::function<bool(std::uint64_t offset, std::size_t length, std::uint8_t* to)>;

  // Holds the file's bytes where they lie in memory: `data` is its first
  // byte, and `keep` keeps them there.
  static void holdInPlace(HeldBytes& held, std::shared_ptr<const void> keep, const std::uint8_t* data);
  // Holds one copy of the union of `ranges`: in file order, ranges that
  // overlap or touch form one extent, and each extent is read once, by
  // `readExtent`. Returns how many ranges, from the first, were read whole.
  // (file_bytes_copies.cpp)
  static std::size_t holdCopies(std::span<const ByteRange> ranges, HeldBytes& held, const ReadExtent& readExtent);
};

// A file whose bytes are all in memory, shared with what it holds: the
// file mapped whole, or the copy of a stream.
class InMemory : public ByteReading {
 public:
  InMemory(std::shared_ptr<const void> keep, const std::uint8_t* data, std::size_t size)
      : keep_(std::move(keep)), data_(data), size_(size) {}

  std::optional<std::uint64_t> length() const override { return size_; }
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override;
  std::span<const std::uint8_t> from(std::uint64_t offset) override;
  void willRead(ByteRange range) override;
  std::size_t hold(std::span<const ByteRange> ranges, HeldBytes& held) override;

 protected:
  // Brings the `size` bytes at `data` in at once, where that helps.
  virtual void populate(const std::uint8_t* data, std::size_t size) = 0;

 private:
  std::shared_ptr<const void> keep_;
  const std::uint8_t* data_;
  std::size_t size_;
};

// The ways of reading, each over what it reads.
std::unique_ptr<ByteReading> mappedWhole(MappedBytes mapped);
std::unique_ptr<ByteReading> bufferedReads(InputFile file);
std::unique_ptr<ByteReading> movingWindow(InputFile file, std::size_t windowSize);

// ------------------------------------------------------------- streams

// The bytes of a stream, read once.
struct StreamBuffer {
  struct Free {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes;
  std::size_t size = 0;
};

std::unique_ptr<ByteReading> streamCopy(std::shared_ptr<const StreamBuffer> buffer);

// The `length` bytes of a regular file from its start, read at once; null
// when the file no longer holds them all (it was cut short meanwhile), for
// the caller to read it another way.
std::shared_ptr<const StreamBuffer> readShortFile(InputFile& file, std::size_t length);

// Reads `file` from where it stands to its end into `buffer`, or as far as
// `use` needs (`whole` false then): at most the bound on one stream, and no
// more than the streams kept so far leave of the bound on all of them.
std::optional<SystemError> readStream(InputFile& file, const StreamUse& use,
                                      std::shared_ptr<const StreamBuffer>& buffer, bool& whole);

// The streams the process has read whole, by path and identity: the bytes
// of the stream at `path` when one read before is still there, else null.
std::shared_ptr<const StreamBuffer> keptStream(const NativeString& path);
// Keeps the bytes of the stream at `path`, read whole, for the process.
void keepStream(const NativeString& path, const std::shared_ptr<const StreamBuffer>& buffer);
// How many bytes the streams kept so far hold together.
std::size_t keptStreamBytes();

}  // namespace platform

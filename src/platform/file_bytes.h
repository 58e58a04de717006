// The bytes of one input file, as every reader sees them. A reader parses
// what this gives and never decides how the bytes are brought in: whether
// the file is mapped into memory or read into a buffer, when mapped pages
// are populated and what is read ahead is decided here, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/input_file.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace platform {

// The most bytes taken from a stream (a pipe, a FIFO, a character device):
// such a file is read into memory whole, once, and one that gives more than
// this is refused (SystemError::Kind::StreamTooLong), so that an endless
// one such as /dev/zero ends.
inline constexpr std::size_t kLargestStream = std::size_t{512} << 20;
// The most bytes kept from all the streams of one process together: a stream
// that would take them past this is refused (SystemError::Kind::StreamsTooLong).
inline constexpr std::size_t kLargestStreams = std::size_t{1} << 30;

// What a reader can use of a stream, so that no more of it is read than
// the reader needs to tell what it is.
struct StreamUse {
  // Reading stops after this many bytes, which are then all the view
  // gives: for a reader that needs no more (one byte past its own limit
  // tells a file too large).
  std::size_t readAtMost = std::numeric_limits<std::size_t>::max();
  // The bytes every file of this use starts with: a stream that starts
  // otherwise is read no further than its first bytes.
  std::span<const std::uint8_t> magic;
};

// A range of a file: `length` bytes from `offset` on.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One way of reading an open file (file_bytes_internal.h).
class ByteReading;

// Bytes of a file that stay valid for as long as this lives (or a move of
// it): views of the file in memory (mapped, or a stream's bytes), or one
// copy of the ranges asked for. Empty when nothing is held.
class HeldBytes {
 public:
  bool empty() const { return !keep_; }
  // The bytes of `range`, one of those that FileBytes::hold held here.
  std::span<const std::uint8_t> bytesOf(ByteRange range) const;

 private:
  friend class ByteReading;  // which fills them in
  std::shared_ptr<const void> keep_;
  const std::uint8_t* data_ = nullptr;
  // A copy: where each stretch of the file it holds starts, in the file
  // (ascending) and from data_ on. None: data_ is the file's first byte.
  std::vector<std::uint64_t> fileOffsets_;
  std::vector<std::uint64_t> copyOffsets_;
};

// Whether a file opened: true when it did, else the system's reason (for a
// stream also a read error, or StreamTooLong).
class [[nodiscard]] OpenResult {
 public:
  OpenResult() = default;  // opened
  OpenResult(SystemError refusal) : refusal_(std::move(refusal)) {}
  explicit operator bool() const { return !refusal_; }
  // Why it did not open; only when it did not.
  const SystemError& refusal() const { return *refusal_; }

 private:
  std::optional<SystemError> refusal_;
};

// One input file opened for reading.
//
// How the file is gone over is chosen when it is opened:
// - whole: a short file is read into memory at once, a longer one mapped
//   whole where the system allows (and read through a buffer that reads
//   ahead where it does not); for a file read mostly once, in any order,
//   whose bytes the reader keeps (hold);
// - windowed: a window of the given size moves over the file, read into a
//   buffer; for large files read mostly forwards. The file's length is
//   asked again at every move, so a file that grows or shrinks is taken as
//   it is when the window gets there.
// A stream (InputFile::isStream) is read whole into memory as it opens,
// either way, from its start to its end: at most kLargestStream bytes (and
// kLargestStreams for all of them together), and a read error refuses it
// rather than ending it early; a StreamUse can stop the reading sooner.
// The bytes of a stream read whole stay for the rest of the process, so
// that opening the same pipe or FIFO again (the walk reopens firmware
// files) gives them again instead of a drained pipe or a wait for a writer.
// Either way a mapped file that is cut short under the run ends the
// program as MappedBytes describes.
class FileBytes {
 public:
  FileBytes();
  ~FileBytes();
  FileBytes(FileBytes&&) noexcept;
  FileBytes& operator=(FileBytes&&) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Opens `path`, to be gone over whole or through a window of
  // `windowSize` bytes (a multiple of kMappingAlignment).
  // A stream is read as `use` says.
  OpenResult openWhole(const NativeString& path, const StreamUse& use = {});
  OpenResult openWindowed(const NativeString& path, std::size_t windowSize);
  bool isOpen() const;
  void close();
  // The path as opened.
  const NativeString& path() const;

  // The file's length now; none when the system cannot tell it.
  std::optional<std::uint64_t> length() const;

  // The `count` bytes at `offset`, or an empty span when the file does not
  // hold them all. Valid until the next call on this object.
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count);
  // The bytes from `offset` on, as many as are held in a row there (to the
  // end of the window, or of the file): at least one, or an empty span when
  // the file holds no byte at `offset`. Valid until the next call.
  std::span<const std::uint8_t> from(std::uint64_t offset);

  // Tells that the bytes of `range` are about to be read, so that they can
  // be brought in at once (a mapped file's pages populated in one call).
  // Only a hint.
  void willRead(ByteRange range);

  // Tells that the requests from here on go forward over the file, each a
  // few bytes, with what lies between them skipped (a table of record
  // heads), until one goes back. Only a hint: the window is then read in
  // smaller pieces, and a request far past the one before read alone.
  void skimForward();

  // Holds the bytes of every range in `ranges` (each within the file) in
  // `held`, valid for as long as it lives: each byte of the file held once,
  // however many ranges cover it; held.bytesOf(range) gives them. Returns
  // how many ranges, from the first, are held: fewer than all when the file
  // no longer holds one (it was cut short meanwhile).
  std::size_t hold(std::span<const ByteRange> ranges, HeldBytes& held);

 private:
  OpenResult open(const NativeString& path, std::size_t windowSize, const StreamUse& use);

  NativeString path_;
  std::unique_ptr<ByteReading> reading_;  // the way chosen as the file opened; none while closed
};

}  // namespace platform

// The byte view: the file opened, the way of reading it chosen once, and
// every request handed to that way (file_bytes_internal.h lists them).
#include "platform/file_bytes.h"

#include <algorithm>
#include <limits>

#include "platform/file_bytes_internal.h"
#include "platform/paths.h"

namespace platform {
namespace {

// A file mapped whole ends here at the latest: no ELF entry can name a
// byte beyond 2^33 (32-bit offsets and sizes, summed), and a larger file is
// read instead.
constexpr std::uint64_t kLargestWholeMapping = std::uint64_t{1} << 33;

SystemError isDirectoryError() {
  SystemError error;
  error.kind = SystemError::Kind::IsDirectory;
  return error;
}

// A file read whole that is shorter than this is copied into memory with
// one read: mapping it costs a call to map, a fault for its pages and a
// call to undo it (with the processor's address cache flushed), more than
// copying a few pages does (1,000 patch files of 5 KiB checked against a
// 64 MiB image: 0.86 times the processor time they took mapped).
constexpr std::uint64_t kCopiedWholeBelow = std::uint64_t{256} * 1024;

// How an opened file that is no stream is read: through a window of
// `windowSize` bytes, or whole (a short file copied into memory; a longer
// one mapped where the system allows, else read through buffers).
std::unique_ptr<ByteReading> chooseReading(InputFile file, std::size_t windowSize) {
  if (windowSize != 0) return movingWindow(std::move(file), windowSize);
  const auto fileLength = file.length();
  if (fileLength && *fileLength != 0 && *fileLength < kCopiedWholeBelow) {
    if (auto copied = readShortFile(file, static_cast<std::size_t>(*fileLength))) return streamCopy(std::move(copied));
  }
  if (fileLength && *fileLength != 0 && *fileLength <= kLargestWholeMapping &&
      *fileLength <= std::numeric_limits<std::size_t>::max()) {
    MappedBytes mapped = file.map(0, static_cast<std::size_t>(*fileLength));
    if (!mapped.empty()) return mappedWhole(std::move(mapped));
  }
  return bufferedReads(std::move(file));
}

}  // namespace

void ByteReading::holdInPlace(HeldBytes& held, std::shared_ptr<const void> keep, const std::uint8_t* data) {
  held.keep_ = std::move(keep);
  held.data_ = data;
}

std::span<const std::uint8_t> HeldBytes::bytesOf(ByteRange range) const {
  const auto length = static_cast<std::size_t>(range.length);
  if (fileOffsets_.empty()) return {data_ + range.offset, length};
  const auto in = static_cast<std::size_t>(
      std::upper_bound(fileOffsets_.begin(), fileOffsets_.end(), range.offset) - fileOffsets_.begin() - 1);
  return {data_ + copyOffsets_[in] + (range.offset - fileOffsets_[in]), length};
}

FileBytes::FileBytes() = default;
FileBytes::~FileBytes() = default;
FileBytes::FileBytes(FileBytes&&) noexcept = default;
FileBytes& FileBytes::operator=(FileBytes&&) noexcept = default;

OpenResult FileBytes::openWhole(const NativeString& path, const StreamUse& use) { return open(path, 0, use); }

OpenResult FileBytes::openWindowed(const NativeString& path, std::size_t windowSize) {
  return open(path, windowSize, {});
}

OpenResult FileBytes::open(const NativeString& path, std::size_t windowSize, const StreamUse& use) {
  close();
  // A stream read before is not opened again: its bytes are kept.
  if (auto kept = keptStream(path)) {
    reading_ = streamCopy(std::move(kept));
    path_ = path;
    return {};
  }
  // A directory opens for reading on some systems and reads as nothing; on
  // others it does not open, for a reason that does not say why.
  InputFile file;
  if (!file.open(path)) {
    if (isDirectory(path)) return isDirectoryError();
    return file.openError();
  }
  if (isDirectory(path)) return isDirectoryError();
  if (file.isStream()) {
    std::shared_ptr<const StreamBuffer> buffer;
    bool whole = true;
    if (auto refused = readStream(file, use, buffer, whole)) return std::move(*refused);
    // A stream read in part is not kept: what it gave is no whole file.
    if (whole) keepStream(path, buffer);
    reading_ = streamCopy(std::move(buffer));
  } else {
    reading_ = chooseReading(std::move(file), windowSize);
  }
  path_ = path;
  return {};
}

bool FileBytes::isOpen() const { return reading_ != nullptr; }

void FileBytes::close() {
  reading_.reset();
  path_.clear();
}

const NativeString& FileBytes::path() const { return path_; }

std::optional<std::uint64_t> FileBytes::length() const {
  if (!reading_) return std::nullopt;
  return reading_->length();
}

std::span<const std::uint8_t> FileBytes::bytes(std::uint64_t offset, std::size_t count) {
  if (!reading_) return {};
  return reading_->bytes(offset, count);
}

std::span<const std::uint8_t> FileBytes::from(std::uint64_t offset) {
  if (!reading_) return {};
  return reading_->from(offset);
}

void FileBytes::willRead(ByteRange range) {
  if (reading_) reading_->willRead(range);
}

void FileBytes::skimForward() {
  if (reading_) reading_->skimForward();
}

std::size_t FileBytes::hold(std::span<const ByteRange> ranges, HeldBytes& held) {
  held = {};
  if (!reading_) return 0;
  return reading_->hold(ranges, held);
}

}  // namespace platform

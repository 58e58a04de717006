// How the bytes of an input file are brought in. Each way of reading is a
// class of its own, and the way is chosen once, as the file opens
// (chooseReading):
// - MappedWhole: the file mapped whole;
// - BufferedReads: the file read through a read-ahead buffer, where the
//   system cannot map it whole;
// - MovingWindow: a window that moves over the file, mapped or read;
// - StreamCopy: the bytes of a stream (a pipe, a FIFO, a device), read into
//   memory once and kept for the process.
#include "platform/file_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <new>

#include "platform/input_file.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/test_seams.h"

namespace platform {
namespace {

// A file mapped whole ends here at the latest: no ELF entry can name a
// byte beyond 2^33 (32-bit offsets and sizes, summed), and a larger file is
// read instead.
constexpr std::uint64_t kLargestWholeMapping = std::uint64_t{1} << 33;
// Read without a mapping, small requests come through a read-ahead buffer.
constexpr std::size_t kReadAheadSize = std::size_t{16} * 1024;
// Requests this far past the one before are read alone, a page at a time:
// bringing in all that lies between them would cost more than the calls.
constexpr std::uint64_t kFarApart = 4096;
constexpr std::size_t kSparseRead = 4096;
// Mapped pages are populated a step at a time as they are first asked for:
// one call to the system for a step instead of a fault every few pages.
// While the reading moves on, each step is twice the one before (up to the
// window); a jump starts again from the smallest.
constexpr std::size_t kSmallestPopulateStep = std::size_t{64} * 1024;
// Held ranges close together are populated as one.
constexpr std::uint64_t kCloseAfter = std::size_t{64} * 1024;
constexpr int kMostPopulateCalls = 64;
// A stream is read in steps that double, from this one up.
constexpr std::size_t kFirstStreamStep = std::size_t{64} * 1024;
std::size_t streamBound = kLargestStream;
std::size_t streamsBound = kLargestStreams;
std::size_t streamsKept = 0;  // bytes of the streams kept so far

SystemError isDirectoryError() {
  SystemError error;
  error.kind = SystemError::Kind::IsDirectory;
  return error;
}

// What a way of reading holds for FileBytes::hold, handed on to HeldBytes.
struct Held {
  std::shared_ptr<const void> keep;
  const std::uint8_t* data = nullptr;
  std::vector<std::uint64_t> fileOffsets;  // a copy: its stretches (HeldBytes)
  std::vector<std::uint64_t> copyOffsets;
};

}  // namespace

// One way of reading an open file.
class ByteReading {
 public:
  virtual ~ByteReading() = default;
  virtual std::optional<std::uint64_t> length() const = 0;
  // As FileBytes has them.
  virtual std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) = 0;
  virtual std::span<const std::uint8_t> from(std::uint64_t offset) = 0;
  virtual void willRead(ByteRange) {}
  virtual std::size_t hold(std::span<const ByteRange> ranges, Held& held) = 0;
};

namespace {

// ------------------------------------------------------ bytes in memory

// A file whose bytes are all in memory, shared with what it holds: the
// file mapped whole, or the copy of a stream.
class InMemory : public ByteReading {
 public:
  InMemory(std::shared_ptr<const void> keep, const std::uint8_t* data, std::size_t size)
      : keep_(std::move(keep)), data_(data), size_(size) {}

  std::optional<std::uint64_t> length() const override { return size_; }

  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    if (count == 0 || offset > size_ || size_ - offset < count) return {};
    return {data_ + offset, count};
  }

  std::span<const std::uint8_t> from(std::uint64_t offset) override {
    if (offset >= size_) return {};
    const auto at = static_cast<std::size_t>(offset);
    return {data_ + at, size_ - at};
  }

  void willRead(ByteRange range) override {
    if (range.offset >= size_) return;
    populate(data_ + range.offset, static_cast<std::size_t>(std::min<std::uint64_t>(range.length, size_ - range.offset)));
  }

  // They are held where they lie in the file, and populated in a few calls:
  // a range that starts inside the last extent populated, or close after
  // it, extends it; ranges in no order are left to come in as read.
  std::size_t hold(std::span<const ByteRange> ranges, Held& held) override {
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
    held.keep = keep_;
    held.data = data_;
    return count;
  }

 protected:
  // Brings the `size` bytes at `data` in at once, where that helps.
  virtual void populate(const std::uint8_t* data, std::size_t size) = 0;

 private:
  std::shared_ptr<const void> keep_;
  const std::uint8_t* data_;
  std::size_t size_;
};

class MappedWhole final : public InMemory {
 public:
  explicit MappedWhole(std::shared_ptr<const MappedBytes> mapped)
      : InMemory(mapped, mapped->data(), mapped->size()) {}

 protected:
  void populate(const std::uint8_t* data, std::size_t size) override { prepareForRead(data, size); }
};

// The bytes of a stream, read once.
struct StreamBuffer {
  struct Free {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes;
  std::size_t size = 0;
};

class StreamCopy final : public InMemory {
 public:
  explicit StreamCopy(std::shared_ptr<const StreamBuffer> buffer)
      : InMemory(buffer, buffer->bytes.get(), buffer->size) {}

 protected:
  void populate(const std::uint8_t*, std::size_t) override {}  // in memory already
};

// Reads `file` from where it stands to its end into `buffer`, or as far as
// `use` needs (`whole` false then): at most streamBound bytes, and no more
// than the streams kept so far leave of streamsBound. Grown by realloc,
// which moves large blocks without a copy where the system can.
std::optional<SystemError> readStream(InputFile& file, const StreamUse& use,
                                      std::shared_ptr<const StreamBuffer>& buffer, bool& whole) {
  const std::size_t room = streamsBound - std::min(streamsBound, streamsKept);
  const std::size_t bound = std::min(streamBound, room);
  const auto tooLong = [&] {
    return SystemError{bound < streamBound ? SystemError::Kind::StreamsTooLong : SystemError::Kind::StreamTooLong, 0, {}};
  };
  auto read = std::make_shared<StreamBuffer>();
  std::size_t capacity = 0;
  whole = true;
  for (;;) {
    if (read->size >= use.readAtMost ||
        (!use.magic.empty() && read->size >= use.magic.size() &&
         !std::equal(use.magic.begin(), use.magic.end(), read->bytes.get()))) {
      whole = false;
      break;
    }
    if (read->size == capacity) {
      if (capacity > bound) return tooLong();
      const std::size_t grown = std::min(std::max(2 * capacity, kFirstStreamStep), bound + 1);
      auto* bytes = static_cast<std::uint8_t*>(std::realloc(read->bytes.get(), grown));
      if (bytes == nullptr) throw std::bad_alloc();
      (void)read->bytes.release();
      read->bytes.reset(bytes);
      capacity = grown;
    }
    std::optional<SystemError> error;
    const std::size_t want = std::min(capacity, use.readAtMost) - read->size;
    const std::size_t got = file.readOn(read->bytes.get() + read->size, want, error);
    if (error) return error;
    if (got == 0) break;
    read->size += got;
  }
  buffer = std::move(read);
  return std::nullopt;
}

// The streams the process has read, by path and identity.
struct KeptStream {
  NativeString path;
  FileIdentity identity;
  std::shared_ptr<const StreamBuffer> buffer;
};
std::vector<KeptStream>& keptStreams() {
  static std::vector<KeptStream> kept;
  return kept;
}

std::shared_ptr<const StreamBuffer> keptStream(const NativeString& path) {
  const auto identity = streamIdentity(path);
  if (!identity) return nullptr;
  for (const KeptStream& kept : keptStreams()) {
    if (kept.path == path && kept.identity == *identity) return kept.buffer;
  }
  return nullptr;
}

void keepStream(const NativeString& path, const std::shared_ptr<const StreamBuffer>& buffer) {
  if (const auto identity = streamIdentity(path)) keptStreams().push_back({path, *identity, buffer});
  streamsKept += buffer->size;
}

// ------------------------------------------------------ copies of ranges

// Holds one copy of the union of `ranges`: in file order, ranges that
// overlap or touch form one extent, and each extent is read once, by
// `readExtent(offset, length, to)`, false when the file does not hold it.
template <typename ReadExtent>
std::size_t holdCopies(std::span<const ByteRange> ranges, Held& held, ReadExtent readExtent) {
  std::vector<std::size_t> byOffset(ranges.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  const auto offsetBelow = [&ranges](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; };
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), offsetBelow)) {
    std::stable_sort(byOffset.begin(), byOffset.end(), offsetBelow);
  }
  std::vector<std::uint64_t> lengths;  // of each extent
  for (const std::size_t index : byOffset) {
    const ByteRange& range = ranges[index];
    if (lengths.empty() || range.offset > held.fileOffsets.back() + lengths.back()) {
      held.copyOffsets.push_back(lengths.empty() ? 0 : held.copyOffsets.back() + lengths.back());
      held.fileOffsets.push_back(range.offset);
      lengths.push_back(range.length);
    } else {
      lengths.back() = std::max(lengths.back(), range.offset + range.length - held.fileOffsets.back());
    }
  }
  const std::uint64_t total = lengths.empty() ? 0 : held.copyOffsets.back() + lengths.back();
  if (total > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const auto size = static_cast<std::size_t>(total);
  std::shared_ptr<std::uint8_t[]> storage(new std::uint8_t[std::max<std::size_t>(size, 1)]);  // read into
  prepareForWriting(storage.get(), size);
  std::uint64_t copied = 0;  // read into from its start
  for (std::size_t e = 0; e < lengths.size(); ++e) {
    const auto length = static_cast<std::size_t>(lengths[e]);
    if (!readExtent(held.fileOffsets[e], length, storage.get() + held.copyOffsets[e])) break;
    copied = held.copyOffsets[e] + length;
  }
  held.data = storage.get();
  held.keep = std::move(storage);
  // The ranges, in the order given, whose bytes were all read.
  std::size_t count = 0;
  for (; count < ranges.size(); ++count) {
    const ByteRange& range = ranges[count];
    const auto in = std::upper_bound(held.fileOffsets.begin(), held.fileOffsets.end(), range.offset) - 1;
    const std::uint64_t at = held.copyOffsets[static_cast<std::size_t>(in - held.fileOffsets.begin())] + (range.offset - *in);
    if (at > copied || copied - at < range.length) break;
  }
  return count;
}

// ------------------------------------------------------- buffered reads

// A file read whole where it cannot be mapped: small requests come through
// a read-ahead buffer, large ones are read alone.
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
  std::size_t hold(std::span<const ByteRange> ranges, Held& held) override {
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
      const bool farApart = offset > lastOffset_ && offset - lastOffset_ >= kReadAheadSize / 4;
      readAheadFrom(offset, farApart && count <= kSparseRead ? kSparseRead : kReadAheadSize);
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

// -------------------------------------------------------- moving window

// A window of a fixed size that moves over the file: mapped, or read into
// a buffer where the system cannot map it. The file's length is asked
// again at every move.
class MovingWindow final : public ByteReading {
 public:
  MovingWindow(InputFile file, std::size_t windowSize) : file_(std::move(file)), windowSize_(windowSize) {}

  std::optional<std::uint64_t> length() const override { return file_.length(); }

  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    const auto found = count == 0 ? std::span<const std::uint8_t>() : windowBytes(offset, count);
    lastOffset_ = offset;
    return found;
  }

  std::span<const std::uint8_t> from(std::uint64_t offset) override {
    if (!windowHolds(offset)) moveWindow(offset);
    const std::uint64_t at = offset - windowStart_;
    if (at >= windowLength_) return {};
    const auto index = static_cast<std::size_t>(at);
    if (!mapping_.empty() && (index < populatedBegin_ || index >= populatedEnd_)) populateAround(index);
    return {window_ + index, windowLength_ - index};
  }

  std::size_t hold(std::span<const ByteRange> ranges, Held& held) override {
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
    // A mapped window spans kMappedWindows read ones (the benchmark's probe
    // of 65,536 record heads in a 64 MiB image: 1.29 times `cat` of the
    // image with one, 0.84 with four).
    const std::size_t mappedSpan = windowSize_ * kMappedWindows;
    const std::uint64_t mappedStart = offset - offset % mappedSpan;
    if (const auto fileLength = file_.length(); fileLength && *fileLength > mappedStart) {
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
    windowStart_ = offset - offset % windowSize_;
    span_ = windowSize_;
    if (!buffer_) buffer_.reset(new std::uint8_t[windowSize_]);  // left uninitialised: read into
    window_ = buffer_.get();
    windowLength_ = file_.readAt(windowStart_, buffer_.get(), windowSize_);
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
    // alone: moving the window there would bring in all around it.
    const bool farApart = offset > lastOffset_ && offset - lastOffset_ >= kFarApart;
    if (farApart && count <= kSparseRead && !windowHolds(offset)) {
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
};

// ---------------------------------------------------------- the choice

// How an opened file that is no stream is read: through a window of
// `windowSize` bytes, or whole (mapped where the system allows, else
// through buffers).
std::unique_ptr<ByteReading> chooseReading(InputFile file, std::size_t windowSize) {
  if (windowSize != 0) return std::make_unique<MovingWindow>(std::move(file), windowSize);
  const auto fileLength = file.length();
  if (fileLength && *fileLength != 0 && *fileLength <= kLargestWholeMapping &&
      *fileLength <= std::numeric_limits<std::size_t>::max()) {
    MappedBytes mapped = file.map(0, static_cast<std::size_t>(*fileLength));
    if (!mapped.empty()) return std::make_unique<MappedWhole>(std::make_shared<const MappedBytes>(std::move(mapped)));
  }
  return std::make_unique<BufferedReads>(std::move(file));
}

}  // namespace

void setStreamBound(std::size_t bound) { streamBound = bound; }
void setStreamsBound(std::size_t bound) { streamsBound = bound; }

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
    reading_ = std::make_unique<StreamCopy>(std::move(kept));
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
    reading_ = std::make_unique<StreamCopy>(std::move(buffer));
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

std::size_t FileBytes::hold(std::span<const ByteRange> ranges, HeldBytes& held) {
  held = {};
  if (!reading_) return 0;
  Held parts;
  const std::size_t count = reading_->hold(ranges, parts);
  held.keep_ = std::move(parts.keep);
  held.data_ = parts.data;
  held.fileOffsets_ = std::move(parts.fileOffsets);
  held.copyOffsets_ = std::move(parts.copyOffsets);
  return count;
}

}  // namespace platform

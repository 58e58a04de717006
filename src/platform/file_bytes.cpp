// How the bytes of an input file are brought in: mapped whole, through a
// window that moves over the file, or read into buffers where the system
// cannot map the file.
#include "platform/file_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <new>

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

SystemError isDirectoryError() {
  SystemError error;
  error.kind = SystemError::Kind::IsDirectory;
  return error;
}

// A stream is read in steps that double, from this one up.
constexpr std::size_t kFirstStreamStep = std::size_t{64} * 1024;
std::size_t streamBound = kLargestStream;

// The bytes of a stream, read once.
struct StreamCopy {
  struct Free {
    void operator()(std::uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes;
  std::size_t size = 0;
  const std::uint8_t* data() const { return bytes.get(); }
};

// Reads `file` from where it stands to its end into `copy`: at most
// streamBound bytes. Grown by realloc, which moves large blocks without a
// copy where the system can.
std::optional<SystemError> readStream(InputFile& file, std::shared_ptr<const StreamCopy>& copy) {
  auto read = std::make_shared<StreamCopy>();
  std::size_t capacity = 0;
  for (;;) {
    if (read->size == capacity) {
      if (capacity > streamBound) return SystemError{SystemError::Kind::StreamTooLong, 0, {}};
      const std::size_t grown = std::min(std::max(2 * capacity, kFirstStreamStep), streamBound + 1);
      auto* bytes = static_cast<std::uint8_t*>(std::realloc(read->bytes.get(), grown));
      if (bytes == nullptr) throw std::bad_alloc();
      (void)read->bytes.release();
      read->bytes.reset(bytes);
      capacity = grown;
    }
    std::optional<SystemError> error;
    const std::size_t got = file.readOn(read->bytes.get() + read->size, capacity - read->size, error);
    if (error) return error;
    if (got == 0) break;
    read->size += got;
  }
  copy = std::move(read);
  return std::nullopt;
}

// The streams the process has read, by path and identity.
struct KeptStream {
  NativeString path;
  FileIdentity identity;
  std::shared_ptr<const StreamCopy> copy;
};
std::vector<KeptStream>& keptStreams() {
  static std::vector<KeptStream> kept;
  return kept;
}

std::shared_ptr<const StreamCopy> keptStream(const NativeString& path) {
  const auto identity = streamIdentity(path);
  if (!identity) return nullptr;
  for (const KeptStream& kept : keptStreams()) {
    if (kept.path == path && kept.identity == *identity) return kept.copy;
  }
  return nullptr;
}

void keepStream(const NativeString& path, const std::shared_ptr<const StreamCopy>& copy) {
  if (const auto identity = streamIdentity(path)) keptStreams().push_back({path, *identity, copy});
}

}  // namespace

void setStreamBound(std::size_t bound) { streamBound = bound; }

struct FileBytes::State {
  InputFile file;
  NativeString path;
  std::size_t windowSize = 0;  // 0: the file is gone over whole

  // Whole: the file's bytes in memory, shared with what it holds: the
  // mapping of the file, or the copy of a stream.
  std::shared_ptr<const void> whole;
  const std::uint8_t* wholeData = nullptr;
  std::size_t wholeSize = 0;
  bool wholeMapped = false;

  // Windowed: the window, mapped or read into `windowBuffer`.
  MappedBytes windowMapping;
  std::unique_ptr<std::uint8_t[]> windowBuffer;
  const std::uint8_t* window = nullptr;
  std::uint64_t windowStart = 0;
  std::size_t windowLength = 0;
  bool windowPlaced = false;
  std::size_t populatedBegin = 0;  // the part of a mapped window populated
  std::size_t populatedEnd = 0;
  std::size_t populateStep = kSmallestPopulateStep;

  // Unmapped reading: a read-ahead buffer (whole), requests read alone,
  // and requests that cross a window's end.
  std::vector<std::uint8_t> readAhead;
  std::uint64_t readAheadStart = 0;
  std::size_t readAheadLength = 0;
  std::vector<std::uint8_t> scratch;

  // The request before, for reads far apart.
  std::uint64_t lastOffset = 0;

  // --------------------------------------------------------------- whole

  void mapWhole() {
    const auto fileLength = file.length();
    if (!fileLength || *fileLength == 0 || *fileLength > kLargestWholeMapping ||
        *fileLength > std::numeric_limits<std::size_t>::max()) {
      return;
    }
    MappedBytes mapped = file.map(0, static_cast<std::size_t>(*fileLength));
    if (mapped.empty()) return;
    const auto held = std::make_shared<MappedBytes>(std::move(mapped));
    wholeData = held->data();
    wholeSize = held->size();
    wholeMapped = true;
    whole = held;
  }

  void keepWhole(std::shared_ptr<const StreamCopy> copy) {
    wholeData = copy->data();
    wholeSize = copy->size;
    wholeMapped = false;
    whole = std::move(copy);
  }

  void forgetWhole() {
    whole.reset();
    wholeData = nullptr;
    wholeSize = 0;
    wholeMapped = false;
  }

  std::span<const std::uint8_t> wholeBytes(std::uint64_t offset, std::size_t count) const {
    if (offset > wholeSize || wholeSize - offset < count) return {};
    return {wholeData + offset, count};
  }

  // Reads up to `length` bytes from `offset` on into the read-ahead buffer.
  bool fillReadAhead(std::uint64_t offset, std::size_t length) {
    if (readAhead.empty()) readAhead.resize(kReadAheadSize);
    readAheadStart = offset;
    readAheadLength = file.readAt(offset, readAhead.data(), std::min(length, readAhead.size()));
    return readAheadLength != 0;
  }

  bool readAheadHolds(std::uint64_t offset, std::size_t count) const {
    return offset >= readAheadStart && offset - readAheadStart <= readAheadLength && readAheadLength - (offset - readAheadStart) >= count;
  }

  std::span<const std::uint8_t> readBytes(std::uint64_t offset, std::size_t count) {
    if (!readAheadHolds(offset, count)) {
      if (count > kReadAheadSize) return readAlone(offset, count);
      const bool farApart = offset > lastOffset && offset - lastOffset >= kReadAheadSize / 4;
      fillReadAhead(offset, farApart && count <= kSparseRead ? kSparseRead : kReadAheadSize);
      if (!readAheadHolds(offset, count)) return {};
    }
    return {readAhead.data() + (offset - readAheadStart), count};
  }

  std::span<const std::uint8_t> readAlone(std::uint64_t offset, std::size_t count) {
    if (scratch.size() < count) scratch.resize(count);
    if (file.readAt(offset, scratch.data(), count) != count) return {};
    return {scratch.data(), count};
  }

  // ------------------------------------------------------------ windowed

  bool windowHolds(std::uint64_t offset) const {
    return windowPlaced && offset >= windowStart && offset - windowStart < windowSize;
  }

  void forgetWindow() {
    windowMapping.reset();
    windowPlaced = false;
    windowLength = 0;
    populatedBegin = populatedEnd = 0;
  }

  void moveWindow(std::uint64_t offset) {
    forgetWindow();
    windowPlaced = true;
    windowStart = offset - offset % windowSize;
    if (const auto fileLength = file.length(); fileLength && *fileLength > windowStart) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, *fileLength - windowStart));
      windowMapping = file.map(windowStart, count);
      if (!windowMapping.empty()) {
        window = windowMapping.data();
        windowLength = count;
        return;
      }
    }
    if (!windowBuffer) windowBuffer.reset(new std::uint8_t[windowSize]);  // left uninitialised: read into
    window = windowBuffer.get();
    windowLength = file.readAt(windowStart, windowBuffer.get(), windowSize);
  }

  void populateAround(std::size_t at) {
    const bool movingOn = populatedEnd != 0 && at >= populatedEnd && at - populatedEnd < populateStep;
    populateStep = movingOn ? std::min(2 * populateStep, windowSize) : kSmallestPopulateStep;
    const std::size_t begin = movingOn ? populatedEnd : at - at % kSmallestPopulateStep;
    const std::size_t end = std::min(windowLength, begin + populateStep);
    prepareForRead(window + begin, end - begin);
    if (!movingOn) populatedBegin = begin;
    populatedEnd = end;
  }

  std::span<const std::uint8_t> windowFrom(std::uint64_t offset) {
    if (!windowHolds(offset)) moveWindow(offset);
    const std::uint64_t at = offset - windowStart;
    if (at >= windowLength) return {};
    const auto index = static_cast<std::size_t>(at);
    if (!windowMapping.empty() && (index < populatedBegin || index >= populatedEnd)) populateAround(index);
    return {window + index, windowLength - index};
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
    const bool farApart = offset > lastOffset && offset - lastOffset >= kFarApart;
    if (farApart && count <= kSparseRead && !windowHolds(offset)) return readAlone(offset, count);
    if (const auto here = windowFrom(offset); here.size() >= count) {
      return here.first(count);
    }
    if (scratch.size() < count) scratch.resize(count);
    if (!copyAcross(offset, scratch.data(), count)) return {};
    return {scratch.data(), count};
  }

  // ------------------------------------------------------------ any mode

  std::span<const std::uint8_t> from(std::uint64_t offset) {
    if (windowSize != 0) return windowFrom(offset);
    if (whole) {
      if (offset >= wholeSize) return {};
      const auto at = static_cast<std::size_t>(offset);
      return {wholeData + at, wholeSize - at};
    }
    if (!readAheadHolds(offset, 1) && !fillReadAhead(offset, kReadAheadSize)) return {};
    return {readAhead.data() + (offset - readAheadStart), readAheadLength - static_cast<std::size_t>(offset - readAheadStart)};
  }

  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) {
    std::span<const std::uint8_t> found;
    if (count == 0) {
      found = {};
    } else if (windowSize != 0) {
      found = windowBytes(offset, count);
    } else if (whole) {
      found = wholeBytes(offset, count);
    } else {
      found = readBytes(offset, count);
    }
    lastOffset = offset;
    return found;
  }
};

FileBytes::FileBytes() : state_(std::make_unique<State>()) {}
FileBytes::~FileBytes() = default;
FileBytes::FileBytes(FileBytes&&) noexcept = default;
FileBytes& FileBytes::operator=(FileBytes&&) noexcept = default;

std::optional<SystemError> FileBytes::openWhole(const NativeString& path) {
  return openWindowed(path, 0);
}

std::optional<SystemError> FileBytes::openWindowed(const NativeString& path, std::size_t windowSize) {
  close();
  State& s = *state_;
  // A stream read before is not opened again: its bytes are kept.
  if (auto copy = keptStream(path)) {
    s.path = path;
    s.windowSize = 0;
    s.keepWhole(std::move(copy));
    return std::nullopt;
  }
  // A directory opens for reading on some systems and reads as nothing; on
  // others it does not open, for a reason that does not say why.
  if (!s.file.open(path)) {
    if (isDirectory(path)) return isDirectoryError();
    return s.file.openError();
  }
  if (isDirectory(path)) {
    s.file.close();
    return isDirectoryError();
  }
  if (s.file.isStream()) {
    std::shared_ptr<const StreamCopy> copy;
    const auto refused = readStream(s.file, copy);
    s.file.close();
    if (refused) return refused;
    keepStream(path, copy);
    s.path = path;
    s.windowSize = 0;
    s.keepWhole(std::move(copy));
    return std::nullopt;
  }
  s.path = path;
  s.windowSize = windowSize;
  if (windowSize == 0) s.mapWhole();
  return std::nullopt;
}

bool FileBytes::isOpen() const { return state_->file.isOpen() || state_->whole != nullptr; }

void FileBytes::close() {
  State& s = *state_;
  s.forgetWindow();
  s.forgetWhole();
  s.file.close();
  s.path.clear();
  s.readAheadLength = 0;
  s.lastOffset = 0;
}

const NativeString& FileBytes::path() const { return state_->path; }

std::optional<std::uint64_t> FileBytes::length() const {
  if (state_->whole) return state_->wholeSize;
  return state_->file.length();
}

std::span<const std::uint8_t> FileBytes::bytes(std::uint64_t offset, std::size_t count) {
  return state_->bytes(offset, count);
}

bool FileBytes::copy(std::uint64_t offset, void* out, std::size_t count) {
  if (count == 0) return true;
  if (state_->windowSize != 0) {
    // Across windows, without a copy in between.
    const bool whole = state_->copyAcross(offset, static_cast<std::uint8_t*>(out), count);
    state_->lastOffset = offset;
    return whole;
  }
  const auto found = bytes(offset, count);
  if (found.empty()) return false;
  std::memcpy(out, found.data(), count);
  return true;
}

std::span<const std::uint8_t> FileBytes::from(std::uint64_t offset) { return state_->from(offset); }

void FileBytes::willRead(ByteRange range) {
  const State& s = *state_;
  if (!s.wholeMapped || range.offset >= s.wholeSize) return;
  prepareForRead(s.wholeData + range.offset,
                 static_cast<std::size_t>(std::min<std::uint64_t>(range.length, s.wholeSize - range.offset)));
}

std::size_t FileBytes::hold(std::span<ByteRange> ranges, HeldBytes& held) {
  State& s = *state_;
  if (s.whole) {
    // The mapping holds them where they lie in the file. They are populated
    // in a few calls: a range that starts inside the last extent populated,
    // or close after it, extends it; ranges in no order are left to come in
    // as read.
    const std::uint64_t size = s.wholeSize;
    std::uint64_t begin = 0, end = 0;
    int calls = 0;
    const auto populate = [&] {
      if (s.wholeMapped && end > begin && calls <= kMostPopulateCalls) {
        prepareForRead(s.wholeData + begin, static_cast<std::size_t>(end - begin));
      }
    };
    std::size_t count = 0;
    for (const ByteRange& range : ranges) {
      if (range.offset > size || size - range.offset < range.length) break;
      ++count;
      if (calls != 0 && range.offset >= begin && range.offset <= end + kCloseAfter) {
        end = std::max(end, range.offset + range.length);
      } else {
        populate();
        begin = range.offset;
        end = range.offset + range.length;
        ++calls;
      }
    }
    populate();
    held.keep_ = s.whole;
    held.data_ = s.wholeData;
    return count;
  }

  // One copy of the union of the ranges: in file order, ranges that overlap
  // or touch form one extent, and each extent is read once.
  std::vector<std::size_t> byOffset(ranges.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  const auto offsetBelow = [&ranges](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; };
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), offsetBelow)) {
    std::stable_sort(byOffset.begin(), byOffset.end(), offsetBelow);
  }
  struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t storageStart = 0;
  };
  std::vector<Extent> extents;
  std::vector<std::uint64_t> storageOf(ranges.size());
  for (const std::size_t index : byOffset) {
    const ByteRange& range = ranges[index];
    if (extents.empty() || range.offset > extents.back().offset + extents.back().length) {
      const std::uint64_t start = extents.empty() ? 0 : extents.back().storageStart + extents.back().length;
      extents.push_back({range.offset, range.length, start});
    } else {
      Extent& last = extents.back();
      last.length = std::max(last.length, range.offset + range.length - last.offset);
    }
    const Extent& in = extents.back();
    storageOf[index] = in.storageStart + (range.offset - in.offset);
  }
  const std::uint64_t total = extents.empty() ? 0 : extents.back().storageStart + extents.back().length;
  if (total > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const auto size = static_cast<std::size_t>(total);
  std::shared_ptr<std::uint8_t[]> storage(new std::uint8_t[std::max<std::size_t>(size, 1)]);  // read into
  prepareForFill(storage.get(), size);
  std::uint64_t storageRead = 0;  // filled from its start
  for (const Extent& extent : extents) {
    // Small extents come through the read-ahead buffer, so that many small
    // segments do not cost a call to the system each.
    const auto length = static_cast<std::size_t>(extent.length);
    std::uint8_t* const to = storage.get() + extent.storageStart;
    if (length <= kReadAheadSize) {
      const auto found = s.readBytes(extent.offset, length);
      if (found.size() != length) break;
      std::memcpy(to, found.data(), length);
      s.lastOffset = extent.offset;
    } else if (s.file.readAt(extent.offset, to, length) != length) {
      break;
    }
    storageRead = extent.storageStart + extent.length;
  }
  std::size_t count = 0;
  for (; count < ranges.size(); ++count) {
    if (storageOf[count] > storageRead || storageRead - storageOf[count] < ranges[count].length) break;
    ranges[count].offset = storageOf[count];
  }
  held.data_ = storage.get();
  held.keep_ = std::move(storage);
  return count;
}

}  // namespace platform

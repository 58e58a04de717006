// Input files and their mappings: what is the same on every system. The
// mappings that live are listed, each with the message that names its
// file, for the handler that ends the run when a mapped byte cannot be read.
#include <algorithm>
#include <atomic>
#include <functional>

#include "platform/internal.h"

namespace platform {

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
  other.file_ = nullptr;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    path_ = std::move(other.path_);
    other.file_ = nullptr;
  }
  return *this;
}

void InputFile::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  path_.clear();
}

std::optional<std::uint64_t> InputFile::length() const {
  if (file_ == nullptr) return std::nullopt;
  return openFileLength(file_);
}

namespace {

// A live mapping and the message that names its file. The message is
// written once, before the mapping is listed, and freed only after it has
// left the list.
struct MappingSlot {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  NativeChar* message = nullptr;
};

// A run maps its ELF file, one firmware window and, while a file is probed,
// one window of record heads.
constexpr std::size_t kMappingSlots = 16;
MappingSlot mappingSlots[kMappingSlots];

}  // namespace

bool rememberMapping(const std::uint8_t* data, std::size_t count, const NativeString& path) {
  for (MappingSlot& slot : mappingSlots) {
    if (slot.begin != nullptr) continue;
    NativeString text = fromAscii("unable to read '");
    text.append(path).append(fromAscii("'\n"));
    auto* message = new NativeChar[text.size() + 1];
    std::copy(text.c_str(), text.c_str() + text.size() + 1, message);
    slot.message = message;
    slot.end = data + count;
    // The handler runs on this thread: the slot counts only once its begin
    // is set, after everything else in it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.begin = data;
    return true;
  }
  return false;
}

void forgetMapping(const std::uint8_t* data) {
  for (MappingSlot& slot : mappingSlots) {
    if (slot.begin != data) continue;
    slot.begin = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete[] slot.message;
    slot = {};
    return;
  }
}

const NativeChar* mappingFaultMessage(const void* address) {
  const auto* byte = static_cast<const std::uint8_t*>(address);
  for (const MappingSlot& slot : mappingSlots) {
    if (slot.begin != nullptr && std::less_equal<>()(slot.begin, byte) && std::less<>()(byte, slot.end)) {
      return slot.message;
    }
  }
  return nullptr;
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MappedBytes::reset() {
  if (data_ == nullptr) return;
  forgetMapping(data_);
  unmapFileBytes(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

MappedBytes InputFile::map(std::uint64_t offset, std::size_t count) {
  MappedBytes bytes;
  if (file_ == nullptr || count == 0 || offset % kMappingAlignment != 0 || !mappingEnabled()) return bytes;
  const std::uint8_t* data = mapFileBytes(file_, offset, count);
  if (data == nullptr) return bytes;
  if (!rememberMapping(data, count, path_)) {
    unmapFileBytes(data, count);
    return bytes;
  }
  installMappingFaultHandler();
  bytes.data_ = data;
  bytes.size_ = count;
  return bytes;
}

}  // namespace platform

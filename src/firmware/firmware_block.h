// Where phone addresses lie in the firmware files: blocks, the table that
// orders them, and the fill byte that stands for addresses no file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"

namespace brenvik {

// Which of the three known CXC containers a firmware file is.
enum class CxcKind : std::uint8_t {
  None = 0,    // BABE and raw images
  App = 1,     // phone_app.cxc
  EmpApp = 2,  // phone_emp_app.cxc
  Acc = 3,     // phone_acc.cxc
};

// A firmware file's path, held once however many blocks name it: copies
// share one immutable string. Two paths are equal when their texts are,
// exactly (same length, same code units); copies of one path compare
// without looking at the text.
class SourcePath {
 public:
  SourcePath() = default;
  // Implicit both ways: a path is taken wherever a string is, and given
  // wherever a string is wanted.
  SourcePath(platform::NativeString path)
      : text_(std::make_shared<const platform::NativeString>(std::move(path))) {}
  SourcePath(const platform::NativeChar* path) : SourcePath(platform::NativeString(path)) {}

  const platform::NativeString& str() const { return text_ ? *text_ : empty(); }
  operator const platform::NativeString&() const { return str(); }

  friend bool operator==(const SourcePath& a, const SourcePath& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }

 private:
  static const platform::NativeString& empty() {
    static const platform::NativeString none;
    return none;
  }

  std::shared_ptr<const platform::NativeString> text_;
};

// One contiguous stretch of phone address space held in one firmware file:
// the bytes of [baseAddress, baseAddress + size) start at fileOffset.
struct FirmwareBlock {
  std::uint32_t baseAddress = 0;
  std::uint32_t size = 0;  // as the format declares it; never compared with the file
  std::uint32_t fileOffset = 0;
  SourcePath sourcePath;  // the path exactly as it followed -f
  CxcKind cxcKind = CxcKind::None;
};

// Blocks in ascending unsigned order of baseAddress, one per address: the
// block inserted first keeps its address. Overlapping ranges are kept. One
// sorted array; blocks that arrive in ascending order are appended.
class FirmwareBlockTable {
 public:
  using const_iterator = std::vector<FirmwareBlock>::const_iterator;

  // Adds the block unless a block with the same baseAddress is present.
  void insert(FirmwareBlock block);
  // Adds every block of `other` whose baseAddress is not present yet, as
  // insert would one after the other, in one pass over both tables.
  void merge(FirmwareBlockTable&& other);

  std::size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  // The ascending walk.
  const_iterator begin() const { return blocks_.begin(); }
  const_iterator end() const { return blocks_.end(); }
  const FirmwareBlock& operator[](std::size_t index) const { return blocks_[index]; }
  // The block at `baseAddress`; std::out_of_range when there is none.
  const FirmwareBlock& at(std::uint32_t baseAddress) const;

 private:
  std::vector<FirmwareBlock> blocks_;
};

// Old content of addresses for which no firmware byte is read.
constexpr std::uint8_t kFillByteFlash = 0xFF;  // BABE and raw images
constexpr std::uint8_t kFillByteCxc = 0x00;    // CXC containers

}  // namespace brenvik

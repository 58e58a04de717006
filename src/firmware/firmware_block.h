// Where phone addresses lie in the firmware files: blocks, the table that
// orders them, and the fill byte that stands for addresses no file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>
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

// Which firmware file a block lies in: an index into the paths of the
// table that holds the block.
using SourceIndex = std::uint16_t;

// One contiguous stretch of phone address space held in one firmware file:
// the bytes of [baseAddress, baseAddress + size) start at fileOffset. Kept
// in 16 bytes, since an image may declare millions of blocks.
struct FirmwareBlock {
  std::uint32_t baseAddress = 0;
  std::uint32_t size = 0;  // as the format declares it; never compared with the file
  std::uint32_t fileOffset = 0;
  // The table's sourcePath(source) is the path exactly as it followed -f.
  SourceIndex source = 0;
  CxcKind cxcKind = CxcKind::None;
};
static_assert(sizeof(FirmwareBlock) == 16);

// Blocks in ascending unsigned order of baseAddress, one per address: the
// block added first keeps its address. Overlapping ranges are kept. One
// sorted array; blocks that arrive in ascending order are appended. The
// paths of the firmware files are held once each: blocks of files whose
// paths are equal (same length, same code units) share one source index.
class FirmwareBlockTable {
 public:
  using const_iterator = std::vector<FirmwareBlock>::const_iterator;

  // The most firmware files (distinct paths) a table can tell apart.
  static constexpr std::size_t kMaxSources = std::size_t{1} << 16;

  // Adds the blocks of the firmware file `path`, given in the order the
  // file declares them, as if each were inserted in turn: a block whose
  // baseAddress is present already, in the table or earlier in `blocks`,
  // is dropped. Their source is set to the path's. Costs O(n log n) in the
  // number of blocks whatever their order. False, and nothing is added,
  // when the table holds kMaxSources other paths already.
  bool addFile(const platform::NativeString& path, std::vector<FirmwareBlock> blocks);

  // Adds the block unless a block with the same baseAddress is present. Its
  // source is taken as it is: one that this table gave out.
  void insert(FirmwareBlock block);

  // The path of a source index that a block of this table holds.
  const platform::NativeString& sourcePath(SourceIndex source) const { return sources_[source]; }
  const platform::NativeString& sourcePath(const FirmwareBlock& block) const { return sourcePath(block.source); }

  std::size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  // The ascending walk.
  const_iterator begin() const { return blocks_.begin(); }
  const_iterator end() const { return blocks_.end(); }
  const FirmwareBlock& operator[](std::size_t index) const { return blocks_[index]; }
  // The block at `baseAddress`; std::out_of_range when there is none.
  const FirmwareBlock& at(std::uint32_t baseAddress) const;

 private:
  // The index of `path`, added when new; none when the table is full.
  std::optional<SourceIndex> sourceOf(const platform::NativeString& path);
  // Adds every block of `sorted` (ascending, one per address) whose
  // baseAddress is not present yet, in one pass over both.
  void merge(std::vector<FirmwareBlock>&& sorted);

  std::vector<FirmwareBlock> blocks_;
  std::vector<platform::NativeString> sources_;
  std::unordered_map<platform::NativeString, SourceIndex> sourceIndexes_;
};

// Old content of addresses for which no firmware byte is read.
constexpr std::uint8_t kFillByteFlash = 0xFF;  // BABE and raw images
constexpr std::uint8_t kFillByteCxc = 0x00;    // CXC containers

}  // namespace brenvik

// Where phone addresses lie in the firmware files: blocks, the table that
// orders them, and the fill byte that stands for addresses no file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/native_string.h"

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

// A block that was not added because a block of another firmware file,
// added before it, starts at the same address.
struct DroppedBlock {
  FirmwareBlock block;
  SourceIndex keptBy = 0;  // the source of the block that stays there
};

// Blocks in ascending unsigned order of baseAddress, one per address: the
// block added first keeps its address. Overlapping ranges are kept. One
// sorted array; files whose blocks ascend past the last one are appended,
// the others wait and are merged, all at once, when the table is next read,
// so that any number of files in any order costs O(n log n) in all their
// blocks. The paths of the firmware files are held once each: blocks of
// files whose paths are equal (same length, same code units) share one
// source index.
class FirmwareBlockTable {
 public:
  using const_iterator = std::vector<FirmwareBlock>::const_iterator;

  // The most firmware files (distinct paths) a table can tell apart.
  static constexpr std::size_t kMaxSources = std::size_t{1} << 16;

  // Adds the blocks of the firmware file `path`, given in the order the
  // file declares them, as if each were inserted in turn: a block whose
  // baseAddress is present already, in the table or earlier in `blocks`,
  // is dropped. Their source is set to the path's. False, and nothing is
  // added, when the table holds kMaxSources other paths already.
  bool addFile(const platform::NativeString& path, std::vector<FirmwareBlock> blocks);

  // The path of a source index that a block of this table holds.
  const platform::NativeString& sourcePath(SourceIndex source) const { return sources_[source]; }
  const platform::NativeString& sourcePath(const FirmwareBlock& block) const { return sourcePath(block.source); }
  // How many firmware files (distinct paths) the table knows.
  std::size_t sourceCount() const { return sources_.size(); }

  std::size_t size() const { return settled().size(); }
  bool empty() const { return blocks_.empty() && pending_.empty(); }
  // The ascending walk.
  const_iterator begin() const { return settled().begin(); }
  const_iterator end() const { return settled().end(); }
  const FirmwareBlock& operator[](std::size_t index) const { return settled()[index]; }
  // The block at `baseAddress`; std::out_of_range when there is none.
  const FirmwareBlock& at(std::uint32_t baseAddress) const;
  // The blocks dropped because a block of another file starts at their
  // address, in ascending address order (a block dropped for one of its own
  // file's, or of the same path given again, is not listed).
  const std::vector<DroppedBlock>& dropped() const {
    settled();
    return dropped_;
  }

 private:
  // The index of `path`, added when new; none when the table is full.
  std::optional<SourceIndex> sourceOf(const platform::NativeString& path);
  // The blocks, with those that wait merged in.
  const std::vector<FirmwareBlock>& settled() const;

  // Reading merges what waits, so these change under const: a table is
  // read by one thread at a time.
  mutable std::vector<FirmwareBlock> blocks_;   // ascending, one per address
  mutable std::vector<FirmwareBlock> pending_;  // in the order added
  mutable std::vector<DroppedBlock> dropped_;
  std::vector<platform::NativeString> sources_;
  std::unordered_map<platform::NativeString, SourceIndex> sourceIndexes_;
};

// Old content of addresses for which no firmware byte is read.
constexpr std::uint8_t kFillByteFlash = 0xFF;  // BABE and raw images
constexpr std::uint8_t kFillByteCxc = 0x00;    // CXC containers

}  // namespace brenvik

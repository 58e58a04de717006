// Where phone addresses lie in the firmware files: blocks, the table that
// orders them, and the fill byte that stands for addresses no file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/platform.h"

namespace brenvik {

// Which of the three known CXC containers a firmware file is.
enum class CxcKind : std::uint8_t {
  None = 0,    // BABE and raw images
  App = 1,     // phone_app.cxc
  EmpApp = 2,  // phone_emp_app.cxc
  Acc = 3,     // phone_acc.cxc
};

// One contiguous stretch of phone address space held in one firmware file:
// the bytes of [baseAddress, baseAddress + size) start at fileOffset.
struct FirmwareBlock {
  std::uint32_t baseAddress = 0;
  std::uint32_t size = 0;  // as the format declares it; never compared with the file
  std::uint32_t fileOffset = 0;
  platform::NativeString sourcePath;  // the path exactly as it followed -f
  CxcKind cxcKind = CxcKind::None;
};

// Blocks keyed by baseAddress in ascending unsigned order, one per address:
// the block inserted first keeps its address. Overlapping ranges are kept.
struct FirmwareBlockTable {
  std::map<std::uint32_t, FirmwareBlock> blocks;

  // Adds a copy unless a block with the same baseAddress is present.
  void insert(const FirmwareBlock& block) { blocks.try_emplace(block.baseAddress, block); }
  std::size_t size() const { return blocks.size(); }
  bool empty() const { return blocks.empty(); }
};

// Old content of addresses for which no firmware byte is read.
constexpr std::uint8_t kFillByteFlash = 0xFF;  // BABE and raw images
constexpr std::uint8_t kFillByteCxc = 0x00;    // CXC containers

}  // namespace brenvik

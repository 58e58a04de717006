// What tests ask of the production types that the tool itself never asks:
// each built on the type's own interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/address_resolver.h"
#include "firmware/firmware_window.h"
#include "platform/file_bytes.h"
#include "platform/input_file.h"

namespace testing_support {

// The byte at `position` of the file at `path`, read at that position;
// none at or past its end, or when it does not open.
std::optional<std::uint8_t> directByte(const std::filesystem::path& path, std::uint64_t position);
// The same, of an open file.
std::optional<std::uint8_t> directByte(platform::InputFile& file, std::uint64_t position);

// Copies the `count` bytes at `offset` of `file` to `out`, across windows;
// false when the file does not hold them all.
bool copyBytes(platform::FileBytes& file, std::uint64_t offset, void* out, std::size_t count);

// The byte at `position` of the firmware file `window` has open, or none at
// or past its end.
std::optional<std::uint8_t> byteAt(brenvik::FirmwareWindow& window, std::uint64_t position);

// The address run that holds `address`, as a fresh resolver finds it.
brenvik::AddressRun freshAddressRun(const brenvik::FirmwareBlockTable& table, std::uint32_t address);

// Segments made in a test: copies of the bytes given, kept here, added to
// a SegmentMap through its one way in (adopt), so that they live as long
// as this does.
class TestSegments {
 public:
  // Adds a copy of `bytes` at `loadAddress` unless the address is present;
  // returns whether it was added.
  bool insert(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes);
  const brenvik::SegmentMap& map() const { return map_; }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> copies_;
  brenvik::SegmentMap map_;
};

}  // namespace testing_support

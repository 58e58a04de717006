/*
 * Reads single bytes, ranges and address runs through the production types' own interfaces and
 * builds segment maps from bytes held in memory. The byte readers turn a read that yields nothing
 * into an empty optional. TestSegments owns the storage its map points into, so the map must not
 * outlive it.
 */
#include "support/interface_helpers.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

std::optional<std::uint8_t> directByte(platform::InputFile& file, std::uint64_t position) {
  std::uint8_t byte = 0;
  if (file.readAt(position, &byte, 1) != 1) return std::nullopt;
  return byte;
}

std::optional<std::uint8_t> directByte(const std::filesystem::path& path, std::uint64_t position) {
  platform::InputFile file;
  if (!file.open(path.native())) return std::nullopt;
  return directByte(file, position);
}

bool copyBytes(platform::FileBytes& file, std::uint64_t offset, void* out, std::size_t count) {
  auto* to = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    // One call may return fewer bytes than are left, so the loop asks again from the new offset.
    // On false, `out` may already hold the first part.
    const std::span<const std::uint8_t> here = file.from(offset);
    if (here.empty()) return false;
    const std::size_t taken = std::min(count, here.size());
    std::memcpy(to, here.data(), taken);
    to += taken;
    offset += taken;
    count -= taken;
  }
  return true;
}

std::optional<std::uint8_t> byteAt(brenvik::FirmwareWindow& window, std::uint64_t position) {
  std::uint8_t byte = 0;
  if (window.bytesAt(position, 1, &byte) == 0) return std::nullopt;
  return byte;
}

brenvik::AddressRun freshAddressRun(const brenvik::FirmwareBlockTable& table, std::uint32_t address) {
  brenvik::AddressResolver resolver(table);
  return resolver.addressRunAt(address);
}

bool TestSegments::insert(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes) {
  const bool present = std::any_of(map_.begin(), map_.end(),
                                   [&](const brenvik::Segment& segment) { return segment.loadAddress == loadAddress; });
  if (present) return false;
  // Each copy has its own heap block, so growing copies_ moves only the pointers and the spans in
  // map_ stay valid.
  copies_.push_back(std::make_unique<std::uint8_t[]>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), copies_.back().get());
  map_.adopt({}, {brenvik::Segment{loadAddress, {copies_.back().get(), bytes.size()}}});
  return true;
}

}  // namespace testing_support

// ELF32 program header walk: only the magic, e_phoff, e_phentsize, e_phnum and
// each entry's p_type, p_offset, p_vaddr and p_filesz are ever looked at.
#include "elf/elf_loader.h"

#include <array>

#include "platform/byte_order.h"
#include "platform/read_ahead.h"

namespace brenvik {
namespace {

constexpr std::size_t kElfHeaderSize = 52;
constexpr std::size_t kProgramHeaderRecordSize = 32;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::size_t kEntryChunkSize = 16 * 1024;
constexpr std::size_t kSegmentChunkSize = 64 * 1024;

int walkProgramHeaders(platform::InputFile& file, std::uint64_t fileLength,
                       const std::array<std::uint8_t, kElfHeaderSize>& header,
                       SegmentMap& segments) {
  const std::uint32_t e_phoff = u32le(header.data() + 28);
  const std::uint16_t e_phentsize = u16le(header.data() + 42);
  const std::uint16_t e_phnum = u16le(header.data() + 44);

  // Entries and segment data are read through chunks read ahead, so that
  // an ELF file of many small segments does not cost calls to the system
  // for each of them, and segment bytes are written to memory only once.
  platform::ReadAhead entries(file, kEntryChunkSize);
  platform::ReadAhead segmentData(file, kSegmentChunkSize);
  for (std::uint32_t i = 0; i < e_phnum; ++i) {
    std::array<std::uint8_t, kProgramHeaderRecordSize> record{};
    // An entry is read whole or not at all; 64-bit arithmetic, so a table
    // near the top of the 32-bit range does not wrap back into the file.
    const std::uint64_t entryStart = std::uint64_t{e_phoff} + std::uint64_t{i} * e_phentsize;
    if (e_phentsize == 0 || entryStart + e_phentsize > fileLength) return kElfBadProgramHeader;
    const std::size_t wanted = e_phentsize < record.size() ? e_phentsize : record.size();
    if (!entries.readAt(entryStart, record.data(), wanted)) return kElfBadProgramHeader;

    const std::uint32_t p_type = u32le(record.data() + 0);
    const std::uint32_t p_offset = u32le(record.data() + 4);
    const std::uint32_t p_vaddr = u32le(record.data() + 8);
    const std::uint32_t p_filesz = u32le(record.data() + 16);
    if (p_type != kPtLoad || p_filesz == 0) continue;

    if (std::uint64_t{p_offset} + p_filesz > fileLength) return kElfBadSegment;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(p_filesz);
    platform::prepareForFill(bytes.data(), p_filesz);
    if (!segmentData.appendTo(bytes, p_offset, p_filesz)) return kElfBadSegment;
    segments.try_emplace(p_vaddr, std::move(bytes));
  }
  return kElfLoaded;
}

}  // namespace

int loadElfSegments(const platform::NativeString& path, SegmentMap& segments) {
  segments.clear();

  platform::InputFile file;
  if (!file.open(path)) return kElfCannotOpen;

  std::array<std::uint8_t, kElfHeaderSize> header{};
  if (!file.seek(0) || file.read(header.data(), header.size()) != header.size()) {
    return kElfShortHeader;
  }
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
    return kElfBadMagic;
  }

  if (!file.seekToEnd()) return kElfBadProgramHeader;
  const std::int64_t length = file.tell();
  if (length < 0) return kElfBadProgramHeader;
  return walkProgramHeaders(file, static_cast<std::uint64_t>(length), header, segments);
}

}  // namespace brenvik

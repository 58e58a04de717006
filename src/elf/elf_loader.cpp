// ELF32 program header walk: what is loaded rests only on the magic, e_phoff,
// e_phentsize, e_phnum and each entry's p_type, p_offset, p_vaddr and
// p_filesz; the other header fields are read only to tell what a file is.
#include "elf/elf_loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace brenvik {

// ---------------------------------------------------------------- SegmentMap

void SegmentMap::adopt(platform::HeldBytes held, std::vector<Segment> segments) {
  if (!held.empty()) held_.push_back(std::move(held));
  const auto below = [](const Segment& a, const Segment& b) { return a.loadAddress < b.loadAddress; };
  const auto same = [](const Segment& a, const Segment& b) { return a.loadAddress == b.loadAddress; };
  // Segments already here come first, then the new ones in their order; a
  // stable sort keeps that order among equal addresses, and the first of
  // them stays. Tables mostly list their segments by address already.
  const bool ascendingUnique =
      std::adjacent_find(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return a.loadAddress >= b.loadAddress;
      }) == segments.end();
  if (segments_.empty() && ascendingUnique) {
    segments_ = std::move(segments);
    return;
  }
  segments_.insert(segments_.end(), segments.begin(), segments.end());
  std::stable_sort(segments_.begin(), segments_.end(), below);
  segments_.erase(std::unique(segments_.begin(), segments_.end(), same), segments_.end());
}

void SegmentMap::clear() {
  segments_.clear();
  held_.clear();
}

std::span<const std::uint8_t> SegmentMap::at(std::uint32_t loadAddress) const {
  const auto found = std::lower_bound(segments_.begin(), segments_.end(), loadAddress,
                                      [](const Segment& s, std::uint32_t a) { return s.loadAddress < a; });
  if (found == segments_.end() || found->loadAddress != loadAddress) {
    throw std::out_of_range("no segment at that load address");
  }
  return found->bytes;
}

std::vector<SegmentOverlap> segmentOverlaps(const SegmentMap& segments) {
  std::vector<SegmentOverlap> overlaps;
  const Segment* furthest = nullptr;
  std::uint64_t furthestEnd = 0;
  for (const Segment& segment : segments) {
    const std::uint64_t start = segment.loadAddress;
    const std::uint64_t end = start + segment.bytes.size();
    if (furthest != nullptr && start < furthestEnd) {
      const std::uint64_t overlapEnd = std::min(end, furthestEnd);
      const auto count = static_cast<std::size_t>(overlapEnd - start);
      const auto lower = furthest->bytes.subspan(static_cast<std::size_t>(start - furthest->loadAddress), count);
      overlaps.push_back({furthest->entry, furthest->loadAddress, segment.entry, segment.loadAddress,
                          segment.loadAddress, overlapEnd,
                          std::equal(lower.begin(), lower.end(), segment.bytes.begin())});
    }
    if (furthest == nullptr || end > furthestEnd) {
      furthest = &segment;
      furthestEnd = end;
    }
  }
  return overlaps;
}

// ---------------------------------------------------------------- the loader

namespace {

constexpr std::size_t kElfHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::uint32_t kPtLoad = 1;

// The fields of one program header entry that the loader uses.
struct ProgramHeader {
  std::uint32_t p_type = 0;
  std::uint32_t p_offset = 0;
  std::uint32_t p_vaddr = 0;
  std::uint32_t p_filesz = 0;
};

// Decodes the entry at `bytes`: `size` bytes of it (at most 32), the fields
// beyond them read as 0.
ProgramHeader decodeProgramHeader(std::span<const std::uint8_t> bytes) {
  const auto decode = [](const std::uint8_t* record) {
    return ProgramHeader{u32le(record + 0), u32le(record + 4), u32le(record + 8), u32le(record + 16)};
  };
  if (bytes.size() >= kProgramHeaderSize) return decode(bytes.data());
  std::array<std::uint8_t, kProgramHeaderSize> record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return decode(record.data());
}

}  // namespace

ElfLoad loadElfSegments(const platform::NativeString& path, SegmentMap& segments, ElfNames* names) {
  if (names != nullptr) *names = {};
  segments.clear();
  ElfLoad load;

  platform::FileBytes file;
  // A stream that does not start as an ELF file is read no further.
  static constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  if (const auto opened = file.openWhole(path, {.readAtMost = std::numeric_limits<std::size_t>::max(), .magic = kElfMagic}); !opened) {
    load.kind = ElfLoadResult::CannotOpen;
    load.system = opened.refusal();
    return load;
  }
  const auto header = file.bytes(0, kElfHeaderSize);
  if (header.empty()) {
    load.kind = ElfLoadResult::ShortHeader;
    load.fileLength = file.length().value_or(0);
    return load;
  }
  std::copy_n(header.begin(), load.magic.size(), load.magic.begin());
  load.ei_class = header[4];
  load.ei_data = header[5];
  load.e_type = u16le(header.data() + 16);
  load.e_machine = u16le(header.data() + 18);
  load.e_phoff = u32le(header.data() + 28);
  load.e_phentsize = u16le(header.data() + 42);
  load.e_phnum = u16le(header.data() + 44);
  const auto fileLength = file.length();
  load.fileLength = fileLength.value_or(0);
  if (load.magic != std::array<std::uint8_t, 4>{0x7F, 'E', 'L', 'F'}) {
    load.kind = ElfLoadResult::BadMagic;
    return load;
  }
  if (!fileLength) {
    load.kind = ElfLoadResult::BadProgramHeader;
    return load;
  }

  // One walk over the table, each entry decoded once; the segments' bytes
  // are held after it, so that bytes that several segments cover are held
  // once. 64-bit arithmetic throughout: a table near the top of the 32-bit
  // range does not wrap back into the file.
  const std::uint64_t length = *fileLength;
  const std::uint64_t entrySize = load.e_phentsize;
  const std::size_t decoded = std::min<std::size_t>(load.e_phentsize, kProgramHeaderSize);
  // The entries that lie whole in the file, read in one go: they bound
  // how many are kept. An entry after them cannot be read.
  const std::uint64_t wholeEntries =
      entrySize == 0 || load.e_phoff >= length ? 0 : std::min<std::uint64_t>(load.e_phnum, (length - load.e_phoff) / entrySize);
  const std::uint64_t tableBytes = wholeEntries * entrySize;
  file.willRead({load.e_phoff, tableBytes});
  // Where the table cannot be had in one piece, each entry is read alone.
  const auto table = tableBytes <= std::numeric_limits<std::size_t>::max()
                         ? file.bytes(load.e_phoff, static_cast<std::size_t>(tableBytes))
                         : std::span<const std::uint8_t>();
  const bool tableRead = !table.empty() && table.size() == tableBytes;
  std::vector<Segment> found;
  std::vector<platform::ByteRange> ranges;
  platform::reserveFilled(found, static_cast<std::size_t>(wholeEntries));
  platform::reserveFilled(ranges, static_cast<std::size_t>(wholeEntries));
  for (std::uint32_t i = 0; i < load.e_phnum && load.kind == ElfLoadResult::Loaded; ++i) {
    const std::uint64_t entryOffset = load.e_phoff + std::uint64_t{i} * entrySize;
    std::span<const std::uint8_t> bytes;
    if (i < wholeEntries) {
      bytes = tableRead ? table.subspan(static_cast<std::size_t>(i * entrySize), decoded) : file.bytes(entryOffset, decoded);
    }
    if (bytes.empty()) {
      load.kind = ElfLoadResult::BadProgramHeader;
      load.entry = i;
      load.entryOffset = entryOffset;
      break;
    }
    const ProgramHeader entry = decodeProgramHeader(bytes);
    if (entry.p_type != kPtLoad || entry.p_filesz == 0) continue;
    // A segment refused: the entry and the range it names.
    const auto refuse = [&](ElfLoadResult kind) {
      load.kind = kind;
      load.entry = i;
      load.entryOffset = entryOffset;
      load.p_offset = entry.p_offset;
      load.p_filesz = entry.p_filesz;
      load.p_vaddr = entry.p_vaddr;
    };
    // Checked before anything is taken for it, so a corrupt size costs
    // nothing.
    if (std::uint64_t{entry.p_offset} + entry.p_filesz > length) {
      refuse(ElfLoadResult::BadSegment);
      break;
    }
    // A linker that finds room below the first section's address puts the
    // headers in the first segment; patched in, they would land in the
    // firmware in front of the code.
    const std::uint64_t first = entry.p_offset;
    const std::uint64_t end = first + entry.p_filesz;
    // The table as far as the file holds its entries: a count that runs
    // past the file declares no bytes of the file.
    const std::uint64_t tableEnd = std::uint64_t{load.e_phoff} + tableBytes;
    const bool takesElfHeader = first < kElfHeaderSize;
    const bool takesProgramHeaders = load.e_phoff < end && first < tableEnd;
    if (takesElfHeader || takesProgramHeaders) {
      // The header bytes within the segment, from the lowest to the highest.
      const std::uint64_t low = takesElfHeader ? first : std::max<std::uint64_t>(first, load.e_phoff);
      const std::uint64_t high = std::max(takesElfHeader ? std::min<std::uint64_t>(end, kElfHeaderSize) : 0,
                                          takesProgramHeaders ? std::min(end, tableEnd) : 0);
      refuse(ElfLoadResult::HeadersInSegment);
      load.takesElfHeader = takesElfHeader;
      load.takesProgramHeaders = takesProgramHeaders;
      load.headersAddress = entry.p_vaddr + static_cast<std::uint32_t>(low - first);  // wraps as addresses do
      load.headersCount = static_cast<std::uint32_t>(high - low);
      break;
    }
    ++load.loadEntries;
    found.push_back({entry.p_vaddr, {}, i});
    ranges.push_back({entry.p_offset, entry.p_filesz});
  }

  platform::HeldBytes held;
  const std::size_t heldCount = file.hold(ranges, held);
  const bool heldWhole = heldCount == ranges.size();
  found.resize(heldCount);
  for (std::size_t i = 0; i < heldCount; ++i) {
    found[i].bytes = held.bytesOf(ranges[i]);
  }
  segments.adopt(std::move(held), std::move(found));
  // The file no longer holds a range it held when the table was read.
  if (load.kind == ElfLoadResult::Loaded && !heldWhole) load.kind = ElfLoadResult::BadSegment;
  // The names come from the same bytes, and never fail the load.
  if (names != nullptr && load.kind == ElfLoadResult::Loaded) *names = readElfNames(file);
  return load;
}

}  // namespace brenvik

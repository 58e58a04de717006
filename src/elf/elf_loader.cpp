// ELF32 program header walk: only the magic, e_phoff, e_phentsize, e_phnum and
// each entry's p_type, p_offset, p_vaddr and p_filesz are ever looked at.
#include "elf/elf_loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>

#include "platform/byte_order.h"
#include "platform/read_ahead.h"

namespace brenvik {

// ---------------------------------------------------------------- SegmentMap

bool SegmentMap::insert(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes) {
  const auto at = std::lower_bound(segments_.begin(), segments_.end(), loadAddress,
                                   [](const Segment& s, std::uint32_t a) { return s.loadAddress < a; });
  if (at != segments_.end() && at->loadAddress == loadAddress) return false;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  segments_.insert(at, Segment{loadAddress, {copy.get(), bytes.size()}});
  storage_.push_back(std::move(copy));
  return true;
}

void SegmentMap::adopt(std::unique_ptr<std::uint8_t[]> storage, std::vector<Segment> segments) {
  if (storage) storage_.push_back(std::move(storage));
  add(std::move(segments));
}

void SegmentMap::adopt(platform::MappedBytes mapping, std::vector<Segment> segments) {
  if (!mapping.empty()) mappings_.push_back(std::move(mapping));
  add(std::move(segments));
}

void SegmentMap::add(std::vector<Segment> segments) {
  const auto below = [](const Segment& a, const Segment& b) { return a.loadAddress < b.loadAddress; };
  const auto same = [](const Segment& a, const Segment& b) { return a.loadAddress == b.loadAddress; };
  // Segments already here come first, then the new ones in their order; a
  // stable sort keeps that order among equal addresses, and the first of
  // them stays. The loader hands them over ascending and unique already.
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
  storage_.clear();
  mappings_.clear();
}

std::span<const std::uint8_t> SegmentMap::at(std::uint32_t loadAddress) const {
  const auto found = std::lower_bound(segments_.begin(), segments_.end(), loadAddress,
                                      [](const Segment& s, std::uint32_t a) { return s.loadAddress < a; });
  if (found == segments_.end() || found->loadAddress != loadAddress) {
    throw std::out_of_range("no segment at that load address");
  }
  return found->bytes;
}

// ---------------------------------------------------------------- the loader

namespace {

constexpr std::size_t kElfHeaderSize = 52;
constexpr std::size_t kProgramHeaderRecordSize = 32;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::size_t kEntryChunkSize = 16 * 1024;
constexpr std::size_t kSegmentChunkSize = 64 * 1024;
// Past every byte an entry can name: p_offset + p_filesz, and e_phoff +
// e_phnum x e_phentsize, each stay below 2^33.
constexpr std::uint64_t kFurthestReach = std::uint64_t{1} << 33;
constexpr std::size_t kFilledInOneGo = 64 * 1024;

// A selected entry: a PT_LOAD entry with file bytes, all of them in the file.
struct SelectedEntry {
  std::uint32_t p_vaddr = 0;
  std::uint32_t p_offset = 0;
  std::uint32_t p_filesz = 0;
};

// Reserves room for `count` elements that are about to be filled in; room
// for many is made present in one go rather than page by page.
template <typename T>
void reserveFilled(std::vector<T>& elements, std::size_t count) {
  elements.reserve(count);
  if (count >= kFilledInOneGo / sizeof(T)) platform::prepareForFill(elements.data(), count * sizeof(T));
}

// Entries of a file mapped into memory, read in place.
class MappedEntries {
 public:
  explicit MappedEntries(const platform::MappedBytes& bytes) : bytes_(bytes) {}
  // The `count` bytes at `position` (at most a record), or null when the
  // mapping does not hold them all. A record shorter than 32 bytes is
  // copied to `record` (zeroed), so that the fields it lacks read as 0.
  const std::uint8_t* at(std::uint64_t position, std::size_t count,
                         std::array<std::uint8_t, kProgramHeaderRecordSize>& record) const {
    if (position > bytes_.size() || bytes_.size() - position < count) return nullptr;
    const std::uint8_t* bytes = bytes_.data() + position;
    if (count == record.size()) return bytes;
    std::memcpy(record.data(), bytes, count);
    return record.data();
  }

 private:
  const platform::MappedBytes& bytes_;
};

// Entries read through a chunk read ahead.
class ReadEntries {
 public:
  explicit ReadEntries(platform::InputFile& file) : reader_(file, kEntryChunkSize) {}
  const std::uint8_t* at(std::uint64_t position, std::size_t count,
                         std::array<std::uint8_t, kProgramHeaderRecordSize>& record) {
    return reader_.readAt(position, record.data(), count) ? record.data() : nullptr;
  }

 private:
  platform::ReadAhead reader_;
};

// Walks the program header table in order and hands every selected entry to
// `keep` (p_vaddr, p_offset, p_filesz), up to the first entry that fails;
// returns the result of the walk. `room` is told first how many entries
// the file can hold at most. The entries are read as `entries` gives them
// (MappedEntries or ReadEntries).
template <typename Entries, typename Room, typename Keep>
int walkEntries(Entries&& entries, std::uint64_t fileLength, const std::array<std::uint8_t, kElfHeaderSize>& header,
                Room&& room, Keep&& keep) {
  const std::uint32_t e_phoff = u32le(header.data() + 28);
  const std::uint16_t e_phentsize = u16le(header.data() + 42);
  const std::uint16_t e_phnum = u16le(header.data() + 44);

  // The entries the file can hold bound how many are kept.
  if (e_phentsize != 0 && e_phoff < fileLength) {
    room(static_cast<std::size_t>(std::min<std::uint64_t>(e_phnum, (fileLength - e_phoff) / e_phentsize)));
  }
  std::array<std::uint8_t, kProgramHeaderRecordSize> scratch{};
  for (std::uint32_t i = 0; i < e_phnum; ++i) {
    // An entry is read whole or not at all; 64-bit arithmetic, so a table
    // near the top of the 32-bit range does not wrap back into the file.
    const std::uint64_t entryStart = std::uint64_t{e_phoff} + std::uint64_t{i} * e_phentsize;
    if (e_phentsize == 0 || entryStart + e_phentsize > fileLength) return kElfBadProgramHeader;
    const std::size_t wanted = e_phentsize < scratch.size() ? e_phentsize : scratch.size();
    const std::uint8_t* record = entries.at(entryStart, wanted, scratch);
    if (record == nullptr) return kElfBadProgramHeader;

    const std::uint32_t p_type = u32le(record + 0);
    const std::uint32_t p_offset = u32le(record + 4);
    const std::uint32_t p_vaddr = u32le(record + 8);
    const std::uint32_t p_filesz = u32le(record + 16);
    if (p_type != kPtLoad || p_filesz == 0) continue;
    // Checked before anything is taken for it, so a corrupt size costs
    // nothing; e_phnum bounds the number of entries kept here.
    if (std::uint64_t{p_offset} + p_filesz > fileLength) return kElfBadSegment;
    keep(p_vaddr, p_offset, p_filesz);
  }
  return kElfLoaded;
}

// Orders the entries by address and drops all but the first at each.
void keepFirstAtEachAddress(std::vector<SelectedEntry>& selected) {
  // Tables mostly list their entries by address already, and then nothing
  // needs sorting; a stable sort keeps the table's order among entries at
  // one address, so the first of them stays.
  const auto byAddress = [](const SelectedEntry& a, const SelectedEntry& b) { return a.p_vaddr < b.p_vaddr; };
  if (!std::is_sorted(selected.begin(), selected.end(), byAddress)) {
    std::stable_sort(selected.begin(), selected.end(), byAddress);
  }
  selected.erase(std::unique(selected.begin(), selected.end(),
                             [](const SelectedEntry& a, const SelectedEntry& b) { return a.p_vaddr == b.p_vaddr; }),
                 selected.end());
}

// A stretch of the file that segments cover without a gap, and where its
// bytes go in the storage.
struct Stretch {
  std::uint64_t fileStart = 0;
  std::uint64_t length = 0;
  std::size_t storageStart = 0;
};

// The union of the selected entries' file ranges (not empty): stretches in
// ascending file order, laid out one after another in a storage. Ranges
// that overlap or touch form one stretch; a stretch's place in the storage
// is fixed once it starts, since only the last one grows.
std::vector<Stretch> coveredStretches(const std::vector<SelectedEntry>& selected) {
  std::vector<Stretch> stretches;
  const auto extendStretches = [&stretches](const SelectedEntry& entry) {
    const std::uint64_t start = entry.p_offset;
    const std::uint64_t end = start + entry.p_filesz;
    if (stretches.empty() || start > stretches.back().fileStart + stretches.back().length) {
      // The stretches lie within the file and do not overlap, so the storage
      // they take is at most the file's length.
      std::uint64_t storageStart = 0;
      if (!stretches.empty()) storageStart = stretches.back().storageStart + stretches.back().length;
      if (storageStart > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
      stretches.push_back({start, entry.p_filesz, static_cast<std::size_t>(storageStart)});
    } else {
      Stretch& last = stretches.back();
      last.length = std::max(last.length, end - last.fileStart);
    }
  };
  const auto offsetBelow = [](const SelectedEntry& a, const SelectedEntry& b) { return a.p_offset < b.p_offset; };
  if (std::is_sorted(selected.begin(), selected.end(), offsetBelow)) {
    // Mostly entries in address order lie in file order as well.
    for (const SelectedEntry& entry : selected) extendStretches(entry);
  } else {
    std::vector<std::uint32_t> byOffset(selected.size());
    std::iota(byOffset.begin(), byOffset.end(), std::uint32_t{0});
    std::sort(byOffset.begin(), byOffset.end(), [&selected, &offsetBelow](std::uint32_t a, std::uint32_t b) {
      return offsetBelow(selected[a], selected[b]);
    });
    for (const std::uint32_t index : byOffset) extendStretches(selected[index]);
  }
  return stretches;
}

// Loads the segments of the mapped file as views of it, in one pass over
// the table, and asks for the bytes they cover to be made present in a few
// calls to the system.
int viewSegments(platform::MappedBytes mapped, std::uint64_t fileLength,
                 const std::array<std::uint8_t, kElfHeaderSize>& header, SegmentMap& segments) {
  // Stretches of the file to make present: a segment that starts inside
  // the current stretch or close after it extends it; any other starts a
  // new one. Tables mostly list their segments in file order, and then a
  // few calls cover them all; for a table in no order, the bytes are left
  // to come in as they are read.
  constexpr std::uint64_t kCloseAfter = 64 * 1024;
  constexpr int kMostStretches = 64;
  std::uint64_t stretchStart = 0, stretchEnd = 0;
  int stretchCount = 0;
  const auto prepareStretch = [&] {
    if (stretchEnd > stretchStart && stretchCount <= kMostStretches) {
      platform::prepareForRead(mapped.data() + stretchStart, static_cast<std::size_t>(stretchEnd - stretchStart));
    }
  };

  // The table is read whole, entry after entry: made present in one go.
  const std::uint64_t tableStart = u32le(header.data() + 28);
  const std::uint64_t tableLength = std::uint64_t{u16le(header.data() + 42)} * u16le(header.data() + 44);
  if (tableStart < mapped.size()) {
    platform::prepareForRead(mapped.data() + tableStart,
                             static_cast<std::size_t>(std::min<std::uint64_t>(tableLength, mapped.size() - tableStart)));
  }

  // In the table's order: the map sorts them by address, and of several at
  // one address the first stays.
  std::vector<Segment> views;
  const int result = walkEntries(
      MappedEntries(mapped), fileLength, header, [&views](std::size_t most) { reserveFilled(views, most); },
      [&](std::uint32_t vaddr, std::uint32_t offset, std::uint32_t size) {
        views.push_back({vaddr, {mapped.data() + offset, size}});
        const std::uint64_t end = std::uint64_t{offset} + size;
        if (stretchCount != 0 && offset >= stretchStart && offset <= stretchEnd + kCloseAfter) {
          stretchEnd = std::max(stretchEnd, end);
        } else {
          prepareStretch();
          stretchStart = offset;
          stretchEnd = end;
          ++stretchCount;
        }
      });
  prepareStretch();
  if (!views.empty()) segments.adopt(std::move(mapped), std::move(views));
  return result;
}

// Reads the bytes of the selected entries into one buffer, each byte of the
// file once, and adds the segments to `segments` as views into it. The
// first entry at a load address stays; the bytes of the entries dropped
// here are not read. Returns false when the file no longer holds a stretch
// (it changed since its length was taken); then only the segments in the
// stretches before it are added.
bool readSegments(platform::InputFile& file, std::vector<SelectedEntry>& selected, SegmentMap& segments) {
  if (selected.empty()) return true;
  keepFirstAtEachAddress(selected);
  const std::vector<Stretch> stretches = coveredStretches(selected);
  const std::uint64_t total = stretches.back().storageStart + stretches.back().length;
  if (total > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  // Where an entry's bytes lie in the storage: in the last stretch that
  // starts at or before them, which holds them all.
  const auto storageAt = [&stretches](const SelectedEntry& entry) {
    const auto after = std::upper_bound(stretches.begin(), stretches.end(), std::uint64_t{entry.p_offset},
                                        [](std::uint64_t offset, const Stretch& s) { return offset < s.fileStart; });
    const Stretch& stretch = *(after - 1);
    return stretch.storageStart + static_cast<std::size_t>(entry.p_offset - stretch.fileStart);
  };

  const auto storageSize = static_cast<std::size_t>(total);
  std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[storageSize]);  // left uninitialised: read into
  platform::prepareForFill(storage.get(), storageSize);
  // Large stretches are read straight into the storage; small ones through
  // a chunk read ahead, so that many small segments do not cost a call to
  // the system each.
  platform::ReadAhead reader(file, kSegmentChunkSize);
  std::size_t storageRead = 0;  // the storage is filled from its start
  for (const Stretch& stretch : stretches) {
    if (!reader.readAt(stretch.fileStart, storage.get() + stretch.storageStart,
                       static_cast<std::size_t>(stretch.length))) {
      break;
    }
    storageRead = stretch.storageStart + static_cast<std::size_t>(stretch.length);
  }

  std::vector<Segment> views;
  reserveFilled(views, selected.size());
  for (const SelectedEntry& entry : selected) {
    const std::size_t at = storageAt(entry);
    if (at > storageRead || storageRead - at < entry.p_filesz) continue;
    views.push_back({entry.p_vaddr, {storage.get() + at, entry.p_filesz}});
  }
  const bool readWhole = storageRead == total;
  segments.adopt(std::move(storage), std::move(views));
  return readWhole;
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

  // First every entry, then the bytes: the segments at one address are
  // known before any is read, and bytes that several segments cover are
  // held once.
  const auto fileLength = static_cast<std::uint64_t>(length);
  std::vector<SelectedEntry> selected;

  // Mapped, the file's bytes are read in place. No entry reaches beyond
  // kFurthestReach, so the mapping ends there at the latest.
  if (fileLength != 0 && std::min(fileLength, kFurthestReach) <= std::numeric_limits<std::size_t>::max()) {
    platform::MappedBytes mapped = file.map(0, static_cast<std::size_t>(std::min(fileLength, kFurthestReach)));
    if (!mapped.empty()) return viewSegments(std::move(mapped), fileLength, header, segments);
  }

  // Entries are read through a chunk read ahead, so that a table of many
  // entries does not cost a call to the system for each of them.
  ReadEntries entries(file);
  const int result = walkEntries(
      entries, fileLength, header, [&selected](std::size_t most) { reserveFilled(selected, most); },
      [&selected](std::uint32_t vaddr, std::uint32_t offset, std::uint32_t size) {
        selected.push_back({vaddr, offset, size});
      });
  const bool readWhole = readSegments(file, selected, segments);
  if (result != kElfLoaded) return result;
  return readWhole ? kElfLoaded : kElfBadSegment;
}

}  // namespace brenvik

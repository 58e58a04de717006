// Loads the loadable segments of an ELF32 patch file into a SegmentMap.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "elf/elf_names.h"
#include "platform/file_bytes.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace brenvik {

// One loadable segment: its load address (p_vaddr) and the bytes the file
// holds for it (exactly p_filesz bytes, never empty).
struct Segment {
  std::uint32_t loadAddress = 0;
  std::span<const std::uint8_t> bytes;
  std::uint32_t entry = 0;  // its program header's number, from 0
};

// The segments of one ELF file by load address, in ascending unsigned order,
// one per address: a segment whose address is present is never added. The
// bytes are views into storage the map owns (a copy, or the file mapped
// into memory), so segments that cover the same bytes of the file share
// them; they stay valid as long as the map lives (a move keeps them), and
// the map cannot be copied.
class SegmentMap {
 public:
  using const_iterator = std::vector<Segment>::const_iterator;

  SegmentMap() = default;
  SegmentMap(SegmentMap&&) noexcept = default;
  SegmentMap& operator=(SegmentMap&&) noexcept = default;
  SegmentMap(const SegmentMap&) = delete;
  SegmentMap& operator=(const SegmentMap&) = delete;

  // Adds `segments`, whose bytes lie in `held`, which the map keeps; they
  // are taken in the order given, and of several at one address (here
  // already, or earlier in `segments`) the first stays. This is the one
  // place where that is settled.
  void adopt(platform::HeldBytes held, std::vector<Segment> segments);
  void clear();

  std::size_t size() const { return segments_.size(); }
  bool empty() const { return segments_.empty(); }
  // The walk in ascending load address.
  const_iterator begin() const { return segments_.begin(); }
  const_iterator end() const { return segments_.end(); }
  // The bytes at `loadAddress`; std::out_of_range when there is no segment.
  std::span<const std::uint8_t> at(std::uint32_t loadAddress) const;

 private:
  void add(std::vector<Segment> segments);

  std::vector<Segment> segments_;
  std::vector<platform::HeldBytes> held_;
};

// Two segments whose addresses overlap: both write the addresses
// [first, end), so a patch holds two lines for each of them, and the old
// bytes of the second are what the firmware holds before the first.
struct SegmentOverlap {
  std::uint32_t lowerEntry = 0;    // the program header of the segment that starts lower
  std::uint32_t lowerAddress = 0;  // where it starts
  std::uint32_t upperEntry = 0;    // and of the one that starts within it
  std::uint32_t upperAddress = 0;
  std::uint32_t first = 0;
  std::uint64_t end = 0;           // one past the last; may be 2^32
  bool sameBytes = false;          // both put the same bytes there
};

// Every pair of segments in `segments` whose addresses overlap, in
// ascending address, each segment paired with the one before it that
// reaches furthest. Addresses are taken without wrapping past 2^32.
std::vector<SegmentOverlap> segmentOverlaps(const SegmentMap& segments);

// What loadElfSegments found wrong, by kind; the values are the loader's
// return codes.
enum class ElfLoadResult : std::uint8_t {
  Loaded,
  CannotOpen,        // the file cannot be opened for binary reading
  ShortHeader,       // fewer than 52 bytes
  BadMagic,          // not 7F 45 4C 46
  BadProgramHeader,  // a program header entry cannot be reached or read whole
  BadSegment,        // a selected segment's bytes are not all in the file
  HeadersInSegment,  // a selected segment's bytes take in the ELF header or the program header table
};

// The outcome of loading an ELF file: its kind, and what was read where.
// Only the fields that concern the kind are set.
struct [[nodiscard]] ElfLoad {
  ElfLoadResult kind = ElfLoadResult::Loaded;
  platform::SystemError system;  // ElfLoadResult::CannotOpen: why the system refused
  std::uint64_t fileLength = 0;  // from ElfLoadResult::BadMagic on
  std::array<std::uint8_t, 4> magic{};  // ElfLoadResult::BadMagic: the first four bytes
  // ElfLoadResult::BadProgramHeader, BadSegment and HeadersInSegment: the entry (from 0) and
  // where it starts; BadSegment and HeadersInSegment: the range it names and its address.
  std::uint32_t entry = 0;
  std::uint64_t entryOffset = 0;
  std::uint32_t p_offset = 0;
  std::uint32_t p_filesz = 0;
  std::uint32_t p_vaddr = 0;
  // ElfLoadResult::HeadersInSegment: which headers the segment takes in, and
  // the phone addresses their bytes would be written to (first, and how many).
  bool takesElfHeader = false;
  bool takesProgramHeaders = false;
  std::uint32_t headersAddress = 0;
  std::uint32_t headersCount = 0;
  // What the header says, once read (ElfLoadResult::Loaded and ElfLoadResult::BadProgramHeader
  // on): e_ident's class and data bytes, e_type, e_machine, the table.
  std::uint8_t ei_class = 0;
  std::uint8_t ei_data = 0;
  std::uint16_t e_type = 0;
  std::uint16_t e_machine = 0;
  std::uint32_t e_phoff = 0;
  std::uint16_t e_phentsize = 0;
  std::uint16_t e_phnum = 0;
  std::uint32_t loadEntries = 0;  // PT_LOAD entries with file bytes, all kept or not

  bool loaded() const { return kind == ElfLoadResult::Loaded; }
  // What the header says the file is, where that is not what this tool
  // reads (it reads every file as little-endian ELF32 all the same).
  bool isElf64() const { return ei_class == 2; }
  bool isBigEndian() const { return ei_data == 2; }
  bool isObject() const { return e_type == 1; }  // ET_REL: not linked
  friend bool operator==(const ElfLoad& load, ElfLoadResult expected) { return load.kind == expected; }
};

// Empties `segments`, then adds the file bytes of every PT_LOAD entry with a
// non-zero p_filesz, keyed by p_vaddr (the first entry for an address wins).
// Only the magic is checked: the rest of e_ident is not consulted and every
// field is read as little-endian ELF32. Entries longer than 32 bytes are read
// in their first 32 bytes while stepping by e_phentsize. A segment that the
// file cannot back fails with ElfLoadResult::BadSegment before any memory is taken for
// it. Each byte of the file that a segment covers is held once, however
// many segments cover it (platform::FileBytes::hold). Memory is taken only
// for what the file holds, and when even that cannot be had, std::bad_alloc
// is thrown. On failure the map holds the segments of the entries before
// the failing one that could be read whole.
//
// With `names`, the file's names (readElfNames) are read from the same bytes
// once its segments are loaded; whatever they hold, the load's result is
// the same as without.
ElfLoad loadElfSegments(const platform::NativeString& path, SegmentMap& segments, ElfNames* names = nullptr);

}  // namespace brenvik

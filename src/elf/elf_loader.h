// Loads the loadable segments of an ELF32 patch file into a SegmentMap.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/platform.h"

namespace brenvik {

// Load address (p_vaddr) -> the bytes the file holds for that segment
// (exactly p_filesz bytes, never empty). std::map orders the 32-bit keys as
// unsigned numbers; an address already present is never replaced.
using SegmentMap = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// Result codes of loadElfSegments.
enum ElfLoadResult : int {
  kElfLoaded = 0,
  kElfCannotOpen = -1,        // the file cannot be opened for binary reading
  kElfShortHeader = -2,       // fewer than 52 bytes
  kElfBadMagic = -3,          // not 7F 45 4C 46
  kElfBadProgramHeader = -4,  // a program header entry cannot be reached or read whole
  kElfBadSegment = -5,        // a selected segment's bytes are not all in the file
};

// Empties `segments`, then adds the file bytes of every PT_LOAD entry with a
// non-zero p_filesz, keyed by p_vaddr (the first entry for an address wins).
// Only the magic is checked: the rest of e_ident is not consulted and every
// field is read as little-endian ELF32. Entries longer than 32 bytes are read
// in their first 32 bytes while stepping by e_phentsize. A segment that the
// file cannot back fails with kElfBadSegment before any memory is taken for
// it. Returns one of ElfLoadResult.
int loadElfSegments(const platform::NativeString& path, SegmentMap& segments);

}  // namespace brenvik

// Fuzz target: the ELF segment loader on arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "elf/elf_loader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz_support::writeScratchFile("patch.elf", data, size);
  brenvik::SegmentMap segments;
  const std::uint8_t earlier[] = {1};
  segments.adopt({}, {{0x1234, earlier}});  // left from an earlier -e: must be gone afterwards
  using brenvik::ElfLoadResult;
  const ElfLoadResult result = brenvik::loadElfSegments(path, segments).kind;

  FUZZ_CHECK(static_cast<int>(result) <= static_cast<int>(ElfLoadResult::Loaded) &&
             static_cast<int>(result) >= static_cast<int>(ElfLoadResult::BadSegment));
  FUZZ_CHECK(result != ElfLoadResult::CannotOpen);
  if (size < 52) FUZZ_CHECK(result == ElfLoadResult::ShortHeader);
  if (result == ElfLoadResult::ShortHeader || result == ElfLoadResult::BadMagic) FUZZ_CHECK(segments.empty());
  for (const auto& [address, bytes] : segments) {
    // Every segment is a stretch of the file: never empty, never larger.
    FUZZ_CHECK(!bytes.empty());
    FUZZ_CHECK(bytes.size() <= size);
  }
  return 0;
}

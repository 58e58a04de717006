// Fuzz target: the ELF segment loader and the names reader on arbitrary file
// contents, and the comment lines of the names over every segment's lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "elf/elf_loader.h"
#include "elf/elf_names.h"
#include "fuzz_support.h"
#include "patch/line_names.h"
#include "patch/vkp_line.h"

namespace {

// Reads the names of the file at `path` and checks what holds for every
// input; then writes the comments of every line of every segment, as the
// walk would, and checks that each is one well-formed comment line.
void checkNames(const std::string& path, std::size_t size, const brenvik::SegmentMap& segments, bool loaded) {
  platform::FileBytes file;
  FUZZ_CHECK(static_cast<bool>(file.openWhole(path)));
  const brenvik::ElfNames names = brenvik::readElfNames(file);
  FUZZ_CHECK(names.kind >= brenvik::ElfNames::Kind::Read && names.kind <= brenvik::ElfNames::Kind::NamesExceedFile);
  if (size < 52) FUZZ_CHECK(names.kind == brenvik::ElfNames::Kind::ShortHeader);
  if (!names.read()) FUZZ_CHECK(names.names.empty());
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < names.names.size(); ++i) {
    const brenvik::NamedAddress& named = names.names[i];
    FUZZ_CHECK(!named.name.empty() && named.name.find('\0') == std::string::npos);
    nameBytes += named.name.size();
    if (i == 0) continue;
    const brenvik::NamedAddress& before = names.names[i - 1];
    FUZZ_CHECK(before.address <= named.address);
    if (before.address == named.address) {
      FUZZ_CHECK(before.kind <= named.kind);
      FUZZ_CHECK(before.name != named.name);
    }
  }
  FUZZ_CHECK(nameBytes <= size);
  if (!loaded) return;

  brenvik::LineNamesCursor cursor;
  std::string comments;
  for (const brenvik::Segment& segment : segments) {
    const auto address = segment.loadAddress;
    const auto bytes = segment.bytes;
    for (std::size_t offset = 0; offset < bytes.size(); offset += brenvik::kMaxBytesPerLine) {
      const std::size_t count = std::min(brenvik::kMaxBytesPerLine, bytes.size() - offset);
      comments.clear();
      brenvik::appendLineNames(names.names, cursor, static_cast<std::uint32_t>(address + offset), count, comments);
      for (std::size_t start = 0; start < comments.size();) {
        const std::size_t end = comments.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line(comments.data() + start, end - start);
        FUZZ_CHECK(line.starts_with("; ") && line.size() > 2);
        for (const char c : line) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        start = end + 2;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz_support::writeScratchFile("patch.elf", data, size);
  brenvik::SegmentMap segments;
  const std::uint8_t earlier[] = {1};
  segments.adopt({}, {{0x1234, earlier}});  // left from an earlier -e: must be gone afterwards
  using brenvik::ElfLoadResult;
  const ElfLoadResult result = brenvik::loadElfSegments(path, segments).kind;

  FUZZ_CHECK(static_cast<int>(result) >= static_cast<int>(ElfLoadResult::Loaded) &&
             static_cast<int>(result) <= static_cast<int>(ElfLoadResult::HeadersInSegment));
  FUZZ_CHECK(result != ElfLoadResult::CannotOpen);
  if (size < 52) FUZZ_CHECK(result == ElfLoadResult::ShortHeader);
  if (result == ElfLoadResult::ShortHeader || result == ElfLoadResult::BadMagic) FUZZ_CHECK(segments.empty());
  for (const brenvik::Segment& segment : segments) {
    // Every segment is a stretch of the file: never empty, never larger.
    FUZZ_CHECK(!segment.bytes.empty());
    FUZZ_CHECK(segment.bytes.size() <= size);
  }
  // Overlaps lie within both of their segments.
  for (const brenvik::SegmentOverlap& overlap : brenvik::segmentOverlaps(segments)) {
    FUZZ_CHECK(overlap.first == overlap.upperAddress && overlap.first < overlap.end);
    FUZZ_CHECK(overlap.lowerAddress < overlap.first);
  }
  checkNames(path, size, segments, result == ElfLoadResult::Loaded);
  return 0;
}

// ELF segment loader: results, map contents and order.
#include "elf/elf_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/fixtures.h"
#include "support/mapping_modes.h"
#include "support/memory_limit.h"

namespace brenvik {
namespace {

using testing_support::Bytes;
using testing_support::buildElf;
using testing_support::ElfLayout;
using testing_support::ElfSegment;
using testing_support::patternBytes;
using testing_support::putU16le;
using testing_support::putU32le;
using testing_support::TempDir;

// Every case runs twice: with the file mapped into memory, and with mapping
// switched off, so that the bytes are read into one copy.
class ElfLoaderTest : public testing_support::MappingModesTest {
 protected:
  ElfLoadResult load(const Bytes& bytes) {
    testing_support::writeFile(dir_ / "patch.elf", bytes);
    return loadElfSegments((dir_ / "patch.elf").string(), segments_).kind;
  }
  Bytes bytesAt(std::uint32_t loadAddress) const {
    const auto bytes = segments_.at(loadAddress);
    return Bytes(bytes.begin(), bytes.end());
  }
  TempDir dir_;
  SegmentMap segments_;
};

TEST_P(ElfLoaderTest, LoadsLoadableSegmentsInUnsignedAddressOrder) {
  const Bytes high = patternBytes(5, 1), low = patternBytes(20, 2), mid = patternBytes(3, 3);
  ElfSegment bss{.vaddr = 0x30000000, .data = patternBytes(4, 4), .memsz = 0x1000};
  ElfSegment note{.vaddr = 0x40000000, .data = patternBytes(8, 5), .type = 4};
  ASSERT_EQ(load(buildElf({{.vaddr = 0x80000000, .data = high},
                           {.vaddr = 0xA0000004, .data = low},
                           note,
                           {.vaddr = 0x00010000, .data = mid},
                           bss})),
            ElfLoadResult::Loaded);
  std::vector<std::uint32_t> keys;
  for (const auto& segment : segments_) keys.push_back(segment.loadAddress);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x00010000, 0x30000000, 0x80000000, 0xA0000004}));
  EXPECT_EQ(bytesAt(0xA0000004), low);
  EXPECT_EQ(segments_.at(0x30000000).size(), 4u) << "p_memsz plays no part";
}

TEST_P(ElfLoaderTest, ManySegmentsLargeAndSmall) {
  // Entries and segment data are read ahead in chunks; these run over many
  // chunks, with segments smaller and larger than a chunk.
  std::vector<ElfSegment> segments;
  for (std::uint32_t i = 0; i < 1500; ++i) {
    const std::size_t size = i % 100 == 7 ? 70'000 + i : 1 + (i * 37) % 300;
    segments.push_back({.vaddr = 0x20000000 + 0x20000 * i, .data = patternBytes(size, static_cast<std::uint8_t>(i))});
  }
  ASSERT_EQ(load(buildElf(segments)), ElfLoadResult::Loaded);
  ASSERT_EQ(segments_.size(), segments.size());
  for (const auto& segment : segments) {
    ASSERT_EQ(bytesAt(segment.vaddr), segment.data) << std::hex << segment.vaddr;
  }
}

TEST_P(ElfLoaderTest, FirstSegmentAtAnAddressWins) {
  const Bytes first = patternBytes(4, 1), second = patternBytes(9, 9);
  ASSERT_EQ(load(buildElf({{.vaddr = 0x1000, .data = first}, {.vaddr = 0x1000, .data = second}})),
            ElfLoadResult::Loaded);
  ASSERT_EQ(segments_.size(), 1u);
  EXPECT_EQ(bytesAt(0x1000), first);
}

TEST_P(ElfLoaderTest, SecondCallReplacesTheFirstFilesSegments) {
  ASSERT_EQ(load(buildElf({{.vaddr = 0x1000, .data = patternBytes(4)}})), ElfLoadResult::Loaded);
  ASSERT_EQ(load(buildElf({{.vaddr = 0x2000, .data = patternBytes(4)}})), ElfLoadResult::Loaded);
  ASSERT_EQ(segments_.size(), 1u);
  EXPECT_EQ(segments_.begin()->loadAddress, 0x2000u);

  EXPECT_EQ(loadElfSegments((dir_ / "missing.elf").string(), segments_).kind, ElfLoadResult::CannotOpen);
  EXPECT_TRUE(segments_.empty());
}

// Each case is a valid two-segment file with one change.
struct ElfCase {
  const char* name;
  std::function<Bytes()> build;
  ElfLoadResult expected;
  std::size_t segmentCount;
};

Bytes twoSegments(const ElfLayout& layout = {}) {
  return buildElf({{.vaddr = 0x1000, .data = patternBytes(16)}, {.vaddr = 0x2000, .data = patternBytes(8)}},
                  layout);
}

const ElfCase kElfCases[] = {
    {"baseline", [] { return twoSegments(); }, ElfLoadResult::Loaded, 2},
    {"header only, no entries",
     [] { return buildElf({}, {.phnum = 0}); }, ElfLoadResult::Loaded, 0},
    {"empty file", [] { return Bytes{}; }, ElfLoadResult::ShortHeader, 0},
    {"51 bytes", [] { Bytes b = buildElf({}, {.phnum = 0}); b.resize(51); return b; }, ElfLoadResult::ShortHeader, 0},
    {"bad magic", [] { Bytes b = twoSegments(); b[0] = 0x7E; return b; }, ElfLoadResult::BadMagic, 0},
    {"lower-case elf magic", [] { Bytes b = twoSegments(); b[1] = 'e'; return b; }, ElfLoadResult::BadMagic, 0},
    {"64-bit class and big-endian flag are not consulted",
     [] { Bytes b = twoSegments(); b[4] = 2; b[5] = 2; return b; }, ElfLoadResult::Loaded, 2},
    {"only empty loadable entries",
     [] { return buildElf({{.vaddr = 0x1000, .data = {}}, {.vaddr = 0x2000, .data = {}}}); }, ElfLoadResult::Loaded, 0},
    {"no loadable entry",
     [] { return buildElf({{.vaddr = 0x1000, .data = patternBytes(4), .type = 6}}); }, ElfLoadResult::Loaded, 0},
    {"e_phentsize 16 leaves p_filesz zero", [] { return twoSegments({.phentsize = 16}); }, ElfLoadResult::Loaded, 0},
    {"e_phentsize 0", [] { return twoSegments({.phentsize = 0}); }, ElfLoadResult::BadProgramHeader, 0},
    {"e_phentsize 40 reads 32 bytes of each entry", [] { return twoSegments({.phentsize = 40}); }, ElfLoadResult::Loaded, 2},
    {"e_phoff past the end", [] {
       Bytes b = twoSegments();
       putU32le(b, 28, 0x7FFFFFF0);
       return b;
     }, ElfLoadResult::BadProgramHeader, 0},
    {"e_phoff near 2^32 does not wrap", [] {
       Bytes b = twoSegments();
       putU32le(b, 28, 0xFFFFFFF0);
       return b;
     }, ElfLoadResult::BadProgramHeader, 0},
    {"table cut short after the first entry", [] {
       Bytes b = twoSegments();
       putU16le(b, 44, 40);
       return b;
     }, ElfLoadResult::BadProgramHeader, 2},
    {"e_phnum 65535 with e_phentsize 65535", [] {
       Bytes b = twoSegments();
       putU16le(b, 42, 0xFFFF);
       putU16le(b, 44, 0xFFFF);
       return b;
     }, ElfLoadResult::BadProgramHeader, 0},
    {"p_offset past the end",
     [] { return buildElf({{.vaddr = 0x1000, .data = patternBytes(4), .offset = 0x100000}}); }, ElfLoadResult::BadSegment, 0},
    {"p_filesz one past what the file holds",
     [] { return buildElf({{.vaddr = 0x1000, .data = patternBytes(4), .filesz = 5}}); }, ElfLoadResult::BadSegment, 0},
    {"p_filesz 0xFFFFFFFF takes no memory",
     [] { return buildElf({{.vaddr = 0x1000, .data = patternBytes(4), .filesz = 0xFFFFFFFF}}); }, ElfLoadResult::BadSegment, 0},
    {"p_offset + p_filesz wraps in 32 bits", [] {
       return buildElf({{.vaddr = 0x1000, .data = patternBytes(4), .offset = 0xFFFFFFF0, .filesz = 0x20}});
     }, ElfLoadResult::BadSegment, 0},
    // Segments that take in the file's own headers: patched in, those would
    // overwrite the firmware in front of the code.
    {"segment from offset 0: the ELF header and the table",
     [] { return buildElf({{.vaddr = 0xA00F0000, .data = patternBytes(4), .offset = 0, .filesz = 0x40}}); },
     ElfLoadResult::HeadersInSegment, 0},
    {"segment over the last byte of the table",
     [] { return buildElf({{.vaddr = 0xA00F0000, .data = patternBytes(4), .offset = 52 + 31, .filesz = 5}}); },
     ElfLoadResult::HeadersInSegment, 0},
    {"segment right after the table",
     [] { return buildElf({{.vaddr = 0xA00F0000, .data = patternBytes(4), .offset = 52 + 32, .filesz = 4}}); },
     ElfLoadResult::Loaded, 1},
    {"segment ends exactly at the end of the file",
     [] { return buildElf({{.vaddr = 0x1000, .data = patternBytes(3)}}); }, ElfLoadResult::Loaded, 1},
};

TEST_P(ElfLoaderTest, ResultsForEachKindOfFile) {
  for (const auto& c : kElfCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.build()), c.expected);
    EXPECT_EQ(segments_.size(), c.segmentCount);
  }
}

TEST_P(ElfLoaderTest, HeadersInASegmentAreToldWithTheAddressesTheyWouldOverwrite) {
  // As GNU ld links -Ttext=0xA00F0100 by default: one segment from offset 0
  // at A00F0000, the code 0x100 bytes into it.
  const Bytes elf = buildElf({{.vaddr = 0xA00F0000, .data = patternBytes(4), .offset = 0, .filesz = 0x108}},
                             {.phoff = 52});
  Bytes file = elf;
  file.resize(0x108, 0);
  const auto path = dir_ / "t.elf";
  testing_support::writeFile(path, file);
  const ElfLoad load = loadElfSegments(path.string(), segments_);
  EXPECT_EQ(load, ElfLoadResult::HeadersInSegment);
  EXPECT_TRUE(load.takesElfHeader);
  EXPECT_TRUE(load.takesProgramHeaders);
  EXPECT_EQ(load.p_vaddr, 0xA00F0000u);
  EXPECT_EQ(load.headersAddress, 0xA00F0000u);
  EXPECT_EQ(load.headersCount, 52u + 32u);
  EXPECT_TRUE(segments_.empty());
}

TEST_P(ElfLoaderTest, EveryTruncationGivesTheResultOfTheFirstPieceItCuts) {
  // Header 0-51, entries 52-83 and 84-115, segment bytes 116-131 and 132-139.
  const Bytes full = twoSegments();
  ASSERT_EQ(full.size(), 140u);
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    const ElfLoadResult result = load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
    if (length < 52) {
      EXPECT_EQ(result, ElfLoadResult::ShortHeader);
    } else if (length < 84) {
      EXPECT_EQ(result, ElfLoadResult::BadProgramHeader);
    } else if (length < 140) {
      EXPECT_EQ(result, ElfLoadResult::BadSegment);
      EXPECT_EQ(segments_.size(), length < 132 ? 0u : 1u);
    } else {
      EXPECT_EQ(result, ElfLoadResult::Loaded);
      EXPECT_EQ(segments_.size(), 2u);
    }
  }
}

// One header or entry field of twoSegments() set to an extreme value.
struct ExtremeField {
  const char* field;
  std::size_t offset;
  int width;  // 2 or 4 bytes
  std::uint32_t value;
  ElfLoadResult expected;
  std::size_t segmentCount;
};

constexpr std::size_t kPhoff = 28, kPhentsize = 42, kPhnum = 44, kPOffset = 52 + 4, kPFilesz = 52 + 16;

const ExtremeField kExtremeFields[] = {
    // Entries read from the header itself: no PT_LOAD among them.
    {"e_phoff", kPhoff, 4, 0, ElfLoadResult::Loaded, 0},
    {"e_phoff", kPhoff, 4, 1, ElfLoadResult::Loaded, 0},
    {"e_phoff", kPhoff, 4, 0x7FFFFFFF, ElfLoadResult::BadProgramHeader, 0},
    {"e_phoff", kPhoff, 4, 0x80000000, ElfLoadResult::BadProgramHeader, 0},
    {"e_phoff", kPhoff, 4, 0xFFFFFFFF, ElfLoadResult::BadProgramHeader, 0},
    // One-byte entries: p_type reads 1 in the first, p_filesz always 0.
    {"e_phentsize", kPhentsize, 2, 1, ElfLoadResult::Loaded, 0},
    {"e_phentsize", kPhentsize, 2, 0x7FFF, ElfLoadResult::BadProgramHeader, 0},
    {"e_phentsize", kPhentsize, 2, 0x8000, ElfLoadResult::BadProgramHeader, 0},
    {"e_phentsize", kPhentsize, 2, 0xFFFF, ElfLoadResult::BadProgramHeader, 0},
    {"e_phnum", kPhnum, 2, 0, ElfLoadResult::Loaded, 0},
    {"e_phnum", kPhnum, 2, 1, ElfLoadResult::Loaded, 1},
    {"e_phnum", kPhnum, 2, 0x7FFF, ElfLoadResult::BadProgramHeader, 2},
    {"e_phnum", kPhnum, 2, 0x8000, ElfLoadResult::BadProgramHeader, 2},
    {"e_phnum", kPhnum, 2, 0xFFFF, ElfLoadResult::BadProgramHeader, 2},
    {"p_offset", kPOffset, 4, 0, ElfLoadResult::HeadersInSegment, 0},
    {"p_offset", kPOffset, 4, 1, ElfLoadResult::HeadersInSegment, 0},
    {"p_offset", kPOffset, 4, 0x7FFFFFFF, ElfLoadResult::BadSegment, 0},
    {"p_offset", kPOffset, 4, 0x80000000, ElfLoadResult::BadSegment, 0},
    {"p_offset", kPOffset, 4, 0xFFFFFFFF, ElfLoadResult::BadSegment, 0},
    {"p_filesz", kPFilesz, 4, 0, ElfLoadResult::Loaded, 1},
    {"p_filesz", kPFilesz, 4, 1, ElfLoadResult::Loaded, 2},
    {"p_filesz", kPFilesz, 4, 0x7FFFFFFF, ElfLoadResult::BadSegment, 0},
    {"p_filesz", kPFilesz, 4, 0x80000000, ElfLoadResult::BadSegment, 0},
};

// Loads the file with one field changed; empty when the result and the
// number of segments are the expected ones, else what went wrong.
std::string checkExtremeField(const ExtremeField& c, const std::filesystem::path& path) {
  Bytes bytes = twoSegments();
  if (c.width == 2) {
    putU16le(bytes, c.offset, static_cast<std::uint16_t>(c.value));
  } else {
    putU32le(bytes, c.offset, c.value);
  }
  testing_support::writeFile(path, bytes);
  SegmentMap segments;
  const ElfLoadResult result = loadElfSegments(path.string(), segments).kind;
  if (result == c.expected && segments.size() == c.segmentCount) return "";
  return std::string(c.field) + " = " + std::to_string(c.value) + ": result " + std::to_string(static_cast<int>(result)) + ", " +
         std::to_string(segments.size()) + " segments";
}

TEST_P(ElfLoaderTest, ExtremeCountsSizesAndOffsets) {
  for (const auto& c : kExtremeFields) {
    SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(c.value));
    EXPECT_EQ(checkExtremeField(c, dir_ / "extreme.elf"), "");
  }
}

TEST_P(ElfLoaderTest, ExtremeFieldsTakeBoundedMemory) {
  if (!testing_support::kAddressSpaceLimitUsable) GTEST_SKIP() << "no address-space limit under sanitizers";
  // Every case again, in a child that cannot map 256 MiB more than it has:
  // a loader that trusted p_filesz would die taking 2 or 4 GiB.
  const auto path = dir_ / "bounded.elf";
  const int status = testing_support::runWithAddressSpaceLimit(256u << 20, [&] {
    int mismatches = 0;
    for (const auto& c : kExtremeFields) {
      const std::string problem = checkExtremeField(c, path);
      if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
      mismatches += !problem.empty();
    }
    return mismatches;
  });
  EXPECT_EQ(status, 0);
}

TEST_P(ElfLoaderTest, SixtyFiveThousandEntriesAllLoad) {
  // The largest table e_phnum can describe, every entry a one-byte segment
  // at its own address (the byte after the table).
  constexpr std::uint32_t kEntries = 0xFFFF;
  Bytes bytes = buildElf({}, {.phnum = static_cast<std::uint16_t>(kEntries)});
  const std::size_t tableEnd = 52 + std::size_t{kEntries} * 32;
  bytes.resize(tableEnd, 0);
  bytes.push_back(0x7F);
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    const std::size_t at = 52 + std::size_t{i} * 32;
    putU32le(bytes, at, 1);
    putU32le(bytes, at + 4, static_cast<std::uint32_t>(tableEnd));
    putU32le(bytes, at + 8, 0x10000000 + i);
    putU32le(bytes, at + 16, 1);
  }
  ASSERT_EQ(load(bytes), ElfLoadResult::Loaded);
  ASSERT_EQ(segments_.size(), kEntries);
  EXPECT_EQ((segments_.end() - 1)->loadAddress, 0x10000000u + kEntries - 1);
  EXPECT_EQ(bytesAt(0x10000000u + kEntries - 1), Bytes{0x7F});
}

// Files whose entries each select the whole file, as a hostile file would.
struct WholeFileCase {
  const char* name;
  std::size_t fileSize;
  std::uint16_t entries;
  std::uint32_t vaddrStep;  // 0: all at one address
};

const WholeFileCase kWholeFileCases[] = {
    {"4 MiB, 200 entries at one address", 4u << 20, 200, 0},
    {"3 MiB, 65,535 entries at one address", 3u << 20, 0xFFFF, 0},
    {"4 MiB, 200 entries at 200 addresses", 4u << 20, 200, 0x01000000},
    {"3 MiB, 65,535 entries at 65,535 addresses", 3u << 20, 0xFFFF, 0x10000},
};

// Loads the case's file; empty when the map holds the expected segments,
// every one a view of the same single copy of the file, else what is wrong.
std::string checkWholeFileCase(const WholeFileCase& c, const Bytes& file, const std::filesystem::path& path) {
  SegmentMap segments;
  const ElfLoadResult result = loadElfSegments(path.string(), segments).kind;
  const std::size_t expected = c.vaddrStep == 0 ? 1 : c.entries;
  if (result != ElfLoadResult::Loaded || segments.size() != expected) {
    return "result " + std::to_string(static_cast<int>(result)) + ", " + std::to_string(segments.size()) + " segments";
  }
  const std::uint8_t* copy = segments.begin()->bytes.data();
  const std::size_t tableEnd = 52 + std::size_t{32} * c.entries;  // the segments are the rest of the file
  std::uint32_t vaddr = 0x10;
  for (const auto& [loadAddress, bytes, entry] : segments) {
    if (loadAddress != vaddr) return "segment at " + std::to_string(loadAddress);
    if (bytes.data() != copy || bytes.size() != file.size() - tableEnd) return "a second copy of the file";
    vaddr += c.vaddrStep;
  }
  if (!std::equal(file.begin() + static_cast<std::ptrdiff_t>(tableEnd), file.end(), copy)) {
    return "bytes differ from the file";
  }
  return "";
}

TEST_P(ElfLoaderTest, EntriesThatEachTakeTheWholeFileShareOneCopy) {
  // Regression: every entry used to get a copy of its own. 200 entries over
  // a 4 MiB file took 800 MiB, and 65,535 over 3 MiB ran out of memory
  // after 4 GiB. The file's bytes are now held once, whatever the number of
  // entries that select them; at one address only the first entry stays.
  for (const auto& c : kWholeFileCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = testing_support::buildWholeFileElf(c.fileSize, c.entries, 0x10, c.vaddrStep);
    const auto path = dir_ / "whole.elf";
    testing_support::writeFile(path, file);
    EXPECT_EQ(checkWholeFileCase(c, file, path), "");
    if (!testing_support::kAddressSpaceLimitUsable) continue;
    // Again in a child that may map no more than the file's size and
    // 16 MiB beyond what it has.
    const int status = testing_support::runWithAddressSpaceLimit(c.fileSize + (16u << 20), [&] {
      const std::string problem = checkWholeFileCase(c, file, path);
      if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
      return problem.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}

TEST_P(ElfLoaderTest, SegmentsAreViewsOfTheBytesTheyCover) {
  // A gap [52, 116) between the header and the table [116, 244); A's
  // bytes [244, 308); B inside them, [276, 308); C the gap's first 16
  // bytes, [52, 68); D at A's address, inside A's bytes, dropped.
  // Bytes no segment covers follow, 256 KiB of them: a file that short is
  // copied whole at once, and read without mapping this one goes through
  // buffers.
  Bytes file = buildElf({{.vaddr = 0x1000, .data = patternBytes(64)},
                         {.vaddr = 0x3000, .offset = 276, .filesz = 32},
                         {.vaddr = 0x2000, .offset = 52, .filesz = 16},
                         {.vaddr = 0x1000, .offset = 250, .filesz = 8}},
                        {.phoff = 116});
  ASSERT_EQ(file.size(), 308u);
  file.resize(file.size() + 256 * 1024, 0xEE);
  ASSERT_EQ(load(file), ElfLoadResult::Loaded);
  ASSERT_EQ(segments_.size(), 3u);
  EXPECT_EQ(bytesAt(0x1000), patternBytes(64)) << "the first entry at an address stays";
  EXPECT_EQ(bytesAt(0x3000), Bytes(file.begin() + 276, file.begin() + 308));
  EXPECT_EQ(bytesAt(0x2000), Bytes(file.begin() + 52, file.begin() + 68));
  // B shares A's bytes. Mapped, every view lies where its bytes lie in the
  // file; copied, the stretches C and A lie side by side, without the bytes
  // of the table between them.
  EXPECT_EQ(segments_.at(0x3000).data(), segments_.at(0x1000).data() + 32);
  EXPECT_EQ(segments_.at(0x2000).data() + (mapped() ? 192 : 16), segments_.at(0x1000).data());
}

TEST_P(ElfLoaderTest, PathThatCannotBeOpened) {
  EXPECT_EQ(loadElfSegments("", segments_).kind, ElfLoadResult::CannotOpen);
  EXPECT_EQ(loadElfSegments((dir_ / "nope" / "x.elf").string(), segments_).kind, ElfLoadResult::CannotOpen);
}

INSTANTIATE_MAPPING_MODES(ElfLoaderTest);

}  // namespace
}  // namespace brenvik

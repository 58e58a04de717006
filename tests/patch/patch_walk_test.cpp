// The generator takes lines in batches and the bytes of a line part by
// part; here it is run against the walk taken literally, one byte at a time
// with the two-pass scan and a one-byte read at each position, on random
// tables and segments, and both must write the same patch files and give the same
// result, with the map and without it, and the same map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "firmware/address_resolver.h"
#include "patch/patch_file_writer.h"
#include "patch/patch_generator.h"
#include "support/fixtures.h"
#include "support/interface_helpers.h"
#include "support/mapping_modes.h"
#include "support/patch_line.h"

namespace {

using namespace brenvik;
using testing_support::Bytes;
using testing_support::PatchLine;
using testing_support::TempDir;

// The walk as written, byte by byte, through the same patch file writer.
// With `map`, it records every byte written there as a span of its own,
// merged by the record's rule, and every fill byte with its reason.
int literalWalk(const SegmentMap& segments, const FirmwareBlockTable& blocks, std::uint8_t fillByte,
                bool addVersionTrailer, std::int32_t firmwareCount, WalkRecord* map = nullptr) {
  PatchFileWriter writer(firmwareCount, addVersionTrailer);
  platform::InputFile firmware;
  platform::NativeString currentSourcePath;
  PatchLine line;
  enum Taken { Read, PastFileEnd, NoBlock };
  std::vector<Taken> lineRead;  // per byte of the line: how its old byte was taken
  SourceIndex currentSource = 0;
  std::size_t segment = 0;
  const auto writeLine = [&] {
    const LinesWritten written = writer.writeLines(
        {.address = line.address, .oldBytes = line.oldBytes.data(), .newBytes = line.newBytes.data(), .count = line.size()});
    EXPECT_FALSE(written.failed);
    if (map == nullptr) return;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto address = static_cast<std::uint32_t>(line.address + i);
      const std::size_t file = map->openings.size() - 1;
      auto& spans = map->spans;
      if (spans.empty() || spans.back().opening != file || spans.back().segment != segment ||
          spans.back().last == 0xFFFFFFFFu || spans.back().last + 1 != address) {
        spans.push_back({file, segment, address, address, 0, 0});
      }
      spans.back().last = address;
      ++(lineRead[i] == Read ? spans.back().read : spans.back().fill);
      if (lineRead[i] == Read) continue;
      const FillReason reason = lineRead[i] == PastFileEnd ? FillReason::PastFileEnd : FillReason::NoBlock;
      const SourceIndex source = reason == FillReason::PastFileEnd ? currentSource : 0;
      auto& fills = map->fills;
      if (!fills.empty() && fills.back().reason == reason && fills.back().firmware == source &&
          std::uint64_t{fills.back().first} + fills.back().count == address) {
        ++fills.back().count;
      } else {
        fills.push_back({address, 1, reason, source});
      }
    }
  };
  for (const auto& [loadAddress, bytes, entry] : segments) {
    for (std::size_t lineOffset = 0; lineOffset < bytes.size(); lineOffset += 16) {
      startPatchLine(line, static_cast<std::uint32_t>(loadAddress + lineOffset));
      lineRead.clear();
      for (std::size_t i = lineOffset; i < bytes.size() && i < lineOffset + 16; ++i) {
        const auto address = static_cast<std::uint32_t>(loadAddress + i);
        std::uint8_t oldByte = fillByte;
        Taken read = NoBlock;
        if (const FirmwareBlock* block = resolveAddressLinear(blocks, address)) {
          if (blocks.sourcePath(*block) != currentSourcePath) {
            currentSourcePath = blocks.sourcePath(*block);
            firmware.close();
            if (writer.isOpen()) {
              if (!line.empty()) {
                writeLine();
                startPatchLine(line, address);
                lineRead.clear();
              }
              EXPECT_TRUE(writer.closeFile().closed());
            }
            currentSource = block->source;
            EXPECT_TRUE(firmware.open(currentSourcePath));
            const OpenResult opened = writer.openFor(*block);
            EXPECT_EQ(opened.opened(), writer.isOpen());
            if (map != nullptr && opened.opened()) map->openings.push_back({writer.fileName(), block->source});
          }
          if (address < static_cast<std::uint32_t>(block->baseAddress + block->size)) {
            const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
            read = PastFileEnd;
            if (const auto byte = testing_support::directByte(firmware, position)) {
              oldByte = *byte;
              read = Read;
            }
          }
        }
        appendBytePair(line, oldByte, bytes[i]);
        lineRead.push_back(read);
      }
      if (!writer.isOpen()) {
        EXPECT_TRUE(writer.finish().closed());
        return 1;
      }
      writeLine();
    }
    ++segment;
  }
  EXPECT_TRUE(writer.finish().closed());
  return 0;
}

// The spans of a map, one a line: opening, segment, addresses, read, fill.
std::string describe(const WalkRecord& map) {
  std::string text;
  for (const auto& span : map.spans) {
    text += std::to_string(span.opening) + " " + std::to_string(span.segment) + " " + std::to_string(span.first) + "-" +
            std::to_string(span.last) + " " + std::to_string(span.read) + " " + std::to_string(span.fill) + "\n";
  }
  for (const auto& fill : map.fills) {
    text += "fill " + std::to_string(fill.first) + " " + std::to_string(fill.count) + " " +
            std::to_string(static_cast<int>(fill.reason)) + " " + std::to_string(fill.firmware) + "\n";
  }
  return text + std::to_string(map.openings.size()) + " openings\n";
}

std::map<std::string, Bytes> filesIn(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& name : testing_support::listDirectory(dir)) files[name] = testing_support::readFile(dir / name);
  return files;
}

// Runs `walk` with `dir` as the current directory.
template <typename Walk>
int runIn(const std::filesystem::path& dir, Walk walk) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const int result = walk();
  std::filesystem::current_path(previous);
  return result;
}

// With the firmware files mapped, and with mapping switched off.
class PatchWalkTest : public testing_support::MappingModesTest {};

TEST_P(PatchWalkTest, SameFilesAsTheLiteralWalk) {
  TempDir inputs;
  std::vector<platform::NativeString> paths;
  for (int f = 0; f < 3; ++f) {
    const auto path = inputs / ("fw" + std::to_string(f) + ".bin");
    testing_support::writeFile(path, testing_support::patternBytes(200 + 50 * static_cast<std::size_t>(f),
                                                                   static_cast<std::uint8_t>(0x10 * f + 1)));
    paths.push_back(path.native());
  }

  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&random](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    static constexpr std::uint32_t kPlaces[] = {0x1000, 0x1100, 0xFFFFFF80, 0x0, 0x2000};

    FirmwareBlockTable blocks;
    for (std::uint32_t b = 0, count = 1 + below(6); b < count; ++b) {
      FirmwareBlock block;
      block.baseAddress = kPlaces[below(5)] + below(0x100);
      // Small blocks in larger files, so routed addresses past a block's end
      // have bytes in the file that must not be read; ends that wrap.
      const std::uint32_t shape = below(4);
      block.size = shape == 0 ? 0u - block.baseAddress + below(0x80) : shape == 1 ? below(0x140) : below(0x30);
      // Positions inside the file, past its end, and wrapping past 0xFFFFFFFF.
      block.fileOffset = below(3) == 0 ? 0u - below(0x30) : below(300);
      block.cxcKind = static_cast<CxcKind>(below(4));
      blocks.addFile(paths[below(3)], {block});
    }
    // Segments mostly start in or near a block, so that most runs get past
    // their first line.
    std::vector<const FirmwareBlock*> list;
    for (const FirmwareBlock& block : blocks) list.push_back(&block);
    testing_support::TestSegments made;
    // Every fourth table also gets a crowd of small segments near one
    // block, many of them side by side, as compiled patches often are.
    if (seed % 4 == 0) {
      std::uint32_t address = list[below(static_cast<std::uint32_t>(list.size()))]->baseAddress + below(0x40) - 0x20;
      for (std::uint32_t s = 0, count = 10 + below(40); s < count; ++s) {
        const std::uint32_t size = 1 + below(24);
        made.insert(address, testing_support::patternBytes(size, static_cast<std::uint8_t>(seed + 0x40 + s)));
        address += size + (below(3) == 0 ? below(40) : 0);
      }
    }
    for (std::uint32_t s = 0, count = 1 + below(4); s < count; ++s) {
      const FirmwareBlock& near = *list[below(static_cast<std::uint32_t>(list.size()))];
      const std::uint32_t address = below(5) == 0 ? kPlaces[below(5)] + below(0x180) - 0x40
                                                  : near.baseAddress + below(std::min(near.size, 0x100u) + 0x40);
      made.insert(address, testing_support::patternBytes(1 + below(70), static_cast<std::uint8_t>(seed + s)));
    }
    const SegmentMap& segments = made.map();
    const std::uint8_t fillByte = below(2) == 0 ? 0xFF : 0x00;
    const bool trailer = below(2) == 0;
    const auto firmwareCount = static_cast<std::int32_t>(1 + below(3));

    TempDir fast, mapped, literal;
    const std::vector<platform::FileIdentity> noInputs;
    const WalkInputs walkInputs{segments, blocks, fillByte, firmwareCount, noInputs};
    const int fastResult = runIn(fast.path(), [&] {
      return generatePatches(walkInputs, {.addVersionTrailer = trailer}).status();
    });
    WalkRecord map, literalMap;
    const int mappedResult = runIn(mapped.path(), [&] {
      WalkOutcome outcome = generatePatches(walkInputs, {.addVersionTrailer = trailer, .record = true});
      map = std::move(outcome.record);
      return outcome.status();
    });
    const int literalResult = runIn(literal.path(), [&] {
      return literalWalk(segments, blocks, fillByte, trailer, firmwareCount, &literalMap);
    });
    ASSERT_EQ(fastResult, literalResult);
    ASSERT_EQ(mappedResult, literalResult);
    ASSERT_EQ(filesIn(fast.path()), filesIn(literal.path()));
    ASSERT_EQ(filesIn(mapped.path()), filesIn(literal.path()));
    ASSERT_EQ(describe(map), describe(literalMap));
    ASSERT_EQ(map, literalMap);
  }
}

INSTANTIATE_MAPPING_MODES(PatchWalkTest);

}  // namespace

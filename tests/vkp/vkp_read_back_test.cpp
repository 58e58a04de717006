// Every patch file the walk writes reads back to exactly the lines the walk
// wrote into it: random block tables, segments, header and names, run
// through generatePatches with its record on; what each patch file should
// hold is worked out from the record (which addresses went into which
// opening, which old bytes are the fill byte), the segments and the
// firmware files' bytes, and compared with what the reader gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "firmware/address_resolver.h"
#include "patch/patch_generator.h"
#include "patch/patch_header.h"
#include "support/fixtures.h"
#include "support/interface_helpers.h"
#include "vkp/vkp_load.h"
#include "vkp/vkp_text.h"

namespace {

using namespace brenvik;
using testing_support::Bytes;
using testing_support::TempDir;

// A patch line the walk wrote: its address, old and new bytes.
struct Line {
  std::uint32_t address = 0;
  Bytes oldBytes;
  Bytes newBytes;
  friend bool operator==(const Line&, const Line&) = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << std::hex << line.address << ": " << testing_support::upperHex(line.oldBytes, 0, line.oldBytes.size())
             << " " << testing_support::upperHex(line.newBytes, 0, line.newBytes.size());
}

// The lines of each patch file, by its path, from the walk's record: the
// addresses written go into lines of up to 16, counted from their segment's
// start, and a line ends early where the walk changed file.
std::map<platform::NativeString, std::vector<Line>> linesOfTheRun(const WalkRecord& record,
                                                                  const SegmentMap& segments,
                                                                  const FirmwareBlockTable& blocks,
                                                                  const std::map<platform::NativeString, Bytes>& files,
                                                                  std::uint8_t fillByte) {
  std::set<std::uint32_t> filled;
  for (const FillRange& fill : record.fills) {
    for (std::uint64_t i = 0; i < fill.count; ++i) filled.insert(static_cast<std::uint32_t>(fill.first + i));
  }
  const std::vector<Segment> segmentList(segments.begin(), segments.end());

  struct Last {
    std::size_t opening = 0, segment = 0;
    std::uint32_t address = 0;
  };
  std::map<platform::NativeString, std::vector<Line>> lines;
  std::map<platform::NativeString, Last> last;
  for (const PatchSpan& span : record.spans) {
    const platform::NativeString& name = record.openings.at(span.opening).patchFile;
    const auto [loadAddress, bytes, entry] = segmentList.at(span.segment);
    for (std::uint64_t a = span.first; a <= span.last; ++a) {
      const auto address = static_cast<std::uint32_t>(a);
      const std::uint32_t offset = address - loadAddress;
      std::uint8_t oldByte = fillByte;
      if (filled.count(address) == 0) {
        const FirmwareBlock* block = resolveAddressLinear(blocks, address);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        const Bytes& file = files.at(blocks.sourcePath(*block));
        const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
        EXPECT_LT(position, file.size());
        if (position >= file.size()) return {};
        oldByte = file[position];
      }
      auto& fileLines = lines[name];
      const auto before = last.find(name);
      const bool goesOn = before != last.end() && before->second.opening == span.opening &&
                          before->second.segment == span.segment && before->second.address + 1 == address &&
                          offset % 16 != 0;
      if (!goesOn) fileLines.push_back({address, {}, {}});
      fileLines.back().oldBytes.push_back(oldByte);
      fileLines.back().newBytes.push_back(bytes[offset]);
      last[name] = {span.opening, span.segment, address};
    }
  }
  return lines;
}

// Header lines and names that look like what the reader takes apart:
// comment markers, pragmas, continuations, records, bytes above 7F.
const char* const kHeaderLines[] = {
    "made for the test",         "/* opens a comment",   "*/",           "#pragma enable old_equal_ff",
    ";#pragma disable undo",     "ends with a backslash \\", "",         "A0000000: 00 01",
    ";; two", "\"a string", "caf\xC3\xA9 \xC2\xF1\xE5", "+FFFFFFFF", "// slashes", "\t", "XX",
};
const char* const kNames[] = {"main", "a/*b", "back\\", "#pragma", "x*/", "\x01\x7F\xC0", "+10", "0: 01"};

TEST(VkpReadBack, EveryPatchFileReadsBackToTheLinesOfItsRun) {
  TempDir inputs;
  std::map<platform::NativeString, Bytes> firmware;
  std::vector<platform::NativeString> paths;
  for (int f = 0; f < 3; ++f) {
    const auto path = inputs / ("fw" + std::to_string(f) + ".bin");
    const Bytes bytes =
        testing_support::patternBytes(200 + 50 * static_cast<std::size_t>(f), static_cast<std::uint8_t>(0x10 * f + 1));
    testing_support::writeFile(path, bytes);
    paths.push_back(path.native());
    firmware[path.native()] = bytes;
  }

  std::size_t filesRead = 0, withDirective = 0;
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&random](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    static constexpr std::uint32_t kPlaces[] = {0x1000, 0x1100, 0xFFFFFF80, 0x0, 0x2000};

    FirmwareBlockTable blocks;
    std::set<std::uint32_t> used;  // the firmware files given
    for (std::uint32_t b = 0, count = 1 + below(6); b < count; ++b) {
      FirmwareBlock block;
      block.baseAddress = kPlaces[below(5)] + below(0x100);
      const std::uint32_t shape = below(3);
      block.size = shape == 0 ? 0u - block.baseAddress + below(0x80) : shape == 1 ? below(0x140) : below(0x30);
      block.fileOffset = below(3) == 0 ? 0u - below(0x30) : below(300);
      block.cxcKind = static_cast<CxcKind>(below(4));
      const std::uint32_t file = below(3);
      used.insert(file);
      blocks.addFile(paths[file], {block});
    }
    std::vector<const FirmwareBlock*> list;
    for (const FirmwareBlock& block : blocks) list.push_back(&block);
    testing_support::TestSegments made;
    for (std::uint32_t s = 0, count = 1 + below(5); s < count; ++s) {
      const FirmwareBlock& near = *list[below(static_cast<std::uint32_t>(list.size()))];
      const std::uint32_t address = below(5) == 0 ? kPlaces[below(5)] + below(0x180) - 0x40
                                                  : near.baseAddress + below(std::min(near.size, 0x100u) + 0x40);
      made.insert(address, testing_support::patternBytes(1 + below(70), static_cast<std::uint8_t>(seed + s)));
    }
    const SegmentMap& segments = made.map();

    std::string header;
    if (below(2) == 0) {
      for (std::uint32_t l = 0, count = 1 + below(4); l < count; ++l) {
        header += kHeaderLines[below(std::size(kHeaderLines))];
        header += below(2) == 0 ? "\n" : "\r\n";
      }
    }
    std::vector<NamedAddress> names;
    if (below(2) == 0) {
      for (const auto& [address, bytes, entry] : segments) {
        for (std::uint32_t n = 0, count = below(4); n < count; ++n) {
          names.push_back({static_cast<std::uint32_t>(address + below(static_cast<std::uint32_t>(bytes.size()))),
                           NamedAddress::Kind::Symbol, kNames[below(std::size(kNames))]});
        }
      }
      std::stable_sort(names.begin(), names.end(),
                       [](const NamedAddress& a, const NamedAddress& b) { return a.address < b.address; });
    }

    const std::uint8_t fillByte = below(2) == 0 ? 0xFF : 0x00;
    // As a run counts them: every file given, and one more that adds no
    // block now and then.
    const auto firmwareCount = static_cast<std::int32_t>(used.size() + below(2));
    TempDir out;
    const std::vector<platform::FileIdentity> noInputs;
    WalkOptions options;
    options.addVersionTrailer = below(2) == 0;
    options.files.header = formatHeaderComments(header);
    options.files.outputDirectory = out.path().native();
    options.files.names = names;
    options.record = true;
    const WalkOutcome outcome = generatePatches({segments, blocks, fillByte, firmwareCount, noInputs}, options);

    const auto expected = linesOfTheRun(outcome.record, segments, blocks, firmware, fillByte);
    ASSERT_FALSE(HasFailure());
    std::set<platform::NativeString> written;
    for (const auto& file : outcome.written) written.insert(file.patchFile);
    for (const auto& opening : outcome.record.openings) EXPECT_EQ(written.count(opening.patchFile), 1u);
    for (const auto& name : testing_support::listDirectory(out.path())) {
      SCOPED_TRACE(name);
      const platform::NativeString path = (out / name).native();
      ASSERT_EQ(written.count(path), 1u);
      const VkpLoad load = loadVkpFile(path);
      ASSERT_TRUE(load.read());
      const VkpFile& read = load.file;
      ++filesRead;
      for (const VkpDiagnostic& d : read.diagnostics) ADD_FAILURE() << vkpDiagnosticText(d);

      std::vector<Line> lines;
      for (const VkpWrite& write : read.writes) {
        EXPECT_EQ(write.old, VkpOld::Given);
        EXPECT_EQ(write.pragmas, VkpPragmaState{});
        lines.push_back({write.address, Bytes(read.oldBytes(write).begin(), read.oldBytes(write).end()),
                         Bytes(read.newBytes(write).begin(), read.newBytes(write).end())});
      }
      ASSERT_EQ(lines, expected.at(path));

      // A container's patch file names it in its directive, once, first.
      const std::string text = testing_support::readText(out / name);
      if (text.starts_with(";pAtChFiLe=")) {
        ++withDirective;
        ASSERT_EQ(read.directives.size(), 1u);
        EXPECT_EQ(read.directives[0].line, 1u);
        EXPECT_EQ(";pAtChFiLe=" + read.directives[0].name + "\r\n", text.substr(0, text.find('\n') + 1));
        for (const VkpWrite& write : read.writes) EXPECT_EQ(write.directive, 1u);
      } else {
        EXPECT_TRUE(read.directives.empty());
      }
      if (name == "out.app.vkp") {
        EXPECT_EQ(read.directives.at(0).name, "/boot/phone_app.cxc");
      }
    }
  }
  // Many runs get as far as a patch file (others stop on their first line),
  // and many of those are a container's.
  EXPECT_GT(filesRead, 300u);
  EXPECT_GT(withDirective, 100u);
}

}  // namespace

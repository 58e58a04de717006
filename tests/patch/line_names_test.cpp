// The comment lines that name what starts within a patch line.
#include "patch/line_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/vkp_check.h"

namespace brenvik {
namespace {

constexpr auto kSection = NamedAddress::Kind::Section;
constexpr auto kSymbol = NamedAddress::Kind::Symbol;

struct Line {
  std::uint32_t address = 0;
  std::size_t count = 0;
};

// The comments of each line of a walk over `lines` with one cursor, each
// followed by a stand-in for the line ("@1000:16").
std::string walk(const std::vector<NamedAddress>& names, const std::vector<Line>& lines) {
  std::string out;
  LineNamesCursor cursor;
  for (const Line& line : lines) {
    appendLineNames(names, cursor, line.address, line.count, out);
    char text[32];
    std::snprintf(text, sizeof text, "@%X:%zu\r\n", line.address, line.count);
    out += text;
  }
  return out;
}

TEST(LineNamesTest, BundledExample) {
  platform::FileBytes file;
  ASSERT_TRUE(file.openWhole((std::filesystem::path(BRENVIK_EXAMPLE_DIR) / "patch.elf").string()));
  const ElfNames names = readElfNames(file);
  ASSERT_TRUE(names.read());
  // The lines of the example's patch file.
  EXPECT_EQ(walk(names.names, {{0xA0000400, 4}, {0xA0001230, 8}, {0xA00F0000, 16}, {0xA00F0010, 16},
                               {0xA00F0020, 16}, {0xA00F0030, 12}}),
            "; .audio_limits\r\n"
            "; audio_limits\r\n"
            "@A0000400:4\r\n"
            "; .hook\r\n"
            "; audio_gain_for_level_hook\r\n"
            "@A0001230:8\r\n"
            "; .text\r\n"
            "; audio_gain_for_level_patched\r\n"
            "@A00F0000:16\r\n"
            "; gain_table at A00F001C\r\n"
            "@A00F0010:16\r\n"
            "@A00F0020:16\r\n"
            "@A00F0030:12\r\n");
}

const std::vector<NamedAddress> kNames = {
    {0x00000004, kSymbol, "low"},          {0x00000FF0, kSymbol, "before"},
    {0x00001000, kSection, ".text"},       {0x00001000, kSymbol, "start"},
    {0x00001003, kSymbol, "inside"},       {0x00001003, kSymbol, "inside too"},
    {0x0000100F, kSymbol, "last byte"},    {0x00001010, kSymbol, "next line"},
    {0x00001018, kSymbol, "later"},        {0x00001020, kSymbol, "short line"},
    {0x00001021, kSymbol, "past it"},      {0xFFFFFFFC, kSymbol, "top"},
};

// Lines as segments give them: two lines and a short one, a segment of one
// byte after a gap, a segment that overlaps the first, and one that wraps
// past 0xFFFFFFFF.
const std::vector<Line> kLines = {{0x1000, 16}, {0x1010, 4}, {0x1020, 1}, {0x1008, 16}, {0x1018, 2},
                                  {0xFFFFFFF8, 16}, {0x8, 4}};

TEST(LineNamesTest, EachLineGetsTheNamesThatStartWithinIt) {
  EXPECT_EQ(walk(kNames, kLines),
            "; .text\r\n"
            "; start\r\n"
            "; inside at 1003\r\n"
            "; inside too at 1003\r\n"
            "; last byte at 100F\r\n"
            "@1000:16\r\n"
            "; next line\r\n"
            "@1010:4\r\n"
            "; short line\r\n"
            "@1020:1\r\n"
            // Over the first segment again: its names again.
            "; last byte at 100F\r\n"
            "; next line at 1010\r\n"
            "@1008:16\r\n"
            "; later\r\n"
            "@1018:2\r\n"
            // The top of the address space, then on from 0.
            "; top at FFFFFFFC\r\n"
            "; low at 4\r\n"
            "@FFFFFFF8:16\r\n"
            "@8:4\r\n");
}

TEST(LineNamesTest, TheCursorChangesNothingButTheCost) {
  // Each line of the walk against the same line asked with a fresh cursor.
  LineNamesCursor cursor;
  for (const Line& line : kLines) {
    SCOPED_TRACE(line.address);
    std::string walked, fresh;
    appendLineNames(kNames, cursor, line.address, line.count, walked);
    LineNamesCursor own;
    appendLineNames(kNames, own, line.address, line.count, fresh);
    EXPECT_EQ(walked, fresh);
  }
  std::string none;
  LineNamesCursor empty;
  appendLineNames({}, empty, 0x1000, 16, none);
  EXPECT_EQ(none, "");
}

TEST(LineNamesTest, NamesCannotBreakTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain_name.1", "; plain_name.1\r\n"},
      {"two\r\nlines", "; two\\x0D\\x0Alines\r\n"},
      {std::string("nul\0inside", 10), "; nul\\x00inside\r\n"},
      {"\x01\x1F\x7F", "; \\x01\\x1F\\x7F\r\n"},
      {"caf\xC3\xA9", "; caf\\xC3\\xA9\r\n"},
      {"\xFF", "; \\xFF\r\n"},
      {" spaced ~ out ", ";  spaced ~ out \r\n"},
      {"back\\slash", "; back\\slash\r\n"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(expected);
    const std::vector<NamedAddress> names = {{0x1000, kSymbol, name}};
    std::string out;
    LineNamesCursor cursor;
    appendLineNames(names, cursor, 0x1000, 1, out);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(testing_support::vkpProblem(out + "1000: FF 00\r\n"), "");
  }
}

}  // namespace
}  // namespace brenvik

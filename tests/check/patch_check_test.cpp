// The conflict sweep against the rule taken address by address, on many
// small random sets of writes (some wrapping past 0xFFFFFFFF), and the
// firmware pass on a table with no block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check/patch_check.h"
#include "vkp/vkp_reader.h"

namespace {

using namespace brenvik;

// What each file leaves at each address (its records applied in order),
// and the record that leaves it.
struct Left {
  std::uint8_t byte = 0;
  std::uint32_t write = 0;
};
std::map<std::uint32_t, Left> leftBy(const VkpFile& file) {
  std::map<std::uint32_t, Left> left;
  for (std::uint32_t w = 0; w < file.writes.size(); ++w) {
    const auto bytes = file.newBytes(file.writes[w]);
    for (std::size_t i = 0; i < bytes.size(); ++i) left[file.writes[w].address + static_cast<std::uint32_t>(i)] = {bytes[i], w};
  }
  return left;
}

TEST(PatchCheckTest, EveryPairOfFilesThatLeaveDifferentBytesIsReported) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<VkpFile> files(1 + random() % 4);
    for (VkpFile& file : files) {
      std::string text;
      const int records = 1 + static_cast<int>(random() % 4);
      for (int r = 0; r < records; ++r) {
        // Addresses around 0, so that some writes wrap, and records of one
        // file that overlap.
        const std::uint32_t address = static_cast<std::uint32_t>(random() % 24) - 8;
        char line[16];
        std::snprintf(line, sizeof line, "%08X: ", address);
        text += line;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int b = 0; b < count; ++b) text += random() % 3 == 0 ? "11" : "22";
        text += "\n";
      }
      file = readVkp(text);
      ASSERT_FALSE(file.hasError()) << text;
    }
    std::vector<const VkpFile*> pointers;
    for (const VkpFile& file : files) pointers.push_back(&file);
    const PatchCheck check = checkPatches(pointers, nullptr);
    const FileConflicts& found = check.conflicts;

    std::vector<std::map<std::uint32_t, Left>> left;
    for (const VkpFile& file : files) left.push_back(leftBy(file));
    std::vector<ConflictPair> expected;
    std::map<std::uint32_t, bool> differs;
    for (std::uint32_t a = 0; a < files.size(); ++a) {
      for (std::uint32_t b = a + 1; b < files.size(); ++b) {
        ConflictPair pair{{a, 0}, {b, 0}, 0, 0};
        for (const auto& [address, mine] : left[a]) {
          const auto theirs = left[b].find(address);
          if (theirs == left[b].end() || theirs->second.byte == mine.byte) continue;
          differs[address] = true;
          if (pair.places++ == 0) {
            pair.first = address;
            pair.a.write = mine.write;
            pair.b.write = theirs->second.write;
          }
        }
        if (pair.places != 0) expected.push_back(pair);
      }
    }
    EXPECT_EQ(found.pairs, expected) << "round " << round;

    // The stretches cover every address where files differ, start and end
    // at one, and name every file that leaves bytes there.
    std::map<std::uint32_t, bool> covered;
    for (const CheckConflict& stretch : found.stretches) {
      EXPECT_TRUE(differs.count(stretch.firstAddress)) << "round " << round;
      EXPECT_TRUE(differs.count(stretch.lastAddress)) << "round " << round;
      std::vector<std::uint32_t> named;
      for (const ConflictSide& side : found.sidesOf(stretch)) named.push_back(side.patch);
      std::vector<std::uint32_t> there;
      for (std::uint32_t p = 0; p < files.size(); ++p) {
        if (left[p].count(stretch.firstAddress)) there.push_back(p);
      }
      EXPECT_EQ(named, there) << "round " << round;
      for (std::uint32_t a = stretch.firstAddress;; ++a) {
        covered[a] = true;
        if (a == stretch.lastAddress) break;
      }
    }
    for (const auto& [address, yes] : differs) EXPECT_TRUE(covered.count(address)) << "round " << round;
  }
}

// Records apply in order: a later record over an earlier one is no
// conflict when its old bytes are what the earlier one leaves.
TEST(PatchCheckTest, RecordsOfOneFileApplyInOrder) {
  struct Case {
    const char* text;
    CheckVerdict verdict;
    std::size_t problems;
  };
  const Case cases[] = {
      {"A0000400: 0804 1111\nA0000400: 1111 2222\n", CheckVerdict::Valid, 0},
      {"A0000400: 0804 1111\nA0000401: 11 33\n", CheckVerdict::Valid, 0},
      {"A0000400: 0804 1111\nA0000400: 3333 2222\n", CheckVerdict::DoesNotFit, 1},
      {"A0000400: 1111\nA0000400: 2222\n", CheckVerdict::Valid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const VkpFile file = readVkp(c.text);
    const VkpFile* files[] = {&file, &file};
    const PatchCheck check = checkPatches(files, nullptr);
    EXPECT_EQ(check.patches[0].verdict, c.verdict);
    ASSERT_EQ(check.patches[0].problems.size(), c.problems);
    if (c.problems != 0) {
      const CheckProblem& problem = check.patches[0].problems[0];
      EXPECT_EQ(problem.kind, CheckProblem::Kind::Contradiction);
      EXPECT_EQ(problem.write, 1u);
      EXPECT_EQ(problem.earlier, 0u);
      EXPECT_EQ(problem.at, 0xA0000400u);
      EXPECT_EQ(problem.expected, (std::vector<std::uint8_t>{0x33, 0x33}));
      EXPECT_EQ(problem.found, (std::vector<std::uint8_t>{0x11, 0x11}));
    }
    // What a file leaves is what it is compared by: the same file twice
    // leaves the same bytes.
    EXPECT_TRUE(check.conflicts.empty());
  }
}

TEST(PatchCheckTest, FirmwareWithoutBlocksHoldsNothing) {
  const VkpFile file = readVkp("A0000000: 00 11\nFFFFFFFF: 2233\n");
  const VkpFile* files[] = {&file};
  const FirmwareBlockTable empty;
  PhoneMemory memory(empty);
  const PatchCheck check = checkPatches(files, &memory);
  ASSERT_EQ(check.patches.size(), 1u);
  EXPECT_EQ(check.patches[0].verdict, CheckVerdict::OutsideFirmware);
  EXPECT_EQ(check.patches[0].writes.size(), 2u);
  EXPECT_TRUE(check.patches[0].writes[1].outside);
  EXPECT_EQ(check.patches[0].writes[1].at, 0xFFFFFFFFu);
}

}  // namespace

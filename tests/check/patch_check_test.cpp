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

TEST(PatchCheckTest, EveryAddressWrittenWithDifferentBytesIsInAConflict) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<VkpFile> files(1 + random() % 3);
    for (VkpFile& file : files) {
      std::string text;
      const int records = 1 + static_cast<int>(random() % 4);
      for (int r = 0; r < records; ++r) {
        // Addresses around 0, so that some writes wrap.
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

    // The bytes each address is given, by every write.
    std::map<std::uint32_t, std::vector<std::uint8_t>> given;
    for (const VkpFile& file : files) {
      for (const VkpWrite& write : file.writes) {
        const auto bytes = file.newBytes(write);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          given[write.address + static_cast<std::uint32_t>(i)].push_back(bytes[i]);
        }
      }
    }
    std::map<std::uint32_t, bool> covered;
    for (const CheckConflict& conflict : check.conflicts) {
      EXPECT_NE(conflict.first, conflict.second);
      for (std::uint32_t a = conflict.firstAddress;; ++a) {
        covered[a] = true;
        if (a == conflict.lastAddress) break;
      }
    }
    for (const auto& [address, bytes] : given) {
      const std::uint8_t firstByte = bytes[0];  // clang 14 cannot capture a structured binding
      const bool differ = std::any_of(bytes.begin(), bytes.end(), [firstByte](std::uint8_t b) { return b != firstByte; });
      if (differ) {
        EXPECT_TRUE(covered.count(address)) << "round " << round << ", address " << address;
      }
    }
    // A conflict's range starts and ends where bytes differ.
    for (const CheckConflict& conflict : check.conflicts) {
      for (const std::uint32_t end : {conflict.firstAddress, conflict.lastAddress}) {
        const auto& bytes = given[end];
        EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b != bytes[0]; }));
      }
    }
  }
}

TEST(PatchCheckTest, FirmwareWithoutBlocksHoldsNothing) {
  const VkpFile file = readVkp("A0000000: 00 11\nFFFFFFFF: 2233\n");
  const VkpFile* files[] = {&file};
  const FirmwareBlockTable empty;
  const PatchCheck check = checkPatches(files, &empty);
  ASSERT_EQ(check.patches.size(), 1u);
  EXPECT_EQ(check.patches[0].verdict, CheckVerdict::OutsideFirmware);
  EXPECT_EQ(check.patches[0].writes.size(), 2u);
  EXPECT_TRUE(check.patches[0].writes[1].outside);
  EXPECT_EQ(check.patches[0].writes[1].at, 0xFFFFFFFFu);
}

}  // namespace

// The VKP line's text, written several digits at a time, is what "%X: "
// and "%02X" give, for every byte value, at every digit count and for every
// line length.
#include "patch/vkp_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference that the fast writers are compared with: one snprintf call per byte, so it shares
// no code with them. The buffer holds two digits and the terminating NUL.
std::string printfHex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(VkpLineTest, BytesAsPrintfFormatsThem) {
  // Since 7 is odd, the first 256 bytes take every value exactly once. The 16 extra bytes let a
  // full window start at each index from 0 to 256, and i / 256 shifts them by one, so byte 256 is
  // 1 where byte 0 is 0.
  std::array<std::uint8_t, 256 + 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  for (std::size_t start = 0; start + 16 <= bytes.size(); ++start) {
    const std::string expected = printfHex(&bytes[start], 16);
    std::array<char, 32> text{};
    brenvik::putHex16(text.data(), &bytes[start]);
    ASSERT_EQ(std::string(text.data(), 32), expected) << "at " << start;
    brenvik::putHex16Portable(text.data(), &bytes[start]);
    ASSERT_EQ(std::string(text.data(), 32), expected) << "four at a time, at " << start;
    // The string is built up to the returned pointer, so a wrong end fails as surely as a wrong
    // digit. A count of 0 must return the start of the buffer.
    for (std::size_t count = 0; count <= 16; ++count) {
      char* end = brenvik::putHex(text.data(), &bytes[start], count);
      ASSERT_EQ(std::string(text.data(), end), printfHex(&bytes[start], count)) << start << " " << count;
    }
  }
}

TEST(VkpLineTest, AddressPrefixAsPrintfFormatsIt) {
  // Pairs such as 0xF and 0x10 or 0xFF and 0x100 sit on both sides of a change in digit count.
  // Address 0 must still give one digit, "0: ".
  std::vector<std::uint32_t> addresses{0, 1, 0xF, 0x10, 0xFF, 0x100, 0x1000, 0xFFFF, 0x10000, 0xA0001230,
                                       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0FFFFFFF, 0x10000000};
  std::mt19937 random(11);
  // Without the shift about 15 in 16 random addresses would have all eight digits; shifting by 0
  // to 31 bits brings in the shorter ones.
  for (int i = 0; i < 2000; ++i) addresses.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  for (const std::uint32_t address : addresses) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%X: ", static_cast<unsigned>(address));
    std::array<char, 16> text{};
    char* end = brenvik::putAddressPrefix(text.data(), address);
    ASSERT_EQ(std::string(text.data(), end), expected) << address;
    // This writer stops after the digits, so the colon and blank are added here before comparing.
    end = brenvik::putAddressDigits(text.data(), address);
    ASSERT_EQ(std::string(text.data(), end) + ": ", expected) << address;
  }
}

// The text of a line as printf writes it.
std::string printfLine(std::uint32_t address, const std::uint8_t* oldBytes, const std::uint8_t* newBytes,
                       std::size_t count = 16) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%X: ", static_cast<unsigned>(address));
  return prefix + printfHex(oldBytes, count) + " " + printfHex(newBytes, count) + "\r\n";
}

TEST(VkpLineTest, OneLineOfEveryLengthAsPrintfWritesIt) {
  std::array<std::uint8_t, 16> oldBytes{}, newBytes{};
  // The two sides start at 0xF0 and 0x0A, so swapped old and new bytes would show even in a line
  // of one pair.
  for (std::size_t i = 0; i < 16; ++i) {
    oldBytes[i] = static_cast<std::uint8_t>(0xF0 - 17 * i);
    newBytes[i] = static_cast<std::uint8_t>(0x0A + 29 * i);
  }
  for (const std::uint32_t address : {0x0u, 0xA0001230u, 0xFFFFFFFFu}) {
    for (std::size_t count = 1; count <= 16; ++count) {
      const std::string expected = printfLine(address, oldBytes.data(), newBytes.data(), count);
      std::array<char, brenvik::kLongestLine> text{};
      const brenvik::BytePairs line{
          .address = address, .oldBytes = oldBytes.data(), .newBytes = newBytes.data(), .count = count};
      char* end = brenvik::putLine(text.data(), line);
      ASSERT_EQ(std::string(text.data(), end), expected) << address << " " << count;
      // The text form leaves out the CR LF that putLine writes, so it is added back for the
      // comparison.
      ASSERT_EQ(brenvik::lineText(line) + "\r\n", expected);
    }
  }
}

TEST(VkpLineTest, WholeLinesAsPrintfFormatsThem) {
  std::vector<std::uint8_t> oldBytes(64 * 16), newBytes(64 * 16);
  // i * 3 alone would repeat every 256 bytes; i / 7 makes new bytes that far apart differ, so a
  // line taken from the wrong place is noticed.
  for (std::size_t i = 0; i < oldBytes.size(); ++i) {
    oldBytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    newBytes[i] = static_cast<std::uint8_t>(i * 3 + i / 7);
  }
  // Runs that cross a change of the upper digits, a change of the digit
  // count, and the wrap past 0xFFFFFFFF; at any low digit.
  for (const std::uint32_t address : {0x0u, 0x3u, 0xF8u, 0xFF0u, 0xFFFFF05u, 0x0FFFFF80u, 0xA00001E4u, 0xFFFFFFC0u,
                                      0xFFFFFE0Fu}) {
    // With step 0 every expected line shows the first 16 old bytes, which is what sameOldBytes
    // asks for; with step 16 each line has its own.
    for (const std::size_t oldStep : {std::size_t{0}, std::size_t{16}}) {
      std::string expected;
      for (std::size_t line = 0; line < 64; ++line) {
        expected += printfLine(static_cast<std::uint32_t>(address + 16 * line), &oldBytes[oldStep * line],
                               &newBytes[16 * line]);
      }
      // 77 is the longest full line: 8 address digits, colon and blank, 32 digits, a blank, 32
      // digits and CR LF. Shorter addresses leave the tail unused, so only the text up to the
      // returned end is compared.
      std::string text(64 * 77, '\0');
      char* end = brenvik::putWholeLines(text.data(), {.address = address,
                                                        .oldBytes = oldBytes.data(),
                                                        .sameOldBytes = oldStep == 0,
                                                        .newBytes = newBytes.data(),
                                                        .count = 64 * 16});
      // The hex setting stays on for the step too, so a step of 16 is printed as 10.
      EXPECT_EQ(std::string(text.data(), end), expected) << std::hex << address << " step " << oldStep;
    }
  }
}

}  // namespace

// Hexadecimal text written several digits at a time is what "%X: " and
// "%02X" give, for every byte value and at every digit count.
#include "patch/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string printfHex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Two digits and the terminating null; a byte never needs more than two digits, so nothing is
  // cut off.
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(HexTextTest, BytesAsPrintfFormatsThem) {
  std::array<std::uint8_t, 256 + 16> bytes{};
  // 7 is odd, so the first 256 entries take every byte value once. The last 16 are shifted by one:
  // entry 256 is 1792 + 1, stored as 01 and not 00.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  for (std::size_t start = 0; start + 16 <= bytes.size(); ++start) {
    const std::string expected = printfHex(&bytes[start], 16);
    std::array<char, 32> text{};
    brenvik::putHex16(text.data(), &bytes[start]);
    ASSERT_EQ(std::string(text.data(), 32), expected) << "at " << start;
    brenvik::putHex16Portable(text.data(), &bytes[start]);
    ASSERT_EQ(std::string(text.data(), 32), expected) << "four at a time, at " << start;
    for (std::size_t count = 0; count <= 16; ++count) {
      // The returned end bounds the comparison, so digits left in text by the calls before don't
      // count; a count of 0 must give an empty string.
      char* end = brenvik::putHex(text.data(), &bytes[start], count);
      ASSERT_EQ(std::string(text.data(), end), printfHex(&bytes[start], count)) << start << " " << count;
    }
  }
}

TEST(HexTextTest, AddressPrefixAsPrintfFormatsIt) {
  std::vector<std::uint32_t> addresses{0, 1, 0xF, 0x10, 0xFF, 0x100, 0x1000, 0xFFFF, 0x10000, 0xA0001230,
                                       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0FFFFFFF, 0x10000000};
  std::mt19937 random(11);
  // Shifting by 0 to 31 bits spreads the values over all digit counts; unshifted, nearly all would
  // have seven or eight digits.
  for (int i = 0; i < 2000; ++i) addresses.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
  for (const std::uint32_t address : addresses) {
    // The longest prefix, "FFFFFFFF: ", takes 11 characters with its null.
    char expected[16];
    std::snprintf(expected, sizeof expected, "%X: ", static_cast<unsigned>(address));
    std::array<char, 16> text{};
    char* end = brenvik::putAddressPrefix(text.data(), address);
    ASSERT_EQ(std::string(text.data(), end), expected) << address;
  }
}

}  // namespace

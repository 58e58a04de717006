// Hexadecimal text: what every part of the tool writes and reads, against
// printf's forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "text/hex.h"

namespace {

using namespace brenvik;

// Compares the hex writers with snprintf's output for the same values, then runs the parser over a
// table of texts in which an empty optional stands for a refusal.
TEST(HexTextTest, WritesAsPrintfDoes) {
  for (const std::uint64_t value : {0ull, 0xFull, 0x10ull, 0xA0001000ull, 0xFFFFFFFFull, 0x100000000ull, 0xFEDCBA9876543210ull}) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "%llX", static_cast<unsigned long long>(value));
    EXPECT_EQ(hexNumber(value), expected);
    // The cast keeps the low 32 bits, so 0x100000000 is expected as "00000000" here but as
    // "100000000" above.
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(value));
    EXPECT_EQ(address8(static_cast<std::uint32_t>(value)), expected);
  }
  const std::vector<std::uint8_t> bytes{0xBA, 0xBE, 0x00, 0x0F};
  EXPECT_EQ(hexBytes(bytes), "BABE000F");
  EXPECT_EQ(hexBytes(bytes, ' '), "BA BE 00 0F");
  EXPECT_EQ(hexBytes({}, ' '), "");
}

// The limit is on digits, not on the value: "00000000F" is refused for its nine digits although
// 0xF would fit.
TEST(HexTextTest, ReadsOneToEightDigitsAndNothingElse) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", 0u},          {"a0001000", 0xA0001000u}, {"FFFFFFFF", 0xFFFFFFFFu}, {"00000000F", std::nullopt},
      {"", std::nullopt}, {"12G", std::nullopt},      {" 1", std::nullopt},     {"-1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseHex32(c.text), c.value) << c.text;
}

}  // namespace

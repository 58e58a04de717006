// Hexadecimal text, the one way every part of brenvik writes and reads it:
// patch lines, names, notes, the console and the JSON form. Upper-case
// digits always; addresses either as patch lines write them ("%X", no
// leading zeros) or as eight digits ("A0001000") where they stand in a
// column or a record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik {

// "%02X" of every byte value, two characters each.
inline constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs{};
  for (std::size_t value = 0; value < 256; ++value) {
    pairs[2 * value] = digits[value >> 4];
    pairs[2 * value + 1] = digits[value & 0xF];
  }
  return pairs;
}();

namespace hex_detail {

// Stores the eight characters packed in `chars` (the first in the lowest
// byte) at `out`, on hosts of either byte order.
inline void storeChars(char* out, std::uint64_t chars) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((chars >> (8 * i)) & 0xFF);
    chars = swapped;
  }
  std::memcpy(out, &chars, 8);
}

// Eight nibbles, one in the low half of each byte, to their digits: '0' + n,
// and 7 more for n above 9 (n + 6 reaches 16 exactly then). No byte carries
// into the next.
inline std::uint64_t nibblesToDigits(std::uint64_t nibbles) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t letters = ((nibbles + 6 * kOnes) >> 4) & kOnes;
  return nibbles + '0' * kOnes + 7 * letters;
}

}  // namespace hex_detail

// "%02X" of the four bytes at `bytes`, in their order, as eight characters
// packed with the first in the lowest byte.
inline std::uint64_t hexOfFourBytes(const std::uint8_t* bytes) {
  std::uint64_t x = std::uint64_t{bytes[0]} | (std::uint64_t{bytes[1]} << 16) | (std::uint64_t{bytes[2]} << 32) |
                    (std::uint64_t{bytes[3]} << 48);
  // Each byte's high nibble first, its low nibble after it.
  x = ((x >> 4) & 0x000F000F000F000Fu) | ((x & 0x000F000F000F000Fu) << 8);
  return hex_detail::nibblesToDigits(x);
}

// The eight digits of `value`, most significant first, packed as eight
// characters with the first in the lowest byte: its four bytes from the
// most significant on, as the bytes of a patch line.
inline std::uint64_t hexDigits8(std::uint32_t value) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return hexOfFourBytes(bytes);
}

// Writes "%X" of `address` (upper-case digits without leading zeros) and
// returns the position after it. Eight characters are written from `out`.
inline char* putAddressDigits(char* out, std::uint32_t address) {
  // All eight digits, then "%X" drops the leading zeros but the last.
  const auto leadingZeros = static_cast<unsigned>(address == 0 ? 7 : std::countl_zero(address) / 4);
  hex_detail::storeChars(out, hexDigits8(address) >> (8 * leadingZeros));
  return out + (8 - leadingZeros);
}

// Writes the eight digits of `address` ("%08X") and returns the position
// after them.
inline char* putAddress8(char* out, std::uint32_t address) {
  hex_detail::storeChars(out, hexDigits8(address));
  return out + 8;
}

// The value of a hexadecimal digit (either case), or -1.
inline constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                          : -1);
  }
  return values;
}();
inline int hexValue(std::uint8_t c) { return kHexValues[c]; }
inline bool isHexDigit(std::uint8_t c) { return kHexValues[c] >= 0; }

// "%X" of `value`: "A0001000", "0".
std::string hexNumber(std::uint64_t value);
// A phone address as eight digits: "00001000".
std::string address8(std::uint32_t address);
// Bytes as two digits each, with `separator` between them when it is not
// 0: "BABE", or with ' ' as a hex dump shows them, "BA BE".
std::string hexBytes(std::span<const std::uint8_t> bytes, char separator = 0);

// 1 to 8 hexadecimal digits and nothing else, as a 32-bit number.
std::optional<std::uint32_t> parseHex32(std::string_view digits);

}  // namespace brenvik

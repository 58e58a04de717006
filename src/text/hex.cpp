// Hexadecimal text as strings, over the digit tables of text/hex.h.
#include "text/hex.h"

namespace brenvik {

std::string hexNumber(std::uint64_t value) {
  std::string text;
  // The low half keeps its zeros once digits stand before it: 0x100001000 gives "1" and
  // "00001000". The shifted value fits 32 bits, so the recursion goes one level deep.
  if (value >> 32 != 0) text = hexNumber(value >> 32) + address8(static_cast<std::uint32_t>(value));
  if (!text.empty()) return text;
  // Needs all eight characters even for a short number, because putAddressDigits stores eight
  // whatever the length.
  char digits[8];
  const char* const end = putAddressDigits(digits, static_cast<std::uint32_t>(value));
  return std::string(digits, static_cast<std::size_t>(end - digits));
}

std::string address8(std::uint32_t address) {
  char digits[8];
  putAddress8(digits, address);
  return std::string(digits, 8);
}

std::string hexBytes(std::span<const std::uint8_t> bytes, char separator) {
  std::string text;
  text.reserve(bytes.size() * (separator != 0 ? 3 : 2));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && separator != 0) text.push_back(separator);
    text.append(&kHexPairs[2 * std::size_t{bytes[i]}], 2);
  }
  return text;
}

std::optional<std::uint32_t> parseHex32(std::string_view digits) {
  // The length limit keeps the shifts below from losing bits; it counts leading zeros too, so
  // "000000001" is refused.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = hexValue(static_cast<std::uint8_t>(c));
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace brenvik

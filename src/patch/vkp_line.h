// The VKP patch line, "%X: " of its first address, "%02X" of each old
// byte, a space, "%02X" of each new byte, and CR LF; 1 to 16 byte pairs.
// Its text is written straight into an output buffer, several digits at a
// time. The patch file writer, the stop message and the map all take their
// text from here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/hex.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BRENVIK_HEX_SSE2 1
#endif

namespace brenvik {

inline constexpr std::size_t kMaxBytesPerLine = 16;
inline constexpr char kLineEnd[] = "\r\n";
// The longest line: "FFFFFFFF: ", 16 old and 16 new bytes, a space, CR LF.
inline constexpr std::size_t kLongestLine = 10 + 2 * kMaxBytesPerLine + 1 + 2 * kMaxBytesPerLine + 2;

// Byte pairs: the `count` new bytes at `newBytes`, from `address` on,
// each with its old byte. Old byte i is oldBytes[i], or, with
// `sameOldBytes`, every line's old bytes are the (at most 16) at `oldBytes`
// (for a single line the two are alike).
struct BytePairs {
  std::uint32_t address = 0;
  const std::uint8_t* oldBytes = nullptr;
  bool sameOldBytes = false;
  const std::uint8_t* newBytes = nullptr;
  std::size_t count = 0;
};

// Writes "%X: " of `address` and returns the position after it. Up to 10
// characters are written from `out`.
inline char* putAddressPrefix(char* out, std::uint32_t address) {
  out = putAddressDigits(out, address);
  out[0] = ':';
  out[1] = ' ';
  return out + 2;
}

// Writes "%02X" of 16 bytes, 32 characters, four bytes at a time.
inline void putHex16Portable(char* out, const std::uint8_t* bytes) {
  for (std::size_t i = 0; i < 16; i += 4) hex_detail::storeChars(out + 2 * i, hexOfFourBytes(bytes + i));
}

// Writes "%02X" of 16 bytes, 32 characters: all 16 at once where the
// processor has 16-byte vectors, else four at a time.
inline void putHex16(char* out, const std::uint8_t* bytes) {
#if defined(BRENVIK_HEX_SSE2)
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), low4);
  const __m128i low = _mm_and_si128(value, low4);
  const auto digits = [](__m128i nibbles) {
    const __m128i letter = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8(7)));
  };
  const __m128i highDigits = digits(high), lowDigits = digits(low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(highDigits, lowDigits));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(highDigits, lowDigits));
#else
  putHex16Portable(out, bytes);
#endif
}

namespace hex_detail {

// How far ahead of the line being written its bytes are fetched.
inline constexpr std::uintptr_t kFetchAhead = 4096;

// Asks for the bytes kFetchAhead past `bytes`, so that they are in the
// cache by the time their lines come. Only a hint: it never faults, also
// past the end of the bytes, and the address is formed as a number.
inline void fetchAhead(const std::uint8_t* bytes) {
  const auto ahead = reinterpret_cast<std::uintptr_t>(bytes) + kFetchAhead;
#if defined(BRENVIK_HEX_SSE2)
  _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
#elif defined(__GNUC__)
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
#else
  static_cast<void>(ahead);
#endif
}

}  // namespace hex_detail

// Writes the byte pairs, a multiple of 16 of them, as whole patch lines of
// 16, the first at their address, the next 16 further on (wrapping past
// 0xFFFFFFFF), each "%X: " of its address, its old bytes, a space, its new
// bytes and CR LF, and returns the position after them. Nothing is written
// beyond the last line.
inline char* putWholeLines(char* out, const BytePairs& pairs) {
  std::uint32_t address = pairs.address;
  const std::uint8_t* oldBytes = pairs.oldBytes;
  const std::uint8_t* newBytes = pairs.newBytes;
  const std::size_t oldStep = pairs.sameOldBytes ? 0 : kMaxBytesPerLine;
  const std::size_t lines = pairs.count / kMaxBytesPerLine;
  // The address's digits but the last two change only every 16 lines:
  // they are kept, and the last two come from the table.
  std::uint64_t upperDigits = hexDigits8(address & 0xFFFFFF00u);
  for (std::size_t line = 0; line < lines; ++line) {
    if (line != 0 && (address & 0xF0u) == 0) upperDigits = hexDigits8(address & 0xFFFFFF00u);
    hex_detail::fetchAhead(newBytes);
    hex_detail::fetchAhead(oldBytes);
    const char* lastTwo = &kHexPairs[2 * std::size_t{address & 0xFFu}];
    const std::uint64_t digits = (upperDigits & 0x0000FFFFFFFFFFFFu) |
                                 (std::uint64_t{static_cast<std::uint8_t>(lastTwo[0])} << 48) |
                                 (std::uint64_t{static_cast<std::uint8_t>(lastTwo[1])} << 56);
    // "%X" drops the leading zeros but the last.
    const auto leadingZeros = static_cast<unsigned>(address == 0 ? 7 : std::countl_zero(address) / 4);
    hex_detail::storeChars(out, digits >> (8 * leadingZeros));
    out += 8 - leadingZeros;
    out[0] = ':';
    out[1] = ' ';
    putHex16(out + 2, oldBytes);
    out[34] = ' ';
    putHex16(out + 35, newBytes);
    out[67] = '\r';
    out[68] = '\n';
    out += 69;
    oldBytes += oldStep;
    newBytes += 16;
    address += 16;
  }
  return out;
}

// Writes "%02X" of each of `count` bytes (at most 16) and returns the
// position after them.
inline char* putHex(char* out, const std::uint8_t* bytes, std::size_t count) {
  if (count == 16) {
    putHex16(out, bytes);
    return out + 32;
  }
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
  return out + 2 * count;
}

// Writes the line of 1 to 16 byte pairs without its line end: "%X: " of
// its address, the old bytes, a space, the new bytes. Returns the position
// after it; up to kLongestLine - 2 characters are written.
inline char* putLineText(char* out, const BytePairs& line) {
  out = putAddressPrefix(out, line.address);
  out = putHex(out, line.oldBytes, line.count);
  *out++ = ' ';
  return putHex(out, line.newBytes, line.count);
}

// Writes the whole line of 1 to 16 byte pairs, CR LF included, and returns
// the position after it. Up to kLongestLine characters are written.
inline char* putLine(char* out, const BytePairs& line) {
  out = putLineText(out, line);
  out[0] = kLineEnd[0];
  out[1] = kLineEnd[1];
  return out + 2;
}

// The text of the line of 1 to 16 byte pairs, without its line end, as the
// console shows it.
inline std::string lineText(const BytePairs& line) {
  std::array<char, kLongestLine> text{};
  return {text.data(), putLineText(text.data(), line)};
}

}  // namespace brenvik

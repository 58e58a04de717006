// Escaping, quoting and numbers for console text.
#include "cli/display.h"

#include <cstdio>
#include <type_traits>

#include "platform/shell.h"

namespace brenvik {
namespace {

using platform::NativeChar;
using platform::NativeString;

void putEscape(NativeString& out, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += platform::fromAscii(text);
}

bool isControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The character that starts at `text[i]`: its code point and how many code
// units it takes, or a length of 0 when the units there are not
// well-formed text (a stray or overlong UTF-8 byte, a lone surrogate).
struct Decoded {
  std::size_t length = 0;
  std::uint32_t code = 0;
};

Decoded decodeAt(const NativeString& text, std::size_t i) {
  const std::size_t n = text.size();
  if constexpr (sizeof(NativeChar) == 1) {
    const auto byte = static_cast<unsigned char>(text[i]);
    Decoded d;
    if (byte < 0x80) {
      d = {1, byte};
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      d = {2, byte & 0x1Fu};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      d = {3, byte & 0x0Fu};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      d = {4, byte & 0x07u};
    }
    if (d.length == 0 || i + d.length > n) return {};
    for (std::size_t k = 1; k < d.length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return {};
      d.code = (d.code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((d.length == 3 && (d.code < 0x800 || (d.code >= 0xD800 && d.code <= 0xDFFF))) ||
        (d.length == 4 && (d.code < 0x10000 || d.code > 0x10FFFF))) {
      return {};
    }
    return d;
  } else {
    // UTF-16: a surrogate stands only in a pair.
    const auto unit = static_cast<std::uint32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
      const auto low = static_cast<std::uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) return {2, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)};
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return {};
    return {1, unit};
  }
}

}  // namespace

NativeString escapeControls(const NativeString& text) {
  NativeString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0) {
      const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<NativeChar>>(text[i]));
      putEscape(out, sizeof(NativeChar) == 1 ? "\\x%02X" : "\\u%04X", unit);
      ++i;
      continue;
    }
    if (isControl(d.code)) {
      for (std::size_t k = 0; k < d.length; ++k) {
        putEscape(out, "\\x%02X", static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<NativeChar>>(text[i + k])));
      }
    } else {
      out.append(text, i, d.length);
    }
    i += d.length;
  }
  return out;
}

bool isWellFormed(const NativeString& text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

NativeString shellWord(const NativeString& word) { return platform::shellWord(word); }

std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace brenvik

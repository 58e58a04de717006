// Escaping, quoting and numbers for console text.
#include "cli/display.h"

#include <cstdio>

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

}  // namespace

NativeString escapeControls(const NativeString& text) {
  NativeString out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if constexpr (sizeof(NativeChar) == 1) {
      // UTF-8: a well-formed sequence stays unless it encodes a control.
      const auto byte = static_cast<unsigned char>(text[i]);
      std::size_t length = 0;
      std::uint32_t code = 0;
      if (byte < 0x80) {
        length = 1;
        code = byte;
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
        code = byte & 0x1Fu;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        code = byte & 0x0Fu;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        code = byte & 0x07u;
      }
      bool wellFormed = length != 0 && i + length <= n;
      for (std::size_t k = 1; wellFormed && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        wellFormed = (next & 0xC0u) == 0x80u;
        code = (code << 6) | (next & 0x3Fu);
      }
      // Overlong forms, surrogates and code points past U+10FFFF.
      if (wellFormed && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                         (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
        wellFormed = false;
      }
      if (!wellFormed) {
        putEscape(out, "\\x%02X", byte);
        ++i;
        continue;
      }
      if (isControl(code)) {
        for (std::size_t k = 0; k < length; ++k) putEscape(out, "\\x%02X", static_cast<unsigned char>(text[i + k]));
      } else {
        out.append(text, i, length);
      }
      i += length;
    } else {
      // UTF-16: a surrogate stays only in a pair.
      const auto unit = static_cast<std::uint32_t>(text[i]);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
          static_cast<std::uint32_t>(text[i + 1]) <= 0xDFFF) {
        out.append(text, i, 2);
        i += 2;
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        putEscape(out, "\\u%04X", unit);
      } else if (isControl(unit)) {
        putEscape(out, "\\x%02X", unit);
      } else {
        out.push_back(text[i]);
      }
      ++i;
    }
  }
  return out;
}

NativeString shellWord(const NativeString& word) { return platform::shellWord(word); }

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (i != 0) text.push_back(' ');
    text += pair;
  }
  return text;
}

}  // namespace brenvik

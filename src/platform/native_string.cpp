// Native strings: the same on every system.
#include "platform/native_string.h"

namespace platform {

NativeString fromAscii(std::string_view ascii) {
  // Converts one character at a time without decoding, hence ASCII only.
  return NativeString(ascii.begin(), ascii.end());
}

NativeChar asciiUpper(NativeChar c) {
  return (c >= NativeChar('a') && c <= NativeChar('z')) ? NativeChar(c - 'a' + 'A') : c;
}

bool endsWithIgnoringAsciiCase(const NativeString& text, std::string_view suffix) {
  // Keeps the subtraction below from wrapping round.
  if (text.size() < suffix.size()) return false;
  const std::size_t start = text.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // By way of unsigned char, so that a signed char above 127 is not sign-extended when
    // NativeChar is wider.
    const NativeChar want = static_cast<NativeChar>(static_cast<unsigned char>(suffix[i]));
    // Both sides are folded, so the suffix may come in either case.
    if (asciiUpper(text[start + i]) != asciiUpper(want)) return false;
  }
  return true;
}

}  // namespace platform

// Words for the system's shell: what is the same on every system.
#include "platform/shell.h"

#include <cstdint>

#include "platform/internal.h"

namespace platform {
namespace {

// Characters that no shell reads specially, and text past ASCII.
bool plainForEveryShell(NativeChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '=' || c == ',' || c == '+' || c == '@' || c == '%' ||
         static_cast<std::uint32_t>(c) >= 0x80;
}

}  // namespace

NativeString shellWord(const NativeString& word) {
  bool quote = word.empty();
  for (const NativeChar c : word) quote = quote || !(plainForEveryShell(c) || plainForSystemShell(c));
  if (!quote) return word;
  return quotedForSystemShell(word);
}

}  // namespace platform

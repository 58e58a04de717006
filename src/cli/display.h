// How names and numbers appear in the text this tool prints: control
// characters and malformed text escaped, hexadecimal as the patch files
// write it, words quoted for a shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_string.h"

namespace brenvik {

// `text` with every control character (C0, DEL, C1) and every code unit
// that is not part of well-formed text escaped as \xHH (on Windows, a lone
// surrogate as \uHHHH), so that a file name can neither move the cursor,
// set a terminal's title nor start a line of its own. Anything else stays.
platform::NativeString escapeControls(const platform::NativeString& text);

// Whether `text` is well-formed (UTF-8 on POSIX systems, UTF-16 on
// Windows): no stray byte, overlong form or lone surrogate.
bool isWellFormed(const platform::NativeString& text);

// `word` as one word for the system's shell: as it is when it holds only
// characters no shell reads specially, else quoted ('…' on POSIX, "…" on
// Windows).
platform::NativeString shellWord(const platform::NativeString& word);

std::string decimal(std::uint64_t value);

}  // namespace brenvik

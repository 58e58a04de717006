// Native strings: what the system hands us for arguments and takes for
// paths, and the few ASCII operations the tool does on them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A native string. On POSIX these are the bytes the user typed, never
// re-encoded; on Windows they are UTF-16 code units.
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeString = std::basic_string<NativeChar>;

// Widens ASCII text (names, messages, hex digits) to a native string.
NativeString fromAscii(std::string_view ascii);

// Folds the ASCII letters a to z to upper case; every other character stays.
NativeChar asciiUpper(NativeChar c);

// Whether `text` ends with the ASCII `suffix`, folding only A to Z; every
// other character must match exactly.
bool endsWithIgnoringAsciiCase(const NativeString& text, std::string_view suffix);

}  // namespace platform

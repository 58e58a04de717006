// The console and the program's arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/native_string.h"

namespace platform {

// Turns 8-bit text into native text through the system's OEM code page, one
// character per byte. On POSIX the bytes are kept as they are.
NativeString oemToWide(std::string_view text);

// The program's arguments, the program name first.
std::vector<NativeString> programArguments(int argc, char** argv);

// Writes text to standard output and flushes it. On a Windows console the
// text appears as wide text; redirected, and on POSIX, it is written as UTF-8.
void writeConsole(const NativeString& text);

// `text` as the UTF-8 bytes that writeConsole writes where standard output
// is no console: on POSIX the bytes as they are, on Windows the UTF-16 text
// converted.
std::string toUtf8(std::basic_string_view<NativeChar> text);

// Whether standard output is a terminal (a console), rather than a file or
// a pipe.
bool consoleIsTerminal();

// Whether any text written to the console could not be written (standard
// output closed, a pipe whose reader has gone, a full disk).
bool consoleWriteFailed();

}  // namespace platform

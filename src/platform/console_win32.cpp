// The console and arguments on Windows: arguments are taken from the wide
// command line, and console text is written as wide text to a console or
// as UTF-8 bytes when standard output is redirected.
#include "platform/system_win32.h"
#include <shellapi.h>

#include <string>

#include "platform/internal.h"

namespace platform {
namespace {

// Console text is written in pieces of at most this many UTF-16 units, so
// that no single WriteConsoleW or WriteFile call gets an unusually large
// buffer and every length fits the API's int and DWORD parameters.
constexpr std::size_t kConsoleChunk = 4096;

// Widens 8-bit text through the given code page; used only when the wide
// command line cannot be had.
NativeString widen(const char* text, UINT codePage) {
  if (text == nullptr || *text == '\0') return {};
  const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, 0, text, -1, wide.data(), length) != length) return {};
  wide.resize(static_cast<std::size_t>(length) - 1);  // drop the terminator
  return wide;
}

// The end of the next piece of `text` from `start`, never splitting a
// surrogate pair.
std::size_t chunkEnd(const NativeString& text, std::size_t start) {
  std::size_t end = start + kConsoleChunk;
  if (end >= text.size()) return text.size();
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // high surrogate: keep its pair
  return end;
}

bool writeAll(HANDLE handle, const char* data, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    count -= written;
  }
  return true;
}

}  // namespace

NativeString oemToWide(std::string_view text) {
  // Byte by byte, so that a lead byte of a double-byte OEM code page cannot
  // swallow the byte after it: the result always has the input's length.
  NativeString wide;
  wide.reserve(text.size());
  for (const char byte : text) {
    wchar_t converted = L'?';
    if (MultiByteToWideChar(CP_OEMCP, 0, &byte, 1, &converted, 1) != 1) converted = L'?';
    wide.push_back(converted);
  }
  return wide;
}

std::vector<NativeString> programArguments(int argc, char** argv) {
  // The narrow argv has already been squeezed through the ANSI code page,
  // which loses every character it cannot hold; the wide command line has not.
  std::vector<NativeString> arguments;
  int count = 0;
  if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count); list != nullptr) {
    for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
    LocalFree(list);
    return arguments;
  }
  for (int i = 0; i < argc; ++i) arguments.push_back(widen(argv[i], CP_ACP));
  return arguments;
}

void writeConsole(const NativeString& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;  // no standard output at all

  DWORD mode = 0;
  const bool console = GetConsoleMode(out, &mode) != 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = chunkEnd(text, start);
    const wchar_t* piece = text.data() + start;
    const int length = static_cast<int>(end - start);
    start = end;
    if (console) {
      // A console shows wide text as it is, whatever its code page.
      DWORD written = 0;
      if (!WriteConsoleW(out, piece, static_cast<DWORD>(length), &written, nullptr)) {
        noteConsoleWriteFailure();
        return;
      }
      continue;
    }
    // Redirected to a file or pipe: UTF-8 bytes, line feeds left alone, the
    // same bytes as on POSIX systems.
    const std::string utf8 = toUtf8({piece, static_cast<std::size_t>(length)});
    if (utf8.empty()) return;
    if (!writeAll(out, utf8.data(), utf8.size())) {
      noteConsoleWriteFailure();
      return;
    }
  }
}

std::string toUtf8(std::basic_string_view<NativeChar> text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr) != bytes) return {};
  return utf8;
}

bool consoleIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace platform

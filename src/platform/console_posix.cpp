// The console and arguments on POSIX systems: arguments are the bytes the
// user typed, console text is written as it is (UTF-8 on any modern
// system).
#include <unistd.h>

#include <cstdio>

#include "platform/internal.h"

namespace platform {

NativeString oemToWide(std::string_view text) { return NativeString(text); }

std::vector<NativeString> programArguments(int argc, char** argv) {
  std::vector<NativeString> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

std::string toUtf8(std::basic_string_view<NativeChar> text) { return std::string(text); }

void writeConsole(const NativeString& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    noteConsoleWriteFailure();
    std::clearerr(stdout);
  }
}

#if defined(__EMSCRIPTEN__)
// emscripten's own standard output always says it is a terminal; the
// WebAssembly builds ask the system they run on (npm/native/node_system.js).
extern "C" int brenvik_console_is_terminal();
bool consoleIsTerminal() { return brenvik_console_is_terminal() != 0; }
#else
bool consoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
#endif

}  // namespace platform

// Words for a POSIX shell.
#include "platform/internal.h"
#include "platform/shell.h"

namespace platform {

bool plainForSystemShell(NativeChar) { return false; }

NativeString quotedForSystemShell(const NativeString& word) {
  NativeString quoted = "'";
  for (const NativeChar c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

// "--" ends the options, so that a directory whose name starts with '-' is
// not taken for one.
NativeString makeDirectoryCommand(const NativeString& directory) {
  const bool likeAnOption = !directory.empty() && directory.front() == '-';
  return (likeAnOption ? "mkdir -p -- " : "mkdir -p ") + shellWord(directory);
}

std::string_view homeDirectoryInCommand() { return "$HOME"; }

}  // namespace platform

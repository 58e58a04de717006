// Words for cmd.exe.
#include "platform/internal.h"
#include "platform/shell.h"

namespace platform {

// The path separator.
bool plainForSystemShell(NativeChar c) { return c == L'\\'; }

NativeString quotedForSystemShell(const NativeString& word) {
  NativeString quoted = L"\"";
  for (const NativeChar c : word) {
    if (c == L'"') quoted += L"\\\"";
    else quoted.push_back(c);
  }
  return quoted + L"\"";
}

// cmd's mkdir makes the directories above the one it makes. A name that
// starts with '-' is quoted, so that it reads as no switch to any program
// the command is given to.
NativeString makeDirectoryCommand(const NativeString& directory) {
  const bool likeAnOption = !directory.empty() && directory.front() == L'-';
  return L"mkdir " + (likeAnOption ? quotedForSystemShell(directory) : shellWord(directory));
}

std::string_view homeDirectoryInCommand() { return "%USERPROFILE%"; }

}  // namespace platform

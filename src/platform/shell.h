// Words for the system's shell, for the commands that notes suggest: a
// word quoted so that the shell takes it as it stands, the command that
// makes a directory, and how the user's home directory is written.
#pragma once

#include <string_view>

#include "platform/native_string.h"

namespace platform {

// `word` as one word for the system's shell: as it is when it holds only
// characters no shell reads specially, else quoted ('…' on POSIX, with a
// quote inside as '\''; "…" on Windows, with a quote inside as \").
NativeString shellWord(const NativeString& word);

// The command that makes the directory `directory` and those above it that
// are missing, with `directory` as shellWord gives it: mkdir -p DIR on
// POSIX, mkdir DIR on Windows (whose mkdir makes the directories above).
// A name that starts with '-' follows "--" on POSIX (mkdir -p -- -x) and
// is quoted on Windows (mkdir "-x").
NativeString makeDirectoryCommand(const NativeString& directory);

// How a command on this system names the user's home directory: $HOME on
// POSIX, %USERPROFILE% on Windows (ASCII).
std::string_view homeDirectoryInCommand();

}  // namespace platform

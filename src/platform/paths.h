// Paths and what identifies a file, whatever path names it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/native_string.h"

namespace platform {

// What identifies a file on its volume, whatever path names it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file named by `path`; none when it does not exist.
std::optional<FileIdentity> fileIdentity(const NativeString& path);

// The identity of the file named by `path` when it is a stream (as
// InputFile::isStream tells), found without opening it: opening a FIFO
// waits for a writer, and opening a pipe again finds it drained. None for
// any other file, and on systems that cannot tell without opening it.
std::optional<FileIdentity> streamIdentity(const NativeString& path);

// Whether `path` names an existing directory (links are followed).
bool isDirectory(const NativeString& path);

// The names in the directory `path` (no "." or ".."), in the order the
// system gives them; none when it cannot be read as a directory.
std::optional<std::vector<NativeString>> directoryNames(const NativeString& path);

// `name` in `directory`, joined with the system's separator ('/' on POSIX,
// a backslash on Windows). An empty directory gives `name` itself, relative to the
// current directory; a directory that already ends in a separator (or, on
// Windows, in a drive's colon) gets none added.
NativeString joinPath(const NativeString& directory, const NativeString& name);

}  // namespace platform

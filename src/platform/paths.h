// Paths and what identifies a file, whatever path names it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/native_string.h"
#include "platform/system_error.h"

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

// What an entry of a directory is, told without following a link.
enum class EntryType : std::uint8_t {
  File,       // a regular file
  Directory,  // a directory
  Link,       // a symbolic link (on Windows, any reparse point)
  Other,      // a FIFO, a device or a socket: opening one may wait, or read what is no file
};

// One entry of a directory: its name and its type; for a link, also the
// type of what it leads to (Other when it leads nowhere). On Windows a
// reparse point leads to a Directory when it carries the directory
// attribute, else to a File: what lies behind it is not asked.
struct DirectoryEntry {
  NativeString name;
  EntryType type = EntryType::Other;
  EntryType target = EntryType::Other;  // Link: what it leads to; else its own type
};

// A directory's entries (no "." or ".."), in the order the system gives
// them, or why it could not be listed.
struct DirectoryListing {
  bool listed = false;
  SystemError error;  // when not listed: the system's reason
  std::vector<DirectoryEntry> entries;
};

// Lists the directory `path`; an entry whose type cannot be told (gone
// since it was listed) is left out.
DirectoryListing listDirectory(const NativeString& path);

// `name` in `directory`, joined with the system's separator ('/' on POSIX,
// a backslash on Windows). An empty directory gives `name` itself, relative to the
// current directory; a directory that already ends in a separator (or, on
// Windows, in a drive's colon) gets none added.
NativeString joinPath(const NativeString& directory, const NativeString& name);

// The last part of `path`, after its last separator (on Windows, also a
// drive's colon): the file's own name.
NativeString fileNameOf(const NativeString& path);

}  // namespace platform

// Paths and file identity on POSIX systems: a path is the bytes the user
// typed, '/' separates its parts.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/internal.h"

namespace platform {

// stat follows links, so a link and the file it leads to give the same identity. Failures of stat
// other than a missing file give none as well.
std::optional<FileIdentity> fileIdentity(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> streamIdentity(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !isStreamMode(status.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

bool isDirectory(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

// Link can come only from an lstat mode: stat has already followed the link.
EntryType entryTypeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

}  // namespace

DirectoryListing listDirectory(const NativeString& path) {
  DirectoryListing listing;
  // Opened by name; each entry is then asked about as the directory's
  // path joined to its name, which lstat does not follow when it is a link.
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    listing.error = lastSystemError();
    return listing;
  }
  // readdir returns null both at the end and on failure, and only errno tells the two apart after
  // the loop.
  errno = 0;
  while (const dirent* found = ::readdir(directory)) {
    const NativeString name = found->d_name;
    if (name == "." || name == "..") continue;
    const NativeString entryPath = joinPath(path, name);
    struct stat status {};
    if (::lstat(entryPath.c_str(), &status) != 0) continue;
    // Both types start out the same; only a link has its target asked about separately.
    DirectoryEntry entry{name, entryTypeOf(status.st_mode), entryTypeOf(status.st_mode)};
    if (entry.type == EntryType::Link) {
      struct stat target {};
      entry.target = ::stat(entryPath.c_str(), &target) == 0 ? entryTypeOf(target.st_mode) : EntryType::Other;
    }
    listing.entries.push_back(std::move(entry));
    // A link that leads nowhere makes stat set errno; left set, it would make the end of the
    // directory look like a failed read.
    errno = 0;
  }
  if (errno != 0) {
    // The reason is taken before closedir, which may change errno. The entries read so far are
    // dropped, so a partial list is not returned.
    listing.error = lastSystemError();
    listing.entries.clear();
    ::closedir(directory);
    return listing;
  }
  ::closedir(directory);
  listing.listed = true;
  return listing;
}

// The separator stays on, so the root keeps its name: "a/b.txt" gives "a/", "/b" gives "/", and
// "b" gives an empty string.
NativeString directoryOf(const NativeString& path) {
  const auto separator = path.find_last_of('/');
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

// The directory part's length is where the name starts: "a/b.txt" skips 2 characters and gives
// "b.txt", while "a/" gives an empty name.
NativeString fileNameOf(const NativeString& path) { return path.substr(directoryOf(path).size()); }

}  // namespace platform

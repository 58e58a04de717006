// Paths and file identity on POSIX systems: a path is the bytes the user
// typed, '/' separates its parts.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/internal.h"

namespace platform {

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

std::optional<std::vector<NativeString>> directoryNames(const NativeString& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<NativeString> names;
  while (const dirent* entry = ::readdir(directory)) {
    const NativeString name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  return names;
}

NativeString directoryOf(const NativeString& path) {
  const auto separator = path.find_last_of('/');
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

}  // namespace platform

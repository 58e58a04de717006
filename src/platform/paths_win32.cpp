// Paths and file identity on Windows: paths are UTF-16 strings that reach
// the system unchanged; a backslash, a slash or a drive's colon separates
// their parts.
#include "platform/system_win32.h"

#include "platform/internal.h"

namespace platform {
namespace {

// Opens `path` only to ask about it: no read or write access, every kind of
// sharing, so that a file another program holds open can still be queried.
// FILE_FLAG_BACKUP_SEMANTICS lets directories open as well.
std::optional<BY_HANDLE_FILE_INFORMATION> queryFile(const NativeString& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return information;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const NativeString& path) {
  const auto information = queryFile(path);
  if (!information) return std::nullopt;
  return FileIdentity{information->dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information->nFileIndexHigh) << 32) | information->nFileIndexLow};
}

// Telling a pipe's identity would mean opening it, which takes one of its
// instances: none is told.
std::optional<FileIdentity> streamIdentity(const NativeString&) { return std::nullopt; }

DirectoryListing listDirectory(const NativeString& path) {
  DirectoryListing listing;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(joinPath(path, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    listing.error = lastSystemError();
    // A drive's root may hold nothing at all, not even "." and "..".
    listing.listed = listing.error.code == ERROR_FILE_NOT_FOUND;
    return listing;
  }
  do {
    const NativeString name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // The attributes the search gives are the entry's own: a reparse point
    // (a symbolic link, a junction) is told as such and never followed.
    const DWORD attributes = found.dwFileAttributes;
    const EntryType own = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Directory
                          : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryType::Other
                                                                        : EntryType::File;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      listing.entries.push_back({name, EntryType::Link, own});
    } else {
      listing.entries.push_back({name, own, own});
    }
  } while (FindNextFileW(search, &found));
  const SystemError ended = lastSystemError();
  FindClose(search);
  if (ended.code != ERROR_NO_MORE_FILES) {
    listing.error = ended;
    listing.entries.clear();
    return listing;
  }
  listing.listed = true;
  return listing;
}

bool isDirectory(const NativeString& path) {
  // The system drops the spaces and dots that end a path's last name
  // ("d " finds "d"), but not those of a directory in the middle of one:
  // such a name would be found here and then fail as the directory of a
  // file. Only a path the system takes literally (\\?\) may end so.
  const bool literal = path.rfind(L"\\\\?\\", 0) == 0;
  const auto last = path.find_last_not_of(L"\\/");
  if (!literal && last != NativeString::npos) {
    const auto before = path.find_last_of(L"\\/:", last);
    const std::size_t first = before == NativeString::npos ? 0 : before + 1;
    const NativeString name = path.substr(first, last + 1 - first);
    if (!name.empty() && name != L"." && name != L".." && (name.back() == L' ' || name.back() == L'.')) return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

NativeString directoryOf(const NativeString& path) {
  const auto separator = path.find_last_of(L"\\/:");
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  // "D:" names the current directory of drive D, so no separator follows it.
  const wchar_t last = directory.back();
  if (last == L'\\' || last == L'/' || last == L':') return directory + name;
  return directory + L'\\' + name;
}

NativeString fileNameOf(const NativeString& path) { return path.substr(directoryOf(path).size()); }

}  // namespace platform

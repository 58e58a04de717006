// The platform layer on POSIX systems: paths and arguments are the bytes the
// user typed, console text is written as it is (UTF-8 on any modern system).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

NativeString oemToWide(std::string_view text) { return NativeString(text); }

std::vector<NativeString> programArguments(int argc, char** argv) {
  std::vector<NativeString> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

void writeConsole(const NativeString& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool InputFile::open(const NativeString& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

bool InputFile::seek(std::int64_t position) {
  if (file_ == nullptr || position < 0) return false;
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool InputFile::seekToEnd() {
  return file_ != nullptr && fseeko(file_, 0, SEEK_END) == 0;
}

std::int64_t InputFile::tell() {
  if (file_ == nullptr) return -1;
  return static_cast<std::int64_t>(ftello(file_));
}

bool OutputFile::open(const NativeString& path, Mode mode) {
  close();
  failed_ = false;
  file_ = std::fopen(path.c_str(), mode == Mode::Replace ? "wb" : "ab");
  return file_ != nullptr;
}

std::optional<std::uint64_t> fileLength(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileIdentity> fileIdentity(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

bool isDirectory(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

}  // namespace platform

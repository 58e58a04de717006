/*
 * Gives the fuzzing process one lazily made directory, whose path sits in a function-local static
 * shared by the getter, the file writer and the exit handler.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzz_support {
namespace {

std::string makeScratchDirectory() {
  std::error_code error;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "brenvik-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

std::string& directoryName() {
  static std::string name;
  return name;
}

void removeScratchDirectory() {
  std::error_code ignored;
  if (!directoryName().empty()) std::filesystem::remove_all(directoryName(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
  if (directoryName().empty()) {
    directoryName() = makeScratchDirectory();
    // Registered after the static string is constructed, so at exit the handler runs before that
    // string is destroyed.
    std::atexit(removeScratchDirectory);
  }
  return directoryName();
}

std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = std::filesystem::path(scratchDirectory()) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes buffered bytes, so a write that fails late still shows in the stream state
  // checked next.
  out.close();
  check(static_cast<bool>(out), "the scratch file can be written");
  return path.string();
}

void emptyDirectory(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // abort skips atexit handlers, so the scratch directory stays behind after a failed check.
  std::abort();
}

}  // namespace fuzz_support

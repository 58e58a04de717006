// The thin layer between brenvik and the operating system: native strings,
// program arguments, binary file input and output, file status and console
// text. Everything that differs between POSIX and Windows lives behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A native string: what the OS hands us for arguments and takes for paths.
// On POSIX these are the bytes the user typed, never re-encoded; on Windows
// they are UTF-16 code units.
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeString = std::basic_string<NativeChar>;

// Widens ASCII text (names, messages, hex digits) to a native string.
NativeString fromAscii(std::string_view ascii);

// Folds the ASCII letters a to z to upper case; every other character stays.
NativeChar asciiUpper(NativeChar c);

// Whether `text` ends with the ASCII `suffix`, folding only A to Z; every
// other character must match exactly.
bool endsWithIgnoringAsciiCase(const NativeString& text, std::string_view suffix);

// Turns 8-bit text into native text through the system's OEM code page, one
// character per byte. On POSIX the bytes are kept as they are.
NativeString oemToWide(std::string_view text);

// The program's arguments, the program name first.
std::vector<NativeString> programArguments(int argc, char** argv);

// Writes text to standard output and flushes it. On a Windows console the
// text appears as wide text; redirected, and on POSIX, it is written as UTF-8.
void writeConsole(const NativeString& text);

// Tells the system that the `size` bytes at `data` are about to be written
// whole, so that it can back them in one go rather than page by page. Only
// a hint: where it is not supported nothing happens.
void prepareForFill(void* data, std::size_t size);

// A file opened for binary reading, with 64-bit positions. Closed when it
// goes out of scope.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens `path` for binary reading; false when it cannot be opened.
  bool open(const NativeString& path);
  bool isOpen() const { return file_ != nullptr; }
  void close();

  // Moves to an absolute position. Positions past the end of the file are
  // allowed; a negative position fails.
  bool seek(std::int64_t position);
  // Moves relative to the current position; fails when it would end before
  // the start of the file.
  bool seekRelative(std::int64_t delta);
  // Moves to the end of the file.
  bool seekToEnd();
  // The current position, or -1 when it cannot be told.
  std::int64_t tell();
  // Reads up to `count` bytes and returns how many were read.
  std::size_t read(void* buffer, std::size_t count);

 private:
  std::FILE* file_ = nullptr;
};

// A file opened for binary writing. Write errors are remembered, so a caller
// can check once after a run of writes; close() reports whether everything
// reached the file.
class OutputFile {
 public:
  enum class Mode { Replace, Append };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or replaces) or appends to `path`; false when it cannot be opened.
  bool open(const NativeString& path, Mode mode);
  bool isOpen() const { return file_ != nullptr; }
  // Writes all bytes; false, and the error is remembered, when they did not.
  bool write(const void* data, std::size_t count);
  bool failed() const { return failed_; }
  // Flushes and closes; false when any write, the flush or the close failed.
  bool close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// The length of the file named by `path`, from a status query on the path.
std::optional<std::uint64_t> fileLength(const NativeString& path);

// What identifies a file on its volume, whatever path names it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file named by `path`; none when it does not exist.
std::optional<FileIdentity> fileIdentity(const NativeString& path);

// Whether `path` names an existing directory (links are followed).
bool isDirectory(const NativeString& path);

// `name` in `directory`, joined with the system's separator ('/' on POSIX,
// a backslash on Windows). An empty directory gives `name` itself, relative to the
// current directory; a directory that already ends in a separator (or, on
// Windows, in a drive's colon) gets none added.
NativeString joinPath(const NativeString& directory, const NativeString& name);

}  // namespace platform

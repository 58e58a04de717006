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

// Whether standard output is a terminal (a console), rather than a file or
// a pipe.
bool consoleIsTerminal();

// Whether any text written to the console could not be written (standard
// output closed, a pipe whose reader has gone, a full disk).
bool consoleWriteFailed();

// Sets up the process for a run: a write to a pipe whose reader has gone,
// or past the file-size limit, fails as a write error instead of ending
// the process (SIGPIPE and SIGXFSZ are ignored; Windows has neither).
void prepareProcess();

// Tells the system that the `size` bytes at `data` are about to be written
// whole, so that it can back them in one go rather than page by page. Only
// a hint: where it is not supported nothing happens.
void prepareForFill(void* data, std::size_t size);

// Tells the system that the `size` bytes at `data`, which lie in one
// mapping of a file (MappedBytes), are about to be read, so that it can
// make them present in one go rather than fault by fault. Only a hint.
void prepareForRead(const void* data, std::size_t size);

// Mappings are made at offsets that are multiples of this (the allocation
// granularity of Windows, a multiple of the page size everywhere).
inline constexpr std::size_t kMappingAlignment = std::size_t{64} * 1024;

// Bytes of a file mapped into memory for reading (InputFile::map); unmapped
// when the object goes away. Reading a byte of a mapping that the file no
// longer holds (it was cut short meanwhile) or that the system cannot read
// ends the program at once, as an interruption would: every temporary
// output file is removed, "unable to read '<path>'" and a line feed go to
// standard output, and the status is 1.
class MappedBytes {
 public:
  MappedBytes() = default;
  ~MappedBytes() { reset(); }
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }
  void reset();

 private:
  friend class InputFile;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Why the system did not open a file.
struct SystemError {
  enum class Kind {
    NotFound,      // no such file, or a directory on the way is missing
    IsDirectory,   // a directory, where a file was wanted
    AccessDenied,  // no permission
    StreamTooLong, // a stream (a pipe, a device) that gives more than
                   // kLargestStream bytes: it is read into memory, and no
                   // further than that
    Other,         // any other reason; `code` tells it
  };
  Kind kind = Kind::Other;
  int code = 0;  // the system's own number for it (errno), 0 when none
  std::string message = {};  // the system's own words for it, taken when it happened; may be empty
};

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

  // Opens `path` for binary reading; false when it cannot be opened, and
  // openError() then tells why.
  bool open(const NativeString& path);
  SystemError openError() const { return openError_; }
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
  // Reads up to `count` bytes at `position` in one call to the system where
  // it can, and returns how many were read. The file's position afterwards
  // is not told: seek before the next read().
  std::size_t readAt(std::uint64_t position, void* buffer, std::size_t count);

  // Whether the file can only be read from its start on, in order: anything
  // but a regular file or a block device (a pipe, a FIFO, a character
  // device such as /dev/zero or a terminal); on Windows anything but a disk
  // file. Positions mean nothing to such a file.
  bool isStream() const;
  // Reads up to `count` bytes from where the last call ended (the file's
  // start at first) and returns how many: fewer only at the end of the
  // file, or when the system failed to read; then `error` tells why.
  std::size_t readOn(void* buffer, std::size_t count, std::optional<SystemError>& error);

  // The file's length now, from a status query on the open file; none when
  // it cannot be told.
  std::optional<std::uint64_t> length() const;
  // Maps the `count` bytes from `offset` (a multiple of kMappingAlignment)
  // for reading. Empty when they cannot be mapped: the file is no regular
  // file, does not hold them all, or the system refuses; then they can still
  // be read. The mapping outlives the file's closing.
  MappedBytes map(std::uint64_t offset, std::size_t count);

 private:
  std::FILE* file_ = nullptr;
  NativeString path_;  // as opened, for the message when a mapping fails
  SystemError openError_;
};

// The directory an output file's temporary file lies in: its path and,
// where the system can, a handle of it held open (-1 for none). Used by
// OutputFile alone.
struct OutputDirectory {
  NativeString path;  // empty, or ending in a separator
  std::intptr_t handle = -1;
};

// A file that replaces the file its name names whole, or not at all. Its
// bytes go to a temporary file created exclusively beside that file (a
// symbolic link is followed, and the link stays); commit() then moves it over
// the name in one atomic step. Until then the name keeps what it held, and
// a failure, a discard() or the object going away removes the temporary
// file. On POSIX systems the directory is held open from create() on, and
// the temporary file is made, moved and removed through it, wherever the
// directory is moved meanwhile.
//
// Signals: on SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break and close events) every temporary file of the process is
// removed before it ends with status 128 + the signal number (on Windows
// STATUS_CONTROL_C_EXIT). Every other signal whose default action ends the
// process (SIGQUIT, SIGUSR1, SIGSEGV, SIGABRT and the like) removes them
// too, then ends the process by that default action: the same status, and
// a core dump where the signal makes one. A signal ignored or handled
// elsewhere when the first file is created is left as it is.
//
// A name that exists and is not a regular file (a device, a pipe) cannot
// be replaced: it is written directly. Write errors are remembered, so a
// caller can check once after a run of writes.
class OutputFile {
 public:
  enum class Created {
    Yes,
    CannotCreate,  // the name could not be opened for writing at all (a
                   // directory, a read-only file, a missing directory)
    NoTemporary,   // the name is writable, but no temporary file could be
                   // made beside it: nothing was written
  };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the file that is to replace `path`.
  Created create(const NativeString& path);
  // Why the last create() did not create the file.
  SystemError createError() const { return createError_; }
  // Opens the closed, uncommitted file again to append to it.
  bool reopen();
  bool isOpen() const { return file_ != nullptr; }
  // Writes all bytes; false, and the error is remembered, when they did not.
  bool write(const void* data, std::size_t count);
  bool failed() const { return failed_; }
  // Why the first write, flush or close that failed did, where the system
  // said.
  const SystemError& writeError() const { return writeError_; }
  // Flushes and closes; false when any write, the flush or the close failed.
  // The file is not yet under its name.
  bool close();
  // Moves the closed file over its name; false when that failed. A file
  // written directly has nothing to move.
  bool commit();
  // Closes and removes the uncommitted file; the name keeps what it held.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  OutputDirectory directory_;  // of the file that is replaced, links followed
  NativeString targetName_;    // that file's name in it
  NativeString temporary_;     // its name; empty when nothing is waiting to be committed
  SystemError createError_;
  SystemError writeError_;

  void noteWriteFailure();
};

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

// `name` in `directory`, joined with the system's separator ('/' on POSIX,
// a backslash on Windows). An empty directory gives `name` itself, relative to the
// current directory; a directory that already ends in a separator (or, on
// Windows, in a drive's colon) gets none added.
NativeString joinPath(const NativeString& directory, const NativeString& name);

}  // namespace platform

// Input files: opened for binary reading with 64-bit positions, read at a
// position or in order, and mapped into memory; and what happens when a
// mapped byte cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace platform {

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

  // Reads up to `count` bytes at `position` in one call to the system where
  // it can, and returns how many were read.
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
  friend class OutputFile;  // which copies from the file within the system
  std::FILE* file_ = nullptr;
  NativeString path_;  // as opened, for the message when a mapping fails
  SystemError openError_;
};

}  // namespace platform

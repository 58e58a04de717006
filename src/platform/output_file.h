// Output files that replace the file their name names whole or not at all,
// their temporary files, and the signals that remove those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/input_file.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace platform {

// Sets up the process for a run: a write to a pipe whose reader has gone,
// or past the file-size limit, fails as a write error instead of ending
// the process (SIGPIPE and SIGXFSZ are ignored; Windows has neither).
void prepareProcess();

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
// caller can check once after a run of writes. The file keeps no buffer:
// each write goes to the system as it is, so callers write large pieces.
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
  // Appends the `count` bytes of `source` from `position` on: copied by the
  // system within itself where it can (Linux's copy_file_range, as `cp`
  // copies: the bytes never pass through the process), else read and
  // written a piece at a time. False, as for write(), when they were not
  // all copied: a read or write failed, or the source holds fewer.
  bool copyFrom(InputFile& source, std::uint64_t position, std::uint64_t count);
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
  // The path the bytes written can be read back by before commit(): the
  // temporary file's (or, for a file written directly, the file's own).
  NativeString pendingPath() const { return directory_.path + (temporary_.empty() ? targetName_ : temporary_); }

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

}  // namespace platform

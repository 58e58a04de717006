// Pieces of the platform layer shared by its POSIX and Windows halves.
#pragma once

#include "platform/platform.h"

namespace platform {

// Whether the test seam makes this step of an output file fail.
bool outputStepFails(OutputStep step);

// The directory part of `path` up to and including its last separator, or
// empty when it has none.
NativeString directoryOf(const NativeString& path);

// A name for the temporary file that is to replace `target`: in the same
// directory, hidden, never ending in ".vkp", unique to this process and
// `attempt`.
NativeString temporaryNameFor(const NativeString& target, unsigned long processId,
                              unsigned attempt);

// The list of the process's temporary files that the signal handler (on
// Windows the console control handler) removes. While a guard lives, the
// handler cannot run, so a file is never half listed, and a rename or a
// removal is never half done when it does.
class TemporaryFilesGuard {
 public:
  TemporaryFilesGuard();
  ~TemporaryFilesGuard();
  TemporaryFilesGuard(const TemporaryFilesGuard&) = delete;
  TemporaryFilesGuard& operator=(const TemporaryFilesGuard&) = delete;
};

// All three are called under a TemporaryFilesGuard.
void rememberTemporary(const NativeString& name);
void forgetTemporary(const NativeString& name);
// Moves the file `from` over `to` in one step; false when it cannot.
bool moveOver(const NativeString& from, const NativeString& to);

// Removes the file `path`, if it can.
void removeFile(const NativeString& path);

}  // namespace platform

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

}  // namespace platform

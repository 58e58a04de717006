// Pieces of the platform layer shared by its parts and by their POSIX and
// Windows halves, by concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/console.h"
#include "platform/file_bytes.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/test_seams.h"

namespace platform {

// ------------------------------------------------------------------ errors

// The reason an errno value gives.
SystemError systemErrorFrom(int errorNumber);
// The number by which an errno value is told: the value itself, except in
// the WebAssembly builds, whose errno values are emscripten's own: there
// the host system's number for the same error (under Node), or 0 where
// there is no host system to name one (a browser).
int reportedErrorNumber(int errorNumber);
// The reason the system gave for the call that failed last on this thread.
SystemError lastSystemError();

// ----------------------------------------------------------------- console

// Remembers that console text could not be written, for consoleWriteFailed.
void noteConsoleWriteFailure();

// ------------------------------------------------------------------- shell

// Whether the system's shell takes `c` as it stands in a word, beyond the
// characters no shell reads specially (on Windows the path separator).
bool plainForSystemShell(NativeChar c);
// `word` in the system shell's quotes.
NativeString quotedForSystemShell(const NativeString& word);

// ------------------------------------------------------------------- paths

// The directory part of `path` up to and including its last separator, or
// empty when it has none.
NativeString directoryOf(const NativeString& path);

// ------------------------------------------- input files and mapping faults

// Mapping, per system. `file` is open for reading; `offset` is a multiple
// of kMappingAlignment. Null when the file is no regular file, does not
// hold the bytes or the system refuses.
const std::uint8_t* mapFileBytes(std::FILE* file, std::uint64_t offset, std::size_t count);
void unmapFileBytes(const std::uint8_t* data, std::size_t count);
std::optional<std::uint64_t> openFileLength(std::FILE* file);
// Installs, once, what ends the program when a mapped byte cannot be read.
void installMappingFaultHandler();

// The mappings that live, each with the message that tells which file it
// maps, for that handler. Kept in a fixed table: only the thread that reads
// mapped bytes changes it, and a fault is raised on that thread.
// False when the table is full: the bytes are then not to be mapped.
bool rememberMapping(const std::uint8_t* data, std::size_t count, const NativeString& path);
void forgetMapping(const std::uint8_t* data);
// The message for a fault at `address`: "unable to read '<path>'" and a
// line feed, when a mapping holds that address; null otherwise.
const NativeChar* mappingFaultMessage(const void* address);
// POSIX systems: whether a file of this st_mode can only be read in order
// (InputFile::isStream).
bool isStreamMode(unsigned long mode);

// -------------------------------------------------------------- test seams

// What the seams of test_seams.h set, as the parts read it. The test
// programs link the platform layer built with BRENVIK_TEST_SEAMS, where
// these are read from what the setters set (test_seams.cpp); the tool's
// own build has no setters, and these are the constants they start from.
#if defined(BRENVIK_TEST_SEAMS)
// Whether InputFile::map maps at all.
bool mappingEnabled();
// The most bytes one stream may give, and all of them together.
std::size_t largestStream();
std::size_t largestStreams();
// Whether this step of an output file is to fail.
bool outputStepFails(OutputStep step);
#else
constexpr bool mappingEnabled() { return true; }
constexpr std::size_t largestStream() { return kLargestStream; }
constexpr std::size_t largestStreams() { return kLargestStreams; }
constexpr bool outputStepFails(OutputStep) { return false; }
#endif

// ------------------------------ output files, temporary files and signals

// The name (without directory) of the temporary file that is to replace
// the file named `targetName` in the same directory: hidden, never ending
// in ".vkp", unique to this process and `attempt`.
NativeString temporaryNameFor(const NativeString& targetName, unsigned long processId,
                              unsigned attempt);

// Copies up to `count` bytes of `from` at `position` to the end of `to`
// (unbuffered) within the system, where it can; returns how many, from the
// first. Fewer (none where the system has no such copy, or the two files
// do not allow it) leave the rest to the caller.
std::uint64_t copyWithinSystem(std::FILE* to, std::FILE* from, std::uint64_t position, std::uint64_t count);

// Opens the directory `path` (as directoryOf gives it: empty for the
// current directory) to make, move and remove files in it through the
// handle, where the system can. Without a handle (handle -1) its path is
// used instead.
OutputDirectory openOutputDirectory(const NativeString& path);
void closeOutputDirectory(OutputDirectory& directory);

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

// All four are called under a TemporaryFilesGuard, with names of files in
// `directory`.
void rememberTemporary(const OutputDirectory& directory, const NativeString& name);
void forgetTemporary(const OutputDirectory& directory, const NativeString& name);
// Moves the file `from` over `to` in one step; false when it cannot.
bool moveOver(const OutputDirectory& directory, const NativeString& from, const NativeString& to);
// Removes the file, if it can.
void removeFile(const OutputDirectory& directory, const NativeString& name);

// What the name of a file that is to be replaced leads to.
struct ReplaceTarget {
  enum class Kind {
    Missing,     // nothing there yet: the file is made
    Regular,     // a regular file we may write: replaced
    Special,     // a device or a pipe: cannot be replaced, written directly
    Unwritable,  // a directory, a read-only file, a missing directory
  };
  Kind kind = Kind::Unwritable;
  SystemError refusal;  // Unwritable: why
  NativeString path;    // links followed
  // Of a regular file on POSIX systems, for its replacement to keep.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// Follows `path` (through symbolic links, as opening it would) to the file
// that is to be replaced.
ReplaceTarget findReplaceTarget(const NativeString& path);
// Opens `path` for writing from its start, as a device or pipe is written.
std::FILE* openDirectly(const NativeString& path);
// Creates `name` in `directory` exclusively for writing, with the mode and
// owner of `target` where it has them; null when it cannot, with `exists`
// telling whether that was because the name is taken.
std::FILE* createExclusively(const OutputDirectory& directory, const NativeString& name,
                             const ReplaceTarget& target, bool& exists);
// Opens the existing file `name` in `directory` for writing at its end.
std::FILE* openForAppending(const OutputDirectory& directory, const NativeString& name);
unsigned long currentProcessId();
// Installs, once, what removes the temporary files when a signal ends the
// process (on Windows, when the console is interrupted or closed).
void installCleanupHandlers();

// Removes every temporary file of the process at once, as the run is
// about to end: from a signal handler on POSIX systems (only calls that a
// handler may make); on Windows it takes the list's lock for good.
void removeTemporaryFiles();

}  // namespace platform

// Seams for tests: switches that make the platform layer take the paths it
// takes where the system refuses something. They exist only in the platform
// library built for the test programs (brenvik_platform_seams, with
// BRENVIK_TEST_SEAMS): the tool itself is built without them, and there
// the switches stay where they start (internal.h).
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// With false, InputFile::map maps nothing, so that every file is read
// instead (FileBytes then takes its paths of plain reads).
void setMappingEnabled(bool enabled);

// Sets the most bytes a stream may give (kLargestStream unless set), so
// that a test of an endless stream stays small.
void setStreamBound(std::size_t bound);
// Sets the most bytes kept from all streams together (kLargestStreams
// unless set); the bytes kept so far still count.
void setStreamsBound(std::size_t bound);

// The steps of writing an output file that a test can make fail.
enum class OutputStep { Create, Write, Flush, Close, Rename };

// When set, it is asked before each step of every OutputFile, and a true
// answer makes that step fail as if the system had refused it.
using OutputFaultHook = std::function<bool(OutputStep)>;
void setOutputFaultHook(OutputFaultHook hook);

}  // namespace platform

// Carrying out a run: its inputs loaded in order, the walk, its notes.
#pragma once

#include <vector>

#include "cli/command_line.h"
#include "cli/run_outcome.h"
#include "platform/native_string.h"

namespace brenvik {

// Carries out the run `commandLine` asks for (from `arguments`): loads its
// inputs in order and, when both tables hold something, walks them. The
// walk is recorded, and the notes gathered, when `record` (for --map,
// --explain and --outcome=). Prints nothing.
RunOutcome carryOutRun(const CommandLine& commandLine, const std::vector<platform::NativeString>& arguments,
                       bool record);

}  // namespace brenvik

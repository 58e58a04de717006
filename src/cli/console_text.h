// The map of --map, rendered from a run's outcome.
#pragma once

#include "cli/run_outcome.h"
#include "platform/native_string.h"

namespace brenvik {

// --map: one line per span of a walk recorded,
// "<patch file> <FIRST>-<LAST> <n> bytes, <r> read, <f> fill, <firmware file>\n"
// with the addresses in upper-case hexadecimal without leading zeros and
// the names escaped; with --names, ", <name>" follows: the name the span
// lies in.
platform::NativeString mapText(const RunOutcome& outcome);

}  // namespace brenvik

// --explain: the reasons behind a run's console text, as lines that each
// begin with "note: ", printed after the text the run prints anyway. They
// render the run's outcome and nothing else: no file is read and no fact
// worked out here.
#pragma once

#include <string>
#include <vector>

#include "cli/run_outcome.h"
#include "platform/native_string.h"

namespace brenvik {

// The note lines of `outcome`, each ending in a line feed, names escaped.
std::vector<platform::NativeString> noteLines(const RunOutcome& outcome);

}  // namespace brenvik
